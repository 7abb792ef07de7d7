#include "support/StoredItem.h"
#include "support/TestClient.h"

#include "core/database/ADOClient.h"
#include "core/database/base/OBException.h"
#include "core/database/objects/OBPersistent.h"
#include "core/database/objects/OBShortSet.h"
#include "core/database/objects/OBTransaction.h"
#include "core/database/sql/SqlTransaction.h"
#include "core/database/storage/OBADOQuery.h"
#include "core/database/storage/OBADOQueryReader.h"
#include "core/database/storage/OBADOStorage.h"
#include "rtl/Trace.h"
#include "rtl/WindowNotifier.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <fstream>
#include <mutex>
#include <sys/wait.h>
#include <thread>

using namespace kord;
using namespace kord::test;

namespace {

// A new item saved by the client.
TStoredItem* SaveNewItem(TClient& client, const std::string& name) {
    TStoredItem* item = nullptr;
    client.InTransaction([&] {
        item = TOBPersistent::New<TStoredItem>(client.Storage, [&](TStoredItem& t) { t.FName = name; });
    });
    return item;
}

using ADOStorageTest = StorageTest;

} // namespace

TEST_F(ADOStorageTest, ANewDatabaseAdmitsOnlyItsFirstAccounts) {
    TClient first(ConnectionString());
    ASSERT_NE(first.Storage, nullptr);
    EXPECT_EQ(first.Storage->GetCurrentUserName(), "tester");
    // The administrator's password was written to a file its owner alone can read, named after the
    // database: beside an SQLite database's file, in the data folder for a server's database.
    std::filesystem::path file;
    {
        std::lock_guard storageLock(*first.Storage);
        file = first.Storage->GetAdminPasswordFile();
    }
    EXPECT_EQ(file.parent_path(), IsPostgres() ? ProgramDataFolder() : Folder());
    EXPECT_TRUE(file.filename().string().ends_with(".admin-password")) << file;
    ASSERT_TRUE(std::filesystem::exists(file));
    EXPECT_EQ(std::filesystem::status(file).permissions() &
                  (std::filesystem::perms::group_all | std::filesystem::perms::others_all),
              std::filesystem::perms::none);
    std::ifstream in(file);
    std::string admin, password;
    std::getline(in, admin);
    std::getline(in, password);
    EXPECT_EQ(admin, "admin");
    TClient asAdmin(ConnectionString(), "admin", password);
    EXPECT_TRUE(TOBUser::IsDba(asAdmin.Storage->GetCurrentUser()->GetAccess()));
    // A second new database writes a file of its own and leaves the first one's alone; in SQLite one of
    // the same name in another folder.
    std::filesystem::create_directories(Folder() / "second");
    const std::string other =
        IsPostgres() ? OwnDatabase() : "sqlite:" + (Folder() / "second" / "Tessornet.db").string();
    {
        TClient second(other);
        std::lock_guard storageLock(*second.Storage);
        const auto otherFile = second.Storage->GetAdminPasswordFile();
        EXPECT_NE(otherFile, file);
        EXPECT_TRUE(std::filesystem::exists(otherFile));
    }
    std::ifstream again(file);
    std::string sameAdmin, samePassword;
    std::getline(again, sameAdmin);
    std::getline(again, samePassword);
    EXPECT_EQ(samePassword, password);
    for (auto [user, pass] :
         {std::pair{"tester", "wrong"}, std::pair{"nobody", "secret"}, std::pair{"admin", ""}}) {
        try {
            TClient refused(ConnectionString(), user, pass);
            ADD_FAILURE() << user;
        } catch (const TOBException& e) {
            EXPECT_EQ(e.Code(), ecBadLogin) << user;
        }
    }
}

