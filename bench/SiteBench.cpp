// A site as an installation grows it, at two sizes in the same run so that the cost per item can be
// compared. Through the model without storage (as an import or an editor makes it):
// - cardholders with two cards each, 200 departments holding their own access groups; the holders in
//   one set with unique names, the cards in another, as the root collections keep them: 5,000 and
//   50,000 holders. Goal: the time per holder at 50,000 within 1.3x of that at 5,000.
// - 500 doors on 250 controllers and 200 and 2,000 access groups of five rights each, every group
//   loaded into its controllers; sampled groups lose their elements and share those of the others.
//   Goal: a group's sharing among 2,000 groups within 10x of that among 200 (linear in the groups).
// Stored, on SQLite in a temporary folder and on PostgreSQL from KORD_TEST_PG (skipped without it):
// - the same site of 5,000 and of 50,000 holders with the doors and the departments' access groups,
//   saved by a client through the model in commits of 2,500 holders (equal commits at both sizes: a
//   commit's cost per object grows with its size; the small site is stored three times and the middle
//   time counts). Goal: the time per holder at 50,000 within 1.3x of that at 5,000.
// - the cold start of an operator's client on it (the model loaded from the database as the root is
//   initialised; the connection and logon outside the timing), beside a bare read of the same rows
//   through the driver on a connection opened before the timing (each class's rows with their
//   joined tables, each side table whole; PostgreSQL's results in binary form), the two alternating. Goals:
//   the start within 3x of the bare read (load_vs_bare at least 0.33); its time per holder at 50,000
//   within 1.3x of that at 5,000.
// In-memory times are the CPU time of the benchmark's thread; stored ones are wall times, since the
// server's work counts. KORD_BENCH_SMALLEST=1 runs everything at a tenth or less.
#include "BareDriver.h"
#include "BenchDatabase.h"
#include "BenchSize.h"
#include "core/access/Door.h"
#include "core/database/ADOClient.h"
#include "core/database/objects/ClassDefinitions.h"
#include "core/database/objects/ClassEnumerators.h"
#include "core/database/objects/OBTransaction.h"
#include "core/database/objects/PasswordHash.h"
#include "core/database/schema/Metadata.h"
#include "core/database/storage/ADOStorageHelper.h"
#include "core/database/storage/OBADOStorage.h"
#include "core/events/ADOEventLogStorage.h"
#include "core/hardware/Controller.h"
#include "core/hardware/ControllerLoadedElement.h"
#include "core/hardware/Device.h"
#include "core/hardware/PhysicalDoor.h"
#include "core/hardware/TestControllerDriver.h"
#include "core/model/Root.h"
#include "core/personnel/Access.h"
#include "core/personnel/AccessGroup.h"
#include "core/personnel/AccessLoadingCache.h"
#include "core/personnel/AccessLoadingCalculator.h"
#include "core/personnel/Card.h"
#include "core/personnel/CardHolder.h"
#include "core/personnel/Person.h"
#include "core/personnel/PersonGroup.h"
#include "core/personnel/WTScheme.h"
#include "core/time/Schedule.h"
#include "core/time/TimeLine.h"

#include <benchmark/benchmark.h>
#include <libpq-fe.h>
#include <sqlite3.h>

#include <algorithm>
#include <cctype>
#include <charconv>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <functional>
#include <map>
#include <memory>
#include <random>
#include <set>
#include <stdexcept>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

using namespace kord;

namespace {

const int32_t SmallHolderCount = bench::SizeOf(5000, 500);
const int32_t LargeHolderCount = bench::SizeOf(50000, 5000);
constexpr int32_t DepartmentCount = 200;
const int32_t SmallGroupCount = bench::SizeOf(200, 20);
const int32_t LargeGroupCount = bench::SizeOf(2000, 200);
constexpr int32_t ControllerCount = 250;
constexpr int32_t RightsPerGroup = 5;
constexpr int32_t SampledGroups = 20;

// The CPU seconds of this thread: the figures compare two sizes, and on a machine busy with other work
// the wall clock would mostly measure the others.
double ThreadSeconds() {
    timespec now{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) * 1e-9;
}

std::string CardCodeOf(int32_t number) {
    char text[16];
    std::snprintf(text, sizeof(text), "%010X", static_cast<unsigned>(number) * 2654435761u % 0xFFFFFFFFu);
    return text;
}

// The sets a site keeps; kept for the rest of the run (objects without storage are never freed).
struct THolderSite {
    TCardHolderSet* Personnel = TCardHolderSet::Create(nullptr, true);
    TCardSet* Cards = TCardSet::Create(nullptr, true);
    // Where the departments' own access groups and schemes go, as the root's collections would hold them.
    TAccessGroupSet* Groups = TAccessGroupSet::Create(nullptr, true);
    TWTSchemeSet* Schemes = TWTSchemeSet::Create(nullptr);
};

// Builds a site of holderCount holders; answers the seconds it took.
double BuildHolderSite(THolderSite& site, int32_t holderCount) {
    TAccessGroupSet* previousGroups = std::exchange(Accesses, site.Groups);
    TWTSchemeSet* previousSchemes = std::exchange(WorktimeSchemes, site.Schemes);
    const double start = ThreadSeconds();
    std::vector<TPersonGroup*> departments;
    for (int32_t d = 0; d < DepartmentCount; ++d)
        departments.push_back(
            TCardHolder::Create<TPersonGroup>(site.Personnel, "Department " + std::to_string(d), nullptr));
    int32_t card = 0;
    for (int32_t i = 0; i < holderCount; ++i) {
        auto* person = TCardHolder::Create<TPerson>(
            site.Personnel, "Tessornet_01 person " + std::to_string(i), departments[i % DepartmentCount]);
        for (int32_t c = 0; c < 2; ++c, ++card)
            person->GetCards()->Add(
                TCard::Create(site.Cards, "Tessornet_01 card " + std::to_string(card), CardCodeOf(card)));
    }
    const double seconds = ThreadSeconds() - start;
    Accesses = previousGroups;
    WorktimeSchemes = previousSchemes;
    return seconds;
}

// Lets the root go, and the event log with it when it serves this storage: the root starts the event log
// with the storage it is given but lets it go only for the program's own client, so a benchmark's client
// that goes would leave the next benchmark an event log over a storage that is gone.
void ResetRoot(TOBADOStorage& storage) {
    if (ADOEventLogStorage().Initialized() && ADOEventLogStorage().GetStorage() == &storage)
        ADOEventLogStorage().Finalize();
    Root().Reset();
}

void BM_SiteHoldersThroughModel(benchmark::State& state) {
    static std::vector<std::unique_ptr<THolderSite>> sites;
    double small = 0;
    double large = 0;
    for (auto _ : state) {
        small += BuildHolderSite(*sites.emplace_back(std::make_unique<THolderSite>()), SmallHolderCount);
        large += BuildHolderSite(*sites.emplace_back(std::make_unique<THolderSite>()), LargeHolderCount);
        if (sites.back()->Personnel->GetCount() != LargeHolderCount + DepartmentCount ||
            sites.back()->Cards->GetCount() != 2 * LargeHolderCount)
            state.SkipWithError("a holder or a card is missing");
    }
    const double iterations = static_cast<double>(state.iterations());
    const double smallPerHolder = small / iterations / SmallHolderCount;
    const double largePerHolder = large / iterations / LargeHolderCount;
    state.counters["us_per_holder_small"] = smallPerHolder * 1e6;
    state.counters["us_per_holder_large"] = largePerHolder * 1e6;
    state.counters["holders_small"] = SmallHolderCount;
    state.counters["holders_large"] = LargeHolderCount;
    // Goal: at most 1.3.
    state.counters["large_vs_small"] = largePerHolder / smallPerHolder;
}
BENCHMARK(BM_SiteHoldersThroughModel)->Iterations(1)->Unit(benchmark::kMillisecond);

// 500 doors on 250 controllers and the access groups; every group is loaded into its controllers.
struct TAccessSite {
    TDeviceSet* Devices = TDeviceSet::Create(nullptr, false);
    TDoorSet* Doors = TDoorSet::Create(nullptr, false);
    TAccessGroupSet* Groups = TAccessGroupSet::Create(nullptr, true);
    std::vector<TSchedule*> Schedules;
    int64_t Shared = 0;

