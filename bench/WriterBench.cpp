// One save of 100,000 new cardholder-sized objects (seven simple fields and an array of three group
// ids) through the object writers: a block of ids, then the rows with their values and the side-table
// items, in one transaction. Beside it, in the same run and on a database of the same schema, a bare
// program writes the same rows (a root row, a class row and three side-table rows per object) through
// the same driver: SQLite with one prepared INSERT per row, PostgreSQL with prepared 100-row INSERTs of
// binary parameters sent in pipeline mode.
// The two alternate, one round each per iteration. Reports objects per second and vs_bare, the
// project's rate divided by the bare rate; on PostgreSQL also vs_copy, against COPY of the same rows
// (a third round of each iteration). SQLite in a temporary folder; PostgreSQL from KORD_TEST_PG in a
// database of its own (skipped without it).
#include "BareDriver.h"
#include "BenchDatabase.h"
#include "BenchSize.h"

#include "core/database/base/OBCommon.h"
#include "core/database/objects/OBPersistent.h"
#include "core/database/objects/ObjectIdRemapper.h"
#include "core/database/schema/Metadata.h"
#include "core/database/storage/ADOObjectConstructor.h"
#include "core/database/storage/ADOObjectWriter.h"
#include "rtl/SoftwareVersion.h"

#include <benchmark/benchmark.h>
#include <libpq-fe.h>
#include <sqlite3.h>

#include <charconv>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <stdexcept>
#include <string>
#include <unistd.h>

using namespace kord;

namespace {

const int ObjectCount = bench::SizeOf(100000, 500);

int32_t _BenchGroup = -1, _BenchGroup_Name = -1;
int32_t _BenchHolder = -1, _BenchHolder_FirstName = -1, _BenchHolder_LastName = -1, _BenchHolder_Number = -1,
        _BenchHolder_Birthday = -1, _BenchHolder_Enabled = -1, _BenchHolder_Pin = -1,
        _BenchHolder_Comment = -1, _BenchHolder_Groups = -1;

class TBenchGroup : public TOBPersistent {
public:
    static void InitMetadata() {
        RegisterClass<TBenchGroup, TOBPersistent>(_BenchGroup, "TBenchGroup")
            .String(_BenchGroup_Name, &TBenchGroup::FName, "FName");
    }
    std::string FName;
};

class TBenchHolder : public TOBPersistent {
public:
    static void InitMetadata() {
        RegisterClass<TBenchHolder, TOBPersistent>(_BenchHolder, "TBenchHolder")
            .String(_BenchHolder_FirstName, &TBenchHolder::FFirstName, "FFirstName")
            .String(_BenchHolder_LastName, &TBenchHolder::FLastName, "FLastName")
            .Integer(_BenchHolder_Number, &TBenchHolder::FNumber, "FNumber")
            .DateTime(_BenchHolder_Birthday, &TBenchHolder::FBirthday, "FBirthday")
            .Boolean(_BenchHolder_Enabled, &TBenchHolder::FEnabled, "FEnabled")
            .Cardinal(_BenchHolder_Pin, &TBenchHolder::FPin, "FPin")
            .String(_BenchHolder_Comment, &TBenchHolder::FComment, "FComment")
            .ObjectIdArray<TBenchGroup>(_BenchHolder_Groups, &TBenchHolder::FGroups, "FGroups");
    }
    std::string FFirstName;
    std::string FLastName;
    int32_t FNumber = 0;
    double FBirthday = 0;
    bool FEnabled = false;
    uint32_t FPin = 0;
    std::string FComment;
    TObjectIdDynArray FGroups;
};

TAutoInitMetadata<TBenchHolder> BenchHolderMetadata;

using bench::TBenchDatabase;

// The input of one save, the same for the project and the bare program.
struct THolderRow {
    std::string FirstName, LastName, Comment;
    int64_t Number = 0, Pin = 0;
    double Birthday = 0;
    bool Enabled = false;
    int Groups[3] = {0, 0, 0};
};

std::vector<THolderRow> MakeRows() {
    std::vector<THolderRow> rows(ObjectCount);
    for (int i = 0; i < ObjectCount; ++i) {
        THolderRow& row = rows[i];
        row.FirstName = "Firstname" + std::to_string(i);
        row.LastName = "Lastname" + std::to_string(i);
        row.Number = 100000 + i;
        row.Birthday = 25000.0 + i % 20000;
        row.Enabled = i % 10 != 0;
        row.Pin = 1000 + i % 9000;
        row.Comment = "Badge issued at the front desk";
        row.Groups[0] = i % 3;
        row.Groups[1] = (i + 1) % 3;
        row.Groups[2] = 2;
    }
    return rows;
}

// A database of the benchmark's schema with its three groups.
struct TSchema {
    std::unique_ptr<TSqlConnection> Connection;
    std::unique_ptr<TMetadata> Metadata;
    std::unique_ptr<TADOObjectConstructor> Constructor;
    std::unique_ptr<TADOObjectWriter> Writer;
    TObjectIdDynArray Groups;

