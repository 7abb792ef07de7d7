#include "core/database/objects/OBStorage.h"

#include "core/database/base/OBException.h"
#include "core/database/objects/ClassDefinitions.h"
#include "core/database/objects/OBModification.h"
#include "core/database/objects/OBPersistent.h"
#include "core/database/objects/OBTransaction.h"
#include "rtl/StringUtils.h"
#include "rtl/Trace.h"
#include "rtl/WindowNotifier.h"

#include <algorithm>
#include <cassert>
#include <unordered_set>

namespace kord {

std::atomic<bool> OfflineMode{false};

const char* const SCannotExecuteBecauseOfSyncFailure =
    "Cannot execute request because of data synchronization failure";
const char* const SObjectIsNotFound = "Object %s is not found";

namespace {
const char* const SCannotLockObject = "Cannot lock object";
}

TOBStorage::TObjectsSnapshot::~TObjectsSnapshot() {
    for (TOBPersistent* object : FObjects)
        object->_Release();
}

TOBStorage::TOBStorage() : FTransaction(std::make_unique<TOBTransaction>(*this)) {
    FWriter = std::thread([this] { ObjectModelWriter(); });
}

TOBStorage::~TOBStorage() {
    Shutdown();
}

void TOBStorage::Shutdown() {
    if (FShutDown) return;
    FShutDown = true;
    {
        std::lock_guard storageLock(FStorageLock);
        FTerminating = true;
    }
    {
        std::lock_guard lock(FQueueLock);
        FQueueClosed = true;
    }
    FQueueSignal.notify_all();
    if (FWriter.joinable()) FWriter.join();
    {
        std::lock_guard lock(FQueueLock);
        FQueue.clear();
    }
    // Every object still here goes with the storage, in any order: their destructors are told not to
    // touch one another. Releasing them takes the notifier's lock: it comes first here too.
    TWindowNotifierLock notifierLock;
    std::lock_guard storageLock(FStorageLock);
    try {
        ReleaseObjects();
    } catch (...) {
        TraceException("Cannot release the storage's objects");
    }
    std::vector<TOBPersistent*> objects;
    {
        std::lock_guard lock(FRegisteredLock);
        objects.reserve(FRegistered.Size());
        FRegistered.ForEach([&](uint64_t, TOBPersistent* object) { objects.push_back(object); });
        FRegistered.Clear();
    }
    // A notification on its way to a window may still hold one of them: it lets go of it here, and
    // its delivery calls nobody.
    std::unordered_set<const TObject*> going;
    going.reserve(objects.size());
    for (TOBPersistent* object : objects) {
        object->FStorage = nullptr;
        object->FModification = nullptr;
        object->FTornDown = true;
        going.insert(object);
    }
    WindowNotifier().ForgetObjects(going);
    for (TOBPersistent* object : objects)
        delete object;
}

void TOBStorage::ApplyIncomingModificationList(TOBModificationList& list) {
    ApplyModificationList(list);
}

bool TOBStorage::TryLockStorage() {
    if (!FStorageLock.try_lock()) return false;
    if (FTerminating) {
        FStorageLock.unlock();
        return false;
    }
    ++FLockDepth;
    return true;
}

void TOBStorage::LockStorage() {
    FStorageLock.lock();
    ++FLockDepth;
}

void TOBStorage::UnlockStorage() {
    if (--FLockDepth == 0 && FBeforeReleaseHook) FBeforeReleaseHook();
    FStorageLock.unlock();
}

void TOBStorage::lock() {
    LockNotifications();
    LockStorage();
}

void TOBStorage::unlock() {
    UnlockStorage();
    UnlockNotifications();
}

bool TOBStorage::try_lock() {
    if (!WindowNotifier().TryLock()) return false;
    if (TryLockStorage()) return true;
    UnlockNotifications();
    return false;
}

bool TOBStorage::TryLockOrWait(IWindowNotifierReleaseWaiter& waiter) {
    if (!WindowNotifier().TryLockOrWait(waiter)) return false;
    if (TryLockStorage()) return true;
    UnlockNotifications();
    return false;
}

TObjectId TOBStorage::NewTemporaryId() {
    return TObjectId(--FLastTemporaryId);
}

void TOBStorage::RegisterObject(TOBPersistent* object) {
    std::lock_guard lock(FRegisteredLock);
    Place(object->GetObjectId(), object);
}

void TOBStorage::UnregisterObject(TOBPersistent* object) {
    std::lock_guard lock(FRegisteredLock);
    FRegistered.Erase(FlatKeyOf(object->GetObjectId()), [&](TOBPersistent* held) { return held == object; });
}

void TOBStorage::ReregisterObject(TOBPersistent* object, TObjectId newId) {
    std::lock_guard lock(FRegisteredLock);
    FRegistered.Erase(FlatKeyOf(object->GetObjectId()), [&](TOBPersistent* held) { return held == object; });
    object->FObjectId = newId;
    Place(newId, object);
}

void TOBStorage::Place(TObjectId id, TOBPersistent* object) {
    const uint64_t key = FlatKeyOf(id);
    if (TOBPersistent** held = FRegistered.FindFirst(key))
        *held = object;
    else
        FRegistered.Insert(key, object);
}

TOBPersistent* TOBStorage::FindObject(TObjectId id) {
    std::lock_guard lock(FRegisteredLock);
    TOBPersistent** held = FRegistered.FindFirst(FlatKeyOf(id));
    return held ? *held : nullptr;
}

void TOBStorage::BindReferenceArray(const TObjectIdDynArray& ids, std::vector<TOBPersistent*>& objects) {
    std::lock_guard lock(FRegisteredLock);
    objects.resize(ids.size());
    for (size_t i = 0; i < ids.size(); ++i) {
        TOBPersistent** held = ids[i].IsEmpty() ? nullptr : FRegistered.FindFirst(FlatKeyOf(ids[i]));
        objects[i] = held ? *held : nullptr;
    }
}

TOBStorage::TObjectsSnapshot TOBStorage::GetRegisteredObjects() {
    std::vector<TOBPersistent*> objects;
    {
        std::lock_guard lock(FRegisteredLock);
        objects.reserve(FRegistered.Size());
        FRegistered.ForEach([&](uint64_t, TOBPersistent* object) {
            object->_AddRef();
            objects.push_back(object);
        });
        // ids change under this lock only
        std::sort(objects.begin(), objects.end(), [](const TOBPersistent* a, const TOBPersistent* b) {
            return a->GetObjectId().Value < b->GetObjectId().Value;
        });
    }
    return TObjectsSnapshot(std::move(objects));
}

size_t TOBStorage::GetRegisteredCount() {
    std::lock_guard lock(FRegisteredLock);
    return FRegistered.Size();
}

TOBPersistent* TOBStorage::GetObject(TObjectId id) {
    return GetObjectOfClass(id, _OBPersistent);
}

// The lock order: the window notifier before the storage, as applying a loaded list needs both. The
// objects made meanwhile are loaded ones.
class TOBStorage::TLoadingScope {
public:
    explicit TLoadingScope(TOBStorage& storage) : FStorage(storage) {
        FStorage.LockNotifications();
        FStorage.LockStorage();
        FWasLoading = FStorage.FLoadingObjects.exchange(true);
    }
    ~TLoadingScope() {
        FStorage.FLoadingObjects = FWasLoading;
        // Through the storage's own release: work left for the lock's release (a pending change
        // notification pass) runs there.
        FStorage.UnlockStorage();
        FStorage.UnlockNotifications();
    }
    TLoadingScope(const TLoadingScope&) = delete;
    TLoadingScope& operator=(const TLoadingScope&) = delete;

private:
    TOBStorage& FStorage;
    bool FWasLoading = false;
};

TOBPersistent* TOBStorage::GetObjectOfClass(TObjectId id, int32_t classId) {
    CheckReadOnly();
    if (id.IsEmpty()) return nullptr;
    if (TOBPersistent* object = FindObject(id)) return object;
    {
        TLoadingScope loading(*this);
        TOBModificationList list(this);
        LoadObject(id, classId, list);
        ApplyModificationList(list);
    }
    if (TOBPersistent* object = FindObject(id)) return object;
    RaiseObjectIsNotFound(id);
}

void TOBStorage::LoadList(TOBModificationList& list) {
    TLoadingScope loading(*this);
    ApplyModificationList(list);
}

TOBPersistent* TOBStorage::LoadObjectFromRow(TObjectId id, int32_t classId,
                                             const std::function<void(TOBPersistent& object)>& fill,
                                             const std::vector<int32_t>& fieldIds) {
    TLoadingScope loading(*this);
    TOBPersistent* object = nullptr;
    try {
        object = TOBPersistent::NewPersistentInstance(classId, id, this);
        fill(*object);
    } catch (...) {
        TraceException("ApplyModificationList error");
        // Nobody has seen the bare instance yet.
        if (object) object->AbandonInstance();
        throw TOBException(ecCannotReadDataFromDatabase);
    }
    // Held as a change list holds its targets: an object whose completion fails leaves memory with it.
    object->_AddRef();
    try {
        object->CreateFromDatabase();
        for (int32_t fieldId : fieldIds)
            object->FieldChanged(fieldId);
    } catch (...) {
        TraceException("ApplyModificationList error");
        try {
            if (object->GetState() != osDestruction) object->DestroyFromDatabase();
        } catch (...) {}
        object->_Release();
        throw TOBException(ecCannotReadDataFromDatabase);
    }
    object->_Release();
    return object;
}

void TOBStorage::ApplyModificationList(TOBModificationList& list) {
    try {
        list.Apply(true);
    } catch (...) {
        TraceException("ApplyModificationList error");
        throw TOBException(ecCannotReadDataFromDatabase);
    }
}

void TOBStorage::LockNotifications() {
    WindowNotifier().Lock();
}

void TOBStorage::UnlockNotifications() {
    WindowNotifier().Unlock();
}

void TOBStorage::RestoreModifications(std::unique_ptr<TOBModificationList> list, bool wakeWriter) {
    {
        std::lock_guard lock(FQueueLock);
        if (FQueueClosed || FTerminating) return;
        FQueue.push_back(std::move(list));
    }
    if (wakeWriter) WakeWriter();
}

void TOBStorage::WakeWriter() {
    FQueueSignal.notify_one();
}

// Lists leave the queue only under the notifier's lock, which the caller holds: none is taken by the
// writer meanwhile, and the order stays the queue's.
void TOBStorage::ApplyQueuedLists() {
    // After a failure the storage follows the database no more: the lists stay queued, as the writer
    // leaves them.
    while (!FReadOnly && !FTerminating && GetRestoringQueueSize() > 0) {
        try {
            ApplyNextQueuedList();
        } catch (...) {
            TraceException("Object model synchronizer error");
            FReadOnly = true;
        }
    }
}

size_t TOBStorage::GetRestoringQueueSize() {
    std::lock_guard lock(FQueueLock);
    return FQueue.size();
}

TLockingType TOBStorage::GetQueuedLock(TObjectId id) {
    std::lock_guard lock(FQueueLock);
    TLockingType result = ltMemory;
    for (const auto& list : FQueue) {
        if (TOBModification* modification = list->FindModification(id)) {
            result = ModificationKindToLockingType(modification->GetKind());
            if (result == ltDelete) break;
        }
    }
    return result;
}

void TOBStorage::CheckReadOnly() {
    if (FReadOnly) throw Exception(SCannotExecuteBecauseOfSyncFailure);
}

std::string TOBStorage::ObjectIsNotFound(TObjectId id) {
    return StrFormat(SObjectIsNotFound, {ObjectIdToStr(id)});
}

void TOBStorage::RaiseObjectIsNotFound(TObjectId id) {
    throw Exception(ObjectIsNotFound(id));
}

void TOBStorage::RaiseCannotLockObject(const std::string& className, TObjectId id) {
    throw ECannotLockObject(std::string(SCannotLockObject) + " " + GetShortClassName(className) + " " +
                            ObjectIdToStr(id));
}

// Applies other clients' change lists, one list per transaction, in queue order. After a failure the
// process no longer follows the database: the storage turns read-only for good.
void TOBStorage::TWriterWaiter::LockReleased() {
    {
        std::lock_guard lock(FStorage.FQueueLock);
        FStorage.FNotifierReleased = true;
    }
    FStorage.FQueueSignal.notify_all();
}

// The thread that shuts the storage down may hold the notifier's lock while it joins the writer (the
// lock order puts the notifier first), so the writer waits for that lock only while the queue is open.
bool TOBStorage::LockNotificationsUnlessClosed() {
    for (;;) {
        if (WindowNotifier().TryLockOrWait(FWriterWaiter)) return true;
        std::unique_lock lock(FQueueLock);
        FQueueSignal.wait(lock, [this] { return FQueueClosed || FNotifierReleased; });
        FNotifierReleased = false;
        if (FQueueClosed) {
            lock.unlock();
            WindowNotifier().RemoveReleaseWaiter(FWriterWaiter);
            return false;
        }
    }
}

void TOBStorage::ApplyNextQueuedList() {
    Trace("ObjectModelWriter: Start transaction...", tlDetail);
    TOBTransactionScope transaction(*this);
    {
        // Freed before a rollback, as the list's targets are.
        std::unique_ptr<TOBModificationList> taken;
        {
            std::lock_guard lock(FQueueLock);
            if (!FQueue.empty()) {
                taken = std::move(FQueue.front());
                FQueue.pop_front();
            }
        }
        if (taken) {
            Trace("ObjectModelWriter: ModificationList.Apply...", tlDetail);
            ApplyIncomingModificationList(*taken);
            Trace("ObjectModelWriter: Free modification list...", tlDetail);
        }
    }
    Trace("ObjectModelWriter: Commit transaction...", tlDetail);
    transaction.Commit();
}

void TOBStorage::ObjectModelWriter() {
    InitThreadLocale();
    while (!FTerminating && !FReadOnly) {
        {
            Trace("ObjectModelWriter: Wait...", tlDetail);
            std::unique_lock lock(FQueueLock);
            FQueueSignal.wait(lock, [this] { return FQueueClosed || !FQueue.empty(); });
            if (FQueueClosed) break;
        }
        Trace("ObjectModelWriter: LockNotifications...", tlDetail);
        if (!LockNotificationsUnlessClosed()) break;
        try {
            ApplyNextQueuedList();
        } catch (...) {
            TraceException("Object model synchronizer error");
            FReadOnly = true;
        }
        Trace("ObjectModelWriter: UnlockNotifications...", tlDetail);
        WindowNotifier().Unlock();
    }
    Trace("ObjectModelWriter: Exit", tlDetail);
}

} // namespace kord
