// The elevator master and the modules on its bus: their model settings, the bus-device table of the
// master's image, and, against the simulator over loopback UDP, what the master holds after a
// synchronisation and a module reached through the master.
#include "link/vexa/VexaFixture.h"
#include "link/wire/QhxSimulatorFixture.h"

#include "link/elevator/ElevatorMasterDriver.h"
#include "link/elevator/ElevatorSlaveDriver.h"
#include "link/families/FamilyDrivers.h"
#include "rtl/DeviceTypes.h"
#include "rtl/Trace.h"
#include "support/SqlFixture.h"

#include <gtest/gtest.h>
#include <mutex>
#include <optional>

namespace kord::test {
namespace {

// Gives a port as name/media, with "*" on the one connected to the master and "-" for the media of
// a port that is not a TDevicePort. The master's network port becomes "Ethernet/3*", so one string
// comparison checks name, media, order and direction.
std::vector<std::string> PortsOf(const TDevice* device) {
    std::vector<std::string> ports;
    for (int32_t i = 0; i < device->GetPorts()->GetCount(); ++i) {
        const TPort* port = device->GetPorts()->GetPorts(i);
        const auto* devicePort = dynamic_cast<const TDevicePort*>(port);
        ports.push_back(port->GetName() + "/" + (devicePort ? std::to_string(devicePort->GetMedia()) : "-") +
                        (port->GetConnectedToMaster() ? "*" : ""));
    }
    return ports;
}

class ElevatorImageTest : public VexaModelTest {
protected:
    // The base SetUp goes first. The drivers are made directly, without the registry, and stay in
    // shared pointers, because the tests hand out raw pointers and references to them for as long
    // as the test body runs.
    void SetUp() override {
        VexaModelTest::SetUp();
        ElevatorDriver = TDeviceDriver::Create<TElevatorMasterDriver>(nullptr);
        RelayDriver = TDeviceDriver::Create<TElevatorRelayModuleDriver>(nullptr);
        MiniDriver = TDeviceDriver::Create<TElevatorReaderMiniDriver>(nullptr);
        WiegandDriver = TDeviceDriver::Create<TElevatorReaderWiegandDriver>(nullptr);
    }
    // A module of the driver on the master's bus with the serial.
    TController* NewModule(TElevatorSlaveDriver& driver, TController* master, const std::string& serial,
                           int32_t busId) {
        // Filled inside the transaction through the reference capture and handed back after it.
        // The device has to exist before CreatePorts can give it ports, and the serial is set in
        // the same transaction, so a module is committed complete. GetPortByMedia(1) picks the
        // master's RS 485 port, which is what puts the module on the bus.
        TController* module = nullptr;
        InTransaction([&] {
            module = dynamic_cast<TController*>(driver.CreateDevice(
                "Tessornet_02 " + std::to_string(busId), master->GetPortByMedia(1), busId, 0, 0x0100));
            driver.CreatePorts(module);
            module->SetSerial(serial);
        });
        return module;
    }

