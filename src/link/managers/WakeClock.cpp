/*
 * Builds an auto-reset event from a flag, a mutex and a condition variable, leaving every look at
 * the time and every block to the clock. An event is attached to its clock from construction to
 * destruction and shares ownership of it, so the clock is still there for Detach.
 */
#include "link/managers/WakeClock.h"

#include "core/model/Comment.h"

namespace kord {

namespace {

class TSystemWakeClock : public TWakeClock {
public:
    TTimePoint Now() override { return std::chrono::steady_clock::now(); }
    double DateTimeNow() override { return NowDateTime(); }
    void WaitUntil(std::unique_lock<std::mutex>& lock, std::condition_variable& condition,
                   TTimePoint deadline) override {
        condition.wait_until(lock, deadline);
    }
};

} // namespace

std::shared_ptr<TWakeClock> TWakeClock::System() {
    static const std::shared_ptr<TWakeClock> clock = std::make_shared<TSystemWakeClock>();
    return clock;
}

TWakeEvent::TWakeEvent(std::shared_ptr<TWakeClock> clock) : FClock(std::move(clock)) {
    FClock->Attach(this);
}

TWakeEvent::~TWakeEvent() {
    FClock->Detach(this);
}

void TWakeEvent::Set() {
    {
        // Under the mutex, the flag cannot change between a waiter's test of it and its block,
        // which would lose the wake-up.
        std::lock_guard lock(FMutex);
        FSignalled = true;
    }
    FCondition.notify_all();
}

bool TWakeEvent::Wait(std::chrono::milliseconds timeout) {
    std::unique_lock lock(FMutex);
    FDeadline = FClock->Now() + timeout;
    FWaiting = true;
    // WaitUntil may return early, spuriously or through Notify, so both conditions are tested
    // again each time.
    while (!FSignalled && FClock->Now() < FDeadline)
        FClock->WaitUntil(lock, FCondition, FDeadline);
    FWaiting = false;
    return std::exchange(FSignalled, false);
}

void TWakeEvent::Notify() {
    // taking the mutex orders the notification after a waiter's look at the time
    { std::lock_guard lock(FMutex); }
    FCondition.notify_all();
}

bool TWakeEvent::IsWaiting(TWakeClock::TTimePoint& deadline) {
    std::lock_guard lock(FMutex);
    deadline = FDeadline;
    return FWaiting && !FSignalled;
}

} // namespace kord
