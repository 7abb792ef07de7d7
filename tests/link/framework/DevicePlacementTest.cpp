/*
 * Asks TDeviceDriver::GetPortForDevice which port a new device of a given type would get when a
 * certain object, or nothing, is selected. SetUp builds one tree of a host with four masters on
 * its network, and the test runs a table of cases against it. The loop adds no device, so no row
 * changes the tree for the next one. The rows do depend on the SerialDeviceEnabled setting, which
 * the loop writes before each call because it changes the answers.
 */
#include "DriverFixture.h"

#include "core/hardware/Host.h"

using namespace kord;
using namespace kord::test;

namespace {

// A host with serial ports, its network and a port named "SRD", and on its network a Corra controller
// with its bus, a radio-bus master, an elevator master and an Arvelt master; an enrolment reader on COM1.
class DevicePlacementTest : public DriverModelTest {
protected:
    // The base SetUp comes first, since it creates Devices and starts the driver unit. Serial
    // devices must be enabled before the drivers are registered: the driver for type 2 is
    // registered only with that setting on, and the reader on COM1 needs it.
    void SetUp() override {
        DriverModelTest::SetUp();
        SetSerialDeviceEnabled(true);
        RegisterAllDrivers();
        InTransaction([&] {
            Host = Drivers->GetDriverByType(255)->CreateDevice("Tessornet_01 host", nullptr, 0, 0, 2);
            // The host's ports get no media numbers, so the tests find them by name. The masters'
            // ports are found by media number instead.
            TDeviceDriver::CreatePortsByNames(Host, {"COM1", "COM2", "SRD", "Ethernet"}, {});
            Ethernet = PortNamed(Host, "Ethernet");
            Corra = Add(10, "Tessornet_01", Ethernet, {"Bus"}, {2});
            // Names and media numbers pair up by position: "SRD" gets 4 and "Hubs" gets 3.
            SrdMaster = Add(590, "Tessornet_02", Ethernet, {"SRD", "Hubs"}, {4, 3});
            ElevatorMaster = Add(598, "Tessornet_03", Ethernet, {"RS485"}, {1});
            ArveltMaster = Add(577, "Tessornet_04", Ethernet, {"RS485"}, {1});
            // This reader occupies COM1, so a second one is refused there, while COM2 stays free
            // for the rows that expect it.
            ASSERT_NE(TDeviceDriver::AddNewDevice(2, "Tessornet_05", PortNamed(Host, "COM1"), 1), nullptr);
        });
    }

    // Needs an open transaction and a type whose driver is registered: AddNewDevice returns null
    // for an unregistered type, and its result goes straight on to CreatePortsByNames.
    TDevice* Add(int32_t typeCode, const std::string& name, TPort* port,
                 const std::vector<std::string>& ports, const std::vector<uint8_t>& medias) {
        TDevice* device = TDeviceDriver::AddNewDevice(typeCode, name, port, 1);
        TDeviceDriver::CreatePortsByNames(device, ports, medias);
        return device;
    }
    // Matches the name exactly and gives null when the device has no such port.
    static TPort* PortNamed(const TDevice* device, const std::string& name) {
        for (int32_t i = 0; i < device->GetPorts()->GetCount(); ++i)
            if (device->GetPorts()->GetPorts(i)->GetName() == name) return device->GetPorts()->GetPorts(i);
        return nullptr;
    }

