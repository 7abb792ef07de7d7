/*
 * A single worker thread sleeps until the due time and calls the handler with the lock released,
 * so the handler may enable or disable the timer itself. SetEnabled and the destructor change the
 * state under the lock and then set the wake event, which makes Run read it again.
 */
#include "link/managers/IntervalTimer.h"

#include "rtl/Trace.h"

namespace kord {

namespace {

// How long a disabled timer sleeps before it looks again; enabling or stopping wakes it at once.
constexpr std::chrono::milliseconds IdleWait = std::chrono::hours(1);

} // namespace

TIntervalTimer::TIntervalTimer(std::chrono::milliseconds interval, std::function<void()> onTimer,
                               std::shared_ptr<TWakeClock> clock)
    : FInterval(interval), FOnTimer(std::move(onTimer)), FWake(std::move(clock)) {
    FThread = std::thread([this] { Run(); });
}

TIntervalTimer::~TIntervalTimer() {
    {
        TLockGuard lock(FLock);
        FStopping = true;
    }
    FWake.Set();
    FThread.join();
}

void TIntervalTimer::SetEnabled(bool enabled) {
    {
        TLockGuard lock(FLock);
        if (enabled == FEnabled) return;
        FEnabled = enabled;
        if (enabled) FDue = FWake.Clock().Now() + FInterval;
    }
    FWake.Set();
}

bool TIntervalTimer::GetEnabled() {
    TLockGuard lock(FLock);
    return FEnabled;
}

void TIntervalTimer::Run() {
    TLockGuard lock(FLock);
    while (!FStopping) {
        const TWakeClock::TTimePoint now = FWake.Clock().Now();
        if (FEnabled && now >= FDue) {
            // Counted from now, not from the old due time, so a late thread makes one call instead
            // of catching up: 10 s late on a 60 s interval moves later calls by 10 s.
            FDue = now + FInterval;
            lock.Unlock();
            try {
                FOnTimer();
            } catch (...) {
                TraceException("Timer event error");
            }
            lock.Lock();
            continue;
        }
        const auto wait = FEnabled ? std::chrono::ceil<std::chrono::milliseconds>(FDue - now) : IdleWait;
        lock.Unlock();
        FWake.Wait(wait);
        lock.Lock();
    }
}

} // namespace kord
