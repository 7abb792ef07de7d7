// Calls handed from other threads to the main thread: each runs there, in the order posted, and a
// mailbox that is gone drops what it still holds and what is posted later, releasing what they captured.
#include "desk/common/MainThreadMailbox.h"
#include "support/DeskTestSupport.h"

#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <thread>
#include <vector>

using namespace kord;
using namespace kord::test;

namespace {

class MainThreadMailboxTest : public ::testing::Test {
protected:
    void SetUp() override { TestApplication(); }
};

TEST_F(MainThreadMailboxTest, CallsFromManyThreadsRunOnTheMainThreadInTheOrderEachPostedThem) {
    constexpr int threads = 4, calls = 500;
    TMainThreadMailbox mailbox;
    const auto mainThread = std::this_thread::get_id();
    // Written by the calls on the main thread only: the sanitizer sees any hand-over it cannot order.
    std::vector<std::vector<int>> seen(threads);
    bool onMainThread = true;
    std::vector<std::thread> posters;
    for (int t = 0; t < threads; ++t)
        posters.emplace_back([&, t, sender = mailbox.Sender()] {
            for (int i = 0; i < calls; ++i)
                sender.Post([&, t, payload = std::make_shared<std::vector<int>>(16, i)] {
                    onMainThread = onMainThread && std::this_thread::get_id() == mainThread;
                    seen[t].push_back((*payload)[15]);
                });
        });
    for (auto& poster : posters)
        poster.join();
    ASSERT_TRUE(ProcessEventsUntil([&] {
        size_t total = 0;
        for (const auto& one : seen)
            total += one.size();
        return total == size_t(threads) * calls;
    }));
    EXPECT_TRUE(onMainThread);
    for (const auto& one : seen) {
        ASSERT_EQ(one.size(), size_t(calls));
        for (int i = 0; i < calls; ++i)
            ASSERT_EQ(one[i], i) << "out of order";
    }
}

TEST_F(MainThreadMailboxTest, AGoneMailboxDropsWhatItHeldAndWhatComesLater) {
    auto kept = std::make_shared<int>(0);
    std::atomic<int> ran = 0;
    TMainThreadMailbox::TSender sender;
    {
        TMainThreadMailbox mailbox;
        sender = mailbox.Sender();
        std::thread([&, kept] { sender.Post([&ran, kept] { ++ran; }); }).join();
        EXPECT_GT(kept.use_count(), 1) << "the queued call holds its capture";
    }
    EXPECT_EQ(kept.use_count(), 1) << "the dropped call released its capture";
    std::thread([&, kept] { sender.Post([&ran, kept] { ++ran; }); }).join();
    EXPECT_EQ(kept.use_count(), 1);
    ProcessEventsUntil([] { return false; }, std::chrono::milliseconds(200));
    EXPECT_EQ(ran, 0);
}

// A call that opens a modal loop of its own does not hold the calls queued behind it.
TEST_F(MainThreadMailboxTest, ACallRunningALoopOfItsOwnLetsTheRestThrough) {
    TMainThreadMailbox mailbox;
    bool second = false, sawSecondInside = false;
    std::thread([&, sender = mailbox.Sender()] {
        sender.Post(
            [&] { sawSecondInside = ProcessEventsUntil([&] { return second; }, std::chrono::seconds(5)); });
        sender.Post([&] { second = true; });
    }).join();
    ASSERT_TRUE(ProcessEventsUntil([&] { return second; }));
    EXPECT_TRUE(sawSecondInside);
}

} // namespace
