// Clients following each other: several processes and threads on one database, a client that lost its
// connection row, and passes that arrive while the storage or its connection is busy. Every wait here
// reads what the writer thread applied without taking the storage's lock: a lock and unlock would run
// a pending pass itself and hide a lost one.
#include "support/StoredItem.h"
#include "support/TestClient.h"

#include "core/database/objects/OBPersistent.h"
#include "core/database/objects/OBTransaction.h"
#include "core/database/schema/DatabaseLocker.h"
#include "core/database/schema/Metadata.h"
#include "core/database/sql/PgNotificationListener.h"
#include "core/database/sql/SqlTransaction.h"
#include "core/database/storage/ADOStorageNotifier.h"
#include "core/database/storage/OBADOStorage.h"
#include "core/registry/KordRegistry.h"
#include "rtl/WindowNotifier.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <functional>
#include <future>
#include <memory>
#include <mutex>
#include <numeric>
#include <sys/wait.h>
#include <thread>
#include <vector>

using namespace kord;
using namespace kord::test;

namespace {

using ADOStorageNotifierTest = StorageTest;

std::vector<TStoredItem*> SaveNewItems(TClient& client, int count) {
    std::vector<TStoredItem*> items;
    client.InTransaction([&] {
        for (int i = 0; i < count; ++i)
            items.push_back(TOBPersistent::New<TStoredItem>(
                client.Storage, [&](TStoredItem& t) { t.FName = "Tessornet_" + std::to_string(i); }));
    });
    return items;
}

// A pass asked for from another thread, as the polling or listening thread would.
void PassFromAnotherThread(TOBADOStorage& storage) {
    std::thread([&] {
        try {
            storage.GetNotifier().ProcessNewModifications();
        } catch (...) {}
    }).join();
}

// Changes reach the clients by the server's notices only: polling is as good as off.
struct TNoticesOnly {
    TNoticesOnly() {
        EXPECT_TRUE(KordRegistry().SetBoolean("", "NotifierDisabled", false));
        EXPECT_TRUE(KordRegistry().SetInteger("", "DatabasePollTimeoutInSeconds", 60));
    }
    ~TNoticesOnly() {
        EXPECT_TRUE(KordRegistry().SetBoolean("", "NotifierDisabled", true));
        EXPECT_TRUE(KordRegistry().SetInteger("", "DatabasePollTimeoutInSeconds", 1));
    }
    TNoticesOnly(const TNoticesOnly&) = delete;
    TNoticesOnly& operator=(const TNoticesOnly&) = delete;
};

// The numbers applied to the items of one client (Storage, once it is there), in the order applied;
// made before any client, whose threads call it.
struct TAppliedNumbers {
    TAppliedNumbers() {
        TStoredItem::NumberApplied = [this](TStoredItem& item) {
            std::lock_guard lock(Lock);
            if (item.GetStorage() == Storage.load()) Numbers.push_back(item.FNumber);
        };
    }
    ~TAppliedNumbers() { TStoredItem::NumberApplied = nullptr; }
    TAppliedNumbers(const TAppliedNumbers&) = delete;
    TAppliedNumbers& operator=(const TAppliedNumbers&) = delete;
    std::vector<int32_t> Take() {
        std::lock_guard lock(Lock);
        return std::exchange(Numbers, {});
    }
    std::atomic<const TOBStorage*> Storage{nullptr};
    std::mutex Lock;
    std::vector<int32_t> Numbers;
};

// A commit made as another program would make it (the writers' lock, the item's new number, its
// change row), announced by a notice with the payload given.
void CommitAsAnotherProgram(TSqlConnection& connection, TOBADOStorage& storage, TObjectId id, int32_t number,
                            const std::string& payload) {
    TSqlTransaction write(connection, tmWrite);
    const std::string lockColumn = QuoteIdentifier(TMetadata::GetLockColumnName());
    connection.Execute("UPDATE " + TMetadata::GetLockTableName() + " SET " + lockColumn + " = " + lockColumn);
    connection.Execute("UPDATE " + storage.GetMainMetadata().GetTableNameForClass(_StoredItem) + " SET " +
                           QuoteIdentifier(TMetadata::GetColumnNameForField(_StoredItem_Number)) +
                           " = $1 WHERE \"ObjectId\" = $2",
                       {number, id.Value});
    connection.Execute("INSERT INTO " + TMetadata::GetModificationTableName() +
                           " (\"ObjectId\", \"TypeId\", \"Kind\") VALUES ($1, $2, $3)",
                       {id.Value, GetTypeId(_StoredItem), static_cast<int64_t>(mkChanging)});
    connection.Execute("SELECT pg_notify($1, $2)", {ModificationChannel, payload});
    write.Commit();
}

} // namespace

