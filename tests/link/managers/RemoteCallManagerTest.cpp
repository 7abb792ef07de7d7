// The remote-call executor over a real database: the service's client runs the manager, a second client
// stands for a workstation that posts calls.
#include "support/TestClient.h"

#include "core/audit/Modification.h"
#include "core/audit/ModificationCollection.h"
#include "core/audit/ModificationType.h"
#include "core/database/OBClient.h"
#include "core/hardware/ElementRemoteCall.h"
#include "core/hardware/RemoteCallCollection.h"
#include "core/model/Root.h"
#include "core/settings/User.h"
#include "link/managers/RemoteCallManager.h"
#include "rtl/WindowNotifier.h"

#include <atomic>
#include <condition_variable>
#include <functional>
#include <future>
#include <gtest/gtest.h>
#include <memory>
#include <mutex>

using namespace kord;
using namespace kord::test;

namespace {

// Posts calls from a workstation client and lets a TRemoteCallManager in the service's client run
// them. Post commits a pending call, the manager picks it up on its own thread, and the new state
// travels back to the workstation's copy, where the tests poll for it. The test call counts its
// executions and runs a behaviour that each test may set. Holding TWindowNotifierLock keeps the
// executor out, which lets a test queue several calls before a run begins.
inline int32_t _TestRemoteCall = -1, _TestRemoteCall_Tag = -1;

// What a test call does when executed, by tag; none: nothing.
std::mutex BehaviourLock;
// Set by the test and read on the executor's thread, so both sides go through BehaviourLock.
std::function<void(int32_t tag)> Behaviour;
std::atomic<int> Executions{0};

class TTestRemoteCall : public TOMRemoteCall {
public:
    static void InitMetadata() {
        // Registering FTag as a model field lets the tag set at the workstation reach the object
        // that the service executes.
        RegisterModelClass<TTestRemoteCall, TOMRemoteCall>(_TestRemoteCall, "TTestRemoteCall")
            .Integer(_TestRemoteCall_Tag, &TTestRemoteCall::FTag, "FTag");
    }
    int32_t GetTag() const { return FTag; }
    void SetTag(int32_t tag) {
        // A change is announced only when SetField reports one.
        if (SetField(_TestRemoteCall_Tag, FTag, tag)) DoChange(nmChanged);
    }
    void Execute() override {
        TOMRemoteCall::Execute();
        // Counted after the base Execute has returned, so a call that the base ends by throwing is
        // not counted.
        ++Executions;
        std::function<void(int32_t)> behaviour;
        {
            std::lock_guard lock(BehaviourLock);
            // Copied under the lock and called outside it, so a slow or throwing behaviour does
            // not hold up SetBehaviour.
            behaviour = Behaviour;
        }
        if (behaviour) behaviour(FTag);
        // A behaviour that throws skips this line; the call then ends as rcsFailed through the
        // manager.
        SetState(rcsCompleted);
    }

private:
    int32_t FTag = 0;
};

TAutoInitMetadata<TTestRemoteCall> TestRemoteCallMetadata;

constexpr const char* OperatorName = "Tessornet_01 operator";
constexpr const char* OperatorPassword = "Tessornet_01 secret";

class RemoteCallManagerTest : public StorageTest {
protected:
    void SetUp() override {
        StorageTest::SetUp();
        if (IsSkipped() || HasFatalFailure()) return;
        // The counter and the behaviour are globals that outlive a test, so each test starts by
        // resetting them.
        Executions = 0;
        SetBehaviour({});
        // This comes first because it sets Storage and loads the model in which the user below is
        // created.
        ConnectService();
        // The workstation's operator, with the hardware right that the test calls need.
        InTransaction(*Storage, [&] {
            auto* user = TModelObject::Create<TUser>(Users, OperatorName);
            user->SetPermissions(MakeUserPermissions({upHardware}));
            user->SetPassword(OperatorPassword);
            user->Save();
        });
        Manager = std::make_unique<TRemoteCallManager>();
        // The workstation logs in as the operator, so the user must be committed before this line.
        Workstation = std::make_unique<TClient>(ConnectionString(), OperatorName, OperatorPassword);
    }
    void TearDown() override {
        // Both users of the database go before the service's client disconnects. TearDown also
        // runs after a skipped SetUp, when these pointers are still null and reset does nothing.
        Workstation.reset();
        Manager.reset();
        SetBehaviour({});
        DisconnectService();
        StorageTest::TearDown();
    }
    void ConnectService() {
        LendKeptModelSchema(ConnectionString());
        DatabaseClient().Connect("tester", "secret", ConnectionString());
        // Borrowed from the database client, and therefore cleared again in DisconnectService.
        Storage = &DatabaseClient().GetStorage();
        // in the model's lock order, as the service does: the notifier, the client, the storage
        TWindowNotifierLock notifications;
        TDatabaseClientLock client;
        InTransaction(*Storage, [&] { Root().Initialize(*Storage); });
    }
    void DisconnectService() {
        // The model is reset while its storage still exists; disconnecting first would leave it
        // without one.
        Root().Reset();
        // The check lets TearDown pass when SetUp ended before the client was connected.
        if (DatabaseClient().GetConnected()) DatabaseClient().Disconnect();
        Storage = nullptr;
    }
    static void SetBehaviour(std::function<void(int32_t)> behaviour) {
        std::lock_guard lock(BehaviourLock);
        Behaviour = std::move(behaviour);
    }

