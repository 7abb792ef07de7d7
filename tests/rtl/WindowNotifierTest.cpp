/*
 * Tests the registry that tells handlers about events on objects. Registrations name an object, a
 * class with or without its descendants, or every object; Notify matches them, calls direct
 * handlers at once and hands posted ones to a dispatcher. A posted delivery keeps its object
 * locked until it has run or been dropped, and those raised under the notifier's lock wait for the
 * outermost unlock. The object history listens to the same notices and holds what it remembers.
 * Most tests use a notifier with a tiny class tree and counted locks, and a handler that records
 * its calls.
 */
#include "rtl/WindowNotifier.h"

#include "rtl/ObjectHistory.h"

#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <mutex>
#include <set>
#include <stdexcept>
#include <string>
#include <thread>
#include <tuple>
#include <vector>

using namespace kord;

namespace {

// The smallest object that can be announced: its class id is all the test notifier asks of it.
struct TItem : TObject {
    explicit TItem(int32_t classId) : ClassId(classId) {}
    int32_t ClassId;
};

// Classes 1 <- 2 <- 3 (3 descends from 2, which descends from 1); 5 stands alone.
class TTestNotifier : public TWindowNotifier {
public:
    // Reports its destruction through a flag owned by the test, which can still be read after the
    // notifier is gone.
    ~TTestNotifier() override {
        if (Destroyed) *Destroyed = true;
    }
    // Locks minus unlocks per object: 0 means balanced, and a release too many shows as a negative
    // count.
    std::map<TObject*, int> Locks;
    // Recorders can write into the same log, which shows how locks and handler calls interleave.
    std::vector<std::string> Log;
    bool* Destroyed = nullptr;

protected:
    int32_t ClassIdOf(const TObject* object) const override {
        // The cast is unchecked, so objects announced through this notifier have to be TItem.
        return static_cast<const TItem*>(object)->ClassId;
    }
    // Climbs from the class to its parents until it meets the ancestor or runs out: 3 reaches 1 by
    // way of 2, while 5 has no parent and matches itself alone. A class counts as inheriting from
    // itself.
    bool ClassInheritsFrom(int32_t classId, int32_t ancestorId) const override {
        static const std::map<int32_t, int32_t> parent{{2, 1}, {3, 2}};
        for (;;) {
            if (classId == ancestorId) return true;
            auto it = parent.find(classId);
            if (it == parent.end()) return false;
            classId = it->second;
        }
    }
    bool LockObject(TObject* object) override {
        ++Locks[object];
        Log.push_back("lock");
        return true;
    }
    void UnlockObject(TObject* object) override {
        --Locks[object];
        Log.push_back("unlock");
    }
};

// Notes each call before running OnCall, so a call counts even when OnCall throws. With a log
// given, its name goes there as well, to compare the order among several recorders.
struct TRecorder : IWindowNotificationHandler {
    explicit TRecorder(std::vector<std::string>* log = nullptr, std::string name = {})
        : Log(log), Name(std::move(name)) {}
    void Notification(TObject* sender, TNotificationMessage kind, TObject* object) override {
        Calls.emplace_back(sender, kind, object);
        if (Log) Log->push_back(Name);
        if (OnCall) OnCall();
    }
    std::vector<std::tuple<TObject*, TNotificationMessage, TObject*>> Calls;
    std::vector<std::string>* Log;
    std::string Name;
    std::function<void()> OnCall;
};

} // namespace

