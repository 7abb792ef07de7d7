/*
 * Tests a reactor that waits on descriptors and runs a handler on its own thread when one becomes
 * readable. TSignal supplies descriptors the tests can raise at will, and TEventReaction ties one
 * to a handler and must be activated before it runs. WaitFor waits for something that should
 * happen, while Barrier lets the reactor catch up before a test claims that something did not. The
 * later tests cover deactivation, destruction from inside a handler, exceptions, closed
 * descriptors and a reactor that goes first.
 */
#include "rtl/Reactor.h"
#include "support/WaitFor.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <future>
#include <stdexcept>
#include <sys/eventfd.h>
#include <thread>
#include <unistd.h>

using namespace kord;
using kord::test::WaitFor;
using namespace std::chrono_literals;

namespace {

// Bounds how long a broken reactor can hold up the run; a passing test goes on as soon as its
// event arrives.
constexpr auto Deadline = 10s;

// An eventfd that the test signals and the handler drains.
struct TSignal {
    // Non-blocking, so that a Drain with nothing to read returns at once instead of stalling the
    // reactor's thread.
    int Fd = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    ~TSignal() { close(Fd); }
    void Raise() const {
        std::uint64_t one = 1;
        // A failed ASSERT returns from Raise alone; the test that called it carries on.
        ASSERT_EQ(write(Fd, &one, sizeof one), static_cast<ssize_t>(sizeof one));
    }
    void Drain() const {
        // One read takes the whole counter and resets it to zero, so several raises before a drain
        // are consumed together.
        std::uint64_t value;
        [[maybe_unused]] auto r = read(Fd, &value, sizeof value);
    }
};

// Waits until the reactor has served every descriptor that was readable before this call: a marker
// signalled now is queued behind them.
void Barrier(TReactor& reactor) {
    // The marker and the promise are declared ahead of the reaction, so they are destroyed after
    // it and the handler never sees them gone.
    TSignal marker;
    std::promise<void> served;
    TEventReaction reaction(
        reactor,
        [&] {
            // Drained first: a marker left readable could bring the handler back, and setting the
            // promise a second time throws.
            marker.Drain();
            served.set_value();
        },
        marker.Fd);
    reaction.SetActive(true);
    marker.Raise();
    ASSERT_EQ(served.get_future().wait_for(Deadline), std::future_status::ready);
}

} // namespace

TEST(Reactor, CallsHandlerOnReactorThreadEachTimeTheDescriptorIsSignalled) {
    auto& reactor = TReactor::GetInstance();
    TSignal signal;
    // Atomic because the reactor's thread writes it while the test's thread reads it.
    std::atomic<int> calls = 0;
    TEventReaction reaction(
        reactor,
        [&] {
            signal.Drain();
            ++calls;
        },
        signal.Fd);
    EXPECT_FALSE(reaction.GetActive());
    // The descriptor stays readable after the barrier, which is why activation below brings the
    // first call without another raise.
    signal.Raise();
    Barrier(reactor);
    EXPECT_EQ(calls, 0) << "an inactive reaction must not run";

    reaction.SetActive(true);
    EXPECT_TRUE(reaction.GetActive());
    ASSERT_TRUE(WaitFor([&] { return calls == 1; }));
    for (int expected = 2; expected <= 5; ++expected) {
        // Each raise waits for the previous call to be counted; two raises in a row could merge in
        // the eventfd counter and yield a single call.
        signal.Raise();
        ASSERT_TRUE(WaitFor([&] { return calls == expected; }));
    }

    reaction.SetActive(false);
    signal.Raise();
    // Gives a wrongly active reaction the chance to run before the count is compared.
    Barrier(reactor);
    EXPECT_EQ(calls, 5);
}

TEST(Reactor, HandlerRunsOffTheCallingThread) {
    TSignal signal;
    std::promise<std::thread::id> ranOn;
    TEventReaction reaction(
        TReactor::GetInstance(),
        [&] {
            signal.Drain();
            ranOn.set_value(std::this_thread::get_id());
        },
        signal.Fd);
    reaction.SetActive(true);
    signal.Raise();
    // May be taken after the handler has run, since the promise keeps the result until it is asked
    // for.
    auto future = ranOn.get_future();
    ASSERT_EQ(future.wait_for(Deadline), std::future_status::ready);
    EXPECT_NE(future.get(), std::this_thread::get_id());
}

