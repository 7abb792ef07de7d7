// The event window's queries over event logs of 10,000 and 1,000,000 events in 100 parts: the newest
// 50 events, and one cardholder's newest 20, each beside a bare ORDER BY "ObjectId" DESC LIMIT on one
// table of the same rows (with an index on the holder and the id), run on the same database in the same
// run. The queries take turns, Batch runs of one then Batch of the next, Turns times over after a turn
// of warming up, so that the machine's drifts fall on all of them alike; a query's time is the median
// of its turns, per run.
// The bare side runs on the driver alone, its statements prepared and its connection opened before
// the timing. Counters: newest_ms, holder_ms, bare_newest_ms, bare_holder_ms, vs_bare and vs_bare_holder (the
// bare time over the event log's), and in the large run scale and scale_holder (its time over the small
// run's). SQLite in a temporary folder; PostgreSQL from KORD_TEST_PG in a database of its own.
//
// The parts' floor: the driver alone reading the parts that hold each query's rows, known beforehand,
// each run a fresh read as the event log's queries are (SQLite: a prepared statement per part, on
// connections to the main file that attach the parts; PostgreSQL: one prepared UNION ALL over them).
// No reading of the parts goes below it. Counters: parts_newest_ms, parts_holder_ms, parts_vs_bare and
// parts_vs_bare_holder (the best vs_bare that reading the parts allows), and vs_floor and
// vs_floor_holder (the floor's time over ours; the goal is 0.5 or more).
//
// A rare cardholder, with no event (rare_ms) and with one in the oldest part (rare1_ms), whose newest
// 20 take every part to find: beside the bare read of one table (bare_rare_ms, rare_vs_bare,
// rare1_vs_bare) and beside the floor of reading every part (parts_rare_ms, vs_floor_rare). The log is
// also measured in parts of the default size (1,600 MB: one part at these sizes, "default" in the name),
// where the goal is the rare holder's query within 2x of the bare read (rare_vs_bare 0.5 or more).
//
// A read without a limit streams: the first row of an enumeration without a limit (first_row_ms) beside
// that of a 50-row one (first_row_50_ms), whose ratio first_row_ratio should stay within 2; and once a
// run, every event of the log read through one enumeration (read_all_ms), with the growth of the
// program's resident memory while it ran (read_all_rss_mb) and the most heap it held at once
// (read_all_heap_mb), which stay bounded whatever the log holds.
// Beside it the driver alone reads every part newest first, one plain statement each and no cursor
// (PostgreSQL: the rows one by one as they come, in single-row mode): parts_read_all_ms, and
// read_all_vs_floor (its time over the enumeration's).
#include "BareDriver.h"
#include "BenchDatabase.h"
#include "BenchSize.h"
#include "HeapPeak.h"
#include "TakingTurns.h"
#include "core/database/ADOClient.h"
#include "core/database/objects/OBTransaction.h"
#include "core/database/schema/Metadata.h"
#include "core/database/sql/SqlConnection.h"
#include "core/database/storage/DetachedParts.h"
#include "core/database/storage/OBADOStorage.h"
#include "core/database/storage/OBDatabase.h"
#include "core/events/ADOEventCollection.h"
#include "core/events/ADOEventLogStorage.h"
#include "core/events/EventBatch.h"
#include "core/events/EventEnumerator.h"
#include "core/events/EventMessage.h"
#include "core/hardware/Controller.h"
#include "core/hardware/TestControllerDriver.h"
#include "core/model/Root.h"
#include "core/personnel/Card.h"
#include "core/personnel/CardHolder.h"
#include "core/personnel/Person.h"
#include "core/personnel/Personnel.h"

#include <benchmark/benchmark.h>

// GCC 12 takes the moved-from parameter variants for uninitialised (a false alarm at -O2).
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#endif

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <libpq-fe.h>
#include <map>
#include <sqlite3.h>
#include <stdexcept>
#include <tuple>
#include <unistd.h>

using namespace kord;

