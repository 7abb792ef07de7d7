#include "rtl/WindowNotifier.h"

#include "rtl/ObjectHistory.h"
#include "rtl/Trace.h"

#include <algorithm>
#include <atomic>
#include <unordered_map>
#include <unordered_set>
#include <utility>
#include <vector>

namespace kord {

struct TWindowNotifier::TRegistration {
    enum TTarget {
        rtObject,
        rtEveryObject,
        rtClass
    };
    TTarget Target = rtObject;
    uint32_t Mask = 0;
    TObject* Object = nullptr;
    int32_t ClassId = -1;
    bool WithDescendants = false;
    IWindowNotificationHandler* Handler = nullptr;
    bool Posted = false;
    uint64_t Serial = 0;

    bool SameTarget(const TRegistration& other) const {
        return Target == other.Target && Handler == other.Handler && Object == other.Object &&
               ClassId == other.ClassId && WithDescendants == other.WithDescendants;
    }
};

// Shared with queued deliveries so that they can outlive a replaced notifier harmlessly.
struct TWindowNotifier::TState {
    TMutex Mutex;
    TWindowNotifier* Owner GUARDED_BY(Mutex) = nullptr;
    std::unordered_map<TObject*, std::vector<TRegistration>> ByObject GUARDED_BY(Mutex);
    std::vector<TRegistration> ByClass GUARDED_BY(Mutex); // class registrations and those for every object
    std::unordered_set<uint64_t> LiveSerials GUARDED_BY(Mutex);
    // Read without the mutex, so that a notice nobody can hear costs no lock and no look-up (temporary
    // objects send one at every change): the kinds that registrations by class and those for every
    // object take, and how many registrations name an object.
    std::atomic<uint32_t> ClassKinds{0};
    std::atomic<uint32_t> EveryObjectKinds{0};
    std::atomic<size_t> ObjectRegistrations{0};
    // Whether a class descends from another, as the object model answered (its class tree does not
    // change): a notice asks it once per pair of classes, not at every change of an object.
    std::unordered_map<uint64_t, bool> Inherits GUARDED_BY(Mutex);
    uint64_t NextSerial GUARDED_BY(Mutex) = 1;
    TPostDispatcher Dispatcher GUARDED_BY(Mutex);
    // Every hold that still names its object, by object.
    std::unordered_multimap<const TObject*, TObjectHold*> Holds GUARDED_BY(Mutex);

    bool AnyLive(const std::vector<uint64_t>& serials) const REQUIRES(Mutex) {
        for (uint64_t serial : serials)
            if (LiveSerials.count(serial) > 0) return true;
        return false;
    }
    void CountRegistered() REQUIRES(Mutex) {
        uint32_t byClass = 0, everyObject = 0;
        for (const TRegistration& r : ByClass)
            (r.Target == TRegistration::rtClass ? byClass : everyObject) |= r.Mask;
        ClassKinds.store(byClass, std::memory_order_release);
        EveryObjectKinds.store(everyObject, std::memory_order_release);
        ObjectRegistrations.store(LiveSerials.size() - ByClass.size(), std::memory_order_release);
    }
};

namespace {

// One call of one handler for one notification, covering all of its matching registrations.
struct TDelivery {
    IWindowNotificationHandler* Handler = nullptr;
    bool Posted = false;
    std::vector<uint64_t> Serials;
};

void CallHandler(IWindowNotificationHandler* handler, TObject* sender, TNotificationMessage kind,
                 TObject* object) noexcept {
    try {
        handler->Notification(sender, kind, object);
    } catch (...) {
        TraceException("Window notification handler failed");
    }
}

} // namespace

// Holds the object from queueing until the delivery has run or the dispatcher has dropped it.
struct TWindowNotifier::TPostedDelivery {
    std::shared_ptr<TState> State;
    TDelivery Delivery;
    TObject* Sender = nullptr;
    TNotificationMessage Kind = nmChanged;
    // None for a notification without an object.
    std::unique_ptr<TObjectHold> Hold;
    std::atomic<bool> Ran{false};

