// An embedded connection runs without the engine's own mutex: a second thread that enters it while
// another is inside is refused, loudly, before it touches the engine; one after the other is fine.
#include "core/database/sql/SqliteConnection.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <future>
#include <sqlite3.h>
#include <string>
#include <thread>

using namespace kord;

namespace {

// A SQL function that tells the test it is running and waits until the test lets it go on.
struct TGate {
    std::promise<void> Entered;
    std::shared_future<void> Released;
};

void WaitAtGate(sqlite3_context* context, int, sqlite3_value**) {
    auto* gate = static_cast<TGate*>(sqlite3_user_data(context));
    gate->Entered.set_value();
    gate->Released.wait();
    sqlite3_result_int(context, 1);
}

} // namespace

TEST(SqliteThreadEntryTest, ASecondThreadInsideTheConnectionAtOnceIsRefused) {
    if (const char* engine = std::getenv("KORD_TEST_ENGINE"); engine && std::string(engine) != "sqlite")
        GTEST_SKIP() << "the embedded engine's connections";
    TSqliteConnection connection(":memory:");
    connection.Execute("CREATE TABLE \"Event\" (\"Comment\" TEXT)");
    connection.Execute("INSERT INTO \"Event\" VALUES ('Tessornet_01 front door')");
    std::promise<void> release;
    TGate gate{{}, release.get_future().share()};
    ASSERT_EQ(sqlite3_create_function(connection.GetHandleForTests(), "wait_at_gate", 0, SQLITE_UTF8, &gate,
                                      &WaitAtGate, nullptr, nullptr),
              SQLITE_OK);
    std::future<int64_t> inside = std::async(std::launch::async, [&] {
        auto reader = connection.Query("SELECT wait_at_gate()");
        return reader->Next() ? reader->GetInt64(0) : int64_t(0);
    });
    gate.Entered.get_future().wait();
    // Each way in: a statement run, a query, a prepared command, a batch.
    EXPECT_THROW(connection.Execute("INSERT INTO \"Event\" VALUES ('Tessornet_02')"), ESqlError);
    EXPECT_THROW(connection.Query("SELECT * FROM \"Event\""), ESqlError);
    EXPECT_THROW(connection.Prepare("SELECT \"Comment\" FROM \"Event\""), ESqlError);
    EXPECT_THROW(connection.ExecuteBatch("DELETE FROM \"Event\""), ESqlError);
    release.set_value();
    EXPECT_EQ(inside.get(), 1);
    // Nothing the refused calls asked for happened; once the first thread is out, another may enter.
    auto rows = connection.Query("SELECT COUNT(*) FROM \"Event\"");
    ASSERT_TRUE(rows->Next());
    EXPECT_EQ(rows->GetInt64(0), 1);
}

TEST(SqliteThreadEntryTest, AReaderCarriedOnByAnotherThreadIsNoFault) {
    if (const char* engine = std::getenv("KORD_TEST_ENGINE"); engine && std::string(engine) != "sqlite")
        GTEST_SKIP() << "the embedded engine's connections";
    TSqliteConnection connection(":memory:");
    connection.Execute("CREATE TABLE \"Event\" (\"Id\" INTEGER)");
    connection.Execute("INSERT INTO \"Event\" VALUES (1), (2), (3)");
    auto reader = connection.Query("SELECT \"Id\" FROM \"Event\" ORDER BY \"Id\"");
    ASSERT_TRUE(reader->Next());
    // Handed over between steps, as a query taken from a pool is.
    std::thread([&] {
        int64_t sum = 0;
        while (reader->Next())
            sum += reader->GetInt64(0);
        EXPECT_EQ(sum, 5);
    }).join();
    EXPECT_EQ(connection.Execute("DELETE FROM \"Event\""), 3);
}
