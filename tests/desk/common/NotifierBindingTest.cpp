// The window notifier as the desktop program's windows meet it: registrations for every object, one
// object or a class with its subclasses, each announcement delivered later on the main thread, whoever
// raised it, held under the notifier's lock, and its object kept alive until it was handled.
#include "support/DeskClient.h"
#include "support/DeskTestSupport.h"

#include "core/access/Room.h"
#include "core/database/OBClient.h"
#include "core/database/objects/OBTransaction.h"
#include "core/model/ModelObject.h"
#include "core/model/Root.h"
#include "core/personnel/AccessGroup.h"
#include "desk/common/MainThreadDispatcher.h"
#include "desk/common/WindowNotificationEvent.h"
#include "rtl/ObjectHistory.h"
#include "support/TestClient.h"

#include <QtCore/QThread>

#include <memory>
#include <set>
#include <string>
#include <thread>
#include <tuple>
#include <vector>

using namespace kord;
using namespace kord::test;

namespace {

// A window that records the notifier's messages it receives.
class TRecordingWindow : public QObject {
public:
    // A flat copy of one event, kept because Qt deletes a posted event once it was delivered. The
    // defaulted comparison takes Object and Sender as addresses, so records can be compared even
    // after the objects themselves were freed.
    struct TReceived {
        uint32_t Message;
        TNotificationMessage Kind;
        TObject* Object;
        TObject* Sender;
        bool operator==(const TReceived&) const = default;
    };

    std::vector<TReceived> Received;
    // Starts true and is only ANDed, so one delivery on a wrong thread leaves it false for the
    // rest of the window's life.
    bool AllOnMainThread = true;
    std::function<void(const TWindowNotificationEvent&)> OnEvent;

protected:
    bool event(QEvent* event) override {
        // Whatever is not a notifier event goes on to QObject, which handles timers and deferred
        // deletion there. The check also makes the cast below valid.
        if (event->type() != TWindowNotificationEvent::EventType()) return QObject::event(event);
        const auto& notification = static_cast<const TWindowNotificationEvent&>(*event);
        AllOnMainThread =
            AllOnMainThread && QThread::currentThread() == QCoreApplication::instance()->thread();
        Received.push_back({notification.GetMessage(), notification.GetKind(), notification.GetObject(),
                            notification.GetSender()});
        if (OnEvent) OnEvent(notification);
        return true;
    }
};

class NotifierBindingTest : public StorageTest {
protected:
    void SetUp() override {
        StorageTest::SetUp();
        // A skip or fatal failure in the base SetUp ends that function alone, so it has to be
        // asked for here before anything uses the connection.
        if (IsSkipped() || HasFatalFailure()) return;
        FDispatcher = ConnectDeskClient(ConnectionString());
        Staff = Create<TAccessGroup>("Tessornet_01 staff");
        Visitors = Create<TVisitorAccessGroup>("Tessornet_01 visitors");
        Lobby = Create<TRoom>("Tessornet_01 lobby");
        // Lets whatever the three creations queued pass before a test registers its windows.
        ProcessPendingEvents();
    }
    // googletest runs this after a skipped SetUp too; FDispatcher is then null and its reset does
    // nothing. The history goes first because it keeps objects alive, which have to be let go
    // before the storage they belong to disconnects.
    void TearDown() override {
        WindowNotifier().GetHistory().Clear();
        FDispatcher.reset();
        {
            // Holds back whatever resetting the model and disconnecting may announce. The inner
            // block ends the lock before the base class takes its turn.
            TWindowNotifierLock notifications;
            Root().Reset();
            DatabaseClient().Disconnect();
        }
        StorageTest::TearDown();
    }

    template <class T>
    T* Create(const std::string& name) {
        T* object = nullptr;
        DoInTransaction(
            [&] { object = TModelObject::CreateInStorage<T>(&DatabaseClient().GetStorage(), name); },
            "Create", true);
        return object;
    }
    static void Rename(TModelObject* object, const std::string& name) {
        DoInTransaction([&] { object->SetName(name); }, "Rename", true);
    }

    TAccessGroup* Staff = nullptr;
    TVisitorAccessGroup* Visitors = nullptr;
    TRoom* Lobby = nullptr;
    std::unique_ptr<TMainThreadDispatcher> FDispatcher;
};

// What announces a selection: a tree or frame of the program.
struct TAnnouncer : TObject {};

uint32_t Mask(std::initializer_list<TNotificationMessage> kinds) {
    uint32_t mask = 0;
    for (auto kind : kinds)
        mask |= NotificationMask(kind);
    return mask;
}

} // namespace

