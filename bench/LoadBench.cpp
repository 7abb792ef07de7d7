// The start-up load of 100,000 cardholder-sized objects (seven simple fields: two strings, two integers,
// a date-time, a Boolean and a reference; and an array of three group ids) through the loader: every
// object of every class into one change list. A second run makes the objects live in an in-memory
// storage as a client's start does: made as they are read, without a change record each. SQLite in a
// temporary folder; PostgreSQL from KORD_TEST_PG in a database of its own (skipped without it). The
// rows are seeded, before the timing, with plain prepared INSERTs in one transaction. Beside it, in the
// same run, a bare program reads the same rows through the same driver into plain structures (SQLite
// prepared statements; libpq whole results in binary form), on a connection opened before the timing;
// the two alternate, one round each per iteration. Reports objects per second, vs_bare (the project's rate
// divided by the bare rate) and the peak heap per object of the project's load (and of the bare read),
// counted by the program's allocator wrappers in one more round of each, apart from the timed rounds.
#include "BareDriver.h"
#include "BenchDatabase.h"
#include "BenchSize.h"
#include "HeapPeak.h"

#include "core/database/objects/OBMemoryStorage.h"
#include "core/database/objects/OBModification.h"
#include "core/database/objects/OBPersistent.h"
#include "core/database/schema/Metadata.h"
#include "core/database/storage/ModificationListReader.h"
#include "rtl/SoftwareVersion.h"

#include <benchmark/benchmark.h>
#include <libpq-fe.h>
#include <sqlite3.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <unistd.h>
#include <unordered_map>

using namespace kord;

namespace {

const int HolderCount = bench::SizeOf(100000, 500);
constexpr int DepartmentCount = 10;
constexpr int GroupCount = 20;
constexpr int GroupsPerHolder = 3;
// Objects per INSERT statement while seeding.
constexpr int RowsPerInsert = 100;

// The class and field ids start at -1 and are handed to the registration in InitMetadata. Seed and
// BareQueries later look up type ids, table names and column names by them, so both depend on the
// registration having run.
int32_t _LoadBenchDepartment = -1, _LoadBenchDepartment_Name = -1;
int32_t _LoadBenchGroup = -1, _LoadBenchGroup_Name = -1;
int32_t _LoadBenchHolder = -1, _LoadBenchHolder_FirstName = -1, _LoadBenchHolder_LastName = -1,
        _LoadBenchHolder_Number = -1, _LoadBenchHolder_Card = -1, _LoadBenchHolder_Birthday = -1,
        _LoadBenchHolder_Enabled = -1, _LoadBenchHolder_Department = -1, _LoadBenchHolder_Groups = -1;

class TLoadBenchDepartment : public TOBPersistent {
public:
    static void InitMetadata() {
        RegisterClass<TLoadBenchDepartment, TOBPersistent>(_LoadBenchDepartment, "TLoadBenchDepartment")
            .String(_LoadBenchDepartment_Name, &TLoadBenchDepartment::FName, "FName");
    }
    std::string FName;
};

class TLoadBenchGroup : public TOBPersistent {
public:
    static void InitMetadata() {
        RegisterClass<TLoadBenchGroup, TOBPersistent>(_LoadBenchGroup, "TLoadBenchGroup")
            .String(_LoadBenchGroup_Name, &TLoadBenchGroup::FName, "FName");
    }
    std::string FName;
};

class TLoadBenchHolder : public TOBPersistent {
public:
    // The fields registered here are listed by hand in three more places: the column list in Seed,
    // the SELECT in BareQueries and the column indexes in both bare loaders. A field added or
    // moved here has to be followed through all of them, or the two sides no longer read the same
    // data.
    static void InitMetadata() {
        RegisterClass<TLoadBenchHolder, TOBPersistent>(_LoadBenchHolder, "TLoadBenchHolder")
            .String(_LoadBenchHolder_FirstName, &TLoadBenchHolder::FFirstName, "FFirstName")
            .String(_LoadBenchHolder_LastName, &TLoadBenchHolder::FLastName, "FLastName")
            .Integer(_LoadBenchHolder_Number, &TLoadBenchHolder::FNumber, "FNumber")
            .Cardinal(_LoadBenchHolder_Card, &TLoadBenchHolder::FCard, "FCard")
            .DateTime(_LoadBenchHolder_Birthday, &TLoadBenchHolder::FBirthday, "FBirthday")
            .Boolean(_LoadBenchHolder_Enabled, &TLoadBenchHolder::FEnabled, "FEnabled")
            .Object(_LoadBenchHolder_Department, &TLoadBenchHolder::FDepartment, "FDepartment")
            .ObjectIdArray<TLoadBenchGroup>(_LoadBenchHolder_Groups, &TLoadBenchHolder::FGroups, "FGroups");
    }
    std::string FFirstName;
    std::string FLastName;
    int32_t FNumber = 0;
    uint32_t FCard = 0;
    double FBirthday = 0;
    bool FEnabled = false;
    TLoadBenchDepartment* FDepartment = nullptr;
    TObjectIdDynArray FGroups;
};

// Within this file, static objects are constructed in the order written, so the two classes a
// holder refers to come before the holder.
TAutoInitMetadata<TLoadBenchDepartment> LoadBenchDepartmentMetadata;
TAutoInitMetadata<TLoadBenchGroup> LoadBenchGroupMetadata;
TAutoInitMetadata<TLoadBenchHolder> LoadBenchHolderMetadata;

// Inserts rows of a fixed set of columns: the rows added since the last Flush in one statement,
// prepared once per number of rows.
class TBatchInsert {
public:
    TBatchInsert(TSqlConnection& connection, std::string table, std::vector<std::string> columns)
        : FConnection(connection), FTable(std::move(table)), FColumns(std::move(columns)) {}

