#pragma once
// The watchdog of the controller service: once activated with a non-zero "WatchDogTimeout" it expects a
// heart beat from the host in every period and calls its reset handler (the device manager ends the
// process) after a period without one.
#include "link/managers/WakeClock.h"

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>

namespace kord {

// Registry value (milliseconds; 0 leaves the watchdog off).
inline constexpr const char* WatchDogTimeoutValue = "WatchDogTimeout";

class TWatchDog {
public:
    using TResetHandler = std::function<void(TWatchDog& sender)>;

    // The single watchdog of the process, made on first call, inactive with timeout 0.
    static TWatchDog& GetSingleton();

    TWatchDog();
    // Deactivates first.
    ~TWatchDog();
    TWatchDog(const TWatchDog&) = delete;
    TWatchDog& operator=(const TWatchDog&) = delete;

    // Any thread, at least once in every timeout period while active.
    void HeartBit();
    // Reads the timeout from the registry each time; activating with timeout 0 leaves it off.
    // Deactivating wakes the thread and joins it.
    void SetActive(bool value);
    bool GetActive() const;
    int32_t GetTimeout() const;
    void SetOnReset(TResetHandler handler);
    // For tests, before activation: the clock the thread waits on.
    void SetClock(std::shared_ptr<TWakeClock> clock);
    // Periods the thread has finished since it started (tests wait for it).
    uint64_t GetPeriods() const;

private:
    void Run();

    // Serialises activation; the thread never takes it, so deactivation may join under it.
    mutable std::mutex FMutex;
    std::mutex FHandlerMutex;
    std::shared_ptr<TWakeClock> FClock;
    std::unique_ptr<TWakeEvent> FWake;
    std::thread FThread;
    std::atomic<int32_t> FTimeout{0};
    std::atomic<bool> FHeartBeat{false};
    std::atomic<bool> FActive{false};
    std::atomic<uint64_t> FPeriods{0};
    TResetHandler FOnReset;
};

} // namespace kord
