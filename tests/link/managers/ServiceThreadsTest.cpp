// The watchdog, the time synchroniser and the device synchroniser's thread on a clock the test moves.
#include "ManualWakeClock.h"

#include "core/hardware/AutoSynchronizationWindow.h"
#include "core/registry/KordRegistry.h"
#include "core/time/DateTime.h"
#include "link/managers/InternalDeviceSynchronizer.h"
#include "link/managers/TimeSynchronizer.h"
#include "link/managers/WatchDog.h"

#include <atomic>
#include <gtest/gtest.h>

using namespace kord;
using namespace kord::test;
using namespace std::chrono_literals;

namespace {

// Moves service threads through time by advancing a manual clock and then waiting until they are
// idle, so a check comes after the threads have dealt with the new time. The watchdog tests share
// this fixture: they write the timeout to the registry, activate the dog and count its resets. The
// time and device synchronizer tests build a clock of their own, and the window calculation is
// tested as a plain function without a thread.
class WatchDogTest : public ::testing::Test {
protected:
    void SetUp() override {
        Dog.SetClock(Clock);
        Dog.SetOnReset([this](TWatchDog&) { ++Resets; });
    }
    void TearDown() override {
        // Stopped before the members are destroyed: Resets is declared after Dog and so dies
        // before it, while the reset handler still refers to it.
        Dog.SetActive(false);
        // The registry value outlives the test, so it goes back to 0, which leaves the watchdog
        // off.
        ASSERT_TRUE(KordRegistry().SetInteger("", WatchDogTimeoutValue, 0));
    }
    static void SetTimeout(int milliseconds) {
        ASSERT_TRUE(KordRegistry().SetInteger("", WatchDogTimeoutValue, milliseconds));
    }
    void Advance(std::chrono::milliseconds step) {
        Clock->Advance(step);
        // Without this wait a second step could pass before the thread had judged the first, and
        // two periods might count as one.
        ASSERT_TRUE(Clock->WaitIdle());
    }

    std::shared_ptr<TManualWakeClock> Clock = std::make_shared<TManualWakeClock>(EncodeDate(2026, 12, 16));
    TWatchDog Dog;
    std::atomic<int> Resets{0};
};

} // namespace

TEST_F(WatchDogTest, ATimeoutOfZeroLeavesTheWatchDogOff) {
    SetTimeout(0);
    Dog.SetActive(true);
    EXPECT_FALSE(Dog.GetActive());
    EXPECT_EQ(Dog.GetTimeout(), 0);
}

TEST_F(WatchDogTest, BeatsAtHalfTheTimeoutKeepItQuietAndWithoutBeatsItResetsOncePerPeriod) {
    SetTimeout(1000);
    Dog.SetActive(true);
    ASSERT_TRUE(Dog.GetActive());
    ASSERT_TRUE(Clock->WaitIdle());
    // Six steps of 500 ms make 3000 ms, which is three periods of 1000 ms. A beat that follows a
    // period's end counts for the next period.
    for (int i = 0; i < 6; ++i) {
        Advance(500ms);
        Dog.HeartBit();
    }
    EXPECT_EQ(Dog.GetPeriods(), 3u);
    EXPECT_EQ(Resets, 0);
    // the beat after the last period covers the next one
    Advance(1000ms);
    EXPECT_EQ(Resets, 0);
    // No beat falls into these periods, so each one adds exactly one reset.
    for (int period = 1; period <= 3; ++period) {
        Advance(1000ms);
        EXPECT_EQ(Resets, period);
    }
    // 3 periods with beats, 1 covered by the last beat and 3 with resets make 7.
    EXPECT_EQ(Dog.GetPeriods(), 7u);
    // deactivation wakes the thread at once: the clock does not move
    Dog.SetActive(false);
    EXPECT_FALSE(Dog.GetActive());
    EXPECT_EQ(Resets, 3);
}

TEST(TimeSynchronizerTest, WithAnEmptyScheduleItWaitsADayPerPass) {
    auto clock = std::make_shared<TManualWakeClock>(EncodeDate(2026, 12, 16));
    TTimeSynchronizer synchronizer(clock);
    ASSERT_TRUE(clock->WaitIdle());
    EXPECT_EQ(synchronizer.GetCount(), 0);
    EXPECT_EQ(synchronizer.GetLastWait(), 86400000);
    clock->Advance(24h);
    ASSERT_TRUE(clock->WaitIdle());
    // One pass at the start and one after the 24 hours, which are the 86400000 ms of the wait.
    EXPECT_EQ(synchronizer.GetPasses(), 2u);
    EXPECT_EQ(synchronizer.GetLastWait(), 86400000);
}

TEST(DeviceSynchronizerTest, TheWindowAcrossMidnightHoldsNowOrComesNext) {
    const double day = EncodeDate(2026, 12, 16);
    const double at22 = 22.0 / 24, at02 = 2.0 / 24;
    struct TCase {
        double Now, Start, Finish;
    };
    // The noon case lies outside both neighbouring windows and gets the one that ended at 02:00
    // that day, so the caller still has to compare now with the finish.
    for (const TCase& c : {TCase{day + 1.0 / 24, day - 1 + at22, day + at02},     // 01:00: from yesterday
                           TCase{day + 23.0 / 24, day + at22, day + 1 + at02},    // 23:00: to tomorrow
                           TCase{day + 12.0 / 24, day - 1 + at22, day + at02}}) { // noon: the past one
        double start = 0, finish = 0;
        GetSynchronizationWindow(c.Now, at22, at02, start, finish);
        EXPECT_NEAR(start, c.Start, 1e-9) << c.Now;
        EXPECT_NEAR(finish, c.Finish, 1e-9) << c.Now;
    }
    // a window within the day stays as it is
    double start = 0, finish = 0;
    // At 12:00 the window from 01:00 to 03:00 is over, yet the answer stays on the same day and
    // does not move to the next.
    GetSynchronizationWindow(day + 0.5, 1.0 / 24, 3.0 / 24, start, finish);
    EXPECT_NEAR(start, day + 1.0 / 24, 1e-9);
    EXPECT_NEAR(finish, day + 3.0 / 24, 1e-9);
}

TEST(DeviceSynchronizerTest, ItStartsAfterTheDelayInTheServiceOnlyAndStopsAtOnce) {
    auto clock = std::make_shared<TManualWakeClock>(EncodeDate(2026, 12, 16));
    TInternalDeviceSynchronizer::TOptions service;
    service.Clock = clock;
    service.StartDelay = 30000ms;
    service.ForceService = true;
    // The copy shares the clock and differs in ForceService alone, so one Advance moves both
    // threads and any difference comes from that flag.
    TInternalDeviceSynchronizer::TOptions desktop = service;
    desktop.ForceService = false;
    TInternalDeviceSynchronizer inService(service);
    TInternalDeviceSynchronizer inDesktop(desktop);
    ASSERT_TRUE(clock->WaitIdle());
    EXPECT_FALSE(inService.GetStarted());
    clock->Advance(10000ms);
    ASSERT_TRUE(clock->WaitIdle());
    EXPECT_TRUE(inService.GetStarted());
    for (int i = 0; i < 5; ++i) {
        clock->Advance(10000ms);
        ASSERT_TRUE(clock->WaitIdle());
    }
    EXPECT_FALSE(inDesktop.GetStarted());
    // One pass at the start and one for each of the six advances of 10 seconds: the desktop's
    // thread keeps passing without starting its work.
    EXPECT_EQ(inDesktop.GetPasses(), 7u);
}