    // Appends the row's values to one flat list, so FPending holds FRows times the number of
    // columns. The values must come in the order of FColumns and be as many; the count is not
    // checked here.
    void Add(TSqlParams row) {
        for (auto& value : row)
            FPending.push_back(std::move(value));
        ++FRows;
    }

    // With no rows pending this does nothing, so it may be called at the end whether or not a
    // batch is left over. Statements are kept by row count: in Seed, `roots` prepares one for its
    // first 30 rows and one for 100 rows, which the later full batches reuse.
    void Flush() {
        if (FRows == 0) return;
        std::unique_ptr<TSqlCommand>& command = FCommands[FRows];
        if (!command) command = FConnection.Prepare(Text(FRows));
        command->BindAll(std::move(FPending));
        command->Execute();
        // The list was moved from, which leaves its contents unspecified; clearing makes it
        // certainly empty for the next batch.
        FPending.clear();
        FRows = 0;
    }

private:
    // Builds the statement with parameters numbered on through the rows, matching the flat order
    // of FPending. Two columns and three rows give ($1, $2), ($3, $4), ($5, $6).
    std::string Text(int rows) const {
        std::string text = "INSERT INTO " + FTable + " (";
        for (size_t i = 0; i < FColumns.size(); ++i)
            text += (i ? ", " : "") + QuoteIdentifier(FColumns[i]);
        text += ") VALUES ";
        int parameter = 1;
        for (int row = 0; row < rows; ++row) {
            text += row ? ", (" : "(";
            for (size_t i = 0; i < FColumns.size(); ++i)
                text += (i ? ", $" : "$") + std::to_string(parameter++);
            text += ")";
        }
        return text;
    }