TEST_F(ADOStorageTest, TemporaryIdsBecomePermanentWithReferencesKept) {
    TClient a(ConnectionString());
    TStoredItem* first = nullptr;
    TStoredItem* second = nullptr;
    a.InTransaction([&] {
        first = TOBPersistent::New<TStoredItem>(a.Storage, [](TStoredItem& t) { t.FName = "first"; });
        second = TOBPersistent::New<TStoredItem>(a.Storage, [](TStoredItem& t) { t.FName = "second"; });
        EXPECT_TRUE(first->GetObjectId().IsTemporary());
        EXPECT_EQ(second->GetObjectId().Value, first->GetObjectId().Value - 1);
        first->SetPartner(second);
        second->SetPartner(first);
    });
    EXPECT_FALSE(first->GetObjectId().IsTemporary());
    EXPECT_FALSE(second->GetObjectId().IsTemporary());
    EXPECT_EQ(a.Storage->FindObject(first->GetObjectId()), first);

    TClient b(ConnectionString());
    auto* loaded = dynamic_cast<TStoredItem*>(b.Storage->GetObject(first->GetObjectId()));
    ASSERT_NE(loaded, nullptr);
    EXPECT_EQ(loaded->FName, "first");
    ASSERT_NE(loaded->FPartner, nullptr);
    EXPECT_EQ(loaded->FPartner->GetObjectId(), second->GetObjectId());
    EXPECT_EQ(loaded->FPartner->FName, "second");
    EXPECT_EQ(loaded->FPartner->FPartner, loaded);
}

TEST_F(ADOStorageTest, AnotherClientSeesACommitByPolling) {
    TClient a(ConnectionString());
    TStoredItem* item = SaveNewItem(a, "x");
    TClient b(ConnectionString());
    auto* seen = b.LoadIn(item);
    ASSERT_NE(seen, nullptr);
    a.InTransaction([&] { item->SetNumber(42); });
    EXPECT_TRUE(WaitFor([&] { return seen->AppliedNumber == 42; }));
}

TEST_F(ADOStorageTest, AnObjectReadByAQueryIsWatchedToo) {
    TClient a(ConnectionString());
    TStoredItem* item = SaveNewItem(a, "q");
    TClient b(ConnectionString());
    TStoredItem* seen = nullptr;
    {
        // The storage's connection is its lock holder's: the query reads under it (the window
        // notifier's lock first, as loading takes both).
        std::lock_guard notifications(WindowNotifier());
        std::lock_guard storageLock(*b.Storage);
        TSelectObjectsQuery query(b.Storage->GetConnection(), b.Storage->GetMainMetadata(), *b.Storage);
        query.SelectObjects(_StoredItem);
        query.Execute();
        ASSERT_TRUE(query.GetObjectReader().ReadNext());
        seen = dynamic_cast<TStoredItem*>(query.GetObjectReader().GetCurrentObject());
        query.SetPrepared(false);
    }
    ASSERT_NE(seen, nullptr);
    a.InTransaction([&] { item->SetNumber(7); });
    EXPECT_TRUE(WaitFor([&] { return seen->AppliedNumber == 7; }));
}

TEST_F(ADOStorageTest, ABulkDeletionRunsUnderTheStoragesLocks) {
    TClient a(ConnectionString());
    a.InTransaction([&] {
        for (const char* name : {"old 1", "old 2", "kept"})
            TOBPersistent::New<TStoredItem>(a.Storage, [&](TStoredItem& t) { t.FName = name; });
    });
    TSelectObjectTypesQuery query(a.Storage->GetConnection(), a.Storage->GetMainMetadata());
    query.SelectTypes(_StoredItem);
    query.Where(TSqlCondition::Field(_StoredItem_Name, soLike, TSqlValue("old%")));
    EXPECT_EQ(query.DeleteObjects(*a.Storage), 2) << "their root rows; the class rows follow by cascade";
    EXPECT_FALSE(a.Storage->GetConnection().InTransaction());
    EXPECT_EQ(Connection->QueryValue("SELECT COUNT(*) FROM \"StoredItem\"").AsInt64(), 1);

    auto& other = Connection;
    TSelectObjectTypesQuery elsewhere(*other, a.Storage->GetMainMetadata());
    elsewhere.SelectTypes(_StoredItem);
    EXPECT_THROW(elsewhere.DeleteObjects(*a.Storage), EInvalidOperation);
}

