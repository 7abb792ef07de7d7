// How fast a commit reaches another client (polling against PostgreSQL's NOTIFY), with the statements
// that one commit of one changed object costs the writer and the reader (counters writer_statements
// and reader_statements; KORD_BENCH_STATEMENTS=1 prints them), and how many small saves four client
// processes make together. SQLite in a temporary folder; PostgreSQL from
// KORD_TEST_PG in a schema of its own.
//
// With NOTIFY each round is followed by a bare one on libpq (an UPDATE and NOTIFY in one transaction,
// the listener woken by the socket and reading the row), interleaved so that both meet the same load;
// the counters give the percentiles of both sides (p50_ms, p90_ms, max_ms; bare_p50_ms, ...) and
// vs_bare, the bare median over the project's; read_ahead is the share of rounds whose pass read the
// changed object with the change rows, as the notice named it.
#include "BareDriver.h"
#include "BenchSize.h"
#include "OwnSettings.h"
#include "rtl/SoftwareVersion.h"
#include "support/StoredItem.h"

#include "core/database/ADOClient.h"
#include "core/database/objects/OBTransaction.h"
#include "core/database/sql/SqlConnection.h"
#include "core/database/storage/ADOStorageNotifier.h"
#include "core/database/storage/OBADOStorage.h"
#include "core/registry/KordRegistry.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <iostream>
#include <mutex>
#include <spawn.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

using namespace kord;
using namespace kord::test;
namespace fs = std::filesystem;

