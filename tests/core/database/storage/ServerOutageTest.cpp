// The PostgreSQL server goes away and comes back under connected clients (the test cluster's pg_ctl, so
// these tests run alone): a client connects again, hears the other clients again and catches up on what
// they committed while it was away, and its saves meanwhile fail with a clear message.
#include "../../reports/EventModelFixture.h"
#include "support/StoredItem.h"
#include "support/TestClient.h"

#include "core/database/objects/OBPersistent.h"
#include "core/database/storage/OBADOStorage.h"
#include "core/database/storage/OBDatabasePart.h"
#include "core/events/ADOEventLogStorage.h"
#include "core/events/EventBatch.h"
#include "core/registry/KordRegistry.h"
#include "core/time/DateTime.h"

#include <atomic>
#include <cstdlib>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

using namespace kord;
using namespace kord::test;

namespace {

// The server's control for a fixture of either kind: a plain storage, or the event model's.
template <class TBase>
class TServerOutage : public TBase {
protected:
    void SetUp() override {
        TBase::SetUp();
        if (this->IsSkipped() || this->HasFatalFailure()) return;
        if (!this->IsPostgres()) GTEST_SKIP() << "an embedded database has no server";
        const char* control = std::getenv("KORD_TEST_PG_CTL");
        if (!control || !*control) {
            if (std::getenv("CI"))
                FAIL() << "KORD_TEST_PG_CTL is not set: run the tests under scripts/with-postgres";
            GTEST_SKIP() << "KORD_TEST_PG_CTL is not set";
        }
        FControl = control;
    }

    void TearDown() override {
        // The server is back for the tests that follow, whatever happened.
        if (FStopped) Server("start");
        EXPECT_TRUE(KordRegistry().SetBoolean("", "NotifierDisabled", true));
        EXPECT_TRUE(KordRegistry().SetInteger("", "DatabasePollTimeoutInSeconds", 1));
        TBase::TearDown();
    }

    // stop, start or restart.
    void Server(const std::string& action) {
        std::vector<char*> argv{FControl.data(), const_cast<char*>(action.c_str()), nullptr};
        pid_t child = 0;
        ASSERT_EQ(posix_spawn(&child, FControl.c_str(), nullptr, nullptr, argv.data(), environ), 0);
        int status = 0;
        ASSERT_EQ(waitpid(child, &status, 0), child);
        ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "pg_ctl " << action << " failed";
        FStopped = action == "stop";
    }

    // The lines the storage gives its connection log.
    void CaptureLog(TOBADOStorage& storage) {
        storage.SetConnectionLog([this](const std::string& line) {
            std::lock_guard lock(FLogLock);
            FLog.push_back(line);
        });
    }
    std::vector<std::string> Log() {
        std::lock_guard lock(FLogLock);
        return FLog;
    }

private:
    std::string FControl;
    bool FStopped = false;
    std::mutex FLogLock;
    std::vector<std::string> FLog;
};

using ServerOutageTest = TServerOutage<StorageTest>;
using ServerOutageEventTest = TServerOutage<EventModelTest>;

TStoredItem* NewItem(TClient& client, int32_t number) {
    TStoredItem* item = nullptr;
    client.InTransaction([&] {
        item = TOBPersistent::New<TStoredItem>(client.Storage, [&](TStoredItem& t) {
            t.FName = "Tessornet";
            t.FNumber = number;
        });
    });
    return item;
}

} // namespace

// After a restart the client's next save goes through, and a change another program committed after the
// restart reaches it without a save of its own: its listener connected again and it caught up.
TEST_F(ServerOutageTest, AfterARestartTheClientSavesAndHearsTheOthersAgain) {
    // The server's notifications alone, no polling.
    ASSERT_TRUE(KordRegistry().SetBoolean("", "NotifierDisabled", false));
    ASSERT_TRUE(KordRegistry().SetInteger("", "DatabasePollTimeoutInSeconds", 0));
    TClient a(ConnectionString());
    ASSERT_TRUE(a.Storage->GetNotifier().IsListening());
    TStoredItem* item = NewItem(a, 1);
    TStoredItem* other = NewItem(a, 10);
    Server("restart");
    a.InTransaction([&] { item->SetNumber(2); });
    EXPECT_TRUE(ClientProcessSucceeded(StartClientProcess(
        {ConnectionString(), "tester", "secret", std::to_string(other->GetObjectId().Value), "11"})));
    EXPECT_TRUE(WaitFor([&] { return other->AppliedNumber == 11; }));
    EXPECT_TRUE(a.Storage->GetNotifier().IsListening());
    TClient b(ConnectionString());
    EXPECT_EQ(b.LoadIn(item)->FNumber, 2);
}

