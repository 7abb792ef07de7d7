/*
 * Checks transactions and storage as a whole: object lifetimes by use and lock counts, nested
 * commits and rollbacks, and failures that must leave nothing changed. Further cases cover change
 * lists queued for the storage's writer thread, their byte stream form, operator logins, and the
 * lock order shared with the window notifier. Most cases save objects through the fixture, change
 * them in a transaction, and compare values, ids or save counts with those from before. Cases
 * involving the writer wait for its work to finish or hold the storage lock to keep it out.
 */
#include "support/MemoryStorageFixture.h"

#include "core/database/base/OBException.h"
#include "core/database/objects/OBByteStream.h"
#include "core/database/objects/OBModification.h"
#include "core/database/objects/OBUser.h"
#include "core/database/objects/PasswordHash.h"
#include "rtl/WindowNotifier.h"

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <future>
#include <thread>

using namespace kord;
using namespace kord::test;

TEST_F(MemoryStorageTest, UseAndLockCountsThroughAWholeLife) {
    TTestItem* item = CreateSaved("door", 7);
    const TObjectId id = item->GetObjectId();
    EXPECT_FALSE(id.IsTemporary());
    EXPECT_EQ(item->GetState(), osStoring);
    EXPECT_EQ(item->GetLockCount(), 0);
    EXPECT_EQ(item->GetUseCount(), 0);
    EXPECT_EQ(Storage->FindObject(id), item);

    // Each Get raises the use count and the lock count together, so two calls give 2 and 2.
    item->Get();
    item->Get();
    EXPECT_EQ(item->GetUseCount(), 2);
    EXPECT_EQ(item->GetLockCount(), 2);
    EXPECT_EQ(item->Unget(), 1);
    EXPECT_FALSE(item->IsGarbage());
    // Raises the lock count alone. After the second Unget the object has no user but one lock,
    // which makes it garbage that still has to stay.
    item->_AddRef(); // e.g. a queued notification
    EXPECT_EQ(item->Unget(), 0);
    EXPECT_TRUE(item->IsGarbage());
    EXPECT_EQ(Storage->FindObject(id), item) << "still locked: stays in memory";
    // Giving back the last lock removes the object from memory, so the old pointer must not be
    // used below this line.
    item->_Release();
    EXPECT_EQ(Storage->FindObject(id), nullptr) << "unused and unlocked: left memory";

    // It left memory, not the database: loading brings it back with its values.
    auto* loaded = dynamic_cast<TTestItem*>(Storage->GetObject(id));
    ASSERT_NE(loaded, nullptr);
    EXPECT_EQ(loaded->GetName(), "door");
    EXPECT_EQ(loaded->GetNumber(), 7);
    EXPECT_EQ(loaded->GetState(), osStoring);

    // Get on garbage makes the use count 1.
    loaded->Get();
    // The use count is 1 at this point. A plain increment in the next Get would give 2; on garbage
    // the count must be 1 instead.
    loaded->SetIsGarbage(true);
    loaded->Get();
    EXPECT_EQ(loaded->GetUseCount(), 1);
    // The static form accepts null and reports a count of 0.
    EXPECT_EQ(TOBPersistent::Unget(nullptr), 0);
    EXPECT_EQ(Storage->GetObject(EmptyObjectId), nullptr);
}

TEST_F(MemoryStorageTest, NestedCommitsSaveOnceAtTheOutermostLevel) {
    TTestItem* item = CreateSaved("a");
    // Creating the item has already saved once or more, so the checks compare with this starting
    // value.
    const int saves = Storage->GetSaveCount();
    auto& transaction = Storage->GetTransaction();
    transaction.Start();
    transaction.Start();
    item->SetNumber(5);
    // The inner commit only takes the level from 2 to 1. The change reaches the storage with the
    // outer one.
    transaction.Commit();
    EXPECT_EQ(Storage->GetSaveCount(), saves);
    EXPECT_EQ(transaction.GetLevel(), 1);
    transaction.Commit();
    EXPECT_EQ(Storage->GetSaveCount(), saves + 1);
    EXPECT_EQ(transaction.GetState(), tsEnd);

    // A commit with no changes saves nothing.
    InTransaction([] {});
    EXPECT_EQ(Storage->GetSaveCount(), saves + 1);
}

