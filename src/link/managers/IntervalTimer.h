#pragma once
// A timer for a process without a message loop: a thread of its own that, while the timer is enabled,
// calls the handler each time the interval has passed. Enabling an enabled timer keeps the interval
// that runs, so events that come meanwhile are handled together at its end.
#include "link/managers/WakeClock.h"
#include "rtl/ThreadSafety.h"

#include <chrono>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>

namespace kord {

class TIntervalTimer {
public:
    // Starts the thread, disabled.
    TIntervalTimer(std::chrono::milliseconds interval, std::function<void()> onTimer,
                   std::shared_ptr<TWakeClock> clock = TWakeClock::System());
    // Stops the thread: an interval still running ends without a call, and a call under way is
    // waited for.
    ~TIntervalTimer();
    TIntervalTimer(const TIntervalTimer&) = delete;
    TIntervalTimer& operator=(const TIntervalTimer&) = delete;

    void SetEnabled(bool enabled);
    bool GetEnabled();

private:
    void Run();

    const std::chrono::milliseconds FInterval;
    const std::function<void()> FOnTimer;
    TWakeEvent FWake;
    TMutex FLock;
    bool FEnabled GUARDED_BY(FLock) = false;
    bool FStopping GUARDED_BY(FLock) = false;
    TWakeClock::TTimePoint FDue GUARDED_BY(FLock){};
    // Last: started once everything it reads exists.
    std::thread FThread;
};

} // namespace kord