    // Held by reference and used by the cached commands too, so the connection must outlive this
    // object.
    TSqlConnection& FConnection;
    std::string FTable;
    std::vector<std::string> FColumns;
    TSqlParams FPending;
    int FRows = 0;
    std::map<int, std::unique_ptr<TSqlCommand>> FCommands;
};

// Each object gets a row in the base class's table, with its id and type, and a row with the same
// id in the table of its own class. A holder's group ids go to a third table, one row per array
// element with its owner and position.
void Seed(TSqlConnection& connection, const TMetadata& metadata) {
    connection.BeginWrite();
    TBatchInsert roots(connection, metadata.GetBaseClassTableName(), {"ObjectId", "TypeId"});
    TBatchInsert departments(connection, metadata.GetTableNameForClass(_LoadBenchDepartment),
                             {"ObjectId", "Name"});
    TBatchInsert groups(connection, metadata.GetTableNameForClass(_LoadBenchGroup), {"ObjectId", "Name"});
    TBatchInsert holders(
        connection, metadata.GetTableNameForClass(_LoadBenchHolder),
        {"ObjectId", "FirstName", "LastName", "Number", "Card", "Birthday", "Enabled", "Department"});
    TBatchInsert items(connection, metadata.GetTableNameForComplexField(_LoadBenchHolder_Groups),
                       {"Owner", "Index", "Item"});
    // One counter numbers all objects: departments take 1 to 10, groups 11 to 30, and holders
    // start at 31. The first id of each kind is kept so that holders can work out their references
    // without a query.
    int64_t id = 1;
    const int64_t firstDepartment = id;
    for (int i = 0; i < DepartmentCount; ++i, ++id) {
        roots.Add({id, GetTypeId(_LoadBenchDepartment)});
        departments.Add({id, "Department " + std::to_string(i)});
    }
    const int64_t firstGroup = id;
    for (int i = 0; i < GroupCount; ++i, ++id) {
        roots.Add({id, GetTypeId(_LoadBenchGroup)});
        groups.Add({id, "Group " + std::to_string(i)});
    }
    // Rows go in after the rows they refer to.
    roots.Flush();
    departments.Flush();
    groups.Flush();
    for (int i = 0; i < HolderCount; ++i, ++id) {
        roots.Add({id, GetTypeId(_LoadBenchHolder)});
        // The values follow from i alone, so every run seeds the same data. For i = 12345 the
        // number is 112345, the card 3000012345, the birthday 37345.25, the flag true (the
        // remainder by 10 is 5) and the department id 1 + 5 = 6. The card numbers lie above the
        // signed 32-bit range but fit the unsigned field, hence the 64-bit arithmetic.
        holders.Add({id, "Firstname" + std::to_string(i), "Lastname" + std::to_string(i), 100000 + i,
                     int64_t(3000000000u) + i, 25000.0 + (i % 20000) + 0.25, i % 10 != 0,
                     firstDepartment + i % DepartmentCount});
        // The steps 0, 7 and 14 stay different modulo 20, so a holder's three groups are distinct.
        // Holder 18 gets the offsets 18, 5 and 12, which are the group ids 29, 16 and 23.
        for (int j = 0; j < GroupsPerHolder; ++j)
            items.Add({id, j, firstGroup + (i + j * 7) % GroupCount});
        // True at i = 99, 199 and so on. Each batch then has 100 root rows, 100 holders and 300
        // items, flushed in that order because holders and items refer to the ids in the root
        // rows.
        if (i % RowsPerInsert == RowsPerInsert - 1) {
            roots.Flush();
            holders.Flush();
            items.Flush();
        }
    }
    // Writes what is left when the number of holders is not a multiple of 100; otherwise these
    // three calls find nothing pending.
    roots.Flush();
    holders.Flush();
    items.Flush();
    connection.Commit();
}

// A seeded database for one benchmark, removed at its end.
struct TLoadDatabase {
    // Declared in the order of dependence: should the constructor throw, the members already made
    // are destroyed in reverse, so the connection is still closed before the database goes.
    std::unique_ptr<bench::TBenchDatabase> Database;
    std::unique_ptr<TSqlConnection> Connection;
    std::unique_ptr<TMetadata> Metadata;

