/*
 * Runs tasks one after another on a single background thread, each once its due time has come.
 * Schedule and Cancel edit a shared list of entries under FMutex, while Run takes out the earliest
 * entry and executes it with the mutex released. FWake tells Run that the list or the stop flag
 * has changed, and FIdle tells Cancel that the running task has ended. The first Schedule starts
 * the thread; Stop empties the list and, unless a task calls it, joins the thread.
 */
#include "rtl/Scheduler.h"

#include "rtl/Trace.h"

#include <algorithm>

namespace kord {

TCallbackTask::TCallbackTask(std::function<void()> callback, int64_t duration)
    : FCallback(std::move(callback)) {
    SetDuration(duration);
}

void TCallbackTask::Execute() {
    if (FCallback) FCallback();
}

TScheduler& TScheduler::GetInstance() {
    static TScheduler instance;
    return instance;
}

void TScheduler::Schedule(std::shared_ptr<TScheduledTask> task) {
    if (!task) return;
    const auto now = TClock::now();
    // A negative duration counts as zero, so the task is due at once.
    const int64_t duration = std::max<int64_t>(task->GetDuration(), 0);
    // Saturate instead of overflowing the clock for absurdly long delays.
    const auto room = std::chrono::duration_cast<std::chrono::milliseconds>(TClock::time_point::max() - now);
    const auto due =
        duration >= room.count() ? TClock::time_point::max() : now + std::chrono::milliseconds(duration);

    TLockGuard lock(FMutex);
    if (FStopping) return;
    std::erase_if(FEntries, [&](const TEntry& e) { return e.Task == task; });
    FEntries.push_back(TEntry{due, FNextOrder++, std::move(task)});
    if (!FThread.joinable()) FThread = std::thread(&TScheduler::Run, this);
    FWake.notify_all();
}

void TScheduler::Cancel(const std::shared_ptr<TScheduledTask>& task) {
    TLockGuard lock(FMutex);
    std::erase_if(FEntries, [&](const TEntry& e) { return e.Task == task; });
    // On the scheduler thread itself this wait would never end, because FRunning is cleared only
    // after Execute returns.
    if (task && FRunning == task.get() && std::this_thread::get_id() != FThread.get_id()) {
        while (FRunning == task.get())
            FMutex.Wait(FIdle);
        std::erase_if(FEntries, [&](const TEntry& e) { return e.Task == task; });
    }
}

void TScheduler::Stop() {
    std::thread thread;
    std::vector<TEntry> dropped;
    bool fromTask;
    {
        TLockGuard lock(FMutex);
        FStopping = true;
        dropped.swap(FEntries);
        fromTask = FThread.joinable() && FThread.get_id() == std::this_thread::get_id();
        if (!fromTask) thread = std::move(FThread);
        FWake.notify_all();
    }
    dropped.clear(); // tasks may be freed here, outside the lock
    if (fromTask) return;
    if (thread.joinable()) thread.join();
    TLockGuard lock(FMutex);
    FStopping = false;
}

void TScheduler::Run() {
    TLockGuard lock(FMutex);
    // Stop hands this thread's object away to join it; the loop ends then even if a new start follows.
    const auto self = std::this_thread::get_id();
    while (!FStopping && FThread.get_id() == self) {
        if (FEntries.empty()) {
            FMutex.Wait(FWake);
            continue;
        }
        auto next = std::min_element(FEntries.begin(), FEntries.end(), [](const TEntry& a, const TEntry& b) {
            return a.Due != b.Due ? a.Due < b.Due : a.Order < b.Order;
        });
        const auto now = TClock::now();
        if (next->Due > now) {
            // Wake at least hourly so that a far deadline never has to be converted whole.
            FMutex.WaitUntil(FWake, std::min(next->Due, now + std::chrono::hours(1)));
            continue;
        }
        // The entry leaves the list before the task runs, so a task that schedules itself from
        // Execute adds a new entry that the erase here cannot hit.
        auto task = std::move(next->Task);
        FEntries.erase(next);
        FRunning = task.get();
        lock.Unlock();
        try {
            task->Execute();
        } catch (...) {
            TraceException("Scheduled task failed");
        }
        // Released before the lock is taken again, since this may be the last reference and the
        // task's destructor may call the scheduler.
        task.reset();
        lock.Lock();
        FRunning = nullptr;
        FIdle.notify_all();
    }
}

} // namespace kord
