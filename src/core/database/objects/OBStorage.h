#pragma once
// The home of all live persistent objects of one process: objects by id, the one transaction, loading
// on demand, operator logins, and the writer thread that applies other clients' change lists.
// The database-specific work is left to the virtual operations that a concrete storage fills in.
//
// Lock order: window notifier, then the storage lock (the transaction), then the registered-objects
// lock or the queue lock; the last two are held only briefly and never while calling out.
#include "core/database/base/OBCommon.h"
#include "core/database/base/ObjectId.h"
#include "core/database/objects/ClassDefinitions.h"
#include "rtl/Exception.h"
#include "rtl/FlatMultiMap.h"
#include "rtl/ThreadSafety.h"
#include "rtl/WindowNotifier.h"

#include <atomic>
#include <condition_variable>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace kord {

// Another client changed or deleted an object that this transaction changes: the transaction rolled
// back and may be run again once the other client's changes are read.
class ECannotLockObject : public Exception {
public:
    using Exception::Exception;
};

class TOBPersistent;
class TOBTransaction;
class TOBModificationList;
class TOBUser;

// Read by the concrete storages: work without a database connection.
extern std::atomic<bool> OfflineMode;

extern const char* const SCannotExecuteBecauseOfSyncFailure;
extern const char* const SObjectIsNotFound;

// The storage is itself the lock that its transactions take (LockStorage, or lock with the notifier).
class CAPABILITY("mutex") TOBStorage {
public:
    TOBStorage();
    virtual ~TOBStorage();
    TOBStorage(const TOBStorage&) = delete;
    TOBStorage& operator=(const TOBStorage&) = delete;

    TOBTransaction& GetTransaction() { return *FTransaction; }

    // The database-specific part.
    virtual void ApplyIncomingModificationList(TOBModificationList& list);
    virtual std::string GetCurrentUserName() = 0;
    virtual TObjectId GetRootId() = 0;
    virtual void SetRootId(TObjectId id) = 0;
    // Fills the list with construction records of the object and of whatever the loader brings along.
    virtual void LoadObject(TObjectId id, int32_t classId, TOBModificationList& list) = 0;
    virtual TObjectId GenerateObjectId(int32_t classId) = 0;
    virtual void SaveModifications(TOBModificationList& list) = 0;
    virtual bool LockObject(TLockingType kind, TOBPersistent* object) = 0;
    virtual void UnlockObject(TLockingType kind, TOBPersistent* object) = 0;
    virtual bool LockClass(TLockingType kind, int32_t classId) = 0;
    virtual void UnlockClass(TLockingType kind, int32_t classId) = 0;
    virtual void CancelModifications() = 0;
    // Reads (GetUser) or writes (SetUser) the stored login of user.GetOriginalName().
    virtual void GetUser(TOBUser& user) = 0;
    virtual void SetUser(TOBUser& user) = 0;
    virtual std::unique_ptr<TOBUser> GetCurrentUser() = 0;
    // A new login on the same storage; the password is checked by the storage.
    virtual void Reconnect(const std::string& userName, const std::string& password) = 0;

    // The recursive storage lock that every transaction takes. TryLockStorage enters it only when it is
    // free at once, and not while the storage is terminating.
    [[nodiscard]] virtual bool TryLockStorage() TRY_ACQUIRE(true);
    virtual void LockStorage() ACQUIRE();
    virtual void UnlockStorage() RELEASE();
    // The window-notifier lock and then the storage lock, the order every transaction and every load
    // keeps, so that std::unique_lock and std::lock_guard over the storage cannot deadlock with them.
    void lock() ACQUIRE(WindowNotifier(), this);
    void unlock() RELEASE(this, WindowNotifier());
    [[nodiscard]] bool try_lock() TRY_ACQUIRE(true, WindowNotifier(), this);
    // The same; when another thread holds the window notifier's lock the waiter is called after that
    // thread's outermost release of it (the storage's own lock has its holder look at pending work).
    [[nodiscard]] bool TryLockOrWait(IWindowNotifierReleaseWaiter& waiter)
        TRY_ACQUIRE(true, WindowNotifier(), this);
    // How often the calling thread holds the storage lock (meaningful to its holder only).
    int32_t GetLockDepth() const REQUIRES(this) { return FLockDepth; }
    // Runs on the holder's thread just before the outermost release of the storage lock; tests widen
    // the window between a release's last look at pending work and the release itself with it. Set
    // it while holding the lock.
    void SetBeforeReleaseHook(std::function<void()> hook) REQUIRES(this) {
        FBeforeReleaseHook = std::move(hook);
    }