TEST_F(MemoryStorageTest, RollbackRestoresTheValueFromBeforeTheFirstChange) {
    TTestItem* item = CreateSaved("a", 1);
    auto& transaction = Storage->GetTransaction();
    transaction.Start();
    item->SetNumber(2);
    item->SetNumber(3);
    item->SetName("b");
    item->SetCodes({1, 2, 3});
    // Four changes make three records: the second change of the number reuses the record of the
    // first, which keeps the old value 1 and not 2.
    ASSERT_EQ(item->GetCurrentModification()->Records().size(), 3u);
    transaction.Rollback();
    EXPECT_EQ(item->GetNumber(), 1);
    EXPECT_EQ(item->GetName(), "a");
    EXPECT_TRUE(item->GetCodes().empty());
    EXPECT_EQ(item->GetCurrentModification(), nullptr);
    EXPECT_EQ(transaction.GetState(), tsEnd);
}

TEST_F(MemoryStorageTest, ChangesOutsideATransactionAreRefused) {
    TTestItem* item = CreateSaved("a");
    try {
        item->SetNumber(9);
        FAIL();
    } catch (const Exception& e) {
        EXPECT_STREQ(e.what(), "Transaction is not started");
    }
    EXPECT_THROW(TTestItem::Create(Storage.get(), "new"), Exception);
    // Only the first item is registered: the refused creation must not leave a half-made object
    // behind.
    EXPECT_EQ(Storage->GetRegisteredCount(), 1u);
}

TEST_F(MemoryStorageTest, ASecondRollbackAfterAnInnerOneUndoesNothing) {
    TTestItem* kept = CreateSaved("kept", 1);
    auto& transaction = Storage->GetTransaction();
    transaction.Start();
    kept->SetNumber(2);
    TTestItem* created = TTestItem::Create(Storage.get(), "created");
    const TObjectId createdId = created->GetObjectId();
    // Raises the level to 2. Changes from both levels are undone together by the inner rollback,
    // including the creation made at level 1.
    transaction.Start();
    kept->SetName("renamed");
    transaction.Rollback(); // inner: undoes everything recorded so far
    EXPECT_EQ(kept->GetNumber(), 1);
    EXPECT_EQ(kept->GetName(), "kept");
    EXPECT_EQ(Storage->FindObject(createdId), nullptr);
    transaction.Rollback(); // outer: nothing left to undo, and no construction brought back
    EXPECT_EQ(kept->GetNumber(), 1);
    EXPECT_EQ(Storage->FindObject(createdId), nullptr);
    EXPECT_EQ(transaction.GetState(), tsEnd);
    EXPECT_EQ(Storage->GetRegisteredCount(), 1u);
}

// A scope left by a failure rolls back and then runs its steps; a joined scope leaves the undoing to
// the transaction's owner and ends its own level.
TEST_F(MemoryStorageTest, AFailedScopeRollsBackOrLeavesTheUndoingToItsOwner) {
    TTestItem* item = CreateSaved("a", 1);
    auto& transaction = Storage->GetTransaction();
    // Starts at 0, which is neither the old number 1 nor the changed 5. Reading 1 later proves
    // both that the step ran and that it saw the restored value.
    int seenByStep = 0;
    try {
        TOBTransactionScope scope(*Storage);
        scope.OnRollback([&] { seenByStep = item->GetNumber(); });
        item->SetNumber(5);
        throw Exception("the apply failed");
    } catch (const Exception&) {}
    EXPECT_EQ(seenByStep, 1) << "the step runs after the rollback";
    EXPECT_EQ(item->GetNumber(), 1);
    EXPECT_FALSE(transaction.GetStarted());

    transaction.Start();
    item->SetNumber(2);
    try {
        // Joins the running transaction as a second level. This form may fail to start, so Started
        // is checked before changes are made under it.
        TOBTransactionScope joined(*Storage, std::try_to_lock);
        ASSERT_TRUE(joined.Started());
        // From here a failure ends only the scope's own level. The number stays at 3 and the level
        // returns to 1 until the owner rolls back to 1, the value from before its first change.
        joined.LeaveUndoToOwner();
        item->SetNumber(3);
        throw Exception("the update failed");
    } catch (const Exception&) {}
    EXPECT_EQ(transaction.GetLevel(), 1);
    EXPECT_EQ(item->GetNumber(), 3);
    transaction.Rollback();
    EXPECT_EQ(item->GetNumber(), 1);
    EXPECT_FALSE(transaction.GetStarted());
}