TEST(WindowNotifier, ObjectClassAndEveryObjectRegistrationsWithMasks) {
    TTestNotifier notifier;
    TItem a(3), b(1), c(5), d(2), sender(1);
    TRecorder forObject, forClassTree, forClassOnly, forEverything;
    // Four scopes side by side: one object, class 2 with descendants, class 2 alone, and every
    // object, which a null object stands for.
    notifier.RegisterEvent(NotificationMask(nmChanged), &a, &forObject);
    notifier.RegisterEvent(AllNotificationsMask, 2, true, &forClassTree);
    notifier.RegisterEvent(AllNotificationsMask, 2, false, &forClassOnly);
    notifier.RegisterEvent(NotificationMask(nmDestroyed), nullptr, &forEverything);

    notifier.Notify(nmChanged, &a, &sender);
    notifier.Notify(nmCreated, &a);
    notifier.Notify(nmChanged, &b);   // an ancestor of class 2 is not a descendant
    notifier.Notify(nmChanged, &d);   // class 2 itself
    notifier.Notify(nmDestroyed, &c); // unrelated class

    ASSERT_EQ(forObject.Calls.size(), 1u);
    EXPECT_EQ(forObject.Calls[0],
              std::make_tuple(static_cast<TObject*>(&sender), nmChanged, static_cast<TObject*>(&a)));
    // Object a changed, a created and d changed: a is of class 3 below 2, and d is of class 2
    // itself.
    ASSERT_EQ(forClassTree.Calls.size(), 3u);
    EXPECT_EQ(std::get<2>(forClassTree.Calls[0]), &a);
    EXPECT_EQ(std::get<1>(forClassTree.Calls[1]), nmCreated);
    EXPECT_EQ(std::get<2>(forClassTree.Calls[2]), &d);
    // Without descendants the two notices about a, of class 3, fall away and d remains.
    ASSERT_EQ(forClassOnly.Calls.size(), 1u);
    EXPECT_EQ(std::get<2>(forClassOnly.Calls[0]), &d);
    ASSERT_EQ(forEverything.Calls.size(), 1u);
    EXPECT_EQ(std::get<2>(forEverything.Calls[0]), &c);
}

// Whether anybody listens is known without the registry's lock: it has to follow every registration
// and removal, and a class's answer, once known, has to hold for each later notice of that class.
TEST(WindowNotifier, NoticesFollowRegistrationsAsTheyComeAndGo) {
    TTestNotifier notifier;
    TItem a(3), b(1);
    TRecorder byObject, byClass;
    // Nobody listens yet. If the notifier remembers that answer, the registration that follows has
    // to overturn it.
    notifier.Notify(nmChanged, &a);
    notifier.RegisterEvent(NotificationMask(nmChanged), &a, &byObject);
    notifier.Notify(nmChanged, &a);
    notifier.RegisterEvent(NotificationMask(nmCreated), 2, true, &byClass);
    notifier.RegisterEvent(NotificationMask(nmChanged), 2, true, &byClass); // widens the same registration
    // The second round repeats the classes of the first, so it also checks an answer that is
    // already known, both the yes for class 3 and the no for class 1.
    for (int i = 0; i < 2; ++i) {
        notifier.Notify(nmChanged, &a); // class 3 descends from 2
        notifier.Notify(nmChanged, &b); // class 1 does not
    }
    notifier.UnregisterEvent(&byObject, &a);
    notifier.UnregisterClassEvent(&byClass, 2);
    // With both registrations gone this must reach nobody; the counts below would be one higher
    // otherwise.
    notifier.Notify(nmChanged, &a);
    // The same handler returns for every object, so class 1, which had no listener so far, now has
    // one.
    notifier.RegisterEvent(NotificationMask(nmChanged), nullptr, &byObject);
    notifier.Notify(nmChanged, &b);

    EXPECT_EQ(byObject.Calls.size(), 4u); // once alone, twice beside the class, once for every object
    EXPECT_EQ(std::get<2>(byObject.Calls.back()), &b);
    ASSERT_EQ(byClass.Calls.size(), 2u);
    EXPECT_EQ(std::get<2>(byClass.Calls[1]), &a);
}

