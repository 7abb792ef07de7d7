// The controller models' drivers as the registry gives them, with the families installed: each model's
// names, element counts, captions, limits and ports, and the firmware limits of the IP families.
#include "link/framework/DriverFixture.h"
#include "link/wire/QhxSimulatorFixture.h"

#include "core/database/OBClient.h"
#include "core/hardware/Controller.h"
#include "core/hardware/Host.h"
#include "core/hardware/ReaderDevice.h"
#include "core/model/Root.h"
#include "link/belvo/BelvoDriver.h"
#include "link/corra/95Driver.h"
#include "link/families/FamilyDrivers.h"
#include "link/framework/CatalogueDriver.h"
#include "link/framework/DeviceDriverData.h"
#include "link/vexa/VarekDriver.h"
#include "link/vexa/VexaFullDriver.h"
#include "link/vexa/ZorvanDriver.h"

#include <gtest/gtest.h>

namespace kord::test {
namespace {

using TCaptions = std::vector<std::string>;

// The position in a list is the index its caption is asked for, counted from 0, so the order
// matters as much as the text. Several shapes share this list.
const TCaptions NumberedInputs = {"Z1", "Z2", "Z3", "Z4", "Z5", "Z6", "Z7", "Z8"};
const TCaptions EskarReaders = {"RD/GN/D0/D1/BZ/+ER/GND", "Internal 10-pin RS"};
const TCaptions EskarOutputs = {"NC1/C1/NO1", "NC2/C2/NO2", "SA", "BEL"};
const TCaptions ZorvanReaders = {"External reader", "Internal reader"};
const TCaptions ZorvanInputs = {"Z1", "Z2", "RTE"};
const TCaptions ZorvanOutputs = {"NO/NC/C"};
const TCaptions VarekReaders = {"1BZ/1GN/1RD/1D1/1D0/GND/+12V", "2BZ/2GN/2RD/2D1/2D0/GND/+12V"};
const TCaptions VarekOutputs = {"NO1/C1/NC1", "NO2/C2/NC2", "NO3/C3", "NO4/C4"};

// Ports as "name/media", with "*" for the one connected to the master; a local port has media "-".
const std::vector<std::string> SerialModelPorts = {"RS232/485/1*"};
const std::vector<std::string> EthernetOnlyPorts = {"Ethernet/3*"};
// The star depends on the port a device is created on. The rows are created on the host's Ethernet
// port; on COM1 the star moves to the RS485 port, as the bus test further down shows.
const std::vector<std::string> BusAndEthernetPorts = {"RS485/1", "Ethernet/3*"};

// What a model (or a family of models) has: element counts, captions, options and limits.
struct TModelShape {
    std::array<int32_t, 5> Counts; // readers, access points, inputs, outputs, fuses
    TCaptions Readers, Inputs, Outputs, Fuses;
    // Compared as a whole, so an option too many fails the test just as a missing one does.
    uint8_t Options;
    int32_t MemorySize; // 0: no memory image
    int32_t Cards;      // of a controller with firmware 6.00; -1: taken from the group's master
    int32_t TemporaryCards;
};

// The options shared by the shapes that have a memory image. Dalvi adds one more to them; Corra
// has no image and does not use them.
constexpr uint8_t MemoryMapOptions = doPairedReaders | doSupportCardTouchChecking;

// No readers, inputs or outputs of its own and no memory image, yet it has card limits, so these
// do not come from an image size.
const TModelShape Corra{{0, 0, 0, 0, 0}, {}, {}, {}, {}, doSupportGroups, 0, 50000, 1000};
// Has the elements and captions of Eskar but is limited to groups. Its card limits come from the
// group's master, so the -1 makes the test skip them, and the 0 for temporary cards is not
// compared either.
const TModelShape Dalvi{{2, 2, 8, 4, 0}, EskarReaders, NumberedInputs,
                        EskarOutputs,    {},           MemoryMapOptions | doGroupedOnly,
                        0x8000,          -1,           0};
const TModelShape Eskar{{2, 2, 8, 4, 0},  EskarReaders, NumberedInputs, EskarOutputs, {},
                        MemoryMapOptions, 0x8000,       1024,           400};
// The reader captions list the terminals in their order, which differs between the two readers:
// the first begins with GND/+12V, the second ends with it. A caption must match character for
// character.
const TModelShape Hestle{{2, 2, 8, 4, 0},
                         {"GND/+12V/1BZ/1GN/1RD/1D1/1D0", "2BZ/2GN/2RD/2D1/2D0/GND/+12V"},
                         NumberedInputs,
                         {"NO1/C1/NC1", "NO2/C2/NC2", "BEL", "AUX"},
                         {},
                         MemoryMapOptions,
                         0x20000,
                         4096,
                         400};
// The one shape with fuses, so it alone checks fuse captions beyond the empty one. Its inputs are
// also numbered per reader first and then on their own.
const TModelShape Fennic{{2, 2, 8, 4, 4},
                         {"+12V/GND/1D0/1D1/1RD/1GN/1BZ", "+12V/GND/2D0/2D1/2RD/2GN/2BZ"},
                         {"1Z1", "1Z2", "2Z1", "2Z2", "Z1", "Z2", "Z3", "Z4"},
                         {"NO1/C1/NC1", "NO2/C2/NC2", "+BELL-", "SWA"},
                         {"Accumulator", "Bell", "Aux", "SWA"},
                         MemoryMapOptions,
                         0x20000,
                         4096,
                         400};
const TModelShape Gorrin{{2, 2, 8, 4, 0},
                         {"1BZ/1GN/1RD/1D1/1D0/GND/+9V", "+9V/GND/2D0/2D1/2RD/2GN/2BZ"},
                         NumberedInputs,
                         {"C1/NC1/NO1", "NO2/NC2/C2", "C3/NO3", "NO4/C4"},
                         {},
                         MemoryMapOptions,
                         0x20000,
                         4096,
                         400};
// A small model with 3 inputs and 1 output but the largest image, 0x80000 bytes. Its 31768
// permanent and 1000 temporary cards add up to 32768.
const TModelShape Zorvan{{2, 2, 3, 1, 0},  ZorvanReaders, ZorvanInputs, ZorvanOutputs, {},
                         MemoryMapOptions, 0x80000,       31768,        1000};
const TModelShape Varek{{2, 2, 8, 4, 0},  VarekReaders, NumberedInputs, VarekOutputs, {},
                        MemoryMapOptions, 0x80000,      31768,          1000};

struct TModelRow {
    int32_t Code;
    const char* TypeName;
    const char* Description;
    // A reference, so the shape must outlive the row. The shapes are constants at namespace scope,
    // which meets this; a temporary in its place would leave the row dangling.
    const TModelShape& Shape;
    std::vector<std::string> Ports;
};

const std::vector<TModelRow>& ModelRows() {
    // Built on the first call, which comes from a test body, when the shapes and port lists above
    // are already initialised. Type name and description are separate columns because they need
    // not agree: 588 and 600 have type names of their own but share the description of 578.
    static const std::vector<TModelRow> rows = {
        {10, "Kelm-B5", "Kelm-B5 device driver", Corra, {"RS 232/485/1", "RS 485/2", "Ethernet/3*"}},
        {11, "Dravo62 Lite", "Dravo62 Lite device driver", Dalvi, SerialModelPorts},
        {20, "Dravo62", "Dravo62 device driver", Eskar, SerialModelPorts},
        {23, "Kelm-F6", "Kelm-F6 device driver", Hestle, SerialModelPorts},
        {27, "Kelm-F6 + PSU", "Kelm-F6 + PSU device driver", Fennic, SerialModelPorts},
        {30, "Kelm-F8", "Kelm-F8 device driver", Gorrin, SerialModelPorts},
        {577, "Tessor NX1/NX3", "Tessor NX1/NX3 device driver", Zorvan, EthernetOnlyPorts},
        {582, "Galvor-Net-Combo", "Galvor-Net-Combo device driver", Zorvan, EthernetOnlyPorts},
        {584, "Tessor NX3", "Tessor NX3 device driver", Zorvan, EthernetOnlyPorts},
        {578, "Galvor-Net-Pro", "Galvor-Net-Pro device driver", Varek, BusAndEthernetPorts},
        {581, "Kelm F8 IP", "Kelm F8 IP device driver", Varek, BusAndEthernetPorts},
        {585, "Tessor NX4", "Tessor NX4 device driver", Varek, EthernetOnlyPorts},
        {588, "Galvor-Net10 mod.2", "Galvor-Net-Pro device driver", Varek, BusAndEthernetPorts},
        {600, "Galvor-Net-Base", "Galvor-Net-Pro device driver", Varek, BusAndEthernetPorts},
        {601, "Tessor NX4", "Tessor NX4 device driver", Varek, EthernetOnlyPorts},
    };
    return rows;
}

class ModelDriverTest : public DriverModelTest {
protected:
    void SetUp() override {
        DriverModelTest::SetUp();
        // The setting is made before the driver unit restarts, and the families are installed
        // before the drivers are registered. The host comes last, since it and the devices of the
        // tests are created through the registered drivers.
        SetSerialDeviceEnabled(true);
        RestartDriverUnit();
        InstallFamilyDrivers(*Drivers);
        RegisterAllDrivers();
        InTransaction([&] {
            Host = dynamic_cast<THost*>(TDeviceDriver::AddNewDevice(255, "Tessornet_01 host", nullptr, 0));
            ASSERT_NE(Host, nullptr);
            // HostPort finds the ports by exactly these names. The two let a test choose whether a
            // device hangs on the network or on a serial line.
            TDeviceDriver::CreatePortsByNames(Host, {"Ethernet", "COM1"}, {});
        });
    }

