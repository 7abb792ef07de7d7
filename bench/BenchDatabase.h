#pragma once
// A database of a benchmark's own: an SQLite file in a fresh temporary folder, or a database on the
// PostgreSQL server of KORD_TEST_PG (whose parts are schemas named after it). Removed when it goes (not
// at the process's exit, when the trace facility is gone).
#include "OwnSettings.h"
#include "core/database/sql/SqlConnection.h"

#include <benchmark/benchmark.h>

#include <cstdlib>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <unistd.h>
#include <utility>

namespace kord::bench {

// Names that differ between the runs of one process and between processes.
inline std::string RunName(const std::string& prefix, const char* separator) {
    static int runNumber = 0;
    return prefix + separator + std::to_string(getpid()) + separator + std::to_string(runNumber++);
}

// Whether KORD_TEST_PG names a PostgreSQL server for the benchmarks.
inline bool HasPostgresServer() {
    const char* server = std::getenv("KORD_TEST_PG");
    return server && *server;
}

class TBenchDatabase {
public:
    // "Tessornet.db" in a folder of its own.
    static std::unique_ptr<TBenchDatabase> Sqlite(const std::string& prefix) {
        const auto folder = std::filesystem::temp_directory_path() / RunName("kordbench-" + prefix, "-");
        std::filesystem::remove_all(folder);
        std::filesystem::create_directories(folder);
        const std::string path = (folder / "Tessornet.db").string();
        return std::unique_ptr<TBenchDatabase>(
            new TBenchDatabase("sqlite:" + path, path, [folder] { std::filesystem::remove_all(folder); }));
    }
    // A new database on the server; none without KORD_TEST_PG.
    static std::unique_ptr<TBenchDatabase> Postgres(const std::string& prefix) {
        return NewPostgres(prefix, nullptr);
    }
    // A copy of a database of the server, which nobody may be connected to meanwhile.
    static std::unique_ptr<TBenchDatabase> PostgresCopy(const std::string& prefix,
                                                        const TBenchDatabase& from) {
        return NewPostgres(prefix, &from);
    }

    ~TBenchDatabase() { Remove(); }
    TBenchDatabase(const TBenchDatabase&) = delete;
    TBenchDatabase& operator=(const TBenchDatabase&) = delete;

    const std::string& GetConnectionString() const { return FConnectionString; }
    const std::string& GetSqlitePath() const { return FSqlitePath; } // empty for PostgreSQL
    // Removes it now (a second call does nothing).
    void Remove() {
        if (auto remove = std::exchange(FRemove, nullptr)) remove();
    }

private:
    static std::unique_ptr<TBenchDatabase> NewPostgres(const std::string& prefix,
                                                       const TBenchDatabase* from) {
        if (!HasPostgresServer()) return nullptr;
        const std::string admin = std::getenv("KORD_TEST_PG");
        const std::string name = RunName("kordbench_" + prefix, "_");
        OpenSqlConnection(admin)->Execute("CREATE DATABASE \"" + name + "\"" +
                                          (from ? " TEMPLATE \"" + from->FPgName + "\"" : std::string()));
        const size_t query = admin.find('?');
        const size_t slash = admin.rfind('/', query);
        auto database = std::unique_ptr<TBenchDatabase>(new TBenchDatabase(
            admin.substr(0, slash + 1) + name +
                (query == std::string::npos ? std::string() : admin.substr(query)),
            {}, [admin, name] {
                OpenSqlConnection(admin)->Execute("DROP DATABASE IF EXISTS \"" + name + "\" WITH (FORCE)");
            }));
        database->FPgName = name;
        return database;
    }

    TBenchDatabase(std::string connectionString, std::string sqlitePath, std::function<void()> remove)
        : FConnectionString(std::move(connectionString)), FSqlitePath(std::move(sqlitePath)),
          FRemove(std::move(remove)) {}

    std::string FConnectionString;
    std::string FSqlitePath;
    std::string FPgName; // empty for SQLite
    std::function<void()> FRemove;
};

// `run` gets the connection string of "Tessornet.db" in a folder of its own.
inline void WithSqliteDatabase(const std::string& prefix,
                               const std::function<void(const std::string&)>& run) {
    auto database = TBenchDatabase::Sqlite(prefix);
    run(database->GetConnectionString());
}

// `run` gets the connection string of a new database on the server; the benchmark is skipped without one.
inline void WithPostgresDatabase(benchmark::State& state, const std::string& prefix,
                                 const std::function<void(const std::string&)>& run) {
    auto database = TBenchDatabase::Postgres(prefix);
    if (!database) {
        state.SkipWithError("KORD_TEST_PG is not set");
        for (auto _ : state) {}
        return;
    }
    run(database->GetConnectionString());
}

} // namespace kord::bench