TEST(WindowNotifier, OneCallPerHandlerAndUnregisterByObjectOrWhole) {
    TTestNotifier notifier;
    TItem a(3), b(3);
    TRecorder handler;
    notifier.RegisterEvent(AllNotificationsMask, &a, &handler);
    notifier.RegisterEvent(AllNotificationsMask, 3, false, &handler);
    notifier.Notify(nmChanged, &a);
    // Both the object and the class registration match, yet the handler is called once per notice.
    EXPECT_EQ(handler.Calls.size(), 1u);

    // Removes the registration for this object only; the one for class 3 stays.
    notifier.UnregisterEvent(&handler, &a);
    notifier.Notify(nmChanged, &a); // still registered for the class
    notifier.Notify(nmChanged, &b);
    EXPECT_EQ(handler.Calls.size(), 3u);

    notifier.UnregisterClassEvent(&handler, 3);
    notifier.Notify(nmChanged, &b);
    EXPECT_EQ(handler.Calls.size(), 3u);

    notifier.RegisterEvent(AllNotificationsMask, &a, &handler);
    // Without an object the handler's registrations go altogether.
    notifier.UnregisterEvent(&handler);
    notifier.Notify(nmChanged, &a);
    EXPECT_EQ(handler.Calls.size(), 3u);
}

TEST(WindowNotifier, HandlersMayRegisterAndUnregisterDuringDeliveryAndFailuresDoNotStopOthers) {
    TTestNotifier notifier;
    TItem a(3);
    TRecorder first, removed, added, afterFailure;
    // The object registration is reached before the class registrations.
    notifier.RegisterEvent(AllNotificationsMask, &a, &first);
    notifier.RegisterEvent(AllNotificationsMask, 3, false, &removed);
    notifier.RegisterEvent(AllNotificationsMask, 3, true, &afterFailure);
    // Changes the registry in the middle of a delivery: a handler still to come is removed, the
    // running one removes itself, a new one is added, and then the call fails.
    first.OnCall = [&] {
        notifier.UnregisterEvent(&removed);
        notifier.UnregisterEvent(&first);
        notifier.RegisterEvent(AllNotificationsMask, &a, &added);
        throw std::runtime_error("handler failure");
    };

    // The failure of a handler is kept from the code that raised the notice.
    EXPECT_NO_THROW(notifier.Notify(nmChanged, &a));
    EXPECT_EQ(first.Calls.size(), 1u);
    // Matched when the notice was raised but unregistered before its turn, so it must not be
    // called: its owner may be gone by then.
    EXPECT_EQ(removed.Calls.size(), 0u);
    // A handler added during a delivery has to wait for the next notice.
    EXPECT_EQ(added.Calls.size(), 0u);
    EXPECT_EQ(afterFailure.Calls.size(), 1u);

    notifier.Notify(nmChanged, &a);
    EXPECT_EQ(first.Calls.size(), 1u);
    EXPECT_EQ(added.Calls.size(), 1u);
}

