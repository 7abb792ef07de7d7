// The radio-bus drivers with the database client connected and the whole model: the master's image
// against golden bytes, and a master with a lock behind it played by the simulator over loopback UDP.
#include "SrdFixture.h"
#include "link/wire/QhxSimulatorFixture.h"

#include "core/access/Room.h"
#include "core/database/OBClient.h"
#include "core/hardware/Controller.h"
#include "core/hardware/Host.h"
#include "core/hardware/Input.h"
#include "core/hardware/PhysicalDoor.h"
#include "core/hardware/Port.h"
#include "core/model/Root.h"
#include "core/personnel/Access.h"
#include "core/personnel/AccessGroup.h"
#include "core/personnel/Card.h"
#include "core/personnel/Person.h"
#include "core/personnel/PersonGroup.h"
#include "core/personnel/Personnel.h"
#include "hwapi/simulator/Simulator.h"
#include "link/families/FamilyDrivers.h"
#include "link/framework/CatalogueDriver.h"
#include "link/framework/DeviceDriverData.h"
#include "link/framework/DriverSet.h"
#include "link/framework/DriverTable.h"
#include "link/framework/DriverUnit.h"
#include "link/srd/SrdHubDriver.h"
#include "link/srd/SrdMasterDriver.h"
#include "link/srd/SrdSlaveDriver.h"
#include "link/wire/QhxConnectionManager.h"
#include "rtl/Trace.h"
#include "support/SqlFixture.h"
#include "support/WaitFor.h"

#include <fstream>
#include <sstream>

using namespace kord;
using namespace kord::test;

namespace {

// The lines of hexadecimal bytes, 16 to a line, each headed by its address.
std::string HexDump(const std::vector<uint8_t>& bytes, int32_t from, int32_t to) {
    std::string text;
    char part[16];
    // The addresses run from `from` in steps of 16, whether or not it is a multiple of 16, and the
    // last line is cut at `to`. For 224 to 320 this gives six lines, headed 0000E0 to 000130. A
    // range beyond the bytes throws from at() instead of printing rubbish.
    for (int32_t line = from; line < to; line += 16) {
        std::snprintf(part, sizeof part, "%06X:", line);
        text += part;
        for (int32_t i = line; i < std::min(line + 16, to); ++i) {
            std::snprintf(part, sizeof part, " %02X", bytes.at(static_cast<std::size_t>(i)));
            text += part;
        }
        text += "\n";
    }
    return text;
}

// Builds the site in the database and looks at it from two sides. Generate() makes a controller's
// memory image without any connection, while Connect() has the simulator play the master and the
// lock so that InspectSim() can read what arrived there. BuildSite() comes first in either case,
// since both work on the devices it creates.
class SrdTest : public QhxClientTest {
protected:
    void InstallDrivers() override { InstallFamilyDrivers(*Drivers); }

    // Needs Master, so BuildSite() must have run. The cast is to a reference: a driver of another
    // class throws std::bad_cast and fails the test instead of giving null.
    TSrdMasterDriver& MasterDriver() const {
        return dynamic_cast<TSrdMasterDriver&>(*GetDriverObject(Master->GetDriver().get()));
    }
    template <class T>
    T& DriverOf(TDevice* device) const {
        return dynamic_cast<T&>(*GetDriverObject(device->GetDriver().get()));
    }
    // For use inside the caller's transaction. A device that is no TController is reported as a
    // non-fatal failure and comes back as null; an empty serial is set like any other.
    static TController* AddDevice(int32_t typeCode, const std::string& name, TPort* port, int32_t address,
                                  const std::string& serial) {
        auto* controller =
            dynamic_cast<TController*>(TDeviceDriver::AddNewDevice(typeCode, name, port, address));
        EXPECT_NE(controller, nullptr) << name;
        if (controller) controller->SetSerial(serial);
        return controller;
    }