TEST_F(MemoryStorageTest, DeletingAReferencedObjectFailsAtCommitAndRollbackRevivesIt) {
    TTestItem* target = CreateSaved("target", 4);
    TTestItem* holder = CreateSaved("holder");
    InTransaction([&] { holder->SetOther(target); });
    const TObjectId targetId = target->GetObjectId();

    auto& transaction = Storage->GetTransaction();
    transaction.Start();
    // The deletion is accepted at once and the state changes, although holder still refers to the
    // object. References are checked only at the commit.
    target->Destroy();
    EXPECT_EQ(target->GetState(), osDestruction);
    try {
        transaction.Commit();
        FAIL();
    } catch (const Exception& e) {
        EXPECT_EQ(std::string(e.what()), "Cannot delete TestItem " + ObjectIdToStr(targetId) +
                                             " because it is referenced by existing TestItem " +
                                             ObjectIdToStr(holder->GetObjectId()));
    }
    // The failed commit did not undo the deletion, so the rollback is still needed to revive the
    // object under its old address and id.
    transaction.Rollback();
    EXPECT_EQ(Storage->FindObject(targetId), target);
    EXPECT_EQ(target->GetState(), osStoring);
    EXPECT_EQ(target->GetName(), "target");
    EXPECT_EQ(target->GetNumber(), 4);
    EXPECT_EQ(holder->GetOther(), target);
    EXPECT_TRUE(Storage->IsStored(targetId));

    // Without the reference the deletion goes through and the id is never handed out again.
    InTransaction([&] {
        // Dropping the reference in the same transaction is enough for the commit to accept the
        // deletion.
        holder->SetOther(nullptr);
        target->Destroy();
    });
    EXPECT_EQ(Storage->FindObject(targetId), nullptr);
    EXPECT_FALSE(Storage->IsStored(targetId));
    TTestItem* next = CreateSaved("next");
    // The holder was saved after the target, so an id above the holder's cannot be the freed one.
    EXPECT_GT(next->GetObjectId().Value, holder->GetObjectId().Value);
    EXPECT_NE(next->GetObjectId(), targetId);
}

TEST_F(MemoryStorageTest, ANewObjectDeletedInItsTransactionLeavesAtOnceAndSavesNothing) {
    const int saves = Storage->GetSaveCount();
    InTransaction([&] {
        TTestItem* item = TTestItem::Create(Storage.get(), "short-lived");
        const TObjectId id = item->GetObjectId();
        // Creation and deletion cancel out: the object disappears during the transaction, and the
        // commit finds nothing to save.
        item->Destroy();
        EXPECT_EQ(Storage->FindObject(id), nullptr);
    });
    EXPECT_EQ(Storage->GetSaveCount(), saves);
    EXPECT_EQ(Storage->GetRegisteredCount(), 0u);
}

TEST_F(MemoryStorageTest, IdenticalChangesAreDroppedWhenAsked) {
    TTestItem* item = CreateSaved("a", 1);
    const int saves = Storage->GetSaveCount();
    InTransaction([&] {
        // The number goes from 1 to 2 and back to 1. With the switch on, the record equals the
        // original value and is dropped, so no save takes place.
        Storage->GetTransaction().SetDropIdenticalChanges(true);
        item->SetNumber(2);
        item->SetNumber(1);
    });
    EXPECT_EQ(Storage->GetSaveCount(), saves);
    EXPECT_FALSE(Storage->GetTransaction().GetDropIdenticalChanges()) << "reset when the transaction ends";

    // The same changes without the switch: the record remains although nothing differs, and one
    // save follows.
    InTransaction([&] {
        item->SetNumber(2);
        item->SetNumber(1);
    });
    EXPECT_EQ(Storage->GetSaveCount(), saves + 1) << "kept without the switch";
}

