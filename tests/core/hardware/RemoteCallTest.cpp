/*
 * Covers remote calls within a single storage: how the message is split, which setters announce a
 * change, how the enumerator moves, and what a purge removes. Calls are posted for a named
 * workstation in a chosen state and listed again as "name:state" strings, so a whole purge can be
 * compared at once. What a purge does depends on the collection: whether it acts for the service
 * or a desktop, for which workstation, and whether SetInitialized was called before.
 */
#include "support/ModelFixture.h"

#include "RemoteCallTestAccess.h"
#include "core/hardware/RemoteCallCollection.h"
#include "core/model/Comment.h"
#include "rtl/MiscServs.h"

using namespace kord;
using namespace kord::test;

namespace {

class RemoteCallTest : public ModelTest {
protected:
    // A posted call of the workstation in the state given.
    TOMRemoteCall* Post(const std::string& name, const std::string& workstation, TOMRemoteCallState state,
                        bool manual = false) {
        TOMRemoteCall* call = nullptr;
        InTransaction([&] {
            call = TModelObject::Create<TOMRemoteCall>(nullptr, name);
            // A new call carries the name of the computer it is made on, so the sender is replaced
            // to imitate other workstations.
            TRemoteCallTestAccess::SetSender(*call, workstation);
            call->SetManualDestruction(manual);
            call->SetState(rcsPending);
            call->RegisterSelf(*Storage);
            // Posted as pending first and moved to the wanted state after registering, so it is a
            // stored call that changes its state.
            call->SetState(state);
        });
        return call;
    }

    // The workstation given to the collection does not narrow the listing: calls of other
    // workstations appear too, and the purge tests rely on that.
    std::vector<std::string> StoredCalls(int32_t maxAge = 0) {
        std::vector<std::string> names;
        TAdoRemoteCallCollection collection(false, "Tessornet_01");
        auto calls = collection.GetEnumerator(*Storage, _OMRemoteCall, maxAge);
        while (calls->MoveNext())
            names.push_back(calls->GetRemoteCall()->GetName() + ":" +
                            OMRemoteCallStateStrings[calls->GetRemoteCall()->GetState()]);
        return names;
    }