    // The antipassback master "Tessornet_01" with its radio port: the lock Tessornet_02 (its door leads
    // from the outside into the lobby; its input is the master's free-pass input), the reader Tessornet_03
    // (a two-sided door between the lobby and the office), the hub Tessornet_05, a lock without serial,
    // and Tessornet_06 on the host's Ethernet, bound to the master but without doors.
    void BuildSite(bool withRooms, bool withFreePass) {
        InTransaction(*Storage, [&] {
            Master = AddDevice(590, "Tessornet_01", HostPort(), 0, "4B0000001001");
            // A new 590 comes with its Ethernet port only (see the first test), so the radio port
            // has to be made here before GetPortByMedia() can find it.
            TDeviceDriver::CreatePortsByNames(Master, {SEthernetPortName, SSrdPortName}, {3, SrdMedia});
            TPort* radio = Master->GetPortByMedia(SrdMedia);
            Lock = AddDevice(73, "Tessornet_02", radio, 2, "4B0000001002");
            Reader = AddDevice(77, "Tessornet_03", radio, 3, "4B0000001003");
            Hub = TDeviceDriver::AddNewDevice(74, "Tessornet_05", radio, 5);
            Hub->SetSerial("4B0000001005");
            // Without a serial this lock gets no record in the master's image, which is why the
            // tests count three sub-devices on the radio port and not four.
            AddDevice(89, "Tessornet_07", radio, 7, "");
            Outer = AddDevice(77, "Tessornet_06", HostPort(), 0, "4B0000001006");
            for (TController* controller : {Lock, Reader, Outer})
                controller->SetApbMaster(Master);
            auto* front = TModelObject::Create<TPhysicalDoor>(Doors, "Front");
            Lock->GetDoors()->Add(front);
            auto* office = TModelObject::Create<TPhysicalDoor>(Doors, "Office door");
            office->SetDoorType(dtTwoSided);
            Reader->GetDoors()->Add(office);
            for (TPhysicalDoor* door : {front, office})
                door->SetAntipassback(apbCommon);
            // The office door is two-sided, so each of its access points is the exit of one room
            // and the entrance of the other. The front door's entrance is no room's exit, which
            // makes its far side the outside: three zones with two rooms.
            if (withRooms) {
                auto* lobby = TModelObject::Create<TRoom>(Rooms, "Lobby");
                auto* officeRoom = TModelObject::Create<TRoom>(Rooms, "Office");
                lobby->GetEntrances()->Add(front->GetEntrance());
                officeRoom->GetEntrances()->Add(office->GetEntrance());
                lobby->GetExits()->Add(office->GetEntrance());
                lobby->GetEntrances()->Add(office->GetExit());
                officeRoom->GetExits()->Add(office->GetExit());
            }
            if (withFreePass) Master->SetFreePassInput(Lock->GetInputs(0));
            Staff = TCardHolder::Create<TPersonGroup>(Personnel, "Staff", nullptr);
            // The front door's entrance is what brings the staff's cards into the master's
            // calculation; Anna's two cards are the two records the tests expect.
            Staff->GetAccess()->GetAccesses()->AddAccessPoint(front->GetEntrance());
            AddHolder("Anna", 1);
        });
    }
    // A staff member with two cards.
    TPerson* AddHolder(const std::string& name, int number) {
        // The code is the prefix, four digits of the number and two of the card: Ben's first card,
        // number 2, is 00B2000201, so byte 3 of its id is the holder's number.
        return NewHolderWithTwoCards(name, Staff, "00B2", number);
    }

    // A copy of the controller's memory with, byte for byte, the map's usage marks. Multi-byte
    // values are little-endian: the bytes A9 EA read as the word 0xEAA9, 60073. Pointers take
    // three bytes. Offsets past the end throw.
    struct TImage {
        std::vector<uint8_t> Bytes, Mask;
        int32_t Word(int32_t offset) const { return Bytes.at(offset) | Bytes.at(offset + 1) << 8; }
        int32_t Pointer(int32_t offset) const { return Word(offset) | Bytes.at(offset + 2) << 16; }
    };
    // The order matters: InitMemory() provides the buffers that the generation fills, and bytes
    // and marks are copied out before FreeMemory() gives the buffers up. The returned image
    // therefore stays valid after the transaction.
    TImage Generate(TController* controller) {
        TImage image;
        InTransaction(*Storage, [&] {
            TVexaDriverSpecific& map = TVexaDriver::GetVexaMap(controller);
            map.InitMemory();
            DriverOf<TVexaDriver>(controller).GenerateMemoryMap(controller, true);
            image.Bytes.assign(map.GetMemoryMap(0), map.GetMemoryMap(0) + map.GetMemorySize());
            image.Mask.assign(map.GetMemoryUsage(0), map.GetMemoryUsage(0) + map.GetMemorySize());
            map.FreeMemory();
        });
        return image;
    }