namespace {

const int ManyParts = bench::SizeOf(100, 10);
constexpr int Holders = 100;
constexpr int Turns = 21;
constexpr int Batch = 20;
constexpr int BatchRows = 5000;
constexpr int FirstRowTurns = 7;

// The small run's times, for the large run's scale counters, by engine and parts.
std::map<std::string, std::pair<double, double>> SmallTimes;

// The program's resident memory, in megabytes.
double ResidentMegabytes() {
    std::ifstream statm("/proc/self/statm");
    long pages = 0, resident = 0;
    statm >> pages >> resident;
    return static_cast<double>(resident) * static_cast<double>(sysconf(_SC_PAGESIZE)) / (1 << 20);
}

double Seconds(std::chrono::steady_clock::duration d) {
    return std::chrono::duration<double>(d).count();
}

// The parts that hold a query's newest `limit` rows, newest first: (part, its table of events).
struct TFloorPart {
    std::string Name, Table;
};

// `count` answers a part's rows and its newest row's id (0 without rows).
std::vector<TFloorPart>
PartsHolding(TOBADOStorage& storage, int limit,
             const std::function<std::pair<int64_t, int64_t>(const TFloorPart&)>& count) {
    struct TCounted {
        TFloorPart Part;
        int64_t Rows = 0, Newest = 0;
    };
    std::vector<TCounted> counted;
    for (const TMetadata* part : storage.GetDatabase().GetEnabledAdditionalParts()) {
        TCounted one{{part->GetDatabaseName(), part->GetTableNameForClass(_HardwareEvent)}};
        std::tie(one.Rows, one.Newest) = count(one.Part);
        if (one.Rows > 0) counted.push_back(one);
    }
    std::sort(counted.begin(), counted.end(), [](auto& a, auto& b) { return a.Newest > b.Newest; });
    std::vector<TFloorPart> parts;
    int64_t rows = 0;
    for (const TCounted& one : counted) {
        if (rows >= limit) break;
        parts.push_back(one.Part);
        rows += one.Rows;
    }
    return parts;
}

// logParts 0: as the event log cuts it itself with the default settings.
void QueryEvents(benchmark::State& state, const std::string& engine, const std::string& connectionString,
                 int events, int logParts) {
    TOBADOStorage::SetServiceAccount({"tester", "secret"});
    TADOClient client(connectionString);
    auto* storage = dynamic_cast<TOBADOStorage*>(client.Connect("tester", "secret"));
    TController* controller = nullptr;
    std::vector<TCardHolder*> holders;
    // Rare holders: one with no event, one with the log's first (oldest) event alone.
    TCardHolder *rareNone = nullptr, *rareOne = nullptr;
    {
        TOBTransactionScope transaction(*storage);
        Root().Initialize(*storage);
        ADOEventLogStorage().Initialize(*storage);
        auto driver = std::make_shared<test::TTestControllerDriver>(20, "Dravo62");
        controller = TController::Create(Devices, "Tessornet_01", driver, nullptr, 1, 1, 0x0105);
        for (int i = 0; i < Holders; ++i)
            holders.push_back(
                TCardHolder::Create<TPerson>(Personnel, "Holder " + std::to_string(i), nullptr));
        rareNone = TCardHolder::Create<TPerson>(Personnel, "Rare holder without events", nullptr);
        rareOne = TCardHolder::Create<TPerson>(Personnel, "Rare holder with one event", nullptr);
        transaction.Commit();
    }
    auto& connection = storage->GetConnection();
    const bool pg = connection.Engine() == sePostgres;
    // The connection is the storage's: its polling thread looks at it under the storage's lock.
    std::unique_lock bareLock(*storage);
    connection.Execute(std::string("CREATE TABLE \"BareEvent\" (\"ObjectId\" ") +
                       (pg ? "bigint GENERATED ALWAYS AS IDENTITY" : "INTEGER") +
                       " PRIMARY KEY, \"DateTime\" double precision, \"Comment\" varchar(255), \"Device\" "
                       "bigint, \"Msg\" bigint, \"CardCode\" varchar(255), \"CardHolder\" bigint, \"Sender\" "
                       "bigint)");
    connection.Execute(
        "CREATE INDEX \"IBareEvent_CardHolder\" ON \"BareEvent\" (\"CardHolder\", \"ObjectId\")");
    bareLock.unlock();

    // The log: the same number of events in each part, one second apart, the holders in turn.
    TEventBatch decoded(*storage);
    decoded.Add(46083, controller, 8, "0000012345", 0);
    TEventBatchRow row = decoded.GetRows().front();
    const int partCount = logParts > 0 ? logParts : 1;
    const int perPart = events / partCount;
    int stored = 0;
    // One batch for the run, as a driver keeps it: its statements stay prepared.
    TEventBatch batch(*storage);
    for (int part = 0; part < partCount; ++part) {
        if (part > 0) {
            TOBTransactionScope transaction(*storage);
            ADOEventLogStorage().SwitchToNewLog();
            transaction.Commit();
        }
        for (int first = 0; first < perPart; first += BatchRows) {
            std::string insert = "INSERT INTO \"BareEvent\" (\"DateTime\", \"Comment\", \"Device\", \"Msg\", "
                                 "\"CardCode\", \"CardHolder\", \"Sender\") VALUES ";
            TSqlParams params;
            const int count = std::min(BatchRows, perPart - first);
            for (int i = 0; i < count; ++i, ++stored) {
                row.DateTime = 46083 + stored / 86400.0;
                row.CardHolder = stored == 0 ? rareOne : holders[static_cast<size_t>(stored % Holders)];
                batch.Add(row);
                insert += i ? ", (" : "(";
                for (int column = 1; column <= 7; ++column)
                    insert += (column > 1 ? ", $" : "$") + std::to_string(i * 7 + column);
                insert += ")";
                params.emplace_back(row.DateTime);
                params.emplace_back(std::string());
                params.emplace_back(controller->GetObjectId().Value);
                params.emplace_back(row.Message->GetObjectId().Value);
                params.emplace_back(row.CardCode);
                params.emplace_back(row.CardHolder->GetObjectId().Value);
                params.emplace_back(row.Sender ? TSqlValue(row.Sender->GetObjectId().Value) : TSqlValue());
            }
            batch.Store();
            std::lock_guard lock(*storage);
            connection.BeginWrite();
            connection.Execute(insert, params);
            connection.Commit();
        }
    }
    const TInterval newestFirst{FutureInfinity, PastInfinity};
    TCardHolder* holder = holders[Holders / 2];
    auto read = [&](std::unique_ptr<TEventEnumerator> found) {
        while (found->MoveNext())
            benchmark::DoNotOptimize(found->GetEvent());
    };
    // The bare side is the engine at its best: the driver alone, on a connection of its own opened
    // here, its statements prepared once.
    const std::string bareNewestSql = "SELECT * FROM \"BareEvent\" ORDER BY \"ObjectId\" DESC LIMIT 50";
    const std::string bareHolderSql =
        "SELECT * FROM \"BareEvent\" WHERE \"CardHolder\" = $1 ORDER BY \"ObjectId\" DESC LIMIT 20";
    const int64_t holderId = holder->GetObjectId().Value;
    const int64_t rareNoneId = rareNone->GetObjectId().Value, rareOneId = rareOne->GetObjectId().Value;
    std::function<int()> bareNewestRead, bareHolderRead, bareRareRead, bareRare1Read;
    std::unique_ptr<bench::TBareSqlite> bareSqlite;
    std::unique_ptr<bench::TBarePg> barePg;
    if (pg) {
        barePg = std::make_unique<bench::TBarePg>(connectionString);
        barePg->Prepare("newest", bareNewestSql, 0);
        barePg->Prepare("holder", bareHolderSql, 1);
        const std::string holderText = std::to_string(holderId);
        bareNewestRead = [&] { return barePg->Read("newest", {}); };
        bareHolderRead = [&, holderText] { return barePg->Read("holder", {holderText.c_str()}); };
        const std::string rareText = std::to_string(rareNoneId), rare1Text = std::to_string(rareOneId);
        bareRareRead = [&, rareText] { return barePg->Read("holder", {rareText.c_str()}); };
        bareRare1Read = [&, rare1Text] { return barePg->Read("holder", {rare1Text.c_str()}); };
    } else {
        bareSqlite =
            std::make_unique<bench::TBareSqlite>(connectionString.substr(connectionString.find(':') + 1));
        sqlite3_stmt* newestStatement = bareSqlite->Prepare(bareNewestSql);
        sqlite3_stmt* holderStatement = bareSqlite->Prepare(bareHolderSql);
        bareNewestRead = [&, newestStatement] { return bareSqlite->Read(newestStatement, {}); };
        bareHolderRead = [&, holderStatement] { return bareSqlite->Read(holderStatement, {holderId}); };
        bareRareRead = [&, holderStatement] { return bareSqlite->Read(holderStatement, {rareNoneId}); };
        bareRare1Read = [&, holderStatement] { return bareSqlite->Read(holderStatement, {rareOneId}); };
    }
    if (bareNewestRead() != 50 || bareHolderRead() != 20 || bareRareRead() != 0 || bareRare1Read() != 1) {
        state.SkipWithError("The bare queries do not find the rows");
        return;
    }

    const std::string holderCondition = " WHERE \"CardHolder\" = " + std::to_string(holderId);
    const std::string mainFile = connectionString.substr(connectionString.find(':') + 1);
    auto countOf = [&](const std::string& condition) {
        return [&, condition](const TFloorPart& part) -> std::pair<int64_t, int64_t> {
            const std::string sql =
                "SELECT COUNT(*), COALESCE(MAX(\"ObjectId\"), 0) FROM " + part.Table + condition;
            if (pg) {
                pg_result* result = barePg->Query(sql);
                const std::pair<int64_t, int64_t> counted{std::stoll(PQgetvalue(result, 0, 0)),
                                                          std::stoll(PQgetvalue(result, 0, 1))};
                PQclear(result);
                return counted;
            }
            bench::TBareSqlite reader(mainFile);
            reader.Execute("ATTACH DATABASE '" + SqlitePartFileName(mainFile, part.Name) + "' AS \"" +
                           part.Name + "\"");
            sqlite3_stmt* statement = reader.Prepare(sql);
            sqlite3_step(statement);
            return {sqlite3_column_int64(statement, 0), sqlite3_column_int64(statement, 1)};
        };
    };
    const std::vector<TFloorPart> newestParts = PartsHolding(*storage, 50, countOf(""));
    const std::vector<TFloorPart> holderParts = PartsHolding(*storage, 20, countOf(holderCondition));
    // A holder without events: every part is read to find that out.
    std::vector<TFloorPart> everyPart;
    for (const TMetadata* part : storage->GetDatabase().GetEnabledAdditionalParts())
        everyPart.push_back({part->GetDatabaseName(), part->GetTableNameForClass(_HardwareEvent)});
    std::function<int()> partsNewestRead, partsHolderRead, partsRareRead;
    std::vector<std::unique_ptr<bench::TBareSqlite>> partConnections;
    if (pg) {
        auto unionOf = [](const std::vector<TFloorPart>& parts, const std::string& condition, int limit) {
            std::string sql = "SELECT * FROM (";
            for (size_t i = 0; i < parts.size(); ++i)
                sql += (i ? " UNION ALL (SELECT * FROM " : "(SELECT * FROM ") + parts[i].Table + condition +
                       " ORDER BY \"DateTime\" DESC, \"ObjectId\" DESC LIMIT " + std::to_string(limit) + ")";
            return sql + ") AS \"Parts\" ORDER BY \"ObjectId\" DESC LIMIT " + std::to_string(limit);
        };
        barePg->Prepare("parts_newest", unionOf(newestParts, "", 50), 0);
        barePg->Prepare("parts_holder", unionOf(holderParts, " WHERE \"CardHolder\" = $1", 20), 1);
        barePg->Prepare("parts_rare", unionOf(everyPart, " WHERE \"CardHolder\" = $1", 20), 1);
        const std::string holderText = std::to_string(holderId), rareText = std::to_string(rareNoneId);
        partsNewestRead = [&] { return barePg->Read("parts_newest", {}); };
        partsHolderRead = [&, holderText] { return barePg->Read("parts_holder", {holderText.c_str()}); };
        partsRareRead = [&, rareText] { return barePg->Read("parts_rare", {rareText.c_str()}); };
    } else {
        // Each part's statement on a connection that attaches it, as many parts a connection as the
        // library allows.
        auto statementsOf = [&](const std::vector<TFloorPart>& parts, const std::string& condition) {
            std::vector<std::pair<bench::TBareSqlite*, sqlite3_stmt*>> statements;
            int attached = 0, limit = 0;
            for (const TFloorPart& part : parts) {
                if (partConnections.empty() || attached == limit) {
                    partConnections.push_back(std::make_unique<bench::TBareSqlite>(mainFile));
                    sqlite3_limit(partConnections.back()->Handle(), SQLITE_LIMIT_ATTACHED, 125);
                    limit = sqlite3_limit(partConnections.back()->Handle(), SQLITE_LIMIT_ATTACHED, -1);
                    attached = 0;
                }
                partConnections.back()->Execute("ATTACH DATABASE '" +
                                                SqlitePartFileName(mainFile, part.Name) + "' AS \"" +
                                                part.Name + "\"");
                ++attached;
                statements.emplace_back(partConnections.back().get(),
                                        partConnections.back()->Prepare(
                                            "SELECT * FROM " + part.Table + condition +
                                            " ORDER BY \"DateTime\" DESC, \"ObjectId\" DESC LIMIT ?"));
            }
            return statements;
        };
        auto readParts = [](std::vector<std::pair<bench::TBareSqlite*, sqlite3_stmt*>> statements,
                            std::vector<bench::TBareValue> values, int limit) {
            return [statements, values, limit]() mutable {
                int rows = 0;
                for (auto [part, statement] : statements) {
                    values.back() = bench::TBareValue(limit - rows);
                    rows += part->Read(statement, values);
                    if (rows >= limit) break;
                }
                return rows;
            };
        };
        partsNewestRead = readParts(statementsOf(newestParts, ""), {0}, 50);
        partsHolderRead =
            readParts(statementsOf(holderParts, " WHERE \"CardHolder\" = ?"), {holderId, 0}, 20);
        partsRareRead = readParts(statementsOf(everyPart, " WHERE \"CardHolder\" = ?"), {rareNoneId, 0}, 20);
    }
    // Every part newest first, each in one statement without a cursor.
    std::function<int()> partsReadAll;
    const std::string wholeOrder = " ORDER BY \"DateTime\" DESC, \"ObjectId\" DESC";
    if (pg) {
        partsReadAll = [&] {
            pg_conn* handle = barePg->Handle();
            int rows = 0;
            for (const TFloorPart& part : everyPart) {
                const std::string sql = "SELECT * FROM " + part.Table + wholeOrder;
                if (!PQsendQuery(handle, sql.c_str()) || !PQsetSingleRowMode(handle))
                    throw std::runtime_error(PQerrorMessage(handle));
                std::string failure;
                while (pg_result* result = PQgetResult(handle)) {
                    const ExecStatusType status = PQresultStatus(result);
                    if (status == PGRES_SINGLE_TUPLE) {
                        ++rows;
                        for (int column = 0; column < PQnfields(result); ++column)
                            if (!PQgetisnull(result, 0, column))
                                benchmark::DoNotOptimize(PQgetvalue(result, 0, column));
                    } else if (status != PGRES_TUPLES_OK && failure.empty()) {
                        failure = PQresultErrorMessage(result);
                    }
                    PQclear(result);
                }
                if (!failure.empty()) throw std::runtime_error(failure);
            }
            return rows;
        };
    } else {
        std::vector<std::pair<bench::TBareSqlite*, sqlite3_stmt*>> statements;
        for (const TFloorPart& part : everyPart) {
            auto reader = std::make_unique<bench::TBareSqlite>(mainFile);
            reader->Execute("ATTACH DATABASE '" + SqlitePartFileName(mainFile, part.Name) + "' AS \"" +
                            part.Name + "\"");
            statements.emplace_back(reader.get(),
                                    reader->Prepare("SELECT * FROM " + part.Table + wholeOrder));
            partConnections.push_back(std::move(reader));
        }
        partsReadAll = [statements] {
            int rows = 0;
            for (auto [part, statement] : statements)
                rows += part->Read(statement, {});
            return rows;
        };
    }
    if (partsNewestRead() != 50 || partsHolderRead() != 20 || partsRareRead() != 0) {
        state.SkipWithError("The parts' floor does not find the rows");
        return;
    }
    // Milliseconds from the enumeration's making to its first row (its end, which may read or drop
    // the rest of the part it is in, is not timed).
    auto firstRow = [&](int32_t limit) {
        const auto start = std::chrono::steady_clock::now();
        auto found = EventCollection->FindEventsByDateTime(newestFirst, limit);
        if (found->MoveNext()) benchmark::DoNotOptimize(found->GetEvent());
        return Seconds(std::chrono::steady_clock::now() - start) * 1000;
    };
    for (auto _ : state) {
        const std::vector<double> times = bench::MillisecondsPerRun(
            {
                [&] { read(EventCollection->FindEventsByDateTime(newestFirst, 50)); },
                [&] { read(EventCollection->FindEventsByCardHolder(holder, newestFirst, 20)); },
                [&] { benchmark::DoNotOptimize(bareNewestRead()); },
                [&] { benchmark::DoNotOptimize(bareHolderRead()); },
                [&] { benchmark::DoNotOptimize(partsNewestRead()); },
                [&] { benchmark::DoNotOptimize(partsHolderRead()); },
                [&] { read(EventCollection->FindEventsByCardHolder(rareNone, newestFirst, 20)); },
                [&] { read(EventCollection->FindEventsByCardHolder(rareOne, newestFirst, 20)); },
                [&] { benchmark::DoNotOptimize(bareRareRead()); },
                [&] { benchmark::DoNotOptimize(bareRare1Read()); },
                [&] { benchmark::DoNotOptimize(partsRareRead()); },
            },
            Turns, Batch);
        const double newest = times[0], ofHolder = times[1], bareNewest = times[2], bareHolder = times[3],
                     partsNewest = times[4], partsHolder = times[5], rare = times[6], rare1 = times[7],
                     bareRare = times[8], bareRare1 = times[9], partsRare = times[10];
        // The first rows by turns of their own, fewer: a read that does not stream takes the whole log
        // for its first row.
        std::vector<double> firsts, firsts50;
        for (int turn = -1; turn < FirstRowTurns; ++turn)
            for (int32_t limit : {0, 50}) {
                const double time = firstRow(limit);
                if (turn >= 0) (limit ? firsts50 : firsts).push_back(time);
            }
        std::sort(firsts.begin(), firsts.end());
        std::sort(firsts50.begin(), firsts50.end());
        const double first = firsts[FirstRowTurns / 2], first50 = firsts50[FirstRowTurns / 2];
        state.counters["vs_floor"] = partsNewest / newest;
        state.counters["vs_floor_holder"] = partsHolder / ofHolder;
        state.counters["rare_ms"] = rare;
        state.counters["rare1_ms"] = rare1;
        state.counters["bare_rare_ms"] = bareRare;
        state.counters["rare_vs_bare"] = bareRare / rare;
        state.counters["rare1_vs_bare"] = bareRare1 / rare1;
        state.counters["parts_rare_ms"] = partsRare;
        state.counters["vs_floor_rare"] = partsRare / rare;
        state.counters["first_row_ms"] = first;
        state.counters["first_row_50_ms"] = first50;
        state.counters["first_row_ratio"] = first / first50;
        state.counters["newest_ms"] = newest;
        state.counters["holder_ms"] = ofHolder;
        state.counters["bare_newest_ms"] = bareNewest;
        state.counters["bare_holder_ms"] = bareHolder;
        state.counters["vs_bare"] = bareNewest / newest;
        state.counters["vs_bare_holder"] = bareHolder / ofHolder;
        state.counters["parts_newest_ms"] = partsNewest;
        state.counters["parts_holder_ms"] = partsHolder;
        state.counters["parts_vs_bare"] = bareNewest / partsNewest;
        state.counters["parts_vs_bare_holder"] = bareHolder / partsHolder;
        const std::string run = engine + "/" + std::to_string(logParts);
        if (events == 10000) {
            SmallTimes[run] = {newest, ofHolder};
        } else if (SmallTimes.count(run)) {
            state.counters["scale"] = newest / SmallTimes[run].first;
            state.counters["scale_holder"] = ofHolder / SmallTimes[run].second;
        }
        // The whole log through one enumeration, newest first.
        const double before = ResidentMegabytes();
        double most = before;
        int readRows = 0;
        const auto start = std::chrono::steady_clock::now();
        bench::StartHeapCount();
        {
            auto all = EventCollection->FindEventsByDateTime(newestFirst, 0);
            while (all->MoveNext()) {
                benchmark::DoNotOptimize(all->GetEvent());
                if (++readRows % 1000 == 0) most = std::max(most, ResidentMegabytes());
            }
        }
        bench::StopHeapCount();
        const double readAll = Seconds(std::chrono::steady_clock::now() - start) * 1000;
        state.counters["read_all_ms"] = readAll;
        state.counters["read_all_rss_mb"] = most - before;
        state.counters["read_all_heap_mb"] = static_cast<double>(bench::HeapPeak()) / (1 << 20);
        const auto floorStart = std::chrono::steady_clock::now();
        const int floorRows = partsReadAll();
        const double floorAll = Seconds(std::chrono::steady_clock::now() - floorStart) * 1000;
        state.counters["parts_read_all_ms"] = floorAll;
        state.counters["read_all_vs_floor"] = floorAll / readAll;
        if (readRows != events || floorRows != events) {
            state.SkipWithError(
                "The enumeration without a limit, or the parts' floor, did not read every event");
            break;
        }
        state.SetIterationTime(newest / 1000);
    }
    ADOEventLogStorage().Finalize();
    Root().Reset();
    Devices = nullptr;
    Cards = nullptr;
}

void BM_EventQueriesSqlite(benchmark::State& state) {
    bench::WithSqliteDatabase("eventquery", [&](const std::string& database) {
        QueryEvents(state, "sqlite", database, static_cast<int>(state.range(0)),
                    static_cast<int>(state.range(1)));
    });
}

void BM_EventQueriesPostgres(benchmark::State& state) {
    bench::WithPostgresDatabase(state, "eventquery", [&](const std::string& database) {
        QueryEvents(state, "postgres", database, static_cast<int>(state.range(0)),
                    static_cast<int>(state.range(1)));
    });
}

// Events, then parts (0: parts of the default size). The smallest run: 2,000 and 20,000 events over ten
// parts, and 20,000 in parts of the default size.
void EventQuerySizes(benchmark::internal::Benchmark* b) {
    b->ArgNames({"events", "parts"});
    if (bench::SmallestSizes())
        b->Args({2000, ManyParts})->Args({20000, ManyParts})->Args({20000, 0});
    else
        b->Args({10000, ManyParts})->Args({1000000, ManyParts})->Args({10000, 0})->Args({1000000, 0});
}

} // namespace

BENCHMARK(BM_EventQueriesSqlite)
    ->Apply(EventQuerySizes)
    ->Iterations(1)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_EventQueriesPostgres)
    ->Apply(EventQuerySizes)
    ->Iterations(1)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);
