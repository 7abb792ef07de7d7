// Devices that announce themselves to the connection manager over loopback UDP, with the database
// client connected: found devices for the operator, elevator readers of the tree, and announces that
// are refused for their key or dropped as forged.
#include "QhxSimulatorFixture.h"

#include "core/database/OBClient.h"
#include "core/hardware/CheckedDevice.h"
#include "core/hardware/Host.h"
#include "core/hardware/Port.h"
#include "core/model/Root.h"
#include "hwapi/simulator/Simulator.h"
#include "link/framework/DeviceDriver.h"
#include "link/framework/DeviceDriverData.h"
#include "link/framework/DriverSet.h"
#include "link/framework/DriverTable.h"
#include "link/framework/DriverUnit.h"
#include "link/wire/QhxConnectionManager.h"
#include "support/WaitFor.h"

using namespace kord;
using namespace kord::test;

namespace {

class QhxDeviceAnnounceTest : public QhxClientTest {
protected:
    void TearDown() override {
        CheckedDevices = nullptr;
        QhxClientTest::TearDown();
    }
    // Quick answers: no test here waits on a slow one.
    void AdjustSettings(TQhxConnectionSettings& settings) override {
        settings.LibrarySettings = LoopbackSettings(150, 1).LibrarySettings;
    }
    bool ManagesDevices() const override { return false; }

