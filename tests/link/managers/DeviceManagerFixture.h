/*
 * Sets up a device manager test: a real database client, a driver unit and a connection manager
 * that notes each activation request before carrying it out. SetUp stops short of creating the
 * device manager, so a test can prepare settings and devices first and then call StartManager.
 * Last tells what was asked of a device, and Drain waits for the connection manager's thread to
 * catch up. TearDown removes the device manager before the model, and the connection manager after
 * the driver unit that points at it.
 */
#pragma once
// The device manager over a real database, with a connection manager on a free loopback port that
// records what it is asked to activate.
#include "support/TestClient.h"

#include "core/database/OBClient.h"
#include "core/hardware/Host.h"
#include "core/hardware/Port.h"
#include "core/model/Root.h"
#include "link/framework/DriverSet.h"
#include "link/framework/DriverTable.h"
#include "link/framework/DriverUnit.h"
#include "link/managers/DeviceManager.h"
#include "link/wire/QhxConnectionManager.h"

#include <future>
#include <gtest/gtest.h>
#include <map>
#include <memory>
#include <mutex>
#include <string>

namespace kord::test {

// The real manager, with the last activation asked of each device noted.
class TRecordingConnectionManager : public TQhxConnectionManager {
public:
    using TQhxConnectionManager::TQhxConnectionManager;
    bool InquiryDevice(TDevice* device, bool enable) override {
        {
            // The lock ends with this block, so it is not held during the real call. The request
            // is noted even if that call fails.
            std::lock_guard lock(FLock);
            FLast[device] = enable;
        }
        return TQhxConnectionManager::InquiryDevice(device, enable);
    }
    // -1 never asked, else 0 or 1.
    int Last(TDevice* device) {
        std::lock_guard lock(FLock);
        const auto found = FLast.find(device);
        // The stored flag converts to 0 or 1, which leaves -1 free for a device with no request.
        return found == FLast.end() ? -1 : found->second;
    }

private:
    std::mutex FLock;
    // The pointers serve as keys and are not followed, so a test can still ask about a device it
    // has destroyed.
    std::map<TDevice*, bool> FLast;
};

inline TQhxConnectionSettings LoopbackSettings() {
    TQhxConnectionSettings settings;
    settings.UdpPort = 0;
    settings.LibrarySettings = {{"BindAddress", "127.0.0.1"}};
    return settings;
}

class DeviceManagerFixture : public StorageTest {
protected:
    void SetUp() override {
        StorageTest::SetUp();
        if (IsSkipped() || HasFatalFailure()) return;
        // A static setting, shortened for the tests and put back in TearDown.
        TDeviceManager::SetDeactivationPause(std::chrono::milliseconds(1));
        Connections = std::make_unique<TRecordingConnectionManager>(LoopbackSettings());
        StartDriverUnit(Connections.get());
        RegisterStaticDrivers(*Drivers);
        RegisterHostDrivers(*Drivers);
        LendKeptModelSchema(ConnectionString());
        DatabaseClient().Connect("tester", "secret", ConnectionString());
        Storage = &DatabaseClient().GetStorage();
        InTransaction(*Storage, [&] { Root().Initialize(*Storage); });
    }
    void TearDown() override {
        Manager.reset();
        Root().Reset();
        if (DatabaseClient().GetConnected()) DatabaseClient().Disconnect();
        EndDriverUnit();
        Connections.reset();
        TDeviceManager::SetDeactivationPause(std::chrono::milliseconds(1000));
        StorageTest::TearDown();
    }
    void StartManager() {
        // Notifications are locked before the storage, and both stay locked while the manager is
        // constructed.
        TWindowNotifierLock notifications;
        std::lock_guard lock(*Storage);
        Manager = std::make_unique<TDeviceManager>();
    }
    TPort* HostPort(const std::string& name) {
        // Without a host this returns null, as it does for an unknown name.
        for (int32_t i = 0; Host && i < Host->GetPorts()->GetCount(); ++i)
            if (Host->GetPorts()->GetPorts(i)->GetName() == name) return Host->GetPorts()->GetPorts(i);
        return nullptr;
    }
    // Waits until the connection manager's thread has done what was queued so far.
    void Drain() {
        auto done = std::make_shared<std::promise<void>>();
        auto finished = done->get_future();
        // Queued behind the earlier calls, so its turn comes when they are done. Tests use this
        // before destroying a device that a queued activation may still refer to.
        Connections->CallAsync("Drain", [done] { done->set_value(); });
        ASSERT_EQ(finished.wait_for(std::chrono::seconds(30)), std::future_status::ready);
    }

    TOBStorage* Storage = nullptr;
    std::unique_ptr<TRecordingConnectionManager> Connections;
    std::unique_ptr<TDeviceManager> Manager;
};

} // namespace kord::test