    // A temporary id for a new object: -1, -2, ... for the life of the storage.
    TObjectId NewTemporaryId();

    // Counts the name changes of the storage's objects that sets may hold (locked ones): an index of
    // a set's items by name is stale once the count moved.
    void NoteNameChange() { FNameChanges.fetch_add(1, std::memory_order_relaxed); }
    uint64_t GetNameChangeCount() const { return FNameChanges.load(std::memory_order_relaxed); }

    void RegisterObject(TOBPersistent* object);
    void UnregisterObject(TOBPersistent* object);
    // Changes the id under which a registered object is kept (saving replaces temporary ids).
    void ReregisterObject(TOBPersistent* object, TObjectId newId);
    TOBPersistent* FindObject(TObjectId id);
    // For each id the registered object or none.
    void BindReferenceArray(const TObjectIdDynArray& ids, std::vector<TOBPersistent*>& objects);
    // A copy of the registered objects, each locked (_AddRef) until the snapshot goes.
    class TObjectsSnapshot;
    TObjectsSnapshot GetRegisteredObjects();
    size_t GetRegisteredCount();

    TOBPersistent* GetObject(TObjectId id);
    TOBPersistent* GetObjectOfClass(TObjectId id, int32_t classId);
    template <class T>
    T* GetObjectAs(TObjectId id) {
        return dynamic_cast<T*>(GetObject(id));
    }

    void ApplyModificationList(TOBModificationList& list);
    // Applies a list of objects that a query read: notifications locked before the storage, the new
    // objects made as loaded ones (they announce no creation). The database storage also watches them.
    virtual void LoadList(TOBModificationList& list);
    // One loaded object made straight from its simple fields, without a change list (a query's rows,
    // many of them): as LoadList makes a construction's object. fill sets the fields on the bare
    // instance (each object they refer to is live here already); fieldIds are the fields it sets, in
    // its order. On failure nothing of the object stays and it raises as LoadList does.
    virtual TOBPersistent* LoadObjectFromRow(TObjectId id, int32_t classId,
                                             const std::function<void(TOBPersistent& object)>& fill,
                                             const std::vector<int32_t>& fieldIds);
    void LockNotifications() ACQUIRE(WindowNotifier());
    void UnlockNotifications() RELEASE(WindowNotifier());

    // Queues a change list for the writer thread, which applies each list in its own transaction.
    // Without wakeWriter the caller either applies the queue itself (ApplyQueuedLists) or wakes the
    // writer (WakeWriter).
    void RestoreModifications(std::unique_ptr<TOBModificationList> list, bool wakeWriter = true);
    void WakeWriter();
    // Applies the queued lists on the calling thread, which holds both locks for nothing else (a change
    // pass that took them itself), in order and each in its own transaction, as the writer thread
    // would; a failure turns the storage read-only as the writer's does. Saves the hand-over to the
    // writer thread, and its wake-up, on the way of a change to the windows.
    void ApplyQueuedLists() REQUIRES(WindowNotifier(), this);
    size_t GetRestoringQueueSize();
    // The lock that queued changes need for the object (ltMemory when none touches it).
    TLockingType GetQueuedLock(TObjectId id);