TEST_F(ADOStorageTest, TwoClientsAddingToOneSetEndWithTheUnion) {
    TClient a(ConnectionString());
    TOBShortSet* set = nullptr;
    TStoredItem* x = nullptr;
    a.InTransaction([&] {
        set = TOBShortSet::Create(a.Storage, _StoredItem);
        x = TOBPersistent::New<TStoredItem>(a.Storage, [](TStoredItem& t) { t.FName = "x"; });
        a.Storage->SetRootId(set->GetObjectId());
    });
    TClient b(ConnectionString());
    auto* setB = dynamic_cast<TOBShortSet*>(b.Storage->GetObject(set->GetObjectId()));
    ASSERT_NE(setB, nullptr);
    auto* xB = dynamic_cast<TStoredItem*>(b.Storage->GetObject(x->GetObjectId()));
    // Both add an item to the set; B commits first, then A, whose change is merged.
    b.InTransaction([&] { setB->Add(xB); });
    a.InTransaction([&] {
        auto* y = TOBPersistent::New<TStoredItem>(a.Storage, [](TStoredItem& t) { t.FName = "y"; });
        set->Add(y);
    });
    // A's set follows once its writer has applied B's change, which now carries the merged items.
    ASSERT_TRUE(WaitInStorage(*a.Storage, [&] { return set->GetCount() == 2; }));
    EXPECT_EQ(set->GetItems(0), x) << "the other client's items first";
    TClient c(ConnectionString());
    auto* setC = dynamic_cast<TOBShortSet*>(c.Storage->GetObject(set->GetObjectId()));
    ASSERT_NE(setC, nullptr);
    EXPECT_EQ(setC->GetCount(), 2);
}

// The writer reads back only the stored rows the change touches, checked against the items this client
// believes stored: another client's items added meanwhile are found all the same.
TEST_F(ADOStorageTest, ItemsAnotherClientAddedBetweenLoadAndCommitAreKept) {
    TClient a(ConnectionString());
    TOBShortSet* set = nullptr;
    std::vector<TStoredItem*> first;
    a.InTransaction([&] {
        set = TOBShortSet::Create(a.Storage, _StoredItem);
        for (int i = 0; i < 5; ++i) {
            first.push_back(TOBPersistent::New<TStoredItem>(
                a.Storage, [&](TStoredItem& t) { t.FName = "Tessornet_01 " + std::to_string(i); }));
            set->Add(first.back());
        }
        a.Storage->SetRootId(set->GetObjectId());
    });
    TClient b(ConnectionString());
    auto* setB = b.LoadIn(set);
    ASSERT_NE(setB, nullptr);
    ASSERT_EQ(setB->GetCount(), 5);
    // B adds two items and commits; then A, which has not yet applied B's change, adds one and removes one.
    std::vector<TObjectId> fromB;
    b.InTransaction([&] {
        for (const char* name : {"b1", "b2"}) {
            auto* item = TOBPersistent::New<TStoredItem>(b.Storage, [&](TStoredItem& t) { t.FName = name; });
            setB->Add(item);
        }
    });
    for (int i = 5; i < 7; ++i)
        fromB.push_back(setB->GetItems(i)->GetObjectId());
    TStoredItem* y = nullptr;
    a.InTransaction([&] {
        y = TOBPersistent::New<TStoredItem>(a.Storage, [](TStoredItem& t) { t.FName = "y"; });
        set->Add(y);
    });
    std::vector<TObjectId> expected;
    for (TStoredItem* item : first)
        expected.push_back(item->GetObjectId());
    expected.insert(expected.end(), fromB.begin(), fromB.end());
    expected.push_back(y->GetObjectId());

    // The stored rows: every item of both, at indexes 0, 1, 2...
    auto& connection = Connection;
    std::vector<TObjectId> stored;
    auto reader =
        connection->Query("SELECT \"Index\", \"Item\" FROM \"OBShortSet_Items\" WHERE \"Owner\" = $1 "
                          "ORDER BY \"Index\"",
                          {set->GetObjectId().Value});
    while (reader->Next()) {
        EXPECT_EQ(reader->GetInt64(0), static_cast<int64_t>(stored.size()));
        stored.push_back(TObjectId(reader->GetInt64(1)));
    }
    reader.reset();
    EXPECT_EQ(stored, expected);

    // A second change by A, now that it holds B's items, touches only its tail and keeps them.
    ASSERT_TRUE(WaitInStorage(*a.Storage, [&] { return set->GetCount() == 8; }));
    a.InTransaction([&] { set->Delete(set->GetCount() - 1); });
    expected.pop_back();
    TClient c(ConnectionString());
    auto* setC = c.LoadIn(set);
    ASSERT_NE(setC, nullptr);
    std::vector<TObjectId> seen;
    for (int32_t i = 0; i < setC->GetCount(); ++i)
        seen.push_back(setC->GetItems(i)->GetObjectId());
    EXPECT_EQ(seen, expected);
}

