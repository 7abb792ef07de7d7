#pragma once
// Tasks run once after a delay on one scheduler thread.
#include "rtl/ThreadSafety.h"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <thread>
#include <vector>

namespace kord {

// A task schedules itself again from Execute with TScheduler::GetInstance().Schedule(shared_from_this()).
class TScheduledTask : public std::enable_shared_from_this<TScheduledTask> {
public:
    virtual ~TScheduledTask() = default;
    virtual void Execute() = 0;

    // The delay in milliseconds from scheduling to running.
    void SetDuration(int64_t milliseconds) { FDuration.store(milliseconds); }
    int64_t GetDuration() const { return FDuration.load(); }

private:
    std::atomic<int64_t> FDuration{0};
};

class TCallbackTask : public TScheduledTask {
public:
    explicit TCallbackTask(std::function<void()> callback, int64_t duration = 0);
    void Execute() override;

private:
    std::function<void()> FCallback;
};

class TScheduler {
public:
    TScheduler() = default;
    ~TScheduler() { Stop(); }
    TScheduler(const TScheduler&) = delete;
    TScheduler& operator=(const TScheduler&) = delete;

    static TScheduler& GetInstance();

    // Runs the task once its duration has passed from now. A task that is already waiting waits anew.
    // Failures of tasks are traced and swallowed.
    void Schedule(std::shared_ptr<TScheduledTask> task);
    // The task no longer waits; when it is running on the scheduler thread, waits until it has finished
    // (and drops the scheduling it may have made meanwhile), so that afterwards it is sure not to run.
    void Cancel(const std::shared_ptr<TScheduledTask>& task);
    // Drops the waiting tasks, lets a running task finish and ends the thread; a later Schedule starts it
    // again. Called from a task, the thread ends after that task and schedules are dropped until the next
    // Stop from another thread.
    void Stop();

private:
    using TClock = std::chrono::steady_clock;
    struct TEntry {
        TClock::time_point Due;
        uint64_t Order;
        std::shared_ptr<TScheduledTask> Task;
    };
    void Run() EXCLUDES(FMutex);

    TMutex FMutex;
    std::condition_variable FWake;
    std::condition_variable FIdle;
    std::vector<TEntry> FEntries GUARDED_BY(FMutex);
    uint64_t FNextOrder GUARDED_BY(FMutex) = 0;
    const TScheduledTask* FRunning GUARDED_BY(FMutex) = nullptr;
    bool FStopping GUARDED_BY(FMutex) = false;
    std::thread FThread GUARDED_BY(FMutex);
};

} // namespace kord