    std::shared_ptr<TElevatorMasterDriver> ElevatorDriver;
    std::shared_ptr<TElevatorRelayModuleDriver> RelayDriver;
    std::shared_ptr<TElevatorReaderMiniDriver> MiniDriver;
    std::shared_ptr<TElevatorReaderWiegandDriver> WiegandDriver;
};

TEST_F(ElevatorImageTest, TheMasterServesSixtyFourFloorsAndItsModulesHoldNothingOfTheirOwn) {
    EXPECT_EQ(ElevatorDriver->GetTypeCode(), 598);
    EXPECT_EQ(ElevatorDriver->GetTypeName(), "Tessor RC E");
    EXPECT_EQ(ElevatorDriver->GetName(), "Tessor RC E device driver");
    // In order: readers, access points, inputs, outputs. The 64 floors are modelled as access
    // points behind a single reader.
    EXPECT_EQ((std::array{ElevatorDriver->GetReadersCount(), ElevatorDriver->GetAccessPointsCount(),
                          ElevatorDriver->GetInputsCount(), ElevatorDriver->GetOutputsCount()}),
              (std::array{1, 64, 0, 0}));
    EXPECT_EQ(ElevatorDriver->GetTableStart(), 1280);
    EXPECT_EQ(ElevatorDriver->GetSectorSize(), 0);
    EXPECT_TRUE(ElevatorDriver->GetPermanentCardsOnly());
    EXPECT_TRUE(ElevatorDriver->GetNoCapacityCheck());
    TController* master = NewVexa(*ElevatorDriver, "Tessornet_01");
    // The master is reached over Ethernet (media 3, starred), while its RS 485 port with media 1
    // carries no star: it is the bus that the modules are attached to.
    EXPECT_EQ(PortsOf(master), (std::vector<std::string>{"Ethernet/3*", "RS 485/1"}));
    EXPECT_EQ(TVexaDriver::GetVexaMap(master).GetMemorySize(), 0x80000);
    const TControllerTableLimits limits = ElevatorDriver->GetMaximalCounts(master);
    // The permanent and temporary cards are separate limits that add up to 31768 + 1000 = 32768.
    EXPECT_EQ((std::array{limits.TimeZones, limits.WeekZones, limits.Shifts, limits.Holidays, limits.Cards,
                          limits.TemporaryCards}),
              (std::array{255, 255, 255, 255, 31768, 1000}));

    struct TModule {
        TElevatorSlaveDriver* Driver;
        int32_t Code;
        const char* TypeName;
    };
    // Raised once per module, so that the three share one bus without sharing an address. It also
    // makes the serials differ: 3, 4 and 5 append 33, 44 and 55 to the ten-digit prefix, which
    // gives full serials of twelve digits.
    int32_t busId = 3;
    for (const TModule& m :
         {TModule{RelayDriver.get(), 592, "Tessor RLM"}, TModule{MiniDriver.get(), 593, "Tessor petit 485"},
          TModule{WiegandDriver.get(), 594, "Tessor WX485"}}) {
        SCOPED_TRACE(m.Code);
        EXPECT_EQ(m.Driver->GetTypeCode(), m.Code);
        EXPECT_EQ(m.Driver->GetTypeName(), m.TypeName);
        EXPECT_EQ(m.Driver->GetName(), std::string(m.TypeName) + " device driver");
        TController* module = NewModule(*m.Driver, master, "4B00000061" + std::to_string(busId * 11), busId);
        // The module's own port has media 2 and points up to the master, unlike the master's bus
        // port, which has media 1.
        EXPECT_EQ(PortsOf(module), std::vector<std::string>{"RS 485/2*"});
        // A module on the bus is served by the master, and the master finds the same module again
        // by its bus id. Both directions are checked, since commands go down by bus id and the
        // module leads back up to the device that serves it.
        EXPECT_EQ(module->GetServiceDevice(), master);
        EXPECT_EQ(ElevatorDriver->GetSubDevice_2012(master, busId), module);
        EXPECT_EQ(TVexaDriver::GetVexaMap(module).GetMemorySize(), 0x80000);
        // The limits are zero because access data lives in the master. In line with that,
        // DeactivateCard on a module returns false.
        const TControllerTableLimits none = m.Driver->GetMaximalCounts(module);
        EXPECT_EQ((std::array{none.TimeZones, none.Cards, none.TemporaryCards, none.Shifts}),
                  (std::array{0, 0, 0, 0}));
        EXPECT_FALSE(m.Driver->DeactivateCard(module, nullptr, {}));
        ++busId;
    }
    // a module on no bus is its own service device
    InTransaction([&] {
        // With a null port there is no bus owner to lead to, so GetServiceDevice falls back to the
        // device itself.
        auto* alone = RelayDriver->CreateDevice("Tessornet_03", nullptr, 9, 0, 0);
        EXPECT_EQ(alone->GetServiceDevice(), alone);
    });
}

TEST_F(ElevatorImageTest, OnlyBusDevicesWithADeviceSerialAreCountedAndListedInSlotsOf94Bytes) {
    TController* master = NewVexa(*ElevatorDriver, "Tessornet_01");
    // Of the five modules two count. The empty serial, the one of ten digits and the one with a G
    // among its twelve characters are passed over, while the lower-case 4b00000061fe is accepted,
    // so case does not matter but length and hexadecimal digits do.
    NewModule(*RelayDriver, master, "4B0000006103", 3);
    NewModule(*MiniDriver, master, "", 4);
    NewModule(*WiegandDriver, master, "4B00000061", 5);
    NewModule(*MiniDriver, master, "4B000000G106", 6);
    NewModule(*WiegandDriver, master, "4b00000061fe", 7);
    // the master's own temporary card setting is overruled
    InTransaction([&] { master->SetMaximalTemporaryCardCount(10); });

    // The bus-device table has to come out the same with and without the access tables, so both
    // kinds of image go through the same checks.
    for (const bool loadAccess : {false, true}) {
        SCOPED_TRACE(loadAccess);
        const TImage image = Generate(*ElevatorDriver, master, loadAccess);
        EXPECT_EQ(image[ElevatorMasterHeader::BusDeviceCount], 2);
        EXPECT_TRUE(image.Marked(ElevatorMasterHeader::BusDeviceCount));
        // The table starts at 1280, the value GetTableStart gives, so it is the first table of the
        // image.
        const uint32_t table = VexaPointerToInt(&image.Bytes[ElevatorMasterHeader::BusDevicesPointer]);
        EXPECT_EQ(table, 1280u);
        EXPECT_TRUE(image.Marked(ElevatorMasterHeader::BusDevicesPointer + 2));
        // the records, 9 bytes each, one after the other
        const std::vector<uint8_t> records(image.Bytes.begin() + table, image.Bytes.begin() + table + 18);
        // A record is the six serial bytes, the type code with its low byte first, and the bus id.
        // Type 592 is 0x0250 and gives 0x50, 0x02; type 594 is 0x0252 and gives 0x52, 0x02. The
        // skipped modules at bus ids 4 to 6 leave no gap between the two records.
        EXPECT_EQ(records, (std::vector<uint8_t>{0x4B, 0, 0, 0, 0x61, 0x03, 0x50, 0x02, 3, //
                                                 0x4B, 0, 0, 0, 0x61, 0xFE, 0x52, 0x02, 7}));
        // The marks are checked apart from the values, because several record bytes are zero and
        // their value alone would not show that they were written.
        for (uint32_t i = table; i < table + 18; ++i)
            EXPECT_TRUE(image.Marked(i)) << i;
        // The room taken is larger than the part filled. Two records mark the 18 bytes 1280 to
        // 1297, but two slots take 188 bytes, so the inputs table starts at 1468.
        EXPECT_FALSE(image.Marked(table + 18));
        // the next table starts after two slots of 94 bytes
        EXPECT_EQ(VexaPointerToInt(&image.Bytes[VexaHeader::InputsPointer]), table + 2 * 94);
    }
    // Generating the image also changed the controller's setting: the 10 set above has become 1000
    // on the device itself.
    EXPECT_EQ(master->GetMaximalTemporaryCardCount(), 1000);
}

TEST_F(ElevatorImageTest, AMasterWithoutBusDevicesLeavesTheTableThatFollowsItsEmptyListAlone) {
    TController* master = NewVexa(*ElevatorDriver, "Tessornet_01");
    // The serial "none" cannot be turned into a device serial, so the bus has a module and yet the
    // list is empty.
    NewModule(*RelayDriver, master, "none", 3);
    // the local time rules come right after the empty bus-device table
    InTransaction([&] { master->SetTimeZone("Europe/Berlin"); });
    const TImage image = Generate(*ElevatorDriver, master, true);
    EXPECT_EQ(image[ElevatorMasterHeader::BusDeviceCount], 0);
    const uint32_t table = VexaPointerToInt(&image.Bytes[ElevatorMasterHeader::BusDevicesPointer]);
    // An empty table takes no room, so both pointers hold the same offset. The test depends on
    // this: if the tables lay apart, the bytes read below would not show whether the empty list
    // had touched its neighbour.
    ASSERT_EQ(VexaPointerToInt(&image.Bytes[VexaFullHeader::LocalTimeRulesPointer]), table);
    ASSERT_GT(image[VexaFullHeader::LocalTimeRules], 0);
    // Clearing even one slot for the empty list would wipe the first rule. Seven bytes that are
    // not all zero show that the rule is still there.
    const std::vector<uint8_t> rule(image.Bytes.begin() + table, image.Bytes.begin() + table + 7);
    EXPECT_NE(rule, std::vector<uint8_t>(7, 0));
}

// The master and a relay module played by the simulator, with the families' drivers registered.
class ElevatorBusTest : public QhxSimulatorTest {
protected:
    // The client works on Storage, which the base SetUp has to provide first. TearDown goes the
    // other way round and drops the client before the base takes its part down.
    void SetUp() override {
        QhxSimulatorTest::SetUp();
        // the module's requested mode is sent only while the client is connected, as in the service
        Client = std::make_unique<test::TLentStorageConnection>(*Storage);
    }
    void InstallDrivers() override { InstallFamilyDrivers(*Drivers); }
    void TearDown() override {
        // Switched off here and not at the end of the test, so that it is also off after an ASSERT
        // has left the test early.
        EnableDeviceManagement = false;
        Client.reset();
        QhxSimulatorTest::TearDown();
    }
    std::unique_ptr<test::TLentStorageConnection> Client;
    TDevice* AddModule(TDevice* master, int sim, int32_t typeCode, const qhx::TSerial& serial,
                       const std::string& serialText, uint8_t busId) {
        // Just a module with a full serial of twelve digits gets a counterpart in the simulator.
        // One with a shorter serial exists in the database alone, which is how the test gets a
        // module that the master cannot address.
        if (serialText.size() == 12) Sim.AddSlave(sim, static_cast<uint16_t>(typeCode), serial, busId);
        TDevice* device = nullptr;
        InTransaction([&] {
            device = TDeviceDriver::AddNewDevice(typeCode, "Tessornet_02", master->GetPortByMedia(1), busId);
            // This ASSERT leaves the lambda, not AddModule, which then returns null. The caller
            // therefore has to check the result itself.
            ASSERT_NE(device, nullptr);
            device->SetSerial(serialText);
            device->SetInquiryPeriod(5000);
        });
        return device;
    }
    // Copies a range of a simulated controller's memory out of the Inspect callback, so that the
    // test compares its own copy. Bus id 0 means the master itself, other ids a module behind it.
    std::vector<uint8_t> SimMemory(int sim, uint8_t busId, std::size_t from, std::size_t size) {
        std::vector<uint8_t> memory;
        Sim.Inspect(sim, busId, [&](qhx::TSimController& c) {
            memory.assign(c.Memory.begin() + static_cast<std::ptrdiff_t>(from),
                          c.Memory.begin() + static_cast<std::ptrdiff_t>(from + size));
        });
        return memory;
    }
};

TEST_F(ElevatorBusTest, TheMasterHoldsOnlyItsAddressableModulesAndAModuleIsReachedInTransit) {
    int sim = 0;
    TDevice* master = AddConnectedController(598, {0x4B, 0, 0, 0, 0x62, 0x01}, "4B0000006201", sim);
    ASSERT_NE(master, nullptr);
    ASSERT_NE(dynamic_cast<TElevatorMasterDriver*>(GetControllerDriver(master)), nullptr);
    TDevice* relays = AddModule(master, sim, 592, {0x4B, 0, 0, 0, 0x62, 0x02}, "4B0000006202", 3);
    ASSERT_NE(relays, nullptr);
    AddModule(master, sim, 593, {}, "4B00000062", 4);
    // what the master held before: a pattern, so that a record written shows
    Sim.Inspect(sim, 0, [](qhx::TSimController& c) { std::fill(c.Memory.begin(), c.Memory.end(), 0xA5); });

    // the master's image with its access tables, uploaded whole
    auto* driver = dynamic_cast<TElevatorMasterDriver*>(GetControllerDriver(master));
    // InitMemory comes first so that the map is generated into a fresh image, and both steps run
    // in one transaction. The upload below sends what this leaves in the map.
    InTransaction([&] {
        TVexaDriver::GetVexaMap(master).InitMemory();
        driver->GenerateMemoryMap(master, true);
    });
    std::mutex mutex;
    // Three states are needed: no value while the upload runs, then true or false. A plain bool
    // could not tell a failed upload from one that has not finished. The mutex guards it between
    // the callback and the polling below.
    std::optional<bool> uploaded;
    driver->UploadMemory(master, 1, [&](TDevice*, bool success) {
        std::lock_guard lock(mutex);
        uploaded = success;
    });
    ASSERT_TRUE(WaitFor([&] {
        std::lock_guard lock(mutex);
        return uploaded.has_value();
    }));
    ASSERT_TRUE(*uploaded);
    EXPECT_EQ(SimMemory(sim, 0, ElevatorMasterHeader::BusDeviceCount, 1)[0], 1);
    // Type 592 is 0x0250, so the record ends in 0x50, 0x02 and the bus id 3. Records lie 9 bytes
    // apart, so a second one would begin at 1289, where the fill pattern must still stand.
    EXPECT_EQ(SimMemory(sim, 0, 1280, 9), (std::vector<uint8_t>{0x4B, 0, 0, 0, 0x62, 0x02, 0x50, 0x02, 3}));
    // the malformed serial's module got no record: the table's second slot is not written
    EXPECT_EQ(SimMemory(sim, 0, 1280 + 9, 9), std::vector<uint8_t>(9, 0xA5));

    // the relay module, activated through its master, takes its mode through the master's transit
    ASSERT_TRUE(Manager->InquiryDevice(relays, true));
    ASSERT_NE(NativeHandle(relays), 0u);
    // The session record states the kind of master the module is reached through, which shows that
    // it was activated behind the master and not as a device with a connection of its own.
    ASSERT_EQ(Record(NativeHandle(relays)).MasterType, mtIlvan);
    // The capture is set up before the debug level is raised and the mode is changed, so that the
    // line about the transit job is in its text.
    test::TTraceCapture trace;
    TTracer::GetInstance().SetDebugLevel("QhxConnectionManager", 1);
    EnableDeviceManagement = true;
    InTransaction([&] { dynamic_cast<TController*>(relays)->SetMode(cmOffline); });
    EXPECT_TRUE(WaitFor([&] {
        uint8_t mode = 0;
        Sim.Inspect(sim, 3, [&](qhx::TSimController& c) { mode = c.Mode; });
        return mode == qhxNativeMcStateDeviceOffline;
    }));
    TTracer::GetInstance().SetDebugLevel("QhxConnectionManager", 0);
    // The expected call starts with the master's command protocol and then the module's
    // connection. Finding both handles in this order shows that the command was wrapped in a job
    // of the master; the changed mode alone would not show the way it took.
    const std::string transit = "QhxApiIlvanMcTaskTransitJob_Create(" +
                                std::to_string(Record(NativeHandle(master)).Slots[0].CommandProtocol) + ", " +
                                std::to_string(Record(NativeHandle(relays)).Slots[0].Connection) + ", ";
    EXPECT_NE(trace.Text().find(transit), std::string::npos) << trace.Text();
    // the master's own mode was left alone
    uint8_t masterMode = 0;
    Sim.Inspect(sim, 0, [&](qhx::TSimController& c) { masterMode = c.Mode; });
    EXPECT_NE(masterMode, qhxNativeMcStateDeviceOffline);
}

// Announces that reach the service with the database client connected.
class ElevatorAnnounceTest : public QhxClientTest {
protected:
    void InstallDrivers() override { InstallFamilyDrivers(*Drivers); }
};

TEST_F(ElevatorAnnounceTest, AReaderAnnouncedThroughTheMasterUnderTheInstallationKeyJoinsItsBus) {
    TDevice* master = nullptr;
    // Just the master is put into the database. The reader looked up below is not added by the
    // test, so finding it means that the announce created it.
    InTransaction(*Storage, [&] {
        master = TDeviceDriver::AddNewDevice(598, "Tessornet_01", HostPort("Ethernet"), 0);
        master->SetSerial("4B0000006301");
    });
    ASSERT_TRUE(Manager->InquiryDevice(master, true));
    const QhxHandle masterHandle = NativeHandle(master);
    ASSERT_NE(masterHandle, 0u);
    QhxHandle installation = 0;
    RunOn([&] { installation = Manager->GetAnnounceConnection(); });
    RunOn([&] {
        // The announce carries the installation's connection, the master's handle, a name, the bus
        // id 4, the serial bytes and the type 594. The checks below find these again as the
        // device's name, bus port, address, serial and driver.
        Manager->TestDeviceAnnounce(installation, masterHandle, "Tessornet_02 car", 4,
                                    TQhxNativeMdDeviceSerial{{0x4B, 0, 0, 0, 0x63, 0x02}}, 594);
    });
    TDevice* reader = nullptr;
    // The lookup uses the text form of the announced serial: the bytes 4B 00 00 00 63 02 read
    // "4B0000006302".
    InTransaction(*Storage, [&] { reader = Devices->FindDeviceBySerial(_Device, "4B0000006302"); });
    ASSERT_NE(reader, nullptr);
    EXPECT_NE(dynamic_cast<TElevatorReaderWiegandDriver*>(GetControllerDriver(reader)), nullptr);
    EXPECT_EQ(reader->GetConnectedPort(), master->GetPortByMedia(1));
    EXPECT_EQ(reader->GetSlavePhysicalId(), 4);
    EXPECT_EQ(reader->GetName(), "Tessornet_02 car");
    EXPECT_EQ(reader->GetServiceDevice(), master);
    EXPECT_EQ(GetControllerDriver(master)->GetSubDevice_2012(master, 4), reader);
}

} // namespace
} // namespace kord::test
