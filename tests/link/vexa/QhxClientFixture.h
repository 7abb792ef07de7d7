#pragma once
// The controller service's side of the hardware chain in a test: a connection manager on a free local
// UDP port, the driver framework, and the database client connected to the test's database with the
// model's root and a host with an Ethernet port and serial ports COM1 and COM3. The controllers are
// played by the simulator; the drivers carry out state requests here, as in the controller service.
#include "support/TestClient.h"

#include "core/database/OBClient.h"
#include "core/hardware/HandledElement.h"
#include "core/hardware/Host.h"
#include "core/hardware/Port.h"
#include "core/model/Root.h"
#include "hwapi/simulator/Simulator.h"
#include "link/generic/DeviceDriver.h"
#include "link/generic/DeviceDriverData.h"
#include "link/generic/DriverSet.h"
#include "link/generic/DriverTable.h"
#include "link/generic/DriverUnit.h"
#include "link/generic/QhxConnectionManager.h"

#include <future>
#include <memory>
#include <string>

namespace kord::test {

inline constexpr TQhxKey ClientInstallationKey = {
    0x61, 0x72, 0x83, 0x94, 0xA5, 0xB6, 0xC7, 0xD8, 0xE9, 0xFA, 0x0B, 0x1C, 0x2D, 0x3E, 0x4F, 0x50,
    0x52, 0x63, 0x74, 0x85, 0x96, 0xA7, 0xB8, 0xC9, 0xDA, 0xEB, 0xFC, 0x0D, 0x1E, 0x2F, 0x31, 0x42};

class QhxClientTest : public StorageTest {
protected:
    void SetUp() override {
        StorageTest::SetUp();
        if (IsSkipped() || HasFatalFailure()) return;
        TQhxConnectionSettings settings;
        settings.UdpPort = 0;
        // A loaded machine must not make a failure of a slow answer.
        settings.LibrarySettings = {
            {"BindAddress", "127.0.0.1"}, {"RequestTimeoutMs", "1000"}, {"RequestRetries", "2"}};
        AdjustSettings(settings);
        Manager = std::make_unique<TQhxConnectionManager>(settings);
        Manager->Initialize(TQhxNativeMdDeviceSerial{{0x4B, 0x0E, 0x0E, 0x0E, 0x0E, 0x0E}},
                            ClientInstallationKey);
        EndDriverUnit();
        StartDriverUnit(Manager.get());
        InstallDrivers();
        RegisterStaticDrivers(*Drivers);
        RegisterHostDrivers(*Drivers);
        DatabaseClient().Connect("tester", "secret", ConnectionString());
        Storage = &DatabaseClient().GetStorage();
        EnableDeviceManagement = true;
        InTransaction(*Storage, [&] {
            Root().Initialize(*Storage);
            Host = dynamic_cast<THost*>(TDeviceDriver::AddNewDevice(255, "Tessornet_01 host", nullptr, 0));
            TDeviceDriver::CreatePortsByNames(Host, {"Ethernet", "COM1", "COM3"}, {});
        });
    }
    void TearDown() override {
        EnableDeviceManagement = false;
        EndDriverUnit();
        Manager.reset();
        Root().Reset();
        Devices = nullptr;
        if (DatabaseClient().GetConnected()) DatabaseClient().Disconnect();
        StorageTest::TearDown();
    }
    virtual void AdjustSettings(TQhxConnectionSettings&) {}
    // What the test puts into the registry before the driver table's drivers.
    virtual void InstallDrivers() {}

    TPort* HostPort(const std::string& name) const {
        for (int32_t i = 0; i < Host->GetPorts()->GetCount(); ++i)
            if (Host->GetPorts()->GetPorts(i)->GetName() == name) return Host->GetPorts()->GetPorts(i);
        return nullptr;
    }
    // Runs fn on the manager's thread and waits for it.
    void RunOn(std::function<void()> fn) {
        auto done = std::make_shared<std::promise<void>>();
        auto finished = done->get_future();
        Manager->CallAsync("RunOn", [fn = std::move(fn), done] {
            fn();
            done->set_value();
        });
        ASSERT_EQ(finished.wait_for(std::chrono::seconds(10)), std::future_status::ready);
    }
    QhxHandle NativeHandle(TDevice* device) {
        QhxHandle handle = 0;
        RunOn([&] {
            handle = dynamic_cast<TDeviceDriverSpecific*>(device->GetDriverSpecificInfo())->GetNativeHandle();
        });
        return handle;
    }

    THost* Host = nullptr;
    TOBStorage* Storage = nullptr;
    qhx::TSimulator Sim;
    std::unique_ptr<TQhxConnectionManager> Manager;
};

} // namespace kord::test