    // Holds the restoring queue as it is (no list taken or added) while it lives.
    class TRestoringQueueGuard {
    public:
        explicit TRestoringQueueGuard(TOBStorage& storage) : FLock(storage.FQueueLock), FStorage(storage) {}
        std::deque<TOBModificationList*> Lists() const {
            std::deque<TOBModificationList*> lists;
            for (auto& list : FStorage.FQueue)
                lists.push_back(list.get());
            return lists;
        }

    private:
        std::lock_guard<std::mutex> FLock;
        TOBStorage& FStorage;
    };

    void CheckReadOnly();
    bool GetReadOnly() const { return FReadOnly.load(); }
    bool GetTerminating() const { return FTerminating.load(); }
    bool GetLoadingObjects() const { return FLoadingObjects.load(); }

    static std::string ObjectIsNotFound(TObjectId id);
    [[noreturn]] static void RaiseObjectIsNotFound(TObjectId id);
    [[noreturn]] static void RaiseCannotLockObject(const std::string& className, TObjectId id);

protected:
    // Stops the writer thread and frees every object, whatever its use count, after the window notifier
    // has let go of those its waiting notifications hold; concrete storages call it first in their
    // destructor, while their own part is still whole.
    void Shutdown();
    // Called by Shutdown once the writer thread has ended and before the objects are freed, under the
    // storage lock: what holds objects of the storage lets them go here.
    virtual void ReleaseObjects() {}

private:
    class TLoadingScope;
    // Tells the writer that the notifier's lock came free.
    class TWriterWaiter : public IWindowNotifierReleaseWaiter {
    public:
        explicit TWriterWaiter(TOBStorage& storage) : FStorage(storage) {}
        void LockReleased() override;

    private:
        TOBStorage& FStorage;
    };
    void ObjectModelWriter();
    // Applies the first queued list in a transaction of its own.
    void ApplyNextQueuedList() REQUIRES(WindowNotifier());
    [[nodiscard]] bool LockNotificationsUnlessClosed() TRY_ACQUIRE(true, WindowNotifier());

    std::unique_ptr<TOBTransaction> FTransaction;
    std::atomic<bool> FTerminating{false};
    std::atomic<bool> FReadOnly{false};
    std::atomic<bool> FLoadingObjects{false};
    std::atomic<int64_t> FLastTemporaryId{0};
    std::atomic<uint64_t> FNameChanges{0};

    // The object takes the id's place in FRegistered, under FRegisteredLock.
    void Place(TObjectId id, TOBPersistent* object);

    // By id (FlatKeyOf, one entry a key): every load and every reference resolved looks here, so a
    // hash rather than a tree, and a flat one, so that an object read and let go (a log's event) costs
    // no allocation here; what walks all of them sorts by id to stay in a fixed order.
    std::mutex FRegisteredLock;
    TFlatMultiMap<TOBPersistent*> FRegistered;

    // What lock and unlock take; the analysis knows it as the storage itself.
    std::recursive_mutex FStorageLock;
    int32_t FLockDepth GUARDED_BY(this) = 0;
    std::function<void()> FBeforeReleaseHook GUARDED_BY(this);

    std::mutex FQueueLock;
    std::condition_variable FQueueSignal;
    std::deque<std::unique_ptr<TOBModificationList>> FQueue;
    bool FQueueClosed = false;
    bool FNotifierReleased = false;
    TWriterWaiter FWriterWaiter{*this};
    std::thread FWriter;
    bool FShutDown = false;
};

class TOBStorage::TObjectsSnapshot {
public:
    TObjectsSnapshot() = default;
    explicit TObjectsSnapshot(std::vector<TOBPersistent*> objects) : FObjects(std::move(objects)) {}
    TObjectsSnapshot(TObjectsSnapshot&& other) noexcept : FObjects(std::move(other.FObjects)) {}
    TObjectsSnapshot& operator=(TObjectsSnapshot&&) = delete;
    ~TObjectsSnapshot();
    const std::vector<TOBPersistent*>& Objects() const { return FObjects; }
    auto begin() const { return FObjects.begin(); }
    auto end() const { return FObjects.end(); }

private:
    std::vector<TOBPersistent*> FObjects;
};

} // namespace kord
