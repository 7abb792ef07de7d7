// Controller events decoded and stored in batches of 100 into the current part of the event log, beside
// a bare batched insert of the same rows (one transaction, one multi-row INSERT per batch, into a table
// of the same columns and indexes, without the storage's write lock, ids and change rows) on the same
// database in the same run, each after 10 batches of warming up. The bare side is the driver itself
// on a connection of its own (SQLite binding in place; libpq with binary parameters, BEGIN, INSERT and
// COMMIT in one pipeline), the two sides alternating in runs of ten batches. Counters: events_per_s for the
// event log, bare_per_s, and vs_bare (the event log's rate over the bare one). SQLite in a temporary folder;
// PostgreSQL from KORD_TEST_PG in a database of its own (the parts are schemas of it).
#include "BareDriver.h"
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
#include <sqlite3.h>

// GCC 12 takes the moved-from parameter variants for uninitialised (a false alarm at -O2).
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#endif

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <memory>
#include <stdexcept>
#include <string_view>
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
        const int64_t device = controller->GetObjectId().Value;
        const int64_t message = row.Message->GetObjectId().Value;
        const int64_t sender = row.Sender ? row.Sender->GetObjectId().Value : 0;
        // The bare side on the driver itself, over a connection of its own opened here, before any timing.
        const std::string sqlitePrefix = "sqlite:";
        std::unique_ptr<bench::TBareSqlite> bareSqlite;
        std::unique_ptr<bench::TBarePg> barePg;
        sqlite3_stmt* sqliteInsert = nullptr;
        std::unique_ptr<bench::TBarePgParams> pgParams;
        if (pg) {
            barePg = std::make_unique<bench::TBarePg>(connectionString);
            pgParams =
                std::make_unique<bench::TBarePgParams>(barePg->PrepareTyped("insert", insert, 9 * BatchSize));
        } else {
            bareSqlite = std::make_unique<bench::TBareSqlite>(connectionString.substr(sqlitePrefix.size()));
            sqliteInsert = bareSqlite->Prepare(insert);
        }
        int inserted = 0;
        // One transaction per batch: SQLite binds in place; PostgreSQL sends BEGIN, the INSERT with binary
        // parameters and COMMIT in one pipeline, one round trip.
        auto insertBare = [&] {
            if (pg) {
                bench::TBarePgParams& params = *pgParams;
                params.Clear();
                for (int i = 0; i < BatchSize; ++i, ++inserted) {
                    params.Add(std::string_view());
                    params.Add(day + inserted / 86400.0);
                    params.Add(std::string_view());
                    params.Add(device);
                    params.Add(message);
                    params.AddNull();
                    params.Add(std::string_view("0000012345"));
                    params.AddNull();
                    if (sender)
                        params.Add(sender);
                    else
                        params.AddNull();
                }
                bench::TBarePgPipeline pipeline(*barePg);
                pipeline.Send("BEGIN");
                pipeline.Send("insert", params);
                pipeline.Send("COMMIT");
                pipeline.Finish();
                return;
            }
            bareSqlite->Execute("BEGIN IMMEDIATE");
            for (int i = 0, slot = 1; i < BatchSize; ++i, ++inserted) {
                sqlite3_bind_text(sqliteInsert, slot++, "", 0, SQLITE_STATIC);
                sqlite3_bind_double(sqliteInsert, slot++, day + inserted / 86400.0);
                sqlite3_bind_text(sqliteInsert, slot++, "", 0, SQLITE_STATIC);
                sqlite3_bind_int64(sqliteInsert, slot++, device);
                sqlite3_bind_int64(sqliteInsert, slot++, message);
                sqlite3_bind_null(sqliteInsert, slot++);
                sqlite3_bind_text(sqliteInsert, slot++, "0000012345", 10, SQLITE_STATIC);
                sqlite3_bind_null(sqliteInsert, slot++);
                if (sender)
                    sqlite3_bind_int64(sqliteInsert, slot++, sender);
                else
                    sqlite3_bind_null(sqliteInsert, slot++);
            }
            const int code = sqlite3_step(sqliteInsert);
            sqlite3_reset(sqliteInsert);
            if (code != SQLITE_DONE) throw std::runtime_error(sqlite3_errmsg(bareSqlite->Handle()));
            bareSqlite->Execute("COMMIT");
        };
        // Both sides run as they do for months, not as at their first batch: the event log's first batch
        // makes its first part, and PostgreSQL plans a statement anew for each of its first runs before
        // it keeps one plan.
        for (int b = 0; b < WarmUpBatches; ++b) {
            storeBatch();
            insertBare();
        }
        for (auto _ : state) {
            double project = 0, bare = 0;
            auto timed = [](const std::function<void()>& run) {
                const auto start = std::chrono::steady_clock::now();
                run();
                return Seconds(std::chrono::steady_clock::now() - start);
            };
            // Runs of ten batches, the side that goes first alternating: both meet the same machine. A
            // SQLite connection reads its pages anew after another connection's commit, so sides switching
            // at every batch would charge that to both.
            const int run = std::max(1, Batches / 10);
            auto storeRun = [&] {
                for (int b = 0; b < run; ++b)
                    storeBatch();
            };
            auto insertRun = [&] {
                for (int b = 0; b < run; ++b)
                    insertBare();
            };
            for (int r = 0; r < Batches / run; ++r) {
                if (r % 2) bare += timed(insertRun);
                project += timed(storeRun);
                if (r % 2 == 0) bare += timed(insertRun);
            }
            const double events = BatchSize * Batches;
            state.counters["events_per_s"] = events / project;
            state.counters["bare_per_s"] = events / bare;
            state.counters["vs_bare"] = bare / project;
            state.SetIterationTime(project);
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