// A save's notice names its change rows, and the other client reads the objects they name with the
// rows, in one round trip; every change is applied once, in order, also when notices come together.
// (The server's channel is shared with the other tests' schemas: a notice of theirs arriving with
// one of A's costs that pass the reading ahead, hence "some" passes below.)
TEST_F(ADOStorageNotifierTest, ANoticeNamingItsChangesHasThemReadWithTheChangeRows) {
    if (!IsPostgres()) GTEST_SKIP() << "LISTEN/NOTIFY is PostgreSQL's";
    TNoticesOnly settings;
    TAppliedNumbers applied;
    TClient a(ConnectionString());
    TStoredItem* item = SaveNewItems(a, 1)[0];
    TClient b(ConnectionString());
    applied.Storage = b.Storage;
    TStoredItem* itemB = b.LoadIn(item);
    ASSERT_NE(itemB, nullptr);
    TADOStorageNotifier& notifier = b.Storage->GetNotifier();
    ASSERT_TRUE(notifier.IsListening());
    std::mutex heardLock;
    std::vector<std::string> heard;
    TPgNotificationListener listener(ConnectionString(), ModificationChannel,
                                     [&](const std::vector<std::string>& payloads) {
                                         std::lock_guard lock(heardLock);
                                         heard.insert(heard.end(), payloads.begin(), payloads.end());
                                     });
    // The load's own number first.
    EXPECT_EQ(applied.Take(), (std::vector<int32_t>{0}));
    const int64_t before = notifier.GetReadAheadPasses();
    // Three saves at least, and more while every pass met another test's notice beside A's.
    int32_t saved = 0;
    while (saved < 3 || (notifier.GetReadAheadPasses() == before && saved < 30)) {
        const int32_t number = ++saved;
        a.InTransaction([&] { item->SetNumber(number); });
        EXPECT_TRUE(WaitFor([&] { return itemB->AppliedNumber == number; }));
    }
    std::vector<int32_t> expected(static_cast<size_t>(saved));
    std::iota(expected.begin(), expected.end(), 1);
    EXPECT_EQ(applied.Take(), expected);
    EXPECT_GT(notifier.GetReadAheadPasses(), before);
    // A's notice: its own token, then the item's change row.
    const std::string named = a.Storage->GetNotifier().Notification().Payload + " " +
                              std::to_string(item->GetObjectId().Value) + "," +
                              std::to_string(GetTypeId(_StoredItem)) + "," + std::to_string(mkChanging);
    EXPECT_TRUE(WaitFor([&] {
        std::lock_guard lock(heardLock);
        return std::count(heard.begin(), heard.end(), named) == saved;
    }));
    // Saves in quick succession: their notices may come together, and a pass may find a later
    // commit's rows; each number arrives at most once, in order.
    const int32_t last = saved + 6;
    for (int32_t number = saved + 1; number <= last; ++number)
        a.InTransaction([&] { item->SetNumber(number); });
    EXPECT_TRUE(WaitFor([&] { return itemB->AppliedNumber == last; }));
    const std::vector<int32_t> numbers = applied.Take();
    ASSERT_FALSE(numbers.empty());
    EXPECT_EQ(numbers.back(), last);
    EXPECT_TRUE(std::adjacent_find(numbers.begin(), numbers.end(), std::greater_equal<>()) == numbers.end())
        << "a number came twice or out of order";
    EXPECT_EQ(notifier.GetFailedPasses(), 0);
}

