/*
 * Builds a running connection manager and lets a test bring simulated controllers into contact
 * with it in one call. SetUp makes the manager from settings a derived fixture may change,
 * restarts the driver unit around it and creates the host that the devices hang on.
 * AddConnectedController then pairs a controller with a device and returns once the wired
 * connection stands. Tests read the manager's state through jobs on its thread, while its hook
 * collects connection states under a mutex. The driver unit has to end before the manager is
 * destroyed.
 */
#pragma once
// A connection manager on a free local UDP port with the driver framework over a memory storage, a
// host with an Ethernet port, and controllers played by the simulator on loopback. Short time-outs and
// pauses keep failures quick.
#include "DriverFixture.h"

#include "core/hardware/Host.h"
#include "hwapi/simulator/Simulator.h"
#include "link/generic/DeviceDriverData.h"
#include "link/generic/QhxConnectionManager.h"
#include "support/WaitFor.h"

#include <atomic>
#include <future>
#include <gtest/gtest.h>
#include <mutex>

namespace kord::test {

// AddConnectedController gives controllers the key that the manager is initialized with, as both
// sides need the same one to understand each other.
inline constexpr TQhxKey SimulatorInstallationKey = {
    0x31, 0x42, 0x53, 0x64, 0x75, 0x86, 0x97, 0xA8, 0xB9, 0xCA, 0xDB, 0xEC, 0xFD, 0x0E, 0x1F, 0x20,
    0x22, 0x33, 0x44, 0x55, 0x66, 0x77, 0x88, 0x99, 0xAA, 0xBB, 0xCC, 0xDD, 0xEE, 0xFF, 0x01, 0x12};

class QhxSimulatorTest : public DriverModelTest {
protected:
    void SetUp() override {
        DriverModelTest::SetUp();
        TQhxConnectionSettings settings;
        settings.UdpPort = 0; // any free port: tests run side by side
        settings.LibrarySettings = {
            {"BindAddress", "127.0.0.1"}, {"RequestTimeoutMs", "150"}, {"RequestRetries", "1"}};
        settings.UploadRetryDelayMs = 100;
        // Called last before the manager is built, so a derived fixture can override the values
        // above; later changes to the settings would have no effect on them.
        AdjustSettings(settings);
        Manager = std::make_unique<TQhxConnectionManager>(settings, nullptr, [this] {
            return std::chrono::steady_clock::now() + std::chrono::milliseconds(ClockOffsetMs.load());
        });
        Manager->Initialize(TQhxNativeMdDeviceSerial{{0x4B, 0x0A, 0x0B, 0x0C, 0x0D, 0x0E}},
                            SimulatorInstallationKey);
        EndDriverUnit();
        StartDriverUnit(Manager.get());
        InstallDrivers();
        RegisterAllDrivers();
        // Only connection states are collected. The other two hooks stay empty, so a test that
        // needs type reports has to set hooks of its own.
        Manager->SetHooks({[this](TDevice* device, int32_t kind) {
                               std::lock_guard lock(Mutex);
                               ConnectionStates.emplace_back(device, kind);
                           },
                           {},
                           {}});
        InTransaction([&] {
            Host = dynamic_cast<THost*>(TDeviceDriver::AddNewDevice(255, "Tessornet_01 host", nullptr, 0));
            ASSERT_NE(Host, nullptr);
            TDeviceDriver::CreatePortsByNames(Host, {"Ethernet"}, {});
        });
    }
    // The driver unit uses the manager through a plain pointer, and the manager refers to devices
    // of the model, hence this order.
    void TearDown() override {
        EndDriverUnit();
        Manager.reset();
        DriverModelTest::TearDown();
    }
    virtual void AdjustSettings(TQhxConnectionSettings&) {}
    // What the test puts into the registry before the driver table's drivers.
    virtual void InstallDrivers() {}

    TPort* HostPort(const std::string& name) {
        for (int32_t i = 0; i < Host->GetPorts()->GetCount(); ++i)
            if (Host->GetPorts()->GetPorts(i)->GetName() == name) return Host->GetPorts()->GetPorts(i);
        return nullptr;
    }