// A set edited in one transaction by adds, removals, an insertion and an exchange (after edits undone
// by a rollback) is found alike by this client, by a client that holds the set and is told of the
// change, and by another process that reads it afterwards. A save that stops dead before its commit
// leaves the stored items as they were.
TEST_F(ADOStorageTest, ASetEditedInManyWaysIsFoundAlikeEverywhereAndACrashedSaveLeavesItsItems) {
    TClient a(ConnectionString());
    TOBShortSet* set = nullptr;
    std::vector<TOBPersistent*> items;
    a.InTransaction([&] {
        set = TOBShortSet::Create(a.Storage, _StoredItem);
        for (int i = 0; i < 40; ++i) {
            items.push_back(TOBPersistent::New<TStoredItem>(
                a.Storage, [&](TStoredItem& t) { t.FName = "Tessornet_01 " + std::to_string(i); }));
            if (i < 36) set->Add(items.back());
        }
        a.Storage->SetRootId(set->GetObjectId());
    });
    const auto idsOf = [](const std::vector<TOBPersistent*>& objects) {
        std::string ids;
        for (TOBPersistent* object : objects)
            ids += (ids.empty() ? "" : ",") + std::to_string(object->GetObjectId().Value);
        return ids;
    };
    const auto held = [&](TOBShortSet& of) {
        std::vector<TOBPersistent*> objects;
        for (int32_t i = 0; i < of.GetCount(); ++i)
            objects.push_back(of.GetItems(i));
        return idsOf(objects);
    };
    TClient b(ConnectionString());
    auto* heldByB = b.LoadIn(set);
    ASSERT_NE(heldByB, nullptr);

    const std::string saved = held(*set);
    {
        TOBTransactionScope undone(*a.Storage);
        set->Add(items[36]);
        set->Delete(3);
        set->Swap(0, 30);
    }
    EXPECT_EQ(held(*set), saved);

    std::vector<TOBPersistent*> expected(items.begin(), items.begin() + 36);
    a.InTransaction([&] {
        set->Add(items[36]);
        set->Add(items[37]);
        set->Delete(35);
        set->Insert(items[38], 20);
        set->Swap(2, 33);
        set->Delete(0);
        set->Add(items[39]);
    });
    expected.push_back(items[36]);
    expected.push_back(items[37]);
    expected.erase(expected.begin() + 35);
    expected.insert(expected.begin() + 20, items[38]);
    std::swap(expected[2], expected[33]);
    expected.erase(expected.begin());
    expected.push_back(items[39]);
    const std::string edited = idsOf(expected);
    EXPECT_EQ(held(*set), edited);
    EXPECT_TRUE(WaitInStorage(*b.Storage, [&] { return held(*heldByB) == edited; })) << held(*heldByB);
    const std::string setId = std::to_string(set->GetObjectId().Value);
    EXPECT_TRUE(ClientProcessSucceeded(
        StartClientProcess({ConnectionString(), "tester", "secret", "--expect-items", setId, edited})));

    // Item 35 left the set above: the crashing save adds it back.
    const pid_t crashed = StartClientProcess({ConnectionString(), "tester", "secret", "--crash-saving-items",
                                              setId, std::to_string(items[35]->GetObjectId().Value)});
    int status = 0;
    ASSERT_EQ(waitpid(crashed, &status, 0), crashed);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 3) << "the save went past its hook";
    EXPECT_TRUE(ClientProcessSucceeded(
        StartClientProcess({ConnectionString(), "tester", "secret", "--expect-items", setId, edited})));
}