// While the server is down a save fails with "Database unreachable" and leaves the objects as they were;
// what another program commits once the server is back reaches the client by polling, its next save goes
// through, and the outage and its end are logged.
TEST_F(ServerOutageTest, WhileTheServerIsDownSavesFailClearlyAndTheClientCatchesUpAfterwards) {
    TClient a(ConnectionString());
    CaptureLog(*a.Storage);
    TStoredItem* item = NewItem(a, 1);
    Server("stop");
    try {
        a.InTransaction([&] { item->SetNumber(2); });
        ADD_FAILURE() << "a save without a server succeeded";
    } catch (const std::exception& e) {
        EXPECT_NE(std::string(e.what()).find("Database unreachable"), std::string::npos) << e.what();
    }
    EXPECT_EQ(item->FNumber, 1);
    Server("start");
    EXPECT_TRUE(ClientProcessSucceeded(StartClientProcess(
        {ConnectionString(), "tester", "secret", std::to_string(item->GetObjectId().Value), "42"})));
    EXPECT_TRUE(WaitFor([&] { return item->AppliedNumber == 42; }));
    a.InTransaction([&] { item->SetNumber(43); });
    TClient b(ConnectionString());
    EXPECT_EQ(b.LoadIn(item)->FNumber, 43);
    const auto log = Log();
    ASSERT_EQ(log.size(), 2u);
    EXPECT_NE(log[0].find("The connection to the database was lost"), std::string::npos) << log[0];
    EXPECT_NE(log[1].find("The connection to the database is back"), std::string::npos) << log[1];
}

// The controller service's batches of events through an outage: while the server is down a batch fails
// with "Database unreachable" (and is kept by its writer for later); a restart under a writer that goes
// on storing loses no stored batch and stores none twice.
TEST_F(ServerOutageEventTest, BatchesFailClearlyWhileTheServerIsDownAndEveryStoredOneIsThereOnce) {
    CaptureLog(*Client->Storage);
    TEventBatch decoded(*Client->Storage);
    decoded.Add(EncodeDate(2026, 3, 2), Controller, 8, "", 0);
    TEventBatchRow row = decoded.GetRows().back();
    // Each batch's events carry its name; the stored ones are counted by it.
    std::map<std::string, int> stored;
    int batches = 0;
    auto store = [&](int rows) -> std::string {
        TEventBatch batch(*Client->Storage);
        const std::string name = "Tessornet_01 batch " + std::to_string(++batches);
        for (int i = 0; i < rows; ++i) {
            row.DateTime += 1.0 / 86400;
            row.Comment = name;
            batch.Add(row);
        }
        try {
            batch.Store();
        } catch (const std::exception& e) {
            return e.what();
        }
        stored[name] = rows;
        return {};
    };
    ASSERT_EQ(store(3), "");
    Server("stop");
    const std::string down = store(3);
    EXPECT_EQ(down.rfind("Database unreachable", 0), 0u) << down;
    Server("start");
    EXPECT_EQ(store(3), "");

    std::atomic<bool> stop{false};
    std::atomic<int> storedAfterRestart{0};
    std::atomic<bool> restarted{false};
    std::vector<std::string> failures;
    std::thread writer([&] {
        while (!stop) {
            const std::string failure = store(5);
            if (!failure.empty())
                failures.push_back(failure);
            else if (restarted)
                ++storedAfterRestart;
        }
    });
    Server("restart");
    restarted = true;
    EXPECT_TRUE(WaitFor([&] { return storedAfterRestart >= 3; }));
    stop = true;
    writer.join();
    for (const std::string& failure : failures)
        EXPECT_TRUE(failure.rfind("Database unreachable", 0) == 0 || failure == SCommitOutcomeUnknown)
            << failure;

    // Every batch reported stored is there, once; one that failed is not, unless its commit went out.
    std::map<std::string, int64_t> found;
    {
        std::lock_guard lock(*Client->Storage);
        const std::string table =
            ADOEventLogStorage().GetCurrentLog()->GetPart().GetMetadata().GetTableNameForClass(
                _HardwareEvent);
        for (auto reader = Client->Storage->GetConnection().Query("SELECT \"Comment\", count(*) FROM " +
                                                                  table + " GROUP BY \"Comment\"");
             reader->Next();)
            found[reader->GetText(0)] = reader->GetInt64(1);
    }
    for (const auto& [name, rows] : stored)
        EXPECT_EQ(found[name], rows) << name;
}
