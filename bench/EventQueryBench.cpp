// The event window's queries over event logs of 10,000 and 1,000,000 events in 100 parts: the newest
// 50 events, and one cardholder's newest 20, each beside a bare ORDER BY "ObjectId" DESC LIMIT on one
// table of the same rows (with an index on the holder and the id), run on the same database in the same
// run. Each query runs Repeats times after Repeats runs of warming up; times are per query.
// The bare side runs on the driver alone, its statements prepared and its connection opened before
// the timing. Counters: newest_ms, holder_ms, bare_newest_ms, bare_holder_ms, vs_bare and vs_bare_holder (the
// bare time over the event log's), and in the large run scale and scale_holder (its time over the small
// run's). SQLite in a temporary folder; PostgreSQL from KORD_TEST_PG in a database of its own.
#include "BareDriver.h"
#include "BenchDatabase.h"
#include "BenchSize.h"
#include "core/database/ADOClient.h"
#include "core/database/objects/OBTransaction.h"
#include "core/database/sql/SqlConnection.h"
#include "core/database/storage/OBADOStorage.h"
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
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <map>
#include <sqlite3.h>
#include <unistd.h>

using namespace kord;

namespace {

const int Parts = bench::SizeOf(100, 10);
constexpr int Holders = 100;
constexpr int Repeats = 50;
constexpr int BatchRows = 5000;

// The small run's times, for the large run's scale counters.
std::map<std::string, std::pair<double, double>> SmallTimes;

double Seconds(std::chrono::steady_clock::duration d) {
    return std::chrono::duration<double>(d).count();
}

template <class Run>
double MillisecondsPerRun(Run&& run) {
    for (int i = 0; i < Repeats; ++i)
        run();
    const auto start = std::chrono::steady_clock::now();
    for (int i = 0; i < Repeats; ++i)
        run();
    return Seconds(std::chrono::steady_clock::now() - start) * 1000 / Repeats;
}

void QueryEvents(benchmark::State& state, const std::string& engine, const std::string& connectionString,
                 int events) {
    TOBADOStorage::SetServiceAccount({"tester", "secret"});
    TADOClient client(connectionString);
    auto* storage = dynamic_cast<TOBADOStorage*>(client.Connect("tester", "secret"));
    TController* controller = nullptr;
    std::vector<TCardHolder*> holders;
    {
        TOBTransactionScope transaction(*storage);
        Root().Initialize(*storage);
        ADOEventLogStorage().Initialize(*storage);
        auto driver = std::make_shared<test::TTestControllerDriver>(20, "Dravo62");
        controller = TController::Create(Devices, "Tessornet_01", driver, nullptr, 1, 1, 0x0105);
        for (int i = 0; i < Holders; ++i)
            holders.push_back(
                TCardHolder::Create<TPerson>(Personnel, "Holder " + std::to_string(i), nullptr));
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
    const int perPart = events / Parts;
    int stored = 0;
    // One batch for the run, as a driver keeps it: its statements stay prepared.
    TEventBatch batch(*storage);
    for (int part = 0; part < Parts; ++part) {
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
                row.CardHolder = holders[static_cast<size_t>(stored % Holders)];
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
    std::function<int()> bareNewestRead, bareHolderRead;
    std::unique_ptr<bench::TBareSqlite> bareSqlite;
    std::unique_ptr<bench::TBarePg> barePg;
    if (pg) {
        barePg = std::make_unique<bench::TBarePg>(connectionString);
        barePg->Prepare("newest", bareNewestSql, 0);
        barePg->Prepare("holder", bareHolderSql, 1);
        const std::string holderText = std::to_string(holderId);
        bareNewestRead = [&] { return barePg->Read("newest", {}); };
        bareHolderRead = [&, holderText] { return barePg->Read("holder", {holderText.c_str()}); };
    } else {
        bareSqlite =
            std::make_unique<bench::TBareSqlite>(connectionString.substr(connectionString.find(':') + 1));
        sqlite3_stmt* newestStatement = bareSqlite->Prepare(bareNewestSql);
        sqlite3_stmt* holderStatement = bareSqlite->Prepare(bareHolderSql);
        bareNewestRead = [&, newestStatement] { return bareSqlite->Read(newestStatement, {}); };
        bareHolderRead = [&, holderStatement] { return bareSqlite->Read(holderStatement, {holderId}); };
    }
    if (bareNewestRead() != 50 || bareHolderRead() != 20) {
        state.SkipWithError("The bare queries do not find the rows");
        return;
    }
    for (auto _ : state) {
        const double newest =
            MillisecondsPerRun([&] { read(EventCollection->FindEventsByDateTime(newestFirst, 50)); });
        const double ofHolder = MillisecondsPerRun(
            [&] { read(EventCollection->FindEventsByCardHolder(holder, newestFirst, 20)); });
        const double bareNewest = MillisecondsPerRun([&] { benchmark::DoNotOptimize(bareNewestRead()); });
        const double bareHolder = MillisecondsPerRun([&] { benchmark::DoNotOptimize(bareHolderRead()); });
        state.counters["newest_ms"] = newest;
        state.counters["holder_ms"] = ofHolder;
        state.counters["bare_newest_ms"] = bareNewest;
        state.counters["bare_holder_ms"] = bareHolder;
        state.counters["vs_bare"] = bareNewest / newest;
        state.counters["vs_bare_holder"] = bareHolder / ofHolder;
        if (events == 10000) {
            SmallTimes[engine] = {newest, ofHolder};
        } else if (SmallTimes.count(engine)) {
            state.counters["scale"] = newest / SmallTimes[engine].first;
            state.counters["scale_holder"] = ofHolder / SmallTimes[engine].second;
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
        QueryEvents(state, "sqlite", database, static_cast<int>(state.range(0)));
    });
}

void BM_EventQueriesPostgres(benchmark::State& state) {
    bench::WithPostgresDatabase(state, "eventquery", [&](const std::string& database) {
        QueryEvents(state, "postgres", database, static_cast<int>(state.range(0)));
    });
}

// The smallest run: 2,000 and 20,000 events over ten parts.
void EventQuerySizes(benchmark::internal::Benchmark* b) {
    if (bench::SmallestSizes())
        b->Arg(2000)->Arg(20000);
    else
        b->Arg(10000)->Arg(1000000);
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
