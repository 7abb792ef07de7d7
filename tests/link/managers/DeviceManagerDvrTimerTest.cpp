// The device manager's DVR timer over a real database: changed recorders reach the recorder drivers
// once per interval, on a clock the test moves.
#include "DeviceManagerFixture.h"
#include "ManualWakeClock.h"

#include "core/hardware/Host.h"
#include "core/video/Dvr.h"
#include "core/video/GenericDvrDriver.h"
#include "link/framework/DeviceDriver.h"
#include "link/managers/DeviceManager.h"

#include <gtest/gtest.h>
#include <mutex>
#include <vector>

using namespace kord;
using namespace kord::test;

namespace {

constexpr std::chrono::milliseconds DvrInterval(200);

class DeviceManagerDvrTimerTest : public DeviceManagerFixture {
protected:
    void SetUp() override {
        TDeviceManager::SetDvrTimerClock(Clock);
        TDeviceManager::SetDvrTimerInterval(DvrInterval);
        TGenericDvrDriver::SetStatusHandlingObserver([this](TDvrTypes types) {
            std::lock_guard lock(FCallsLock);
            FCalls.push_back(types);
        });
        DeviceManagerFixture::SetUp();
    }
    void TearDown() override {
        DeviceManagerFixture::TearDown();
        TGenericDvrDriver::SetStatusHandlingObserver(nullptr);
        TDeviceManager::SetDvrTimerClock(nullptr);
        TDeviceManager::SetDvrTimerInterval(std::chrono::milliseconds(5000));
    }
    TDvr* MakeDvr(const std::string& name, TDvrType type) {
        TDvr* dvr = nullptr;
        InTransaction(*Storage, [&] {
            dvr = TDvr::Create(Devices, name, nullptr);
            dvr->SetDvrType(type);
        });
        return dvr;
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

    std::shared_ptr<TManualWakeClock> Clock = std::make_shared<TManualWakeClock>(46024.5);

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
        controller = TDeviceDriver::AddNewDevice(577, "Tessornet_01", HostPort("Ethernet"), 0);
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