// Five kinds times three objects make fifteen announcements, and masks and scopes cut them down:
// everything gets 2 x 3 = 6, oneObject 4, classTree 5 x 2 = 10 and goToOnly 1.
TEST_F(NotifierBindingTest, RegistrationsForEveryObjectOneObjectAndAClassTreeByMaskAndKind) {
    TRecordingWindow everything, oneObject, classTree, goToOnly;
    RegisterHandle(&everything, Mask({nmCreated, nmChanged}));
    RegisterHandle(&oneObject, Mask({nmDestroyed, nmChanged, nmShowOrSelect}), Staff);
    RegisterHandle(&classTree, AllNotificationsMask, _AccessGroup);
    RegisterHandle(&goToOnly, Mask({nmGoTo}), _VisitorAccessGroup);

    TAnnouncer frame;
    TObject* senderObject = &frame;
    for (TNotificationMessage kind : {nmCreated, nmDestroyed, nmChanged, nmShowOrSelect, nmGoTo})
        for (TModelObject* object : std::initializer_list<TModelObject*>{Staff, Visitors, Lobby})
            WindowNotifier().Notify(kind, object, senderObject);
    // Posted: nothing arrives while the announcing code runs.
    EXPECT_TRUE(everything.Received.empty() && oneObject.Received.empty() && classTree.Received.empty());
    ProcessPendingEvents();

    using R = TRecordingWindow::TReceived;
    TObject* s = senderObject;
    EXPECT_EQ(everything.Received, (std::vector<R>{{WM_OBJECT_CREATED, nmCreated, Staff, s},
                                                   {WM_OBJECT_CREATED, nmCreated, Visitors, s},
                                                   {WM_OBJECT_CREATED, nmCreated, Lobby, s},
                                                   {WM_OBJECT_CHANGED, nmChanged, Staff, s},
                                                   {WM_OBJECT_CHANGED, nmChanged, Visitors, s},
                                                   {WM_OBJECT_CHANGED, nmChanged, Lobby, s}}));
    // The mask names nmShowOrSelect and not nmGoTo, yet the nmGoTo message is expected too, under
    // the same WM_OBJECT_SHOW. It does not work the other way round: goToOnly, registered for
    // nmGoTo, gets no nmShowOrSelect.
    EXPECT_EQ(oneObject.Received, (std::vector<R>{{WM_OBJECT_DESTROYED, nmDestroyed, Staff, s},
                                                  {WM_OBJECT_CHANGED, nmChanged, Staff, s},
                                                  {WM_OBJECT_SHOW, nmShowOrSelect, Staff, s},
                                                  {WM_OBJECT_SHOW, nmGoTo, Staff, s}}));
    EXPECT_EQ(classTree.Received, (std::vector<R>{{WM_OBJECT_CREATED, nmCreated, Staff, s},
                                                  {WM_OBJECT_CREATED, nmCreated, Visitors, s},
                                                  {WM_OBJECT_DESTROYED, nmDestroyed, Staff, s},
                                                  {WM_OBJECT_DESTROYED, nmDestroyed, Visitors, s},
                                                  {WM_OBJECT_CHANGED, nmChanged, Staff, s},
                                                  {WM_OBJECT_CHANGED, nmChanged, Visitors, s},
                                                  {WM_OBJECT_SHOW, nmShowOrSelect, Staff, s},
                                                  {WM_OBJECT_SHOW, nmShowOrSelect, Visitors, s},
                                                  {WM_OBJECT_SHOW, nmGoTo, Staff, s},
                                                  {WM_OBJECT_SHOW, nmGoTo, Visitors, s}}));
    EXPECT_EQ(goToOnly.Received, (std::vector<R>{{WM_OBJECT_SHOW, nmGoTo, Visitors, s}}));
    EXPECT_TRUE(everything.AllOnMainThread && oneObject.AllOnMainThread && classTree.AllOnMainThread);

    // Dropping one registration, moving a window's registrations, and a window that goes.
    UnregisterHandle(&classTree, _AccessGroup);
    // After the move oneObject must stay at its 4 records, while replacement gets the next change
    // of Staff without a registration call of its own.
    TRecordingWindow replacement;
    RenameHandle(&oneObject, &replacement);
    // Destroyed between the announcement and its delivery, without being unregistered, so the
    // event loop has to get by without this receiver.
    auto gone = std::make_unique<TRecordingWindow>();
    RegisterHandle(gone.get(), AllNotificationsMask);
    WindowNotifier().Notify(nmChanged, Staff);
    gone.reset();
    ProcessPendingEvents();
    EXPECT_EQ(classTree.Received.size(), 10u);
    EXPECT_EQ(oneObject.Received.size(), 4u);
    EXPECT_EQ(replacement.Received, (std::vector<R>{{WM_OBJECT_CHANGED, nmChanged, Staff, nullptr}}));
    for (auto* window : {&everything, &replacement, &goToOnly})
        UnregisterHandle(window);
}

