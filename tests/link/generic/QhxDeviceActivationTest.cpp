// Devices of the model activated by the connection manager against simulated controllers over loopback
// UDP and a pseudo-terminal: which devices get a native device and connections, the connection in use
// of a device with two, serial state polling and its loss, and the type and version asked on contact.
#include "DriverFixture.h"

#include "core/hardware/Host.h"
#include "hwapi/simulator/Simulator.h"
#include "link/generic/DeviceDriverData.h"
#include "link/generic/QhxConnectionManager.h"
#include "link/generic/SerialPortMap.h"
#include "support/WaitFor.h"

#include <atomic>
#include <filesystem>
#include <future>
#include <gtest/gtest.h>
#include <mutex>
#include <unistd.h>

namespace kord {
namespace {

using test::WaitFor;

// The manager and the enciphering controllers of the simulator are given this same key; a
// controller set up with another one could not be understood.
constexpr TQhxKey ActivationInstallationKey = {
    0x21, 0x32, 0x43, 0x54, 0x65, 0x76, 0x87, 0x98, 0xA9, 0xBA, 0xCB, 0xDC, 0xED, 0xFE, 0x0F, 0x10,
    0x12, 0x23, 0x34, 0x45, 0x56, 0x67, 0x78, 0x89, 0x9A, 0xAB, 0xBC, 0xCD, 0xDE, 0xEF, 0xF1, 0x02};

// The manager's clock, moved on by the test.
struct TActivationTestClock {
    // Atomic because the test's thread adds to it while the manager may be reading the clock on
    // its own thread.
    std::atomic<int64_t> OffsetMs{0};
    std::chrono::steady_clock::time_point Now() const {
        // Real time goes on running underneath, so the offset only makes the clock jump: adding
        // 120000 lets two minutes pass at once for the manager, while sleeps and socket time-outs
        // keep their real length.
        return std::chrono::steady_clock::now() + std::chrono::milliseconds(OffsetMs.load());
    }
};

class QhxDeviceActivationTest : public test::DriverModelTest {
protected:
    // The order matters: the manager has to exist before the driver unit is started with it, the
    // drivers have to be registered before AddNewDevice can make the host, and the hooks are in
    // place before the first device can be activated.
    void SetUp() override {
        DriverModelTest::SetUp();
        StartManager();
        // the framework hands its devices to this manager
        EndDriverUnit();
        // The unit gets a plain pointer and does not own the manager, which is why TearDown ends
        // the unit before it destroys the manager.
        StartDriverUnit(Manager.get());
        RegisterAllDrivers();
        // in place of the framework's hooks, which need a database
        Manager->SetHooks({[this](TDevice* device, int32_t kind) {
                               // The hooks are called from the manager's side while the test's
                               // thread counts the entries, so both go through the mutex.
                               std::lock_guard lock(Mutex);
                               States.emplace_back(device, kind);
                           },
                           [this](TDevice* device, int32_t typeCode, int32_t version) {
                               std::lock_guard lock(Mutex);
                               Types.push_back({device, typeCode, version});
                           },
                           {}});
        // The failed assertion would leave only this lambda, which still keeps the ports from
        // being created on a null host. Of the four ports only COM3 can be given a path; COM0 and
        // COM256 are there as names that yield no COM number.
        InTransaction([&] {
            Host = dynamic_cast<THost*>(TDeviceDriver::AddNewDevice(255, "Tessornet_01 host", nullptr, 0));
            ASSERT_NE(Host, nullptr);
            TDeviceDriver::CreatePortsByNames(Host, {"Ethernet", "COM3", "COM0", "COM256"}, {});
        });
    }