TEST(WindowNotifier, PostedDeliveriesHoldTheObjectAndSkipHandlersUnregisteredMeanwhile) {
    TTestNotifier notifier;
    std::vector<std::function<void()>> queue;
    // Stands in for a message loop: posted calls pile up here until the test runs them.
    notifier.SetPostDispatcher([&](std::function<void()> call) { queue.push_back(std::move(call)); });
    TItem a(3), sender(1);
    TRecorder window(&notifier.Log, "window"), method(&notifier.Log, "method");
    // The last argument makes this a posted registration; the next one is direct.
    notifier.RegisterEvent(AllNotificationsMask, &a, &window, true);
    notifier.RegisterEvent(AllNotificationsMask, &a, &method);

    notifier.Notify(nmDestroyed, &a, &sender);
    EXPECT_EQ(method.Calls.size(), 1u);
    EXPECT_TRUE(window.Calls.empty());
    ASSERT_EQ(queue.size(), 1u);
    // The waiting delivery holds the object, so that the handler can still use it after a notice
    // of its destruction.
    EXPECT_EQ(notifier.Locks[&a], 1);

    for (auto& call : queue)
        call();
    // Cleared before the counts are read, so that a release made when the call object is destroyed
    // counts too.
    queue.clear();
    ASSERT_EQ(window.Calls.size(), 1u);
    EXPECT_EQ(window.Calls[0],
              std::make_tuple(static_cast<TObject*>(&sender), nmDestroyed, static_cast<TObject*>(&a)));
    EXPECT_EQ(notifier.Locks[&a], 0);
    // The object is locked before the direct handler runs, and released after the posted one is
    // done.
    EXPECT_EQ(notifier.Log, (std::vector<std::string>{"lock", "method", "window", "unlock"}));

    // Unregistered between queueing and delivery: not called, object released all the same.
    notifier.Notify(nmChanged, &a);
    // The delivery is already queued, so it has to look again for the registration when it runs.
    notifier.UnregisterEvent(&window);
    for (auto& call : queue)
        call();
    queue.clear();
    EXPECT_EQ(window.Calls.size(), 1u);
    EXPECT_EQ(notifier.Locks[&a], 0);

    // A delivery the dispatcher drops releases the object too.
    notifier.RegisterEvent(AllNotificationsMask, &a, &window, true);
    notifier.Notify(nmChanged, &a);
    EXPECT_EQ(notifier.Locks[&a], 1);
    // Destroys the call without running it. The lock belongs to the call object, so it is given
    // back here as well.
    queue.clear();
    EXPECT_EQ(notifier.Locks[&a], 0);
    EXPECT_EQ(window.Calls.size(), 1u);

    // Without a dispatcher a posted registration is called at once.
    notifier.SetPostDispatcher(nullptr);
    notifier.Notify(nmChanged, &a);
    EXPECT_EQ(window.Calls.size(), 2u);
    EXPECT_EQ(notifier.Locks[&a], 0);
}

TEST(WindowNotifier, GlobalInstanceIsReplacedAndTheOldOneFreed) {
    bool firstDestroyed = false;
    auto first = std::make_unique<TTestNotifier>();
    first->Destroyed = &firstDestroyed;
    // Ownership moves into the global slot, so the address is kept for the comparison.
    TWindowNotifier* firstAddress = first.get();
    SetWindowNotifier(std::move(first));
    EXPECT_EQ(&WindowNotifier(), firstAddress);

    SetWindowNotifier(std::make_unique<TTestNotifier>());
    EXPECT_TRUE(firstDestroyed);
    EXPECT_NE(dynamic_cast<TTestNotifier*>(&WindowNotifier()), nullptr);

    // Null removes the test notifier, yet WindowNotifier() still has to return a usable reference,
    // now to an object of another type.
    SetWindowNotifier(nullptr);
    EXPECT_EQ(dynamic_cast<TTestNotifier*>(&WindowNotifier()), nullptr);
}

TEST(WindowNotifier, LockIsRecursiveAndHeldByOneThread) {
    TWindowNotifier notifier;
    std::vector<std::string> order;
    // Guards the list on its own, so that its soundness does not depend on the lock under test.
    std::mutex orderMutex;
    auto note = [&](const char* s) {
        std::lock_guard lock(orderMutex);
        order.push_back(s);
    };
    // Two levels deep, so the first Unlock still leaves the lock with this thread. The other
    // thread may start at any moment, but can note nothing before the second Unlock.
    notifier.Lock();
    notifier.Lock();
    std::thread other([&] {
        notifier.Lock();
        note("other");
        notifier.Unlock();
    });
    note("owner");
    notifier.Unlock();
    note("owner still");
    notifier.Unlock();
    other.join();
    EXPECT_EQ(order, (std::vector<std::string>{"owner", "owner still", "other"}));
}