// The storage applies another workstation's save on its own thread, and a worker thread saves under the
// notifier's lock: both announcements reach the window on the main thread, with the change applied.
TEST_F(NotifierBindingTest, ChangesOfASecondClientAndOfAWorkerThreadArriveOnTheMainThread) {
    TRecordingWindow window;
    std::vector<std::string> names;
    window.OnEvent = [&](const TWindowNotificationEvent& event) {
        names.push_back(static_cast<TModelObject*>(event.GetObject())->GetName());
    };
    RegisterHandle(&window, Mask({nmChanged}), Staff);

    // Runs as a separate process with its own connection and shares no memory with this one, which
    // is why Staff is named by its id and not by a pointer.
    const pid_t other = StartTestProgram("kord_desk_test_program",
                                         {"--rename", ConnectionString(), "tester", "secret",
                                          std::to_string(Staff->GetObjectId().Value), "Tessornet_02 staff"});
    ASSERT_TRUE(ClientProcessSucceeded(other));
    // That the other process has ended does not mean its change was applied here yet, hence a wait
    // on the handler's list instead of a single pass over the events.
    ASSERT_TRUE(ProcessEventsUntil([&] { return !names.empty(); }));
    EXPECT_EQ(names.back(), "Tessornet_02 staff");

    // The main thread stands in join() and handles no events meanwhile, so a save that waited for
    // its announcement's delivery would hang here.
    std::thread worker([this] { Rename(Staff, "Tessornet_03 staff"); });
    worker.join();
    ASSERT_TRUE(ProcessEventsUntil([&] { return names.size() >= 2; }));
    EXPECT_EQ(names.back(), "Tessornet_03 staff");
    EXPECT_TRUE(window.AllOnMainThread);
    UnregisterHandle(&window);
}

// Locks nest: two Lock calls need two Unlock calls, and the first Unlock must release nothing.
TEST_F(NotifierBindingTest, HeldAnnouncementsArriveAfterTheOutermostUnlockInOrder) {
    TRecordingWindow window;
    RegisterHandle(&window, Mask({nmChanged}), Staff);
    RegisterHandle(&window, Mask({nmChanged}), Visitors);

    WindowNotifier().Lock();
    WindowNotifier().Lock();
    // Visitors is renamed first although Staff was registered first, which tells the order of
    // announcement from the order of registration.
    Rename(Visitors, "Tessornet_01 guests");
    Rename(Staff, "Tessornet_01 employees");
    WindowNotifier().Unlock();
    ProcessPendingEvents();
    EXPECT_TRUE(window.Received.empty());
    WindowNotifier().Unlock();
    ProcessPendingEvents();

    ASSERT_EQ(window.Received.size(), 2u);
    EXPECT_EQ(window.Received[0].Object, Visitors);
    EXPECT_EQ(window.Received[1].Object, Staff);
    UnregisterHandle(&window);
}