    // A call posted by the workstation; answers its id.
    TObjectId Post(int32_t tag) {
        Workstation->InTransaction([&] {
            auto* call = TModelObject::Create<TTestRemoteCall>(nullptr, "Tessornet_01 call");
            // The call is created without a parent, so it gets its storage by hand.
            call->SetStorage(Workstation->Storage);
            call->SetTag(tag);
            // Tag and state are set in the transaction that registers the call, so the service
            // does not meet a pending call that is half filled.
            call->SetState(rcsPending);
            call->RegisterSelf(*Workstation->Storage);
            Posted.push_back(call);
        });
        return Posted.back()->GetObjectId();
    }
    // The state of the workstation's call, as its change notification brings it.
    TOMRemoteCallState StateSeen(TOMRemoteCall* call) {
        std::lock_guard lock(*Workstation->Storage);
        return call->GetState();
    }
    bool WaitForState(TOMRemoteCall* call, TOMRemoteCallState state) {
        // The storage lock is taken afresh for each look, which leaves gaps for the notification
        // that brings the new state.
        return WaitFor([&] { return StateSeen(call) == state; });
    }

    TOBStorage* Storage = nullptr;
    std::unique_ptr<TRemoteCallManager> Manager;
    std::unique_ptr<TClient> Workstation;
    // In the order of posting, so Posted[0] is the first call whatever its tag. The pointers do
    // not own the calls.
    std::vector<TOMRemoteCall*> Posted;
};

TEST_F(RemoteCallManagerTest, PostedCallsRunOnceEachAndABurstAllRuns) {
    Post(1);
    ASSERT_TRUE(WaitForState(Posted[0], rcsCompleted));
    EXPECT_EQ(Executions.load(), 1);

    // A burst: every call runs, none twice.
    for (int32_t i = 0; i < 100; ++i)
        Post(i);
    // The first call is in the list as well and passes at once.
    for (auto* call : Posted)
        ASSERT_TRUE(WaitForState(call, rcsCompleted)) << call->GetObjectId().Value;
    // 1 call before the burst and 100 in it. The exact number would show a call that ran twice,
    // which the states alone cannot.
    EXPECT_EQ(Executions.load(), 101);
    // Polled on its own, since a call can be seen completed before its entry has left the queue.
    EXPECT_TRUE(WaitFor([&] { return Manager->GetQueueCount() == 0; }));
}

TEST_F(RemoteCallManagerTest, ACallAnnouncedTwiceIsQueuedOnceAndADeletedOneNeverRuns) {
    TOMRemoteCall* twice = nullptr;
    TOMRemoteCall* deleted = nullptr;
    {
        // The executor waits for this lock: both calls are queued and changed before it looks.
        TWindowNotifierLock notifications;
        InTransaction(*Storage, [&] {
            for (auto** call : {&twice, &deleted}) {
                auto* made = TModelObject::Create<TTestRemoteCall>(nullptr, "Tessornet_01 call");
                made->SetStorage(Storage);
                made->SetState(rcsPending); // announced: queued
                made->SetTag(5);            // announced again
                made->RegisterSelf(*Storage);
                *call = made;
            }
        });
        // Two announcements for each of two calls make four, but the queue holds one entry per
        // call.
        EXPECT_EQ(Manager->GetQueueCount(), 2u);
        InTransaction(*Storage, [&] { deleted->Destroy(); });
        // The entry goes with the deletion itself: the executor is still kept out by the lock and
        // cannot have removed it.
        EXPECT_EQ(Manager->GetQueueCount(), 1u);
    }
    // The wait stands outside the block above, because the executor cannot run until the notifier
    // lock is released.
    ASSERT_TRUE(WaitFor([&] {
        std::lock_guard lock(*Storage);
        return twice->GetState() == rcsCompleted;
    }));
    EXPECT_TRUE(WaitFor([&] { return Manager->GetQueueCount() == 0; }));
    // One execution in total: the call announced twice ran once and the deleted one did not run.
    EXPECT_EQ(Executions.load(), 1);
}

TEST_F(RemoteCallManagerTest, ACallForAnUnmanagedElementStaysPendingAndLeavesTheQueue) {
    TOMRemoteCall* call = nullptr;
    Workstation->InTransaction([&] {
        auto* made = TModelObject::Create<TElementRemoteCall>(nullptr, "Element remote call");
        made->SetStorage(Workstation->Storage);
        made->SetCommand(pdcLetIn); // no element: nobody manages it
        made->SetState(rcsPending);
        made->RegisterSelf(*Workstation->Storage);
        call = made;
    });
    // A later call of the same queue completes, so the run has looked at the first one.
    Post(1);
    // Posted[0] is this second call; the first was made by hand and is not in the list.
    ASSERT_TRUE(WaitForState(Posted[0], rcsCompleted));
    EXPECT_TRUE(WaitFor([&] { return Manager->GetQueueCount() == 0; }));
    // Leaving the queue is not a verdict: the call is neither completed nor failed.
    EXPECT_EQ(StateSeen(call), rcsPending);
}

TEST_F(RemoteCallManagerTest, FailuresAreStoredWithTheOperatorTextAndLaterCallsStillRun) {
    // Longer than the stored message may be, to show where it is cut.
    const std::string longText(600, 'x');
    SetBehaviour([&](int32_t tag) {
        if (tag == 1) throw EOMRemoteCallFailure(longText);
        if (tag == 2) throw Exception("disk full");
    });
    {
        // One run for all three.
        TWindowNotifierLock notifications;
        Post(1);
        Post(2);
        Post(3);
    }
    // The last call is awaited first: its completion shows that two failures before it did not end
    // the run.
    ASSERT_TRUE(WaitForState(Posted[2], rcsCompleted));
    ASSERT_TRUE(WaitForState(Posted[0], rcsFailed));
    ASSERT_TRUE(WaitForState(Posted[1], rcsFailed));
    // Taken after the waits, as they need the same lock for their looks at the state.
    std::lock_guard lock(*Workstation->Storage);
    // Of the 600 characters the first 510 are kept and 90 are dropped.
    EXPECT_EQ(Posted[0]->GetMessage(), longText.substr(0, 510));
    // The text of a general exception, here "disk full", is replaced by the fixed operator
    // message; the text of an EOMRemoteCallFailure is kept.
    EXPECT_EQ(Posted[1]->GetMessage(), SCannotExecuteOperatorCommand);
}

TEST_F(RemoteCallManagerTest, EventsAreStoredBetweenTheCallsOfALongRun) {
    // After the first call of a run, another thread stores an event (a transaction under the model's
    // locks) while the executor waits: a run that held the locks throughout would keep it out.
    std::atomic<int> calls{0};
    std::atomic<bool> storedBetween{false};
    Manager->SetAfterCallHook([&] {
        // The hook runs after each call, but the writer is started after the first one only, while
        // the second still waits.
        if (++calls != 1) return;
        // Shared with the writer, so the promise still exists if a detached writer fulfils it
        // after the hook has returned.
        auto stored = std::make_shared<std::promise<void>>();
        auto done = stored->get_future();
        std::thread writer([this, stored] {
            InTransaction(*Storage, [&] {
                auto* event = TModelObject::Create<TTestRemoteCall>(nullptr, "Tessornet_01 event");
                event->SetStorage(Storage);
                event->RegisterSelf(*Storage);
            });
            stored->set_value();
        });
        // The wait is limited to 10 seconds, so a run that keeps the writer out fails the test and
        // does not hang it. The thread must then be joined or detached, since destroying a
        // joinable std::thread ends the program.
        storedBetween = done.wait_for(std::chrono::seconds(10)) == std::future_status::ready;
        // A writer kept out is left to its fate: the failure is reported below.
        storedBetween ? writer.join() : writer.detach();
    });
    {
        // Both calls are queued before the run starts; otherwise the first might run alone and
        // there would be no "between".
        TWindowNotifierLock notifications;
        Post(1);
        Post(2);
    }
    ASSERT_TRUE(WaitForState(Posted[1], rcsCompleted));
    EXPECT_TRUE(storedBetween.load());
    EXPECT_GE(calls.load(), 2);
}

TEST_F(RemoteCallManagerTest, CallsPostedWhileTheClientWasAwayRunOnItsReturn) {
    Post(1);
    ASSERT_TRUE(WaitForState(Posted[0], rcsCompleted));
    // The manager is not recreated here: the same one has to survive the loss of the connection
    // and work again after it.
    DisconnectService();
    Post(2);
    Post(3);
    EXPECT_EQ(Executions.load(), 1);
    ConnectService();
    // Nothing is posted after the return, so the two calls have to be found as pending in the
    // database.
    ASSERT_TRUE(WaitForState(Posted[1], rcsCompleted));
    ASSERT_TRUE(WaitForState(Posted[2], rcsCompleted));
    EXPECT_EQ(Executions.load(), 3);
}

TEST_F(RemoteCallManagerTest, ACallTheOperatorMayNotIssueFailsAndIsAudited) {
    // Hardware calls need the hardware right, which the operator has not.
    InTransaction(*Storage, [&] {
        auto* user = dynamic_cast<TUser*>(Users->GetItemByName(OperatorName));
        // The new set replaces the old one, so upHardware is gone. The workstation is already
        // logged in and can still post: the refusal comes when the service handles the call.
        user->SetPermissions(MakeUserPermissions({upReports}));
    });
    Post(1);
    ASSERT_TRUE(WaitForState(Posted[0], rcsFailed));
    EXPECT_EQ(Executions.load(), 0);
    {
        std::lock_guard lock(*Workstation->Storage);
        EXPECT_NE(Posted[0]->GetMessage().find(OperatorName), std::string::npos) << Posted[0]->GetMessage();
    }
    {
        std::lock_guard lock(*Storage);
        std::vector<std::string> refusals;
        auto records = ModificationCollection.Select(*Storage, nullptr, nullptr, nullptr, TimeUniversum);
        while (records->MoveNext())
            if (TModification* record = records->GetCurrent();
                record->GetModificationType()->GetCode() == OperatorCommandRefusedModificationCode)
                refusals.push_back(GetModelObjectName(record->GetUser(), "nil"));
        // Comparing the whole list checks the number of records along with the user: one refused
        // call leaves one record.
        EXPECT_EQ(refusals, std::vector<std::string>{OperatorName});
    }

    // An administrator may issue it.
    InTransaction(*Storage, [&] {
        // upDBA is given without upHardware and is enough by itself. It takes effect without a new
        // login at the workstation.
        dynamic_cast<TUser*>(Users->GetItemByName(OperatorName))
            ->SetPermissions(MakeUserPermissions({upDBA}));
    });
    Post(2);
    EXPECT_TRUE(WaitForState(Posted[1], rcsCompleted));
}

TEST_F(RemoteCallManagerTest, StoppingWithAnEmptyQueueEndsTheThread) {
    // This manager was given no call, so its thread has to be woken from an idle wait for the
    // reset to return.
    Manager.reset();
    Manager = std::make_unique<TRemoteCallManager>();
    // The second manager must serve calls as the first would have, so stopping one leaves nothing
    // behind that blocks the next.
    Post(1);
    EXPECT_TRUE(WaitForState(Posted[0], rcsCompleted));
}

} // namespace