// A try that fails on another thread's hold is called back at that thread's outermost release, once,
// with the lock free; a waiter removed before the release is not called.
TEST(WindowNotifier, AFailedTryIsCalledBackAtTheOutermostReleaseUnlessRemoved) {
    struct TWaiter : IWindowNotifierReleaseWaiter {
        explicit TWaiter(TWindowNotifier& notifier) : Notifier(notifier) {}
        void LockReleased() override {
            // The result is kept for the test to check, and a lock that was gained is given back
            // at once.
            ++Calls;
            // Free now: taken and let go again, which calls nobody.
            FreeWhenCalled = Notifier.TryLock();
            if (FreeWhenCalled) Notifier.Unlock();
        }
        TWindowNotifier& Notifier;
        int Calls = 0;
        bool FreeWhenCalled = false;
    };
    TWindowNotifier notifier;
    TWaiter kept(notifier);
    TWaiter removed(notifier);
    notifier.Lock();
    notifier.Lock();
    // Tries from a thread of its own, since the lock is recursive and would simply be granted to
    // the thread that holds it. The join makes the answer available on return.
    auto tryFrom = [&](TWaiter& waiter) {
        bool taken = true;
        std::thread([&] {
            taken = notifier.TryLockOrWait(waiter);
            if (taken) notifier.Unlock();
        }).join();
        return taken;
    };
    EXPECT_FALSE(tryFrom(kept));
    // The same waiter fails twice but is to be called once, so it must not be listed twice.
    EXPECT_FALSE(tryFrom(kept));
    EXPECT_FALSE(tryFrom(removed));
    notifier.RemoveReleaseWaiter(removed);
    // Goes from depth two to one; the lock is still held and nobody may be called.
    notifier.Unlock();
    EXPECT_EQ(kept.Calls, 0);
    notifier.Unlock();
    EXPECT_EQ(kept.Calls, 1);
    EXPECT_TRUE(kept.FreeWhenCalled);
    EXPECT_EQ(removed.Calls, 0);
    // The holder's own try succeeds and leaves nothing to call.
    EXPECT_TRUE(notifier.TryLockOrWait(kept));
    notifier.Unlock();
    EXPECT_EQ(kept.Calls, 1);
}

// A go-to notice also reaches registrations for select, but a select notice does not reach those
// for go-to. The handler sees the kind that was raised.
TEST(WindowNotifier, GoToReachesSelectAndGoToRegistrationsOnlyAsItsOwnKind) {
    TTestNotifier notifier;
    TItem a(3), sender(1);
    TRecorder forSelect, forGoTo, forChanges;
    notifier.RegisterEvent(NotificationMask(nmShowOrSelect), nullptr, &forSelect);
    notifier.RegisterEvent(NotificationMask(nmGoTo), 3, false, &forGoTo);
    notifier.RegisterEvent(NotificationMask(nmChanged) | NotificationMask(nmDestroyed), &a, &forChanges);

    notifier.Notify(nmGoTo, &a, &sender);
    notifier.Notify(nmShowOrSelect, &a, &sender);

    // The select registration gets both notices, the go-to registration only the first.
    ASSERT_EQ(forSelect.Calls.size(), 2u);
    EXPECT_EQ(std::get<1>(forSelect.Calls[0]), nmGoTo);
    EXPECT_EQ(std::get<1>(forSelect.Calls[1]), nmShowOrSelect);
    ASSERT_EQ(forGoTo.Calls.size(), 1u);
    EXPECT_EQ(std::get<1>(forGoTo.Calls[0]), nmGoTo);
    EXPECT_TRUE(forChanges.Calls.empty());
    EXPECT_EQ(NotificationWindowMessage(nmGoTo), WM_OBJECT_SHOW);
}