TEST_F(MemoryStorageTest, AttachingToAnotherStorageIsRefused) {
    TTestItem* item = CreateSaved("a");
    TOBMemoryStorage other;
    try {
        item->SetStorage(&other);
        FAIL();
    } catch (const Exception& e) {
        EXPECT_STREQ(e.what(), "Cannot unlink object");
    }
    item->SetStorage(Storage.get()); // the same storage: nothing happens
    EXPECT_EQ(item->GetStorage(), Storage.get());
}

TEST_F(MemoryStorageTest, AttachingADetachedObjectBringsWhatItRefersTo) {
    InTransaction([&] {
        TTestItem* referenced = TTestItem::Create(nullptr, "referenced");
        // The reference is written straight into the field while the owner is being built, and
        // both objects still have no storage.
        TTestItem* owner =
            TOBPersistent::New<TTestItem>(nullptr, [&](TTestItem& t) { t.FOther = referenced; });
        EXPECT_EQ(referenced->GetStorage(), nullptr);
        // Attaching the owner must bring the referenced object along, or the owner would point to
        // an object outside its storage. The ids stay temporary until the commit.
        owner->SetStorage(Storage.get());
        EXPECT_EQ(referenced->GetStorage(), Storage.get());
        EXPECT_TRUE(referenced->GetObjectId().IsTemporary());
        EXPECT_EQ(owner->GetOther(), referenced);
    });
    EXPECT_EQ(Storage->GetRegisteredCount(), 2u);
    for (auto* object : Storage->GetRegisteredObjects())
        EXPECT_FALSE(object->GetObjectId().IsTemporary());
}

namespace {

// A change record of the item's number, as another client would send it.
std::unique_ptr<TOBModificationList> NumberChange(TOBStorage& storage, TObjectId id, int32_t classId,
                                                  int64_t value) {
    // Names the object by id and class only, without looking at the real one, so a caller can also
    // build a record that does not fit. The list is returned to the caller, who hands it over to
    // the storage's queue.
    auto list = std::make_unique<TOBModificationList>(&storage);
    TOBModification& modification = list->AddModification();
    modification.PrepareToLoading(mkChanging, id, classId);
    modification.SetFieldValue(_TestItem_Number, value);
    list->PrepareToLoading();
    return list;
}

} // namespace

TEST_F(MemoryStorageTest, QueuedListsAreAppliedInTheirOwnTransactionsInOrder) {
    TTestItem* item = CreateSaved("a", 1);
    // Atomic because the handler may run on the writer's thread while this thread polls it. The
    // vector below has no such protection and is read only with the storage lock held.
    std::atomic<int> finished{0};
    std::vector<int32_t> seen;
    Storage->GetTransaction().SetOnTransactionFinished([&](TOBTransaction&, bool success) {
        EXPECT_TRUE(success);
        seen.push_back(item->GetNumber());
        ++finished;
    });
    Storage->RestoreModifications(NumberChange(*Storage, item->GetObjectId(), _TestItem, 10));
    Storage->RestoreModifications(NumberChange(*Storage, item->GetObjectId(), _TestItem, 20));
    // Two finished transactions are expected, so the lists must not be merged into one.
    ASSERT_TRUE(WaitFor([&] { return finished.load() == 2; }));
    Storage->lock(); // the writer's transaction is over once we get the lock
    EXPECT_EQ(seen, (std::vector<int32_t>{10, 20}));
    EXPECT_EQ(item->GetNumber(), 20);
    Storage->unlock();
    // The handler refers to local variables of this test and must be removed before they go out of
    // scope.
    Storage->GetTransaction().SetOnTransactionFinished(nullptr);
}

