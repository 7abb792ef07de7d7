// Log records per second from a simulated controller on loopback through the native library, the
// connection manager and the controller driver's log hook into stored events (the simulator publishes up
// to 16 to a datagram; the library hands every publish waiting on the connection to one call of the hook,
// stored in one transaction), beside a bare program inserting the same rows into a table of the event
// table's columns and indexes on the same database in the same run (multi-row INSERTs with bound values,
// one transaction per device window of records). Counters: events_per_s, bare_per_s and vs_bare (the
// driver path's rate over the bare one). SQLite in a temporary folder; PostgreSQL from KORD_TEST_PG in a
// database of its own.
#include "BareDriver.h"
#include "BenchDatabase.h"
#include "BenchSize.h"
#include "ManagerBench.h"
#include "core/database/OBClient.h"
#include "core/database/objects/OBTransaction.h"
#include "core/database/storage/OBADOStorage.h"
#include "core/events/ADOEventLogStorage.h"
#include "core/events/EventMessage.h"
#include "core/events/HardwareEvent.h"
#include "core/hardware/Device.h"
#include "core/hardware/Host.h"
#include "core/hardware/Port.h"
#include "core/model/Root.h"
#include "core/personnel/Card.h"
#include "hwapi/simulator/Simulator.h"
#include "link/framework/ControllerHooks.h"
#include "link/framework/DeviceDriver.h"
#include "link/framework/DeviceDriverData.h"
#include "link/framework/DriverSet.h"
#include "link/framework/DriverTable.h"
#include "link/framework/DriverUnit.h"
#include "link/wire/QhxConnectionManager.h"

#include <benchmark/benchmark.h>

// GCC 12 takes the moved-from parameter variants for uninitialised (a false alarm at -O2).
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#endif

#include <atomic>
#include <chrono>
#include <future>
#include <thread>

using namespace kord;
using namespace kord::bench;

namespace {

constexpr int32_t BenchEventCode = 65;

void StoreControllerLog(benchmark::State& state, const std::string& connectionString) {
    const int records = static_cast<int>(state.range(0));
    TOBADOStorage::SetServiceAccount({"tester", "secret"});
    auto manager = StartLoopbackManager(TQhxNativeMdDeviceSerial{{0x4B, 0x0E, 0x0E, 0x0E, 0x0E, 0x0E}},
                                        BenchInstallationKey);
    RegisterStaticDrivers(*Drivers);
    RegisterHostDrivers(*Drivers);
    std::atomic<int64_t> taken{0};
    std::atomic<int64_t> hookNanos{0};
    TQhxControllerHooks hooks = ControllerHooks();
    auto store = hooks.OnDeviceLog;
    hooks.OnDeviceLog = [&, store](TDevice* device, const TQhxNativeMcLogRecord* log, int32_t count) {
        const auto begin = std::chrono::steady_clock::now();
        store(device, log, count);
        hookNanos +=
            std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now() - begin)
                .count();
        taken += count;
    };
    manager->SetControllerHooks(hooks);
    DatabaseClient().Connect("tester", "secret", connectionString);
    auto& storage = dynamic_cast<TOBADOStorage&>(DatabaseClient().GetStorage());
    TDevice* controller = nullptr;
    {
        TWindowNotifierLock notifications;
        TOBTransactionScope transaction(storage);
        Root().Initialize(storage);
        ADOEventLogStorage().Initialize(storage);
        controller = TDeviceDriver::AddNewDevice(577, "Tessornet_01", AddHostEthernet(), 0);
        controller->SetSerial("4B0000004101");
        controller->SetInquiryPeriod(5000);
        transaction.Commit();
    }
    qhx::TSimulator simulator;
    const int sim = simulator.AddController(577, {0x4B, 0, 0, 0, 0x41, 0x01}, false, BenchInstallationKey);
    manager->InquiryDevice(controller, true);
    PointAtManager(*manager, simulator, sim);
    const std::string code = std::to_string(0x1000000 | BenchEventCode);
    // warming up: the connection is made, the first part of the event log exists
    simulator.Execute("log " + std::to_string(sim) + " 100 " + code);
    if (!WaitUntil([&] { return taken.load() >= 100; })) {
        state.SkipWithError("the controller's records never arrived");
        for (auto _ : state) {}
    } else {
        // The rows the hook stores, by a bare program on a connection of its own opened here.
        bench::TBareEventTable bare(connectionString);
        TDecodedEvent decoded;
        {
            TOBTransactionScope transaction(storage);
            decoded = THardwareEvent::DecodeCodeToMessage(controller, BenchEventCode, 1);
        }
        const int64_t device = controller->GetObjectId().Value;
        const int64_t message = decoded.Message ? decoded.Message->GetObjectId().Value : 0;
        const int64_t sender = decoded.Sender ? decoded.Sender->GetObjectId().Value : 0;
        const int window = static_cast<int>(qhx::LogRecordsInFlight);
        int stored = 0;
        const double day = 46083;
        auto storeBare = [&](int count) {
            std::vector<bench::TBareEventTable::TRow> rows;
            for (int done = 0; done < count; done += static_cast<int>(rows.size())) {
                rows.clear();
                for (int i = 0; i < window && done + i < count; ++i, ++stored)
                    rows.push_back({day + stored / 86400.0, device, message, sender, "", ""});
                bare.Insert(rows);
            }
        };
        storeBare(window);
        for (auto _ : state) {
            const int64_t before = taken.load();
            const int64_t hookBefore = hookNanos.load();
            const auto start = std::chrono::steady_clock::now();
            simulator.Execute("log " + std::to_string(sim) + " " + std::to_string(records) + " " + code);
            if (!WaitUntil([&] { return taken.load() >= before + records; })) {
                state.SkipWithError("not every record was taken");
                break;
            }
            const auto middle = std::chrono::steady_clock::now();
            storeBare(records);
            const auto end = std::chrono::steady_clock::now();
            state.counters["events_per_s"] = records / ElapsedSeconds(middle - start);
            state.counters["bare_per_s"] = records / ElapsedSeconds(end - middle);
            // the share of the time the manager's thread spent storing
            state.counters["hook_share"] =
                (hookNanos.load() - hookBefore) / 1e9 / ElapsedSeconds(middle - start);
            state.counters["vs_bare"] = ElapsedSeconds(end - middle) / ElapsedSeconds(middle - start);
            state.SetIterationTime(ElapsedSeconds(middle - start));
        }
    }
    manager->InquiryDevice(controller, false);
    StopManagerAndModel(manager, [] { ADOEventLogStorage().Finalize(); });
}

void BM_ControllerLogSqlite(benchmark::State& state) {
    bench::WithSqliteDatabase("controllerlog",
                              [&](const std::string& database) { StoreControllerLog(state, database); });
}

void BM_ControllerLogPostgres(benchmark::State& state) {
    bench::WithPostgresDatabase(state, "controllerlog",
                                [&](const std::string& database) { StoreControllerLog(state, database); });
}

void ControllerLogSizes(benchmark::internal::Benchmark* b) {
    b->Arg(bench::SizeOf(2000, 200));
    if (!bench::SmallestSizes()) b->Arg(20000);
}

} // namespace

BENCHMARK(BM_ControllerLogSqlite)
    ->Apply(ControllerLogSizes)
    ->Iterations(1)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ControllerLogPostgres)
    ->Apply(ControllerLogSizes)
    ->Iterations(1)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);
