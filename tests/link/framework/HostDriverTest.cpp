#include "DriverFixture.h"

#include "core/hardware/Host.h"
#include "link/framework/HostDriver.h"
#include "link/wire/SerialPortMap.h"

#include <filesystem>
#include <fstream>
#include <unistd.h>

using namespace kord;
using namespace kord::test;

namespace {

// A tty class folder and a device folder of the test's own.
class HostDriverTest : public DriverModelTest {
protected:
    void SetUp() override {
        DriverModelTest::SetUp();
        Folder = std::filesystem::temp_directory_path() / ("kord-host-driver-" + std::to_string(getpid()));
        std::filesystem::remove_all(Folder);
        std::filesystem::create_directories(Folder / "class");
        Driver = TDeviceDriver::Create<THostDriver>(nullptr, Folder / "class", Folder / "dev");
    }
    void TearDown() override {
        Driver.reset();
        std::filesystem::remove_all(Folder);
        DriverModelTest::TearDown();
    }

    // A tty entry; with a device behind it unless withDevice is false, with a "type" file when given.
    void AddTty(const std::string& name, bool withDevice = true, const std::string& type = {}) {
        std::filesystem::create_directories(Folder / "class" / name);
        if (withDevice) std::filesystem::create_directories(Folder / "class" / name / "device");
        if (!type.empty()) std::ofstream(Folder / "class" / name / "type") << type << "\n";
    }
    std::string DevicePath(const std::string& name) const { return (Folder / "dev" / name).string(); }

    THost* CreateHost() {
        THost* host = nullptr;
        InTransaction([&] {
            host = dynamic_cast<THost*>(Driver->CreateDevice("Tessornet_01 host", nullptr, 0, 0, 2));
            Driver->CreatePorts(host);
        });
        return host;
    }

    std::filesystem::path Folder;
    std::shared_ptr<THostDriver> Driver;
};

TEST_F(HostDriverTest, AMachineWithoutSerialPortsGetsOnlyTheNetworkPort) {
    // A virtual console, and a serial slot in which the kernel found no UART.
    AddTty("tty1", false);
    AddTty("ttyS1", true, "0");
    THost* host = CreateHost();
    ASSERT_NE(host, nullptr);
    EXPECT_EQ(host->GetTypeCode(), 255);
    EXPECT_EQ(host->GetDriverSpecificInfo(), nullptr);
    EXPECT_TRUE(Driver->GetNoInquiry());
    EXPECT_EQ(Driver->GetServiceDevice(host), host);
    EXPECT_EQ(PortNames(host), (std::vector<std::string>{"Ethernet"}));
}

TEST_F(HostDriverTest, SerialPortsKeepTheirNumbersAndANewOneTakesTheNextFreeNumber) {
    AddTty("ttyUSB0");
    AddTty("ttyS0", true, "4");
    THost* host = CreateHost();
    EXPECT_EQ(PortNames(host), (std::vector<std::string>{"COM1", "COM2", "Ethernet"}));
    EXPECT_EQ(Driver->GetSerialPorts().GetPortPath("COM1"), DevicePath("ttyS0"));
    EXPECT_EQ(Driver->GetSerialPorts().GetPortPath("COM2"), DevicePath("ttyUSB0"));
    TPort* network = host->GetPorts()->GetPorts(2);

    // After a restart (the settings read again from the file) an adapter that sorts first is added and
    // the first port is unplugged.
    AddTty("ttyACM0");
    std::filesystem::remove_all(Folder / "class" / "ttyS0");
    TKordRegistry restarted(KordRegistry().GetFileName());
    TSerialPortMap ports(restarted, Folder / "class", Folder / "dev");
    EXPECT_EQ(ports.GetPortNames(), (std::vector<std::string>{"COM2", "COM3"}));
    EXPECT_EQ(ports.GetPortPath("COM3"), DevicePath("ttyACM0"));
    EXPECT_EQ(ports.GetPortPath("COM1"), DevicePath("ttyS0"));
    EXPECT_EQ(ports.GetPortPath("LPT1"), "");

    InTransaction([&] { Driver->CreatePorts(host); });
    // Only the new port; the unplugged one's port stays with its devices.
    EXPECT_EQ(PortNames(host), (std::vector<std::string>{"COM1", "COM2", "Ethernet", "COM3"}));
    EXPECT_EQ(host->GetPorts()->GetPorts(2), network);

    // Plugged in again, it is COM1 again.
    AddTty("ttyS0", true, "4");
    EXPECT_EQ(Driver->GetSerialPorts().GetPortNames(), (std::vector<std::string>{"COM1", "COM2", "COM3"}));
}

TEST_F(HostDriverTest, RenamingTheHostWritesItsNameIntoTheRegistryFile) {
    THost* host = CreateHost();
    InTransaction([&] { host->SetName("Tessornet_01 gate house"); });
    Driver->StoreString(host);
    TKordRegistry reread(KordRegistry().GetFileName());
    EXPECT_EQ(reread.Data()->HostName, "Tessornet_01 gate house");
}

} // namespace