    using QhxClientTest::Connect;
    // The master and the lock behind it played by the simulator, activated and in contact.
    bool Connect() {
        // The simulated controllers must match the site: the six bytes are the serials given in
        // BuildSite(), 4B0000001001 and 4B0000001002, and the slave's bus address 2 is the lock's
        // address on the radio port. The reader and the hub are not played.
        SimMaster = Sim.AddController(590, {0x4B, 0, 0, 0, 0x10, 0x01}, false, SimulatorInstallationKey);
        Sim.AddSlave(SimMaster, 73, {0x4B, 0, 0, 0, 0x10, 0x02}, 2);
        InTransaction(*Storage, [&] {
            for (TDevice* device : {static_cast<TDevice*>(Master), static_cast<TDevice*>(Lock)})
                device->SetInquiryPeriod(5000);
        });
        // The comma lets one statement record the failure and return false; the caller's
        // ASSERT_TRUE then ends the test.
        if (!Connect(Master, SimMaster)) return ADD_FAILURE() << "master not activated and heard", false;
        // Contact with the master says nothing about the lock, so the lock is inquired separately
        // and must have a native handle as well.
        return Manager->InquiryDevice(Lock, true) && NativeHandle(Lock) != 0;
    }
    // Bus id 0 is the master itself, any other the slave at that address, as 2 for the lock.
    // Connect() must have set SimMaster.
    template <class Fn>
    void InspectSim(uint8_t busId, Fn&& fn) {
        Sim.Inspect(SimMaster, busId, std::forward<Fn>(fn));
    }

