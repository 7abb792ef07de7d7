/*
 * Exercises card activation and deactivation as requests that are stored as remote calls and
 * carried out elsewhere. A proxy posts the call for a set of cards, a separate service program
 * works on it, and progress and outcome come back through the caller's callbacks. Other tests make
 * the calls directly and check refusal, purging and what happens when a controller or card they
 * refer to is deleted, reading the result through a second client. The objects live in the storage
 * of the connected client, so they and the registered proxies must be let go before it
 * disconnects.
 */
#include "support/InTransaction.h"
#include "support/TestClient.h"

#include "../hardware/TestControllerDriver.h"
#include "core/database/objects/OBShortSet.h"
#include "core/events/CardActivationCall.h"
#include "core/events/CardActivationProxy.h"
#include "core/events/CardDeactivationCall.h"
#include "core/events/CardDeactivationProxy.h"
#include "core/events/FailedController.h"
#include "core/hardware/Controller.h"
#include "core/hardware/RemoteCallCollection.h"
#include "core/personnel/Card.h"

#include <filesystem>
#include <fstream>
#include <mutex>
#include <unistd.h>

using namespace kord;
using namespace kord::test;

namespace {

class CardCallTest : public StorageTest {
protected:
    void SetUp() override {
        StorageTest::SetUp();
        // A skip or fatal failure in the base only ends the base's own SetUp, so it has to be
        // asked for here before anything connects.
        if (IsSkipped() || HasFatalFailure()) return;
        LendKeptModelSchema(ConnectionString());
        DatabaseClient().Connect("tester", "secret", ConnectionString());
        Storage = &DatabaseClient().GetStorage();
    }
    void TearDown() override {
        // Creating a proxy registers it globally. A test that stops at a failed assertion has not
        // taken it out again, so this is done for every test.
        SetCardActivator(nullptr);
        SetCardDeactivator(nullptr);
        // The objects belong to the storage that the disconnection frees.
        Keep.clear();
        // One test disconnects by itself.
        if (DatabaseClient().GetConnected()) DatabaseClient().Disconnect();
        StorageTest::TearDown();
    }

    // Two controllers and a set of two cards, saved.
    void MakeHardware() {
        InTransaction(*Storage, [&] {
            for (const char* name : {"Tessornet_01", "Tessornet_02"}) {
                // The number comes from how many controllers exist already, so the two get 1 and
                // 2. They are made without a parent, which is why the storage is set by hand.
                TController* controller = TController::Create(nullptr, name, Driver, nullptr,
                                                              int32_t(Controllers.size()) + 1, 1, 0x0105);
                controller->SetStorage(Storage);
                Controllers.push_back(controller);
                Keep.emplace_back(controller);
            }
            Cards = TOBShortSet::Create(Storage, _Card);
            Keep.emplace_back(Cards);
            for (const auto& [name, code] :
                 {std::pair{"Tessornet_01 card", "ab12345678"}, {"Second card", "111111"}}) {
                TCard* card = TCard::Create(nullptr, name, code);
                card->SetStorage(Storage);
                Cards->Add(card);
            }
        });
    }
    // The stored calls of the class: name and whether somebody keeps it.
    std::vector<bool> StoredCalls(int32_t classId) {
        // One flag for each stored call, in the order of the enumerator, so the size of the result
        // is also the number of calls.
        std::vector<bool> kept;
        InTransaction(*Storage, [&] {
            auto calls = RemoteCallCollection().GetEnumerator(classId, 0);
            while (calls->MoveNext())
                kept.push_back(calls->GetRemoteCall()->GetManualDestruction());
        });
        return kept;
    }

