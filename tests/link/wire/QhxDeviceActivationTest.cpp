// Devices of the model activated by the connection manager against simulated controllers over loopback
// UDP and a pseudo-terminal: which devices get a native device and connections, the connection in use
// of a device with two, serial state polling and its loss, and the type and version asked on contact.
#include "QhxSimulatorFixture.h"

#include "core/hardware/Host.h"
#include "hwapi/simulator/Simulator.h"
#include "link/framework/DeviceDriverData.h"
#include "link/wire/QhxConnectionManager.h"
#include "link/wire/SerialPortMap.h"
#include "support/WaitFor.h"

#include <atomic>
#include <filesystem>
#include <gtest/gtest.h>
#include <mutex>
#include <unistd.h>

namespace kord {
namespace {

using test::WaitFor;

// Activates devices of the model through the connection manager and checks both ends: the
// manager's record of the native device, and the connection states and type reports that come
// back. A test creates a device in a transaction, hands it over with InquiryDevice or Activate,
// then drives the simulated controller and waits for the reports. Tests that need a working COM3
// first store its path under Mutex, since the manager looks it up from its own thread. The last
// test reads settings from the registry without a running manager.
class QhxDeviceActivationTest : public test::QhxSimulatorTest {
protected:
    void AdjustSettings(TQhxConnectionSettings& settings) override {
        // Called when a port is opened, on the manager's thread, while the test thread assigns
        // Com3Path; hence the lock. The path is returned as a copy, so it stays valid after the
        // lock is released.
        settings.SerialPortPath = [this](const std::string& name) {
            std::lock_guard lock(Mutex);
            return name == "COM3" ? Com3Path : std::string();
        };
        // Short delays keep the tests quick: a device in contact is polled every 50 ms, a lost one
        // every 200 ms.
        settings.StateDelayMs = 50;
        settings.LostStateDelayMs = 200;
    }
    // COM0 and COM256 exist as ports of the host in the model, though neither gives a usable COM
    // number.
    std::vector<std::string> HostPortNames() const override { return {"Ethernet", "COM3", "COM0", "COM256"}; }

    TDevice* AddDevice(int32_t typeCode, const std::string& portName, const std::string& serial,
                       int32_t inquiryPeriodMs = 1000) {
        TDevice* device = nullptr;
        // Serial and inquiry period are set in the transaction that creates the device, so it is
        // complete when the transaction ends.
        InTransaction([&] {
            device = TDeviceDriver::AddNewDevice(typeCode, "Tessornet_01", HostPort(portName), 0);
            ASSERT_NE(device, nullptr);
            device->SetSerial(serial);
            device->SetInquiryPeriod(inquiryPeriodMs);
        });
        return device;
    }

    // Goes past InquiryDevice straight to the sessions: the data is copied from the model on the
    // test thread and only the copy reaches the manager's thread. Returns 0 for a device that is
    // turned away. The handle is not stored in the device, so a test that needs it there sets it
    // itself.
    QhxHandle Activate(TDevice* device) {
        const TQhxActivation copy = TQhxDeviceSessions::ActivationOf(device);
        QhxHandle handle = 0;
        RunOn([&] { handle = Manager->Sessions().ActivateQhxDevice(copy); });
        return handle;
    }

    std::string Com3Path;
};

TEST_F(QhxDeviceActivationTest, DevicesThatCannotBeReachedGetNoNativeDevice) {
    struct TCase {
        int32_t TypeCode;
        const char* Port;
        const char* Serial;
        bool Activated;
    };
    // Type 10 is refused on COM3 but accepted on Ethernet. The refused serials of type 577 have 11
    // digits, 13 digits and a G among 12 characters; lower-case hexadecimal digits are accepted.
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
            RunOn([&] { Manager->Sessions().DeactivateQhxDeviceHandle(handle); });
            // After deactivation the handle leads to no device any more, and Record answers with a
            // null device.
            EXPECT_EQ(Record(handle).Device, nullptr);
        }
    }
    // A port name that is no COM number: the device exists, without a connection.
    for (const char* port : {"COM0", "COM256"}) {
        const QhxHandle handle = Activate(AddDevice(577, port, "4B0000000103"));
        ASSERT_NE(handle, 0u) << port;
        EXPECT_EQ(Record(handle).Slots[0].Connection, 0u) << port;
        // 0 stands for no serial port, as neither name yields a number from 1 to 255.
        EXPECT_EQ(Record(handle).ComNumber, 0) << port;
    }
}

