// The schema check of a new, empty database as the first client runs it: the system tables, every
// class's table and columns, and the registration of every class and field of the program. Every test
// that makes a database pays it, so it sets much of the test suite's time, on PostgreSQL above all,
// where each statement is a round trip. SQLite in a temporary folder; PostgreSQL from KORD_TEST_PG in
// a database of its own (skipped without it); the database is made, and the connection opened, outside
// the timing. Reports the statements the check ran (a batch counted once), the registration rows
// among them and the classes and fields registered.
#include "BenchDatabase.h"

#include "core/database/base/OBCommon.h"
#include "core/database/objects/ClassDefinitions.h"
#include "core/database/schema/Metadata.h"
#include "rtl/SoftwareVersion.h"

#include <benchmark/benchmark.h>

#include <functional>
#include <memory>
#include <string>

using namespace kord;

namespace {

void CheckNewDatabase(benchmark::State& state,
                      const std::function<std::unique_ptr<bench::TBenchDatabase>()>& make) {
    SetRequiredDatabaseVersion(SoftwareVersion);
    int64_t statements = 0, registrations = 0;
    for (auto _ : state) {
        state.PauseTiming();
        auto database = make();
        if (!database) {
            state.SkipWithError("KORD_TEST_PG is not set");
            break;
        }
        auto connection = OpenSqlConnection(database->GetConnectionString());
        int64_t count = 0, inserts = 0;
        connection->SetStatementLog([&](const std::string& text) {
            ++count;
            if (text.find("INSERT INTO \"OBType\"") == 0 ||
                text.find("INSERT INTO \"FieldDefinitions\"") == 0)
                ++inserts;
        });
        state.ResumeTiming();
        {
            TMetadata metadata(*connection, false);
            metadata.SetDatabaseName(MainDatabaseName);
            metadata.SetMetadata();
        }
        state.PauseTiming();
        statements = count;
        registrations = inserts;
        connection.reset();
        database.reset();
        state.ResumeTiming();
    }
    state.counters["statements"] = static_cast<double>(statements);
    state.counters["registration_statements"] = static_cast<double>(registrations);
    state.counters["classes"] = static_cast<double>(HighClassId() - LowClassId + 1);
    state.counters["fields"] = static_cast<double>(HighFieldId() + 1);
}

void BM_NewDatabaseSchema_Sqlite(benchmark::State& state) {
    CheckNewDatabase(state, [] { return bench::TBenchDatabase::Sqlite("schema"); });
}

void BM_NewDatabaseSchema_Postgres(benchmark::State& state) {
    CheckNewDatabase(state, [] { return bench::TBenchDatabase::Postgres("schema"); });
}

} // namespace

BENCHMARK(BM_NewDatabaseSchema_Sqlite)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_NewDatabaseSchema_Postgres)->Unit(benchmark::kMillisecond);
