// The device manager over a real database, with a connection manager on a free loopback port that
// records what it is asked to activate.
#include "DeviceManagerFixture.h"

#include "core/database/OBClient.h"
#include "core/database/objects/ClassDefinitions.h"
#include "core/hardware/Controller.h"
#include "core/hardware/DeviceDriver.h"
#include "core/hardware/HandledElement.h"
#include "core/hardware/Host.h"
#include "core/hardware/Port.h"
#include "core/model/Root.h"
#include "core/registry/KordRegistry.h"
#include "core/settings/Settings.h"
#include "link/framework/DeviceDriver.h"
#include "link/framework/DriverSet.h"
#include "link/framework/DriverTable.h"
#include "link/framework/DriverUnit.h"
#include "link/framework/Packet95.h"
#include "link/managers/DeviceManager.h"
#include "link/managers/WatchDog.h"
#include "link/wire/QhxConnectionManager.h"

#include <algorithm>
#include <cstdint>
#include <future>
#include <gtest/gtest.h>
#include <map>
#include <memory>
#include <mutex>

using namespace kord;
using namespace kord::test;

namespace {

class DeviceManagerTest : public DeviceManagerFixture {
protected:
    // The stored text of the installation key, as any client reads it from the database.
    std::string StoredKeyText() {
        TClient workstation(ConnectionString());
        std::string text;
        workstation.InTransaction([&] {
            Root().Reset();
            Root().Initialize(*workstation.Storage);
            text = std::get<std::string>(GetFieldValue(*Settings, _Settings_SystemKeyString));
            Root().Reset();
        });
        InTransaction(*Storage, [&] { Root().Initialize(*Storage); });
        return text;
    }
};

TEST_F(DeviceManagerTest, AZeroKeyIsReplacedAndStoredSealedAndTheHeaderKeyDerivedFromIt) {
    InTransaction(*Storage, [&] { SetFieldValue(*Settings, _Settings_SystemKeyString, std::string()); });
    StartManager();
    const TQhxKey key = Connections->GetInstallationKey();
    ASSERT_NE(key, ZeroGostKey);
    EXPECT_EQ(Settings->GetSystemKey(), key);
    // Neither this client nor a workstation finds the key's digits in what is stored.
    const std::string hex = SystemKeyToText(key);
    const std::string stored = StoredKeyText();
    EXPECT_FALSE(stored.empty());
    EXPECT_EQ(stored.find(hex), std::string::npos);
    // The 95-protocol header key comes from the installation key, not from the public identifier.
    EXPECT_EQ(GetPacket95HeaderKey(), DerivePacket95HeaderKey(key));
    const auto guid = Settings->GetSystemGUID();
    EXPECT_FALSE(std::equal(guid.begin(), guid.begin() + 9, GetPacket95HeaderKey().begin()));
}

TEST_F(DeviceManagerTest, ASetKeyIsHandedOnAndNothingIsWritten) {
    const TSystemKey key = Settings->GetSystemKey();
    ASSERT_NE(key, TSystemKey{});
    const std::string before = StoredKeyText();
    StartManager();
    EXPECT_EQ(Connections->GetInstallationKey(), key);
    EXPECT_EQ(StoredKeyText(), before);
}

TEST_F(DeviceManagerTest, SerialDevicesAreActivatedOnlyBehindAControllerUnlessEnabled) {
    ASSERT_FALSE(KordRegistry().Data()->SerialDeviceEnabled);
    StartManager();
    ASSERT_NE(Host, nullptr);
    TDevice* direct = nullptr;
    TDevice* corra = nullptr;
    TDevice* behind = nullptr;
    {
        // The manager hears of each new controller; the table below is checked once all exist.
        TWindowNotifierLock notifications;
        InTransaction(*Storage, [&] {
            corra = TDeviceDriver::AddNewDevice(10, "Tessornet_01", HostPort("Ethernet"), 0);
            ASSERT_NE(corra, nullptr);
            corra->SetSerial("4B0000003401");
            TDeviceDriver::CreatePortsByNames(corra, {"Bus"}, {2});
            TPort* bus = corra->GetPortByMedia(2);
            ASSERT_NE(bus, nullptr);
            behind = TDeviceDriver::AddNewDevice(20, "Tessornet_01 reader", bus, 1);
            ASSERT_NE(behind, nullptr);
            // A type-20 device straight on a host port talks for itself.
            TPort* serialPort = nullptr;
            for (int32_t i = 0; i < Host->GetPorts()->GetCount(); ++i)
                if (Host->GetPorts()->GetPorts(i)->GetName() != "Ethernet")
                    serialPort = Host->GetPorts()->GetPorts(i);
            if (!serialPort) {
                TDeviceDriver::CreatePortsByNames(Host, {"Ethernet", "COM1"}, {});
                serialPort = HostPort("COM1");
            }
            ASSERT_NE(serialPort, nullptr);
            direct = TDeviceDriver::AddNewDevice(20, "Tessornet_01 direct", serialPort, 0);
            ASSERT_NE(direct, nullptr);
        });
    }
    ASSERT_EQ(direct->GetServiceDevice(), direct);
    ASSERT_EQ(behind->GetServiceDevice(), corra);
    Manager->InquiryDevices(true);
    EXPECT_EQ(Connections->Last(direct), 0);
    EXPECT_EQ(Connections->Last(corra), 1);
    EXPECT_EQ(Connections->Last(behind), 1);

    // Deleting a controller deactivates it. (The queued activations are done first: the connection
    // manager's thread holds no reference to the device it activates.)
    Drain();
    InTransaction(*Storage, [&] { corra->Destroy(); });
    EXPECT_EQ(Connections->Last(corra), 0);
    Drain();
}

TEST_F(DeviceManagerTest, AControllerDeletedBeforeItsQueuedActivationRunsIsNeverActivated) {
    StartManager();
    Manager->InquiryDevices(true);
    Drain();
    // The connection manager's thread is held, so the activation stays queued while the controller goes.
    std::promise<void> release;
    Connections->CallAsync("Hold", [held = release.get_future().share()] { held.wait(); });
    TDevice* controller = nullptr;
    InTransaction(*Storage, [&] {
        controller = TDeviceDriver::AddNewDevice(577, "Tessornet_01", HostPort("Ethernet"), 0);
        ASSERT_NE(controller, nullptr);
        controller->SetSerial("4B0000003501");
    });
    ASSERT_EQ(Connections->Last(controller), 1);
    const auto gone = reinterpret_cast<std::uintptr_t>(controller);
    InTransaction(*Storage, [&] { controller->Destroy(); });
    EXPECT_EQ(Connections->Last(controller), 0);
    release.set_value();
    Drain();
    // No native device was made for the freed controller.
    std::promise<std::vector<std::uintptr_t>> recorded;
    Connections->CallAsync("Records", [&] {
        std::vector<std::uintptr_t> devices;
        for (QhxHandle handle = 1;
             const TQhxDeviceRecord* record = Connections->Sessions().GetDeviceRecord(handle); ++handle)
            devices.push_back(reinterpret_cast<std::uintptr_t>(record->Device));
        recorded.set_value(devices);
    });
    const std::vector<std::uintptr_t> devices = recorded.get_future().get();
    EXPECT_EQ(std::count(devices.begin(), devices.end(), gone), 0);
}

TEST_F(DeviceManagerTest, TheManagerTakesAndGivesBackTheModelsHooks) {
    EXPECT_FALSE(EnableDeviceManagement.load());
    const auto activator = GetCardActivator();
    StartManager();
    EXPECT_TRUE(EnableDeviceManagement.load());
    EXPECT_NE(GetCardActivator(), activator);
    EXPECT_NE(Host, nullptr);
    Manager.reset();
    EXPECT_FALSE(EnableDeviceManagement.load());
    EXPECT_EQ(GetCardActivator(), activator);
    EXPECT_FALSE(TWatchDog::GetSingleton().GetActive());
}

} // namespace
