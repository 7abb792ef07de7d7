// The device manager's DVR timer over a real database: changed recorders reach the recorder drivers
// once per interval, on a clock the test moves.
#include "ManualWakeClock.h"
#include "support/TestClient.h"

#include "core/database/OBClient.h"
#include "core/hardware/Host.h"
#include "core/hardware/Port.h"
#include "core/model/Root.h"
#include "core/video/Dvr.h"
#include "core/video/GenericDvrDriver.h"
#include "link/generic/DeviceDriver.h"
#include "link/generic/DeviceManager.h"
#include "link/generic/DriverSet.h"
#include "link/generic/DriverTable.h"
#include "link/generic/DriverUnit.h"
#include "link/generic/QhxConnectionManager.h"

#include <future>
#include <gtest/gtest.h>
#include <map>
#include <mutex>
#include <vector>

using namespace kord;
using namespace kord::test;

namespace {

constexpr std::chrono::milliseconds DvrInterval(5000);

// The real manager, with the last activation asked of each device noted.
class TActivationRecorder : public TQhxConnectionManager {
public:
    using TQhxConnectionManager::TQhxConnectionManager;
    bool InquiryDevice(TDevice* device, bool enable) override {
        {
            std::lock_guard lock(FLock);
            FLast[device] = enable;
        }
        return TQhxConnectionManager::InquiryDevice(device, enable);
    }
    // -1 never asked, else 0 or 1.
    int Last(TDevice* device) {
        std::lock_guard lock(FLock);
        const auto found = FLast.find(device);
        return found == FLast.end() ? -1 : found->second;
    }

private:
    std::mutex FLock;
    std::map<TDevice*, bool> FLast;
};

class DeviceManagerDvrTimerTest : public StorageTest {
protected:
    void SetUp() override {
        StorageTest::SetUp();
        if (IsSkipped() || HasFatalFailure()) return;
        TDeviceManager::SetDeactivationPause(std::chrono::milliseconds(1));
        TDeviceManager::SetDvrTimerClock(Clock);
        TGenericDvrDriver::SetStatusHandlingObserver([this](TDvrTypes types) {
            std::lock_guard lock(FCallsLock);
            FCalls.push_back(types);
        });
        TQhxConnectionSettings settings;
        settings.UdpPort = 0;
        settings.LibrarySettings = {{"BindAddress", "127.0.0.1"}};
        Connections = std::make_unique<TActivationRecorder>(settings);
        StartDriverUnit(Connections.get());
        RegisterStaticDrivers(*Drivers);
        RegisterHostDrivers(*Drivers);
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
        TGenericDvrDriver::SetStatusHandlingObserver(nullptr);
        TDeviceManager::SetDvrTimerClock(nullptr);
        TDeviceManager::SetDeactivationPause(std::chrono::milliseconds(1000));
        StorageTest::TearDown();
    }
    void StartManager() {
        TWindowNotifierLock notifications;
        std::lock_guard lock(*Storage);
        Manager = std::make_unique<TDeviceManager>();
    }
    TDvr* MakeDvr(const std::string& name, TDvrType type) {
        TDvr* dvr = nullptr;
        InTransaction(*Storage, [&] {
            dvr = TDvr::Create(Devices, name, nullptr);
            dvr->SetDvrType(type);
        });
        return dvr;
    }
    static TPort* HostPort() {
        for (int32_t i = 0; Host && i < Host->GetPorts()->GetCount(); ++i)
            if (Host->GetPorts()->GetPorts(i)->GetName() == "Ethernet") return Host->GetPorts()->GetPorts(i);
        return nullptr;
    }
    std::vector<TDvrTypes> Calls() {
        std::lock_guard lock(FCallsLock);
        return FCalls;
    }
    // Moves the clock on and lets the timer's thread deal with the new time.
    void Advance(std::chrono::milliseconds step) {
        Clock->Advance(step);
        ASSERT_TRUE(Clock->WaitIdle());
    }
    void Drain() {
        auto done = std::make_shared<std::promise<void>>();
        auto finished = done->get_future();
        Connections->CallAsync("Drain", [done] { done->set_value(); });
        ASSERT_EQ(finished.wait_for(std::chrono::seconds(30)), std::future_status::ready);
    }

