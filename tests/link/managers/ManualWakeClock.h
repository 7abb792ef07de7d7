#pragma once
// A clock for the service threads that moves only when the test says so: the threads' periods pass
// at Advance, and WaitIdle waits until every thread has dealt with the time it was given.
#include "link/managers/WakeClock.h"
#include "support/WaitFor.h"

#include <set>
#include <vector>

namespace kord::test {

class TManualWakeClock : public TWakeClock {
public:
    explicit TManualWakeClock(double dateTime) : FDateTime(dateTime) {}

    TTimePoint Now() override {
        std::lock_guard lock(FMutex);
        return FNow;
    }
    double DateTimeNow() override {
        std::lock_guard lock(FMutex);
        return FDateTime;
    }
    // Only Advance (through the event's notification) or the event itself wakes a waiting thread.
    void WaitUntil(std::unique_lock<std::mutex>& lock, std::condition_variable& condition,
                   TTimePoint) override {
        condition.wait(lock);
    }
    void Attach(TWakeEvent* event) override {
        std::lock_guard lock(FMutex);
        FEvents.insert(event);
    }
    void Detach(TWakeEvent* event) override {
        std::lock_guard lock(FMutex);
        FEvents.erase(event);
    }

    void Advance(std::chrono::milliseconds step) {
        std::vector<TWakeEvent*> events;
        {
            std::lock_guard lock(FMutex);
            FNow += step;
            FDateTime += static_cast<double>(step.count()) / 86400000.0;
            events.assign(FEvents.begin(), FEvents.end());
        }
        for (TWakeEvent* event : events)
            event->Notify();
    }
    void SetDateTime(double dateTime) {
        std::lock_guard lock(FMutex);
        FDateTime = dateTime;
    }
    // Every thread on the clock waits for a moment still to come.
    bool WaitIdle() {
        return WaitFor([&] {
            std::vector<TWakeEvent*> events;
            TTimePoint now;
            {
                std::lock_guard lock(FMutex);
                events.assign(FEvents.begin(), FEvents.end());
                now = FNow;
            }
            for (TWakeEvent* event : events) {
                TTimePoint deadline;
                if (!event->IsWaiting(deadline) || deadline <= now) return false;
            }
            return true;
        });
    }

private:
    std::mutex FMutex;
    TTimePoint FNow{};
    double FDateTime;
    std::set<TWakeEvent*> FEvents;
};

} // namespace kord::test
