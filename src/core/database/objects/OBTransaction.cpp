/*
 * Runs a nestable transaction over the storage's objects. Changes gather in FRunning; the
 * outermost Commit checks them, copies them to FCommit, trims that copy and has the storage save
 * it, while FRunning stays available for Rollback should a step fail. Each level holds the
 * notifier lock and the storage lock once, and EndTransaction gives one of each back, so a
 * successful Start must be matched by one Commit that returns, one Rollback or one Leave.
 * TOBTransactionScope does this pairing and runs the caller's own undo steps after a failure.
 */
#include "core/database/objects/OBTransaction.h"

#include "core/database/objects/OBIterator.h"
#include "core/database/objects/OBPersistent.h"
#include "core/database/objects/OBStorage.h"
#include "rtl/StringUtils.h"
#include "rtl/Trace.h"
#include "rtl/UndoOnFailure.h"
#include "rtl/WindowNotifier.h"

#include <cassert>

namespace kord {

const char* const STransactionIsNotStarted = "Transaction is not started";

namespace {

const char* const SCannotDeleteReferenced = "Cannot delete %s %s because it is referenced by existing %s %s";

std::string CannotDeleteMessage(const TOBPersistent& deleted, const TOBPersistent& referrer) {
    return StrFormat(SCannotDeleteReferenced,
                     {GetShortClassName(deleted.GetClassName()), ObjectIdToStr(deleted.GetObjectId()),
                      GetShortClassName(referrer.GetClassName()), ObjectIdToStr(referrer.GetObjectId())});
}

} // namespace

TOBTransaction::TOBTransaction(TOBStorage& storage)
    : FStorage(storage), FRunning(&storage), FCommit(&storage) {}

TOBTransaction::~TOBTransaction() = default;

// A transaction holds the window-notifier lock and the storage lock, taken in that order, so that
// announcing and applying changes inside it (a rollback does both) keeps the one lock order.
void TOBTransaction::Start() {
    std::unique_lock notifications(WindowNotifier());
    FStorage.LockStorage();
    // Both stay held until the transaction ends.
    notifications.release();
    ++FLevel;
    FOwner = std::this_thread::get_id();
    FState = tsStart;
}

bool TOBTransaction::TryStart() {
    // Both locks are tried before Start, which then re-enters them without blocking. The two trial
    // holds are given back afterwards, leaving the single pair that EndTransaction releases.
    if (!WindowNotifier().TryLock()) return false;
    if (!FStorage.TryLockStorage()) {
        WindowNotifier().Unlock();
        return false;
    }
    Start();
    FStorage.UnlockStorage();
    WindowNotifier().Unlock();
    return true;
}

bool TOBTransaction::GetStarted() const {
    // FOwner is atomic because threads that hold no lock ask this too; a cleared owner equals no
    // running thread's id.
    return FOwner.load() == std::this_thread::get_id();
}

void TOBTransaction::CheckStarted() const {
    if (!GetStarted()) throw Exception(STransactionIsNotStarted);
}

void TOBTransaction::Commit() {
    CheckStarted();
    // An inner level saves nothing: its records stay in FRunning for the outermost Commit.
    if (FLevel == 1) {
        // The count is read again on each pass, so records that a check appends are checked as
        // well. Those added by FOnBeforeCommit come too late for this loop.
        for (int32_t i = 0; i < FRunning.GetCount(); ++i)
            if (TOBPersistent* target = FRunning.GetItem(i).GetTarget();
                target && target->GetState() != osDestruction)
                target->CheckBeforeCommit();
        if (FOnBeforeCommit) FOnBeforeCommit(*this);
        FState = tsCommit;
        {
            // On an exception only the commit's own traces go; the level and both locks remain
            // held until the caller rolls back.
            TUndoOnFailure undoOnFailure([&] {
                FCommit.Clear();
                FState = tsStart;
            });
            FCommit.Assign(FRunning);
            // A new object deleted in its own transaction has nothing to save.
            for (int32_t i = 0; i < FCommit.GetCount(); ++i)
                if (FCommit.GetItem(i).GetTarget()->IsAbortedConstruction()) FCommit.GetItem(i).Clear();
            FCommit.Pack();
            if (FCommit.IsEmpty()) {
                FStorage.CancelModifications();
            } else {
                FCommit.UpdateForCommit();
                if (FDropIdenticalChanges) FCommit.DeleteIdenticalChanges();
                if (TraceModificationCommit)
                    Trace("TOBModificationList.Commit..." + FCommit.ToStr(), tlInformation);
                // Must come before the save, so that a forbidden deletion raises while nothing has
                // been handed to the storage.
                const auto destroyedReferences = CheckDestroyedAssociations();
                // Dropping identical changes may have emptied the list since the first test.
                if (FCommit.IsEmpty())
                    FStorage.CancelModifications();
                else
                    FStorage.SaveModifications(FCommit);
                // Only after the save succeeded: had it raised, the objects would still need these
                // references.
                ForgetDestroyedReferences(destroyedReferences);
            }
            DoTransactionFinished(true);
        }
        FCommit.Clear();
    }
    FState = tsStart;
    EndTransaction();
}

std::vector<TOBTransaction::TDestroyedReference> TOBTransaction::CheckDestroyedAssociations() {
    std::vector<TDestroyedReference> kept;
    if (!FRunning.HasDestructions()) return kept;
    // The snapshot keeps the objects alive while the loop walks their references.
    auto objects = FStorage.GetRegisteredObjects();
    TOBIterator it;
    for (TOBPersistent* object : objects) {
        if (object->GetState() == osDestruction) continue;
        const TClassDefinition* def = GetClassDefPtr(object->GetClassId());
        // Events and history entries have no foreign keys: what their stored rows keep of a deleted
        // object is up to the deletion, and a copy in memory only lets go of it.
        const bool flat = def && def->InDatabaseParts;
        for (it.SetObject(object); !it.GetEof(); it.Next()) {
            TOBPersistent* referenced = it.GetCurrent();
            if (!referenced || referenced->GetState() != osDestruction) continue;
            if (!flat) throw Exception(CannotDeleteMessage(*referenced, *object));
            kept.push_back({object, it.GetFieldDefinition().FieldId, it.GetElementIndex()});
        }
    }
    return kept;
}

// Set without a change record: the stored row stays as the deletion left it.
void TOBTransaction::ForgetDestroyedReferences(const std::vector<TDestroyedReference>& references) {
    for (const TDestroyedReference& reference : references) {
        const TFieldDefinition& field = *GetFieldDefPtr(reference.FieldId);
        if (field.ContainerType == ctSingle) {
            field.Accessor->Set(*reference.Object, static_cast<TOBPersistent*>(nullptr));
            continue;
        }
        // Works on a copy of the array and sets it back whole. The element is nulled, not erased,
        // to keep other recorded indexes valid: with elements 0 and 2 of three recorded, erasing 0
        // would put 2 out of range.
        TFieldValue value = field.Accessor->Get(*reference.Object);
        auto& items = std::get<TObjectDynArray>(value);
        if (static_cast<size_t>(reference.Element) < items.size()) items[reference.Element] = nullptr;
        field.Accessor->Set(*reference.Object, value);
    }
}

void TOBTransaction::DoTransactionFinished(bool success) {
    for (int32_t i = FRunning.GetCount() - 1; i >= 0; --i) {
        TOBModification& modification = FRunning.GetItem(i);
        TOBPersistent* target = modification.GetTarget();
        if (!target) continue;
        target->TransactionFinished(success);
        // An object created and deleted in this transaction leaves no record, so Rollback's Pack
        // and Apply pass it by.
        if (target->IsAbortedConstruction()) modification.Clear();
    }
    if (FOnTransactionFinished) {
        try {
            FOnTransactionFinished(*this, success);
        } catch (...) {
            TraceException("OnTransactionFinished");
        }
    }
}

// Undoes the whole running list even from an inner level, the outer levels' changes included, but
// ends one level only. Errors are traced and the locks are still released.
void TOBTransaction::Rollback() {
    if (!GetStarted()) return;
    FState = tsRollback;
    try {
        if (!FRunning.IsEmpty()) {
            FStorage.CancelModifications();
            DoTransactionFinished(false);
            FRunning.Pack();
            FRunning.UpdateForRollback();
            FRunning.Apply(false);
        }
    } catch (...) {
        TraceException("Rollback transaction error");
    }
    // Undone now: an outer level's Rollback must not undo the same records again.
    try {
        FRunning.Clear();
    } catch (...) {
        TraceException("Rollback transaction error");
    }
    FState = tsStart;
    EndTransaction();
}

void TOBTransaction::Leave() {
    if (GetStarted()) EndTransaction();
}

void TOBTransaction::EndTransaction() {
    if (FLevel > 0) --FLevel;
    if (FLevel == 0) {
        // The owner is cleared while the locks are still held; done later, it could wipe out the
        // id of the next thread to start.
        FOwner = std::thread::id();
        FState = tsEnd;
        FRunning.Clear();
        FDropIdenticalChanges = false;
    }
    // One hold of each per level, in reverse order of taking.
    FStorage.UnlockStorage();
    FStorage.UnlockNotifications();
}

TOBTransactionScope::TOBTransactionScope(TOBStorage& storage) : FTransaction(storage.GetTransaction()) {
    FTransaction.Start();
    FStarted = true;
}

TOBTransactionScope::TOBTransactionScope(TOBStorage& storage, std::try_to_lock_t)
    : FTransaction(storage.GetTransaction()) {
    FStarted = FTransaction.TryStart();
}

TOBTransactionScope::~TOBTransactionScope() {
    if (!FStarted || FDone) return;
    if (FLeaveToOwner)
        FTransaction.Leave();
    else
        FTransaction.Rollback();
    // By now this scope's locks are released, so a step that needs them must take them itself.
    for (auto step = FUndoSteps.rbegin(); step != FUndoSteps.rend(); ++step) {
        try {
            (*step)();
        } catch (...) {
            TraceException("Cannot undo the work of a rolled-back transaction");
        }
    }
}

void TOBTransactionScope::Commit() {
    FTransaction.Commit();
    // Reached only when the commit did not raise. From then on the undo steps are dropped, even if
    // this was an inner level and the outer one rolls back.
    FDone = true;
}

} // namespace kord