    explicit TAccessSite(int32_t groupCount) {
        auto driver = std::make_shared<test::TTestControllerDriver>(20, "Dravo62");
        std::vector<TAccessPoint*> points;
        for (int32_t c = 0; c < ControllerCount; ++c) {
            TController* controller = TController::Create(Devices, "Tessornet_01 #" + std::to_string(c),
                                                          driver, nullptr, 1, c + 1, 0x0105);
            for (int32_t d = 0; d < 2; ++d) {
                auto* door = TModelObject::Create<TPhysicalDoor>(Doors, "Door " + std::to_string(2 * c + d));
                controller->GetDoors()->Add(door);
                points.push_back(door->GetEntrance());
            }
        }
        for (int32_t s = 0; s < 4; ++s) {
            TSchedule* schedule = TModelObject::Create<TSchedule>(nullptr, "Shift " + std::to_string(s));
            schedule->SetPeriod(1);
            schedule->GetDayIntervals()->GetTimeLine(0)->AddInterval(TInterval{(8.0 + s) / 24, 17.0 / 24});
            Schedules.push_back(schedule);
        }
        std::mt19937 random(42);
        for (int32_t g = 0; g < groupCount; ++g) {
            TAccessGroup* group = TModelObject::Create<TAccessGroup>(Groups, "Holders " + std::to_string(g));
            for (int32_t r = 0; r < RightsPerGroup; ++r) {
                TAccess* access = group->GetAccesses()->AddAccessPoint(points[random() % points.size()]);
                access->SetSchedule(Schedules[random() % Schedules.size()]);
            }
            TAccessLoadingCalculator calculation(nullptr, group);
            for (TController* controller : calculation.GetControllers())
                group->GetLoadedElements()->Add(TControllerLoadedElement::Create(nullptr, controller, 0, g));
        }
    }