// The rows decide what a pass applies, whatever the notice names: an older program's notice that names
// nothing, one that names another object than its commit changed, and a save with more change rows
// than a notice names all deliver their changes, read from the rows.
TEST_F(ADOStorageNotifierTest, AChangeArrivesWhateverItsNoticeNames) {
    if (!IsPostgres()) GTEST_SKIP() << "LISTEN/NOTIFY is PostgreSQL's";
    TNoticesOnly settings;
    constexpr int Items = TDatabaseLocker::MaxAnnouncedChanges + 1;
    TClient a(ConnectionString());
    std::vector<TStoredItem*> items = SaveNewItems(a, Items);
    TClient b(ConnectionString());
    std::vector<TStoredItem*> held;
    for (TStoredItem* item : items)
        held.push_back(b.LoadIn(item));
    ASSERT_TRUE(std::find(held.begin(), held.end(), nullptr) == held.end());
    TADOStorageNotifier& notifier = b.Storage->GetNotifier();
    ASSERT_TRUE(notifier.IsListening());
    const int64_t before = notifier.GetReadAheadPasses();
    auto other = Open();
    const TObjectId first = items[0]->GetObjectId();
    CommitAsAnotherProgram(*other, *b.Storage, first, 21, "1:2");
    EXPECT_TRUE(WaitFor([&] { return held[0]->AppliedNumber == 21; }));
    const std::string elsewhere = " " + std::to_string(items[1]->GetObjectId().Value) + "," +
                                  std::to_string(GetTypeId(_StoredItem)) + "," + std::to_string(mkChanging);
    CommitAsAnotherProgram(*other, *b.Storage, first, 22, "1:2" + elsewhere);
    EXPECT_TRUE(WaitFor([&] { return held[0]->AppliedNumber == 22; }));
    EXPECT_EQ(held[1]->AppliedNumber, 0);
    // A's own copy takes the other program's change too; a save of A's before that would meet it
    // queued and be refused, as a save meeting another client's unapplied change must be.
    EXPECT_TRUE(WaitFor([&] { return items[0]->AppliedNumber == 22; }));
    a.InTransaction([&] {
        for (TStoredItem* item : items)
            item->SetNumber(30);
    });
    EXPECT_TRUE(WaitFor([&] {
        return std::all_of(held.begin(), held.end(),
                           [](TStoredItem* item) { return item->AppliedNumber == 30; });
    }));
    EXPECT_EQ(notifier.GetReadAheadPasses(), before) << "a pass took what a notice named for the rows";
    // A notice that names its commit's rows is read ahead again (saved again while another test's
    // notice came with it: the server's channel is shared).
    for (int32_t number = 31; number <= 60 && notifier.GetReadAheadPasses() == before; ++number) {
        a.InTransaction([&] { items[0]->SetNumber(number); });
        EXPECT_TRUE(WaitFor([&] { return held[0]->AppliedNumber == number; }));
    }
    EXPECT_GT(notifier.GetReadAheadPasses(), before);
    EXPECT_EQ(notifier.GetFailedPasses(), 0);
}