// Posted deliveries raised under the lock wait for the outermost unlock and keep their order; direct
// registrations and other threads' notifications are not held.
TEST(WindowNotifier, PostedDeliveriesRaisedUnderTheLockGoOutAtTheOutermostUnlockInOrder) {
    TTestNotifier notifier;
    std::vector<std::function<void()>> queue;
    std::mutex queueMutex;
    notifier.SetPostDispatcher([&](std::function<void()> call) {
        // Calls arrive from two threads, hence a mutex for the queue.
        std::lock_guard lock(queueMutex);
        queue.push_back(std::move(call));
    });
    auto queued = [&] {
        std::lock_guard lock(queueMutex);
        return queue.size();
    };
    TItem a(3), b(5), c(5);
    std::vector<std::string> order;
    TRecorder window(&order, "window"), direct(&order, "direct");
    notifier.RegisterEvent(AllNotificationsMask, nullptr, &window, true);
    notifier.RegisterEvent(NotificationMask(nmCreated), nullptr, &direct);

    notifier.Lock();
    notifier.Notify(nmChanged, &a);
    notifier.Lock();
    notifier.Notify(nmCreated, &b);
    // The direct handler ran inside Notify; the posted delivery for b is still held back.
    EXPECT_EQ(order, std::vector<std::string>{"direct"});
    // Leaves the outer lock in place, so nothing goes out yet.
    notifier.Unlock();
    notifier.Notify(nmDestroyed, &a);
    std::thread other([&] { notifier.Notify(nmChanged, &c); });
    other.join();
    EXPECT_EQ(queued(), 1u); // the other thread's, which holds no lock
    // Held deliveries lock their objects from the time they are raised: two for a, one for b.
    EXPECT_EQ(notifier.Locks[&a], 2);
    EXPECT_EQ(notifier.Locks[&b], 1);
    notifier.Unlock();
    // The one from the other thread plus the three held back.
    ASSERT_EQ(queued(), 4u);

    for (auto& call : queue)
        call();
    queue.clear();
    ASSERT_EQ(window.Calls.size(), 4u);
    // Raised last but queued first, as it did not wait; the other three follow in the order they
    // were raised.
    EXPECT_EQ(std::get<2>(window.Calls[0]), &c);
    EXPECT_EQ(window.Calls[1],
              std::make_tuple(static_cast<TObject*>(nullptr), nmChanged, static_cast<TObject*>(&a)));
    EXPECT_EQ(std::get<1>(window.Calls[2]), nmCreated);
    EXPECT_EQ(std::get<2>(window.Calls[2]), &b);
    EXPECT_EQ(std::get<1>(window.Calls[3]), nmDestroyed);
    EXPECT_EQ(notifier.Locks[&a], 0);
    EXPECT_EQ(notifier.Locks[&b], 0);
    // The dispatcher refers to the queue and its mutex, which are destroyed before the notifier,
    // so it is taken out first.
    notifier.SetPostDispatcher(nullptr);
}

TEST(WindowNotifier, HistoryGoesBackAndForwardOverLivingObjectsAndHoldsThem) {
    struct THistoryNotifier : TTestNotifier {
        // Hides the base's flag of the same name, which stays null here; an object is marked as
        // deleted by adding it to this set.
        std::set<const TObject*> Destroyed;
        bool IsObjectDestroyed(const TObject* object) const override { return Destroyed.count(object) > 0; }
    } notifier;
    TObjectHistory& history = notifier.GetHistory();
    TItem a(1), b(1), c(1), d(1), tree(1);
    TRecorder selections;
    notifier.RegisterEvent(NotificationMask(nmShowOrSelect), nullptr, &selections);
    // An empty history is at both ends at once, so there is nowhere to go.
    EXPECT_TRUE(history.GetIsFirst());
    EXPECT_TRUE(history.GetIsLast());

    notifier.Notify(nmShowOrSelect, &a, &tree);
    notifier.Notify(nmShowOrSelect, &a, &tree); // the current object again
    notifier.Notify(nmGoTo, &b, &tree);
    notifier.Notify(nmChanged, &d);
    notifier.Notify(nmShowOrSelect, &c, &tree);
    // The entries are now a, b and c: the repeated a adds none, and a mere change of d is no
    // selection.
    EXPECT_EQ(history.GetCurrent(), &c);
    EXPECT_FALSE(history.GetIsFirst());
    EXPECT_TRUE(history.GetIsLast());
    // One entry, one lock, in spite of the two notices.
    EXPECT_EQ(notifier.Locks[&a], 1);
    EXPECT_EQ(notifier.Locks[&d], 0);

    notifier.Destroyed.insert(&b);
    selections.Calls.clear();
    history.Prev(); // steps over the deleted b
    EXPECT_EQ(history.GetCurrent(), &a);
    ASSERT_EQ(selections.Calls.size(), 1u);
    // A step is announced as a selection with the history itself as sender, which tells it from a
    // user's choice.
    EXPECT_EQ(selections.Calls[0],
              std::make_tuple(static_cast<TObject*>(&history), nmShowOrSelect, static_cast<TObject*>(&a)));
    EXPECT_TRUE(history.GetIsFirst());
    // At the first entry a step back does nothing and announces nothing.
    history.Prev();
    EXPECT_EQ(selections.Calls.size(), 1u);

    // A new selection drops what lay ahead.
    notifier.Notify(nmShowOrSelect, &d, &tree);
    // The entries are now a and d; b and c lay ahead and were released.
    EXPECT_TRUE(history.GetIsLast());
    EXPECT_EQ(notifier.Locks[&c], 0);
    EXPECT_EQ(notifier.Locks[&b], 0);
    history.Prev();
    EXPECT_EQ(history.GetCurrent(), &a);
    history.Next();
    EXPECT_EQ(history.GetCurrent(), &d);

    history.Clear();
    EXPECT_EQ(history.GetCurrent(), nullptr);
    EXPECT_EQ(notifier.Locks[&a], 0);
    EXPECT_EQ(notifier.Locks[&d], 0);
}