    // Returns null for a name the host does not have. A device created with that result would
    // stand on no port, so a misspelt name shows up in the port checks and not here.
    TPort* HostPort(const std::string& name) const {
        for (int32_t i = 0; i < Host->GetPorts()->GetCount(); ++i)
            if (Host->GetPorts()->GetPorts(i)->GetName() == name) return Host->GetPorts()->GetPorts(i);
        return nullptr;
    }
    // A device of the type from its registered driver, with its ports.
    TDevice* NewDevice(int32_t code, const std::string& port, int32_t address = 7, int32_t version = 0) {
        TDevice* device = nullptr;
        InTransaction([&] {
            TDeviceDriver* driver = Drivers->GetDriverByType(code);
            ASSERT_NE(driver, nullptr);
            device = driver->CreateDevice("Tessornet_01 " + std::to_string(code) + " " + port, HostPort(port),
                                          address, 0, version);
            driver->CreatePorts(device);
        });
        return device;
    }
    static std::vector<std::string> Ports(const TDevice* device) {
        std::vector<std::string> ports;
        for (int32_t i = 0; i < device->GetPorts()->GetCount(); ++i) {
            const TPort* port = device->GetPorts()->GetPorts(i);
            const auto* devicePort = dynamic_cast<const TDevicePort*>(port);
            ports.push_back(port->GetName() + "/" +
                            (devicePort ? std::to_string(devicePort->GetMedia()) : std::string("-")) +
                            (port->GetConnectedToMaster() ? "*" : ""));
        }
        return ports;
    }
    // Every caption of the list and the first one past it, which is empty.
    static TCaptions Captions(const TControllerDriver& driver,
                              std::string (TControllerDriver::*caption)(int32_t) const, std::size_t count) {
        TCaptions captions;
        // Runs to count inclusive to reach one index past the end. For three inputs it asks for 0
        // to 3 and gets four strings, the last of them empty, so a driver with a caption too many
        // is noticed as well.
        for (std::size_t i = 0; i <= count; ++i)
            captions.push_back((driver.*caption)(static_cast<int32_t>(i)));
        return captions;
    }
    // Takes the list by value, so the empty entry is added to a copy and the shared constants stay
    // as they are.
    static TCaptions WithEmpty(TCaptions captions) {
        captions.emplace_back();
        return captions;
    }