    void Purge(TAbstractRemoteCallCollection& collection) {
        InTransaction([&] { collection.DeleteCompletedCalls(*Storage); });
    }
};

TEST_F(RemoteCallTest, TheMessageIsKeptInTwoPartsOf255CharactersAndCutAt510) {
    // Shows that the limits count characters and not bytes. 300 of these are 900 bytes, yet they
    // split as 255 and 45 characters, and none is cut in the middle.
    const std::string euro = "\xE2\x82\xAC"; // one character, three bytes
    auto repeat = [](const std::string& unit, size_t count) {
        std::string text;
        for (size_t i = 0; i < count; ++i)
            text += unit;
        return text;
    };
    struct TCase {
        std::string Text, First, Rest;
    };
    // The cases sit at the edges: 255 characters fill the first part alone, the 256th opens the
    // second, 510 fill both, and the 511th is dropped. Of 600 euro signs 510 remain.
    const std::vector<TCase> cases = {
        {"", "", ""},
        {"Cannot synchronize control panel", "Cannot synchronize control panel", ""},
        {repeat("a", 255), repeat("a", 255), ""},
        {repeat("a", 255) + "b", repeat("a", 255), "b"},
        {repeat("c", 510), repeat("c", 255), repeat("c", 255)},
        {repeat("d", 511), repeat("d", 255), repeat("d", 255)},
        {repeat(euro, 300), repeat(euro, 255), repeat(euro, 45)},
        {repeat(euro, 600), repeat(euro, 255), repeat(euro, 255)},
    };
    for (const auto& [text, first, rest] : cases) {
        TOMRemoteCall* call = TModelObject::Create<TOMRemoteCall>(nullptr, "Door command");
        call->SetMessage(text);
        EXPECT_EQ(TRemoteCallTestAccess::First(*call), first) << text.size();
        EXPECT_EQ(TRemoteCallTestAccess::Rest(*call), rest) << text.size();
        EXPECT_EQ(call->GetMessage(), first + rest) << text.size();
        // The call was not registered with a storage, so the test has to free it itself.
        TOBPersistent::FreeDetached(call);
    }
}

TEST_F(RemoteCallTest, SettersAnnounceOnlyRealChangesAndANewCallCarriesItsWorkstation) {
    TOMRemoteCall* call = Post("Device synchronization", "Tessornet_01", rcsPending);
    EXPECT_EQ(call->GetState(), rcsPending);
    EXPECT_FALSE(call->GetCompleted());
    TAnnouncements announcements;
    // Each setter gets the value the call already has, the empty message included. Even inside a
    // transaction this must not open a modification on the call.
    InTransaction([&] {
        call->SetState(rcsPending);
        call->SetManualDestruction(false);
        call->SetMessage("");
        EXPECT_EQ(call->GetCurrentModification(), nullptr);
    });
    EXPECT_TRUE(announcements.Of(call).empty());
    InTransaction([&] {
        call->SetState(rcsFailed);
        call->SetMessage("Cannot execute operator command");
    });
    // One announcement for the state and one for the message, although both were set in the same
    // transaction.
    EXPECT_EQ(announcements.Of(call), (TKinds{nmChanged, nmChanged}));
    // A failed call counts as completed too: the flag says that the work is over, not that it
    // succeeded.
    EXPECT_TRUE(call->GetCompleted());
    EXPECT_EQ(std::string(OMRemoteCallStateStrings[call->GetState()]), "rcsFailed");

    TOMRemoteCall* own = TModelObject::Create<TOMRemoteCall>(nullptr, "Door command");
    EXPECT_EQ(own->GetSenderHostName(), GetGGWorkstationName());
    EXPECT_EQ(own->GetState(), rcsInitializing);
    TOBPersistent::FreeDetached(own);
}

TEST_F(RemoteCallTest, TheEnumeratorListsCallsOfTheClassAndHonoursTheAge) {
    Post("Recent", "Tessornet_01", rcsPending);
    TOMRemoteCall* old = Post("Old", "Tessornet_01", rcsCompleted);
    // Times are counted in days, so 2.0 / 24 is two hours. A limit of one hour leaves this call
    // out and a limit of three hours lets it in.
    TRemoteCallTestAccess::SetDateTime(*old, NowDateTime() - 2.0 / 24);
    EXPECT_EQ(StoredCalls(), (std::vector<std::string>{"Recent:rcsPending", "Old:rcsCompleted"}));
    EXPECT_EQ(StoredCalls(3600), (std::vector<std::string>{"Recent:rcsPending"}));
    EXPECT_EQ(StoredCalls(3 * 3600), (std::vector<std::string>{"Recent:rcsPending", "Old:rcsCompleted"}));

    TAdoRemoteCallCollection collection(false, "Tessornet_01");
    auto calls = collection.GetEnumerator(*Storage, _OMRemoteCall, 0);
    // The enumerator starts before the first call, so there is nothing current until MoveNext has
    // succeeded. The same error comes back once it has run past the end.
    EXPECT_EQ(MessageOf([&] { calls->GetCurrent(); }), "Invalid operation: no data to process");
    ASSERT_TRUE(calls->MoveNext());
    ASSERT_TRUE(calls->MoveNext());
    EXPECT_FALSE(calls->MoveNext());
    EXPECT_EQ(MessageOf([&] { calls->GetCurrent(); }), "Invalid operation: no data to process");
    // Reset goes back to before the first call, not onto it, so MoveNext is needed again.
    calls->Reset();
    ASSERT_TRUE(calls->MoveNext());
    EXPECT_EQ(calls->GetRemoteCall()->GetName(), "Recent");
}

// The calls each purge case starts with: two workstations, every state, kept or not.
class RemoteCallPurgeTest : public RemoteCallTest {
protected:
    void SetUp() override {
        RemoteCallTest::SetUp();
        for (const std::string workstation : {"Tessornet_01", "Tessornet_02"}) {
            Post(workstation + " pending", workstation, rcsPending);
            Post(workstation + " executing", workstation, rcsExecuting);
            Post(workstation + " completed", workstation, rcsCompleted);
            // The last argument asks for manual destruction, which exempts the call from the
            // ordinary purge of finished calls.
            Post(workstation + " failed kept", workstation, rcsFailed, true);
        }
    }
};

// A service acts on the calls of all workstations. Its first purge deletes the two completed calls
// and turns the pending and executing ones into failed, but leaves those in place, so six of eight
// remain.
TEST_F(RemoteCallPurgeTest, TheServiceFailsUnfinishedCallsFirstAndDeletesFinishedUnkeptCalls) {
    TAdoRemoteCallCollection service(true, "Tessornet_01");
    Purge(service);
    EXPECT_EQ(StoredCalls(), (std::vector<std::string>{
                                 "Tessornet_01 pending:rcsFailed",
                                 "Tessornet_01 executing:rcsFailed",
                                 "Tessornet_01 failed kept:rcsFailed",
                                 "Tessornet_02 pending:rcsFailed",
                                 "Tessornet_02 executing:rcsFailed",
                                 "Tessornet_02 failed kept:rcsFailed",
                             }));
    // From here on unfinished calls are left alone. The second purge removes the four calls failed
    // by the first, while the two kept ones and the new pending one stay.
    service.SetInitialized();
    Post("Tessornet_02 new", "Tessornet_02", rcsPending);
    Purge(service);
    EXPECT_EQ(StoredCalls(), (std::vector<std::string>{
                                 "Tessornet_01 failed kept:rcsFailed",
                                 "Tessornet_02 failed kept:rcsFailed",
                                 "Tessornet_02 new:rcsPending",
                             }));
}

// A desktop touches the calls of its own workstation and no others. At its first purge all four
// go, even the pending, the executing and the kept one, while the other workstation's calls keep
// their states.
TEST_F(RemoteCallPurgeTest, ADesktopDeletesOnlyItsOwnCallsAllOfThemAtItsFirstPurge) {
    TAdoRemoteCallCollection desktop(false, "Tessornet_01");
    Purge(desktop);
    EXPECT_EQ(StoredCalls(), (std::vector<std::string>{
                                 "Tessornet_02 pending:rcsPending",
                                 "Tessornet_02 executing:rcsExecuting",
                                 "Tessornet_02 completed:rcsCompleted",
                                 "Tessornet_02 failed kept:rcsFailed",
                             }));

    TAdoRemoteCallCollection later(false, "Tessornet_02");
    // Marked as initialized before its first purge, this desktop skips the full clearing. Of its
    // four calls just the completed, unkept one is deleted, and unfinished calls are not turned
    // into failed ones.
    later.SetInitialized();
    Purge(later);
    EXPECT_EQ(StoredCalls(), (std::vector<std::string>{
                                 "Tessornet_02 pending:rcsPending",
                                 "Tessornet_02 executing:rcsExecuting",
                                 "Tessornet_02 failed kept:rcsFailed",
                             }));
}

} // namespace
