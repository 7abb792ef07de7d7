#pragma once
// The controller tests' hardware chain: a connection manager on a free local UDP port with the driver
// framework, a host with an Ethernet port, and controllers played by the simulator on loopback. Over a
// memory storage (QhxSimulatorTest) or with the database client connected to the test's database
// (QhxClientTest); QhxLoopbackTest puts it over another storage fixture.
#include "RunOnThread.h"
#include "link/framework/DriverFixture.h"
#include "support/TestClient.h"

#include "core/database/ADOClient.h"
#include "core/database/OBClient.h"
#include "core/hardware/HandledElement.h"
#include "core/hardware/Host.h"
#include "core/hardware/Port.h"
#include "core/model/Root.h"
#include "hwapi/simulator/Simulator.h"
#include "link/framework/DeviceDriverData.h"
#include "link/wire/QhxConnectionManager.h"
#include "support/WaitFor.h"

#include <atomic>
#include <condition_variable>
#include <gtest/gtest.h>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace kord::test {

inline constexpr TQhxKey SimulatorInstallationKey = {
    0x31, 0x42, 0x53, 0x64, 0x75, 0x86, 0x97, 0xA8, 0xB9, 0xCA, 0xDB, 0xEC, 0xFD, 0x0E, 0x1F, 0x20,
    0x22, 0x33, 0x44, 0x55, 0x66, 0x77, 0x88, 0x99, 0xAA, 0xBB, 0xCC, 0xDD, 0xEE, 0xFF, 0x01, 0x12};

// The database client connected to a test's memory storage, which it lends and never closes, for the
// scope of this object: the manager reads the model only while the client is connected, as in the
// controller service.
class TLentStorageConnection {
public:
    explicit TLentStorageConnection(TOBStorage& storage) {
        DatabaseClient().SetClientFactory(
            [&storage](const std::string&) { return std::make_unique<TLender>(storage); });
        DatabaseClient().Connect("tester", "secret");
    }
    ~TLentStorageConnection() {
        DatabaseClient().Disconnect();
        DatabaseClient().SetClientFactory(
            [](const std::string& dataSource) { return std::make_unique<TADOClient>(dataSource); });
    }
    TLentStorageConnection(const TLentStorageConnection&) = delete;
    TLentStorageConnection& operator=(const TLentStorageConnection&) = delete;

private:
    class TLender : public TClientAbstract {
    public:
        explicit TLender(TOBStorage& storage) : TClientAbstract({}), FStorage(storage) {}
        TOBStorage* Connect(const std::string&, const std::string&) override { return &FStorage; }
        void Disconnect() override {}

    private:
        TOBStorage& FStorage;
    };
};

// Holds the manager's thread in a call of its own from construction until Release (or destruction): what
// is queued meanwhile waits behind it, so that a test changes the model while an operation is queued.
class TManagerHold {
public:
    explicit TManagerHold(TQhxConnectionManager& manager) : FState(std::make_shared<TState>()) {
        manager.CallAsync("TestHold", [state = FState] {
            std::unique_lock lock(state->Mutex);
            state->Held = true;
            state->Changed.notify_all();
            state->Changed.wait(lock, [&] { return state->Released; });
        });
        std::unique_lock lock(FState->Mutex);
        FState->Changed.wait(lock, [&] { return FState->Held; });
    }
    ~TManagerHold() { Release(); }
    TManagerHold(const TManagerHold&) = delete;
    TManagerHold& operator=(const TManagerHold&) = delete;
    void Release() {
        std::lock_guard lock(FState->Mutex);
        FState->Released = true;
        FState->Changed.notify_all();
    }

private:
    struct TState {
        std::mutex Mutex;
        std::condition_variable Changed;
        bool Held = false;
        bool Released = false;
    };
    std::shared_ptr<TState> FState;
};