TEST_F(QhxDeviceActivationTest, OnASerialPortOnlyADeviceWithATwelveDigitSerialAndNoCorraMasterIsActivated) {
    // the port leads to a simulated controller, so only the activation rules can turn a device away
    const int sim = Sim.AddController(577, {0x4B, 0, 0, 0, 0x05, 0x01}, true, test::SimulatorInstallationKey);
    {
        std::lock_guard lock(Mutex);
        Com3Path = Sim.Info(sim).PtyPath;
    }
    // Each case breaks one rule and keeps the others: type 10 with a good serial, then type 577
    // with 11 and with 13 digits.
    for (auto [typeCode, serial] : {std::pair<int32_t, const char*>{10, "4B0000000501"},
                                    {577, "4B000000050"},
                                    {577, "4B00000005011"}}) {
        TDevice* device = AddDevice(typeCode, "COM3", serial);
        // True says only that a change was queued, not that a native device came of it; the handle
        // below shows that.
        ASSERT_TRUE(Manager->InquiryDevice(device, true));
        EXPECT_EQ(NativeHandle(device), 0u) << typeCode << " " << serial;
    }

    // The same port and serial as in the first refused case, so the type alone makes the
    // difference.
    TDevice* device = AddDevice(577, "COM3", "4B0000000501");
    ASSERT_TRUE(Manager->InquiryDevice(device, true));
    const QhxHandle handle = NativeHandle(device);
    ASSERT_NE(handle, 0u);
    EXPECT_EQ(Record(handle).ComNumber, 3);
    ASSERT_TRUE(WaitFor([&] { return TypeReported(device, 577, 0x0100); }));
}

TEST_F(QhxDeviceActivationTest, AnEthernetControllerIsAskedForItsTypeOnFirstContact) {
    const int sim =
        Sim.AddController(577, {0x4B, 0, 0, 0, 0x02, 0x01}, false, test::SimulatorInstallationKey);
    TDevice* device = AddDevice(577, "Ethernet", "4B0000000201");
    // The driver's static InquiryDevice is given no manager, so the registered one has to be this
    // fixture's.
    ASSERT_EQ(QhxConnectionManager(), Manager.get());
    ASSERT_TRUE(TDeviceDriver::InquiryDevice(device, true));
    EXPECT_FALSE(Manager->InquiryDevice(device, true)) << "nothing changed, yet a change was queued";
    const QhxHandle handle = NativeHandle(device);
    ASSERT_NE(handle, 0u);
    EXPECT_EQ(CountConnectionStates(device, 0), 1);

    // The controller speaks first; the library learns its address, the manager asks its type.
    uint16_t port = 0;
    // The controller has to be told where to send, and the port is asked for on the manager's
    // thread.
    RunOn([&] { port = Manager->GetUdpLocalPort(); });
    EXPECT_EQ(Sim.Execute("host " + std::to_string(sim) + " 127.0.0.1:" + std::to_string(port)), "ok");
    ASSERT_TRUE(WaitFor([&] { return TypeReported(device, 577, 0x0100); }));
    EXPECT_EQ(Record(handle).Slots[0].Status, ecsConnected);

    // A changed serial is a change: the old native device goes, a new one comes.
    InTransaction([&] { device->SetSerial("4B0000000202"); });
    ASSERT_TRUE(Manager->InquiryDevice(device, true));
    const QhxHandle second = NativeHandle(device);
    EXPECT_NE(second, 0u);
    // The library may give the new device the old handle value again. The record under the old
    // handle therefore belongs to the device exactly when the two handles are equal.
    EXPECT_EQ(Record(handle).Device == device, handle == second);
    ASSERT_TRUE(Manager->InquiryDevice(device, false));
    EXPECT_EQ(NativeHandle(device), 0u);
    EXPECT_EQ(Record(second).Device, nullptr);
    EXPECT_FALSE(Manager->InquiryDevice(device, false));
}