TEST_F(ADOStorageTest, ChangingAnObjectTheOtherDeletedIsRefused) {
    TClient a(ConnectionString());
    TStoredItem* item = SaveNewItem(a, "x");
    const TObjectId id = item->GetObjectId();
    TClient b(ConnectionString());
    auto* itemB = dynamic_cast<TStoredItem*>(b.Storage->GetObject(id));
    ASSERT_NE(itemB, nullptr);
    a.InTransaction([&] { item->Destroy(); });
    // The lock order: window notifier, then the storage's transaction.
    b.Storage->LockNotifications();
    auto& transaction = b.Storage->GetTransaction();
    transaction.Start();
    itemB->SetNumber(5);
    try {
        transaction.Commit();
        FAIL();
    } catch (const Exception& e) {
        EXPECT_EQ(std::string(e.what()), "Cannot lock object StoredItem " + ObjectIdToStr(id));
    }
    transaction.Rollback();
    b.Storage->UnlockNotifications();
}

TEST_F(ADOStorageTest, OnlyWatchedChangesAreLoaded) {
    TClient a(ConnectionString());
    TStoredItem* known = nullptr;
    TStoredItem* unknown = nullptr;
    a.InTransaction([&] {
        known = TOBPersistent::New<TStoredItem>(a.Storage, [](TStoredItem& t) { t.FName = "known"; });
        unknown = TOBPersistent::New<TStoredItem>(a.Storage, [](TStoredItem& t) { t.FName = "unknown"; });
    });
    TClient b(ConnectionString());
    b.Storage->GetObject(known->GetObjectId()); // loads every object once
    // B drops the second object from memory and stops watching it.
    {
        b.Storage->lock();
        auto* unknownB = b.Storage->FindObject(unknown->GetObjectId());
        ASSERT_NE(unknownB, nullptr);
        unknownB->Get();
        unknownB->Unget();
        b.Storage->unlock();
    }
    ASSERT_EQ(b.Storage->FindObject(unknown->GetObjectId()), nullptr);
    b.Storage->LockClass(ltRead, _StoredItem); // B watches new objects of the class
    TStoredItem* created = nullptr;
    a.InTransaction([&] {
        unknown->SetNumber(7);
        known->SetNumber(8);
        created = TOBPersistent::New<TStoredItem>(a.Storage, [](TStoredItem& t) { t.FName = "new"; });
    });
    const TObjectId createdId = created->GetObjectId();
    auto* knownB = dynamic_cast<TStoredItem*>(b.Storage->FindObject(known->GetObjectId()));
    ASSERT_NE(knownB, nullptr);
    EXPECT_TRUE(WaitFor([&] { return knownB->AppliedNumber == 8 && b.Storage->FindObject(createdId); }));
    EXPECT_EQ(b.Storage->FindObject(unknown->GetObjectId()), nullptr) << "an unwatched change is not loaded";
}