// Many programs on one database: each connects, writes its object again and again, and a watcher that
// polls meanwhile follows every one of them without a failed pass.
TEST_F(ADOStorageNotifierTest, ManyClientProcessesWritingWhileAWatcherPolls) {
    constexpr int Processes = 16;
    constexpr int Repeats = 4;
    TClient watcher(ConnectionString());
    std::vector<TStoredItem*> items = SaveNewItems(watcher, Processes);
    std::vector<pid_t> pids;
    for (int i = 0; i < Processes; ++i)
        pids.push_back(StartClientProcess({ConnectionString(), "tester", "secret",
                                           std::to_string(items[i]->GetObjectId().Value),
                                           std::to_string(100 * (i + 1)), std::to_string(Repeats)}));
    for (int i = 0; i < Processes; ++i)
        EXPECT_TRUE(ClientProcessSucceeded(pids[i])) << "client " << i << " could not connect or save";
    for (int i = 0; i < Processes; ++i)
        EXPECT_TRUE(WaitFor([&] { return items[i]->AppliedNumber == 100 * (i + 1) + Repeats - 1; }))
            << "item " << i << " is " << items[i]->AppliedNumber;
    EXPECT_EQ(watcher.Storage->GetNotifier().GetFailedPasses(), 0);
    EXPECT_FALSE(watcher.Storage->GetReadOnly());
}

// B was quiet too long: its connection row is gone, and with it the change rows it had not read, so it
// reloads everything it holds; one of those objects was deleted meanwhile, and it leaves B as if the
// deletion had arrived.
TEST_F(ADOStorageNotifierTest, AReloadThatFindsAnObjectGoneTurnsItIntoADestruction) {
    TClient a(ConnectionString());
    std::vector<TStoredItem*> items = SaveNewItems(a, 2);
    TStoredItem* x = items[0];
    TStoredItem* y = items[1];
    const TObjectId xId = x->GetObjectId();
    TClient b(ConnectionString());
    ASSERT_NE(b.LoadIn(x), nullptr);
    TStoredItem* yB = b.LoadIn(y);
    ASSERT_NE(yB, nullptr);
    // B has just checked in; its passes wait while the rows go.
    PassFromAnotherThread(*b.Storage);
    // In the model's order of locks: the window notifier's, then the storage's.
    b.Storage->LockNotifications();
    b.Storage->LockStorage();
    a.InTransaction([&] {
        x->Destroy();
        y->SetNumber(12);
    });
    auto admin = Open();
    TSqlTransaction cleanup(*admin, tmWrite);
    admin->Execute("DELETE FROM \"OBConnection\" WHERE \"ConnectionId\" = $1",
                   {b.Storage->GetLocker().GetConnectionId()});
    admin->Execute("DELETE FROM \"OBModification\"");
    cleanup.Commit();
    // Its next pass checks in all the same, as after the hour of silence that got its row dropped.
    b.Storage->GetLocker().MakeCheckInDue();
    b.Storage->UnlockStorage();
    b.Storage->UnlockNotifications();
    EXPECT_TRUE(WaitFor([&] { return yB->AppliedNumber == 12 && !b.Storage->FindObject(xId); }));
    EXPECT_FALSE(b.Storage->GetReadOnly());
    EXPECT_EQ(b.Storage->GetNotifier().GetFailedPasses(), 0);
}

// A pass arrives while B's only thread is releasing the storage's lock: it finds the lock taken and
// leaves itself pending; it still runs, though B does nothing more.
TEST_F(ADOStorageNotifierTest, APassArrivingWhileTheLockIsReleasedStillRuns) {
    std::atomic<bool> fired{false};
    TClient a(ConnectionString());
    TStoredItem* item = SaveNewItems(a, 1)[0];
    TClient b(ConnectionString());
    TStoredItem* itemB = b.LoadIn(item);
    ASSERT_NE(itemB, nullptr);
    a.InTransaction([&] { item->SetNumber(3); });
    b.Storage->LockStorage();
    b.Storage->SetBeforeReleaseHook([&] {
        if (!fired.exchange(true)) PassFromAnotherThread(*b.Storage);
    });
    b.Storage->UnlockStorage();
    EXPECT_TRUE(fired);
    EXPECT_TRUE(WaitFor([&] { return itemB->AppliedNumber == 3; }));
    b.Storage->LockStorage();
    b.Storage->SetBeforeReleaseHook(nullptr);
    b.Storage->UnlockStorage();
}