    explicit TLoadDatabase(std::unique_ptr<bench::TBenchDatabase> database) : Database(std::move(database)) {
        SetRequiredDatabaseVersion(SoftwareVersion);
        Connection = OpenSqlConnection(Database->GetConnectionString());
        Metadata = std::make_unique<TMetadata>(*Connection, false);
        Metadata->SetDatabaseName("Tessornet");
        Metadata->SetMetadata();
        // Seeding comes last because it takes its table names from the metadata and writes through
        // the connection.
        Seed(*Connection, *Metadata);
    }
    ~TLoadDatabase() {
        // Closed before the database is removed.
        Metadata.reset();
        Connection.reset();
    }
    TLoadDatabase(const TLoadDatabase&) = delete;
    TLoadDatabase& operator=(const TLoadDatabase&) = delete;
};

std::unique_ptr<TLoadDatabase> SqliteDatabase() {
    return std::make_unique<TLoadDatabase>(bench::TBenchDatabase::Sqlite("load"));
}

// Gives null when there is no PostgreSQL database to use, which LoadCardHolders turns into a
// skipped benchmark.
std::unique_ptr<TLoadDatabase> PostgresDatabase() {
    auto database = bench::TBenchDatabase::Postgres("load");
    return database ? std::make_unique<TLoadDatabase>(std::move(database)) : nullptr;
}

// What the bare program keeps of the rows it reads.
struct TBareHolder {
    // Integers are kept in 64 bits whatever the column's width. Department is the id of the
    // referenced object, not a pointer, and is 0 for a null reference.
    int64_t Id = 0;
    int32_t TypeId = 0;
    std::string FirstName, LastName;
    int64_t Number = 0, Card = 0, Department = 0;
    double Birthday = 0;
    bool Enabled = false;
    std::vector<int64_t> Groups;
};

struct TBareNamed {
    int64_t Id = 0;
    int32_t TypeId = 0;
    std::string Name;
};

struct TBareResult {
    std::vector<TBareNamed> Named;
    std::vector<TBareHolder> Holders;
    size_t Count() const { return Named.size() + Holders.size(); }
};

struct TBareQueries {
    std::string Departments, Groups, Holders, Items;
};

// The "c." prefix is the alias that the joins in BareQueries give to the class's own table; the
// two must stay the same.
std::string Column(int32_t fieldId) {
    return "c." + QuoteIdentifier(TMetadata::GetColumnNameForField(fieldId));
}

// The order of the selected columns is a contract with both bare loaders, which read by position:
// 0 is the id, 1 the type, and for holders 2 to 8 run from the first name to the department. The
// items are sorted by owner and index, so appending them as they arrive restores each array's
// order, and the loaders need not read the index column.
TBareQueries BareQueries(const TMetadata& metadata) {
    const auto named = [&](int32_t classId, int32_t nameField) {
        return "SELECT p.\"ObjectId\", p.\"TypeId\", " + Column(nameField) +
               " FROM \"OBPersistent\" p JOIN " + metadata.GetTableNameForClass(classId) +
               " c ON c.\"ObjectId\" = p.\"ObjectId\"";
    };
    return {
        named(_LoadBenchDepartment, _LoadBenchDepartment_Name), named(_LoadBenchGroup, _LoadBenchGroup_Name),
        "SELECT p.\"ObjectId\", p.\"TypeId\", " + Column(_LoadBenchHolder_FirstName) + ", " +
            Column(_LoadBenchHolder_LastName) + ", " + Column(_LoadBenchHolder_Number) + ", " +
            Column(_LoadBenchHolder_Card) + ", " + Column(_LoadBenchHolder_Birthday) + ", " +
            Column(_LoadBenchHolder_Enabled) + ", " + Column(_LoadBenchHolder_Department) +
            " FROM \"OBPersistent\" p JOIN " + metadata.GetTableNameForClass(_LoadBenchHolder) +
            " c ON c.\"ObjectId\" = p.\"ObjectId\"",
        "SELECT \"Owner\", \"Index\", \"Item\" FROM " +
            metadata.GetTableNameForComplexField(_LoadBenchHolder_Groups) + " ORDER BY \"Owner\", \"Index\""};
}

// The text is asked for before its length, because that call may convert the value and the length
// has to be that of the converted form. SQLite's pointer does not outlast the next step, so the
// characters are copied. NULL becomes an empty string.
std::string SqliteText(sqlite3_stmt* statement, int column) {
    const auto* text = reinterpret_cast<const char*>(sqlite3_column_text(statement, column));
    return text ? std::string(text, sqlite3_column_bytes(statement, column)) : std::string();
}

// The map gives a position in the vector instead of a pointer, since the vector may move its
// elements while it grows. Items of an unknown owner are dropped.
void AttachItems(TBareResult& result, const std::unordered_map<int64_t, size_t>& holders, int64_t owner,
                 int64_t item) {
    const auto found = holders.find(owner);
    if (found != holders.end()) result.Holders[found->second].Groups.push_back(item);
}

// The bare read on SQLite: its connection opened and its statements prepared before the timing.
class TBareSqliteLoad {
public:
    // Members are initialized in the order of their declaration, so FBare must stay declared
    // before the statements that are prepared on it.
    TBareSqliteLoad(const std::string& path, const TBareQueries& queries)
        : FBare(path), FDepartments(FBare.Prepare(queries.Departments)),
          FGroups(FBare.Prepare(queries.Groups)), FHolders(FBare.Prepare(queries.Holders)),
          FItems(FBare.Prepare(queries.Items)) {}