// A client that disconnects holds the notifier's lock (first in the lock order) while its storage joins
// the writer: a list that came just before must not leave the writer waiting for that lock forever.
TEST_F(MemoryStorageTest, AStorageShutDownUnderTheNotifierLockStopsItsWaitingWriter) {
    TTestItem* item = CreateSaved("a", 1);
    // Runs on its own thread so that this one can give up waiting if the shutdown hangs.
    auto disconnect = std::async(std::launch::async, [&] {
        // Held until the lambda ends, which includes the reset of the storage. That is the
        // situation being checked.
        TWindowNotifierLock notifications;
        Storage->RestoreModifications(NumberChange(*Storage, item->GetObjectId(), _TestItem, 10));
        // Time for the writer to wake and reach the lock; one that has not yet still meets it held.
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
        Storage.reset();
    });
    // The wait has a limit because a future from std::async blocks in its destructor until the
    // task is done. Failing the ordinary way would therefore hang as well.
    if (disconnect.wait_for(std::chrono::seconds(60)) != std::future_status::ready) {
        ADD_FAILURE() << "the storage's writer still waits for the notifier's lock";
        std::_Exit(1); // the deadlocked threads can never be joined
    }
    // Passes on an exception thrown in the other thread, which would otherwise go unnoticed.
    disconnect.get();
}

TEST_F(MemoryStorageTest, TheStorageTurnsReadOnlyAfterTheWriterFails) {
    TTestItem* item = CreateSaved("a");
    // A record naming the item with a class it does not have cannot be bound.
    Storage->RestoreModifications(NumberChange(*Storage, item->GetObjectId(), _TestItem + 1000, 10));
    // The failure happens on the writer's thread, so its effect can only be waited for.
    ASSERT_TRUE(WaitFor([&] { return Storage->GetReadOnly(); }));
    // One id belongs to an object already in memory and the other to none. Both requests must be
    // refused alike.
    for (TObjectId id : {item->GetObjectId(), TObjectId::Make(12345, 0)}) {
        try {
            Storage->GetObject(id);
            FAIL();
        } catch (const Exception& e) {
            EXPECT_STREQ(e.what(), "Cannot execute request because of data synchronization failure");
        }
    }
    // Lists queued now are still taken, but the writer no longer runs.
    Storage->RestoreModifications(NumberChange(*Storage, item->GetObjectId(), _TestItem, 10));
    // The number is still the 0 it was created with, so the 10 queued after the failure has not
    // been applied.
    EXPECT_EQ(item->GetNumber(), 0);
}

TEST_F(MemoryStorageTest, QueuedLockFollowsTheQueuedListsAndStopsAtADeletion) {
    TTestItem* item = CreateSaved("a");
    Storage->lock(); // keep the writer from taking the lists meanwhile
    // Built first but queued only further down. The first GetQueuedLock call therefore sees an
    // empty queue and answers ltMemory.
    auto destruction = std::make_unique<TOBModificationList>(Storage.get());
    destruction->AddModification().PrepareToLoading(mkDestruction, item->GetObjectId(), _TestItem);
    EXPECT_EQ(Storage->GetQueuedLock(item->GetObjectId()), ltMemory);
    Storage->RestoreModifications(NumberChange(*Storage, item->GetObjectId(), _TestItem, 1));
    EXPECT_EQ(Storage->GetQueuedLock(item->GetObjectId()), ltWrite);
    Storage->RestoreModifications(std::move(destruction));
    Storage->RestoreModifications(NumberChange(*Storage, item->GetObjectId(), _TestItem, 2));
    // The change queued after the deletion must not turn the answer back into ltWrite.
    EXPECT_EQ(Storage->GetQueuedLock(item->GetObjectId()), ltDelete);
    Storage->unlock();
}