    std::shared_ptr<TManualWakeClock> Clock = std::make_shared<TManualWakeClock>(46024.5);
    TOBStorage* Storage = nullptr;
    std::unique_ptr<TActivationRecorder> Connections;
    std::unique_ptr<TDeviceManager> Manager;

private:
    std::mutex FCallsLock;
    std::vector<TDvrTypes> FCalls;
};

TDvrTypes DvrTypeSet(std::initializer_list<TDvrType> types) {
    TDvrTypes set;
    for (TDvrType type : types)
        set.set(type);
    return set;
}

} // namespace

TEST_F(DeviceManagerDvrTimerTest, ChangedRecordersReachTheDriversOnceAfterTheInterval) {
    TDvr* dahua = MakeDvr("Tessornet_01 DVR 1", dtDahua);
    TDvr* rci = MakeDvr("Tessornet_01 DVR 2", dtRCI);
    // A type number beyond the set's 16 is never collected.
    TDvr* stray = MakeDvr("Tessornet_01 DVR 3", static_cast<TDvrType>(20));
    StartManager();
    ASSERT_NE(Host, nullptr);
    Advance(DvrInterval * 2);
    ASSERT_TRUE(Calls().empty());

    // Several changes within one interval: one call, at the end of the interval that the first change
    // started, with the types of all of them.
    TDevice* controller = nullptr;
    InTransaction(*Storage, [&] { dahua->SetIPAddress("127.0.0.1"); });
    Advance(DvrInterval / 2);
    InTransaction(*Storage, [&] {
        rci->SetIPPort(9001);
        stray->SetIPAddress("127.0.0.3");
        dahua->SetIPPort(37778);
        controller = TDeviceDriver::AddNewDevice(577, "Tessornet_01", HostPort(), 0);
    });
    // Controllers still go to the connection manager.
    ASSERT_NE(controller, nullptr);
    EXPECT_EQ(Connections->Last(controller), 1);
    Advance(DvrInterval / 2 - std::chrono::milliseconds(1));
    EXPECT_TRUE(Calls().empty());
    Clock->Advance(std::chrono::milliseconds(1));
    ASSERT_TRUE(WaitFor([&] { return !Calls().empty(); }));
    Advance(DvrInterval * 3);
    ASSERT_EQ(Calls().size(), 1u);
    EXPECT_EQ(Calls()[0], DvrTypeSet({dtDahua, dtRCI}));

    // Only the stray type changed: the timer runs out with nothing to hand on.
    InTransaction(*Storage, [&] { stray->SetIPPort(1); });
    Advance(DvrInterval * 2);
    EXPECT_EQ(Calls().size(), 1u);

    // A new interval starts with the next change.
    InTransaction(*Storage, [&] { rci->SetSerial("admin"); });
    Clock->Advance(DvrInterval);
    ASSERT_TRUE(WaitFor([&] { return Calls().size() == 2; }));
    EXPECT_EQ(Calls()[1], DvrTypeSet({dtRCI}));

    Drain();
    InTransaction(*Storage, [&] { controller->SetEnabled(false); });
    EXPECT_EQ(Connections->Last(controller), 0);
    Drain();
}

TEST_F(DeviceManagerDvrTimerTest, ShuttingDownWithATimerRunningCallsNothing) {
    TDvr* dahua = MakeDvr("Tessornet_01 DVR", dtDahua);
    StartManager();
    InTransaction(*Storage, [&] { dahua->SetIPAddress("127.0.0.1"); });
    Advance(DvrInterval / 2);
    // The clock never reaches the timer's end: a shut-down that waited for it would never return.
    Manager.reset();
    Clock->Advance(DvrInterval * 2);
    EXPECT_TRUE(Calls().empty());
}