    THost* Host = nullptr;
};

TEST_F(ModelDriverTest, EveryModelHasItsFamilysDriverWithItsNamesCountsCaptionsLimitsAndPorts) {
    for (const TModelRow& row : ModelRows()) {
        SCOPED_TRACE(row.Code);
        TDeviceDriver* found = Drivers->GetDriverByType(row.Code);
        ASSERT_NE(found, nullptr);
        // the family's driver, not the one the row alone makes
        EXPECT_EQ(dynamic_cast<TCatalogueDriver*>(found), nullptr);
        auto* driver = dynamic_cast<TControllerDriver*>(found);
        ASSERT_NE(driver, nullptr);
        EXPECT_EQ(driver->GetTypeName(), row.TypeName);
        EXPECT_EQ(driver->GetName(), row.Description);
        // The order follows TModelShape::Counts: readers, access points, inputs, outputs, fuses.
        EXPECT_EQ((std::array{driver->GetReadersCount(), driver->GetAccessPointsCount(),
                              driver->GetInputsCount(), driver->GetOutputsCount(), driver->GetFusesCount()}),
                  row.Shape.Counts);
        EXPECT_EQ(Captions(*driver, &TControllerDriver::GetReaderCaption, row.Shape.Readers.size()),
                  WithEmpty(row.Shape.Readers));
        EXPECT_EQ(Captions(*driver, &TControllerDriver::GetInputCaption, row.Shape.Inputs.size()),
                  WithEmpty(row.Shape.Inputs));
        EXPECT_EQ(Captions(*driver, &TControllerDriver::GetOutputCaption, row.Shape.Outputs.size()),
                  WithEmpty(row.Shape.Outputs));
        EXPECT_EQ(Captions(*driver, &TControllerDriver::GetFuseCaption, row.Shape.Fuses.size()),
                  WithEmpty(row.Shape.Fuses));
        EXPECT_EQ(driver->GetOptions(), row.Shape.Options);
        EXPECT_EQ(driver->GetNameLengthLimit(), 80);

        // The version matters: the card counts in the shapes hold from 0x0600 on, and an IP model
        // with an older version would report 8192 cards here in place of 31768.
        auto* controller = dynamic_cast<TController*>(NewDevice(row.Code, "Ethernet", 7, 0x0600));
        ASSERT_NE(controller, nullptr);
        EXPECT_EQ(controller->GetSlavePhysicalId(), 7);
        EXPECT_EQ(Ports(controller), row.Ports);
        auto* image = dynamic_cast<TVexaDriverSpecific*>(controller->GetDriverSpecificInfo());
        // A controller without a memory image has no TVexaDriverSpecific, the cast gives null and
        // the size counts as 0, which is what the Corra shape expects.
        EXPECT_EQ(image ? image->GetMemorySize() : 0, row.Shape.MemorySize);
        // Leaves out the table limits below as well as the cards, so for this model the loop ends
        // with the image size.
        if (row.Shape.Cards < 0) continue;
        const TControllerTableLimits limits = driver->GetMaximalCounts(controller);
        EXPECT_EQ(limits.Cards, row.Shape.Cards);
        EXPECT_EQ(limits.TemporaryCards, row.Shape.TemporaryCards);
        EXPECT_EQ((std::array{limits.TimeZones, limits.WeekZones, limits.Shifts, limits.Holidays,
                              limits.ScheduledManagements}),
                  (std::array{255, 255, 255, 255, 255}));
    }
}

TEST_F(ModelDriverTest, TheIPFamiliesPlaceTheirTablesHigherAndLoadOnlyPermanentCardsWithoutTheRoomCheck) {
    for (const TModelRow& row : ModelRows()) {
        auto* driver = dynamic_cast<TVexaFullDriver*>(Drivers->GetDriverByType(row.Code));
        // Models whose driver is not built on the full map have none of these settings and are
        // passed over. A model that lost this base would therefore drop out of this test silently;
        // for the IP models the next test asserts the base.
        if (!driver) continue;
        SCOPED_TRACE(row.Code);
        // In this table the IP families are the codes above 255. For 577 the expected table start
        // is 1280 and the sector size 0; for a full-map model below that they are 512 and 64.
        const bool ip = row.Code > 255;
        EXPECT_EQ(driver->GetTableStart(), ip ? 1280 : 512);
        EXPECT_EQ(driver->GetSectorSize(), ip ? 0 : 64);
        EXPECT_EQ(driver->GetPermanentCardsOnly(), ip);
        EXPECT_EQ(driver->GetNoCapacityCheck(), ip);
        // the Zorvan family keeps the full map's temporary cards as the controller's own maximum
        const bool zorvan = dynamic_cast<TZorvanBaseDriver*>(driver) != nullptr;
        // Reads as (zorvan || !ip) ? 400 : 1000. This is the driver's own maximum and not the
        // limit of a given controller: for the Zorvan models GetMaximalCounts still reports 1000
        // temporary cards, as their shape states.
        EXPECT_EQ(driver->GetTemporaryCardMaximalCount(), zorvan || !ip ? 400 : 1000);
    }
}

TEST_F(ModelDriverTest, TheIPFamiliesTakeTheirFullCardCountFromFirmware600On) {
    for (const int32_t code : {577, 582, 584, 578, 581, 585, 588, 600, 601}) {
        SCOPED_TRACE(code);
        auto* driver = dynamic_cast<TVexaFullDriver*>(Drivers->GetDriverByType(code));
        ASSERT_NE(driver, nullptr);
        // The version has its major number in the high byte. 0x05FF is the last value below 6.00
        // and still gives 8192 cards, 0x0600 is the first with 31768, and 0x0701 shows that later
        // versions keep it.
        for (const auto& [version, cards] : {std::pair{0x05FF, 8192}, {0x0600, 31768}, {0x0701, 31768}}) {
            TDevice* controller = NewDevice(code, "Ethernet", 0, version);
            EXPECT_EQ(driver->GetMaximalCards(controller), cards) << version;
            // The single count and the one in the full set of limits are read by different calls
            // and have to follow the version alike.
            EXPECT_EQ(driver->GetMaximalCounts(controller).Cards, cards) << version;
        }
    }
}

TEST_F(ModelDriverTest, ABusModelOnASerialPortConnectsItsBusToTheMasterAndReachesItsBusDevices) {
    auto* varek = dynamic_cast<TVarekBaseDriver*>(Drivers->GetDriverByType(578));
    ASSERT_NE(varek, nullptr);
    TDevice* serial = NewDevice(578, "COM1");
    // Created on Ethernet, the same model has its star on the Ethernet port. Here the serial line
    // takes the RS485 port as the way to the master.
    EXPECT_EQ(Ports(serial), (std::vector<std::string>{"RS485/1*", "Ethernet/3"}));
    TDevice* onBus = nullptr;
    InTransaction(
        [&] { onBus = TDeviceDriver::AddNewDevice(20, "Tessornet_02", serial->GetPortByMedia(1), 5); });
    ASSERT_NE(onBus, nullptr);
    // The device is found by its address on the bus; the unused address 6 gives null and not some
    // other device.
    EXPECT_EQ(varek->GetSubDevice_2012(serial, 5), onBus);
    EXPECT_EQ(varek->GetSubDevice_2012(serial, 6), nullptr);
    // the Eskar behind it is served by the bus's owner
    EXPECT_EQ(onBus->GetServiceDevice(), serial);
}

TEST_F(ModelDriverTest, TheEnrolmentReaderIsALocalReaderAtAddress125OnItsOwnSerialPort) {
    TDeviceDriver* driver = Drivers->GetDriverByType(2);
    ASSERT_NE(driver, nullptr);
    EXPECT_EQ(dynamic_cast<TCatalogueDriver*>(driver), nullptr);
    EXPECT_TRUE(driver->GetNoInquiry());
    EXPECT_EQ(driver->GetTypeName(), "Kelmo-LN");
    EXPECT_EQ(driver->GetName(), "Kelmo-LN device driver");
    auto* reader = dynamic_cast<TLocalReader*>(NewDevice(2, "COM1", 7));
    ASSERT_NE(reader, nullptr);
    // The address 7 that was asked for is ignored: the driver puts the reader at 125 itself.
    EXPECT_EQ(reader->GetSlavePhysicalId(), 125);
    EXPECT_EQ(reader->GetServiceDevice(), reader);
    // The "-" shows that the port is not a TDevicePort, so it has no media and cannot be found as
    // a bus port would be.
    EXPECT_EQ(Ports(reader), std::vector<std::string>{"RS232/-*"});
    const auto* specific = reader->GetDriverSpecificInfo();
    ASSERT_NE(specific, nullptr);
    // Compares the exact type. A dynamic_cast would also accept a derived class, but the reader is
    // meant to have the plain driver data.
    EXPECT_EQ(typeid(*specific), typeid(TDeviceDriverSpecific));
}

// The enrolment reader on a serial port of the host, played by the simulator on a pseudo-terminal, with
// the database client connected: the manager's hooks apply the reader's mode as it is sent.
class BelvoReaderTest : public QhxClientTest {
protected:
    void AdjustSettings(TQhxConnectionSettings& settings) override {
        // The function captures the fixture and reads PtyPath when it is called, not now. This
        // lets the test start the simulator and learn the path after the settings have been made.
        settings.SerialPortPath = [this](const std::string& name) {
            return name == "COM3" ? PtyPath : std::string();
        };
    }
    void InstallDrivers() override {
        // Serial devices are enabled before the families are installed, so that the setting
        // already holds when the drivers go in.
        ASSERT_TRUE(KordRegistry().SetBoolean("", "SerialDeviceEnabled", true));
        InstallFamilyDrivers(*Drivers);
    }
    // COM3 has to be spelt the same here, in the path function above and in the test's HostPort
    // call, or the reader does not end up on the simulated line.
    std::vector<std::string> HostPortNames() const override { return {"Ethernet", "COM3"}; }
    void TearDown() override {
        // The base is taken down first, while serial devices are still enabled. Then the setting
        // goes back to false, so that it does not carry over into later tests.
        QhxClientTest::TearDown();
        EXPECT_TRUE(KordRegistry().SetBoolean("", "SerialDeviceEnabled", false));
    }
    uint8_t SimMode(int sim) {
        uint8_t mode = 0;
        Sim.Inspect(sim, 0, [&](qhx::TSimController& c) { mode = c.Mode; });
        return mode;
    }
    // Whether the manager still holds the reader's record under the handle.
    bool HasRecord(QhxHandle handle) {
        bool has = false;
        RunOn([&] {
            const TQhxDeviceRecord* record = Manager->Sessions().GetDeviceRecord(handle);
            has = record && record->Device;
        });
        return has;
    }

