// How long a door command takes from a workstation's posting to the door state that the workstation
// sees, through the controller service's parts in this process (database client, device manager,
// remote-call manager, connection manager) and a controller played by the simulator on loopback UDP.
// Beside it, in the same run and interleaved, what the path cannot do without: two change-notification
// trips (a commit seen by another connection) and one round trip of the hardware library to the
// controller. On PostgreSQL the trips are libpq's own (an UPDATE and its NOTIFY, the listener woken by its
// socket reading the row); SQLite has no notice, so there they are the project's polling between the two
// clients. Counters: median_ms and p99_ms of the door command, floor_median_ms and floor_p99_ms of that
// sum, and vs_floor, the floor's median over the door command's (goal: at least 0.67). Sizes: the number of
// controllers with a door on the site (the command goes to the first). The simulated controllers report their
// states once a second, as the devices do; the connection manager asks for the state as soon as a command
// succeeds, so the new door state need not wait for that report. Change notification as each engine's
// installation has it: SQLite in a temporary folder, polled once a second; PostgreSQL from KORD_TEST_PG (a
// database of its own), told by NOTIFY, with the polling of every second kept as the fall-back.
#include "BareDriver.h"
#include "BenchDatabase.h"
#include "BenchSize.h"
#include "LineProcess.h"
#include "OwnSettings.h"
#include "rtl/SoftwareVersion.h"
#include "support/InTransaction.h"
#include "support/StoredItem.h"

#include "core/database/OBClient.h"
#include "core/database/base/OBCommon.h"
#include "core/database/objects/OBTransaction.h"
#include "core/database/storage/OBADOStorage.h"
#include "core/hardware/Controller.h"
#include "core/hardware/ElementRemoteCall.h"
#include "core/hardware/Host.h"
#include "core/hardware/PhysicalAccessPoint.h"
#include "core/hardware/PhysicalDoor.h"
#include "core/hardware/Port.h"
#include "core/model/Root.h"
#include "core/registry/KordRegistry.h"
#include "core/settings/Settings.h"
#include "hwapi/QhxApi.h"
#include "hwapi/simulator/Simulator.h"
#include "link/framework/DeviceDriver.h"
#include "link/framework/DriverSet.h"
#include "link/framework/DriverTable.h"
#include "link/framework/DriverUnit.h"
#include "link/managers/DeviceManager.h"
#include "link/managers/RemoteCallManager.h"
#include "link/wire/QhxConnectionManager.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <future>
#include <thread>
#include <unistd.h>

using namespace kord;
using namespace kord::test;