// A storage that frees its objects first has the notifier forget them: a waiting delivery of one calls
// nobody and gives back nothing, the history steps over it without releasing it, its registrations go,
// and a hold made for a posted event names it no more; the others' deliveries go on as before.
TEST(WindowNotifier, ForgottenObjectsAreNeitherAnnouncedNorReleased) {
    TTestNotifier notifier;
    std::vector<std::function<void()>> queue;
    notifier.SetPostDispatcher([&](std::function<void()> call) { queue.push_back(std::move(call)); });
    TItem going(3), staying(3), tree(1);
    TRecorder window, forGoing;
    // Posted for every object, so the queue receives deliveries for both items.
    notifier.RegisterEvent(AllNotificationsMask, nullptr, &window, true);
    notifier.RegisterEvent(AllNotificationsMask, &going, &forGoing);
    notifier.Notify(nmChanged, &going);
    notifier.Notify(nmChanged, &staying);
    notifier.Notify(nmShowOrSelect, &staying, &tree);
    notifier.Notify(nmShowOrSelect, &going, &tree);
    auto hold = notifier.HoldObject(&going);
    EXPECT_EQ(notifier.Locks[&going], 4); // two deliveries, the history, the hold

    notifier.ForgetObjects({&going});
    // The hold outlives its object, so it must answer null instead of an address that is no longer
    // valid.
    EXPECT_EQ(hold->GetObject(), nullptr);
    // Giving up the hold must not unlock the forgotten object; the count of 4 below shows that.
    hold.reset();
    for (auto& call : queue)
        call();
    queue.clear();
    // Four calls were queued, two of them for the forgotten object; those run without reaching the
    // handler.
    ASSERT_EQ(window.Calls.size(), 2u);
    EXPECT_EQ(std::get<2>(window.Calls[0]), &staying);
    EXPECT_EQ(std::get<1>(window.Calls[1]), nmShowOrSelect);
    EXPECT_EQ(notifier.Locks[&going], 4);   // nothing given back to an object that is freed
    EXPECT_EQ(notifier.Locks[&staying], 1); // the history's
    EXPECT_EQ(notifier.GetHistory().GetCurrent(), &staying);
    forGoing.Calls.clear();
    notifier.Notify(nmChanged, &going); // a newer object at the same address
    // The registration went with the old object, so an equal address does not revive it.
    EXPECT_TRUE(forGoing.Calls.empty());
    notifier.GetHistory().Clear();
    EXPECT_EQ(notifier.Locks[&staying], 0);
    notifier.SetPostDispatcher(nullptr);
}