    // Runs the four queries in one transaction, so that they see the same state of the database.
    // Holders are read before items, because the items are attached through the map the holders
    // fill.
    TBareResult Load() {
        TBareResult result;
        FBare.Execute("BEGIN");
        for (sqlite3_stmt* statement : {FDepartments, FGroups}) {
            while (sqlite3_step(statement) == SQLITE_ROW)
                result.Named.push_back({sqlite3_column_int64(statement, 0), sqlite3_column_int(statement, 1),
                                        SqliteText(statement, 2)});
            // Makes the statement ready to run again, as the same one serves every round.
            sqlite3_reset(statement);
        }
        std::unordered_map<int64_t, size_t> byId;
        while (sqlite3_step(FHolders) == SQLITE_ROW) {
            // This reference is good only until the next emplace_back, which may move the holders;
            // what has to last is the index stored in byId.
            TBareHolder& holder = result.Holders.emplace_back();
            holder.Id = sqlite3_column_int64(FHolders, 0);
            holder.TypeId = sqlite3_column_int(FHolders, 1);
            holder.FirstName = SqliteText(FHolders, 2);
            holder.LastName = SqliteText(FHolders, 3);
            holder.Number = sqlite3_column_int64(FHolders, 4);
            holder.Card = sqlite3_column_int64(FHolders, 5);
            holder.Birthday = sqlite3_column_double(FHolders, 6);
            holder.Enabled = sqlite3_column_int(FHolders, 7) != 0;
            holder.Department = sqlite3_column_int64(FHolders, 8);
            byId.emplace(holder.Id, result.Holders.size() - 1);
        }
        sqlite3_reset(FHolders);
        while (sqlite3_step(FItems) == SQLITE_ROW)
            AttachItems(result, byId, sqlite3_column_int64(FItems, 0), sqlite3_column_int64(FItems, 2));
        sqlite3_reset(FItems);
        FBare.Execute("COMMIT");
        return result;
    }

private:
    bench::TBareSqlite FBare;
    sqlite3_stmt* FDepartments;
    sqlite3_stmt* FGroups;
    sqlite3_stmt* FHolders;
    sqlite3_stmt* FItems;
};

// The bare read on PostgreSQL: its connection opened before the timing, every result in binary form.
class TBarePgLoad {
public:
    // The queries are copied and sent as text in every Load, unlike the SQLite side, which keeps
    // prepared statements.
    TBarePgLoad(const std::string& connectionString, const TBareQueries& queries)
        : FBare(connectionString), FQueries(queries) {}

