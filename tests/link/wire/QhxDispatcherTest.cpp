// The connection manager's thread: order of queued calls, where calls and the library's callbacks run,
// and how it survives and finally gives up on errors.
#include "link/wire/QhxDispatcher.h"

#include "RunOnThread.h"
#include "hwapi/QhxApi.h"
#include "support/SqlFixture.h"
#include "support/WaitFor.h"

#include <atomic>
#include <gtest/gtest.h>
#include <memory>
#include <pthread.h>
#include <stdexcept>
#include <thread>
#include <time.h>
#include <vector>

namespace kord {
namespace {

using test::WaitFor;

// Runs fn on the dispatcher's thread and waits for it.
void RunOn(TQhxDispatcher& dispatcher, std::function<void()> fn) {
    test::RunOnThreadOf(dispatcher, std::move(fn));
}

// Order is promised per calling thread only; how the four threads' calls interleave is left open.
TEST(QhxDispatcherTest, CallsFromFourThreadsKeepEachThreadsOrderAndRunOnTheThread) {
    TQhxDispatcher dispatcher;
    constexpr int PerThread = 500;
    std::vector<std::pair<int, int>> seen; // touched only on the dispatcher's thread
    std::atomic<int> offThread{0};
    std::vector<std::thread> callers;
    for (int t = 0; t < 4; ++t)
        callers.emplace_back([&, t] {
            for (int i = 0; i < PerThread; ++i)
                dispatcher.CallAsync("Tessornet_01 state", [&, t, i] {
                    if (!dispatcher.IsOnThread()) ++offThread;
                    seen.emplace_back(t, i);
                });
        });
    // After the joins all 2000 calls are queued, so the copying call below runs behind them and
    // sees the complete list.
    for (auto& c : callers)
        c.join();
    std::vector<std::pair<int, int>> copy;
    RunOn(dispatcher, [&] { copy = seen; });
    ASSERT_EQ(copy.size(), 4u * PerThread);
    // Holds the number expected next from each thread: after (2, 0) thread 2 must bring 1, so a
    // lost, doubled or swapped call shows up as a mismatch.
    int next[4] = {};
    for (auto [t, i] : copy)
        EXPECT_EQ(i, next[t]++) << "thread " << t;
    EXPECT_EQ(offThread, 0);
}

TEST(QhxDispatcherTest, ACallQueuedInsideACallRunsAfterItAndARaisingCallIsTracedAndDropped) {
    test::TTraceCapture trace;
    TQhxDispatcher dispatcher;
    std::vector<std::string> steps;
    RunOn(dispatcher, [&] {
        dispatcher.CallAsync("Inner", [&] { steps.push_back("inner"); });
        // Stands between two good calls, so "after" in the steps proves that the thread went on
        // past the exception.
        dispatcher.CallAsync("Tessornet_01 upload", [] { throw std::runtime_error("Device not answering"); });
        dispatcher.CallAsync("After", [&] { steps.push_back("after"); });
        steps.push_back("outer end");
    });
    // Queued behind the three inner calls; when it returns they are done, and steps can be read
    // here without a lock.
    RunOn(dispatcher, [] {});
    EXPECT_EQ(steps, (std::vector<std::string>{"outer end", "inner", "after"}));
    EXPECT_NE(trace.Text().find("Error at Tessornet_01 upload"), std::string::npos) << trace.Text();
    EXPECT_TRUE(dispatcher.IsAlive());
}

TEST(QhxDispatcherTest, AnIdleThreadSleepsAndACallStillWakesIt) {
    using namespace std::chrono_literals;
    TQhxDispatcher dispatcher;
    clockid_t threadClock{};
    // pthread_self must be asked on the dispatcher's own thread. The clock obtained can then be
    // read from the test's thread.
    RunOn(dispatcher, [&] { ASSERT_EQ(pthread_getcpuclockid(pthread_self(), &threadClock), 0); });
    const auto processorTime = [&] {
        timespec used{};
        clock_gettime(threadClock, &used);
        return std::chrono::seconds(used.tv_sec) + std::chrono::nanoseconds(used.tv_nsec);
    };
    // Waits well past the spinning phase, so that only the sleeping thread is measured: at most 30
    // ms of processor time in 300 ms.
    std::this_thread::sleep_for(TQhxDispatcher::SpinBeforeSleep * 10);
    const auto before = processorTime();
    std::this_thread::sleep_for(300ms);
    EXPECT_LT(processorTime() - before, 30ms) << "the thread kept the processor busy with nothing to do";
    std::atomic<bool> ran{false};
    dispatcher.CallAsync("Tessornet_01 state", [&] { ran = true; });
    EXPECT_TRUE(WaitFor([&] { return ran.load(); }));
}

// The library's callbacks are plain functions; the test reaches its state through these.
std::atomic<int> GCallbackCount{0};
std::atomic<int> GCallbacksOffThread{0};
// Set before the callbacks are installed and cleared at the end of the test, because the
// dispatcher it points to is a local there.
TQhxDispatcher* GDispatcher = nullptr;

TEST(QhxDispatcherTest, CallbacksRunOnTheThreadAndTheThousandthErrorInAMinuteEndsIt) {
    test::TTraceCapture trace;
    // Declared before the dispatcher, and so destroyed after it: its thread reads the offset and
    // sets the flag.
    std::atomic<int64_t> offsetMinutes{0};
    std::atomic<bool> hostTold{false};
    TQhxDispatcher dispatcher(
        [&] {
            QhxApiManager_Shutdown(); // the thread is ending: the library goes with it
            // Set after the shutdown, so whoever sees it true knows the library is already down.
            hostTold = true;
        },
        [&] { return std::chrono::steady_clock::now() + std::chrono::minutes(offsetMinutes.load()); });
    GDispatcher = &dispatcher;
    GCallbackCount = 0;
    GCallbacksOffThread = 0;
    RunOn(dispatcher, [&] {
        ASSERT_TRUE(QhxApiManager_Startup());
        TQhxApiCallbacks callbacks{};
        callbacks.FMcJobFinished = [](QhxHandle, const char*, TQhxMcTaskState) {
            if (!GDispatcher->IsOnThread()) ++GCallbacksOffThread;
            ++GCallbackCount;
            // Each finished job therefore makes exactly one error, which lets the test count
            // errors by counting jobs.
            throw std::runtime_error("Job handler failed");
        };
        ASSERT_TRUE(QhxApiManager_SetCallbacks(&callbacks));
        dispatcher.AttachLibrary();
    });
    // Makes count errors through jobs with a zero delay and waits until their callbacks have run.
    // The counter rises before the throw, so the last error may still be on its way when this
    // returns; an empty RunOn afterwards waits for it.
    auto raise = [&](int count) {
        const int target = GCallbackCount + count;
        RunOn(dispatcher, [&] {
            for (int i = 0; i < count; ++i)
                ASSERT_NE(QhxApiMcJob_Create(QhxApiMcTaskDelay_Create(0)), 0u);
        });
        ASSERT_TRUE(WaitFor([&] { return GCallbackCount >= target; }));
    };
    raise(998);
    // the last error is counted once the thread is back for calls: only then does the clock move on
    RunOn(dispatcher, [] {});
    // a minute later the count starts again
    offsetMinutes = 2;
    raise(1);
    RunOn(dispatcher, [] {});
    // The new minute now holds 1 + 998 = 999 errors, one below the limit. Had the count not
    // started again, it would be 998 + 1 + 998 = 1997 and the thread would have ended.
    raise(998);
    RunOn(dispatcher, [] {}); // the 998 errors were handled and calls still run
    EXPECT_TRUE(dispatcher.IsAlive());
    EXPECT_FALSE(hostTold);
    // The thousandth error of this minute. No empty RunOn follows, since the thread ends; the
    // host's flag is waited for instead.
    raise(1);
    EXPECT_TRUE(WaitFor([&] { return hostTold.load(); }));
    EXPECT_FALSE(dispatcher.IsAlive());
    EXPECT_EQ(GCallbacksOffThread, 0);
    const std::string text = trace.Text();
    EXPECT_NE(text.find("QHX Connection Manager error"), std::string::npos);
    EXPECT_NE(text.find("QHX Connection Manager fatal error: Too many errors occured during last minute"),
              std::string::npos);
    GDispatcher = nullptr;
}

} // namespace
} // namespace kord
