/*
 * Gives persistent objects their life cycle: creation or loading, change tracking within a
 * transaction, deletion and release from memory. FState steers nearly everything, since
 * GetModification picks the kind of record and base lock from it, so the state has to be set
 * before that call. Two counters decide how long an instance lives: FLockCount keeps it in memory,
 * while FUseCount counts Get and Unget pairs and falls to -1 when the object becomes garbage. An
 * object leaves memory through _Release once it is unlocked and garbage or deleted, or through
 * FreeInstance at the end of Destroy. Setters must call BeforeChange before storing a value,
 * because the record takes the old one.
 */
#include "core/database/objects/OBPersistent.h"

#include "core/database/base/OBException.h"
#include "core/database/objects/OBIterator.h"
#include "core/database/objects/OBModification.h"
#include "core/database/objects/OBSet.h"
#include "core/database/objects/OBStorage.h"
#include "core/database/objects/OBTransaction.h"
#include "core/database/objects/PersistentMonitor.h"
#include "rtl/Trace.h"
#include "rtl/UndoOnFailure.h"

#include <cassert>

namespace kord {

const std::array<const char*, 5> OBPersistentStateStrings = {"osInitial", "osConstruction", "osLoading",
                                                             "osStoring", "osDestruction"};

namespace {

const char* const SCannotUnlinkObject = "Cannot unlink object";
// "Unknown class id for "<name>""
const char* const SUnknownClassId = "Unknown class id for ";

} // namespace

TOBPersistent::TOBPersistent() {
    PersistentMonitor().ObjectCreated(this);
}

TOBPersistent::~TOBPersistent() {
    PersistentMonitor().ObjectDestroyed(this);
}

// Must run after the derived constructors: typeid(*this) inside the base constructor would still
// give TOBPersistent, not the real class.
void TOBPersistent::BindClass() {
    FClassId = FindClassId(typeid(*this));
    if (FClassId < 0) throw Exception(std::string(SUnknownClassId) + "\"" + typeid(*this).name() + "\"");
}

std::string TOBPersistent::GetClassName() const {
    const TClassDefinition* def = GetClassDefPtr(FClassId);
    return def ? def->ClassName : std::string("TOBPersistent");
}

void TOBPersistent::InitInstance(TOBStorage* storage) {
    BindClass();
    // Set before SetStorage, whose GetModification call records a construction only in this state.
    FState = osConstruction;
    FLockCount = 1; // held until AfterConstruction
    SetStorage(storage);
}

void TOBPersistent::AfterConstruction() {
    if (FState == osConstruction) --FLockCount;
}

// Makes an instance for a row being read. Class, id and storage are filled in before
// RegisterObject makes it known to the storage, and no modification is recorded. The object stays
// in osLoading until CreateFromDatabase moves it to osStoring.
TOBPersistent* TOBPersistent::NewPersistentInstance(int32_t classId, TObjectId id, TOBStorage* storage) {
    const TClassDefinition* def = GetClassDefPtr(classId);
    if (!def || !def->ClassRef.NewInstance) throw TOBException(ecInvalidItemClass);
    TOBPersistent* object = def->ClassRef.NewInstance();
    object->FClassId = classId;
    object->FObjectId = id;
    object->FState = osLoading;
    object->FStorage = storage;
    if (storage) storage->RegisterObject(object);
    return object;
}

// Completes a load and takes the read lock that goes with osStoring. It and DestroyFromDatabase
// undo each other: the failing one sets osInitial before calling its counterpart, which sees
// wasInitial and skips the construction or destruction hook.
void TOBPersistent::CreateFromDatabase() {
    const bool wasInitial = FState == osInitial;
    FState = osLoading;
    {
        TUndoOnFailure undoOnFailure([&] {
            FState = osInitial;
            DestroyFromDatabase();
        });
        if (!wasInitial) AfterConstruction();
        FState = osStoring;
        if (FStorage) FStorage->LockObject(ltRead, this);
    }
}

void TOBPersistent::DestroyFromDatabase() {
    const bool wasInitial = FState == osInitial;
    FState = osDestruction;
    {
        TUndoOnFailure undoOnFailure([&] {
            FState = osInitial;
            CreateFromDatabase();
        });
        if (!wasInitial) {
            BeforeDestruction();
            // Balances the lock that BeforeDestruction took. A plain decrement is used because
            // _Release at zero in osDestruction would delete the object while this method still
            // runs.
            --FLockCount;
        }
        DeleteFromSetsOfNoStorage();
    }
}

void TOBPersistent::BeforeDestruction() {
    // Checked before the count or state changes, so a call outside a transaction throws and leaves
    // the object as it was.
    if (FState != osDestruction && FStorage && FState != osInitial) FStorage->GetTransaction().CheckStarted();
    ++FLockCount;
    if (FState == osDestruction) return;
    const bool wasConstruction = FState == osConstruction;
    // GetModification reads this state: it then takes the delete lock and turns an existing change
    // or construction record into a destruction.
    FState = osDestruction;
    if (FStorage) GetModification();
    // A new object deleted in its own transaction leaves the storage at once: nothing to save.
    if (wasConstruction && FStorage) SetStorage(nullptr);
}

void TOBPersistent::Destroy() {
    PersistentMonitor().ObjectUsed(this);
    if (FState == osDestruction) return;
    // A new object leaves its storage in BeforeDestruction; its sets there must still forget it.
    TOBStorage* storage = FStorage;
    BeforeDestruction();
    {
        // Only the lock taken by BeforeDestruction is returned on failure; the state remains
        // osDestruction.
        TUndoOnFailure undoOnFailure([&] { --FLockCount; });
        DoDestroy();
        TOBSet::DeleteFromSets(this, storage);
    }
    // Not _Release, which could already delete the object here and leave FreeInstance running on
    // freed memory.
    --FLockCount;
    FreeInstance();
}

// Deletes at once, whatever the lock count, and without destruction hooks or a modification
// record. The caller must know that nobody still points at the object.
void TOBPersistent::AbandonInstance() {
    if (FStorage) FStorage->UnregisterObject(this);
    FStorage = nullptr;
    delete this;
}

void TOBPersistent::FreeDetached(TOBPersistent* object, bool ownerTornDown) {
    if (!object) return;
    if (object->FStorage) throw Exception("Only a detached object can be freed by its owner");
    object->FTornDown = ownerTornDown;
    // Clears remaining locks, since FreeInstance would otherwise return without deleting.
    object->FLockCount = 0;
    object->FreeInstance();
}

void TOBPersistent::DeleteFromSetsOfNoStorage() {
    TOBSet::DeleteFromSets(this, nullptr);
}

void TOBPersistent::FreeInstance() {
    // A locked object stays in memory; the last _Release frees it.
    if (FLockCount.load() > 0) return;
    if (FStorage) FStorage->UnregisterObject(this);
    FStorage = nullptr;
    delete this;
}

// Joins a storage, or leaves it when given null. Moving directly from one storage to another
// throws, and a deleted object silently refuses to join. Joining assigns a temporary id, so an
// earlier id is lost.
void TOBPersistent::SetStorage(TOBStorage* storage) {
    if (storage == FStorage) return;
    if (FState == osDestruction && storage) return;
    if (storage && FStorage) throw Exception(SCannotUnlinkObject);
    if (!storage) {
        FStorage->UnregisterObject(this);
        FStorage = nullptr;
        return;
    }
    // Set before the references are walked, which ends cycles: if A refers to B and B back to A,
    // B's walk finds A already stored and does not collect it.
    FStorage = storage;
    FObjectId = storage->NewTemporaryId();
    storage->RegisterObject(this);
    GetModification();
    // Whatever this object refers to joins the same storage. Collected before any joins, so that the walk
    // does not change under it; only those without a storage, mostly none, so that a new object's walk
    // keeps no list.
    std::vector<TOBPersistent*> joining;
    TOBIterator::ForEachReference(*this, FClassId, [&joining](int32_t, int32_t, TOBPersistent* referenced) {
        if (referenced && !referenced->FStorage) joining.push_back(referenced);
    });
    for (TOBPersistent* referenced : joining)
        if (!referenced->FStorage) referenced->SetStorage(storage);
}

void TOBPersistent::Get() {
    PersistentMonitor().ObjectUsed(this);
    GetLive();
}

void TOBPersistent::GetLive() {
    // The lock comes first so that the object cannot be freed while the use count is being raised.
    ++FLockCount;
    int32_t count = FUseCount.load();
    // Garbage is revived straight to one user: -1 becomes 1, as does 0, while 2 becomes 3. A
    // failed exchange reloads count, so concurrent callers lose no increment.
    while (!FUseCount.compare_exchange_weak(count, count < 0 ? 1 : count + 1)) {}
    DoGet();
}

int32_t TOBPersistent::Unget() {
    if (!FStorage) return 0;
    PersistentMonitor().ObjectUsed(this);
    return UngetLive();
}

int32_t TOBPersistent::UngetLive() {
    if (!FStorage) return 0;
    int32_t count = --FUseCount;
    assert(count >= 0);
    DoUnget();
    if (count == 0) {
        int32_t zero = 0;
        // Marks garbage only if the count is still 0; a Get that came in between has made it 1 and
        // the exchange fails. This must precede _Release, which frees an unlocked object only if
        // it is already garbage or deleted.
        FUseCount.compare_exchange_strong(zero, -1);
    }
    _Release();
    return count;
}

void TOBPersistent::SetIsGarbage(bool value) {
    if (value)
        FUseCount = -1;
    else {
        int32_t garbage = -1;
        // Only -1 is changed to 0, so the count of an object in use is left alone.
        FUseCount.compare_exchange_strong(garbage, 0);
    }
}

void TOBPersistent::_AddRef() {
    ++FLockCount;
}

void TOBPersistent::_Release() {
    const int32_t count = --FLockCount;
    assert(count >= 0);
    if (count == 0 && (IsGarbage() || FState == osDestruction)) ReleaseUnlocked();
}

// The object is unlocked and garbage or deleted: it leaves memory. Runs under the storage lock so that
// no transaction is using the object meanwhile; the counts are checked again under it.
void TOBPersistent::ReleaseUnlocked() {
    bool freed = false;
    {
        std::unique_lock<TOBStorage> lock;
        if (FStorage) lock = std::unique_lock<TOBStorage>(*FStorage);
        // Held until this one has left the storage's objects, then let go under the same lock: nothing
        // meanwhile finds a part whose whole is gone.
        std::vector<TOBPersistent*> parts;
        if (FLockCount.load() == 0) {
            if (IsGarbage() && FState != osDestruction) {
                CollectParts(parts);
                for (TOBPersistent* part : parts)
                    part->_AddRef();
                // Gives back the read lock taken by CreateFromDatabase. If the destruction below
                // fails, its undo runs CreateFromDatabase, which takes the lock again.
                if (FState == osStoring && FStorage) FStorage->UnlockObject(ltRead, this);
                // Keeps the count above zero during the destruction, so that a balanced _AddRef
                // and _Release in there does not enter this method a second time for the same
                // object.
                ++FLockCount;
                TUndoOnFailure releaseParts([&] { ReleaseParts(parts, false); });
                DestroyFromDatabase();
                --FLockCount;
            }
            // Tested again, since the destruction may have left someone holding a lock; the object
            // then stays until that holder releases it.
            if (FLockCount.load() == 0 && FState == osDestruction) {
                if (FStorage) FStorage->UnregisterObject(this);
                FStorage = nullptr;
                freed = true;
            }
        }
        // Dropping a part's last lock can run ReleaseUnlocked for that part and lock the same
        // storage again on this thread, so the storage lock has to be re-entrant.
        ReleaseParts(parts, freed);
    }
    // Waits until the lock scope has closed, so the destructor runs without the storage lock taken
    // here.
    if (freed) delete this;
}

void TOBPersistent::ReleaseParts(const std::vector<TOBPersistent*>& parts, bool asGarbage) {
    for (TOBPersistent* part : parts) {
        // A part that someone still uses stays; the others are garbage now and go when unlocked.
        if (asGarbage && part->FUseCount.load() == 0) part->SetIsGarbage(true);
        // One failing part must not keep the remaining ones locked, so the error is traced and the
        // loop goes on.
        try {
            part->_Release();
        } catch (...) {
            TraceException("TOBPersistent: releasing a part");
        }
    }
}

// Call before the field is overwritten. A new object needs no field records, as its construction
// record stands for the whole object. The first change in a transaction also takes the write lock
// and throws if it is refused, with the field still untouched.
void TOBPersistent::BeforeChange(int32_t fieldId) {
    if (!FStorage || FState == osConstruction || FState == osDestruction || FState == osInitial) return;
    PersistentMonitor().ObjectUsed(this);
    GetModification()->RegisterChange(fieldId);
}

void TOBPersistent::BeforeChangeFrom(int32_t fieldId, int32_t from) {
    if (!FStorage || FState == osConstruction || FState == osDestruction || FState == osInitial) return;
    PersistentMonitor().ObjectUsed(this);
    GetModification()->RegisterChangeFrom(fieldId, from);
}

// Returns the object's record in the running transaction, creating it on first use and caching it
// in FModification. Later changes therefore neither lock nor search the list again.
TOBModification* TOBPersistent::GetModification() {
    assert(FStorage);
    TOBTransaction& transaction = FStorage->GetTransaction();
    transaction.CheckStarted();
    TOBModificationList& list = transaction.GetRunningList();
    switch (FState) {
    case osConstruction:
        if (!FModification) FModification = list.GetModification(this, mkConstruction);
        break;
    case osLoading:
    case osStoring:
        if (!FModification) {
            // Locked before the record is made, so a refusal leaves no record in the list.
            LockInBase(ltWrite);
            FModification = list.GetModification(this, mkChanging);
        }
        break;
    case osDestruction:
        if (!FModification) FModification = list.GetModification(this, mkChanging);
        if (FModification->GetKind() != mkDestruction) {
            LockInBase(ltDelete);
            FModification->RegisterDestruction();
        }
        break;
    case osInitial:
        break;
    }
    return FModification;
}

void TOBPersistent::LockInBase(TLockingType kind) {
    if (!FStorage->LockObject(kind, this)) TOBStorage::RaiseCannotLockObject(GetClassName(), FObjectId);
}

void TOBPersistent::UnlockInBase(TLockingType kind) {
    if (FStorage) FStorage->UnlockObject(kind, this);
}

void TOBPersistent::TransactionFinished(bool success) {
    // The list owns the record. A pointer kept past the transaction would make the next
    // GetModification skip both the lock and the new record.
    FModification = nullptr;
    switch (FState) {
    case osConstruction:
        if (success) FState = osStoring;
        break;
    case osStoring:
        if (!success) UnlockInBase(ltWrite);
        break;
    case osDestruction:
        if (!success && !IsAbortedConstruction()) UnlockInBase(ltDelete);
        break;
    default:
        assert(!"transaction finished in an unexpected object state");
        break;
    }
}

namespace {

// Accepts a field only if it holds a single value and is declared by the object's class or one of
// its ancestors; otherwise it throws.
const TFieldDefinition& SimpleFieldOf(const TOBPersistent& object, int32_t fieldId) {
    const TFieldDefinition* def = GetFieldDefPtr(fieldId);
    if (!def || def->ContainerType != ctSingle || !object.InheritsFrom(def->OwnerClassId))
        throw TOBException(ecInvalidFieldSpecified);
    return *def;
}

} // namespace

void TOBPersistent::_SetObjectFieldValue(int32_t fieldId, TOBPersistent* value) {
    const TFieldDefinition& def = SimpleFieldOf(*this, fieldId);
    if (def.FieldType != ftObject) throw TOBException(ecInvalidFieldSpecified);
    // Null passes, and a negative ItemClassId means no class restriction. The checks come before
    // BeforeChange so that a rejected value causes no lock or record.
    if (value && def.ItemClassId >= 0 && !value->InheritsFrom(def.ItemClassId))
        throw TOBException(ecInvalidObjectSpecified);
    BeforeChange(fieldId);
    def.Accessor->Set(*this, value);
}

void TOBPersistent::_SetBooleanFieldValue(int32_t fieldId, bool value) {
    const TFieldDefinition& def = SimpleFieldOf(*this, fieldId);
    if (def.FieldTypeEx != fteBool) throw TOBException(ecInvalidFieldSpecified);
    BeforeChange(fieldId);
    def.Accessor->Set(*this, value);
}

// Fetches the object by id on first use and keeps the pointer for later calls; the storage is
// consulted only while that pointer is null.
TOBPersistent* TOBPersistent::GetOnDemand(TOBDemand& demand, TOBStorage* storage) {
    if (!demand.Object) demand.Object = storage->GetObject(demand.ObjectId);
    Get(demand.Object);
    return demand.Object;
}

void TOBPersistent::SetOnDemand(TOBDemand& demand, TOBPersistent* object) {
    demand.Object = object;
    demand.ObjectId = GetPersistentObjectId(object);
}

void TOBPersistent::UngetOnDemand(TOBDemand& demand) {
    // With two users the first call gets 1 and keeps the pointer, the second gets 0 and drops it,
    // as the object may now be freed. ObjectId stays, so GetOnDemand can fetch it again.
    if (demand.Object && Unget(demand.Object) == 0) demand.Object = nullptr;
}

} // namespace kord