// A pass arrives while the storage is free but its connection is inside a transaction that is no
// storage's (a query reading on it): the pass waits for the connection, then runs.
TEST_F(ADOStorageNotifierTest, APassThatFindsTheConnectionBusyRunsOnceItIsFree) {
    TClient a(ConnectionString());
    TStoredItem* item = SaveNewItems(a, 1)[0];
    TClient b(ConnectionString());
    TStoredItem* itemB = b.LoadIn(item);
    ASSERT_NE(itemB, nullptr);
    a.InTransaction([&] { item->SetNumber(4); });
    TSqlConnection& connection = b.Storage->GetConnection();
    b.Storage->LockStorage();
    connection.BeginRead();
    b.Storage->UnlockStorage();
    PassFromAnotherThread(*b.Storage);
    // The reading ends without a release of the storage's lock that could look at pending passes.
    b.Storage->LockStorage();
    connection.Commit();
    b.Storage->TOBStorage::UnlockStorage();
    EXPECT_TRUE(WaitFor([&] { return itemB->AppliedNumber == 4; }));
}

// Several clients in one process, each with several threads saving, while further clients connect:
// everything each client holds follows the others (ThreadSanitizer watches the shared parts).
TEST_F(ADOStorageNotifierTest, ClientsOfOneProcessOnSeveralThreadsFollowEachOther) {
    constexpr int Clients = 3;
    constexpr int Threads = 2;
    constexpr int Rounds = 4;
    std::vector<std::unique_ptr<TClient>> clients;
    clients.push_back(std::make_unique<TClient>(ConnectionString()));
    const std::vector<TStoredItem*> created = SaveNewItems(*clients[0], Clients * Threads);
    std::vector<TObjectId> ids;
    for (TStoredItem* item : created)
        ids.push_back(item->GetObjectId());
    std::vector<std::vector<TStoredItem*>> held(Clients);
    auto hold = [&](int c) {
        for (TObjectId id : ids)
            held[c].push_back(dynamic_cast<TStoredItem*>(clients[c]->Storage->GetObject(id)));
    };
    hold(0);
    std::vector<std::thread> workers;
    std::atomic<int> failures{0};
    auto work = [&](int c) {
        for (int t = 0; t < Threads; ++t)
            workers.emplace_back([&, c, t] {
                TOBStorage& storage = *clients[c]->Storage;
                for (int r = 1; r <= Rounds; ++r) {
                    try {
                        TOBTransactionScope scope(storage);
                        held[c][c * Threads + t]->SetNumber(1000 * (c + 1) + 10 * t + r);
                        scope.Commit();
                    } catch (const std::exception& e) {
                        ADD_FAILURE() << e.what();
                        ++failures;
                    }
                }
            });
    };
    work(0);
    // What the readers of the change rows and the queries do with the class ids from any thread.
    std::atomic<bool> stop{false};
    std::atomic<int64_t> typeIds{0};
    std::thread typeReader([&] {
        while (!stop)
            typeIds += GetTypeId(_StoredItem);
    });
    // The other clients connect (and check the schema) while the first one's threads save.
    for (int c = 1; c < Clients; ++c) {
        clients.push_back(std::make_unique<TClient>(ConnectionString()));
        hold(c);
        work(c);
    }
    stop = true;
    typeReader.join();
    EXPECT_GT(typeIds, 0);
    for (auto& worker : workers)
        worker.join();
    ASSERT_EQ(failures, 0);
    for (int c = 0; c < Clients; ++c)
        for (int owner = 0; owner < Clients; ++owner)
            for (int t = 0; t < Threads; ++t) {
                if (owner == c) continue; // its own saves are no received changes
                TStoredItem* item = held[c][owner * Threads + t];
                const int expected = 1000 * (owner + 1) + 10 * t + Rounds;
                EXPECT_TRUE(WaitFor([&] { return item->AppliedNumber == expected; }))
                    << "client " << c << " sees " << item->AppliedNumber << " instead of " << expected;
            }
    for (auto& client : clients)
        EXPECT_FALSE(client->Storage->GetReadOnly());
}