namespace {

using TClock = std::chrono::steady_clock;

double Percentile(std::vector<double> values, double fraction) {
    if (values.empty()) return 0;
    std::sort(values.begin(), values.end());
    return values[std::min(values.size() - 1,
                           static_cast<size_t>(fraction * static_cast<double>(values.size())))];
}

// Polls under the storage's lock until the condition holds; raises after a minute.
template <class Condition>
void WaitIn(TOBStorage& storage, Condition condition, const char* what) {
    const auto end = TClock::now() + std::chrono::minutes(1);
    for (;;) {
        {
            std::lock_guard lock(storage);
            if (condition()) return;
        }
        if (TClock::now() > end) throw std::runtime_error(std::string("The change did not come: ") + what);
        std::this_thread::sleep_for(std::chrono::microseconds(100));
    }
}

// The controller service's parts on a new database, and the controllers of the site.
struct TServiceSite {
    TServiceSite(const std::string& connection, int controllers) : Connection(connection) {
        TQhxConnectionSettings settings;
        settings.UdpPort = 0;
        settings.LibrarySettings = {{"BindAddress", "127.0.0.1"}};
        Manager = std::make_unique<TQhxConnectionManager>(settings);
        StartDriverUnit(Manager.get());
        RegisterStaticDrivers(*Drivers);
        RegisterHostDrivers(*Drivers);
        DatabaseClient().Connect("bench", "bench", Connection);
        TOBStorage& storage = DatabaseClient().GetStorage();
        InTransaction(storage, [&] { Root().Initialize(storage); });
        DeviceManager = std::make_unique<TDeviceManager>();
        RemoteCalls = std::make_unique<TRemoteCallManager>();
        TSystemKey key{};
        TPort* ethernet = nullptr;
        {
            std::lock_guard lock(storage);
            key = Settings->GetSystemKey();
            for (int32_t i = 0; i < Host->GetPorts()->GetCount(); ++i)
                if (Host->GetPorts()->GetPorts(i)->GetName() == "Ethernet")
                    ethernet = Host->GetPorts()->GetPorts(i);
        }
        if (!ethernet) throw std::runtime_error("The host has no network port");
        std::promise<uint16_t> portKnown;
        Manager->CallAsync("Port", [&] { portKnown.set_value(Manager->GetUdpLocalPort()); });
        const uint16_t port = portKnown.get_future().get();
        for (int i = 0; i < controllers; ++i) {
            const auto serialByte = static_cast<uint8_t>(0x20 + i);
            const int sim = Sim->AddController(577, {0x4B, 0, 0, 0, serialByte, 0x01}, false, key);
            Sim->Inspect(sim, 0, [](qhx::TSimController& c) { c.Mode = qhxNativeMcStateDeviceOffline; });
            InTransaction(storage, [&] {
                auto* controller = dynamic_cast<TController*>(
                    TDeviceDriver::AddNewDevice(577, "Tessornet_01 " + std::to_string(i), ethernet, 0));
                char serial[13];
                std::snprintf(serial, sizeof serial, "4B000000%02X01", serialByte);
                controller->SetSerial(serial);
                controller->SetInquiryPeriod(5000);
                auto* door =
                    TModelObject::Create<TPhysicalDoor>(Doors, "Tessornet_01 door " + std::to_string(i));
                door->SetDoorType(dtTwoSided);
                controller->GetDoors()->Add(door);
                if (i == 0) {
                    Controller = controller;
                    Door = door;
                }
            });
            Sim->Execute("host " + std::to_string(sim) + " 127.0.0.1:" + std::to_string(port));
        }
        WaitIn(
            storage, [&] { return Controller->GetMode() == cmOffline; }, "the controller's mode");
        Item = [&] {
            TStoredItem* item = nullptr;
            InTransaction(storage, [&] {
                item = TOBPersistent::New<TStoredItem>(&storage, [](TStoredItem& t) { t.FName = "bench"; });
            });
            return item;
        }();
    }
    ~TServiceSite() {
        // The controllers go quiet first: nothing reaches the library while the site is taken down.
        Sim.reset();
        RemoteCalls.reset();
        DeviceManager.reset();
        Root().Reset();
        DatabaseClient().Disconnect();
        EndDriverUnit();
        Manager.reset();
    }

    // One round trip of the hardware library: a state request to the controller and its answer.
    void LibraryRoundTrip() {
        std::promise<void> answered;
        Manager->CallAsync("RoundTrip", [&] {
            const QhxHandle command = Manager->Sessions().GetCommandProtocol(Controller);
            Manager->AddJob(QhxApiMcJob_Create(QhxApiAbrinMcTaskStateGet_Create(command, 0)),
                            [&](bool) { answered.set_value(); });
        });
        answered.get_future().get();
    }

    std::string Connection;
    std::unique_ptr<qhx::TSimulator> Sim = std::make_unique<qhx::TSimulator>();
    std::unique_ptr<TQhxConnectionManager> Manager;
    std::unique_ptr<TDeviceManager> DeviceManager;
    std::unique_ptr<TRemoteCallManager> RemoteCalls;
    TController* Controller = nullptr;
    TPhysicalDoor* Door = nullptr;
    TStoredItem* Item = nullptr;
};

// The workstation program beside this one: a request out, the milliseconds it measured back.
class TWorkstationProcess {
public:
    TWorkstationProcess(const std::string& connection, TObjectId door, TObjectId item)
        : FProcess("kord_bench_workstation",
                   {connection, std::to_string(door.Value), std::to_string(item.Value)}, "workstation") {}