    // Runs fn on the manager's thread and waits for it.
    void RunOn(std::function<void()> fn) {
        // Shared with the job, so the promise still exists if the job finishes only after the wait
        // has given up.
        auto done = std::make_shared<std::promise<void>>();
        auto finished = done->get_future();
        Manager->CallAsync("RunOn", [fn = std::move(fn), done] {
            fn();
            done->set_value();
        });
        ASSERT_EQ(finished.wait_for(std::chrono::seconds(10)), std::future_status::ready);
    }

    // Queued behind the change that InquiryDevice has queued, so it sees that change's outcome; 0
    // means no native device.
    QhxHandle NativeHandle(TDevice* device) {
        QhxHandle handle = 0;
        RunOn([&] {
            handle = dynamic_cast<TDeviceDriverSpecific*>(device->GetDriverSpecificInfo())->GetNativeHandle();
        });
        return handle;
    }

    // A copy taken on the manager's thread, free of later changes. The handle must be one the
    // manager has a record for, as the result is dereferenced unchecked.
    TQhxDeviceRecord Record(QhxHandle handle) {
        TQhxDeviceRecord record;
        RunOn([&] { record = *Manager->GetDeviceRecord(handle); });
        return record;
    }

    // A controller of the simulator and its device in the tree, activated and in contact.
    TDevice* AddConnectedController(int32_t typeCode, const qhx::TSerial& serial,
                                    const std::string& serialText, int& sim) {
        return AddConnectedController(Sim, typeCode, serial, serialText, sim);
    }
    // The same, played by a simulator of the test's own.
    TDevice* AddConnectedController(qhx::TSimulator& simulator, int32_t typeCode, const qhx::TSerial& serial,
                                    const std::string& serialText, int& sim) {
        // The index is handed back through sim even when a later step fails and the result is
        // null. serial and serialText must spell the same six bytes, or the controller and the
        // device never find each other.
        sim =
            simulator.AddController(static_cast<uint16_t>(typeCode), serial, false, SimulatorInstallationKey);
        TDevice* device = nullptr;
        InTransaction([&] {
            device = TDeviceDriver::AddNewDevice(typeCode, "Tessornet_01", HostPort("Ethernet"), 0);
            device->SetSerial(serialText);
            device->SetInquiryPeriod(5000);
        });
        if (!device || !Manager->InquiryDevice(device, true)) return nullptr;
        const QhxHandle handle = NativeHandle(device);
        uint16_t port = 0;
        RunOn([&] { port = Manager->GetUdpLocalPort(); });
        // Tells the controller where the manager listens. The controller speaks first, and from
        // that the library learns its address, so the wait below could not succeed without this
        // step.
        if (simulator.Execute("host " + std::to_string(sim) + " 127.0.0.1:" + std::to_string(port)) != "ok")
            return nullptr;
        if (!WaitFor([&] { return Record(handle).Slots[0].Status == ecsConnected; })) return nullptr;
        return device;
    }

    // Puts a command together for the built-in simulator: "silent", 3 and "on" become "silent 3
    // on", and without rest no blank is left at the end.
    std::string Simulator(const std::string& command, int sim, const std::string& rest = "") {
        return Sim.Execute(command + " " + std::to_string(sim) + (rest.empty() ? "" : " " + rest));
    }

    int CountConnectionStates(TDevice* device, int32_t kind) {
        std::lock_guard lock(Mutex);
        return static_cast<int>(
            std::count(ConnectionStates.begin(), ConnectionStates.end(), std::pair{device, kind}));
    }

    THost* Host = nullptr;
    // moves the manager's clock on
    std::atomic<int64_t> ClockOffsetMs{0};
    qhx::TSimulator Sim;
    std::unique_ptr<TQhxConnectionManager> Manager;
    // Guards ConnectionStates, which the manager's hook fills while the test counts.
    std::mutex Mutex;
    std::vector<std::pair<TDevice*, int32_t>> ConnectionStates;
};

} // namespace kord::test
