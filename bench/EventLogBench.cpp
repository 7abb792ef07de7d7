// Controller events decoded and stored in batches of 100 into the current part of the event log, beside
// a bare batched insert of the same rows (one transaction, one multi-row INSERT per batch, into a table
// of the same columns and indexes, without the storage's write lock, ids and change rows) on the same
// database in the same run, each after 10 batches of warming up. Counters: events_per_s for the event log,
// bare_per_s, and vs_bare (the event log's rate over the bare one). SQLite in a temporary folder; PostgreSQL
// from KORD_TEST_PG in a database of its own (the parts are schemas of it).
#include "BenchDatabase.h"
#include "BenchSize.h"
#include "core/database/ADOClient.h"
#include "core/database/objects/OBTransaction.h"
#include "core/database/sql/SqlConnection.h"
#include "core/database/storage/OBADOStorage.h"
#include "core/events/ADOEventLogStorage.h"
#include "core/events/EventBatch.h"
#include "core/events/EventMessage.h"
#include "core/hardware/Controller.h"
#include "core/hardware/TestControllerDriver.h"
#include "core/model/Root.h"
#include "core/personnel/Card.h"

#include <benchmark/benchmark.h>

// GCC 12 takes the moved-from parameter variants for uninitialised (a false alarm at -O2).
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <unistd.h>

using namespace kord;

namespace {

constexpr int BatchSize = 100;
const int Batches = bench::SizeOf(100, 2);
const int WarmUpBatches = bench::SizeOf(10, 1);

double Seconds(std::chrono::steady_clock::duration d) {
    return std::chrono::duration<double>(d).count();
}

void StoreEvents(benchmark::State& state, const std::string& connectionString) {
    TOBADOStorage::SetServiceAccount({"tester", "secret"});
    {
        TADOClient client(connectionString);
        auto* storage = dynamic_cast<TOBADOStorage*>(client.Connect("tester", "secret"));
        TController* controller = nullptr;
        {
            TOBTransactionScope transaction(*storage);
            Root().Initialize(*storage);
            ADOEventLogStorage().Initialize(*storage);
            auto driver = std::make_shared<test::TTestControllerDriver>(20, "Dravo62");
            controller = TController::Create(Devices, "Tessornet_01", driver, nullptr, 1, 1, 0x0105);
            transaction.Commit();
        }
        // The bare table: the event table's columns, in the main database.
        auto& connection = storage->GetConnection();
        // The connection is the storage's: its polling thread looks at it under the storage's lock.
        std::unique_lock bareLock(*storage);
        const bool pg = connection.Engine() == sePostgres;
        connection.Execute(
            std::string("CREATE TABLE \"BareEvent\" (\"ObjectId\" ") +
            (pg ? "bigint GENERATED ALWAYS AS IDENTITY" : "INTEGER") +
            " PRIMARY KEY, \"Name\" varchar(255), \"Owner\" bigint, \"Group\" bigint, \"DateTime\" "
            "double precision, \"Comment\" varchar(255), \"Device\" bigint, \"Msg\" bigint, \"Card\" "
            "bigint, \"CardCode\" varchar(255), \"CardHolder\" bigint, \"Sender\" bigint)");
        // The indexes the event table has: a log nobody can search is no baseline.
        connection.Execute("CREATE INDEX \"IBareEvent_DateTime\" ON \"BareEvent\" (\"DateTime\")");
        connection.Execute("CREATE INDEX \"IBareEvent_Owner\" ON \"BareEvent\" (\"Owner\")");
        connection.Execute(
            "CREATE INDEX \"IBareEvent_CardHolder\" ON \"BareEvent\" (\"CardHolder\", \"DateTime\")");
        connection.Execute("CREATE INDEX \"IBareEvent_Sender\" ON \"BareEvent\" (\"Sender\", \"DateTime\")");
        std::string insert =
            "INSERT INTO \"BareEvent\" (\"Name\", \"DateTime\", \"Comment\", \"Device\", \"Msg\", "
            "\"Card\", \"CardCode\", \"CardHolder\", \"Sender\") VALUES ";
        for (int row = 0; row < BatchSize; ++row) {
            insert += row ? ", (" : "(";
            for (int column = 1; column <= 9; ++column)
                insert += (column > 1 ? ", $" : "$") + std::to_string(row * 9 + column);
            insert += ")";
        }
        auto bare = connection.Prepare(insert);
        bareLock.unlock();
        const double day = 46083;
        // One batch for the run, as a driver keeps it: its statements stay prepared.
        TEventBatch batch(*storage);
        int stored = 0;
        auto storeBatch = [&] {
            for (int i = 0; i < BatchSize; ++i, ++stored)
                batch.Add(day + stored / 86400.0, controller, 8 + (i & 1), "0000012345", 0);
            batch.Store();
        };
        TEventBatch decoded(*storage);
        decoded.Add(day, controller, 8, "0000012345", 0);
        const TEventBatchRow& row = decoded.GetRows().front();
        int inserted = 0;
        auto insertBare = [&] {
            std::lock_guard lock(*storage);
            connection.BeginWrite();
            TSqlParams params;
            params.reserve(BatchSize * 9);
            for (int i = 0; i < BatchSize; ++i, ++inserted) {
                params.emplace_back(std::string());
                params.emplace_back(day + inserted / 86400.0);
                params.emplace_back(std::string());
                params.emplace_back(controller->GetObjectId().Value);
                params.emplace_back(row.Message->GetObjectId().Value);
                params.emplace_back(nullptr);
                params.emplace_back(std::string("0000012345"));
                params.emplace_back(nullptr);
                params.emplace_back(row.Sender ? TSqlValue(row.Sender->GetObjectId().Value) : TSqlValue());
            }
            bare->BindAll(std::move(params));
            bare->Execute();
            connection.Commit();
        };
        // Both sides run as they do for months, not as at their first batch: the event log's first batch
        // makes its first part, and PostgreSQL plans a statement anew for each of its first runs before
        // it keeps one plan.
        for (int b = 0; b < WarmUpBatches; ++b) {
            storeBatch();
            insertBare();
        }
        for (auto _ : state) {
            const auto start = std::chrono::steady_clock::now();
            for (int b = 0; b < Batches; ++b)
                storeBatch();
            const auto middle = std::chrono::steady_clock::now();
            for (int b = 0; b < Batches; ++b)
                insertBare();
            const auto end = std::chrono::steady_clock::now();
            const double events = BatchSize * Batches;
            state.counters["events_per_s"] = events / Seconds(middle - start);
            state.counters["bare_per_s"] = events / Seconds(end - middle);
            state.counters["vs_bare"] = Seconds(end - middle) / Seconds(middle - start);
            state.SetIterationTime(Seconds(middle - start));
        }
        ADOEventLogStorage().Finalize();
        Root().Reset();
        Devices = nullptr;
        Cards = nullptr;
    }
}

void BM_EventLogBatchesSqlite(benchmark::State& state) {
    bench::WithSqliteDatabase("events", [&](const std::string& database) { StoreEvents(state, database); });
}

void BM_EventLogBatchesPostgres(benchmark::State& state) {
    bench::WithPostgresDatabase(state, "events",
                                [&](const std::string& database) { StoreEvents(state, database); });
}

} // namespace

BENCHMARK(BM_EventLogBatchesSqlite)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_EventLogBatchesPostgres)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);