// Without background checking a client follows the others when it saves (every save reads their new
// rows first); the time of that receive is kept.
TEST_F(ADOStorageNotifierTest, WithoutBackgroundCheckingASaveBringsTheOthersChanges) {
    TClient a(ConnectionString());
    std::vector<TStoredItem*> items = SaveNewItems(a, 2);
    TADOStorageNotifier::BackgroundCheckingEnabled = false;
    TClient b(ConnectionString());
    TADOStorageNotifier::BackgroundCheckingEnabled = true;
    TStoredItem* xB = b.LoadIn(items[0]);
    TStoredItem* yB = b.LoadIn(items[1]);
    ASSERT_NE(xB, nullptr);
    ASSERT_NE(yB, nullptr);
    EXPECT_EQ(b.Storage->GetNotifier().GetLastReceiveTime(), 0.0);
    a.InTransaction([&] { items[0]->SetNumber(6); });
    b.InTransaction([&] { yB->SetNumber(7); });
    EXPECT_TRUE(WaitFor([&] { return xB->AppliedNumber == 6; }));
    EXPECT_GT(b.Storage->GetNotifier().GetLastReceiveTime(), 0.0);
}

// A pass asked for (by NOTIFY on PostgreSQL, or by any thread) while another thread holds the window
// notifier's lock, with the polling period long: that thread runs it when it lets the lock go, and B
// follows A at once.
TEST_F(ADOStorageNotifierTest, APassThatFindsTheWindowNotifierHeldRunsAtItsRelease) {
    struct TSettings {
        TSettings() {
            EXPECT_TRUE(KordRegistry().SetBoolean("", "NotifierDisabled", false));
            EXPECT_TRUE(KordRegistry().SetInteger("", "DatabasePollTimeoutInSeconds", 60));
        }
        ~TSettings() {
            EXPECT_TRUE(KordRegistry().SetBoolean("", "NotifierDisabled", true));
            EXPECT_TRUE(KordRegistry().SetInteger("", "DatabasePollTimeoutInSeconds", 1));
        }
    } settings;
    TClient a(ConnectionString());
    TStoredItem* item = SaveNewItems(a, 1)[0];
    TClient b(ConnectionString());
    TStoredItem* itemB = b.LoadIn(item);
    ASSERT_NE(itemB, nullptr);
    TADOStorageNotifier& notifier = b.Storage->GetNotifier();
    // This thread stands for one that works on another storage: A commits inside its hold.
    WindowNotifier().Lock();
    a.InTransaction([&] { item->SetNumber(8); });
    if (IsPostgres()) {
        EXPECT_TRUE(notifier.IsListening());
        EXPECT_TRUE(WaitFor([&] { return notifier.GetPassPending(); })) << "A's NOTIFY did not reach B";
    }
    // A pass asked for from another thread has surely found the lock taken once the thread ended.
    PassFromAnotherThread(*b.Storage);
    EXPECT_TRUE(notifier.GetPassPending());
    EXPECT_EQ(itemB->AppliedNumber, 0);
    WindowNotifier().Unlock();
    EXPECT_TRUE(WaitFor([&] { return itemB->AppliedNumber == 8; }));
    // A later notice of the same commit may have asked for one more pass meanwhile: it runs at the
    // release of the lock that pass found taken, and none is left waiting.
    EXPECT_TRUE(WaitFor([&] { return !notifier.GetPassPending(); }));
}