    // Sends a request; the answer is read by Milliseconds.
    void Send(const std::string& request) { FProcess.Send(request); }
    double Milliseconds() {
        const std::string answer = FProcess.ReadLine();
        try {
            return std::stod(answer);
        } catch (const std::exception&) {
            throw std::runtime_error("The workstation says: " + answer);
        }
    }

private:
    bench::TLineProcess FProcess;
};

void RunDoorCommands(benchmark::State& state, const std::string& connection, bool postgres) {
    std::vector<double> commands, floors;
    try {
        TServiceSite site(connection, static_cast<int>(state.range(0)));
        TOBStorage& service = DatabaseClient().GetStorage();
        // The workstation: a program of its own with the model loaded, as an operator's is.
        TWorkstationProcess workstation(site.Connection, site.Door->GetObjectId(), site.Item->GetObjectId());
        std::unique_ptr<bench::TBarePgNotice> bare;
        if (postgres)
            bare =
                std::make_unique<bench::TBarePgNotice>(connection, "bare_notice_" + std::to_string(getpid()));
        int32_t round = 0;
        for (auto _ : state) {
            ++round;
            // The door command, alternately letting in and blocking the door, timed by the workstation
            // from its posting to the state it sees.
            workstation.Send("door " + std::to_string(round));
            commands.push_back(workstation.Milliseconds());

            // The floor: a change seen by the service, one seen back (on PostgreSQL the driver's own
            // notices; on SQLite the workstation's, timed there from its commit), and one library
            // round trip.
            double seenBack = 0;
            if (bare) {
                seenBack = 1000 * (bare->Round(2 * round) + bare->Round(2 * round + 1));
            } else {
                workstation.Send("floor " + std::to_string(round));
                WaitIn(
                    service, [&] { return site.Item->FNumber == 2 * round; }, "the service's item");
                InTransaction(service, [&] { site.Item->SetNumber(2 * round + 1); });
                seenBack = workstation.Milliseconds();
            }
            const auto start = TClock::now();
            site.LibraryRoundTrip();
            floors.push_back(seenBack +
                             std::chrono::duration<double, std::milli>(TClock::now() - start).count());
        }
    } catch (const std::exception& e) {
        state.SkipWithError(e.what());
        return;
    }
    state.counters["median_ms"] = Percentile(commands, 0.5);
    state.counters["p99_ms"] = Percentile(commands, 0.99);
    state.counters["floor_median_ms"] = Percentile(floors, 0.5);
    state.counters["floor_p99_ms"] = Percentile(floors, 0.99);
    state.counters["vs_floor"] = Percentile(floors, 0.5) / std::max(Percentile(commands, 0.5), 1e-9);
}

void DoorCommand(benchmark::State& state, bool postgres) {
    SetRequiredDatabaseVersion(SoftwareVersion);
    TOBADOStorage::SetServiceAccount({"bench", "bench"});
    if (!KordRegistry().SetBoolean("", "NotifierDisabled", !postgres) ||
        !KordRegistry().SetInteger("", "DatabasePollTimeoutInSeconds", 1)) {
        state.SkipWithError("The registry file cannot be written");
        return;
    }
    if (postgres)
        bench::WithPostgresDatabase(
            state, "door", [&](const std::string& connection) { RunDoorCommands(state, connection, true); });
    else
        bench::WithSqliteDatabase(
            "door", [&](const std::string& connection) { RunDoorCommands(state, connection, false); });
    // Back to the defaults of the other cases.
    [[maybe_unused]] const bool reset = KordRegistry().SetBoolean("", "NotifierDisabled", true);
}

} // namespace

BENCHMARK_CAPTURE(DoorCommand, Sqlite, false)
    ->Arg(1)
    ->Arg(8)
    ->Iterations(kord::bench::SizeOf(20, 2))
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();
BENCHMARK_CAPTURE(DoorCommand, Postgres, true)
    ->Arg(1)
    ->Arg(8)
    ->Iterations(kord::bench::SizeOf(200, 2))
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();
