#pragma once
// The clock the service threads (watchdog, synchronisers) read and wait on, and the wake event each of
// them sleeps on. The system clock is the default; tests put a clock of their own in its place so that
// periods pass when the test says so, never by waiting out real time.
#include "rtl/ThreadSafety.h"

#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>

namespace kord {

class TWakeEvent;

class TWakeClock {
public:
    using TTimePoint = std::chrono::steady_clock::time_point;
    virtual ~TWakeClock() = default;
    // Monotonic time, for periods and time-outs.
    virtual TTimePoint Now() = 0;
    // Wall-clock time as a TDateTime (days since 1899-12-30, local time), for the time rules.
    virtual double DateTimeNow() = 0;
    // Blocks on the event's condition (its mutex held through lock) until deadline or a notification.
    virtual void WaitUntil(std::unique_lock<std::mutex>& lock, std::condition_variable& condition,
                           TTimePoint deadline) = 0;
    // An event starts and stops sleeping on this clock.
    virtual void Attach(TWakeEvent*) {}
    virtual void Detach(TWakeEvent*) {}

    // The steady clock and the local wall clock.
    static std::shared_ptr<TWakeClock> System();
};

// An auto-reset event: Set wakes the one thread that waits, or the next wait returns at once.
class TWakeEvent {
public:
    explicit TWakeEvent(std::shared_ptr<TWakeClock> clock = TWakeClock::System());
    ~TWakeEvent();
    TWakeEvent(const TWakeEvent&) = delete;
    TWakeEvent& operator=(const TWakeEvent&) = delete;

    void Set();
    // True when the event was set (and is reset again), false when the time ran out.
    bool Wait(std::chrono::milliseconds timeout);
    TWakeClock& Clock() const { return *FClock; }
    // For a test clock that moved: the waiting thread looks at the time again.
    void Notify();
    // A test clock's view: whether a thread waits and until when.
    bool IsWaiting(TWakeClock::TTimePoint& deadline);

private:
    std::shared_ptr<TWakeClock> FClock;
    std::mutex FMutex;
    std::condition_variable FCondition;
    bool FSignalled = false;
    bool FWaiting = false;
    TWakeClock::TTimePoint FDeadline{};
};

} // namespace kord