    // The model objects are null until BuildSite() has run; the fixture only points to them and
    // does not delete them.
    TController* Master = nullptr;
    TController* Lock = nullptr;
    TController* Reader = nullptr;
    TController* Outer = nullptr;
    TDevice* Hub = nullptr;
    TPersonGroup* Staff = nullptr;
    int SimMaster = 0;
};

TEST_F(SrdTest, TheModelsHaveTheirDriversPortsAndCounts) {
    struct TCase {
        int32_t TypeCode;
        std::vector<std::string> Ports;
        int32_t Readers, Inputs, Outputs;
        std::string Input0, Output0;
    };
    // The expected ports are those a device has right after it is added. A model without inputs or
    // outputs must answer the caption of number 0 with an empty text.
    for (const TCase& c :
         {TCase{76, {"Ethernet", "SRD"}, 0, 0, 0, "", ""}, TCase{590, {"Ethernet"}, 0, 0, 0, "", ""},
          TCase{74, {"Ethernet"}, 0, 0, 0, "", ""}, TCase{73, {"SRD"}, 1, 1, 1, "Internal sensor", "Lock"},
          TCase{77, {"SRD"}, 2, 3, 3, "DC", "Relay1"}, TCase{89, {"SRD"}, 1, 1, 0, "Internal sensor", ""}}) {
        SCOPED_TRACE(c.TypeCode);
        TDevice* device = nullptr;
        InTransaction(*Storage, [&] {
            device = TDeviceDriver::AddNewDevice(c.TypeCode, "Tessornet_0" + std::to_string(c.TypeCode),
                                                 HostPort(), 0);
        });
        // Asserted outside the lambda, because a fatal assertion only leaves the function it
        // stands in.
        ASSERT_NE(device, nullptr);
        auto& driver = DriverOf<TControllerDriver>(device);
        EXPECT_EQ(dynamic_cast<TCatalogueDriver*>(&driver), nullptr) << "the row's catalogue driver";
        std::vector<std::string> ports;
        for (int32_t i = 0; i < device->GetPorts()->GetCount(); ++i)
            ports.push_back(device->GetPorts()->GetPorts(i)->GetName());
        EXPECT_EQ(ports, c.Ports);
        EXPECT_EQ(driver.GetReadersCount(), c.Readers);
        EXPECT_EQ(driver.GetInputsCount(), c.Inputs);
        EXPECT_EQ(driver.GetOutputsCount(), c.Outputs);
        EXPECT_EQ(driver.GetInputCaption(0), c.Input0);
        EXPECT_EQ(driver.GetOutputCaption(0), c.Output0);
        // Attached to the host's port, each model serves itself, even those whose own port is the
        // radio one. Behind a master the answer is the master, as the next test shows.
        EXPECT_EQ(device->GetServiceDevice(), device);
    }
}

TEST_F(SrdTest, TheMasterImageHoldsItsSubDevicesReactionsAndZoneAsGolden) {
    BuildSite(true, true);
    // the devices on the radio port are served by the master and found by their bus address
    EXPECT_EQ(Hub->GetServiceDevice(), Master);
    // The number is the bus address on the radio port, 3 for the reader. The hub must find nothing
    // under the same address.
    EXPECT_EQ(MasterDriver().GetSubDevice_2012(Master, 3), Reader);
    EXPECT_EQ(DriverOf<TSrdHubDriver>(Hub).GetSubDevice_2012(Hub, 3), nullptr);
    const TImage image = Generate(Master);
    using namespace SrdMasterHeader;
    // the sub-devices: the three on the radio port with a serial, the two of the zone again with their
    // zones, and Tessornet_06 which the master serves without a zone
    EXPECT_EQ(image.Word(SubDevices), 6);
    EXPECT_EQ(image.Word(SubDevicesCopy), 6);
    EXPECT_EQ(image.Bytes[ApbZones], 3);           // the outside, the lobby and the office
    EXPECT_EQ(image.Word(ApbCardRecords), 60073);  // the capacity for three zones
    // The front door counts with one access point, the two-sided office door with two, so there
    // are nine reactions.
    EXPECT_EQ(image.Word(Reactions), 3 * (1 + 2)); // three per door access point
    const int32_t subDevices = image.Pointer(SubDevicesPointer);
    const int32_t reactions = image.Pointer(ReactionsPointer);
    // The reactions start right behind the last sub-device record. The mask check below relies on
    // this when it runs through both tables in one loop.
    EXPECT_EQ(reactions, subDevices + 6 * SrdSubDevice::Size);
    std::vector<std::string> order;
    for (int32_t i = 0; i < 6; ++i) {
        const int32_t record = subDevices + i * SrdSubDevice::Size;
        // The name is taken by its stored length, and the flags are appended so that one
        // comparison covers order, names and kinds: 0 for the radio port, 1 for the zone, 2 for
        // served without a zone.
        order.emplace_back(reinterpret_cast<const char*>(&image.Bytes[record + SrdSubDevice::Name]),
                           image.Bytes[record + SrdSubDevice::NameLength]);
        order.back() += "/" + std::to_string(image.Bytes[record + SrdSubDevice::Flags]);
    }
    EXPECT_EQ(order, (std::vector<std::string>{"Tessornet_02/0", "Tessornet_03/0", "Tessornet_05/0",
                                               "Tessornet_02/1", "Tessornet_03/1", "Tessornet_06/2"}));
    constexpr uint8_t events[] = {63, 64, 62};
    for (int32_t i = 0; i < 9; ++i)
        EXPECT_EQ(image.Bytes[reactions + i * SrdReaction::Size + SrdReaction::Event], events[i % 3]);
    // Each byte of both tables must be marked as used, including those that hold zero. ASSERT
    // stops at the first gap instead of reporting every byte after it.
    for (int32_t offset = subDevices; offset < reactions + 9 * SrdReaction::Size; ++offset)
        ASSERT_TRUE(image.Mask[offset]) << offset;
    EXPECT_EQ(MasterDriver().GetCardRecords().size(), 2u);

    const std::string dump = "header\n" + HexDump(image.Bytes, 224, 320) + "sub-devices\n" +
                             HexDump(image.Bytes, subDevices, reactions) + "reactions\n" +
                             HexDump(image.Bytes, reactions, reactions + 9 * SrdReaction::Size);
    // A non-empty KORD_SOURCE_DIR takes precedence over KORD_SOURCE_FOLDER.
    const char* source = std::getenv("KORD_SOURCE_DIR");
    const std::string golden =
        std::string(source && *source ? source : KORD_SOURCE_FOLDER) +
        "/tests/link/srd/golden/SrdTest.TheMasterImageHoldsItsSubDevicesReactionsAndZone.txt";
    // KORD_WRITE_GOLDEN=1 writes the file anew (to look at before it is committed)
    if (const char* write = std::getenv("KORD_WRITE_GOLDEN"); write && std::string(write) == "1")
        std::ofstream(golden) << dump;
    // The writing stream above is a temporary and closed by now, so a rewritten file is read back
    // complete. A missing file leaves the expected text empty and the comparison fails.
    std::ifstream file(golden);
    std::stringstream expected;
    expected << file.rdbuf();
    EXPECT_EQ(dump, expected.str()) << "golden " << golden;
}

TEST_F(SrdTest, WithoutFreePassInputOrZoneTheMasterHasNoReactionsAndNoCards) {
    BuildSite(false, false);
    const TImage image = Generate(Master);
    using namespace SrdMasterHeader;
    // Zero, not the 24576 that CapacityForZones(0) would give: without a zone no calculation is
    // made.
    EXPECT_EQ(image.Word(ApbCardRecords), 0);
    EXPECT_EQ(image.Bytes[ApbZones], 0);
    // The two zeros are marked as used, so they belong to the image, whereas the count of
    // reactions is left unmarked.
    EXPECT_TRUE(image.Mask[ApbCardRecords] && image.Mask[ApbZones]);
    EXPECT_EQ(image.Word(Reactions), 0);
    EXPECT_FALSE(image.Mask[Reactions]);
    // the three on the radio port with a serial, nothing else
    EXPECT_EQ(image.Word(SubDevices), 3);
    // The pointer is set even without reactions and leads to the first byte behind the three
    // records, which must be unused.
    EXPECT_EQ(image.Pointer(ReactionsPointer), image.Pointer(SubDevicesPointer) + 3 * SrdSubDevice::Size);
    EXPECT_FALSE(image.Mask[image.Pointer(ReactionsPointer)]);
    EXPECT_TRUE(MasterDriver().GetCardRecords().empty());
}

TEST_F(SrdTest, ASubDevicesLongNameKeepsWholeCharactersOfItsUtf8Bytes) {
    BuildSite(false, false);
    // 81 characters in 161 bytes: the 80-byte field takes the 79 bytes of the first 40, never half of one
    std::string name = "Дверь ";
    // The first word takes 11 bytes with its space, and 34 more letters of two bytes make 79; a
    // 35th would need 81.
    for (int32_t i = 0; i < 75; ++i)
        name += "Ж";
    InTransaction(*Storage, [&] { Reader->SetName(name); });
    const TImage image = Generate(Master);
    const int32_t subDevices = image.Pointer(SrdMasterHeader::SubDevicesPointer);
    bool found = false;
    for (int32_t i = 0; i < image.Word(SrdMasterHeader::SubDevices); ++i) {
        const int32_t record = subDevices + i * SrdSubDevice::Size;
        // 0xD0 is the first byte of the Cyrillic name; the other names begin with a Latin T.
        if (image.Bytes[record + SrdSubDevice::Name] != 0xD0) continue;
        found = true;
        EXPECT_EQ(image.Bytes[record + SrdSubDevice::NameLength], 79);
        // All 80 bytes are compared, so the byte left over must be zero.
        EXPECT_EQ(std::string(reinterpret_cast<const char*>(&image.Bytes[record + SrdSubDevice::Name]), 80),
                  name.substr(0, 79) + '\0');
    }
    // Without this the test would pass if no record matched.
    EXPECT_TRUE(found);
}

TEST_F(SrdTest, AMasterSynchronisationDeliversImageAndCardsInOneJob) {
    BuildSite(true, true);
    ASSERT_TRUE(Connect());
    test::TTraceCapture trace;
    // The creation of task blocks is looked for in the trace, so the level must be up before the
    // synchronisation starts.
    TTracer::GetInstance().SetDebugLevel("QhxConnectionManager", 1);
    Master->Synchronize(false, 1, false, true);
    // The work is done in the background. The cards are awaited because they come after the image
    // in the block: once they are there, the memory has been written too.
    ASSERT_TRUE(WaitFor([&] {
        std::size_t cards = 0;
        InspectSim(0, [&](qhx::TSimController& c) { cards = c.CardsEx.size(); });
        return cards == 2;
    }));
    TTracer::GetInstance().SetDebugLevel("QhxConnectionManager", 0);
    std::vector<uint8_t> memory;
    InspectSim(0, [&](qhx::TSimController& c) {
        memory.assign(c.Memory.begin(), c.Memory.begin() + 320);
        EXPECT_EQ(c.CommandCounts[qhx::wcCardExSynchronize], 1u);
        for (const auto& [id, record] : c.CardsEx) {
            EXPECT_EQ(record.at(40) | record.at(41) << 8, 0);      // Anna's number
            EXPECT_EQ(record.at(42) | record.at(43) << 8, 0xFFFE); // the tag
        }
    });
    EXPECT_EQ(memory[SrdMasterHeader::SubDevices], 6);
    EXPECT_EQ(memory[SrdMasterHeader::ApbZones], 3);
    // the write and the cards went as one block of tasks, which stops at the first failure
    const std::string text = trace.Text();
    EXPECT_NE(text.find("QhxApiMcTaskBlock_Create(2 tasks, qhxMcTaskExecuteUntilFailed)"), std::string::npos)
        << text;
    // The model's count can follow later than the simulator's cards, so it is awaited as well.
    EXPECT_TRUE(WaitFor([&] { return Master->GetLoadedCardCount() == 2; }));
}

TEST_F(SrdTest, ActivatedCardsAndAntipassbackCommandsReachTheMaster) {
    BuildSite(true, false);
    ASSERT_TRUE(Connect());
    TPerson* ben = nullptr;
    // Ben is added after the connection and nothing is synchronised, so only the activation can
    // bring his cards to the master. Anna's stay away, and number 0 is still free for him.
    InTransaction(*Storage, [&] { ben = AddHolder("Ben", 2); });
    std::vector<TCard*> cards;
    for (int32_t i = 0; i < ben->GetCards()->GetCount(); ++i)
        cards.push_back(ben->GetCards()->GetCard(i));
    std::atomic<int> finished{0};
    int32_t count = 0;
    // A failure adds 100, so the sum is 2 only after two successes; one failure gives 101 and the
    // wait below runs out. The counter is atomic because the callback may come from another
    // thread.
    MasterDriver().ActivateCards(
        Master, TCardActivationParameter(cards, false),
        [&](TDevice*, TCard*, bool success, TCallFailType) { finished += success ? 1 : 100; }, count);
    EXPECT_EQ(count, 2);
    ASSERT_TRUE(WaitFor([&] { return finished.load() == 2; }));
    InspectSim(0, [&](qhx::TSimController& c) {
        ASSERT_EQ(c.CardsEx.size(), 2u);
        for (const auto& [id, record] : c.CardsEx) {
            EXPECT_EQ(id[3], 0x02);                           // Ben's cards
            EXPECT_EQ(record.at(40) | record.at(41) << 8, 0); // the first number of this master
        }
    });

    MasterDriver().SpecialCommand(Master, SpecialCommandApbReset, {});
    MasterDriver().SpecialCommand(Master, SpecialCommandApbStart, {});
    // Reset and start are sent one after the other without waiting, so both effects are awaited
    // together.
    ASSERT_TRUE(WaitFor([&] {
        int resets = 0, running = 0;
        InspectSim(0, [&](qhx::TSimController& c) {
            resets = c.AntipassbackResets;
            running = c.Antipassback;
        });
        return resets == 1 && running == 1;
    }));
    MasterDriver().SpecialCommand(Master, SpecialCommandApbStop, {});
    ASSERT_TRUE(WaitFor([&] {
        // Starts at 1 so that only a value read from the simulator can end the wait.
        int running = 1;
        InspectSim(0, [&](qhx::TSimController& c) { running = c.Antipassback; });
        return running == 0;
    }));
}

TEST_F(SrdTest, ALockBehindTheMasterIsSynchronisedInTransit) {
    BuildSite(true, false);
    // (asked before the connection: the manager's thread then updates the devices under the model's locks)
    EXPECT_EQ(&DriverOf<TSrdSlaveDriver>(Lock), &DriverOf<TJorvelDriver>(Lock));
    EXPECT_EQ(Lock->GetServiceDevice(), Master);
    ASSERT_TRUE(Connect());
    test::TTraceCapture trace;
    TTracer::GetInstance().SetDebugLevel("QhxConnectionManager", 1);
    Lock->Synchronize(false, 1, false, true);
    // The name at bus address 2 shows that the image reached the lock. It has 12 bytes, as the
    // master's own name would, which is why a length of 12 in the master's memory would betray a
    // write to the wrong device.
    ASSERT_TRUE(WaitFor([&] {
        std::string name;
        InspectSim(2, [&](qhx::TSimController& c) {
            name.assign(reinterpret_cast<const char*>(&c.Memory[VexaHeader::Name]),
                        c.Memory[VexaHeader::NameLength]);
        });
        return name == "Tessornet_02";
    }));
    TTracer::GetInstance().SetDebugLevel("QhxConnectionManager", 0);
    // the master's own memory was not written
    InspectSim(0, [&](qhx::TSimController& c) { EXPECT_NE(c.Memory[VexaHeader::NameLength], 12); });
    EXPECT_NE(trace.Text().find("QhxApiIlvanMcTaskTransitJob_Create("), std::string::npos);
}

} // namespace
