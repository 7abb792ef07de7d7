#pragma once
// The window notifier: model objects announce their creation, destruction and changes here, and
// windows and other receivers register for the objects or classes they show.
#include "rtl/Object.h"
#include "rtl/ThreadSafety.h"

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>
#include <unordered_set>
#include <utility>
#include <vector>

namespace kord {

enum TNotificationMessage : int {
    nmCreated = 0,
    nmDestroyed = 1,
    nmChanged = 2,
    nmShowOrSelect = 3,
    // Raised by the desktop program's lists on a double click: show that object. It reaches every
    // registration for select as well as those for go-to itself.
    nmGoTo = 4,
};

// A mask has bit (1 << kind) for every wanted kind.
constexpr uint32_t NotificationMask(TNotificationMessage kind) {
    return 1u << kind;
}
// The registrations a kind reaches: go-to also reaches those for select.
constexpr uint32_t NotificationReachMask(TNotificationMessage kind) {
    return kind == nmGoTo ? NotificationMask(nmGoTo) | NotificationMask(nmShowOrSelect)
                          : NotificationMask(kind);
}
constexpr uint32_t AllNotificationsMask =
    (1u << nmCreated) | (1u << nmDestroyed) | (1u << nmChanged) | (1u << nmShowOrSelect);

// The window messages of the desktop program: the object is the first parameter, the sender the second.
constexpr uint32_t WM_APP = 0x8000;
constexpr uint32_t WM_OBJECT_CREATED = WM_APP + 400;
constexpr uint32_t WM_OBJECT_DESTROYED = WM_APP + 401;
constexpr uint32_t WM_OBJECT_CHANGED = WM_APP + 402;
constexpr uint32_t WM_OBJECT_SHOW = WM_APP + 405;

constexpr uint32_t NotificationWindowMessage(TNotificationMessage kind) {
    switch (kind) {
    case nmCreated:
        return WM_OBJECT_CREATED;
    case nmDestroyed:
        return WM_OBJECT_DESTROYED;
    case nmChanged:
        return WM_OBJECT_CHANGED;
    case nmShowOrSelect:
    case nmGoTo:
        return WM_OBJECT_SHOW;
    }
    return 0;
}

// A receiver of notifications; its address identifies its registrations.
class IWindowNotificationHandler {
public:
    virtual ~IWindowNotificationHandler() = default;
    virtual void Notification(TObject* sender, TNotificationMessage kind, TObject* object) = 0;
};

class TObjectHistory;

// Work that needed the window notifier's lock and found it held by another thread: it is told after
// that holder's outermost release, instead of waiting for something else to come along.
class IWindowNotifierReleaseWaiter {
public:
    virtual ~IWindowNotifierReleaseWaiter() = default;
    // Called once per failed try, on the releasing thread, after the lock is free (another thread may
    // have taken it again meanwhile: the waiter tries again, and waits again when that fails).
    virtual void LockReleased() = 0;
};

// Its lock is the first of the system's lock order: window notifier, database client, storage.
class CAPABILITY("mutex") TWindowNotifier {
    struct TState;

public:
    using TPostedCall = std::function<void()>;
    using TPostDispatcher = std::function<void(TPostedCall)>;

    TWindowNotifier();
    virtual ~TWindowNotifier();
    TWindowNotifier(const TWindowNotifier&) = delete;
    TWindowNotifier& operator=(const TWindowNotifier&) = delete;

    // For one object, or for every object when object is nullptr. A posted registration is delivered
    // through the post dispatcher (windows use it); otherwise the handler is called from Notify.
    // Registering the same handler for the same target again adds the kinds of the new mask.
    void RegisterEvent(uint32_t mask, TObject* object, IWindowNotificationHandler* handler,
                       bool posted = false);
    // For every object of a class, and of its descendant classes when withDescendants is set.
    void RegisterEvent(uint32_t mask, int32_t classId, bool withDescendants,
                       IWindowNotificationHandler* handler, bool posted = false);
    // Every registration of the handler.
    void UnregisterEvent(IWindowNotificationHandler* handler);
    // The handler's registration for this one object (nullptr: its registration for every object).
    void UnregisterEvent(IWindowNotificationHandler* handler, TObject* object);
    // The handler's registrations for this class.
    void UnregisterClassEvent(IWindowNotificationHandler* handler, int32_t classId);

    // Reaches every handler with a matching registration once. Handlers may register and unregister
    // while they are called. A failing handler is traced and the others are still reached. Select and
    // go-to announcements of an object also enter the object history.
    void Notify(TNotificationMessage kind, TObject* object, TObject* sender = nullptr);

    // Receives every posted delivery; the desktop program posts them to its main thread. Without a
    // dispatcher posted registrations are called directly. A queued delivery whose registration is
    // removed before it runs calls nothing; unregister on the thread that runs the deliveries to be
    // sure that no call follows.
    void SetPostDispatcher(TPostDispatcher dispatcher);