TEST_F(ADOStorageTest, AClientWhoseConnectionRowVanishedRecovers) {
    TClient a(ConnectionString());
    TStoredItem* item = SaveNewItem(a, "x");
    TClient b(ConnectionString());
    auto* itemB = b.LoadIn(item);
    ASSERT_NE(itemB, nullptr);
    // B was quiet for too long: its row is gone, and with it the change rows it had not read. Both go
    // at once, so B cannot register again in between and still find the change row. B's passes wait
    // meanwhile; the next one checks in as after the hour that got the row dropped.
    // In the model's order of locks: the window notifier's, then the storage's.
    b.Storage->LockNotifications();
    b.Storage->LockStorage();
    a.InTransaction([&] { item->SetNumber(99); });
    auto& admin = Connection;
    TSqlTransaction cleanup(*admin, tmWrite);
    admin->Execute("DELETE FROM \"OBConnection\" WHERE \"ConnectionId\" = $1",
                   {b.Storage->GetLocker().GetConnectionId()});
    admin->Execute("DELETE FROM \"OBModification\"");
    cleanup.Commit();
    b.Storage->GetLocker().MakeCheckInDue();
    b.Storage->UnlockStorage();
    b.Storage->UnlockNotifications();
    EXPECT_TRUE(WaitFor([&] { return itemB->AppliedNumber == 99; }))
        << "B registers again and reloads what it holds";
}

// The server refuses a row of a save whose newest change row and notice go out in the same round
// trip: the save fails, nothing of it is recorded or announced, and the client saves on.
TEST_F(ADOStorageTest, ASaveTheServerRefusesFailsWholeAndTheClientWorksOn) {
    TClient a(ConnectionString());
    TStoredItem* item = SaveNewItem(a, "Tessornet_01");
    TClient b(ConnectionString());
    auto* itemB = b.LoadIn(item);
    ASSERT_NE(itemB, nullptr);
    // The server's own refusal, after the client's checks have passed.
    Connection->Execute(
        IsPostgres() ? "ALTER TABLE \"StoredItem\" ADD CONSTRAINT \"NotThirteen\" CHECK (\"Number\" <> 13)"
                     : "CREATE TRIGGER \"NotThirteen\" BEFORE UPDATE ON \"StoredItem\" "
                       "WHEN NEW.\"Number\" = 13 BEGIN SELECT RAISE(ABORT, 'thirteen'); END");
    const int64_t newest = a.Storage->GetNotifier().GetLastModificationId();
    for (const bool withNewObject : {false, true}) {
        SCOPED_TRACE(withNewObject);
        EXPECT_ANY_THROW(a.InTransaction([&] {
            if (withNewObject)
                TOBPersistent::New<TStoredItem>(a.Storage, [](TStoredItem& t) { t.FName = "new"; });
            item->SetNumber(13);
        }));
        EXPECT_EQ(item->FNumber, 0);
        EXPECT_EQ(a.Storage->GetNotifier().GetLastModificationId(), newest);
    }
    auto* second = SaveNewItem(a, "Tessornet_02");
    EXPECT_FALSE(second->GetObjectId().IsTemporary());
    a.InTransaction([&] { item->SetNumber(14); });
    EXPECT_TRUE(WaitFor([&] { return itemB->AppliedNumber == 14; }));
    EXPECT_EQ(Connection->QueryValue("SELECT COUNT(*) FROM \"StoredItem\" WHERE \"Name\" = 'new'").AsInt64(),
              0);
}

#include "core/registry/KordRegistry.h"

// With polling off, PostgreSQL's NOTIFY alone brings another client's commit.
TEST_F(ADOStorageTest, NotifyBringsACommitWithoutPolling) {
    if (!IsPostgres()) GTEST_SKIP() << "NOTIFY is PostgreSQL's; SQLite clients poll";
    ASSERT_TRUE(KordRegistry().SetBoolean("", "NotifierDisabled", false));
    ASSERT_TRUE(KordRegistry().SetInteger("", "DatabasePollTimeoutInSeconds", 0));
    TClient a(ConnectionString());
    TStoredItem* item = SaveNewItem(a, "x");
    TClient b(ConnectionString());
    auto* itemB = b.LoadIn(item);
    ASSERT_NE(itemB, nullptr);
    a.InTransaction([&] { item->SetNumber(5); });
    EXPECT_TRUE(WaitFor([&] { return itemB->AppliedNumber == 5; }));
    ASSERT_TRUE(KordRegistry().SetBoolean("", "NotifierDisabled", true));
    ASSERT_TRUE(KordRegistry().SetInteger("", "DatabasePollTimeoutInSeconds", 1));
}

