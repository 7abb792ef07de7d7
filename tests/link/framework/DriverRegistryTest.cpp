/*
 * Covers the driver registry: which drivers are registered, how they are looked up by code or
 * name, and what they do for devices, ports, card codes and logical ids. Registration has two
 * steps, RegisterStaticDrivers and RegisterHostDrivers, and some tests look at the state between
 * them. Whether type 2 gets a driver depends on SerialDeviceEnabled at registration. A registry
 * takes the static drivers only once, so a changed setting needs a restarted driver unit to show.
 */
#include "DriverFixture.h"

#include "core/hardware/Controller.h"
#include "core/hardware/Host.h"
#include "core/hardware/ReaderDevice.h"
#include "link/framework/CatalogueDriver.h"
#include "link/framework/DeviceDriverData.h"

#include <array>
#include <set>

using namespace kord;
using namespace kord::test;

namespace {

class DriverRegistryTest : public DriverModelTest {};

TEST_F(DriverRegistryTest, StaticDriversComeInTheirOrderAndTheFirstOfATypeNameWins) {
    RegisterStaticDrivers(*Drivers);
    ASSERT_EQ(Drivers->GetCount(), 21);
    EXPECT_EQ(Drivers->GetDriver(0)->GetTypeCode(), 20);
    EXPECT_EQ(Drivers->GetDriver(20)->GetTypeCode(), 255);
    // Without serial devices there is no enrolment reader driver.
    EXPECT_EQ(Drivers->GetDriverByType(2), nullptr);
    EXPECT_EQ(GetRequestDriverProc()(2), nullptr);
    ASSERT_NE(Drivers->GetDriverByTypeName("Tessor NX4"), nullptr);
    EXPECT_EQ(Drivers->GetDriverByTypeName("Tessor NX4")->GetTypeCode(), 585);
    // The look-up by name is case-sensitive.
    EXPECT_EQ(Drivers->GetDriverByTypeName("tessor nx4"), nullptr);
    // Once per registry.
    RegisterStaticDrivers(*Drivers);
    EXPECT_EQ(Drivers->GetCount(), 21);

    SetSerialDeviceEnabled(true);
    RestartDriverUnit();
    RegisterStaticDrivers(*Drivers);
    // With serial devices on, the driver for type 2 is added at the front: the count goes from 21
    // to 22 and index 0 holds type 2 instead of type 20.
    ASSERT_EQ(Drivers->GetCount(), 22);
    EXPECT_EQ(Drivers->GetDriver(0)->GetTypeCode(), 2);
    EXPECT_TRUE(Drivers->GetDriver(0)->GetNoInquiry());
    EXPECT_EQ(Drivers->GetDriver(0)->GetName(), "Kelmo-LN device driver");
}

TEST_F(DriverRegistryTest, AfterTheHostsRegistrationEveryTypeCodeHasItsDriverOnce) {
    SetSerialDeviceEnabled(true);
    RestartDriverUnit();
    RegisterAllDrivers();
    // The 22 static drivers, type 2 among them, and the 12 from the hosts' list.
    ASSERT_EQ(Drivers->GetCount(), 34);
    std::set<int32_t> codes;
    for (const TDriverTableRow& row : DriverTable()) {
        SCOPED_TRACE(row.ClassName);
        // The insertion reports false for a code already in the set, so two table rows with the
        // same type code fail here.
        EXPECT_TRUE(codes.insert(row.TypeCode).second);
        const std::shared_ptr<IDeviceDriver> driver = GetRequestDriverProc()(row.TypeCode);
        ASSERT_NE(driver, nullptr);
        EXPECT_EQ(driver->GetTypeCode(), row.TypeCode);
        EXPECT_EQ(driver->GetTypeName(), row.TypeName);
        EXPECT_EQ(driver->GetName(), row.Description);
        // GetDriverObject leads from the interface back to the very object that the registry
        // holds.
        EXPECT_EQ(GetDriverObject(driver.get()), Drivers->GetDriverByType(row.TypeCode));
    }
    EXPECT_EQ(HostRegisteredDrivers().size(), 12u);
    // The description of row 578 on its relatives.
    EXPECT_EQ(Drivers->GetDriverByType(600)->GetName(), "Galvor-Net-Pro device driver");
}

TEST_F(DriverRegistryTest, ASecondRegistrationOfAClassOrOfAStaticCodeCreatesNothing) {
    RegisterStaticDrivers(*Drivers);
    TDeviceDriver* arvelt = RegisterArveltDriver(Drivers);
    ASSERT_NE(arvelt, nullptr);
    EXPECT_EQ(arvelt->GetTypeCode(), 580);
    EXPECT_EQ(Drivers->GetDriverByType(580), arvelt);
    // Taken after the Arvelt driver was added, so it is 21 + 1 = 22 with serial devices off.
    const int32_t count = Drivers->GetCount();
    EXPECT_EQ(RegisterArveltDriver(Drivers), nullptr);
    // Registered by the device manager already.
    EXPECT_EQ(RegisterEskarDriver(Drivers), nullptr);
    EXPECT_EQ(RegisterHostDriver(Drivers), nullptr);
    EXPECT_EQ(RegisterArveltDriver(nullptr), nullptr);
    EXPECT_EQ(Drivers->GetCount(), count);
    // The hosts' list leaves the one registered already as it is.
    RegisterHostDrivers(*Drivers);
    // One of the 12 drivers in the hosts' list is present already, so only 11 are added: 22 + 11 =
    // 33.
    EXPECT_EQ(Drivers->GetCount(), count + 11);
    EXPECT_EQ(Drivers->GetDriverByType(580), arvelt);
    // Each registry counts its own registrations.
    TDriverSet own;
    TDeviceDriver* ownArvelt = RegisterArveltDriver(&own);
    ASSERT_NE(ownArvelt, nullptr);
    EXPECT_NE(ownArvelt, arvelt);
    EXPECT_EQ(own.GetCount(), 1);
}

TEST_F(DriverRegistryTest, NewDevicesComeOnlyForRegisteredTypesWithUniqueNames) {
    RegisterStaticDrivers(*Drivers);
    // The driver for type 580 comes with the hosts' list, so before that step no device is
    // created.
    InTransaction([&] { EXPECT_EQ(TDeviceDriver::AddNewDevice(580, "Tessornet_01", nullptr, 1), nullptr); });
    RegisterHostDrivers(*Drivers);
    TDevice* first = nullptr;
    TDevice* second = nullptr;
    TDevice* base = nullptr;
    InTransaction([&] {
        first = TDeviceDriver::AddNewDevice(580, "Tessornet_01", nullptr, 1);
        second = TDeviceDriver::AddNewDevice(580, "Tessornet_01", nullptr, 2);
        base = TDeviceDriver::AddNewDevice(600, "Tessornet_02", nullptr, 3);
        // Type 2 has no driver because serial devices are off in this test, and 9999 has none at
        // all. Both calls give null and do not throw.
        EXPECT_EQ(TDeviceDriver::AddNewDevice(2, "Tessornet_03", nullptr, 4), nullptr);
        EXPECT_EQ(TDeviceDriver::AddNewDevice(9999, "Tessornet_03", nullptr, 4), nullptr);
    });
    ASSERT_NE(first, nullptr);
    ASSERT_NE(second, nullptr);
    ASSERT_NE(base, nullptr);
    // Both devices were asked for as "Tessornet_01"; the first keeps the name and the second gets
    // a different one.
    EXPECT_NE(first->GetName(), second->GetName());
    EXPECT_EQ(first->GetName(), "Tessornet_01");
    for (TDevice* device : {first, base}) {
        auto* controller = dynamic_cast<TController*>(device);
        ASSERT_NE(controller, nullptr);
        EXPECT_EQ(controller->GetReadersCount(), 2);
        EXPECT_EQ(controller->GetLogicalId(), 0);
        EXPECT_EQ(controller->GetVersion(), 0);
        EXPECT_NE(dynamic_cast<TVexaDriverSpecific*>(controller->GetDriverSpecificInfo()), nullptr);
        EXPECT_TRUE(Devices->IsContain(controller));
    }
    EXPECT_EQ(first->GetTypeCode(), 580);
    EXPECT_EQ(first->GetTypeName(), "GALVOR-K40");
    EXPECT_EQ(first->GetSlavePhysicalId(), 1);
    EXPECT_EQ(base->GetTypeCode(), 600);
    EXPECT_EQ(dynamic_cast<TController*>(base)->GetInputsCount(), 8);
}

TEST_F(DriverRegistryTest, CardsAreEncodedAsHexadecimalTextAndLogicalIdsFillTheFirstGap) {
    RegisterAllDrivers();
    const TDeviceDriver& driver = *Drivers->GetDriverByType(585);
    // Each byte becomes two upper-case digits with its leading zero kept, so 0x0A gives "0A" and
    // five bytes give ten characters.
    EXPECT_EQ(driver.EncodeCard(std::array<uint8_t, 5>{0x0A, 0x1B, 0x2C, 0x3D, 0x4E}), "0A1B2C3D4E");
    // Only the card code's five bytes.
    EXPECT_EQ(driver.EncodeCard(std::array<uint8_t, 6>{0xFF, 0, 1, 2, 3, 4}), "FF00010203");

    EXPECT_EQ(TDeviceDriver::GetUniqueLogicalId(), 0);
    InTransaction([&] {
        for (int32_t id : {3, 0, 1})
            TDevice::Create(Devices, "Tessornet_0" + std::to_string(id), nullptr, nullptr, id, id, 0);
    });
    // Ids 0, 1 and 3 are taken, so the answer is the gap at 2 and not 4, the number after the
    // highest.
    EXPECT_EQ(TDeviceDriver::GetUniqueLogicalId(), 2);
}

TEST_F(DriverRegistryTest, PortsAreCreatedOnlyForNamesTheDeviceLacks) {
    RegisterAllDrivers();
    TDevice* host = nullptr;
    TPort* com1 = nullptr;
    InTransaction([&] {
        host = Drivers->GetDriverByType(255)->CreateDevice("Tessornet_01 host", nullptr, 0, 0, 2);
        // Made by hand beforehand, so that the pointer comparison below can show that the existing
        // port was kept and not replaced by a new one of the same name.
        com1 = TLocalPort::Create(host, "COM1");
        TDeviceDriver::CreatePortsByNames(host, {"COM1", "COM3", "Ethernet"}, {});
    });
    EXPECT_EQ(PortNames(host), (std::vector<std::string>{"COM1", "COM3", "Ethernet"}));
    EXPECT_EQ(host->GetPorts()->GetPorts(0), com1);
    EXPECT_NE(dynamic_cast<TLocalPort*>(host->GetPorts()->GetPorts(2)), nullptr);

    TDevice* controller = nullptr;
    InTransaction([&] {
        controller = TDeviceDriver::AddNewDevice(578, "Tessornet_02", nullptr, 1);
        TDeviceDriver::CreatePortsByNames(controller, {"RS485", "Ethernet"}, {1, 3});
        // Names the device has already stay as they are.
        TDeviceDriver::CreatePortsByNames(controller, {"Ethernet"}, {3});
    });
    EXPECT_EQ(PortNames(controller), (std::vector<std::string>{"RS485", "Ethernet"}));
    ASSERT_NE(controller->GetPortByMedia(3), nullptr);
    EXPECT_EQ(controller->GetPortByMedia(3)->GetName(), "Ethernet");
    InTransaction([&] {
        // Two names with one media number are refused, and no port is left behind: the count is
        // still 2 afterwards. The media list may be empty, as for the host above; otherwise it
        // needs one number for each name.
        EXPECT_EQ(MessageOf([&] {
                      TDeviceDriver::CreatePortsByNames(controller, {"A", "B"}, {1});
                  }),
                  "Incorrect call");
    });
    EXPECT_EQ(PortNames(controller).size(), 2u);

    // An empty list of names is a special case that removes the device's ports. A list with names
    // leaves the ports it does not mention in place, as {"Ethernet"} left "RS485" above.
    InTransaction([&] { TDeviceDriver::CreatePortsByNames(host, {}, {}); });
    EXPECT_TRUE(PortNames(host).empty());
}

} // namespace