TEST(Reactor, DeactivationFromAnotherThreadWaitsForTheRunningHandler) {
    auto& reactor = TReactor::GetInstance();
    TSignal signal;
    std::atomic<int> inside = 0;
    std::atomic<int> calls = 0;
    std::promise<void> release;
    auto released = release.get_future().share();
    TEventReaction reaction(
        reactor,
        [&] {
            signal.Drain();
            ++calls;
            // Marks the stretch during which the handler is running; it is held there until the
            // test releases it.
            ++inside;
            released.wait();
            --inside;
        },
        signal.Fd);
    reaction.SetActive(true);
    signal.Raise();
    ASSERT_TRUE(WaitFor([&] { return inside == 1; }));

    std::atomic<bool> calling = false;
    // -1 means that SetActive(false) has not returned. Once it has, 0 shows that the handler had
    // finished and 1 that it was still inside.
    std::atomic<int> insideWhenReturned = -1;
    std::thread deactivator([&] {
        calling = true;
        reaction.SetActive(false);
        insideWhenReturned = inside.load();
    });
    ASSERT_TRUE(WaitFor([&] { return calling.load(); }));
    std::this_thread::sleep_for(50ms); // let the deactivator reach its wait before the handler ends
    EXPECT_EQ(insideWhenReturned, -1) << "SetActive(false) returned while the handler was running";
    release.set_value();
    deactivator.join();
    EXPECT_EQ(insideWhenReturned, 0);

    // The deactivated reaction must ignore this signal, so the count stays at 1.
    signal.Raise();
    Barrier(reactor);
    EXPECT_EQ(calls, 1);
}

TEST(Reactor, HandlerMayDeactivateOrDestroyItsOwnReaction) {
    auto& reactor = TReactor::GetInstance();
    TSignal first, second;
    std::atomic<int> firstCalls = 0, secondCalls = 0;
    // The handlers capture these pointers by reference, since the reactions they stand for do not
    // exist until the assignments below. Activation waits until both are filled in.
    std::unique_ptr<TEventReaction> deactivating, destroying;
    deactivating = std::make_unique<TEventReaction>(
        reactor,
        [&] {
            ++firstCalls;
            // With the descriptor still readable, a deactivation without effect would show up as a
            // second call by the time the barrier is through.
            deactivating->SetActive(false); // leaves the descriptor signalled
        },
        first.Fd);
    destroying = std::make_unique<TEventReaction>(
        reactor,
        [&] {
            // Counted before the reset, because destroying the reaction from within its own
            // handler can take the handler's captures with it.
            ++secondCalls;
            destroying.reset();
        },
        second.Fd);
    deactivating->SetActive(true);
    destroying->SetActive(true);
    first.Raise();
    second.Raise();
    ASSERT_TRUE(WaitFor([&] { return firstCalls == 1 && secondCalls == 1; }));
    Barrier(reactor);
    EXPECT_EQ(firstCalls, 1);
    EXPECT_EQ(secondCalls, 1);
    EXPECT_FALSE(deactivating->GetActive());
    ASSERT_TRUE(WaitFor([&] { return destroying == nullptr; }));
}

TEST(Reactor, ExceptionFromHandlerIsSwallowedAndTheReactorGoesOn) {
    auto& reactor = TReactor::GetInstance();
    TSignal signal;
    std::atomic<int> calls = 0;
    TEventReaction reaction(
        reactor,
        [&] {
            signal.Drain();
            ++calls;
            // Thrown after the drain and the count, so the test can see that the call took place
            // and the signal is used up.
            throw std::runtime_error("handler failure");
        },
        signal.Fd);
    reaction.SetActive(true);
    signal.Raise();
    ASSERT_TRUE(WaitFor([&] { return calls == 1; }));
    // A second call shows that neither the thread nor this reaction was lost to the first
    // exception.
    signal.Raise();
    ASSERT_TRUE(WaitFor([&] { return calls == 2; }));
    Barrier(reactor);
}

TEST(Reactor, CallerMayCloseItsDescriptorWhileTheReactionLives) {
    auto& reactor = TReactor::GetInstance();
    std::atomic<int> calls = 0;
    auto signal = std::make_unique<TSignal>();
    TEventReaction reaction(
        reactor, [&] { ++calls; }, signal->Fd);
    signal.reset();
    // The number just freed is taken by a new descriptor, which must not be confused with the old one.
    TSignal reused;
    // The reaction must go on standing for the eventfd it was created with, not for whatever now
    // has that number, so raising the new one brings no call.
    reaction.SetActive(true);
    reused.Raise();
    Barrier(reactor);
    EXPECT_EQ(calls, 0);
}

TEST(Reactor, ReactionsOutlivingTheirReactorStaySafe) {
    TSignal signal;
    std::atomic<int> calls = 0;
    std::unique_ptr<TEventReaction> reaction;
    {
        // A reactor of its own, because the shared instance used elsewhere cannot be ended in the
        // middle of a test.
        TReactor reactor;
        reaction = std::make_unique<TEventReaction>(
            reactor,
            [&] {
                signal.Drain();
                ++calls;
            },
            signal.Fd);
        reaction->SetActive(true);
        signal.Raise();
        ASSERT_TRUE(WaitFor([&] { return calls == 1; }));
    } // the thread stops here
    // With the reactor gone, switching off, switching on and destroying must all return without
    // reaching for its thread, and no further call may come.
    reaction->SetActive(false);
    reaction->SetActive(true);
    reaction.reset();
    EXPECT_EQ(calls, 1);
}