    // The sampled groups (spread over the set) lose their elements and take what others share; answers
    // the seconds per group.
    double Share(TAccessLoadingCache& cache) {
        TAccessGroupSet* previous = std::exchange(Accesses, Groups);
        const int32_t step = std::max(1, Groups->GetCount() / SampledGroups);
        int32_t count = 0;
        double spent = 0;
        for (int32_t g = 0; g < Groups->GetCount(); g += step, ++count) {
            TAccessGroup* group = Groups->GetAccessGroup(g);
            TControllerLoadedElement::DeleteElementsForController(nullptr, *group->GetLoadedElements());
            const double start = ThreadSeconds();
            group->SelectAlreadyLoadedElements(&cache);
            spent += ThreadSeconds() - start;
            Shared += group->GetLoadedElements()->GetCount();
        }
        Accesses = previous;
        return spent / count;
    }
};

void BM_SiteSharingAcrossGroups(benchmark::State& state) {
    static TAccessSite small(SmallGroupCount);
    static TAccessSite large(LargeGroupCount);
    TAccessLoadingCache smallCache;
    TAccessLoadingCache largeCache;
    // Every group's calculation is kept from the first pass on, as the loader keeps them.
    small.Share(smallCache);
    large.Share(largeCache);
    double smallPerGroup = 0;
    double largePerGroup = 0;
    for (auto _ : state) {
        smallPerGroup += small.Share(smallCache);
        largePerGroup += large.Share(largeCache);
    }
    const double iterations = static_cast<double>(state.iterations());
    state.counters["us_per_group_small"] = smallPerGroup / iterations * 1e6;
    state.counters["us_per_group_large"] = largePerGroup / iterations * 1e6;
    state.counters["groups_small"] = SmallGroupCount;
    state.counters["groups_large"] = LargeGroupCount;
    state.counters["shared_elements"] = static_cast<double>(small.Shared + large.Shared);
    // Goal: at most 10 (the groups grow tenfold).
    state.counters["large_vs_small"] = largePerGroup / smallPerGroup;
}
BENCHMARK(BM_SiteSharingAcrossGroups)->Unit(benchmark::kMillisecond);

// The stored half.

const int32_t StoredDepartmentCount = bench::SizeOf(200, 20);
const int32_t StoredControllerCount = bench::SizeOf(250, 25);
const int32_t HoldersPerCommit = bench::SizeOf(2500, 100);
const int32_t SmallStoredHolderCount = bench::SizeOf(5000, 200);
const int32_t LargeStoredHolderCount = bench::SizeOf(50000, 1000);
const int StartRounds = bench::SizeOf(3, 1);

double WallSeconds(std::chrono::steady_clock::time_point start) {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// The statements of the bare read: every class that has rows with the tables of its fields joined, as
// the classes' rows are; every side table of their sets and arrays whole, by owner and position.
struct TBareSiteQueries {
    std::vector<std::string> Objects;
    std::vector<std::string> Items;
};

TBareSiteQueries BareSiteQueries(TOBADOStorage& storage) {
    const TMetadata& metadata = storage.GetMainMetadata();
    const std::string base = TMetadata::GetBaseClassTableName();
    std::set<int32_t> classes;
    {
        std::lock_guard lock(storage);
        auto reader = storage.GetConnection().Query("SELECT DISTINCT \"TypeId\" FROM " + base +
                                                    " WHERE \"Deleted\" = 0");
        while (reader->Next())
            for (const TClassDefinition& def : ClassDefinitions())
                if (def.TypeId == reader->GetInt64(0) && !def.LoadOnDemandOnly && !def.InDatabaseParts)
                    classes.insert(def.ClassId);
    }
    TBareSiteQueries queries;
    std::set<int32_t> complexFields;
    for (int32_t classId : classes) {
        std::string columns = "p.\"ObjectId\", p.\"TypeId\"";
        std::vector<int32_t> tables;
        TFieldDefinitionEnumerator fields(classId, fcfSimple | fcfComplex);
        while (fields.MoveNext()) {
            const TFieldDefinition& field = fields.GetCurrent();
            if (IsComplexField(field)) {
                complexFields.insert(field.FieldId);
                continue;
            }
            if (std::find(tables.begin(), tables.end(), field.OwnerClassId) == tables.end())
                tables.push_back(field.OwnerClassId);
            columns += ", " + metadata.GetFullColumnNameForField(field.OwnerClassId, field.FieldId);
        }
        std::string text = "SELECT " + columns + " FROM " + base + " p";
        for (int32_t owner : tables) {
            const std::string table = metadata.GetTableNameForClass(owner);
            text += " JOIN " + table + " ON " + table + ".\"ObjectId\" = p.\"ObjectId\"";
        }
        queries.Objects.push_back(text + " WHERE p.\"TypeId\" = " + std::to_string(GetTypeId(classId)) +
                                  " AND p.\"Deleted\" = 0");
    }
    for (int32_t fieldId : complexFields)
        queries.Items.push_back("SELECT \"Owner\", \"Index\", \"Item\" FROM " +
                                metadata.GetTableNameForComplexField(fieldId) +
                                " ORDER BY \"Owner\", \"Index\"");
    return queries;
}

// What the bare read keeps of a row: its values, and the items of its sets and arrays.
struct TBareSiteObject {
    int64_t Id = 0;
    std::vector<bench::TBareValue> Values;
    std::vector<bench::TBareValue> Items;
};

struct TBareSite {
    std::vector<TBareSiteObject> Objects;
    std::unordered_map<int64_t, size_t> ById;

    void Attach(int64_t owner, bench::TBareValue item) {
        const auto found = ById.find(owner);
        if (found != ById.end()) Objects[found->second].Items.push_back(std::move(item));
    }
};

bench::TBareValue SqliteValue(sqlite3_stmt* statement, int column) {
    switch (sqlite3_column_type(statement, column)) {
    case SQLITE_INTEGER:
        return static_cast<int64_t>(sqlite3_column_int64(statement, column));
    case SQLITE_FLOAT:
        return sqlite3_column_double(statement, column);
    case SQLITE_NULL:
        return {};
    default: {
        const auto* bytes = static_cast<const char*>(sqlite3_column_blob(statement, column));
        return std::string(bytes ? bytes : "", sqlite3_column_bytes(statement, column));
    }
    }
}

size_t BareSqliteSite(bench::TBareSqlite& bare, const TBareSiteQueries& queries) {
    TBareSite site;
    bare.Execute("BEGIN");
    for (const std::string& text : queries.Objects) {
        sqlite3_stmt* statement = nullptr;
        if (sqlite3_prepare_v2(bare.Handle(), text.c_str(), -1, &statement, nullptr) != SQLITE_OK)
            throw std::runtime_error(sqlite3_errmsg(bare.Handle()));
        const int columns = sqlite3_column_count(statement);
        while (sqlite3_step(statement) == SQLITE_ROW) {
            TBareSiteObject& object = site.Objects.emplace_back();
            object.Id = sqlite3_column_int64(statement, 0);
            object.Values.reserve(columns - 1);
            for (int column = 1; column < columns; ++column)
                object.Values.push_back(SqliteValue(statement, column));
            site.ById.emplace(object.Id, site.Objects.size() - 1);
        }
        sqlite3_finalize(statement);
    }
    for (const std::string& text : queries.Items) {
        sqlite3_stmt* statement = nullptr;
        if (sqlite3_prepare_v2(bare.Handle(), text.c_str(), -1, &statement, nullptr) != SQLITE_OK)
            throw std::runtime_error(sqlite3_errmsg(bare.Handle()));
        while (sqlite3_step(statement) == SQLITE_ROW)
            site.Attach(sqlite3_column_int64(statement, 0), SqliteValue(statement, 2));
        sqlite3_finalize(statement);
    }
    bare.Execute("COMMIT");
    return site.Objects.size();
}

// A value of a result in text form (the rows read outside the timing).
bench::TBareValue PgValue(PGresult* rows, int row, int column) {
    if (PQgetisnull(rows, row, column)) return {};
    const char* text = PQgetvalue(rows, row, column);
    switch (PQftype(rows, column)) {
    case 16: // bool
        return int64_t{text[0] == 't'};
    case 20: // int8
    case 21: // int2
    case 23: // int4
        return static_cast<int64_t>(std::strtoll(text, nullptr, 10));
    case 700: // float4
    case 701: // float8
        return std::strtod(text, nullptr);
    default:
        return std::string(text, PQgetlength(rows, row, column));
    }
}

size_t BarePgSite(bench::TBarePg& bare, const TBareSiteQueries& queries) {
    TBareSite site;
    bare.Execute("BEGIN ISOLATION LEVEL REPEATABLE READ READ ONLY");
    for (const std::string& text : queries.Objects) {
        PGresult* rows = bare.QueryBinary(text);
        const int columns = PQnfields(rows);
        for (int row = 0; row < PQntuples(rows); ++row) {
            TBareSiteObject& object = site.Objects.emplace_back();
            object.Id = bench::TBarePgValue::Of(rows, row, 0).Integer;
            object.Values.reserve(columns - 1);
            for (int column = 1; column < columns; ++column)
                object.Values.push_back(bench::TBarePgValue::Of(rows, row, column));
            site.ById.emplace(object.Id, site.Objects.size() - 1);
        }
        PQclear(rows);
    }
    for (const std::string& text : queries.Items) {
        PGresult* rows = bare.QueryBinary(text);
        for (int row = 0; row < PQntuples(rows); ++row)
            site.Attach(bench::TBarePgValue::Of(rows, row, 0).Integer, bench::TBarePgValue::Of(rows, row, 2));
        PQclear(rows);
    }
    bare.Execute("COMMIT");
    return site.Objects.size();
}

// The bare store: the rows a commit of the project inserted (set items added to older sets included),
// read back from its database outside the timing, inserted again by a plain program into a database set
// up the same way, commit by commit, each
// right after the project's. SQLite: prepared multi-row INSERTs in one transaction per commit;
// PostgreSQL: prepared multi-row INSERTs with binary parameters sent in pipeline mode, and COPY in text
// form as a second reference.

// A table the commits insert into, with the column whose values above the last commit's mark are the
// new commit's rows.
struct TStoredTable {
    std::string Name;
    std::vector<std::string> Columns; // as inserted: without a generated key
    std::string Mark;                 // "ObjectId", "Owner" or the generated key
    bool ObjectMark = true;           // the mark is an object id (else the generated key)
    std::string Plain;                // the name unquoted
    std::set<std::string> References; // the tables its foreign keys refer to, by plain name
};

// One table's new rows.
struct TStoredRows {
    const TStoredTable* Table = nullptr;
    std::vector<bench::TBareValue> Values; // row after row
    size_t Rows() const { return Values.size() / Table->Columns.size(); }
};

// The tables a site's commits may insert into.
std::vector<TStoredTable> StoredTables(const std::string& connectionString) {
    auto connection = OpenSqlConnection(connectionString);
    std::vector<std::string> names;
    {
        auto reader = connection->Query(
            connection->Engine() == seSqlite
                ? "SELECT \"name\" FROM sqlite_master WHERE \"type\" = 'table' AND \"name\" NOT LIKE "
                  "'sqlite%'"
                : "SELECT c.relname FROM pg_catalog.pg_class c JOIN pg_catalog.pg_namespace n ON n.oid = "
                  "c.relnamespace WHERE n.nspname = current_schema() AND c.relkind = 'r'");
        while (reader->Next())
            names.push_back(reader->GetText(0));
    }
    const std::string modifications = DequoteTableName(TMetadata::GetModificationTableName());
    // The ids' generator hands out blocks of ids: a bare program has its ids already.
    const std::string generator = DequoteTableName(TMetadata::GetObjectIdGeneratorTableName());
    std::vector<TStoredTable> tables;
    for (const std::string& name : names) {
        if (name == generator) continue;
        TStoredTable table{QuoteIdentifier(name), {}, {}, true, name, {}};
        for (const TSqlColumnInfo& column : connection->GetColumns("", name)) {
            if (name == modifications && column.Name == "ModificationId") {
                table.Mark = column.Name;
                table.ObjectMark = false;
                continue;
            }
            if (table.Mark.empty() && (column.Name == "ObjectId" || column.Name == "Owner"))
                table.Mark = column.Name;
            table.Columns.push_back(column.Name);
        }
        if (table.Mark.empty()) continue;
        for (const TSqlForeignKeyInfo& key : connection->GetForeignKeys("", name))
            if (key.ReferencedTable != name) table.References.insert(key.ReferencedTable);
        tables.push_back(std::move(table));
    }
    return tables;
}

// The rows of a commit in an order that puts every table after those its foreign keys refer to.
void OrderByReferences(std::vector<TStoredRows>& rows) {
    std::vector<TStoredRows> ordered;
    std::set<std::string> present, placed;
    for (const TStoredRows& table : rows)
        present.insert(table.Table->Plain);
    while (!rows.empty()) {
        auto ready = std::find_if(rows.begin(), rows.end(), [&](const TStoredRows& table) {
            return std::all_of(table.Table->References.begin(), table.Table->References.end(),
                               [&](const std::string& referenced) {
                                   return placed.count(referenced) || !present.count(referenced);
                               });
        });
        if (ready == rows.end())
            throw std::runtime_error("a commit's tables refer to each other in a circle");
        placed.insert(ready->Table->Plain);
        ordered.push_back(std::move(*ready));
        rows.erase(ready);
    }
    rows = std::move(ordered);
}

// The marks before a commit: the highest object id and the highest generated key; for the tables of
// set items, which a commit also adds to sets it did not make (the root's holders and cards, the
// departments' members), the newest row: SQLite's highest row id of each, PostgreSQL's transaction
// then (every later transaction's rows are newer).
struct TStoredMarks {
    int64_t Object = 0;
    int64_t Generated = 0;
    std::map<std::string, int64_t> NewestItemRows;
    int64_t Transaction = 0;
};

// Reads what the project's commits inserted, on a connection of its own.
class TStoredRowsReader {
public:
    TStoredRowsReader(const std::string& connectionString, const std::string& sqlitePath,
                      const std::vector<TStoredTable>& tables)
        : FTables(tables) {
        if (sqlitePath.empty())
            FPg = std::make_unique<bench::TBarePg>(connectionString);
        else
            FSqlite = std::make_unique<bench::TBareSqlite>(sqlitePath);
    }

    TStoredMarks Marks() {
        TStoredMarks marks{
            Integer("SELECT COALESCE(MAX(\"ObjectId\"), 0) FROM " + TMetadata::GetBaseClassTableName()),
            Integer("SELECT COALESCE(MAX(\"ModificationId\"), 0) FROM " +
                    TMetadata::GetModificationTableName()),
            {},
            0};
        if (FPg) {
            // The transaction id as the rows carry it (32 bits; a throwaway cluster never wraps).
            marks.Transaction = Integer("SELECT txid_current() % 4294967296");
            return marks;
        }
        for (const TStoredTable& table : FTables)
            if (table.Mark == "Owner")
                marks.NewestItemRows[table.Plain] =
                    Integer("SELECT COALESCE(MAX(rowid), 0) FROM " + table.Name);
        return marks;
    }

    std::vector<TStoredRows> RowsAfter(const TStoredMarks& marks) {
        std::vector<TStoredRows> result;
        for (const TStoredTable& table : FTables) {
            std::string columns;
            for (const std::string& column : table.Columns)
                columns += (columns.empty() ? "" : ", ") + QuoteIdentifier(column);
            const bool items = table.Mark == "Owner";
            const std::string order = items ? "\"Owner\", \"Index\"" : QuoteIdentifier(table.Mark);
            const std::string newer =
                !items ? QuoteIdentifier(table.Mark) + " > " +
                             std::to_string(table.ObjectMark ? marks.Object : marks.Generated)
                : FPg ? "xmin::text::bigint > " + std::to_string(marks.Transaction)
                      : "rowid > " + std::to_string(marks.NewestItemRows.at(table.Plain));
            const std::string text =
                "SELECT " + columns + " FROM " + table.Name + " WHERE " + newer + " ORDER BY " + order;
            TStoredRows rows{&table, {}};
            if (FPg) {
                PGresult* read = FPg->Query(text);
                for (int row = 0; row < PQntuples(read); ++row)
                    for (int column = 0; column < PQnfields(read); ++column)
                        rows.Values.push_back(PgValue(read, row, column));
                PQclear(read);
            } else {
                sqlite3_stmt* statement = nullptr;
                if (sqlite3_prepare_v2(FSqlite->Handle(), text.c_str(), -1, &statement, nullptr) != SQLITE_OK)
                    throw std::runtime_error(sqlite3_errmsg(FSqlite->Handle()));
                while (sqlite3_step(statement) == SQLITE_ROW)
                    for (int column = 0; column < sqlite3_column_count(statement); ++column)
                        rows.Values.push_back(SqliteValue(statement, column));
                sqlite3_finalize(statement);
            }
            if (!rows.Values.empty()) result.push_back(std::move(rows));
        }
        OrderByReferences(result);
        return result;
    }

    // The rows of each table, to show that the bare copy holds the same rows as the project's database.
    // The change rows are left out: the project's clients clean away those every client has applied.
    std::map<std::string, int64_t> RowCounts() {
        std::map<std::string, int64_t> counts;
        for (const TStoredTable& table : FTables)
            if (table.ObjectMark) counts[table.Plain] = Integer("SELECT count(*) FROM " + table.Name);
        return counts;
    }

private:
    int64_t Integer(const std::string& text) {
        if (FPg) {
            PGresult* read = FPg->Query(text);
            const int64_t value = std::strtoll(PQgetvalue(read, 0, 0), nullptr, 10);
            PQclear(read);
            return value;
        }
        sqlite3_stmt* statement = nullptr;
        if (sqlite3_prepare_v2(FSqlite->Handle(), text.c_str(), -1, &statement, nullptr) != SQLITE_OK)
            throw std::runtime_error(sqlite3_errmsg(FSqlite->Handle()));
        sqlite3_step(statement);
        const int64_t value = sqlite3_column_int64(statement, 0);
        sqlite3_finalize(statement);
        return value;
    }

    const std::vector<TStoredTable>& FTables;
    std::unique_ptr<bench::TBarePg> FPg;
    std::unique_ptr<bench::TBareSqlite> FSqlite;
};

// Rows per statement, as the project's writers take them.
size_t RowsPerStatement(size_t columns) {
    return std::max<size_t>(1, std::min(TADOStorageHelper::MaxRowsPerStatement,
                                        TADOStorageHelper::MaxParamsPerStatement / columns));
}

std::string MultiRowInsert(const TStoredTable& table, size_t rows) {
    std::string columns;
    for (const std::string& column : table.Columns)
        columns += (columns.empty() ? "" : ", ") + QuoteIdentifier(column);
    std::string text = "INSERT INTO " + table.Name + " (" + columns + ") VALUES ";
    size_t parameter = 0;
    for (size_t row = 0; row < rows; ++row) {
        text += row ? ", (" : "(";
        for (size_t column = 0; column < table.Columns.size(); ++column)
            text += (column ? ", $" : "$") + std::to_string(++parameter);
        text += ")";
    }
    return text;
}

// SQLite: a prepared statement per table and number of rows, kept from commit to commit.
class TBareSqliteStore {
public:
    explicit TBareSqliteStore(const std::string& path) : FBare(path) {}

    double Insert(const std::vector<TStoredRows>& commit) {
        const auto start = std::chrono::steady_clock::now();
        FBare.Execute("BEGIN IMMEDIATE");
        std::vector<bench::TBareValue> values;
        for (const TStoredRows& rows : commit) {
            const size_t columns = rows.Table->Columns.size();
            const size_t limit = RowsPerStatement(columns);
            for (size_t first = 0; first < rows.Rows(); first += limit) {
                const size_t count = std::min(limit, rows.Rows() - first);
                sqlite3_stmt*& statement = FStatements[{rows.Table, count}];
                if (!statement) {
                    std::string text = MultiRowInsert(*rows.Table, count);
                    // SQLite's own placeholders: each in its slot in order.
                    for (size_t at = text.find('$'); at != std::string::npos; at = text.find('$', at)) {
                        size_t end = at + 1;
                        while (end < text.size() && std::isdigit(static_cast<unsigned char>(text[end])))
                            ++end;
                        text.replace(at, end - at, "?");
                    }
                    statement = FBare.Prepare(text);
                }
                values.assign(rows.Values.begin() + static_cast<std::ptrdiff_t>(first * columns),
                              rows.Values.begin() + static_cast<std::ptrdiff_t>((first + count) * columns));
                FBare.Run(statement, values);
            }
        }
        FBare.Execute("COMMIT");
        return WallSeconds(start);
    }

private:
    bench::TBareSqlite FBare;
    std::map<std::pair<const TStoredTable*, size_t>, sqlite3_stmt*> FStatements;
};

// PostgreSQL: a prepared statement per table and number of rows, kept from commit to commit; binary
// parameters; every statement of a commit sent in pipeline mode.
class TBarePgStore {
public:
    explicit TBarePgStore(const std::string& connectionString) : FBare(connectionString) {}

    double Insert(const std::vector<TStoredRows>& commit) {
        const auto start = std::chrono::steady_clock::now();
        // Prepared before the pipeline starts: the types of their parameters are asked of the server.
        for (const TStoredRows& rows : commit) {
            const size_t limit = RowsPerStatement(rows.Table->Columns.size());
            Statement(*rows.Table, limit);
            if (rows.Rows() % limit) Statement(*rows.Table, rows.Rows() % limit);
        }
        bench::TBarePgPipeline pipeline(FBare);
        pipeline.Send("BEGIN");
        for (const TStoredRows& rows : commit) {
            const size_t columns = rows.Table->Columns.size();
            const size_t limit = RowsPerStatement(columns);
            for (size_t first = 0; first < rows.Rows(); first += limit) {
                const size_t count = std::min(limit, rows.Rows() - first);
                auto& [name, params] = Statement(*rows.Table, count);
                params.Clear();
                for (size_t k = first * columns; k < (first + count) * columns; ++k)
                    Add(params, rows.Values[k]);
                pipeline.Send(name, params);
            }
        }
        pipeline.Send("COMMIT");
        pipeline.Finish();
        return WallSeconds(start);
    }

private:
    static void Add(bench::TBarePgParams& params, const bench::TBareValue& value) {
        switch (value.Kind) {
        case bench::TBareValue::bvNull:
            params.AddNull();
            break;
        case bench::TBareValue::bvInteger:
            params.Add(value.Integer);
            break;
        case bench::TBareValue::bvDouble:
            params.Add(value.Double);
            break;
        case bench::TBareValue::bvText:
            params.Add(std::string_view(value.Text));
            break;
        }
    }

    std::pair<std::string, bench::TBarePgParams>& Statement(const TStoredTable& table, size_t rows) {
        auto found = FStatements.find({&table, rows});
        if (found != FStatements.end()) return found->second;
        const std::string name = "bare" + std::to_string(FStatements.size());
        auto types = FBare.PrepareTyped(name, MultiRowInsert(table, rows),
                                        static_cast<int>(rows * table.Columns.size()));
        return FStatements
            .emplace(std::make_pair(&table, rows), std::make_pair(name, bench::TBarePgParams(types)))
            .first->second;
    }

    bench::TBarePg FBare;
    std::map<std::pair<const TStoredTable*, size_t>, std::pair<std::string, bench::TBarePgParams>>
        FStatements;
};

// PostgreSQL's own bulk way in: COPY of each table's rows in text form, one transaction per commit.
class TBarePgCopy {
public:
    explicit TBarePgCopy(const std::string& connectionString) : FBare(connectionString) {}

    double Insert(const std::vector<TStoredRows>& commit) {
        const auto start = std::chrono::steady_clock::now();
        FBare.Execute("BEGIN");
        std::string buffer;
        for (const TStoredRows& rows : commit) {
            std::string columns;
            for (const std::string& column : rows.Table->Columns)
                columns += (columns.empty() ? "" : ", ") + QuoteIdentifier(column);
            FBare.BeginCopy("COPY " + rows.Table->Name + " (" + columns + ") FROM STDIN");
            const size_t width = rows.Table->Columns.size();
            for (size_t k = 0; k < rows.Values.size(); ++k) {
                Append(buffer, rows.Values[k]);
                buffer += (k + 1) % width ? '\t' : '\n';
                if (buffer.size() > 65536 || k + 1 == rows.Values.size()) {
                    FBare.PutCopy(buffer);
                    buffer.clear();
                }
            }
            FBare.EndCopy();
        }
        FBare.Execute("COMMIT");
        return WallSeconds(start);
    }

private:
    static void Append(std::string& buffer, const bench::TBareValue& value) {
        char text[32];
        switch (value.Kind) {
        case bench::TBareValue::bvNull:
            buffer += "\\N";
            break;
        case bench::TBareValue::bvInteger:
            buffer.append(text, std::to_chars(text, text + sizeof text, value.Integer).ptr);
            break;
        case bench::TBareValue::bvDouble:
            buffer.append(text, std::to_chars(text, text + sizeof text, value.Double).ptr);
            break;
        case bench::TBareValue::bvText:
            for (const char c : value.Text)
                switch (c) {
                case '\\':
                    buffer += "\\\\";
                    break;
                case '\t':
                    buffer += "\\t";
                    break;
                case '\n':
                    buffer += "\\n";
                    break;
                case '\r':
                    buffer += "\\r";
                    break;
                default:
                    buffer += c;
                }
            break;
        }
    }

    bench::TBarePg FBare;
};

// The figures of one size.
struct TStoredSiteFigures {
    double StoreSeconds = 0;
    double StoreThreadSeconds = 0;
    double BareStoreSeconds = 0;
    double CopySeconds = 0;  // PostgreSQL only
    double StartSeconds = 0; // per round
    double BareSeconds = 0;  // per round
    size_t Objects = 0;
    bool Complete = true;
    std::string OtherRows; // the tables where the bare store's copy has another number of rows
};

// The doors, shifts and departments with their access groups, in one commit of a client connected to
// the database.
void SetUpSite(TOBADOStorage& storage) {
    TOBTransactionScope transaction(storage);
    Root().Initialize(storage);
    auto driver = std::make_shared<test::TTestControllerDriver>(20, "Dravo62");
    std::vector<TAccessPoint*> points;
    for (int32_t c = 0; c < StoredControllerCount; ++c) {
        TController* controller = TController::Create(Devices, "Tessornet_01 #" + std::to_string(c), driver,
                                                      nullptr, 1, c + 1, 0x0105);
        for (int32_t d = 0; d < 2; ++d) {
            auto* door = TModelObject::Create<TPhysicalDoor>(Doors, "Door " + std::to_string(2 * c + d));
            door->SetController(controller);
            points.push_back(door->GetEntrance());
        }
    }
    std::vector<TSchedule*> shifts;
    for (int32_t s = 0; s < 4; ++s) {
        auto* schedule = TModelObject::Create<TSchedule>(Schedules, "Shift " + std::to_string(s));
        schedule->SetPeriod(1);
        schedule->GetDayIntervals()->GetTimeLine(0)->AddInterval(TInterval{(8.0 + s) / 24, 17.0 / 24});
        shifts.push_back(schedule);
    }
    std::mt19937 random(42);
    for (int32_t d = 0; d < StoredDepartmentCount; ++d) {
        auto* department =
            TCardHolder::Create<TPersonGroup>(Personnel, "Department " + std::to_string(d), nullptr);
        for (int32_t r = 0; r < RightsPerGroup; ++r)
            department->GetAccess()
                ->GetAccesses()
                ->AddAccessPoint(points[random() % points.size()])
                ->SetSchedule(shifts[random() % shifts.size()]);
    }
    transaction.Commit();
}

// A copy of the database for the bare store, made while no client is connected to it.
std::unique_ptr<bench::TBenchDatabase> CopyOf(const bench::TBenchDatabase& database) {
    if (database.GetSqlitePath().empty()) return bench::TBenchDatabase::PostgresCopy("site", database);
    auto copy = bench::TBenchDatabase::Sqlite("site");
    std::string path;
    for (const char c : copy->GetSqlitePath())
        path += c == '\'' ? std::string("''") : std::string(1, c);
    bench::TBareSqlite(database.GetSqlitePath()).Execute("VACUUM INTO '" + path + "'");
    return copy;
}

// The departments of a site set up by SetUpSite, as a client has loaded them.
std::vector<TPersonGroup*> LoadedDepartments() {
    std::vector<TPersonGroup*> departments(StoredDepartmentCount);
    for (int32_t i = 0; i < Personnel->GetCount(); ++i) {
        auto* department = dynamic_cast<TPersonGroup*>(Personnel->GetCardHolder(i));
        const std::string prefix = "Department ";
        if (!department || department->GetName().rfind(prefix, 0) != 0) continue;
        const size_t number = std::stoul(department->GetName().substr(prefix.size()));
        if (number < departments.size()) departments[number] = department;
    }
    if (std::count(departments.begin(), departments.end(), nullptr))
        throw std::runtime_error("a department of the site is missing");
    return departments;
}

// Stores a site of holderCount holders, with the bare store of the same rows commit by commit; then
// starts clients on it beside the bare read.
TStoredSiteFigures StoredSite(const std::function<std::unique_ptr<bench::TBenchDatabase>()>& newDatabase,
                              int32_t holderCount) {
    TStoredSiteFigures figures;
    TOBADOStorage::SetServiceAccount({"tester", "secret", TPasswordHash::DrawnPasswordIterations});
    const auto database = newDatabase();
    const std::string& connectionString = database->GetConnectionString();
    {
        TADOClient client(connectionString);
        auto* storage = dynamic_cast<TOBADOStorage*>(client.Connect("tester", "secret"));
        SetUpSite(*storage);
        ResetRoot(*storage);
    }
    // The bare programs insert into copies of the site as it is before the holders.
    const bool postgres = database->GetSqlitePath().empty();
    const auto bareDatabase = CopyOf(*database);
    const auto copyDatabase = postgres ? CopyOf(*database) : nullptr;
    TBareSiteQueries queries;
    int32_t storedHolders = 0;
    int32_t storedCards = 0;
    {
        TADOClient client(connectionString);
        auto* storage = dynamic_cast<TOBADOStorage*>(client.Connect("tester", "secret"));
        {
            TOBTransactionScope transaction(*storage);
            Root().Initialize(*storage);
            transaction.Commit();
        }
        const std::vector<TPersonGroup*> departments = LoadedDepartments();
        const std::vector<TStoredTable> tables = StoredTables(connectionString);
        TStoredRowsReader reader(connectionString, database->GetSqlitePath(), tables);
        std::unique_ptr<TBareSqliteStore> bareSqlite;
        std::unique_ptr<TBarePgStore> barePg;
        std::unique_ptr<TBarePgCopy> copy;
        if (postgres) {
            barePg = std::make_unique<TBarePgStore>(bareDatabase->GetConnectionString());
            copy = std::make_unique<TBarePgCopy>(copyDatabase->GetConnectionString());
        } else {
            bareSqlite = std::make_unique<TBareSqliteStore>(bareDatabase->GetSqlitePath());
        }
        int32_t card = 0;
        for (int32_t first = 0; first < holderCount; first += HoldersPerCommit) {
            const TStoredMarks marks = reader.Marks();
            const double threadStart = ThreadSeconds();
            const auto start = std::chrono::steady_clock::now();
            {
                TOBTransactionScope transaction(*storage);
                for (int32_t i = first; i < std::min(holderCount, first + HoldersPerCommit); ++i) {
                    auto* person =
                        TCardHolder::Create<TPerson>(Personnel, "Tessornet_01 person " + std::to_string(i),
                                                     departments[i % departments.size()]);
                    for (int32_t c = 0; c < 2; ++c, ++card)
                        person->GetCards()->Add(TCard::Create(
                            Cards, "Tessornet_01 card " + std::to_string(card), CardCodeOf(card)));
                }
                transaction.Commit();
            }
            figures.StoreSeconds += WallSeconds(start);
            figures.StoreThreadSeconds += ThreadSeconds() - threadStart;
            // The same rows by the bare programs, right after: the machine's load is much the same.
            const std::vector<TStoredRows> rows = reader.RowsAfter(marks);
            figures.BareStoreSeconds += postgres ? barePg->Insert(rows) : bareSqlite->Insert(rows);
            if (copy) figures.CopySeconds += copy->Insert(rows);
        }
        const auto projectRows = reader.RowCounts();
        const auto bareRows =
            TStoredRowsReader(bareDatabase->GetConnectionString(), bareDatabase->GetSqlitePath(), tables)
                .RowCounts();
        for (const auto& [table, count] : projectRows)
            if (bareRows.at(table) != count)
                figures.OtherRows +=
                    " " + table + " " + std::to_string(count) + "/" + std::to_string(bareRows.at(table));
        queries = BareSiteQueries(*storage);
        // With what a new database holds of its own.
        storedHolders = Personnel->GetCount();
        storedCards = Cards->GetCount();
        ResetRoot(*storage);
    }
    for (int round = 0; round < 2 * StartRounds; ++round) {
        // Alternating which goes first evens out what the machine does meanwhile.
        if ((round % 2 == 0) == (round / 2 % 2 == 0)) {
            TADOClient client(connectionString);
            auto* storage = dynamic_cast<TOBADOStorage*>(client.Connect("tester", "secret"));
            const auto start = std::chrono::steady_clock::now();
            {
                TOBTransactionScope transaction(*storage);
                Root().Initialize(*storage);
                transaction.Commit();
            }
            figures.StartSeconds += WallSeconds(start);
            figures.Complete = figures.Complete && storedCards >= 2 * holderCount &&
                               Personnel->GetCount() == storedHolders && Cards->GetCount() == storedCards;
            ResetRoot(*storage);
        } else if (postgres) {
            bench::TBarePg bare(connectionString);
            const auto start = std::chrono::steady_clock::now();
            figures.Objects = BarePgSite(bare, queries);
            figures.BareSeconds += WallSeconds(start);
        } else {
            bench::TBareSqlite bare(database->GetSqlitePath());
            const auto start = std::chrono::steady_clock::now();
            figures.Objects = BareSqliteSite(bare, queries);
            figures.BareSeconds += WallSeconds(start);
        }
    }
    figures.StartSeconds /= StartRounds;
    figures.BareSeconds /= StartRounds;
    return figures;
}

void StoredSites(benchmark::State& state,
                 const std::function<std::unique_ptr<bench::TBenchDatabase>()>& newDatabase) {
    if (!newDatabase()) {
        state.SkipWithError("KORD_TEST_PG is not set");
        for (auto _ : state) {}
        return;
    }
    TStoredSiteFigures small, large;
    for (auto _ : state) {
        // The small site's two commits swing with whatever the machine does meanwhile, the large one's
        // twenty even it out: the small one is stored three times and the middle one counts.
        std::vector<TStoredSiteFigures> smalls;
        for (int i = 0; i < 3; ++i)
            smalls.push_back(StoredSite(newDatabase, SmallStoredHolderCount));
        std::sort(smalls.begin(), smalls.end(), [](const TStoredSiteFigures& a, const TStoredSiteFigures& b) {
            return a.StoreSeconds < b.StoreSeconds;
        });
        small = smalls[1];
        for (const TStoredSiteFigures& other : smalls) {
            small.Complete = small.Complete && other.Complete;
            small.OtherRows += other.OtherRows;
        }
        large = StoredSite(newDatabase, LargeStoredHolderCount);
        state.SetIterationTime(small.StoreSeconds + large.StoreSeconds);
    }
    if (!small.Complete || !large.Complete) state.SkipWithError("a client's start missed a holder or a card");
    if (const std::string other = small.OtherRows + large.OtherRows; !other.empty())
        state.SkipWithError(("the bare store did not insert the same rows (project/bare):" + other).c_str());
    const auto perHolder = [](double seconds, int32_t holders) { return seconds / holders * 1e6; };
    state.counters["holders_small"] = SmallStoredHolderCount;
    state.counters["holders_large"] = LargeStoredHolderCount;
    state.counters["objects_large"] = static_cast<double>(large.Objects);
    state.counters["store_us_per_holder_small"] = perHolder(small.StoreSeconds, SmallStoredHolderCount);
    state.counters["store_us_per_holder_large"] = perHolder(large.StoreSeconds, LargeStoredHolderCount);
    // Goal: at most 1.3 (the thread's CPU beside it, for a machine busy with other work).
    state.counters["store_large_vs_small"] =
        large.StoreSeconds / LargeStoredHolderCount / (small.StoreSeconds / SmallStoredHolderCount);
    state.counters["store_cpu_large_vs_small"] = large.StoreThreadSeconds / LargeStoredHolderCount /
                                                 (small.StoreThreadSeconds / SmallStoredHolderCount);
    state.counters["bare_store_us_per_holder_small"] =
        perHolder(small.BareStoreSeconds, SmallStoredHolderCount);
    state.counters["bare_store_us_per_holder_large"] =
        perHolder(large.BareStoreSeconds, LargeStoredHolderCount);
    // Goal: at least 0.5 (the store within 2x of the bare insert of its rows).
    state.counters["store_vs_bare_small"] = small.BareStoreSeconds / small.StoreSeconds;
    state.counters["store_vs_bare_large"] = large.BareStoreSeconds / large.StoreSeconds;
    if (small.CopySeconds > 0) {
        state.counters["store_vs_copy_small"] = small.CopySeconds / small.StoreSeconds;
        state.counters["store_vs_copy_large"] = large.CopySeconds / large.StoreSeconds;
    }
    state.counters["start_ms_small"] = small.StartSeconds * 1e3;
    state.counters["start_ms_large"] = large.StartSeconds * 1e3;
    state.counters["bare_ms_small"] = small.BareSeconds * 1e3;
    state.counters["bare_ms_large"] = large.BareSeconds * 1e3;
    // Goal: at most 1.3.
    state.counters["start_large_vs_small"] =
        large.StartSeconds / LargeStoredHolderCount / (small.StartSeconds / SmallStoredHolderCount);
    // Goal: at least 0.33 (the start within 3x of the bare read).
    state.counters["load_vs_bare_small"] = small.BareSeconds / small.StartSeconds;
    state.counters["load_vs_bare_large"] = large.BareSeconds / large.StartSeconds;
}

void BM_SiteStoredSqlite(benchmark::State& state) {
    StoredSites(state, [] { return bench::TBenchDatabase::Sqlite("site"); });
}
BENCHMARK(BM_SiteStoredSqlite)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);

void BM_SiteStoredPostgres(benchmark::State& state) {
    StoredSites(state, [] { return bench::TBenchDatabase::Postgres("site"); });
}
BENCHMARK(BM_SiteStoredPostgres)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);

} // namespace