    void StartManager() {
        TQhxConnectionSettings settings;
        settings.UdpPort = 0; // any free port: tests run side by side
        settings.LibrarySettings = {
            {"BindAddress", "127.0.0.1"}, {"RequestTimeoutMs", "150"}, {"RequestRetries", "1"}};
        // The path is looked up at the time of the call, not when the manager starts. A test can
        // therefore fill in Com3Path after SetUp, as long as it does so before it activates a
        // device on COM3. Until then COM3 has an empty path like every other name.
        settings.SerialPortPath = [this](const std::string& name) {
            std::lock_guard lock(Mutex);
            return name == "COM3" ? Com3Path : std::string();
        };
        // Short pauses make polling and loss visible within a test. The silent controller test
        // sleeps 800 ms, four times the pause after a loss, to see that no second loss is
        // reported.
        settings.StateDelayMs = 50;
        settings.LostStateDelayMs = 200;
        // The clock function refers to this fixture, so the manager must not outlive it; TearDown
        // destroys the manager before the members go.
        Manager = std::make_unique<TQhxConnectionManager>(settings, nullptr, [this] { return Clock.Now(); });
        Manager->Initialize(TQhxNativeMdDeviceSerial{{0x4B, 0x01, 0x02, 0x03, 0x04, 0x05}},
                            ActivationInstallationKey);
    }
    // Undoes SetUp backwards. The manager's records and hooks point to devices of the model, so it
    // goes before the base class takes the model down.
    void TearDown() override {
        EndDriverUnit();
        Manager.reset();
        DriverModelTest::TearDown();
    }

    // Gives null when the host has no port of exactly this name.
    TPort* HostPort(const std::string& name) {
        for (int32_t i = 0; i < Host->GetPorts()->GetCount(); ++i)
            if (Host->GetPorts()->GetPorts(i)->GetName() == name) return Host->GetPorts()->GetPorts(i);
        return nullptr;
    }

    // Only puts the device into the tree; the test activates it afterwards through Activate or
    // InquiryDevice. The serial is passed on as text without a check, so that malformed ones can
    // be tried.
    TDevice* AddDevice(int32_t typeCode, const std::string& portName, const std::string& serial,
                       int32_t inquiryPeriodMs = 1000) {
        TDevice* device = nullptr;
        InTransaction([&] {
            device = TDeviceDriver::AddNewDevice(typeCode, "Tessornet_01", HostPort(portName), 0);
            ASSERT_NE(device, nullptr);
            device->SetSerial(serial);
            device->SetInquiryPeriod(inquiryPeriodMs);
        });
        return device;
    }

    // Runs fn on the manager's thread and waits for it.
    void RunOn(std::function<void()> fn) {
        // The job holds a share of the promise, so setting it stays valid even if the wait below
        // has already given up after 10 seconds.
        auto done = std::make_shared<std::promise<void>>();
        auto finished = done->get_future();
        Manager->CallAsync("RunOn", [fn = std::move(fn), done] {
            fn();
            done->set_value();
        });
        ASSERT_EQ(finished.wait_for(std::chrono::seconds(10)), std::future_status::ready);
    }

    // Goes straight to the activation and past InquiryDevice, so the handle is returned but not
    // noted at the device. A test that needs the manager to find the handle through the device has
    // to set it itself. 0 means that the device was turned away.
    QhxHandle Activate(TDevice* device) {
        QhxHandle handle = 0;
        RunOn([&] { handle = Manager->ActivateQhxDevice(device); });
        return handle;
    }

    // Copies the record on the manager's thread, so the test can look at it while the manager goes
    // on changing its own. A handle that was deactivated still has a record, with a null Device.
    TQhxDeviceRecord Record(QhxHandle handle) {
        TQhxDeviceRecord record;
        RunOn([&] { record = *Manager->GetDeviceRecord(handle); });
        return record;
    }

    // InquiryDevice only queues its change. This read is queued behind it, so it sees the outcome
    // of that change without further waiting; 0 means no native device.
    QhxHandle NativeHandle(TDevice* device) {
        QhxHandle handle = 0;
        RunOn([&] {
            handle = dynamic_cast<TDeviceDriverSpecific*>(device->GetDriverSpecificInfo())->GetNativeHandle();
        });
        return handle;
    }

    int CountStates(TDevice* device, int32_t kind) {
        std::lock_guard lock(Mutex);
        return static_cast<int>(std::count(States.begin(), States.end(), std::pair{device, kind}));
    }