    // A controller of the simulator that sends its publishes and announces to the manager.
    int AddAnnouncer(uint16_t typeCode, const qhx::TSerial& serial, std::optional<TQhxKey> key) {
        const int sim = Sim.AddController(typeCode, serial, false, key);
        EXPECT_TRUE(PointAtManager(Sim, sim));
        return sim;
    }
    void Announce(int sim) {
        ASSERT_EQ(Sim.Execute("announce " + std::to_string(sim)), "ok");
        // the announce was handled once the manager's queue behind it is empty
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        RunOn([] {});
    }
    // The found devices as the database holds them.
    std::vector<std::pair<std::string, double>> Found() {
        std::vector<std::pair<std::string, double>> found;
        InTransaction(*Storage, [&] {
            for (int32_t i = 0; i < CheckedDevices->GetCount(); ++i) {
                TCheckedDevice* record = CheckedDevices->GetCheckedDevices(i);
                found.emplace_back(record->GetSerial(), record->GetLastAnnounceTime());
            }
        });
        return found;
    }
    uint64_t Forged() {
        TQhxApiStatistics statistics{};
        RunOn([&] { QhxApiManager_GetStatistics(&statistics); });
        return statistics.DroppedForged;
    }
};

TEST_F(QhxDeviceAnnounceTest, AnUnpairedControllerBecomesOneFoundDeviceThatLaterAnnouncesUpdate) {
    const int sim = AddAnnouncer(577, {0x4B, 0, 0, 0, 0x31, 0x01}, std::nullopt);
    Announce(sim);
    ASSERT_TRUE(WaitFor([&] { return Found().size() == 1; }));
    auto first = Found();
    EXPECT_EQ(first[0].first, "4B0000003101");
    InTransaction(*Storage, [&] {
        TCheckedDevice* record = CheckedDevices->GetCheckedDevices(0);
        EXPECT_EQ(record->GetTypeCode(), 577);
        EXPECT_EQ(record->GetPort(), HostPort());
        EXPECT_EQ(record->GetVersion(), 0x0100);
        EXPECT_TRUE(record->GetShouldCreate());
    });

    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    Announce(sim);
    ASSERT_TRUE(WaitFor([&] { return Found()[0].second > first[0].second; }));
    EXPECT_EQ(Found().size(), 1u);
    EXPECT_EQ(Manager->GetRefusedAnnounces(), 0u);
}

TEST_F(QhxDeviceAnnounceTest, FactoryKeyAnnouncesOfPairedSerialsAndForgedOnesChangeNothing) {
    InTransaction(*Storage, [&] {
        TDevice* device = TDeviceDriver::AddNewDevice(577, "Tessornet_01", HostPort(), 0);
        device->SetSerial("4B0000003201");
    });
    const int impostor = AddAnnouncer(577, {0x4B, 0, 0, 0, 0x32, 0x01}, std::nullopt);
    Announce(impostor);
    ASSERT_TRUE(WaitFor([&] { return Manager->GetRefusedAnnounces() == 1; }));

    const uint64_t forgedBefore = Forged();
    TQhxKey otherKey = SimulatorInstallationKey;
    otherKey[0] ^= 0xFF;
    const int forger = AddAnnouncer(577, {0x4B, 0, 0, 0, 0x32, 0x02}, otherKey);
    Announce(forger);
    ASSERT_TRUE(WaitFor([&] { return Forged() > forgedBefore; }));
    EXPECT_TRUE(Found().empty());
    EXPECT_EQ(Manager->GetRefusedAnnounces(), 1u);
    InTransaction(*Storage, [&] { EXPECT_EQ(Devices->GetCount(), 2); });
}

TEST_F(QhxDeviceAnnounceTest, AnElevatorReaderOfTheInstallationTakesTheReaderPlaceOnItsBus) {
    // a reader of this installation that the tree does not hold yet is created on the port
    const int first = AddAnnouncer(594, {0x4B, 0, 0, 0, 0x33, 0x01}, SimulatorInstallationKey);
    Announce(first);
    TDevice* created = nullptr;
    ASSERT_TRUE(WaitFor([&] {
        InTransaction(*Storage, [&] { created = Devices->FindDeviceBySerial(_Device, "4B0000003301"); });
        return created != nullptr;
    }));
    EXPECT_EQ(created->GetTypeCode(), 594);
    EXPECT_EQ(created->GetConnectedPort(), HostPort());

    // another type announcing on that bus changes the reader's type instead of adding a device
    const int second = AddAnnouncer(593, {0x4B, 0, 0, 0, 0x33, 0x02}, SimulatorInstallationKey);
    Announce(second);
    ASSERT_TRUE(WaitFor([&] {
        int32_t type = 0;
        InTransaction(*Storage, [&] { type = created->GetTypeCode(); });
        return type == 593;
    }));
    InTransaction(*Storage, [&] { EXPECT_EQ(Devices->GetCount(), 2); });
    EXPECT_TRUE(Found().empty());

    // under the factory key the same reader is only proposed
    const int unpaired = AddAnnouncer(594, {0x4B, 0, 0, 0, 0x33, 0x03}, std::nullopt);
    Announce(unpaired);
    ASSERT_TRUE(WaitFor([&] { return Found().size() == 1; }));
    InTransaction(*Storage, [&] { EXPECT_EQ(Devices->GetCount(), 2); });
}

TEST_F(QhxDeviceAnnounceTest, ADeviceWithoutSerialIsFoundByItsBusIdOnItsMastersPort) {
    TDevice* master = nullptr;
    TPort* bus = nullptr;
    InTransaction(*Storage, [&] {
        master = TDeviceDriver::AddNewDevice(10, "Tessornet_01", HostPort(), 0);
        master->SetSerial("4B0000003401");
        TDeviceDriver::CreatePortsByNames(master, {"Bus"}, {2});
        bus = master->GetPortByMedia(2);
    });
    ASSERT_NE(bus, nullptr);
    ASSERT_TRUE(Manager->InquiryDevice(master, true));
    QhxHandle masterHandle = 0;
    QhxHandle installation = 0;
    QhxHandle factory = 0;
    RunOn([&] {
        masterHandle =
            dynamic_cast<TDeviceDriverSpecific*>(master->GetDriverSpecificInfo())->GetNativeHandle();
        installation = Manager->GetAnnounceConnection();
        factory = Manager->GetFactoryAnnounceConnection();
    });
    ASSERT_NE(masterHandle, 0u);
    auto announce = [&](QhxHandle connection, QhxHandle from, uint8_t busId) {
        RunOn([&] {
            Manager->TestDeviceAnnounce(connection, from, "Dravo62", busId, TQhxNativeMdDeviceSerial{}, 20);
        });
    };

    announce(installation, masterHandle, 5);
    ASSERT_EQ(Found().size(), 1u);
    const double firstSeen = Found()[0].second;
    InTransaction(*Storage, [&] {
        TCheckedDevice* record = CheckedDevices->GetCheckedDevices(0);
        EXPECT_EQ(record->GetPort(), bus);
        EXPECT_EQ(record->GetSlavePhysicalId(), 5);
        EXPECT_EQ(record->GetTypeCode(), 20);
        EXPECT_EQ(record->GetName(), "Dravo62");
        EXPECT_EQ(record->GetSerial(), "");
    });
    // the same bus again is the same found device
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    announce(installation, masterHandle, 5);
    ASSERT_EQ(Found().size(), 1u);
    EXPECT_GT(Found()[0].second, firstSeen);

    // without its master it cannot be placed; under the factory key it is refused and counted
    announce(installation, 0, 6);
    announce(factory, masterHandle, 6);
    EXPECT_EQ(Found().size(), 1u);
    EXPECT_EQ(Manager->GetRefusedAnnounces(), 1u);
    // a bus id that a device of the tree holds changes nothing
    InTransaction(*Storage,
                  [&] { ASSERT_NE(TDeviceDriver::AddNewDevice(20, "Tessornet_02", bus, 7), nullptr); });
    announce(installation, masterHandle, 7);
    EXPECT_EQ(Found().size(), 1u);
    InTransaction(*Storage, [&] { EXPECT_EQ(Devices->GetCount(), 3); });
}

} // namespace