TEST_F(QhxDeviceActivationTest, ADualDeviceUsesWiFiOnlyWhileTheWiredConnectionIsLost) {
    TDevice* device = AddDevice(582, "Ethernet", "4B0000000301");
    const QhxHandle handle = Activate(device);
    ASSERT_NE(handle, 0u);
    // Everything runs in one call on the manager's thread, so no other work there can change the
    // record between a step and its checks.
    RunOn([&] {
        // Activate leaves the device without its handle, and GetCommandProtocol below is given
        // only the device.
        dynamic_cast<TDeviceDriverSpecific*>(device->GetDriverSpecificInfo())->SetNativeHandle(handle);
        const TQhxDeviceRecord& record = *Manager->Sessions().GetDeviceRecord(handle);
        // Copied out of the record, because one of them is used again after the device was
        // deactivated and the record must no longer be touched.
        const QhxHandle wired = record.Slots[0].Connection, wireless = record.Slots[1].Connection;
        ASSERT_NE(wired, 0u);
        ASSERT_NE(wireless, 0u);
        auto inUse = [&] {
            return Manager->Sessions().GetCommandProtocol(device) == record.Slots[1].CommandProtocol ? 1 : 0;
        };
        struct TStep {
            QhxHandle Connection;
            bool Active;
            int Slot;
        };
        // Wired up selects slot 0, and Wi-Fi coming up changes nothing. Wired down moves to slot
        // 1; with Wi-Fi down as well both are lost and the choice falls back to 0. Wi-Fi alone
        // gives 1 again, until the wired connection returns and takes over.
        for (const TStep& step :
             {TStep{wired, true, 0}, TStep{wireless, true, 0}, TStep{wired, false, 1},
              TStep{wireless, false, 0}, TStep{wireless, true, 1}, TStep{wired, true, 0}}) {
            Manager->Sessions().SetQhxConnectionStatus(step.Connection, step.Active);
            EXPECT_EQ(record.CurrentSlot, step.Slot);
            EXPECT_EQ(inUse(), step.Slot);
        }
        // a connection the manager no longer links is ignored
        Manager->Sessions().DeactivateQhxDeviceHandle(handle);
        Manager->Sessions().SetQhxConnectionStatus(wired, false);
    });
    // Lost only when both were lost, once.
    EXPECT_EQ(CountConnectionStates(device, dcsLost), 1);
}

