#include "support/EngineFixture.h"

#include "core/database/sql/PgNotificationListener.h"

#include <chrono>
#include <thread>

using namespace kord;
using namespace kord::test;

using PgNotificationListenerTest = EngineTest;

// A commit on one connection reaches the listener of another at once.
TEST_F(PgNotificationListenerTest, ANotifyOnOneConnectionReachesTheListener) {
    if (!IsPostgres()) GTEST_SKIP() << "LISTEN/NOTIFY is PostgreSQL's";
    std::atomic<int> calls{0};
    // A channel of the test's own: other tests commit on the same server meanwhile.
    const std::string channel = "test_" + Schema();
    TPgNotificationListener listener(ConnectionString(), channel, [&] { ++calls; });
    ASSERT_TRUE(listener.IsListening());
    Connection->BeginWrite();
    Connection->Execute("SELECT pg_notify($1, '')", {channel});
    // Nothing before the commit: notifications are delivered when the transaction commits.
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    EXPECT_EQ(calls.load(), 0);
    Connection->Commit();
    for (int i = 0; i < 500 && calls.load() == 0; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    EXPECT_GE(calls.load(), 1);
}