// The manager and the simulator over the storage fixture Base, whose InTransaction(fn) commits fn. The
// fixture's SetUp calls StartManager and AddHost, its TearDown StopManager.
template <class Base>
class QhxLoopbackTest : public Base {
protected:
    // Short time-outs keep failures quick; timeoutMs and retries as the fixture wants its answers.
    static TQhxConnectionSettings LoopbackSettings(int timeoutMs, int retries) {
        TQhxConnectionSettings settings;
        settings.UdpPort = 0; // any free port: tests run side by side
        settings.LibrarySettings = {{"BindAddress", "127.0.0.1"},
                                    {"RequestTimeoutMs", std::to_string(timeoutMs)},
                                    {"RequestRetries", std::to_string(retries)}};
        return settings;
    }
    // The manager, and the framework that hands it its devices with the test's drivers and the table's.
    void StartManager(TQhxConnectionSettings settings) {
        AdjustSettings(settings);
        Manager = std::make_unique<TQhxConnectionManager>(settings, nullptr, [this] { return Now(); });
        Manager->Initialize(TQhxNativeMdDeviceSerial{{0x4B, 0x0A, 0x0B, 0x0C, 0x0D, 0x0E}},
                            SimulatorInstallationKey);
        EndDriverUnit();
        StartDriverUnit(Manager.get());
        InstallDrivers();
        RegisterStaticDrivers(*Drivers);
        RegisterHostDrivers(*Drivers);
    }
    void AddHost() {
        this->InTransaction([&] {
            Host = dynamic_cast<THost*>(TDeviceDriver::AddNewDevice(255, "Tessornet_01 host", nullptr, 0));
            ASSERT_NE(Host, nullptr);
            TDeviceDriver::CreatePortsByNames(Host, HostPortNames(), {});
        });
    }
    void StopManager() {
        EndDriverUnit();
        Manager.reset();
    }

    virtual void AdjustSettings(TQhxConnectionSettings&) {}
    // What the test puts into the registry before the driver table's drivers.
    virtual void InstallDrivers() {}
    virtual std::vector<std::string> HostPortNames() const { return {"Ethernet"}; }

    // The manager's clock, which the test moves on by ClockOffsetMs.
    std::chrono::steady_clock::time_point Now() const {
        return std::chrono::steady_clock::now() + std::chrono::milliseconds(ClockOffsetMs.load());
    }

    TPort* HostPort(const std::string& name = "Ethernet") const {
        for (int32_t i = 0; i < Host->GetPorts()->GetCount(); ++i)
            if (Host->GetPorts()->GetPorts(i)->GetName() == name) return Host->GetPorts()->GetPorts(i);
        return nullptr;
    }

    // Runs fn on the manager's thread and waits for it.
    void RunOn(std::function<void()> fn) { RunOnThreadOf(*Manager, std::move(fn)); }

    QhxHandle NativeHandle(TDevice* device) {
        QhxHandle handle = 0;
        RunOn([&] {
            handle = dynamic_cast<TDeviceDriverSpecific*>(device->GetDriverSpecificInfo())->GetNativeHandle();
        });
        return handle;
    }

    TQhxDeviceRecord Record(QhxHandle handle) {
        TQhxDeviceRecord record;
        RunOn([&] { record = *Manager->Sessions().GetDeviceRecord(handle); });
        return record;
    }

    // Has the simulator's controller send to the manager's port.
    bool PointAtManager(qhx::TSimulator& simulator, int sim) {
        uint16_t port = 0;
        RunOn([&] { port = Manager->GetUdpLocalPort(); });
        return simulator.Execute("host " + std::to_string(sim) + " 127.0.0.1:" + std::to_string(port)) ==
               "ok";
    }

    // Activates the device of the simulator's controller and waits until the manager is in contact.
    bool Connect(TDevice* device, qhx::TSimulator& simulator, int sim) {
        if (!device || !Manager->InquiryDevice(device, true)) return false;
        const QhxHandle handle = NativeHandle(device);
        return PointAtManager(simulator, sim) &&
               WaitFor([&] { return Record(handle).Slots[0].Status == ecsConnected; });
    }
    bool Connect(TDevice* device, int sim) { return Connect(device, Sim, sim); }

    // A controller of the simulator and its device in the tree, activated and in contact.
    TDevice* AddConnectedController(int32_t typeCode, const qhx::TSerial& serial,
                                    const std::string& serialText, int& sim) {
        return AddConnectedController(Sim, typeCode, serial, serialText, sim);
    }
    // The same, played by a simulator of the test's own.
    TDevice* AddConnectedController(qhx::TSimulator& simulator, int32_t typeCode, const qhx::TSerial& serial,
                                    const std::string& serialText, int& sim) {
        sim =
            simulator.AddController(static_cast<uint16_t>(typeCode), serial, false, SimulatorInstallationKey);
        TDevice* device = nullptr;
        this->InTransaction([&] {
            device = TDeviceDriver::AddNewDevice(typeCode, "Tessornet_01", HostPort(), 0);
            device->SetSerial(serialText);
            device->SetInquiryPeriod(5000);
        });
        return Connect(device, simulator, sim) ? device : nullptr;
    }