    // The version has to match as well, so a report with the right type but another version does
    // not count.
    bool TypeReported(TDevice* device, int32_t typeCode) {
        std::lock_guard lock(Mutex);
        return std::any_of(Types.begin(), Types.end(), [&](const TTypeReport& report) {
            return report.Device == device && report.TypeCode == typeCode && report.Version == 0x0100;
        });
    }

    struct TTypeReport {
        TDevice* Device;
        int32_t TypeCode, Version;
    };

    THost* Host = nullptr;
    TActivationTestClock Clock;
    qhx::TSimulator Sim;
    std::unique_ptr<TQhxConnectionManager> Manager;
    // Guards Com3Path, States and Types, which the test's thread shares with the manager's
    // callbacks.
    std::mutex Mutex;
    std::string Com3Path;
    std::vector<std::pair<TDevice*, int32_t>> States;
    std::vector<TTypeReport> Types;
};

TEST_F(QhxDeviceActivationTest, DevicesThatCannotBeReachedGetNoNativeDevice) {
    struct TCase {
        int32_t TypeCode;
        const char* Port;
        const char* Serial;
        bool Activated;
    };
    // Type 10 is refused on COM3 but accepted on Ethernet, each time with a proper serial, so the
    // port makes the difference. The refused serials of type 577 have 11 digits, 13 digits, and 12
    // characters ending in G, which is no hexadecimal digit. Lower-case digits are accepted.
    for (const TCase& c :
         {TCase{10, "COM3", "4B0000000101", false}, TCase{577, "Ethernet", "4B000000010", false},
          TCase{577, "Ethernet", "4B00000001011", false}, TCase{577, "Ethernet", "4B000000010G", false},
          TCase{577, "Ethernet", "4b00000001ab", true}, TCase{10, "Ethernet", "4B0000000102", true}}) {
        TDevice* device = AddDevice(c.TypeCode, c.Port, c.Serial);
        const QhxHandle handle = Activate(device);
        EXPECT_EQ(handle != 0, c.Activated) << c.TypeCode << " " << c.Port << " " << c.Serial;
        if (handle != 0) {
            const TQhxDeviceRecord record = Record(handle);
            EXPECT_EQ(record.Device, device);
            EXPECT_NE(record.Slots[0].Connection, 0u);
            EXPECT_EQ(record.Slots[1].Connection, 0u) << "an Ethernet-only device got a Wi-Fi connection";
            // Deactivating clears the record's Device but leaves the record readable, which the
            // next line relies on.
            RunOn([&] { Manager->DeactivateQhxDeviceHandle(handle); });
            EXPECT_EQ(Record(handle).Device, nullptr);
        }
    }
    // A port name that is no COM number: the device exists, without a connection.
    for (const char* port : {"COM0", "COM256"}) {
        // Unlike a bad serial, a bad port name does not stop the activation. ComNumber stays 0,
        // which stands for no serial port, where a device on COM3 has 3.
        const QhxHandle handle = Activate(AddDevice(577, port, "4B0000000103"));
        ASSERT_NE(handle, 0u) << port;
        EXPECT_EQ(Record(handle).Slots[0].Connection, 0u) << port;
        EXPECT_EQ(Record(handle).ComNumber, 0) << port;
    }
}

TEST_F(QhxDeviceActivationTest, OnASerialPortOnlyADeviceWithATwelveDigitSerialAndNoCorraMasterIsActivated) {
    // the port leads to a simulated controller, so only the activation rules can turn a device away
    const int sim = Sim.AddController(577, {0x4B, 0, 0, 0, 0x05, 0x01}, true, ActivationInstallationKey);
    {
        // Has to come before the first InquiryDevice, because the manager asks for the path when
        // it opens the port.
        std::lock_guard lock(Mutex);
        Com3Path = Sim.Info(sim).PtyPath;
    }
    // The first serial is well formed, so it is type 10 that is turned away on the serial port.
    // The other two have 11 and 13 digits.
    for (auto [typeCode, serial] : {std::pair<int32_t, const char*>{10, "4B0000000501"},
                                    {577, "4B000000050"},
                                    {577, "4B00000005011"}}) {
        TDevice* device = AddDevice(typeCode, "COM3", serial);
        // True says that a change was queued, not that the device was activated, so the handle has
        // to be checked separately.
        ASSERT_TRUE(Manager->InquiryDevice(device, true));
        EXPECT_EQ(NativeHandle(device), 0u) << typeCode << " " << serial;
    }

    // These twelve digits spell the six serial bytes of the simulated controller, 4B 00 00 00 05
    // 01, so this device finds an answer on the line.
    TDevice* device = AddDevice(577, "COM3", "4B0000000501");
    ASSERT_TRUE(Manager->InquiryDevice(device, true));
    const QhxHandle handle = NativeHandle(device);
    ASSERT_NE(handle, 0u);
    EXPECT_EQ(Record(handle).ComNumber, 3);
    ASSERT_TRUE(WaitFor([&] { return TypeReported(device, 577); }));
}

TEST_F(QhxDeviceActivationTest, AnEthernetControllerIsAskedForItsTypeOnFirstContact) {
    const int sim = Sim.AddController(577, {0x4B, 0, 0, 0, 0x02, 0x01}, false, ActivationInstallationKey);
    TDevice* device = AddDevice(577, "Ethernet", "4B0000000201");
    // TDeviceDriver::InquiryDevice below is given no manager, so the global one must be the
    // manager of this test.
    ASSERT_EQ(QhxConnectionManager(), Manager.get());
    ASSERT_TRUE(TDeviceDriver::InquiryDevice(device, true));
    // The device is already wanted and unchanged. InquiryDevice compares with what it was last
    // asked and returns false when there is nothing to do.
    EXPECT_FALSE(Manager->InquiryDevice(device, true)) << "nothing changed, yet a change was queued";
    const QhxHandle handle = NativeHandle(device);
    ASSERT_NE(handle, 0u);
    EXPECT_EQ(CountStates(device, 0), 1);

    // The controller speaks first; the library learns its address, the manager asks its type.
    uint16_t port = 0;
    // The settings ask for port 0, so the number the system chose is known only to the running
    // manager.
    RunOn([&] { port = Manager->GetUdpLocalPort(); });
    EXPECT_EQ(Sim.Execute("host " + std::to_string(sim) + " 127.0.0.1:" + std::to_string(port)), "ok");
    ASSERT_TRUE(WaitFor([&] { return TypeReported(device, 577); }));
    EXPECT_EQ(Record(handle).Slots[0].Status, ecsConnected);

    // A changed serial is a change: the old native device goes, a new one comes.
    InTransaction([&] { device->SetSerial("4B0000000202"); });
    ASSERT_TRUE(Manager->InquiryDevice(device, true));
    const QhxHandle second = NativeHandle(device);
    EXPECT_NE(second, 0u);
    // The library may give the new native device the old handle's number. If it does, the record
    // under that number belongs to the device again; if not, the old record must have let go of
    // it. Both outcomes pass this one comparison.
    EXPECT_EQ(Record(handle).Device == device, handle == second);
    ASSERT_TRUE(Manager->InquiryDevice(device, false));
    EXPECT_EQ(NativeHandle(device), 0u);
    EXPECT_EQ(Record(second).Device, nullptr);
    EXPECT_FALSE(Manager->InquiryDevice(device, false));
}

// Slot 0 is the wired connection and slot 1 the wireless one. The statuses are set by hand, so no
// controller has to be simulated.
TEST_F(QhxDeviceActivationTest, ADualDeviceUsesWiFiOnlyWhileTheWiredConnectionIsLost) {
    TDevice* device = AddDevice(582, "Ethernet", "4B0000000301");
    const QhxHandle handle = Activate(device);
    ASSERT_NE(handle, 0u);
    // The whole sequence is one job that calls the manager directly. Record or Activate would
    // queue a second job and wait for it on the very thread that has to run it.
    RunOn([&] {
        // Activate does not note the handle at the device, and GetCommandProtocol is given only
        // the device.
        dynamic_cast<TDeviceDriverSpecific*>(device->GetDriverSpecificInfo())->SetNativeHandle(handle);
        // A reference, not a copy, so that the checks in the loop see each change of CurrentSlot.
        // This works because the job runs on the manager's thread.
        const TQhxDeviceRecord& record = *Manager->GetDeviceRecord(handle);
        const QhxHandle wired = record.Slots[0].Connection, wireless = record.Slots[1].Connection;
        ASSERT_NE(wired, 0u);
        ASSERT_NE(wireless, 0u);
        auto inUse = [&] {
            return Manager->GetCommandProtocol(device) == record.Slots[1].CommandProtocol ? 1 : 0;
        };
        struct TStep {
            QhxHandle Connection;
            bool Active;
            int Slot;
        };
        // Wired up gives slot 0, and wireless up changes nothing. Wired down moves to slot 1;
        // wireless down as well falls back to slot 0, although neither is connected. Wireless
        // alone coming back takes slot 1, and wired coming back takes over again with slot 0.
        for (const TStep& step :
             {TStep{wired, true, 0}, TStep{wireless, true, 0}, TStep{wired, false, 1},
              TStep{wireless, false, 0}, TStep{wireless, true, 1}, TStep{wired, true, 0}}) {
            Manager->SetQhxConnectionStatus(step.Connection, step.Active);
            EXPECT_EQ(record.CurrentSlot, step.Slot);
            EXPECT_EQ(inUse(), step.Slot);
        }
        // a connection the manager no longer links is ignored
        Manager->DeactivateQhxDeviceHandle(handle);
        Manager->SetQhxConnectionStatus(wired, false);
    });
    // Lost only when both were lost, once.
    EXPECT_EQ(CountStates(device, dcsLost), 1);
}

TEST_F(QhxDeviceActivationTest, ASilentSerialControllerIsLostOnceAndAnswersAgain) {
    const int sim = Sim.AddController(577, {0x4B, 0, 0, 0, 0x04, 0x01}, true, ActivationInstallationKey);
    {
        std::lock_guard lock(Mutex);
        Com3Path = Sim.Info(sim).PtyPath;
    }
    // The period of 60000 ms is far longer than the test runs, so only the jump of the clock
    // further down can make the device count as lost.
    TDevice* device = AddDevice(577, "COM3", "4B0000000401", 60000);
    // No controller of the simulator has this serial. The device is here to hold the same port
    // open as a second user.
    TDevice* neighbour = AddDevice(577, "COM3", "4B0000000402", 60000);
    ASSERT_TRUE(Manager->InquiryDevice(device, true));
    ASSERT_TRUE(Manager->InquiryDevice(neighbour, true));
    const QhxHandle handle = NativeHandle(device);
    ASSERT_NE(handle, 0u);
    EXPECT_EQ(Record(handle).ComNumber, 3);
    ASSERT_TRUE(WaitFor([&] { return TypeReported(device, 577); }));

    // Silent for longer than its inquiry period: lost once, then asked again and again. The state
    // answers already on their way count as heard: the clock moves on only once they were taken, or
    // the last of them would be heard after the move.
    EXPECT_EQ(Sim.Execute("silent " + std::to_string(sim) + " on"), "ok");
    ASSERT_TRUE(
        WaitFor([&] { return Clock.Now() - Record(handle).LastAnswer > std::chrono::milliseconds(500); }));
    // Twice the inquiry period of 60000 ms, so the last answer is too old at the manager's next
    // look.
    Clock.OffsetMs += 120000;
    ASSERT_TRUE(WaitFor([&] { return CountStates(device, dcsLost) == 1; }));
    // A real pause, since nothing can be waited for when the point is that no second loss is
    // reported.
    std::this_thread::sleep_for(std::chrono::milliseconds(800));
    EXPECT_EQ(CountStates(device, dcsLost), 1);
    EXPECT_EQ(Record(handle).Slots[0].Status, ecsDisconnected);

    {
        // The report from the first contact would otherwise satisfy the wait below at once, before
        // the controller has answered again.
        std::lock_guard lock(Mutex);
        Types.clear();
    }
    EXPECT_EQ(Sim.Execute("silent " + std::to_string(sim) + " off"), "ok");
    ASSERT_TRUE(WaitFor([&] { return TypeReported(device, 577); }));
    EXPECT_EQ(Record(handle).Slots[0].Status, ecsConnected);

    // Two devices share the port; it closes with the second release.
    QhxHandle port = 0;
    // Tells whether the port is open by trying to build a connection on its handle: the library
    // gives 0 for a closed one. The native device made for this has a serial that neither device
    // uses, and everything created is closed again, the connection before its device.
    auto portUsable = [&] {
        bool usable = false;
        RunOn([&] {
            const TQhxNativeMdDeviceSerial serial{{0x4B, 0, 0, 0, 0x04, 0x09}};
            const QhxHandle probe = QhxApiNativeMcDevice_Create(&serial, 577);
            const QhxHandle connection = QhxApiMcConnectionRS232_Create(
                port, probe, Manager->CreateE1Protocol(9, 2, true), QhxApiAbrinMcProtocol_Create(), 0);
            usable = connection != 0;
            if (usable) QhxApiMcHandle_Close(connection);
            QhxApiMcHandle_Close(probe);
        });
        return usable;
    };
    // Opening a port that is already open gives its handle and adds a user, and the close takes
    // that user away again. The two devices remain the only holders, so the count is as before.
    RunOn([&] {
        port = Manager->OpenSerialPort(3);
        Manager->CloseSerialPort(3);
    });
    // One release leaves the neighbour as a user and the port open; the neighbour's release below
    // is the last one and closes it.
    ASSERT_TRUE(Manager->InquiryDevice(device, false));
    EXPECT_TRUE(portUsable());
    ASSERT_TRUE(Manager->InquiryDevice(neighbour, false));
    EXPECT_FALSE(portUsable());
}

TEST_F(QhxDeviceActivationTest, ASerialControllerThatReturnsIsPolledAndAskedForItsTypeAgain) {
    // the manager's thread goes on publishing after the test's body: the counter lives as long as the hook
    auto publishes = std::make_shared<std::atomic<int>>(0);
    Manager->SetControllerHooks(
        {{}, [publishes](TDevice*, const TQhxNativeMcSourceState*, int32_t) { ++*publishes; }, {}, {}});
    // a controller without enciphering on a serial line, known there by its bus id
    const int sim = Sim.AddController(20, {0x4B, 0, 0, 0, 0x05, 0x01}, true, {}, 3);
    {
        std::lock_guard lock(Mutex);
        Com3Path = Sim.Info(sim).PtyPath;
    }
    TDevice* device = nullptr;
    // No serial is set. The bus id 3 given here has to equal the one given to the simulated
    // controller, as it is all that ties the two together.
    InTransaction([&] {
        device = TDeviceDriver::AddNewDevice(20, "Tessornet_01", HostPort("COM3"), 3);
        ASSERT_NE(device, nullptr);
        // The test never moves the clock, so with this long period silence cannot be what makes
        // the device count as lost.
        device->SetInquiryPeriod(60000);
        device->SetInquiredState(isNormal);
    });
    ASSERT_TRUE(Manager->InquiryDevice(device, true));
    const QhxHandle handle = NativeHandle(device);
    ASSERT_NE(handle, 0u);
    ASSERT_TRUE(WaitFor([&] { return TypeReported(device, 20) && *publishes > 0; }));
    // in contact all along: no poll, and no further question
    EXPECT_EQ(Record(handle).PollJob, 0u);
    EXPECT_EQ(CountStates(device, dcsRestored), 0);

    // the framework took it for lost; its next publish brings it back
    {
        std::lock_guard lock(Mutex);
        Types.clear();
    }
    // Done on the manager's thread so that the state does not change in the middle of a publish
    // there.
    RunOn([&] { InTransaction([&] { device->SetInquiredState(isDisconnected); }); });
    ASSERT_TRUE(WaitFor([&] { return CountStates(device, dcsRestored) > 0; }));
    EXPECT_NE(Record(handle).PollJob, 0u);
    EXPECT_TRUE(WaitFor([&] { return TypeReported(device, 20); }));
}

using QhxConnectionSettingsTest = test::DriverModelTest;

// Works on the registry and the settings alone; no connection manager is started.
TEST_F(QhxConnectionSettingsTest, TheRegistryGivesPortFactoryKeyTraceLevelAndSerialPortPaths) {
    // Without a port map there is nothing to look paths up in, so SerialPortPath stays unset.
    TQhxConnectionSettings defaults = TQhxConnectionManager::ReadSettings(KordRegistry(), nullptr);
    EXPECT_EQ(defaults.UdpPort, 28002);
    EXPECT_EQ(defaults.FactoryKey, qhx::DefaultFactoryKey);
    EXPECT_FALSE(defaults.SerialPortPath);

    const std::string keyText = "00112233445566778899aabbccddeeff00112233445566778899AABBCCDDEEFF";
    // The digits mix lower and upper case to show that both are read. Byte 1 comes from the second
    // pair, 11, and byte 31 from the last, FF.
    ASSERT_TRUE(KordRegistry().SetString("", QhxFactoryKeyValue, keyText));
    ASSERT_TRUE(KordRegistry().SetInteger("", QhxUdpPortValue, 28102));
    ASSERT_TRUE(KordRegistry().SetInteger("", "QhxConnectionManagerDebugLevel", 2));
    // The process id keeps test runs side by side out of each other's folders.
    const auto folder =
        std::filesystem::temp_directory_path() / ("kord-qhx-ports-" + std::to_string(getpid()));
    std::filesystem::create_directories(folder / "class" / "ttyUSB0" / "device");
    TSerialPortMap ports(KordRegistry(), folder / "class", folder / "dev");
    const std::vector<std::string> names = ports.GetPortNames();
    ASSERT_EQ(names.size(), 1u);
    TQhxConnectionSettings read = TQhxConnectionManager::ReadSettings(KordRegistry(), &ports);
    // The folders are gone before SerialPortPath is called below, so the path has to come from
    // what the map already knows.
    std::filesystem::remove_all(folder);
    EXPECT_EQ(read.UdpPort, 28102);
    EXPECT_EQ(read.FactoryKey[1], 0x11);
    EXPECT_EQ(read.FactoryKey[31], 0xFF);
    // ReadSettings does more than return values: it also sets the trace level in the process-wide
    // tracer, which is why the test puts it back at the end.
    EXPECT_EQ(TTracer::GetInstance().GetDebugLevel("QhxConnectionManager"), 2);
    ASSERT_TRUE(read.SerialPortPath);
    EXPECT_EQ(read.SerialPortPath(names[0]), (folder / "dev" / "ttyUSB0").string());
    EXPECT_EQ(read.SerialPortPath("COM255"), "");

    // Values that cannot be used stop the start with a clear reason that holds no key.
    for (const std::string& bad : {keyText.substr(1), keyText.substr(0, 63) + "G"}) {
        ASSERT_TRUE(KordRegistry().SetString("", QhxFactoryKeyValue, bad));
        const std::string message =
            test::MessageOf([] { TQhxConnectionManager::ReadSettings(KordRegistry(), nullptr); });
        EXPECT_EQ(message, "The registry value QhxFactoryKey must be 64 hexadecimal digits");
    }
    // Replaces the bad key, so that the errors below come from the port and not from the key.
    ASSERT_TRUE(KordRegistry().SetString("", QhxFactoryKeyValue, ""));
    // The values just outside 1 to 65535. Port 0 is refused from the registry, although the
    // fixtures set it directly in the settings to get a free port.
    for (int port : {0, 65536}) {
        ASSERT_TRUE(KordRegistry().SetInteger("", QhxUdpPortValue, port));
        EXPECT_THROW(TQhxConnectionManager::ReadSettings(KordRegistry(), nullptr), std::runtime_error)
            << port;
    }
    ASSERT_TRUE(KordRegistry().SetInteger("", QhxUdpPortValue, 28002));
    ASSERT_TRUE(KordRegistry().SetInteger("", "QhxConnectionManagerDebugLevel", 0));
    TTracer::GetInstance().SetDebugLevel("QhxConnectionManager", 0);
}

} // namespace
} // namespace kord