namespace {

// A database of the benchmark's own: answers its connection string, or empty when unavailable.
// The SQLite databases' folders, removed when the program ends.
struct TMadeFolders {
    std::vector<fs::path> Folders;
    ~TMadeFolders() {
        std::error_code ignored;
        for (const fs::path& folder : Folders)
            fs::remove_all(folder, ignored);
    }
} MadeFolders;

std::string MakeDatabase(bool postgres, const std::string& tag) {
    if (!postgres) {
        const auto folder = fs::temp_directory_path() / ("kordbench-" + std::to_string(getpid()) + "-" + tag);
        fs::remove_all(folder);
        fs::create_directories(folder);
        MadeFolders.Folders.push_back(folder);
        return "sqlite:" + (folder / "Tessornet.db").string();
    }
    const char* server = std::getenv("KORD_TEST_PG");
    if (!server || !*server) return {};
    const std::string schema = "bench_" + std::to_string(getpid()) + "_" + tag;
    auto admin = OpenSqlConnection(server);
    admin->Execute("DROP SCHEMA IF EXISTS \"" + schema + "\" CASCADE");
    admin->Execute("CREATE SCHEMA \"" + schema + "\"");
    const std::string base = server;
    return base + (base.find('?') == std::string::npos ? "?" : "&") + "options=-csearch_path%3D" + schema;
}

// Milliseconds at the fraction (0..1) of the sorted times.
double PercentileMs(std::vector<double> seconds, double fraction) {
    if (seconds.empty()) return 0;
    std::sort(seconds.begin(), seconds.end());
    const auto at = static_cast<size_t>(fraction * static_cast<double>(seconds.size() - 1) + 0.5);
    return seconds[std::min(at, seconds.size() - 1)] * 1000;
}

void CountPercentiles(benchmark::State& state, const std::string& prefix, const std::vector<double>& times) {
    state.counters[prefix + "p50_ms"] = PercentileMs(times, 0.5);
    state.counters[prefix + "p90_ms"] = PercentileMs(times, 0.9);
    state.counters[prefix + "max_ms"] = PercentileMs(times, 1.0);
}

TStoredItem* CreateItem(TOBStorage& storage) {
    TStoredItem* item = nullptr;
    TOBTransactionScope scope(storage);
    item = TOBPersistent::New<TStoredItem>(&storage, [](TStoredItem& t) { t.FName = "bench"; });
    scope.Commit();
    return item;
}

void CommitSeen(benchmark::State& state, bool postgres, bool notify) {
    SetRequiredDatabaseVersion(SoftwareVersion);
    TOBADOStorage::SetServiceAccount({"bench", "bench"});
    if (!KordRegistry().SetBoolean("", "NotifierDisabled", !notify) ||
        !KordRegistry().SetInteger("", "DatabasePollTimeoutInSeconds", notify ? 0 : 1)) {
        state.SkipWithError("The registry file cannot be written");
        return;
    }
    const std::string connection = MakeDatabase(postgres, notify ? "notify" : "poll");
    if (connection.empty()) {
        state.SkipWithError("KORD_TEST_PG is not set");
        return;
    }
    TADOClient a(connection), b(connection);
    TOBStorage* storageA = a.Connect("bench", "bench");
    TOBStorage* storageB = b.Connect("bench", "bench");
    TStoredItem* item = CreateItem(*storageA);
    auto* seen = dynamic_cast<TStoredItem*>(storageB->GetObject(item->GetObjectId()));
    // The statements of the last round on each side.
    std::mutex logLock;
    std::vector<std::string> writer, reader;
    auto logTo = [&](std::vector<std::string>& statements) {
        return [&](const std::string& text) {
            std::lock_guard lock(logLock);
            statements.push_back(text);
        };
    };
    // The notifiers' threads use the connections under their storages' locks only.
    auto setLog = [](TOBStorage* storage, TSqlStatementLog log) {
        std::lock_guard storageLock(*storage);
        dynamic_cast<TOBADOStorage*>(storage)->GetConnection().SetStatementLog(std::move(log));
    };
    setLog(storageA, logTo(writer));
    setLog(storageB, logTo(reader));
    std::unique_ptr<bench::TBarePgNotice> bare;
    if (notify)
        bare = std::make_unique<bench::TBarePgNotice>(connection, "bare_notice_" + std::to_string(getpid()));
    std::vector<double> times, bareTimes;
    const int64_t readAheadBefore =
        dynamic_cast<TOBADOStorage*>(storageB)->GetNotifier().GetReadAheadPasses();
    int32_t number = 0;
    for (auto _ : state) {
        {
            std::lock_guard lock(logLock);
            writer.clear();
            reader.clear();
        }
        ++number;
        const auto start = std::chrono::steady_clock::now();
        {
            TOBTransactionScope scope(*storageA);
            item->SetNumber(number);
            scope.Commit();
        }
        while (true) {
            storageB->LockStorage();
            const bool done = seen->FNumber == number;
            storageB->UnlockStorage();
            if (done) break;
            std::this_thread::sleep_for(std::chrono::microseconds(50));
        }
        times.push_back(std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
        state.SetIterationTime(times.back());
        // What the reader's pass sends after the change is visible belongs to the round too.
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        // The round's time is set by hand: the bare round beside it is not counted in it.
        if (bare) bareTimes.push_back(bare->Round(number));
    }
    CountPercentiles(state, "", times);
    if (bare) {
        CountPercentiles(state, "bare_", bareTimes);
        state.counters["vs_bare"] = PercentileMs(bareTimes, 0.5) / PercentileMs(times, 0.5);
        const int64_t readAhead =
            dynamic_cast<TOBADOStorage*>(storageB)->GetNotifier().GetReadAheadPasses() - readAheadBefore;
        if (!times.empty())
            state.counters["read_ahead"] = static_cast<double>(readAhead) / static_cast<double>(times.size());
    }
    setLog(storageA, nullptr);
    setLog(storageB, nullptr);
    std::lock_guard lock(logLock);
    state.counters["writer_statements"] = static_cast<double>(writer.size());
    state.counters["reader_statements"] = static_cast<double>(reader.size());
    if (const char* print = std::getenv("KORD_BENCH_STATEMENTS"); print && *print == '1') {
        for (const auto& text : writer)
            std::cerr << "writer: " << text << "\n";
        for (const auto& text : reader)
            std::cerr << "reader: " << text << "\n";
    }
    // Back to the defaults of the other cases; a failure shows in the next case's own check.
    [[maybe_unused]] const bool reset = KordRegistry().SetBoolean("", "NotifierDisabled", true) &&
                                        KordRegistry().SetInteger("", "DatabasePollTimeoutInSeconds", 1);
}

void FourProcessSaves(benchmark::State& state, bool postgres) {
    SetRequiredDatabaseVersion(SoftwareVersion);
    TOBADOStorage::SetServiceAccount({"bench", "bench"});
    const std::string connection = MakeDatabase(postgres, "four");
    if (connection.empty()) {
        state.SkipWithError("KORD_TEST_PG is not set");
        return;
    }
    std::vector<TObjectId> items;
    {
        TADOClient setup(connection);
        TOBStorage* storage = setup.Connect("bench", "bench");
        for (int i = 0; i < 4; ++i)
            items.push_back(CreateItem(*storage)->GetObjectId());
    }
    const auto program = fs::read_symlink("/proc/self/exe").parent_path() / "kord_test_client";
    const int SavesPerProcess = bench::SizeOf(50, 3);
    for (auto _ : state) {
        std::vector<pid_t> children;
        for (TObjectId id : items) {
            std::vector<std::string> arguments = {program.string(),
                                                  connection,
                                                  "bench",
                                                  "bench",
                                                  std::to_string(id.Value),
                                                  "1",
                                                  std::to_string(SavesPerProcess)};
            std::vector<char*> argv;
            for (auto& argument : arguments)
                argv.push_back(argument.data());
            argv.push_back(nullptr);
            pid_t pid = 0;
            if (posix_spawn(&pid, program.c_str(), nullptr, nullptr, argv.data(), environ) == 0)
                children.push_back(pid);
        }
        for (pid_t pid : children) {
            int status = 0;
            waitpid(pid, &status, 0);
            if (!WIFEXITED(status) || WEXITSTATUS(status) != 0)
                state.SkipWithError("a client process failed");
        }
    }
    state.counters["saves/s"] =
        benchmark::Counter(static_cast<double>(items.size() * SavesPerProcess * state.iterations()),
                           benchmark::Counter::kIsRate);
}

} // namespace

BENCHMARK_CAPTURE(CommitSeen, SqlitePolling, false, false)
    ->Iterations(bench::SizeOf(5, 1))
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(CommitSeen, PostgresPolling, true, false)
    ->Iterations(bench::SizeOf(5, 1))
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(CommitSeen, PostgresNotify, true, true)
    ->Iterations(bench::SizeOf(200, 2))
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(FourProcessSaves, Sqlite, false)
    ->Iterations(1)
    ->UseRealTime()
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(FourProcessSaves, Postgres, true)
    ->Iterations(1)
    ->UseRealTime()
    ->Unit(benchmark::kMillisecond);