    TDevice* Host = nullptr;
    TPort* Ethernet = nullptr;
    TDevice* Corra = nullptr;
    TDevice* SrdMaster = nullptr;
    TDevice* ElevatorMaster = nullptr;
    TDevice* ArveltMaster = nullptr;
};

TEST_F(DevicePlacementTest, ANewDeviceGoesOnlyOnAPortMeantForItsType) {
    TPort* com1 = PortNamed(Host, "COM1");
    TPort* com2 = PortNamed(Host, "COM2");
    TPort* hostSrd = PortNamed(Host, "SRD");
    TPort* corraBus = Corra->GetPortByMedia(2);
    TPort* radio = SrdMaster->GetPortByMedia(4);
    TPort* hubs = SrdMaster->GetPortByMedia(3);
    // The elevator and Arvelt buses both have media 1, so a media number identifies a port only
    // within its own device.
    TPort* floors = ElevatorMaster->GetPortByMedia(1);
    TPort* slaves = ArveltMaster->GetPortByMedia(1);
    // Selected may be a port, a device, a port's device list or null, hence the common base type.
    // A null Expected means that the type cannot be placed from that selection.
    struct TCase {
        const char* What;
        bool Serial;
        int32_t TypeCode;
        TOBPersistent* Selected;
        TPort* Expected;
    } cases[] = {
        // With serial devices: the selected port, or the bus port of a selected device, when the type may go
        // there.
        {"Dravo62 Lite on the Corra bus", true, 11, corraBus, corraBus},
        {"Dravo62 on the Corra bus", true, 20, corraBus, corraBus},
        {"Kelm-F6 on the Corra bus", true, 23, corraBus, corraBus},
        {"Kelm-F8 on the Corra bus", true, 30, corraBus, corraBus},
        {"Kelm-F6 + PSU is no Corra bus device", true, 27, corraBus, nullptr},
        {"the Corra controller stands for its bus", true, 23, Corra, corraBus},
        {"Kelm-F6 not on the network", true, 23, Ethernet, nullptr},
        {"Kelm-F6 on a serial port", true, 23, com2, com2},
        {"Dravo62 Lite only on a Corra bus", true, 11, com2, nullptr},
        {"the host stands for its network", true, 585, Host, Ethernet},
        {"an IP-only controller not on a serial port", true, 585, com2, nullptr},
        {"another type on a serial port", true, 27, com2, com2},
        {"a port's device list stands for the port", true, 27, com2->GetDevices(), com2},
        {"a second enrolment reader on one port", true, 2, com1, nullptr},
        {"an enrolment reader on a free serial port", true, 2, com2, com2},
        {"an enrolment reader not on the network", true, 2, Ethernet, nullptr},
        {"the radio bus takes its locks", true, 73, radio, radio},
        {"a radio master stands for its radio bus", true, 73, SrdMaster, radio},
        {"a hub on a radio master", true, 74, hubs, hubs},
        {"a radio lock only on a radio master", true, 73, com2, nullptr},
        {"no controller on the radio bus", true, 20, radio, nullptr},
        {"a host port named SRD takes no controller", true, 20, hostSrd, nullptr},
        {"an elevator slave on the elevator bus", true, 592, floors, floors},
        {"an elevator master stands for its bus", true, 593, ElevatorMaster, floors},
        {"an Arvelt slave on its master's bus", true, 580, slaves, slaves},
        {"nothing selected", true, 20, nullptr, nullptr},
        // Without serial devices: only the selected device's bus for the type.
        {"the host's network for a networked controller", false, 585, Host, Ethernet},
        {"no serial controller on the host", false, 20, Host, nullptr},
        {"a port is no device", false, 27, com2, nullptr},
        {"the Corra bus for its slaves", false, 23, Corra, corraBus},
        {"no other type on the Corra bus", false, 27, Corra, nullptr},
        {"a hub on its radio master", false, 74, SrdMaster, hubs},
        {"a lock on its radio master", false, 73, SrdMaster, radio},
        {"an elevator slave on its master", false, 592, ElevatorMaster, floors},
        {"an Arvelt slave on its master", false, 580, ArveltMaster, slaves},
        {"no controller below an Arvelt slave's master", false, 20, ArveltMaster, nullptr},
    };
    // Type 27 with COM2 selected shows why the setting is written per row: the answer is COM2 with
    // serial devices and null without them.
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.What);
        SetSerialDeviceEnabled(c.Serial);
        // The very same port object is expected. With SrdMaster selected, type 73 must give the
        // radio port and type 74 the hubs port, so the type decides between the ports of one
        // master.
        EXPECT_EQ(TDeviceDriver::GetPortForDevice(c.TypeCode, c.Selected), c.Expected);
    }
}

} // namespace