TEST_F(QhxDeviceActivationTest, ASilentSerialControllerIsLostOnceAndAnswersAgain) {
    const int sim = Sim.AddController(577, {0x4B, 0, 0, 0, 0x04, 0x01}, true, test::SimulatorInstallationKey);
    {
        std::lock_guard lock(Mutex);
        Com3Path = Sim.Info(sim).PtyPath;
    }
    TDevice* device = AddDevice(577, "COM3", "4B0000000401", 60000);
    // No simulated controller has this serial. The device is there to hold the shared port open as
    // a second user.
    TDevice* neighbour = AddDevice(577, "COM3", "4B0000000402", 60000);
    ASSERT_TRUE(Manager->InquiryDevice(device, true));
    ASSERT_TRUE(Manager->InquiryDevice(neighbour, true));
    const QhxHandle handle = NativeHandle(device);
    ASSERT_NE(handle, 0u);
    EXPECT_EQ(Record(handle).ComNumber, 3);
    ASSERT_TRUE(WaitFor([&] { return TypeReported(device, 577, 0x0100); }));

    // Silent for longer than its inquiry period: lost once, then asked again and again. The state
    // answers already on their way count as heard: the clock moves on only once they were taken, or
    // the last of them would be heard after the move.
    EXPECT_EQ(Sim.Execute("silent " + std::to_string(sim) + " on"), "ok");
    // At one poll every 50 ms, 500 ms without an answer means that about ten polls went
    // unanswered, so nothing is left on its way.
    ASSERT_TRUE(WaitFor([&] { return Now() - Record(handle).LastAnswer > std::chrono::milliseconds(500); }));
    // Twice the inquiry period of 60000 ms, so the device counts as silent for too long without a
    // real wait of a minute.
    ClockOffsetMs += 120000;
    ASSERT_TRUE(WaitFor([&] { return CountConnectionStates(device, dcsLost) == 1; }));
    // At 200 ms between polls of a lost device this covers about four of them, and none may report
    // the loss again.
    std::this_thread::sleep_for(std::chrono::milliseconds(800));
    EXPECT_EQ(CountConnectionStates(device, dcsLost), 1);
    EXPECT_EQ(Record(handle).Slots[0].Status, ecsDisconnected);

    {
        std::lock_guard lock(Mutex);
        // The first type report is still stored; without clearing it the wait below would succeed
        // before the controller had spoken.
        TypeReports.clear();
    }
    EXPECT_EQ(Sim.Execute("silent " + std::to_string(sim) + " off"), "ok");
    ASSERT_TRUE(WaitFor([&] { return TypeReported(device, 577, 0x0100); }));
    EXPECT_EQ(Record(handle).Slots[0].Status, ecsConnected);

    // Two devices share the port; it closes with the second release.
    QhxHandle port = 0;
    // Tries a connection over the port with a throwaway device, whose serial belongs to neither of
    // the two, and closes both again. A closed port gives handle 0.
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
    // Opened only to learn the handle: an open port returns the one it has. The close straight
    // after restores the count, from 2 to 3 and back to 2, so the two devices remain the only
    // users.
    RunOn([&] {
        port = Manager->Sessions().OpenSerialPort(3);
        Manager->Sessions().CloseSerialPort(3);
    });
    ASSERT_TRUE(Manager->InquiryDevice(device, false));
    EXPECT_TRUE(portUsable());
    ASSERT_TRUE(Manager->InquiryDevice(neighbour, false));
    EXPECT_FALSE(portUsable());
}

TEST_F(QhxDeviceActivationTest, ASerialControllerThatReturnsIsPolledAndAskedForItsTypeAgain) {
    // the manager's thread goes on publishing after the test's body: the counter lives as long as the hook
    auto publishes = std::make_shared<std::atomic<int>>(0);
    // Only the second hook is set. It shares ownership of the counter, so a late publish never
    // writes to a local that is gone.
    Manager->SetControllerHooks(
        {{}, [publishes](TDevice*, const TQhxNativeMcSourceState*, int32_t) { ++*publishes; }, {}, {}});
    // a controller without enciphering on a serial line, known there by its bus id
    const int sim = Sim.AddController(20, {0x4B, 0, 0, 0, 0x05, 0x01}, true, {}, 3);
    {
        std::lock_guard lock(Mutex);
        Com3Path = Sim.Info(sim).PtyPath;
    }
    TDevice* device = nullptr;
    InTransaction([&] {
        // No serial is set. The last argument, bus id 3, matches the one given to the simulated
        // controller and is what identifies it on the line.
        device = TDeviceDriver::AddNewDevice(20, "Tessornet_01", HostPort("COM3"), 3);
        ASSERT_NE(device, nullptr);
        device->SetInquiryPeriod(60000);
        // Starts the device as one in contact, so that the first answers are no restoration and
        // start no poll.
        device->SetInquiredState(isNormal);
    });
    ASSERT_TRUE(Manager->InquiryDevice(device, true));
    const QhxHandle handle = NativeHandle(device);
    ASSERT_NE(handle, 0u);
    ASSERT_TRUE(WaitFor([&] { return TypeReported(device, 20, 0x0100) && *publishes > 0; }));
    // in contact all along: no poll, and no further question
    EXPECT_EQ(Record(handle).PollJob, 0u);
    EXPECT_EQ(CountConnectionStates(device, dcsRestored), 0);

    // the framework took it for lost; its next publish brings it back
    {
        std::lock_guard lock(Mutex);
        TypeReports.clear();
    }
    // Done on the manager's thread, so the change cannot fall into the middle of a publish being
    // handled there.
    RunOn([&] { InTransaction([&] { device->SetInquiredState(isDisconnected); }); });
    ASSERT_TRUE(WaitFor([&] { return CountConnectionStates(device, dcsRestored) > 0; }));
    EXPECT_NE(Record(handle).PollJob, 0u);
    EXPECT_TRUE(WaitFor([&] { return TypeReported(device, 20, 0x0100); }));
}