// A commit by another process reaches this one by polling.
TEST_F(ADOStorageTest, AnotherProcessCommitIsSeen) {
    TClient a(ConnectionString());
    TStoredItem* item = SaveNewItem(a, "x");
    auto* seen = a.LoadIn(item);
    ASSERT_EQ(seen, item);
    const pid_t pid = StartClientProcess(
        {ConnectionString(), "tester", "secret", std::to_string(item->GetObjectId().Value), "77"});
    ASSERT_TRUE(ClientProcessSucceeded(pid));
    EXPECT_TRUE(WaitFor([&] { return item->AppliedNumber == 77; }));
}

// Texts are checked alike on both engines before the save reaches the database: what one engine would
// keep and the other refuse or cut is refused by both, naming the field; the limit itself is kept.
TEST_F(ADOStorageTest, TextsAreCheckedTheSameWayOnBothEngines) {
    TClient a(ConnectionString());
    std::string longest;
    for (int i = 0; i < 255; ++i)
        longest += "\xC3\xA4"; // 255 characters, 510 bytes
    TStoredItem* kept = SaveNewItem(a, longest);
    EXPECT_EQ(Connection
                  ->QueryValue("SELECT \"Name\" FROM \"StoredItem\" WHERE \"ObjectId\" = $1",
                               {kept->GetObjectId().Value})
                  .AsText(),
              longest);
    const struct {
        std::string Text;
        const char* Problem;
    } refused[] = {
        {std::string(256, 'a'), "is longer than 255 characters"},
        {longest + "a", "is longer than 255 characters"},
        {"Main\xFF"
         "entrance",
         "is not valid UTF-8"},
        {"\xC0\xAF", "is not valid UTF-8"},
        {"\xED\xA0\x80", "is not valid UTF-8"},
        {std::string("Main\0entrance", 13), "holds a NUL character"},
    };
    for (const auto& item : refused) {
        try {
            SaveNewItem(a, item.Text);
            ADD_FAILURE() << "saved: " << item.Problem;
        } catch (const TOBException& e) {
            EXPECT_EQ(std::string(e.what()),
                      std::string("Invalid field specified: the text of field StoredItem.Name ") +
                          item.Problem);
        }
        EXPECT_FALSE(a.Storage->GetConnection().InTransaction());
    }
    EXPECT_EQ(Connection->QueryValue("SELECT COUNT(*) FROM \"StoredItem\"").AsInt64(), 1)
        << "nothing else saved";
    // The client goes on saving.
    SaveNewItem(a, "Back door");
    EXPECT_EQ(Connection->QueryValue("SELECT COUNT(*) FROM \"StoredItem\"").AsInt64(), 2);
}