// A deleted object that nothing else holds stays readable until its announcement was handled, then goes.
// The object history keeps what it names alive too, and steps over what was deleted.
TEST_F(NotifierBindingTest, AnAnnouncedObjectStaysValidUntilHandledAndTheHistorySkipsDeletedOnes) {
    TRoom* cellar = Create<TRoom>("Tessornet_01 cellar");
    // Taken now because the pointer may not be followed once the object was freed; later checks
    // look it up by this id and compare addresses.
    const TObjectId cellarId = cellar->GetObjectId();
    TRecordingWindow window;
    std::string nameInHandler;
    window.OnEvent = [&](const TWindowNotificationEvent& event) {
        nameInHandler = static_cast<TModelObject*>(event.GetObject())->GetName();
    };
    RegisterHandle(&window, Mask({nmDestroyed}), cellar);

    DoInTransaction([&] { cellar->Destroy(); }, "Delete", true);
    TOBStorage& storage = DatabaseClient().GetStorage();
    // The transaction is over and the object deleted, but the waiting announcement still holds it,
    // so the storage finds it under its id. The next pass over the events gives up that hold.
    EXPECT_EQ(storage.FindObject(cellarId), cellar);
    ProcessPendingEvents();
    EXPECT_EQ(nameInHandler, "Tessornet_01 cellar");
    EXPECT_EQ(storage.FindObject(cellarId), nullptr);
    UnregisterHandle(&window);

    TObjectHistory& history = WindowNotifier().GetHistory();
    history.Clear();
    TRecordingWindow tree;
    TAnnouncer treeFrame;
    RegisterHandle(&tree, Mask({nmShowOrSelect}));
    TRoom* attic = Create<TRoom>("Tessornet_01 attic");
    const TObjectId atticId = attic->GetObjectId();
    WindowNotifier().Notify(nmShowOrSelect, Lobby, &treeFrame);
    WindowNotifier().Notify(nmShowOrSelect, attic, &treeFrame);
    WindowNotifier().Notify(nmShowOrSelect, Staff, &treeFrame);
    DoInTransaction([&] { attic->Destroy(); }, "Delete", true);
    ProcessPendingEvents();
    EXPECT_EQ(storage.FindObject(atticId), attic); // held by the history
    tree.Received.clear();
    // The current entry is Staff, the last one selected. One step back would be attic, which is
    // deleted, so Prev goes on to Lobby, the first entry.
    history.Prev();
    EXPECT_EQ(history.GetCurrent(), Lobby);
    EXPECT_TRUE(history.GetIsFirst());
    ProcessPendingEvents();
    ASSERT_EQ(tree.Received.size(), 1u);
    EXPECT_EQ(tree.Received[0].Object, Lobby);
    // The history announces the step with its own address as sender, which lets a window tell such
    // a step from a selection made in a frame.
    EXPECT_EQ(tree.Received[0].Sender, &history);
    history.Clear();
    EXPECT_EQ(storage.FindObject(atticId), nullptr);
    UnregisterHandle(&tree);
}

// Another client of this process (a reconnect, a tool with two connections) goes while announcements of
// its objects still wait for the main thread: they reach nobody, and nothing touches its freed objects.
// Raised on the main thread, applied by its own thread from another client's save, or raised on a worker
// thread with no dispatcher to bring them here.
TEST_F(NotifierBindingTest, AnotherClientsObjectsGoWithItWhileTheirAnnouncementsWait) {
    enum TRaisedBy {
        rbMainThread,
        rbItsWriterThread,
        rbWorkerWithoutDispatcher
    };
    // Addresses of this client's copies. The second client loads the same stored group into an
    // object of its own, whose address is not in this set.
    std::set<TObject*> mine{Staff, Visitors};
    for (TRaisedBy raisedBy : {rbMainThread, rbItsWriterThread, rbWorkerWithoutDispatcher}) {
        SCOPED_TRACE(raisedBy);
        TRecordingWindow window;
        std::vector<std::string> names;
        // Reading the name makes the handler follow the object pointer, so an event that outlived
        // its object would lead into freed memory here.
        window.OnEvent = [&](const TWindowNotificationEvent& event) {
            names.push_back(static_cast<TModelObject*>(event.GetObject())->GetName());
        };
        RegisterHandle(&window, Mask({nmChanged}), _AccessGroup);
        const std::string number = std::to_string(4 + raisedBy);
        TAccessGroup* staff = Create<TAccessGroup>("Tessornet_0" + number + " staff");
        mine.insert(staff);
        const std::string name = "Tessornet_0" + number + " employees";

        auto second = std::make_unique<TClient>(ConnectionString());
        TAccessGroup* secondsStaff = second->LoadIn(staff);
        ASSERT_NE(secondsStaff, nullptr);
        switch (raisedBy) {
        case rbMainThread:
            second->InTransaction([&] { secondsStaff->SetName(name); });
            break;
        case rbItsWriterThread:
            Rename(staff, name);
            // Waits until the second client's copy has the new name, so that the client goes after
            // the change reached it and not before.
            ASSERT_TRUE(WaitInStorage(*second->Storage, [&] { return secondsStaff->GetName() == name; }));
            break;
        case rbWorkerWithoutDispatcher:
            // The dispatcher is not built again, so this case has to stay the last of the loop;
            // TearDown's reset then finds it null.
            FDispatcher.reset();
            std::thread([&] { second->InTransaction([&] { secondsStaff->SetName(name); }); }).join();
            break;
        }
        // The order is the point: the client and its objects go first, and then the queue is
        // worked off.
        second.reset();
        ProcessPendingEvents();
        // What this client's own copies announce arrives; nothing of the other client's does.
        for (const TRecordingWindow::TReceived& received : window.Received)
            EXPECT_EQ(mine.count(received.Object), 1u);
        UnregisterHandle(&window);
    }
}
