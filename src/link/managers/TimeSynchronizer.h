#pragma once
// Sets the clocks of the devices in its schedule whose time-synchronisation period has run out. Nothing
// fills the schedule: periodic clock setting is the connection manager's job (SetDeviceTimeSynchronization),
// so the thread normally only waits, a day at a time, until it is stopped.
#include "link/managers/WakeClock.h"

#include <atomic>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <thread>

namespace kord {

class TDevice;

class TTimeSynchronizer {
public:
    // Starts the thread.
    explicit TTimeSynchronizer(std::shared_ptr<TWakeClock> clock = TWakeClock::System());
    // Wakes the thread and joins it.
    ~TTimeSynchronizer();
    TTimeSynchronizer(const TTimeSynchronizer&) = delete;
    TTimeSynchronizer& operator=(const TTimeSynchronizer&) = delete;

    // The schedule: each device with the time its clock was last set.
    int32_t GetCount() const;
    void GetEntry(int32_t index, TDevice*& device, double& lastTime) const;
    void SetLastTime(int32_t index, double lastTime);
    // The wait the thread chose last, in milliseconds (0 before its first pass).
    int64_t GetLastWait() const;
    // Passes the thread has finished.
    uint64_t GetPasses() const;

private:
    void Run();
    void Pass();

    mutable std::mutex FLock;
    std::map<TDevice*, double> FSchedule;
    std::shared_ptr<TWakeClock> FClock;
    TWakeEvent FWake;
    std::atomic<bool> FTerminated{false};
    std::atomic<int64_t> FLastWait{0};
    std::atomic<uint64_t> FPasses{0};
    std::thread FThread;
};

} // namespace kord