    TOBStorage* Storage = nullptr;
    std::shared_ptr<TTestControllerDriver> Driver = std::make_shared<TTestControllerDriver>(20, "Dravo62");
    // Index 0 is Tessornet_01 and index 1 is Tessornet_02; the tests rely on this order.
    std::vector<TController*> Controllers;
    TOBShortSet* Cards = nullptr;
    std::vector<TKeepAlive> Keep;
};

// What the proxy told its caller.
struct TSeen {
    // Guards the fields below, which the callbacks write while the test polls them. Progress holds
    // the total first, then the number completed.
    std::mutex Lock;
    std::vector<std::pair<int32_t, int32_t>> Progress;
    int Completions = 0;
    bool Success = false;
};

// Three requests go through one proxy, each with a service process of its own. A round posts the
// request, starts the service, waits for the progress, lets the service finish and then compares
// what the callbacks, the proxy and the stored call say.
TEST_F(CardCallTest, TheServicesProgressAndOutcomeReachTheCallerAndFailedControllersAreNeverASuccess) {
    MakeHardware();
    TOBShortSet* cards = Cards;
    const auto& controllers = Controllers;
    const std::string firstId = std::to_string(controllers[0]->GetObjectId().Value);
    const std::string secondId = std::to_string(controllers[1]->GetObjectId().Value);

    auto proxy = TCardActivationProxy::Create();
    ASSERT_EQ(GetCardActivator(), proxy);

    struct TCase {
        std::string Outcome;
        bool Success;
        std::vector<std::string> Failed;
        std::string Message;
    };
    for (const TCase& expected :
         {TCase{"success", true, {}, ""},
          TCase{"partial", false, {"Tessornet_01"}, "Card activation failed on: Tessornet_01"},
          TCase{"failure", false, {}, "Card activation failed"}}) {
        SCOPED_TRACE(expected.Outcome);
        TSeen seen;
        // The callbacks refer to seen, which lives for one round only. That is one reason to wait
        // for the completion and for a free proxy before the round ends.
        ASSERT_TRUE(proxy->Activate(
            cards,
            [&](void*, int32_t total, int32_t completed) {
                std::lock_guard lock(seen.Lock);
                seen.Progress.emplace_back(total, completed);
            },
            [&](void*, bool success) {
                std::lock_guard lock(seen.Lock);
                ++seen.Completions;
                seen.Success = success;
            }));
        // One request at a time: the second is refused and posts nothing.
        EXPECT_FALSE(proxy->Activate(cards, {}, {}));

        // Process id and outcome keep the file apart from those of other runs and rounds. A
        // leftover is removed first, since an existing file would let the service finish at once.
        const auto go = std::filesystem::temp_directory_path() /
                        ("kord-card-service-go-" + std::to_string(getpid()) + "-" + expected.Outcome);
        std::filesystem::remove(go);
        const pid_t service = StartTestProgram(
            "kord_card_service", {ConnectionString(), expected.Outcome, go.string(), firstId, secondId});
        // The service holds its completion back until the progress has been seen here.
        EXPECT_TRUE(WaitFor([&] {
            std::lock_guard lock(seen.Lock);
            // The empty check must come first, as back() on an empty vector is undefined.
            return !seen.Progress.empty() && seen.Progress.back() == std::make_pair(2, 2);
        }));
        {
            std::lock_guard lock(seen.Lock);
            // The file is not there yet, so the service is still waiting and full progress alone
            // must not count as completion.
            EXPECT_EQ(seen.Completions, 0);
        }
        // The temporary stream is closed at the end of this statement, so the byte is written
        // before the wait for the service begins.
        std::ofstream(go.string()).put('x');
        ASSERT_TRUE(ClientProcessSucceeded(service));
        std::filesystem::remove(go);
        // The end of the service process does not mean that its outcome has arrived here, so this
        // is a wait of its own.
        ASSERT_TRUE(WaitFor([&] {
            std::lock_guard lock(seen.Lock);
            return seen.Completions > 0;
        }));
        // The completion may be reported before the proxy counts as free, and a proxy still busy
        // would refuse the next round's request.
        ASSERT_TRUE(WaitFor([&] { return !proxy->GetBusy(); }));
        {
            std::lock_guard lock(seen.Lock);
            EXPECT_EQ(seen.Completions, 1);
            EXPECT_EQ(seen.Success, expected.Success);
        }

        std::vector<std::string> failed;
        std::string message;
        int32_t activationCalls = 0;
        InTransaction(*Storage, [&] {
            TOBShortSet* list = TOBShortSet::Create(Storage, _FailedController);
            proxy->GetFailedControllers(list);
            for (int32_t i = 0; i < list->GetCount(); ++i)
                failed.push_back(list->GetItemsAs<TFailedController>(i)->GetController()->GetName());
            // An empty list has no first item to ask, so it is read as ccftNone, which is also
            // what the rounds without a named controller expect.
            EXPECT_EQ(list->GetCount() ? list->GetItemsAs<TFailedController>(0)->GetFailType() : ccftNone,
                      expected.Failed.empty() ? ccftNone : ccftTimeout);
            list->Clear();
            list->Destroy();
            auto calls = RemoteCallCollection().GetEnumerator(_CardActivationCall, 0);
            while (calls->MoveNext()) {
                ++activationCalls;
                // Keeps the message of the last call seen; with the count of one checked below,
                // that is the only call.
                message = calls->GetRemoteCall()->GetMessage();
            }
        });
        EXPECT_EQ(failed, expected.Failed);
        EXPECT_EQ(message, expected.Message);
        // The call is reused by the next request of the proxy.
        EXPECT_EQ(activationCalls, 1);
    }
    // Both the registration and the local pointer are dropped, so that the proxy goes and takes
    // its stored call with it.
    SetCardActivator(nullptr);
    proxy.reset();
    int32_t left = 0;
    InTransaction(*Storage, [&] {
        auto calls = RemoteCallCollection().GetEnumerator(_CardActivationCall, 0);
        while (calls->MoveNext())
            ++left;
    });
    EXPECT_EQ(left, 0);
}

TEST_F(CardCallTest, ACancelledDeactivationLeavesItsCallToThePurgeAndTheNextRequestMakesANewOne) {
    MakeHardware();
    auto proxy = TCardDeactivationProxy::Create();
    ASSERT_EQ(GetCardDeactivator(), proxy);
    ASSERT_TRUE(proxy->Deactivate(Cards, {}, {}));
    EXPECT_TRUE(proxy->GetBusy());
    EXPECT_FALSE(proxy->Deactivate(Cards, {}, {}));
    // The flag is true while the proxy awaits the call. No service runs in this test, so the call
    // stays as it was posted.
    EXPECT_EQ(StoredCalls(_CardDeactivationCall), std::vector<bool>{true});

    proxy->Cancel();
    EXPECT_FALSE(proxy->GetBusy());
    // Cancelling does not delete the call, it only gives up the claim on it.
    EXPECT_EQ(StoredCalls(_CardDeactivationCall), std::vector<bool>{false});
    ASSERT_TRUE(proxy->Deactivate(Cards, {}, {}));
    // The cancelled call is not taken up again: it stays unclaimed beside the new one, which is
    // claimed.
    EXPECT_EQ(StoredCalls(_CardDeactivationCall), (std::vector<bool>{false, true}));
    SetCardDeactivator(nullptr);
    proxy.reset();
    // The proxy takes along the call it still awaited; the cancelled one is no longer its concern.
    EXPECT_EQ(StoredCalls(_CardDeactivationCall), std::vector<bool>{false});
}

TEST_F(CardCallTest, AFailedPostingIsRaisedAndLeavesTheProxyFreeForTheNextRequest) {
    // Without a connection there is no storage to post to, so Activate has to fail.
    DatabaseClient().Disconnect();
    auto proxy = TCardActivationProxy::Create();
    TOBShortSet cards;
    EXPECT_THROW(proxy->Activate(&cards, {}, {}), std::exception);
    EXPECT_FALSE(proxy->GetBusy());
    // A proxy left busy by the first failure would answer false here and not throw.
    EXPECT_THROW(proxy->Activate(&cards, {}, {}), std::exception);
    EXPECT_FALSE(proxy->GetBusy());
}

// A server that is busy with another run and refuses every request.
struct TBusyCardServer : ICardActivator, ICardDeactivator {
    // The refusal is the return value alone; neither event is called.
    bool Activate(TOBSet*, TCardProgressEvent, TCardCompleteEvent) override { return false; }
    bool Deactivate(TOBSet*, TCardProgressEvent, TCardCompleteEvent) override { return false; }
    void Cancel() override {}
    void GetFailedControllers(TOBSet*) override {}
};

TEST_F(CardCallTest, ARequestTheServerRefusesEndsTheCallFailedWithTheReason) {
    MakeHardware();
    auto server = std::make_shared<TBusyCardServer>();
    // One object is registered for both directions, so each call meets a server that refuses.
    SetCardActivator(server);
    SetCardDeactivator(server);
    InTransaction(*Storage, [&] {
        auto* activation = TModelObject::CreateInStorage<TCardActivationCall>(Storage, "Card activation");
        auto* deactivation =
            TModelObject::CreateInStorage<TCardDeactivationCall>(Storage, "Card deactivation");
        Keep.emplace_back(activation);
        Keep.emplace_back(deactivation);
        activation->Prepare(*Cards);
        deactivation->Prepare(*Cards);
        // The first pair spells out its type so that both elements share the base pointer type
        // that the loop needs.
        for (auto [call, reason] :
             {std::pair<TOMRemoteCall*, std::string>{activation, "Card activation is already running"},
              {deactivation, "Card deactivation is already running"}}) {
            SCOPED_TRACE(reason);
            // The executor stores the failure's text as the call's failed state.
            try {
                // Run directly, without an executor in between, so the exception itself can be
                // checked. It is caught inside the transaction, which therefore ends normally.
                call->Execute();
                ADD_FAILURE() << "a refused request was taken as started";
            } catch (const EOMRemoteCallFailure& e) {
                EXPECT_EQ(e.what(), reason);
            }
        }
    });
}

TEST_F(CardCallTest, DeletingAControllerTakesItOutOfTheFailedControllerListsOfStoredCalls) {
    MakeHardware();
    TCardDeactivationCall* deactivation = nullptr;
    TCardActivationCall* activation = nullptr;
    InTransaction(*Storage, [&] {
        deactivation = TModelObject::CreateInStorage<TCardDeactivationCall>(Storage, "Card deactivation");
        activation = TModelObject::CreateInStorage<TCardActivationCall>(Storage, "Card activation");
        // The element type is written out because the two pointers are of different classes.
        for (TOMRemoteCall* call : std::initializer_list<TOMRemoteCall*>{deactivation, activation}) {
            call->RegisterSelf(*Storage);
            call->SetState(rcsCompleted);
        }
        // The records of the controller to be deleted stand before and after the other one, so
        // removal has to find more than the first match and must not skip an entry as the list
        // shrinks.
        for (TOBShortSet* failed :
             {deactivation->GetFailedControllers(), activation->GetFailedControllers()}) {
            failed->Add(TFailedController::Create(Storage, Controllers[0], ccftTimeout));
            failed->Add(TFailedController::Create(Storage, Controllers[1], ccftDisabled));
            failed->Add(TFailedController::Create(Storage, Controllers[0], ccftFail));
        }
    });
    TKeepAlive keepDeactivation(deactivation), keepActivation(activation);
    InTransaction(*Storage, [&] { Controllers[0]->Destroy(); });

    // A second client loads the calls from the database, so the check covers what was stored and
    // not just the lists in this client's memory.
    TClient other(ConnectionString());
    for (TOMRemoteCall* call : std::initializer_list<TOMRemoteCall*>{deactivation, activation}) {
        std::vector<std::pair<std::string, TCallFailType>> left;
        other.InTransaction([&] {
            auto* loaded = other.Storage->GetObjectAs<TOMRemoteCall>(call->GetObjectId());
            // A fatal assertion in a lambda leaves only the lambda. The list then stays empty, and
            // the comparison below fails as well.
            ASSERT_NE(loaded, nullptr);
            // Both kinds of call are read through the interface they share.
            auto* cardCall = dynamic_cast<ICardCall*>(loaded);
            ASSERT_NE(cardCall, nullptr);
            for (int32_t i = 0; i < cardCall->GetFailedControllers()->GetCount(); ++i) {
                auto* record = cardCall->GetFailedControllers()->GetItemsAs<TFailedController>(i);
                left.emplace_back(record->GetController()->GetName(), record->GetFailType());
            }
        });
        EXPECT_EQ(left, (std::vector<std::pair<std::string, TCallFailType>>{{"Tessornet_02", ccftDisabled}}))
            << call->GetName();
    }
}

TEST_F(CardCallTest, ADeletedCardLeavesTheCardSetsOfStoredActivationCalls) {
    MakeHardware();
    TCardActivationCall* activation = nullptr;
    InTransaction(*Storage, [&] {
        activation = TModelObject::CreateInStorage<TCardActivationCall>(Storage, "Card activation");
        activation->RegisterSelf(*Storage);
        // Puts both cards into the call's own set, which is the one looked at in the end.
        activation->Prepare(*Cards);
    });
    // Ids are taken because each client loads objects of its own; pointers from this storage mean
    // nothing in another.
    const TObjectId callId = activation->GetObjectId();
    // This is the card made first, so "Second card" is the one that must remain.
    const TObjectId deletedId = Cards->GetItems(0)->GetObjectId();
    TKeepAlive keepActivation(activation);

    // A workstation that never loaded the call deletes the card.
    {
        TClient deleting(ConnectionString());
        deleting.InTransaction([&] {
            auto* card = deleting.Storage->GetObjectAs<TCard>(deletedId);
            ASSERT_NE(card, nullptr);
            card->Destroy();
        });
    }
    TClient other(ConnectionString());
    std::vector<std::string> left;
    other.InTransaction([&] {
        auto* loaded = other.Storage->GetObjectAs<TCardActivationCall>(callId);
        ASSERT_NE(loaded, nullptr);
        for (int32_t i = 0; i < loaded->GetCards()->GetCount(); ++i)
            left.push_back(loaded->GetCards()->GetItemsAs<TCard>(i)->GetName());
    });
    EXPECT_EQ(left, std::vector<std::string>{"Second card"});
}

TEST_F(CardCallTest, TheServicesPurgeDropsTheFailedControllerRecordsItHoldsAndKeepsTheCallsAwaited) {
    MakeHardware();
    TCardActivationCall* awaited = nullptr;
    InTransaction(*Storage, [&] {
        awaited = TModelObject::CreateInStorage<TCardActivationCall>(Storage, "Card activation");
        awaited->RegisterSelf(*Storage);
        awaited->SetState(rcsCompleted);
        // Completed and awaited at once: the state alone would let the purge delete the call, and
        // this flag holds it back.
        awaited->SetManualDestruction(true);
        awaited->GetFailedControllers()->Add(TFailedController::Create(Storage, Controllers[0], ccftTimeout));
    });
    const TObjectId callId = awaited->GetObjectId();
    Keep.emplace_back(awaited);

    TAdoRemoteCallCollection service(true, "Tessornet service");
    InTransaction(*Storage, [&] { service.DeleteCompletedCalls(*Storage); });

    TClient other(ConnectionString());
    other.InTransaction([&] {
        auto* loaded = other.Storage->GetObjectAs<TCardActivationCall>(callId);
        // Finding the call again shows that the purge kept it; only its failed controller records
        // are gone.
        ASSERT_NE(loaded, nullptr);
        EXPECT_EQ(loaded->GetFailedControllers()->GetCount(), 0);
    });
}

} // namespace