    explicit TSchema(const std::string& connectionString) {
        Connection = OpenSqlConnection(connectionString);
        Metadata = std::make_unique<TMetadata>(*Connection, false);
        Metadata->SetDatabaseName("Tessornet");
        Metadata->SetMetadata();
        Constructor = std::make_unique<TADOObjectConstructor>(*Metadata);
        Writer = std::make_unique<TADOObjectWriter>(*Metadata);
        TOBModificationList list(nullptr);
        TOBModification& record = list.AddModification();
        Connection->BeginWrite();
        for (const char* name : {"Staff", "Visitors", "Night shift"}) {
            Groups.push_back(Constructor->CreateObject(_BenchGroup));
            record.PrepareToLoading(mkConstruction, Groups.back(), _BenchGroup);
            record.SetFieldValue(_BenchGroup_Name, std::string(name));
            Writer->UpdateObject(record);
        }
        Connection->Commit();
    }
};

std::string Column(int32_t fieldId) {
    return QuoteIdentifier(TMetadata::GetColumnNameForField(fieldId));
}

std::string HolderColumns() {
    return "\"ObjectId\", " + Column(_BenchHolder_FirstName) + ", " + Column(_BenchHolder_LastName) + ", " +
           Column(_BenchHolder_Number) + ", " + Column(_BenchHolder_Birthday) + ", " +
           Column(_BenchHolder_Enabled) + ", " + Column(_BenchHolder_Pin) + ", " +
           Column(_BenchHolder_Comment);
}

// The project's save: construction records as a commit makes them (with temporary ids), then what the
// storage does with them for one part. Answers the seconds the save took.
double ProjectSave(const TBenchDatabase& database, const std::vector<THolderRow>& rows) {
    TSchema schema(database.GetConnectionString());
    TOBModificationList list(nullptr);
    std::vector<const TOBModification*> constructions;
    constructions.reserve(rows.size());
    for (size_t i = 0; i < rows.size(); ++i) {
        const THolderRow& row = rows[i];
        TOBModification& record = list.AddModification();
        record.PrepareToLoading(mkConstruction, TObjectId(-static_cast<int64_t>(i) - 1), _BenchHolder);
        record.SetFieldValue(_BenchHolder_FirstName, row.FirstName);
        record.SetFieldValue(_BenchHolder_LastName, row.LastName);
        record.SetFieldValue(_BenchHolder_Number, row.Number);
        record.SetFieldValue(_BenchHolder_Birthday, row.Birthday);
        record.SetFieldValue(_BenchHolder_Enabled, row.Enabled);
        record.SetFieldValue(_BenchHolder_Pin, row.Pin);
        record.SetFieldValue(_BenchHolder_Comment, row.Comment);
        record.SetFieldValue(_BenchHolder_Groups,
                             TObjectIdDynArray{schema.Groups[row.Groups[0]], schema.Groups[row.Groups[1]],
                                               schema.Groups[row.Groups[2]]});
        constructions.push_back(&record);
    }
    const auto start = std::chrono::steady_clock::now();
    schema.Connection->BeginWrite();
    const std::vector<TObjectId> ids =
        schema.Constructor->ReserveObjectIds(GetTypeId(_BenchHolder), constructions.size());
    TObjectIdRemapper remapper;
    for (size_t i = 0; i < ids.size(); ++i)
        remapper.Add(constructions[i]->GetObjectId(), ids[i]);
    list.RemapObjectIdentifiers(remapper);
    schema.Writer->InsertObjects(constructions);
    schema.Connection->Flush();
    schema.Connection->Commit();
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// What a bare program needs of the schema: the groups' ids and the two tables' names, read once with
// the schema's own connection closed again before the timing starts.
struct TBareTables {
    TObjectIdDynArray Groups;
    std::string Holders, Items;
};

TBareTables ReadBareTables(const TBenchDatabase& database) {
    TSchema schema(database.GetConnectionString());
    return {schema.Groups, schema.Metadata->GetTableNameForClass(_BenchHolder),
            schema.Metadata->GetTableNameForComplexField(_BenchHolder_Groups)};
}

// SQLite: one prepared INSERT per row, bound from memory, in one transaction.
double BareSqliteSave(const TBenchDatabase& database, const std::vector<THolderRow>& rows) {
    const auto [groups, holders, items] = ReadBareTables(database);
    bench::TBareSqlite bare(database.GetSqlitePath());
    const auto start = std::chrono::steady_clock::now();
    sqlite3_stmt* root =
        bare.Prepare("INSERT INTO \"OBPersistent\" (\"ObjectId\", \"TypeId\") VALUES (?, ?)");
    sqlite3_stmt* holder =
        bare.Prepare("INSERT INTO " + holders + " (" + HolderColumns() + ") VALUES (?, ?, ?, ?, ?, ?, ?, ?)");
    sqlite3_stmt* item =
        bare.Prepare("INSERT INTO " + items + " (\"Owner\", \"Index\", \"Item\") VALUES (?, ?, ?)");
    const int typeId = GetTypeId(_BenchHolder);
    bare.Execute("BEGIN IMMEDIATE");
    int64_t id = 1000000;
    for (const THolderRow& row : rows) {
        ++id;
        sqlite3_bind_int64(root, 1, id);
        sqlite3_bind_int(root, 2, typeId);
        sqlite3_step(root);
        sqlite3_reset(root);
        sqlite3_bind_int64(holder, 1, id);
        sqlite3_bind_text(holder, 2, row.FirstName.data(), static_cast<int>(row.FirstName.size()),
                          SQLITE_STATIC);
        sqlite3_bind_text(holder, 3, row.LastName.data(), static_cast<int>(row.LastName.size()),
                          SQLITE_STATIC);
        sqlite3_bind_int64(holder, 4, row.Number);
        sqlite3_bind_double(holder, 5, row.Birthday);
        sqlite3_bind_int(holder, 6, row.Enabled ? 1 : 0);
        sqlite3_bind_int64(holder, 7, row.Pin);
        sqlite3_bind_text(holder, 8, row.Comment.data(), static_cast<int>(row.Comment.size()), SQLITE_STATIC);
        if (sqlite3_step(holder) != SQLITE_DONE) throw std::runtime_error(sqlite3_errmsg(bare.Handle()));
        sqlite3_reset(holder);
        for (int k = 0; k < 3; ++k) {
            sqlite3_bind_int64(item, 1, id);
            sqlite3_bind_int(item, 2, k);
            sqlite3_bind_int64(item, 3, groups[row.Groups[k]].Value);
            if (sqlite3_step(item) != SQLITE_DONE) throw std::runtime_error(sqlite3_errmsg(bare.Handle()));
            sqlite3_reset(item);
        }
    }
    bare.Execute("COMMIT");
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

std::string MultiRowInsert(const std::string& table, const std::string& columns, int columnCount, int rows) {
    std::string text = "INSERT INTO " + table + " (" + columns + ") VALUES ";
    int parameter = 0;
    for (int row = 0; row < rows; ++row) {
        text += row ? ", (" : "(";
        for (int column = 0; column < columnCount; ++column)
            text += (column ? ", $" : "$") + std::to_string(++parameter);
        text += ")";
    }
    return text;
}

// PostgreSQL: prepared INSERTs of 100 rows each with binary parameters, sent in pipeline mode (the
// results read a chunk behind), in one transaction.
double BarePgSave(const TBenchDatabase& database, const std::vector<THolderRow>& rows) {
    constexpr int RowsPerInsert = 100;
    const auto [groups, holders, items] = ReadBareTables(database);
    bench::TBarePg bare(database.GetConnectionString());
    const auto start = std::chrono::steady_clock::now();
    bench::TBarePgParams root(bare.PrepareTyped(
        "root", MultiRowInsert("\"OBPersistent\"", "\"ObjectId\", \"TypeId\"", 2, RowsPerInsert),
        2 * RowsPerInsert));
    bench::TBarePgParams holder(bare.PrepareTyped(
        "holder", MultiRowInsert(holders, HolderColumns(), 8, RowsPerInsert), 8 * RowsPerInsert));
    const std::vector<unsigned> itemTypes = bare.PrepareTyped(
        "item", MultiRowInsert(items, "\"Owner\", \"Index\", \"Item\"", 3, RowsPerInsert), 3 * RowsPerInsert);
    // A statement of holders has three of items.
    std::vector<bench::TBarePgParams> item(3, bench::TBarePgParams(itemTypes));
    const int64_t typeId = GetTypeId(_BenchHolder);
    bench::TBarePgPipeline pipeline(bare);
    pipeline.Send("BEGIN");
    int64_t id = 1000000;
    for (size_t i = 0; i < rows.size(); ++i) {
        const THolderRow& row = rows[i];
        ++id;
        root.Add(id);
        root.Add(typeId);
        holder.Add(id);
        holder.Add(row.FirstName);
        holder.Add(row.LastName);
        holder.Add(row.Number);
        holder.Add(row.Birthday);
        holder.Add(int64_t{row.Enabled ? 1 : 0});
        holder.Add(row.Pin);
        holder.Add(row.Comment);
        for (int k = 0; k < 3; ++k) {
            bench::TBarePgParams& part = item[(i % RowsPerInsert * 3 + k) / RowsPerInsert];
            part.Add(id);
            part.Add(int64_t{k});
            part.Add(groups[row.Groups[k]].Value);
        }
        if (holder.IsFull()) {
            pipeline.Send("root", root);
            pipeline.Send("holder", holder);
            // The items go in after their owners' rows.
            for (auto& part : item) {
                pipeline.Send("item", part);
                part.Clear();
            }
            root.Clear();
            holder.Clear();
        }
    }
    if (holder.GetCount() > 0) throw std::runtime_error("the rows are not a whole number of statements");
    pipeline.Send("COMMIT");
    pipeline.Finish();
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// PostgreSQL's own bulk way in, the second reference: COPY of the three tables in text form, in one
// transaction.
double BarePgCopy(const TBenchDatabase& database, const std::vector<THolderRow>& rows) {
    const auto [groups, holders, items] = ReadBareTables(database);
    bench::TBarePg bare(database.GetConnectionString());
    const int64_t typeId = GetTypeId(_BenchHolder);
    constexpr int64_t FirstId = 1000001;
    auto copy = [&](const std::string& table, const std::string& columns,
                    const std::function<void(std::string&, size_t)>& line) {
        bare.BeginCopy("COPY " + table + " (" + columns + ") FROM STDIN");
        std::string buffer;
        for (size_t i = 0; i < rows.size(); ++i) {
            line(buffer, i);
            if (buffer.size() > 65536 || i + 1 == rows.size()) {
                bare.PutCopy(buffer);
                buffer.clear();
            }
        }
        bare.EndCopy();
    };
    auto number = [](std::string& buffer, auto value) {
        char text[32];
        buffer.append(text, std::to_chars(text, text + sizeof text, value).ptr);
    };
    const auto start = std::chrono::steady_clock::now();
    bare.Execute("BEGIN");
    copy("\"OBPersistent\"", "\"ObjectId\", \"TypeId\"", [&](std::string& buffer, size_t i) {
        number(buffer, FirstId + static_cast<int64_t>(i));
        buffer += '\t';
        number(buffer, typeId);
        buffer += '\n';
    });
    copy(holders, HolderColumns(), [&](std::string& buffer, size_t i) {
        const THolderRow& row = rows[i];
        number(buffer, FirstId + static_cast<int64_t>(i));
        buffer += '\t' + row.FirstName + '\t' + row.LastName + '\t';
        number(buffer, row.Number);
        buffer += '\t';
        number(buffer, row.Birthday);
        buffer += row.Enabled ? "\t1\t" : "\t0\t";
        number(buffer, row.Pin);
        buffer += '\t' + row.Comment + '\n';
    });
    // The items after their owners' rows.
    copy(items, "\"Owner\", \"Index\", \"Item\"", [&](std::string& buffer, size_t i) {
        for (int k = 0; k < 3; ++k) {
            number(buffer, FirstId + static_cast<int64_t>(i));
            buffer += '\t';
            number(buffer, k);
            buffer += '\t';
            number(buffer, groups[rows[i].Groups[k]].Value);
            buffer += '\n';
        }
    });
    bare.Execute("COMMIT");
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// Two fresh databases for each run, one for the project and one for the bare program; PostgreSQL's are
// skipped without a server.
void SaveCardHolders(benchmark::State& state,
                     const std::function<std::unique_ptr<TBenchDatabase>(const std::string&)>& makeDatabase,
                     bool postgres) {
    if (postgres && !bench::HasPostgresServer()) {
        state.SkipWithError("KORD_TEST_PG is not set");
        for (auto _ : state) {}
        return;
    }
    SetRequiredDatabaseVersion(SoftwareVersion);
    const std::vector<THolderRow> rows = MakeRows();
    double project = 0, bare = 0, copy = 0;
    int round = 0;
    for (auto _ : state) {
        const auto projectDatabase = makeDatabase("writer"), bareDatabase = makeDatabase("writer");
        double projectTime = 0, bareTime = 0;
        // Alternating which goes first evens out what the machine does meanwhile.
        auto runBare = [&] {
            bareTime = postgres ? BarePgSave(*bareDatabase, rows) : BareSqliteSave(*bareDatabase, rows);
        };
        if (round++ % 2) runBare();
        projectTime = ProjectSave(*projectDatabase, rows);
        if (round % 2) runBare();
        projectDatabase->Remove();
        bareDatabase->Remove();
        if (postgres) {
            const auto copyDatabase = makeDatabase("writer");
            copy += BarePgCopy(*copyDatabase, rows);
            copyDatabase->Remove();
        }
        state.SetIterationTime(projectTime);
        project += projectTime;
        bare += bareTime;
    }
    if (postgres) {
        state.counters["copy_objects/s"] =
            static_cast<double>(ObjectCount) * static_cast<double>(state.iterations()) / copy;
        state.counters["vs_copy"] = copy / project;
    }
    state.counters["objects/s"] =
        static_cast<double>(ObjectCount) * static_cast<double>(state.iterations()) / project;
    state.counters["bare_objects/s"] =
        static_cast<double>(ObjectCount) * static_cast<double>(state.iterations()) / bare;
    state.counters["vs_bare"] = bare / project;
}

void BM_SaveCardHoldersSqlite(benchmark::State& state) {
    SaveCardHolders(state, TBenchDatabase::Sqlite, false);
}

void BM_SaveCardHoldersPostgres(benchmark::State& state) {
    SaveCardHolders(state, TBenchDatabase::Postgres, true);
}

} // namespace

BENCHMARK(BM_SaveCardHoldersSqlite)
    ->Iterations(bench::SizeOf(3, 1))
    ->Unit(benchmark::kMillisecond)
    ->UseManualTime();
BENCHMARK(BM_SaveCardHoldersPostgres)
    ->Iterations(bench::SizeOf(3, 1))
    ->Unit(benchmark::kMillisecond)
    ->UseManualTime();