TEST_F(MemoryStorageTest, ChangeListByteStreamRoundTrip) {
    TTestItem* other = CreateSaved("other");
    auto& transaction = Storage->GetTransaction();
    transaction.Start();
    // The values are picked for their edges: text beyond ASCII, a negative number, a null among
    // the references and 65535, the highest 16-bit value.
    TTestItem* item = TTestItem::Create(Storage.get(), "ünïcode", -42);
    item->FOther = other;
    item->FOthers = {other, nullptr};
    item->FCodes = {7, 65535};
    other->SetName("renamed");

    // The commit form is prepared on a separate list, and the transaction itself ends in a
    // rollback below.
    TOBModificationList committed(Storage.get());
    committed.Assign(transaction.GetRunningList());
    committed.UpdateForCommit();
    TOBByteStream stream;
    committed.PutToByteStream(stream);

    TOBModificationList read(Storage.get());
    // Writing left the position at the end, so reading has to start over from 0.
    stream.SetPosition(0);
    read.GetFromByteStream(stream);
    // Reading must use up exactly what was written; bytes left over would mean that the two
    // directions disagree.
    EXPECT_EQ(stream.GetPosition(), stream.GetSize());
    ASSERT_EQ(read.GetCount(), committed.GetCount());
    EXPECT_TRUE(read.NeedsBinding());
    for (int32_t i = 0; i < read.GetCount(); ++i) {
        const auto& a = committed.GetItem(i);
        const auto& b = read.GetItem(i);
        EXPECT_EQ(a.GetKind(), b.GetKind());
        EXPECT_EQ(a.GetObjectId(), b.GetObjectId());
        EXPECT_EQ(a.GetClassId(), b.GetClassId());
        // Must stop on a mismatch, because the loop below uses one index for both record lists.
        ASSERT_EQ(a.Records().size(), b.Records().size());
        for (size_t r = 0; r < a.Records().size(); ++r) {
            EXPECT_EQ(a.Records()[r].FieldId, b.Records()[r].FieldId);
            // Compares the values behind the pointers, since the two lists hold separate value
            // objects.
            EXPECT_EQ(*a.Records()[r].Value, *b.Records()[r].Value)
                << GetFieldDefPtr(a.Records()[r].FieldId)->Name;
        }
    }
    transaction.Rollback();

    // A damaged stream raises and leaves the list empty.
    TOBByteStream damaged;
    // Two integers are all the stream holds, so reading a list from it must raise. The list is
    // then expected to be empty, not partly filled.
    damaged.Put(int32_t(3));
    damaged.Put(int32_t(0));
    damaged.SetPosition(0);
    TOBModificationList broken(Storage.get());
    EXPECT_THROW(broken.GetFromByteStream(damaged), Exception);
    EXPECT_EQ(broken.GetCount(), 0);
}

TEST_F(MemoryStorageTest, OperatorLoginsKeepOnlyASaltedHash) {
    TOBUser user(Storage.get(), "admin");
    user.SetPassword(TOBUser::EncryptPassword("s3cret"));
    user.SetAccess(TOBUser::AccessConnect | TOBUser::AccessWrite);
    user.Save();
    EXPECT_EQ(user.GetPassword().find("s3cret"), std::string::npos);
    EXPECT_NE(TOBUser::EncryptPassword("s3cret"), user.GetPassword()) << "a fresh salt each time";
    // A password a person chose is stretched in full; only drawn ones hash with fewer rounds.
    EXPECT_EQ(user.GetPassword().rfind(
                  "pbkdf2-sha256$" + std::to_string(TPasswordHash::DefaultIterations) + "$", 0),
              0u);
    // An empty password is refused before it can be stored for a user.
    EXPECT_THROW(TOBUser::EncryptPassword(""), Exception);

    // The login takes the plain password and succeeds against the stored hash, even though hashing
    // the same password again gives a different text.
    Storage->Reconnect("admin", "s3cret");
    EXPECT_EQ(Storage->GetCurrentUserName(), "admin");
    auto current = Storage->GetCurrentUser();
    EXPECT_TRUE(TOBUser::CanWrite(current->GetAccess()));
    EXPECT_FALSE(TOBUser::IsDba(current->GetAccess()));
    // A wrong password, an unknown name and an empty password all end in the same error code, so
    // the code does not tell the caller which part was wrong.
    for (auto [name, password] :
         {std::pair{"admin", "wrong"}, std::pair{"nobody", "s3cret"}, std::pair{"admin", ""}}) {
        try {
            Storage->Reconnect(name, password);
            ADD_FAILURE() << name;
        } catch (const TOBException& e) {
            EXPECT_EQ(e.Code(), ecBadLogin);
        }
    }
    // Stored texts that are malformed, one naming 0 rounds and one without the scheme prefix, must
    // simply fail to match and not raise.
    EXPECT_FALSE(TPasswordHash::Verify("x", "pbkdf2-sha256$0$00$00"));
    EXPECT_FALSE(TPasswordHash::Verify("x", "5f933566e6a228758725650790720349"));
}