    void Run() noexcept {
        if (Ran.exchange(true)) return;
        TObject* object = Hold ? Hold->GetObject() : nullptr;
        bool live;
        {
            TLockGuard lock(State->Mutex);
            // An object whose storage let it go is not announced.
            live = State->Owner != nullptr && State->AnyLive(Delivery.Serials) && (!Hold || object);
        }
        if (live) CallHandler(Delivery.Handler, Sender, Kind, object);
        Hold.reset();
    }
};

TWindowNotifier::TObjectHold::TObjectHold(std::shared_ptr<TState> state, TObject* object, bool referenced)
    : FState(std::move(state)), FObject(object), FReferenced(referenced) {
    TLockGuard lock(FState->Mutex);
    FState->Holds.emplace(object, this);
}

TWindowNotifier::TObjectHold::~TObjectHold() {
    TWindowNotifier* owner = nullptr;
    TObject* object = nullptr;
    {
        TLockGuard lock(FState->Mutex);
        if (!FObject) return;
        object = std::exchange(FObject, nullptr);
        auto [first, last] = FState->Holds.equal_range(object);
        for (auto it = first; it != last; ++it)
            if (it->second == this) {
                FState->Holds.erase(it);
                break;
            }
        owner = FState->Owner;
    }
    // Outside the mutex: giving back the last reference of a deleted object frees it, which takes the
    // storage's locks.
    if (!owner || !FReferenced) return;
    try {
        owner->UnlockObject(object);
    } catch (...) {
        TraceException("Cannot release the object of a window notification");
    }
}

TObject* TWindowNotifier::TObjectHold::GetObject() const {
    TLockGuard lock(FState->Mutex);
    return FObject;
}

std::unique_ptr<TWindowNotifier::TObjectHold> TWindowNotifier::HoldObject(TObject* object) {
    if (!object) return nullptr;
    const bool referenced = LockObject(object);
    return std::unique_ptr<TObjectHold>(new TObjectHold(FState, object, referenced));
}

void TWindowNotifier::ForgetObjects(const std::unordered_set<const TObject*>& objects) {
    if (objects.empty()) return;
    {
        TLockGuard lock(FState->Mutex);
        for (auto it = FState->Holds.begin(); it != FState->Holds.end();) {
            if (objects.count(it->first) == 0) {
                ++it;
                continue;
            }
            it->second->FObject = nullptr;
            it = FState->Holds.erase(it);
        }
        for (auto it = FState->ByObject.begin(); it != FState->ByObject.end();) {
            if (objects.count(it->first) == 0) {
                ++it;
                continue;
            }
            for (const auto& registration : it->second)
                FState->LiveSerials.erase(registration.Serial);
            it = FState->ByObject.erase(it);
        }
        FState->CountRegistered();
    }
    FHistory->Forget(objects);
}

TWindowNotifier::TWindowNotifier()
    : FState(std::make_shared<TState>()), FHistory(std::make_unique<TObjectHistory>(*this)) {
    FState->Owner = this;
}

// A derived notifier is gone by now: what the history and the held deliveries keep is forgotten, not
// released (their objects' storage may be gone too at the process's end).
TWindowNotifier::~TWindowNotifier() {
    FHistory->Forget();
    TLockGuard lock(FState->Mutex);
    FState->Owner = nullptr;
    FState->ByObject.clear();
    FState->ByClass.clear();
    FState->LiveSerials.clear();
    FState->CountRegistered();
    FState->Dispatcher = nullptr;
}

void TWindowNotifier::Register(TRegistration registration) {
    TLockGuard lock(FState->Mutex);
    auto& list = registration.Target == TRegistration::rtObject ? FState->ByObject[registration.Object]
                                                                : FState->ByClass;
    for (auto& existing : list)
        if (existing.SameTarget(registration)) {
            existing.Mask |= registration.Mask;
            existing.Posted = registration.Posted;
            FState->CountRegistered();
            return;
        }
    registration.Serial = FState->NextSerial++;
    FState->LiveSerials.insert(registration.Serial);
    list.push_back(registration);
    FState->CountRegistered();
}

void TWindowNotifier::RegisterEvent(uint32_t mask, TObject* object, IWindowNotificationHandler* handler,
                                    bool posted) {
    if (!handler) return;
    TRegistration r;
    r.Target = object ? TRegistration::rtObject : TRegistration::rtEveryObject;
    r.Mask = mask;
    r.Object = object;
    r.Handler = handler;
    r.Posted = posted;
    Register(r);
}

void TWindowNotifier::RegisterEvent(uint32_t mask, int32_t classId, bool withDescendants,
                                    IWindowNotificationHandler* handler, bool posted) {
    if (!handler) return;
    TRegistration r;
    r.Target = TRegistration::rtClass;
    r.Mask = mask;
    r.ClassId = classId;
    r.WithDescendants = withDescendants;
    r.Handler = handler;
    r.Posted = posted;
    Register(r);
}

void TWindowNotifier::UnregisterEvent(IWindowNotificationHandler* handler) {
    TLockGuard lock(FState->Mutex);
    auto drop = [&](std::vector<TRegistration>& list) REQUIRES(FState->Mutex) {
        std::erase_if(list, [&](const TRegistration& r) REQUIRES(FState->Mutex) {
            if (r.Handler != handler) return false;
            FState->LiveSerials.erase(r.Serial);
            return true;
        });
    };
    for (auto it = FState->ByObject.begin(); it != FState->ByObject.end();) {
        drop(it->second);
        it = it->second.empty() ? FState->ByObject.erase(it) : std::next(it);
    }
    drop(FState->ByClass);
    FState->CountRegistered();
}

void TWindowNotifier::UnregisterEvent(IWindowNotificationHandler* handler, TObject* object) {
    TLockGuard lock(FState->Mutex);
    if (!object) {
        std::erase_if(FState->ByClass, [&](const TRegistration& r) REQUIRES(FState->Mutex) {
            if (r.Handler != handler || r.Target != TRegistration::rtEveryObject) return false;
            FState->LiveSerials.erase(r.Serial);
            return true;
        });
        FState->CountRegistered();
        return;
    }
    auto it = FState->ByObject.find(object);
    if (it == FState->ByObject.end()) return;
    std::erase_if(it->second, [&](const TRegistration& r) REQUIRES(FState->Mutex) {
        if (r.Handler != handler) return false;
        FState->LiveSerials.erase(r.Serial);
        return true;
    });
    if (it->second.empty()) FState->ByObject.erase(it);
    FState->CountRegistered();
}

void TWindowNotifier::UnregisterClassEvent(IWindowNotificationHandler* handler, int32_t classId) {
    TLockGuard lock(FState->Mutex);
    std::erase_if(FState->ByClass, [&](const TRegistration& r) REQUIRES(FState->Mutex) {
        if (r.Handler != handler || r.Target != TRegistration::rtClass || r.ClassId != classId) return false;
        FState->LiveSerials.erase(r.Serial);
        return true;
    });
    FState->CountRegistered();
}

void TWindowNotifier::Notify(TNotificationMessage kind, TObject* object, TObject* sender) {
    const uint32_t bit = NotificationReachMask(kind);
    if ((kind == nmShowOrSelect || kind == nmGoTo) && object && sender != FHistory.get())
        FHistory->Add(object);
    const uint32_t classKinds = FState->ClassKinds.load(std::memory_order_acquire);
    if (!((classKinds | FState->EveryObjectKinds.load(std::memory_order_acquire)) & bit) &&
        (!object || FState->ObjectRegistrations.load(std::memory_order_acquire) == 0))
        return;
    // The class hooks belong to the object model; they are asked outside the registry's mutex, and only
    // when some handler listens by class for this kind of notice.
    const int32_t classId = object && (classKinds & bit) ? ClassIdOf(object) : -1;
    const auto pair = [classId](int32_t ancestorId) {
        return static_cast<uint64_t>(static_cast<uint32_t>(classId)) << 32 |
               static_cast<uint32_t>(ancestorId);
    };
    std::vector<TRegistration> matches;
    std::vector<TRegistration> classCandidates;
    TPostDispatcher dispatcher;
    {
        TLockGuard lock(FState->Mutex);
        if (object) {
            auto it = FState->ByObject.find(object);
            if (it != FState->ByObject.end())
                for (auto& r : it->second)
                    if (r.Mask & bit) matches.push_back(r);
        }
        for (auto& r : FState->ByClass) {
            if (!(r.Mask & bit)) continue;
            if (r.Target == TRegistration::rtEveryObject) {
                matches.push_back(r);
            } else if (classId >= 0) {
                if (r.ClassId == classId) {
                    matches.push_back(r);
                } else if (r.WithDescendants) {
                    auto known = FState->Inherits.find(pair(r.ClassId));
                    if (known == FState->Inherits.end())
                        classCandidates.push_back(r);
                    else if (known->second)
                        matches.push_back(r);
                }
            }
        }
        if (!matches.empty() || !classCandidates.empty()) dispatcher = FState->Dispatcher;
    }
    if (!classCandidates.empty()) {
        std::vector<std::pair<uint64_t, bool>> answers;
        for (auto& r : classCandidates) {
            const bool inherits = ClassInheritsFrom(classId, r.ClassId);
            answers.emplace_back(pair(r.ClassId), inherits);
            if (inherits) matches.push_back(r);
        }
        TLockGuard lock(FState->Mutex);
        FState->Inherits.insert(answers.begin(), answers.end());
    }
    if (matches.empty()) return;

    // One delivery per handler, even when it registered for the object and for its class.
    std::vector<TDelivery> deliveries;
    for (auto& r : matches) {
        auto it = std::find_if(deliveries.begin(), deliveries.end(),
                               [&](const TDelivery& d) { return d.Handler == r.Handler; });
        if (it == deliveries.end()) {
            deliveries.push_back(TDelivery{r.Handler, r.Posted, {r.Serial}});
        } else {
            it->Posted = it->Posted || r.Posted;
            it->Serials.push_back(r.Serial);
        }
    }

    for (auto& d : deliveries) {
        if (d.Posted && dispatcher) {
            auto posted = std::make_shared<TPostedDelivery>();
            posted->State = FState;
            posted->Delivery = std::move(d);
            posted->Sender = sender;
            posted->Kind = kind;
            try {
                posted->Hold = HoldObject(object);
            } catch (...) {
                TraceException("Cannot hold the object of a window notification");
                continue;
            }
            if (!HoldForUnlock(posted)) Dispatch(posted);
            continue;
        }
        bool live;
        {
            TLockGuard lock(FState->Mutex);
            live = FState->AnyLive(d.Serials);
        }
        if (live) CallHandler(d.Handler, sender, kind, object);
    }
}

void TWindowNotifier::Dispatch(const std::shared_ptr<TPostedDelivery>& delivery) {
    TPostDispatcher dispatcher;
    {
        TLockGuard lock(FState->Mutex);
        dispatcher = FState->Dispatcher;
    }
    if (!dispatcher) {
        delivery->Run();
        return;
    }
    try {
        dispatcher([delivery] { delivery->Run(); });
    } catch (...) {
        TraceException("Cannot post a window notification");
    }
}

// Only the holder's thread finds its own id as the owner, so the lock is held when the check passes;
// the analysis cannot follow that run-time test.
bool TWindowNotifier::HoldForUnlock(std::shared_ptr<TPostedDelivery>& delivery) NO_THREAD_SAFETY_ANALYSIS {
    if (FTransactionOwner.load(std::memory_order_relaxed) != std::this_thread::get_id()) return false;
    FHeld.push_back(std::move(delivery));
    return true;
}

void TWindowNotifier::SetPostDispatcher(TPostDispatcher dispatcher) {
    TLockGuard lock(FState->Mutex);
    FState->Dispatcher = std::move(dispatcher);
}

void TWindowNotifier::Lock() {
    const auto self = std::this_thread::get_id();
    // Only this thread stores its own id here, so seeing it means this thread holds the lock.
    if (FTransactionOwner.load(std::memory_order_relaxed) != self) {
        FTransactionLock.lock();
        FTransactionOwner.store(self, std::memory_order_relaxed);
    }
    ++FTransactionDepth;
}

bool TWindowNotifier::TryLock() {
    const auto self = std::this_thread::get_id();
    if (FTransactionOwner.load(std::memory_order_relaxed) != self) {
        if (!FTransactionLock.try_lock()) return false;
        FTransactionOwner.store(self, std::memory_order_relaxed);
    }
    ++FTransactionDepth;
    return true;
}

void TWindowNotifier::Unlock() {
    if (FTransactionDepth > 1) {
        --FTransactionDepth;
        return;
    }
    // Still under the lock, so that what was held goes out before anything the next holder announces;
    // a delivery run here (no dispatcher) may announce more, which is held and sent in turn.
    while (!FHeld.empty()) {
        auto held = std::exchange(FHeld, {});
        for (auto& delivery : held)
            Dispatch(delivery);
    }
    FTransactionDepth = 0;
    FTransactionOwner.store(std::thread::id(), std::memory_order_relaxed);
    FTransactionLock.unlock();
    // After the release: a try that failed before it registered under FWaitersLock first, and one
    // that comes later finds the lock free (or held by a thread that looks here in turn).
    const auto self = std::this_thread::get_id();
    std::vector<IWindowNotifierReleaseWaiter*> waiters;
    {
        TLockGuard lock(FWaitersLock);
        if (FWaiters.empty()) return;
        waiters.swap(FWaiters);
        for (auto* waiter : waiters)
            FCalling.emplace_back(waiter, self);
    }
    for (auto* waiter : waiters) {
        try {
            waiter->LockReleased();
        } catch (...) {
            TraceException("Work waiting for the window notifier failed");
        }
        TLockGuard lock(FWaitersLock);
        FCalling.erase(std::find(FCalling.begin(), FCalling.end(), std::make_pair(waiter, self)));
        FWaitersCalled.notify_all();
    }
}

bool TWindowNotifier::TryLockOrWait(IWindowNotifierReleaseWaiter& waiter) {
    TLockGuard lock(FWaitersLock);
    if (TryLock()) return true;
    if (std::find(FWaiters.begin(), FWaiters.end(), &waiter) == FWaiters.end()) FWaiters.push_back(&waiter);
    return false;
}

void TWindowNotifier::RemoveReleaseWaiter(IWindowNotifierReleaseWaiter& waiter) {
    const auto self = std::this_thread::get_id();
    TLockGuard lock(FWaitersLock);
    std::erase(FWaiters, &waiter);
    // A call on this very thread is the caller's own frame; waiting for it would never end.
    while (std::any_of(FCalling.begin(), FCalling.end(),
                       [&](const auto& call) { return call.first == &waiter && call.second != self; }))
        FWaitersLock.Wait(FWaitersCalled);
}

int32_t TWindowNotifier::ClassIdOf(const TObject*) const {
    return -1;
}

bool TWindowNotifier::ClassInheritsFrom(int32_t classId, int32_t ancestorId) const {
    return classId == ancestorId;
}

bool TWindowNotifier::LockObject(TObject*) {
    return true;
}

void TWindowNotifier::UnlockObject(TObject*) {}

bool TWindowNotifier::IsObjectDestroyed(const TObject*) const {
    return false;
}

namespace {

std::mutex GNotifierMutex;
std::unique_ptr<TWindowNotifier> GNotifier;
std::atomic<TWindowNotifier*> GCurrentNotifier{nullptr};

} // namespace

TWindowNotifier& WindowNotifier() {
    if (auto* current = GCurrentNotifier.load(std::memory_order_acquire)) return *current;
    std::lock_guard lock(GNotifierMutex);
    if (!GNotifier) GNotifier = std::make_unique<TWindowNotifier>();
    GCurrentNotifier.store(GNotifier.get(), std::memory_order_release);
    return *GNotifier;
}

void SetWindowNotifier(std::unique_ptr<TWindowNotifier> notifier) {
    std::unique_ptr<TWindowNotifier> old;
    {
        std::lock_guard lock(GNotifierMutex);
        old = std::move(GNotifier);
        GNotifier = std::move(notifier);
        GCurrentNotifier.store(GNotifier.get(), std::memory_order_release);
    }
}

} // namespace kord