    // The lock of a thread that changes model objects: recursive, held for a whole transaction and
    // taken before the database-client lock. Posted deliveries of the notifications that the holder
    // raises meanwhile are held and go to the dispatcher, in order, at the outermost Unlock, so that
    // receivers never see a change half made. Direct registrations are still called at once: they are
    // the object model's own bookkeeping.
    void Lock() ACQUIRE();
    // Takes the lock only when it is free at once (or already held by this thread).
    [[nodiscard]] bool TryLock() TRY_ACQUIRE(true);
    // The same; when the lock is held by another thread the waiter is kept, and the holder calls it
    // after its outermost Unlock. A try that fails always finds its release: the two meet under one
    // mutex, and the release looks at the waiters only after it let the lock go.
    [[nodiscard]] bool TryLockOrWait(IWindowNotifierReleaseWaiter& waiter) TRY_ACQUIRE(true);
    // Forgets the waiter, and returns once no other thread is calling it: call it before the waiter
    // goes, after whatever makes it try the lock has stopped.
    void RemoveReleaseWaiter(IWindowNotifierReleaseWaiter& waiter);
    void Unlock() RELEASE();
    // Whether the calling thread holds the lock (at any depth).
    bool IsHeldByThisThread() const {
        return FTransactionOwner.load(std::memory_order_relaxed) == std::this_thread::get_id();
    }
    // The same, so that std::unique_lock and std::lock_guard work over the notifier.
    void lock() ACQUIRE() { Lock(); }
    void unlock() RELEASE() { Unlock(); }
    [[nodiscard]] bool try_lock() TRY_ACQUIRE(true) { return TryLock(); }

    // The objects announced as selected, for going back and forward.
    TObjectHistory& GetHistory() { return *FHistory; }

    // A use reference on the object of a notification still on its way; its end gives the reference
    // back. The storage that frees the object first detaches the hold (ForgetObjects): from then on it
    // names no object and gives nothing back. Made and ended on any thread.
    class TObjectHold {
    public:
        ~TObjectHold();
        TObjectHold(const TObjectHold&) = delete;
        TObjectHold& operator=(const TObjectHold&) = delete;
        // The object, or none once its storage has let it go.
        TObject* GetObject() const;

    private:
        friend class TWindowNotifier;
        TObjectHold(std::shared_ptr<TState> state, TObject* object, bool referenced);
        std::shared_ptr<TState> FState;
        TObject* FObject;
        // Whether the notifier took a reference that the end gives back.
        bool FReferenced;
    };
    // Holds the object until the hold ends; none for no object.
    std::unique_ptr<TObjectHold> HoldObject(TObject* object);

    // The storage that frees these objects whatever their use counts calls this first, holding the
    // notifier's lock and with no delivery of them running on another thread: the deliveries and holds
    // still waiting let them go without giving back their references (their handlers are not called),
    // the history drops them, and the registrations for them go, so that nothing reaches a freed object
    // or a newer one at its address.
    void ForgetObjects(const std::unordered_set<const TObject*>& objects);

    // Keep an object alive while a hold or the history names it (the object model takes a reference on
    // persistent objects). Answers whether it took one: only then is UnlockObject called for it.
    virtual bool LockObject(TObject* object);
    virtual void UnlockObject(TObject* object);
    // Whether an object the notifier keeps alive has been deleted meanwhile (the history skips it).
    virtual bool IsObjectDestroyed(const TObject* object) const;

protected:
    // The class of an object and the class tree, known to the object model: the base knows no classes.
    virtual int32_t ClassIdOf(const TObject* object) const;
    virtual bool ClassInheritsFrom(int32_t classId, int32_t ancestorId) const;

private:
    struct TRegistration;
    struct TPostedDelivery;

    void Register(TRegistration registration);
    // Hands a delivery to the dispatcher, or runs it when there is none any more.
    void Dispatch(const std::shared_ptr<TPostedDelivery>& delivery);
    // Keeps a posted delivery for the outermost Unlock when this thread holds the lock; false when not.
    bool HoldForUnlock(std::shared_ptr<TPostedDelivery>& delivery);

    std::shared_ptr<TState> FState;
    // Recursive through its owner and depth rather than a recursive mutex: taking it again on the
    // holder's thread (a storage's lock inside another storage's transaction) touches no mutex, so
    // it orders nothing against the locks taken meanwhile.
    std::mutex FTransactionLock;
    std::atomic<std::thread::id> FTransactionOwner{};
    int32_t FTransactionDepth GUARDED_BY(this) = 0;
    // Posted deliveries raised by the lock's holder; only the holder's thread touches them.
    std::vector<std::shared_ptr<TPostedDelivery>> FHeld GUARDED_BY(this);
    std::unique_ptr<TObjectHistory> FHistory;
    // The waiters whose try failed, and those being called (with the calling thread).
    TMutex FWaitersLock;
    std::condition_variable FWaitersCalled;
    std::vector<IWindowNotifierReleaseWaiter*> FWaiters GUARDED_BY(FWaitersLock);
    std::vector<std::pair<IWindowNotifierReleaseWaiter*, std::thread::id>> FCalling GUARDED_BY(FWaitersLock);
};

// The process's notifier; the object model replaces it with its own at start-up (the old one is freed,
// so nobody may hold it across the replacement). nullptr brings back a plain notifier.
TWindowNotifier& WindowNotifier();
void SetWindowNotifier(std::unique_ptr<TWindowNotifier> notifier);

// The process notifier's lock for a scope.
class SCOPED_CAPABILITY TWindowNotifierLock {
public:
    TWindowNotifierLock() ACQUIRE(WindowNotifier()) : FNotifier(WindowNotifier()) { FNotifier.Lock(); }
    ~TWindowNotifierLock() RELEASE() { FNotifier.Unlock(); }
    TWindowNotifierLock(const TWindowNotifierLock&) = delete;
    TWindowNotifierLock& operator=(const TWindowNotifierLock&) = delete;

private:
    TWindowNotifier& FNotifier;
};

} // namespace kord