    std::string PtyPath;
};

TEST_F(BelvoReaderTest, TheReaderIsConnectedOnlyWhileItEnrolsAndLeavesOnceTheOperationModeIsSent) {
    const int sim = Sim.AddController(2, {0x4B, 0, 0, 0, 0x71, 0x01}, true, std::nullopt, BelvoBusAddress);
    // Has to be set before the reader's mode changes, because that is when the port is opened and
    // the path is asked for.
    PtyPath = Sim.Info(sim).PtyPath;
    TLocalReader* reader = nullptr;
    InTransaction(*Storage, [&] {
        reader = dynamic_cast<TLocalReader*>(
            TDeviceDriver::AddNewDevice(2, "Tessornet_01 reader", HostPort("COM3"), 7));
    });
    ASSERT_NE(reader, nullptr);
    EXPECT_EQ(reader->GetSlavePhysicalId(), BelvoBusAddress);
    // Adding the reader does not connect it: it has no native handle until it is to enrol.
    EXPECT_EQ(NativeHandle(reader), 0u);

    // enrolment: connected first, then the state goes to the reader
    InTransaction(*Storage, [&] { reader->SetMode(lrmEnrollment); });
    ASSERT_TRUE(WaitFor([&] { return SimMode(sim) == qhxNativeMcStateDeviceEnrollment; }))
        << int(SimMode(sim));
    // Kept in a local because the reader's own handle goes back to 0 when it leaves. The old value
    // is needed to ask whether the manager still holds the record.
    const QhxHandle handle = NativeHandle(reader);
    ASSERT_NE(handle, 0u);
    EXPECT_TRUE(HasRecord(handle));

    // operation: the state is sent, then the reader leaves the line
    InTransaction(*Storage, [&] { reader->SetMode(lrmOperation); });
    // The operation mode reaches the reader as the native offline state. Seeing it in the
    // simulator proves that it was sent before the connection was dropped; in the reverse order
    // the reader would stay in enrolment.
    ASSERT_TRUE(WaitFor([&] { return SimMode(sim) == qhxNativeMcStateDeviceOffline; })) << int(SimMode(sim));
    // Waited for separately, since the record goes some time after the state has arrived. Once it
    // is gone, the handle and the inquiry flag can be checked without waiting.
    EXPECT_TRUE(WaitFor([&] { return !HasRecord(handle); }));
    EXPECT_EQ(NativeHandle(reader), 0u);
    EXPECT_FALSE(dynamic_cast<TDeviceDriverSpecific*>(reader->GetDriverSpecificInfo())->GetInquiry());
    // Leaving the line does not alter the mode stored on the reader, which is still the one that
    // was set.
    EXPECT_EQ(reader->GetMode(), lrmOperation);
}

} // namespace
} // namespace kord::test