using QhxConnectionSettingsTest = test::DriverModelTest;

TEST_F(QhxConnectionSettingsTest, TheRegistryGivesPortFactoryKeyTraceLevelAndSerialPortPaths) {
    // Without a port map the settings carry no path lookup at all, which is why SerialPortPath is
    // tested as empty below.
    TQhxConnectionSettings defaults = TQhxConnectionManager::ReadSettings(KordRegistry(), nullptr);
    EXPECT_EQ(defaults.UdpPort, 28002);
    EXPECT_EQ(defaults.FactoryKey, qhx::DefaultFactoryKey);
    EXPECT_FALSE(defaults.SerialPortPath);

    // The first half is in lower case and the second in upper case, so both spellings are covered.
    // Byte 1 reads as 0x11 and byte 31 as 0xFF.
    const std::string keyText = "00112233445566778899aabbccddeeff00112233445566778899AABBCCDDEEFF";
    ASSERT_TRUE(KordRegistry().SetString("", QhxFactoryKeyValue, keyText));
    ASSERT_TRUE(KordRegistry().SetInteger("", QhxUdpPortValue, 28102));
    ASSERT_TRUE(KordRegistry().SetInteger("", "QhxConnectionManagerDebugLevel", 2));
    // The process id keeps test programs that run side by side out of each other's folder.
    const auto folder =
        std::filesystem::temp_directory_path() / ("kord-qhx-ports-" + std::to_string(getpid()));
    // Imitates the system's device tree with one serial port. The "dev" folder is not created,
    // since the path into it is only put together and never opened.
    std::filesystem::create_directories(folder / "class" / "ttyUSB0" / "device");
    TSerialPortMap ports(KordRegistry(), folder / "class", folder / "dev");
    const std::vector<std::string> names = ports.GetPortNames();
    ASSERT_EQ(names.size(), 1u);
    TQhxConnectionSettings read = TQhxConnectionManager::ReadSettings(KordRegistry(), &ports);
    std::filesystem::remove_all(folder);
    EXPECT_EQ(read.UdpPort, 28102);
    EXPECT_EQ(read.FactoryKey[1], 0x11);
    EXPECT_EQ(read.FactoryKey[31], 0xFF);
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
    // Replaces the bad key, which would otherwise make ReadSettings throw and hide whether the
    // port was checked.
    ASSERT_TRUE(KordRegistry().SetString("", QhxFactoryKeyValue, ""));
    // The two values just outside the usable range of 1 to 65535.
    for (int port : {0, 65536}) {
        ASSERT_TRUE(KordRegistry().SetInteger("", QhxUdpPortValue, port));
        EXPECT_THROW(TQhxConnectionManager::ReadSettings(KordRegistry(), nullptr), std::runtime_error)
            << port;
    }
    ASSERT_TRUE(KordRegistry().SetInteger("", QhxUdpPortValue, 28002));
    ASSERT_TRUE(KordRegistry().SetInteger("", "QhxConnectionManagerDebugLevel", 0));
    // ReadSettings passed the registry's level on to the shared tracer, so both places are put
    // back to 0 for later tests.
    TTracer::GetInstance().SetDebugLevel("QhxConnectionManager", 0);
}

} // namespace
} // namespace kord
