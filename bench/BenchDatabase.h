#pragma once
// A database of a benchmark's own for one run: an SQLite file in a fresh temporary folder, or a
// database on the PostgreSQL server of KORD_TEST_PG (whose parts are schemas named after it). Both are
// removed after the run.
#include "core/database/sql/SqlConnection.h"

#include <benchmark/benchmark.h>

#include <cstdlib>
#include <filesystem>
#include <functional>
#include <string>
#include <unistd.h>

namespace kord::bench {

// Names that differ between the runs of one process and between processes.
inline std::string RunName(const std::string& prefix, const char* separator) {
    static int runNumber = 0;
    return prefix + separator + std::to_string(getpid()) + separator + std::to_string(runNumber++);
}

// `run` gets the connection string of "Tessornet.db" in a folder of its own.
inline void WithSqliteDatabase(const std::string& prefix,
                               const std::function<void(const std::string&)>& run) {
    const auto folder = std::filesystem::temp_directory_path() / RunName("kordbench-" + prefix, "-");
    std::filesystem::remove_all(folder);
    std::filesystem::create_directories(folder);
    run("sqlite:" + (folder / "Tessornet.db").string());
    std::filesystem::remove_all(folder);
}

// `run` gets the connection string of a new database on the server; the benchmark is skipped without one.
inline void WithPostgresDatabase(benchmark::State& state, const std::string& prefix,
                                 const std::function<void(const std::string&)>& run) {
    const char* server = std::getenv("KORD_TEST_PG");
    if (!server || !*server) {
        state.SkipWithError("KORD_TEST_PG is not set");
        for (auto _ : state) {}
        return;
    }
    const std::string admin = server;
    const std::string name = RunName("kordbench_" + prefix, "_");
    OpenSqlConnection(admin)->Execute("CREATE DATABASE \"" + name + "\"");
    const size_t query = admin.find('?');
    const size_t slash = admin.rfind('/', query);
    run(admin.substr(0, slash + 1) + name +
        (query == std::string::npos ? std::string() : admin.substr(query)));
    OpenSqlConnection(admin)->Execute("DROP DATABASE IF EXISTS \"" + name + "\" WITH (FORCE)");
}

} // namespace kord::bench
