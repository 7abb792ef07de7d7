/*
 * Runs a thread that, once per timeout period, checks whether the heartbeat flag was raised and
 * calls the reset handler if not, then clears the flag for the next period. SetActive starts and
 * joins that thread, while the heartbeat is an atomic, so signalling it takes no lock.
 */
#include "link/managers/WatchDog.h"

#include "core/database/base/OBCommon.h"
#include "core/registry/KordRegistry.h"
#include "rtl/Trace.h"

#include <string>

namespace kord {

TWatchDog& TWatchDog::GetSingleton() {
    static TWatchDog watchDog;
    return watchDog;
}

TWatchDog::TWatchDog() : FClock(TWakeClock::System()) {}

TWatchDog::~TWatchDog() {
    SetActive(false);
}

void TWatchDog::HeartBit() {
    FHeartBeat = true;
}

void TWatchDog::SetActive(bool value) {
    std::lock_guard lock(FMutex);
    if (value == FActive) return;
    FTimeout = KordRegistry().GetInteger(WatchDogTimeoutValue, 0);
    if (value) {
        // FActive stays false here, so a later SetActive(false) returns early and never touches
        // the null FWake.
        if (FTimeout <= 0) return;
        FHeartBeat = false;
        FPeriods = 0;
        FWake = std::make_unique<TWakeEvent>(FClock);
        // Set before the thread starts, because Run leaves its loop at once when it finds this
        // false.
        FActive = true;
        FThread = std::thread([this] { Run(); });
        Trace("Watch dog activated (Timeout = " + std::to_string(FTimeout.load()) + " ms)", tlInformation);
    } else {
        // Cleared before the wake-up, so the woken thread skips the reset and leaves the loop.
        FActive = false;
        FWake->Set();
        FThread.join();
        FWake.reset();
        Trace("Watch dog deactivated", tlInformation);
    }
}

bool TWatchDog::GetActive() const {
    return FActive;
}

int32_t TWatchDog::GetTimeout() const {
    return FTimeout;
}

void TWatchDog::SetOnReset(TResetHandler handler) {
    std::lock_guard lock(FHandlerMutex);
    FOnReset = std::move(handler);
}

void TWatchDog::SetClock(std::shared_ptr<TWakeClock> clock) {
    std::lock_guard lock(FMutex);
    // A running thread keeps the event made with the earlier clock; the new one counts from the
    // next activation.
    FClock = clock ? std::move(clock) : TWakeClock::System();
}

uint64_t TWatchDog::GetPeriods() const {
    return FPeriods;
}

void TWatchDog::Run() {
    InitThreadLocale();
    try {
        // FWake lives until this thread is joined
        TWakeEvent& wake = *FWake;
        const std::chrono::milliseconds period(FTimeout.load());
        while (FActive) {
            wake.Wait(period);
            if (FActive && !FHeartBeat) {
                Trace("Watch dog initiate reset", tlInformation);
                TResetHandler handler;
                {
                    std::lock_guard lock(FHandlerMutex);
                    // Copied so that the handler runs without FHandlerMutex and may itself call
                    // SetOnReset.
                    handler = FOnReset;
                }
                if (handler) handler(*this);
            }
            // With a period of 1000 ms, a beat at 300 satisfies the check at 1000 but not the one
            // at 2000.
            FHeartBeat = false;
            ++FPeriods;
        }
    } catch (...) {
        TraceException("Watch dog abnormally terminated");
    }
}

} // namespace kord
