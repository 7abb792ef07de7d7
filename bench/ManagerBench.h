#pragma once
// What the benchmarks on the connection manager share: the manager on loopback with the driver framework,
// the host whose Ethernet port the controllers hang on, waiting for what the manager's thread brings about,
// running a piece of work on that thread, and taking it all down again.
#include "core/database/OBClient.h"
#include "core/hardware/Device.h"
#include "core/hardware/Host.h"
#include "core/hardware/Port.h"
#include "core/model/Root.h"
#include "core/personnel/Card.h"
#include "hwapi/simulator/Simulator.h"
#include "link/framework/DeviceDriver.h"
#include "link/framework/DeviceDriverData.h"
#include "link/framework/DriverUnit.h"
#include "link/wire/QhxConnectionManager.h"
#include "rtl/WindowNotifier.h"

#include <chrono>
#include <functional>
#include <future>
#include <map>
#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace kord::bench {

// The installation key of the managers and the simulated controllers.
inline constexpr TQhxKey BenchInstallationKey = {
    0x71, 0x82, 0x93, 0xA4, 0xB5, 0xC6, 0xD7, 0xE8, 0xF9, 0x0A, 0x1B, 0x2C, 0x3D, 0x4E, 0x5F, 0x60,
    0x62, 0x73, 0x84, 0x95, 0xA6, 0xB7, 0xC8, 0xD9, 0xEA, 0xFB, 0x0C, 0x1D, 0x2E, 0x3F, 0x41, 0x52};

inline double ElapsedSeconds(std::chrono::steady_clock::duration d) {
    return std::chrono::duration<double>(d).count();
}

// Polls the condition until it holds or the limit has passed.
template <class Condition>
bool WaitUntil(Condition condition, std::chrono::seconds limit = std::chrono::seconds(120)) {
    const auto end = std::chrono::steady_clock::now() + limit;
    while (!condition()) {
        if (std::chrono::steady_clock::now() > end) return false;
        std::this_thread::sleep_for(std::chrono::microseconds(200));
    }
    return true;
}

// Runs fn on the manager's thread and waits for it.
inline void RunOnManager(TQhxConnectionManager& manager, std::function<void()> fn) {
    auto done = std::make_shared<std::promise<void>>();
    auto finished = done->get_future();
    manager.CallAsync("BenchRunOn", [fn = std::move(fn), done] {
        fn();
        done->set_value();
    });
    finished.wait();
}

// A manager on a free UDP port of the loopback, with the driver framework handing it its devices; the
// library settings add to the bind address.
inline std::unique_ptr<TQhxConnectionManager>
StartLoopbackManager(const TQhxNativeMdDeviceSerial& serial, const TQhxKey& key,
                     std::map<std::string, std::string> librarySettings = {}) {
    TQhxConnectionSettings settings;
    settings.UdpPort = 0;
    settings.LibrarySettings = std::move(librarySettings);
    settings.LibrarySettings["BindAddress"] = "127.0.0.1";
    auto manager = std::make_unique<TQhxConnectionManager>(settings);
    manager->Initialize(serial, key);
    EndDriverUnit();
    StartDriverUnit(manager.get());
    return manager;
}

// The host "Tessornet_01 host" with an Ethernet port, which it returns; in the caller's transaction.
inline TPort* AddHostEthernet() {
    TDevice* host = TDeviceDriver::AddNewDevice(255, "Tessornet_01 host", nullptr, 0);
    TDeviceDriver::CreatePortsByNames(host, {"Ethernet"}, {});
    for (int32_t i = 0; i < host->GetPorts()->GetCount(); ++i)
        if (host->GetPorts()->GetPorts(i)->GetName() == "Ethernet") return host->GetPorts()->GetPorts(i);
    return nullptr;
}

// Has the simulator's controller send to the manager's port.
inline void PointAtManager(TQhxConnectionManager& manager, qhx::TSimulator& simulator, int sim) {
    uint16_t port = 0;
    RunOnManager(manager, [&] { port = manager.GetUdpLocalPort(); });
    simulator.Execute("host " + std::to_string(sim) + " 127.0.0.1:" + std::to_string(port));
}

// The manager's handles of the activated devices.
inline std::vector<QhxHandle> NativeHandles(TQhxConnectionManager& manager,
                                            const std::vector<TDevice*>& devices) {
    std::vector<QhxHandle> handles;
    RunOnManager(manager, [&] {
        for (TDevice* device : devices)
            handles.push_back(
                dynamic_cast<TDeviceDriverSpecific*>(device->GetDriverSpecificInfo())->GetNativeHandle());
    });
    return handles;
}

// Waits until the manager is in contact with every one of the devices.
inline bool WaitConnected(TQhxConnectionManager& manager, const std::vector<QhxHandle>& handles) {
    return WaitUntil([&] {
        std::size_t up = 0;
        RunOnManager(manager, [&] {
            for (QhxHandle handle : handles)
                if (const TQhxDeviceRecord* record = manager.Sessions().GetDeviceRecord(handle);
                    record && record->Slots[0].Status == ecsConnected)
                    ++up;
        });
        return up == handles.size();
    });
}

// Ends the driver framework and the manager, then the model and the database client; beforeReset runs
// under the notifier lock before the model goes.
inline void StopManagerAndModel(std::unique_ptr<TQhxConnectionManager>& manager,
                                const std::function<void()>& beforeReset = {}) {
    EndDriverUnit();
    manager.reset();
    {
        TWindowNotifierLock notifications;
        if (beforeReset) beforeReset();
        Root().Reset();
    }
    Devices = nullptr;
    Cards = nullptr;
    DatabaseClient().Disconnect();
}

} // namespace kord::bench