    TBareResult Load() {
        using bench::TBarePgValue;
        // The length goes along with the pointer because the width of a binary integer depends on
        // the column's type. NULL reads as 0, the same as SQLite's column functions give.
        const auto integer = [](PGresult* rows, int row, int column) {
            return PQgetisnull(rows, row, column)
                       ? int64_t{0}
                       : TBarePgValue::Integer(PQgetvalue(rows, row, column), PQgetlength(rows, row, column));
        };
        // Needs no test for NULL: libpq then returns an empty string with length 0.
        const auto text = [](PGresult* rows, int row, int column) {
            return std::string(PQgetvalue(rows, row, column), PQgetlength(rows, row, column));
        };
        TBareResult result;
        // Repeatable read gives all four queries one snapshot; at PostgreSQL's default level each
        // statement would take its own.
        FBare.Execute("BEGIN ISOLATION LEVEL REPEATABLE READ READ ONLY");
        for (const std::string* query : {&FQueries.Departments, &FQueries.Groups}) {
            PGresult* rows = FBare.QueryBinary(*query);
            for (int row = 0; row < PQntuples(rows); ++row)
                result.Named.push_back(
                    {integer(rows, row, 0), static_cast<int32_t>(integer(rows, row, 1)), text(rows, row, 2)});
            PQclear(rows);
        }
        std::unordered_map<int64_t, size_t> byId;
        PGresult* rows = FBare.QueryBinary(FQueries.Holders);
        // The whole result is already in memory, so the number of rows is known and the vector
        // need not grow step by step.
        result.Holders.reserve(PQntuples(rows));
        for (int row = 0; row < PQntuples(rows); ++row) {
            TBareHolder& holder = result.Holders.emplace_back();
            holder.Id = integer(rows, row, 0);
            holder.TypeId = static_cast<int32_t>(integer(rows, row, 1));
            holder.FirstName = text(rows, row, 2);
            holder.LastName = text(rows, row, 3);
            holder.Number = integer(rows, row, 4);
            holder.Card = integer(rows, row, 5);
            holder.Birthday = PQgetisnull(rows, row, 6)
                                  ? 0
                                  : TBarePgValue::Double(PQgetvalue(rows, row, 6), PQgetlength(rows, row, 6));
            holder.Enabled = integer(rows, row, 7) != 0;
            holder.Department = integer(rows, row, 8);
            // The row number serves as the index, since the vector started empty and gets exactly
            // one holder per row.
            byId.emplace(holder.Id, row);
        }
        // Freed before the items are asked for, so that the two largest results are not held at
        // the same time.
        PQclear(rows);
        rows = FBare.QueryBinary(FQueries.Items);
        for (int row = 0; row < PQntuples(rows); ++row)
            AttachItems(result, byId, integer(rows, row, 0), integer(rows, row, 2));
        PQclear(rows);
        FBare.Execute("COMMIT");
        return result;
    }

private:
    bench::TBarePg FBare;
    TBareQueries FQueries;
};

double Seconds(std::chrono::steady_clock::time_point start) {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// Opens and seeds a database, then times the two loads in turn, and last repeats each once for the
// heap figures. `open` chooses the database; `apply` chooses between a plain change list and
// objects made in a memory storage.
void LoadCardHolders(benchmark::State& state, const std::function<std::unique_ptr<TLoadDatabase>()>& open,
                     bool apply) {
    // Declared first and therefore destroyed last: the bare connections declared below are closed
    // before the database is removed.
    const std::unique_ptr<TLoadDatabase> database = open();
    if (!database) {
        state.SkipWithError("KORD_TEST_PG is not set");
        // After SkipWithError this loop ends without running its body, so nothing is timed.
        for (auto _ : state) {}
        return;
    }
    // With 100,000 holders this is 100,030. Both loads are checked against it, so a load that
    // misses objects cannot pass as a fast one.
    const int expected = HolderCount + DepartmentCount + GroupCount;
    const TBareQueries queries = BareQueries(*database->Metadata);
    // Only a SQLite database has a path, so an empty one selects the PostgreSQL reader.
    const bool postgres = database->Database->GetSqlitePath().empty();
    double project = 0, bare = 0;
    // The bare program's connection is open before its first timed round, as the loader's is.
    std::unique_ptr<TBarePgLoad> barePg;
    std::unique_ptr<TBareSqliteLoad> bareSqlite;
    if (postgres)
        barePg = std::make_unique<TBarePgLoad>(database->Database->GetConnectionString(), queries);
    else
        bareSqlite = std::make_unique<TBareSqliteLoad>(database->Database->GetSqlitePath(), queries);
    auto bareLoad = [&] { return barePg ? barePg->Load() : bareSqlite->Load(); };
    // Everything is made anew on each call, and the storage is declared first because the list and
    // the loader hold its pointer and must go before it. As these are locals, taking them down
    // falls within the time measured around the call.
    auto projectLoad = [&] {
        // Without `apply` the storage is null, and the list and the loader are given a null
        // pointer.
        auto storage = apply ? std::make_unique<TOBMemoryStorage>() : nullptr;
        auto list = std::make_unique<TOBModificationList>(storage.get());
        list->PrepareToLoading();
        list->SetConstructsObjects(apply);
        TModificationListReader loader(*database->Connection, *database->Metadata, storage.get());
        loader.LoadAllObjects(*list);
        if (apply) storage->ApplyModificationList(*list);
        // Objects made directly while reading are counted apart from those with a change record,
        // so the sum is right in both modes.
        if (list->GetCount() + list->GetConstructedCount() != expected)
            state.SkipWithError("the load did not give every object");
    };
    // The counter goes up between its two tests, so exactly one of them runs the bare load in each
    // iteration. Starting from 0, three iterations give project then bare, bare then project,
    // project then bare.
    int round = 0;
    for (auto _ : state) {
        auto runBare = [&] {
            const auto start = std::chrono::steady_clock::now();
            const TBareResult result = bareLoad();
            // Taken while the result is still alive, so freeing the structures is not part of the
            // bare time.
            bare += Seconds(start);
            if (static_cast<int>(result.Count()) != expected)
                state.SkipWithError("the bare read missed rows");
        };
        // Alternating which goes first evens out what the machine does meanwhile.
        if (round++ % 2) runBare();
        const auto start = std::chrono::steady_clock::now();
        projectLoad();
        const double seconds = Seconds(start);
        // Only the project's seconds are reported as the iteration's time, which works because the
        // benchmarks are registered with UseManualTime. The bare seconds reach the output through
        // the counters alone.
        state.SetIterationTime(seconds);
        project += seconds;
        if (round % 2) runBare();
    }
    // The heap at the peak, in one more round of each, counted apart from the timed ones.
    bench::StartHeapCount();
    projectLoad();
    // The load has already freed its objects here, so it takes the peak and not the present amount
    // to tell what it needed.
    const int64_t projectPeak = bench::HeapPeak();
    bench::StopHeapCount();
    bench::StartHeapCount();
    bareLoad();
    const int64_t barePeak = bench::HeapPeak();
    bench::StopHeapCount();
    // The totals cover all iterations, as do the two sums of seconds. Three iterations of 100,030
    // objects make 300,090; with 1.5 seconds for the project and 0.5 for the bare reads that is
    // 200,060 and 600,180 objects per second.
    const double objects = static_cast<double>(expected) * static_cast<double>(state.iterations());
    state.counters["objects/s"] = objects / project;
    state.counters["bare_objects/s"] = objects / bare;
    // The number of objects cancels out of the two rates, which leaves the times the other way
    // round: 0.5 / 1.5 is about 0.33, and a value below 1 means the project is slower.
    state.counters["vs_bare"] = bare / project;
    // Divided by the objects of one load, not by the total, since the heap was counted over a
    // single round.
    state.counters["B/object"] = static_cast<double>(projectPeak) / expected;
    state.counters["bare_B/object"] = static_cast<double>(barePeak) / expected;
}

void BM_LoadCardHoldersSqlite(benchmark::State& state) {
    LoadCardHolders(state, SqliteDatabase, false);
}

void BM_LoadCardHoldersPostgres(benchmark::State& state) {
    LoadCardHolders(state, PostgresDatabase, false);
}

void BM_LoadAndApplyCardHoldersSqlite(benchmark::State& state) {
    LoadCardHolders(state, SqliteDatabase, true);
}

void BM_LoadAndApplyCardHoldersPostgres(benchmark::State& state) {
    LoadCardHolders(state, PostgresDatabase, true);
}

} // namespace

// The number of iterations is fixed because the library would otherwise call the function several
// times to find one, and every call seeds a database again.
BENCHMARK(BM_LoadCardHoldersSqlite)
    ->Iterations(bench::SizeOf(3, 1))
    ->Unit(benchmark::kMillisecond)
    ->UseManualTime();
BENCHMARK(BM_LoadCardHoldersPostgres)
    ->Iterations(bench::SizeOf(3, 1))
    ->Unit(benchmark::kMillisecond)
    ->UseManualTime();
BENCHMARK(BM_LoadAndApplyCardHoldersSqlite)
    ->Iterations(bench::SizeOf(3, 1))
    ->Unit(benchmark::kMillisecond)
    ->UseManualTime();
BENCHMARK(BM_LoadAndApplyCardHoldersPostgres)
    ->Iterations(bench::SizeOf(3, 1))
    ->Unit(benchmark::kMillisecond)
    ->UseManualTime();