    std::string Simulator(const std::string& command, int sim, const std::string& rest = "") {
        return Sim.Execute(command + " " + std::to_string(sim) + (rest.empty() ? "" : " " + rest));
    }

    THost* Host = nullptr;
    // moves the manager's clock on
    std::atomic<int64_t> ClockOffsetMs{0};
    qhx::TSimulator Sim;
    std::unique_ptr<TQhxConnectionManager> Manager;
};

// Over a memory storage: the manager's hooks record the connection states and the types and versions
// reported, in place of the framework's, which need a database.
class QhxSimulatorTest : public QhxLoopbackTest<DriverModelTest> {
protected:
    void SetUp() override {
        DriverModelTest::SetUp();
        TQhxConnectionSettings settings = LoopbackSettings(150, 1);
        settings.UploadRetryDelayMs = 100;
        StartManager(settings);
        Manager->SetHooks({[this](TDevice* device, int32_t kind) {
                               std::lock_guard lock(Mutex);
                               ConnectionStates.emplace_back(device, kind);
                           },
                           [this](TDevice* device, int32_t typeCode, int32_t version) {
                               std::lock_guard lock(Mutex);
                               TypeReports.push_back({device, typeCode, version});
                           },
                           {},
                           ReadInquiredState});
        AddHost();
    }
    void TearDown() override {
        StopManager();
        DriverModelTest::TearDown();
    }

    // The framework's reader takes the database client's lock; these tests have no client and change
    // the inquired state on the manager's thread.
    static std::optional<TInquiredState> ReadInquiredState(TDevice* device) {
        return device->GetInquiredState();
    }

    int CountConnectionStates(TDevice* device, int32_t kind) {
        std::lock_guard lock(Mutex);
        return static_cast<int>(
            std::count(ConnectionStates.begin(), ConnectionStates.end(), std::pair{device, kind}));
    }
    bool TypeReported(TDevice* device, int32_t typeCode, int32_t version) {
        std::lock_guard lock(Mutex);
        return std::any_of(TypeReports.begin(), TypeReports.end(), [&](const TTypeReport& report) {
            return report.Device == device && report.TypeCode == typeCode && report.Version == version;
        });
    }

    struct TTypeReport {
        TDevice* Device;
        int32_t TypeCode, Version;
    };
    std::mutex Mutex;
    std::vector<std::pair<TDevice*, int32_t>> ConnectionStates;
    std::vector<TTypeReport> TypeReports;
};

// The test's database through the database client, as the controller service has it.
class DatabaseClientTest : public StorageTest {
protected:
    template <class Fn>
    void InTransaction(Fn&& fn) {
        test::InTransaction(*Storage, std::forward<Fn>(fn));
    }
    template <class Fn>
    void InTransaction(TOBStorage& storage, Fn&& fn) {
        test::InTransaction(storage, std::forward<Fn>(fn));
    }

    TOBStorage* Storage = nullptr;
};

// The controller service's side in a test: the database client connected with the model's root, and the
// drivers carrying out state requests here, as in the controller service.
class QhxClientTest : public QhxLoopbackTest<DatabaseClientTest> {
protected:
    void SetUp() override {
        StorageTest::SetUp();
        if (IsSkipped() || HasFatalFailure()) return;
        // A loaded machine must not make a failure of a slow answer.
        StartManager(LoopbackSettings(1000, 2));
        LendKeptModelSchema(ConnectionString());
        DatabaseClient().Connect("tester", "secret", ConnectionString());
        Storage = &DatabaseClient().GetStorage();
        EnableDeviceManagement = ManagesDevices();
        InTransaction([&] { Root().Initialize(*Storage); });
        AddHost();
    }
    void TearDown() override {
        EnableDeviceManagement = false;
        StopManager();
        Root().Reset();
        Devices = nullptr;
        if (DatabaseClient().GetConnected()) DatabaseClient().Disconnect();
        StorageTest::TearDown();
    }
    // Whether the elements take the operator's management requests.
    virtual bool ManagesDevices() const { return true; }
};

} // namespace kord::test
