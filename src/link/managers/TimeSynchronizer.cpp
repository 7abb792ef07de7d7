/*
 * Runs one background thread that repeats a pass: under FLock it picks the schedule entries whose
 * period has run out, then sets those devices' clocks with the lock released, then sleeps until
 * the earliest next due time. Times are in days, as DateTimeNow gives them, and become
 * milliseconds only for the wait. The destructor raises the stop flag before it sets the wake
 * event, so a sleeping thread finds the flag as soon as it wakes.
 */
#include "link/managers/TimeSynchronizer.h"

#include "core/database/OBClient.h"
#include "core/database/base/OBCommon.h"
#include "core/hardware/Device.h"
#include "link/framework/DeviceDriver.h"
#include "rtl/Trace.h"

#include <algorithm>
#include <cmath>
#include <iterator>
#include <vector>

namespace kord {

namespace {

constexpr double MinutesPerDay = 1440;
constexpr double MillisecondsPerDay = 86400000;
constexpr int64_t ShortestWaitMs = 500;
constexpr int64_t LongestWaitMs = 86400000;

} // namespace

// FWake takes the member, as the parameter has been moved from by then; this needs FClock declared
// before FWake.
TTimeSynchronizer::TTimeSynchronizer(std::shared_ptr<TWakeClock> clock)
    : FClock(std::move(clock)), FWake(FClock) {
    FThread = std::thread([this] { Run(); });
}

TTimeSynchronizer::~TTimeSynchronizer() {
    FTerminated = true;
    FWake.Set();
    FThread.join();
}

int32_t TTimeSynchronizer::GetCount() const {
    std::lock_guard lock(FLock);
    return static_cast<int32_t>(FSchedule.size());
}

void TTimeSynchronizer::GetEntry(int32_t index, TDevice*& device, double& lastTime) const {
    std::lock_guard lock(FLock);
    // The index counts in the map's key order and must be below GetCount(), as it is not checked
    // here.
    auto entry = std::next(FSchedule.begin(), index);
    device = entry->first;
    lastTime = entry->second;
}

void TTimeSynchronizer::SetLastTime(int32_t index, double lastTime) {
    std::lock_guard lock(FLock);
    std::next(FSchedule.begin(), index)->second = lastTime;
}

int64_t TTimeSynchronizer::GetLastWait() const {
    return FLastWait;
}

uint64_t TTimeSynchronizer::GetPasses() const {
    return FPasses;
}

void TTimeSynchronizer::Run() {
    InitThreadLocale();
    try {
        while (!FTerminated)
            Pass();
    } catch (...) {
        TraceException("Time synchronizer abnormally terminated");
    }
}

void TTimeSynchronizer::Pass() {
    std::vector<TDevice*> due;
    double next = 1.7E308;
    const double now = FClock->DateTimeNow();
    {
        std::lock_guard lock(FLock);
        for (auto& [device, last] : FSchedule) {
            const int32_t period = device->GetTimeSynchronizationPeriod();
            // A device without a positive period is never due and does not shorten the wait.
            if (period <= 0) continue;
            // The period is in minutes: 90 gives 0.0625 of a day.
            const double length = period / MinutesPerDay;
            if (now > last + length) {
                Trace("Time synchronizer: device \"" + device->GetName() + "\" selected", tlDetail);
                due.push_back(device);
                next = std::min(next, now + length);
                // Recorded before the clock is set, so a device that fails or is skipped below
                // waits a whole period for its next turn.
                last = now;
            } else {
                next = std::min(next, last + length);
            }
        }
    }
    if (!due.empty()) {
        TDatabaseClientLock client;
        if (client.Locked())
            for (TDevice* device : due) {
                if (device->GetEnabled() && device->GetInquiredState() == isNormal) {
                    Trace("Time synchronizer: setting date for device \"" + device->GetName() + "\"",
                          tlDetail);
                    // Caught per device, so one failure neither keeps the others from their turn
                    // nor ends the thread.
                    try {
                        TDeviceDriver::SetDate(device);
                    } catch (...) {
                        TraceException("Time synchronizer error");
                    }
                } else {
                    Trace("Time synchronizer: cannot set date for device \"" + device->GetName() +
                              "\" - device is disabled or disconnected",
                          tlInformation);
                }
            }
    }
    // Capped while still a double: with nothing scheduled, next is 1.7E308 and the product is far
    // beyond int64_t. The clamp below then raises short waits, so 200 ms becomes 500.
    const double untilNext = std::min((next - now) * MillisecondsPerDay, static_cast<double>(LongestWaitMs));
    const int64_t wait =
        std::clamp(static_cast<int64_t>(std::floor(untilNext)), ShortestWaitMs, LongestWaitMs);
    FLastWait = wait;
    Trace("Time synchronizer: waiting for " + std::to_string(wait) + " ms", tlDetail);
    ++FPasses;
    FWake.Wait(std::chrono::milliseconds(wait));
}

} // namespace kord
