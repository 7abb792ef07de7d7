// A client whose PostgreSQL connection ends under it: the server ends the session here (as a restart
// or a network failure would), and the client connects again where it is safe to.
#include "support/StoredItem.h"
#include "support/TestClient.h"

#include "core/database/objects/OBPersistent.h"
#include "core/database/schema/DatabaseLocker.h"
#include "core/database/schema/Metadata.h"
#include "core/database/storage/ADOStorageNotifier.h"
#include "core/database/storage/OBADOStorage.h"

#include <cerrno>
#include <csignal>
#include <string>

using namespace kord;
using namespace kord::test;

namespace {

using ConnectionLossTest = StorageTest;

int64_t BackendOf(TOBADOStorage& storage) {
    std::lock_guard lock(storage);
    return storage.GetConnection().QueryValue("SELECT pg_backend_pid()").AsInt64();
}

// Ends the session of `pid` and waits until its server process is gone, so that the client's end of the
// connection has been closed by the system and not merely told of it. The session leaves the server's
// activity list before its process exits: on a busy machine the close can come well after that.
void EndSession(TSqlConnection& admin, int64_t pid) {
    admin.QueryValue("SELECT pg_terminate_backend($1::int)", {pid});
    ASSERT_TRUE(WaitFor([&] {
        return admin.QueryValue("SELECT count(*) FROM pg_stat_activity WHERE pid = $1", {pid}).AsInt64() == 0;
    }));
    // The throwaway server runs on this machine, as this user or (under root) as one root may signal.
    ASSERT_TRUE(WaitFor([&] { return kill(static_cast<pid_t>(pid), 0) != 0 && errno == ESRCH; }));
}

} // namespace

// The session ends in the middle of a save, before its commit: the server rolled it back, so the save is
// made once more on a new connection and its new object is in the database once.
TEST_F(ConnectionLossTest, ASaveThatLosesItsConnectionBeforeTheCommitIsMadeOnceOnANewConnection) {
    if (!IsPostgres()) GTEST_SKIP() << "an embedded database has no connection to lose";
    TClient a(ConnectionString());
    auto admin = Open();
    const int64_t pid = BackendOf(*a.Storage);
    int attempts = 0;
    a.Storage->SetSaveExtension([&] {
        if (++attempts == 1) EndSession(*admin, pid);
    });
    TStoredItem* item = nullptr;
    a.InTransaction([&] {
        item = TOBPersistent::New<TStoredItem>(a.Storage, [](TStoredItem& t) {
            t.FName = "Tessornet_01";
            t.FNumber = 7;
        });
    });
    a.Storage->SetSaveExtension({});
    EXPECT_EQ(attempts, 2);
    EXPECT_FALSE(item->GetObjectId().IsTemporary());
    EXPECT_NE(BackendOf(*a.Storage), pid);
    EXPECT_EQ(
        admin->QueryValue("SELECT count(*) FROM \"StoredItem\" WHERE \"Name\" = 'Tessornet_01'").AsInt64(),
        1);

    // Another client finds it, and this one goes on saving.
    TClient b(ConnectionString());
    auto* seen = b.LoadIn(item);
    ASSERT_NE(seen, nullptr);
    EXPECT_EQ(seen->FNumber, 7);
    a.InTransaction([&] { item->SetNumber(8); });
    EXPECT_TRUE(WaitFor([&] { return seen->AppliedNumber == 8; }));
}

// Between saves the session ends: the next save notices the closed connection before it begins, connects
// again and is saved; nothing is tried twice.
TEST_F(ConnectionLossTest, ASaveAfterTheSessionEndedConnectsAgainFirst) {
    if (!IsPostgres()) GTEST_SKIP() << "an embedded database has no connection to lose";
    TClient a(ConnectionString());
    TStoredItem* item = nullptr;
    a.InTransaction(
        [&] { item = TOBPersistent::New<TStoredItem>(a.Storage, [](TStoredItem& t) { t.FNumber = 1; }); });
    auto admin = Open();
    EndSession(*admin, BackendOf(*a.Storage));
    int attempts = 0;
    a.Storage->SetSaveExtension([&] { ++attempts; });
    a.InTransaction([&] { item->SetNumber(2); });
    a.Storage->SetSaveExtension({});
    EXPECT_EQ(attempts, 1);
    TClient b(ConnectionString());
    EXPECT_EQ(b.LoadIn(item)->FNumber, 2);
}

// A client that lost a commit's outcome, or whose connection row was cleaned away while it was quiet
// (both happen around an outage), reads everything it holds again at its next save. That reading is no
// other client's change: the save goes through, and what another client changed meanwhile is applied
// beside it.
TEST_F(ConnectionLossTest, TheFirstSaveAfterReadingEverythingAgainIsNoConflict) {
    const struct {
        const char* Cause;
        bool RowRemoved;
    } cases[] = {{"a commit whose outcome was lost", false}, {"its connection row was removed", true}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Cause);
        TClient a(ConnectionString());
        TStoredItem *item = nullptr, *other = nullptr;
        a.InTransaction([&] {
            item = TOBPersistent::New<TStoredItem>(a.Storage, [](TStoredItem& t) { t.FNumber = 1; });
            other = TOBPersistent::New<TStoredItem>(a.Storage, [](TStoredItem& t) { t.FNumber = 10; });
        });
        {
            TClient b(ConnectionString());
            b.InTransaction([&] { b.LoadIn(other)->SetNumber(11); });
        }
        if (c.RowRemoved)
            Open()->Execute("DELETE FROM " + TMetadata::GetConnectionTableName() +
                                " WHERE \"ConnectionId\" = $1",
                            {a.Storage->GetLocker().GetConnectionId()});
        EXPECT_NO_THROW(a.InTransaction([&] {
            // Inside the transaction: no pass of the notifier reads again before the save does.
            if (!c.RowRemoved) a.Storage->GetNotifier().ReloadAllAtNextPass();
            item->SetNumber(2);
        }));
        EXPECT_TRUE(WaitInStorage(*a.Storage, [&] { return other->FNumber == 11; }))
            << "what the other client changed reaches this one";
        EXPECT_EQ(item->FNumber, 2);
        TClient c2(ConnectionString());
        EXPECT_EQ(c2.LoadIn(item)->FNumber, 2);
    }
}
