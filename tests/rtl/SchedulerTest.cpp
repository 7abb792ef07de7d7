/*
 * Tests a scheduler that runs tasks on another thread once their duration has passed. Tasks are
 * held by shared pointers, and a task may schedule itself again from inside Execute. Promises
 * report that a task ran; to show that one did not, a later task is run first as a sentinel.
 * Cancelling, stopping, restarting and failing tasks are covered as well.
 */
#include "rtl/Scheduler.h"

#include <gtest/gtest.h>

#include <atomic>
#include <future>
#include <stdexcept>

using namespace kord;

namespace {

// Reached just when something fails; a task that runs ends the wait early.
constexpr auto TaskDeadline = std::chrono::seconds(10);

// Runs Times times, scheduling itself again with a new duration each time.
class TRepeatingTask : public TScheduledTask {
public:
    // Keeps a reference, so the scheduler must outlive the task.
    TRepeatingTask(TScheduler& scheduler, int times) : FScheduler(scheduler), FTimes(times) {}
    void Execute() override {
        // The count is kept in a local, so the decision below rests on this run's own number.
        int run = ++Runs;
        if (run < FTimes) {
            SetDuration(GetDuration() + 1);
            // shared_from_this works because the test creates the task with make_shared; a task on
            // the stack would have no owner to share.
            FScheduler.Schedule(shared_from_this());
        } else {
            // Reached on the last run alone, as a promise can be set just once.
            Done.set_value();
        }
    }
    std::atomic<int> Runs{0};
    std::promise<void> Done;

private:
    TScheduler& FScheduler;
    int FTimes;
};

} // namespace

TEST(Scheduler, RunsTasksAndTasksThatScheduleThemselvesAgain) {
    TScheduler scheduler;
    std::promise<void> ran;
    auto once = std::make_shared<TCallbackTask>([&] { ran.set_value(); }, 5);
    EXPECT_EQ(once->GetDuration(), 5);
    scheduler.Schedule(once);
    EXPECT_EQ(ran.get_future().wait_for(TaskDeadline), std::future_status::ready);

    auto repeating = std::make_shared<TRepeatingTask>(scheduler, 3);
    scheduler.Schedule(repeating);
    EXPECT_EQ(repeating->Done.get_future().wait_for(TaskDeadline), std::future_status::ready);
    EXPECT_EQ(repeating->Runs, 3);
    // Three runs mean two reschedulings, each adding 1 to a starting duration of 0.
    EXPECT_EQ(repeating->GetDuration(), 2);
}

TEST(Scheduler, FailingTasksAreSwallowedAndCancelledTasksDoNotRun) {
    TScheduler scheduler;
    std::atomic<int> lateRuns{0};
    // Its duration is far longer than the test, so it is still waiting when it is cancelled.
    auto late = std::make_shared<TCallbackTask>([&] { ++lateRuns; }, 3600 * 1000);
    scheduler.Schedule(late);
    scheduler.Schedule(std::make_shared<TCallbackTask>([] { throw std::runtime_error("task failure"); }));
    // Queued behind the task that throws; its completion shows that the scheduler's thread
    // survived.
    std::promise<void> after;
    scheduler.Schedule(std::make_shared<TCallbackTask>([&] { after.set_value(); }));
    EXPECT_EQ(after.get_future().wait_for(TaskDeadline), std::future_status::ready);

    scheduler.Cancel(late);
    // Had the cancelled task remained queued, a duration of zero would make it due at once, and
    // the sentinel gives it time to run.
    late->SetDuration(0);
    std::promise<void> sentinel;
    scheduler.Schedule(std::make_shared<TCallbackTask>([&] { sentinel.set_value(); }));
    EXPECT_EQ(sentinel.get_future().wait_for(TaskDeadline), std::future_status::ready);
    // Stopped before the count is read, so that no task is still at work.
    scheduler.Stop();
    EXPECT_EQ(lateRuns, 0);

    // A stopped scheduler starts again when a task comes.
    std::promise<void> again;
    scheduler.Schedule(std::make_shared<TCallbackTask>([&] { again.set_value(); }));
    EXPECT_EQ(again.get_future().wait_for(TaskDeadline), std::future_status::ready);
}

TEST(Scheduler, CancelReturnsOnlyAfterTheRunningTaskHasFinished) {
    TScheduler scheduler;
    std::promise<void> started, release;
    auto releaseFuture = release.get_future().share();
    // The task copies the first flag into the second as its last act, which records whether Cancel
    // had come back while the task was still running.
    std::atomic<bool> cancelReturned{false}, sawCancelReturned{false};
    auto task = std::make_shared<TCallbackTask>([&] {
        started.set_value();
        releaseFuture.wait();
        sawCancelReturned = cancelReturned.load();
    });
    scheduler.Schedule(task);
    // Makes sure the task is already running, so that Cancel meets a running task and not a queued
    // one.
    ASSERT_EQ(started.get_future().wait_for(TaskDeadline), std::future_status::ready);
    std::promise<void> cancelling;
    std::thread canceller([&] {
        cancelling.set_value();
        scheduler.Cancel(task);
        cancelReturned = true;
    });
    // Holds the release back until the other thread is about to call Cancel. If that thread is
    // slow and the task ends first, the flag is still false, so timing cannot fail a correct
    // scheduler.
    cancelling.get_future().wait();
    release.set_value();
    canceller.join();
    EXPECT_FALSE(sawCancelReturned);
}

TEST(Scheduler, GlobalInstanceRunsTasks) {
    std::promise<void> ran;
    // The shared instance takes a task without any start call, just as the local schedulers above
    // do.
    TScheduler::GetInstance().Schedule(std::make_shared<TCallbackTask>([&] { ran.set_value(); }));
    EXPECT_EQ(ran.get_future().wait_for(TaskDeadline), std::future_status::ready);
}
