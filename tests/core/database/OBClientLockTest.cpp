#include "support/TestClient.h"

#include "core/database/OBClient.h"
#include "core/database/storage/OBADOStorage.h"

#include <atomic>
#include <thread>

using namespace kord;
using namespace kord::test;

namespace {

using OBClientTest = StorageTest;

} // namespace

// A thread that holds the database-client lock keeps the storage it reached while the main thread
// connects and disconnects: the client is set and freed under that lock.
TEST_F(OBClientTest, TheLockKeepsTheStorageForItsHolder) {
    std::atomic<bool> stop{false};
    std::atomic<int> reached{0};
    std::thread worker([&] {
        while (!stop) {
            if (!LockDatabaseClient()) continue;
            if (DatabaseClient().GetStorage().GetCurrentUserName() == "tester") ++reached;
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
            UnlockDatabaseClient();
        }
    });
    LendKeptModelSchema(ConnectionString());
    for (int i = 0; i < 3; ++i) {
        DatabaseClient().Connect("tester", "secret", ConnectionString());
        EXPECT_TRUE(WaitFor([&] { return reached > i; }));
        DatabaseClient().Disconnect();
        EXPECT_FALSE(DatabaseClient().GetConnected());
    }
    stop = true;
    worker.join();
    EXPECT_FALSE(LockDatabaseClient());
    EXPECT_EQ(GetDatabaseClientLockState().Count, 0);
}

// The program's name reaches the server with every connection it opens.
TEST_F(OBClientTest, TheApplicationNameNamesTheConnection) {
    if (!IsPostgres()) GTEST_SKIP() << "SQLite connections have no application name";
    const std::string name = "KordDesk Tessornet_01 'north' gate";
    SetDatabaseApplicationName(name);
    TClient client(ConnectionString());
    {
        // The storage's polling thread looks at its connection under the storage's lock.
        std::lock_guard lock(*client.Storage);
        EXPECT_EQ(
            client.Storage->GetConnection().QueryValue("SELECT current_setting('application_name')").AsText(),
            name);
    }
    SetDatabaseApplicationName("");
}