// Every bulk deletion is ordered with the saves by the storage's lock and the database write lock: a
// query made over the storage (on a connection of its own) waits for the storage's lock, and one inside
// a transaction the caller opened still takes the write lock.
TEST_F(ADOStorageTest, EveryBulkDeletionTakesTheStoragesLocks) {
    TClient a(ConnectionString());
    a.InTransaction([&] {
        for (const char* name : {"old 1", "old 2", "kept"})
            TOBPersistent::New<TStoredItem>(a.Storage, [&](TStoredItem& t) { t.FName = name; });
    });
    TSqlConnection& connection = a.Storage->GetConnection();
    std::mutex lock;
    std::vector<std::string> statements;
    {
        std::lock_guard storageLock(*a.Storage);
        connection.SetStatementLog([&](const std::string& text) {
            std::lock_guard guard(lock);
            statements.push_back(text);
        });
    }
    auto lockedBeforeDeleting = [&] {
        std::lock_guard guard(lock);
        // PostgreSQL's write lock is the lock row's; SQLite's is the database's, which the locker's
        // checkpoint update takes.
        auto touch = std::find_if(statements.begin(), statements.end(), [](const std::string& s) {
            return s.find("\"OBLock\"") != std::string::npos ||
                   s.starts_with("UPDATE \"OBConnection\" SET \"LastCheckpoint\"");
        });
        auto deletion = std::find_if(statements.begin(), statements.end(), [](const std::string& s) {
            return s.starts_with("DELETE FROM \"OBPersistent\"");
        });
        const bool ordered = touch != statements.end() && deletion != statements.end() && touch < deletion;
        statements.clear();
        return ordered;
    };

    TSelectObjectTypesQuery query(*a.Storage);
    query.SelectTypes(_StoredItem);
    query.Where(TSqlCondition::Field(_StoredItem_Name, soEqual, TSqlValue("old 1")));
    std::atomic<bool> held{false}, released{false};
    std::thread holder([&] {
        a.Storage->lock();
        held = true;
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        released = true;
        a.Storage->unlock();
    });
    while (!held)
        std::this_thread::yield();
    EXPECT_EQ(query.DeleteObjects(), 1);
    EXPECT_TRUE(released) << "the deletion did not wait for the storage's lock";
    holder.join();
    EXPECT_TRUE(lockedBeforeDeleting());

    a.Storage->lock();
    connection.BeginWrite();
    TSelectObjectTypesQuery inTransaction(connection, a.Storage->GetMainMetadata());
    inTransaction.SelectTypes(_StoredItem);
    inTransaction.Where(TSqlCondition::Field(_StoredItem_Name, soEqual, TSqlValue("old 2")));
    EXPECT_EQ(inTransaction.DeleteObjects(*a.Storage), 1);
    EXPECT_TRUE(connection.InTransaction()) << "the caller's transaction stays the caller's";
    connection.Commit();
    a.Storage->unlock();
    EXPECT_TRUE(lockedBeforeDeleting());
    {
        std::lock_guard storageLock(*a.Storage);
        connection.SetStatementLog({});
    }
    EXPECT_EQ(Connection->QueryValue("SELECT COUNT(*) FROM \"StoredItem\"").AsInt64(), 1);
}

// Once the connection's schema check has run, a save reads no catalogue and no version: one changed
// object costs the writer a handful of statements, and the other client still sees it.
TEST_F(ADOStorageTest, AOneObjectSaveReadsNoCatalogueAndNoVersion) {
    TClient a(ConnectionString());
    TStoredItem* item = SaveNewItem(a, "x");
    TClient b(ConnectionString());
    auto* itemB = b.LoadIn(item);
    ASSERT_NE(itemB, nullptr);
    std::mutex lock;
    std::vector<std::string> statements;
    // The notifier's thread uses the connection under the storage's lock only.
    auto setLog = [&](TSqlStatementLog log) {
        std::lock_guard storageLock(*a.Storage);
        a.Storage->GetConnection().SetStatementLog(std::move(log));
    };
    setLog([&](const std::string& text) {
        std::lock_guard guard(lock);
        statements.push_back(text);
    });
    for (int32_t number : {41, 42})
        a.InTransaction([&] { item->SetNumber(number); });
    setLog({});
    EXPECT_TRUE(WaitFor([&] { return itemB->AppliedNumber == 42; }));
    std::lock_guard guard(lock);
    for (const auto& statement : statements) {
        EXPECT_EQ(statement.find("OBVersion"), std::string::npos) << statement;
        EXPECT_EQ(statement.find("pg_catalog"), std::string::npos) << statement;
        EXPECT_EQ(statement.find("pragma_"), std::string::npos) << statement;
    }
    // Each save: BEGIN, the lock and checkpoint (SQLite: two), the others' change rows, the change
    // row, the column, the newest change row (with the NOTIFY on PostgreSQL), COMMIT; at most one
    // clean-up (two) and one polling pass of the notifier (six) may fall in between.
    EXPECT_LE(statements.size(), 2u * 8u + 2u + 6u);
}