// Two threads change objects, each in its own transactions, taking the locks in the documented order:
// window notifier, then the storage (transaction).
TEST_F(MemoryStorageTest, TwoThreadsChangeObjectsUnderTheLockOrder) {
    TTestItem* a = CreateSaved("a");
    TTestItem* b = CreateSaved("b");
    // Each thread counts up only its own item but renames the other's, so both threads write to
    // both objects.
    auto work = [&](TTestItem* mine, TTestItem* shared, int rounds) {
        for (int i = 0; i < rounds; ++i) {
            // The notifier's lock comes first and is released last. The inner block ends the
            // transaction scope before Unlock, which keeps that order in reverse.
            WindowNotifier().Lock();
            {
                TOBTransactionScope scope(*Storage);
                mine->SetNumber(mine->GetNumber() + 1);
                shared->SetName(mine->GetName() + std::to_string(i));
                // Happens in 20 of the 200 rounds. The temporary object refers to a shared one,
                // but it is gone before the commit and must leave no trace in the final count of
                // 2.
                if (i % 10 == 0) {
                    TTestItem* temp = TTestItem::Create(Storage.get(), "temp");
                    temp->SetOther(mine);
                    temp->Destroy();
                }
                scope.Commit();
            }
            WindowNotifier().Unlock();
        }
    };
    std::thread t1(work, a, b, 200);
    std::thread t2(work, b, a, 200);
    t1.join();
    t2.join();
    // Any lost update would leave a number below 200.
    EXPECT_EQ(a->GetNumber(), 200);
    EXPECT_EQ(b->GetNumber(), 200);
    EXPECT_EQ(Storage->GetRegisteredCount(), 2u);
}

namespace {

// Counts deliveries only, which is enough to tell a queued notification from a delivered one.
struct TCountingHandler : IWindowNotificationHandler {
    int Calls = 0;
    void Notification(TObject*, TNotificationMessage, TObject*) override { ++Calls; }
};

} // namespace

// A queued notification keeps its object in memory until it has been delivered.
TEST_F(MemoryStorageTest, AQueuedNotificationKeepsItsObjectLocked) {
    TTestItem* item = CreateSaved("a");
    std::vector<std::function<void()>> queue;
    TCountingHandler handler;
    // Collects the posted calls here instead of running them, so the time between queueing and
    // delivery can be inspected.
    WindowNotifier().SetPostDispatcher([&](std::function<void()> call) { queue.push_back(std::move(call)); });
    WindowNotifier().RegisterEvent(NotificationMask(nmChanged), _TestItem, true, &handler, true);
    WindowNotifier().Notify(nmChanged, item);
    // The queued call holds the one lock, since nobody else uses the item.
    EXPECT_EQ(item->GetLockCount(), 1);
    EXPECT_EQ(handler.Calls, 0);
    for (auto& call : queue)
        call();
    EXPECT_EQ(handler.Calls, 1);
    // The lock is given back by the delivery itself: the queue still contains the finished call at
    // this point.
    EXPECT_EQ(item->GetLockCount(), 0);
    // The handler and the queue are local variables, so the notifier must let go of both before
    // the test returns.
    WindowNotifier().UnregisterEvent(&handler);
    WindowNotifier().SetPostDispatcher(nullptr);
}