// A pass that took both locks itself applies what it read before it lets them go, with no hand-over to
// the writer thread; a pass run by a thread inside a hold of the window notifier of its own leaves the
// list to the writer thread, which applies it once that hold ends, so that nothing changes under the
// holder.
TEST_F(ADOStorageNotifierTest, APassAppliesWhatItReadUnlessItsThreadHoldsTheWindowNotifier) {
    struct TSettings {
        // Only the passes asked for here run.
        TSettings() { EXPECT_TRUE(KordRegistry().SetInteger("", "DatabasePollTimeoutInSeconds", 60)); }
        ~TSettings() { EXPECT_TRUE(KordRegistry().SetInteger("", "DatabasePollTimeoutInSeconds", 1)); }
    } settings;
    TClient a(ConnectionString());
    TStoredItem* item = SaveNewItems(a, 1)[0];
    TClient b(ConnectionString());
    TStoredItem* itemB = b.LoadIn(item);
    ASSERT_NE(itemB, nullptr);
    static thread_local bool passThread = false;
    std::atomic<int32_t> atRelease{-1};
    b.Storage->LockStorage();
    b.Storage->SetBeforeReleaseHook([&] {
        if (passThread) atRelease = itemB->AppliedNumber.load();
    });
    b.Storage->UnlockStorage();
    a.InTransaction([&] { item->SetNumber(5); });
    std::thread([&] {
        passThread = true;
        b.Storage->GetNotifier().ProcessNewModifications();
    }).join();
    EXPECT_EQ(atRelease, 5) << "the pass let the locks go before the change was applied";

    a.InTransaction([&] { item->SetNumber(6); });
    WindowNotifier().Lock();
    b.Storage->GetNotifier().ProcessNewModifications();
    EXPECT_FALSE(b.Storage->GetNotifier().GetPassPending());
    EXPECT_EQ(itemB->AppliedNumber, 5) << "the change was applied inside this thread's hold";
    WindowNotifier().Unlock();
    EXPECT_TRUE(WaitFor([&] { return itemB->AppliedNumber == 6; }));
    b.Storage->LockStorage();
    b.Storage->SetBeforeReleaseHook(nullptr);
    b.Storage->UnlockStorage();
    EXPECT_FALSE(b.Storage->GetReadOnly());
}

// A pass reads one committed state of the database: it keeps no other program's save waiting, and it
// does not wait for a save under way either.
TEST_F(ADOStorageNotifierTest, APassAndASaveUnderWayDoNotWaitForEachOther) {
    TClient a(ConnectionString());
    TStoredItem* item = SaveNewItems(a, 1)[0];
    {
        // A read as the pass makes it, left open while another program saves.
        std::lock_guard lock(*a.Storage);
        auto& connection = a.Storage->GetConnection();
        TSqlTransaction read(connection, tmSnapshot);
        connection.QueryValue("SELECT max(\"ModificationId\") FROM " +
                              a.Storage->GetMainMetadata().GetModificationTableName());
        const pid_t writer = StartClientProcess(
            {ConnectionString(), "tester", "secret", std::to_string(item->GetObjectId().Value), "7"});
        int status = 0;
        const bool ended = WaitFor([&] { return waitpid(writer, &status, WNOHANG) == writer; });
        EXPECT_TRUE(ended) << "the other program's save waited for this read";
        read.Commit();
        if (!ended) waitpid(writer, &status, 0);
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    }
    EXPECT_TRUE(WaitFor([&] { return item->AppliedNumber == 7; }));
    // A save under way elsewhere: it holds the writers' lock until its transaction ends.
    auto other = OpenSqlConnection(ConnectionString());
    TSqlTransaction write(*other, tmWrite);
    const std::string lockColumn = QuoteIdentifier(TMetadata::GetLockColumnName());
    other->Execute("UPDATE " + TMetadata::GetLockTableName() + " SET " + lockColumn + " = " + lockColumn);
    auto pass = std::async(std::launch::async, [&] { a.Storage->GetNotifier().ProcessNewModifications(); });
    const bool passed =
        WaitFor([&] { return pass.wait_for(std::chrono::seconds(0)) == std::future_status::ready; });
    EXPECT_TRUE(passed) << "the pass waited for the save under way";
    write.Rollback();
    pass.get();
}
