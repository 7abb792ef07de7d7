/*
 * Runs a searcher proxy that turns a search request into a stored remote call and turns later
 * changes of that call into the caller's progress and completion callbacks. The test plays the
 * controller service itself, writing counts, phase, message and state into the call inside
 * transactions. A search goes from StartSearching, through an optional ApplyCheckedDevices, to
 * FinishSearching, which has to come before the next start. The searcher hook is global state, so
 * TearDown clears it.
 */
#include "support/InTransaction.h"
#include "support/ModelFixture.h"
#include "support/TestClient.h"

#include "TestDeviceDriver.h"
#include "core/database/OBClient.h"
#include "core/hardware/DeviceSearcherProxy.h"
#include "core/hardware/DeviceSearchingRemoteCall.h"
#include "core/hardware/Host.h"
#include "core/hardware/RemoteCallCollection.h"

using namespace kord;
using namespace kord::test;

namespace {

// Has no behaviour of its own: the test compares pointers to learn whose answer the hook returned.
class TOtherSearcher : public IDeviceSearcher {
public:
    bool StartSearching(THost*, TDeviceSearchMode, TSearchProgressEvent, TSearchCompleteEvent) override {
        return true;
    }
    void ApplyCheckedDevices() override {}
    void FinishSearching() override {}
    THost* SearchHost() const override { return nullptr; }
};

class DeviceSearcherProxyTest : public StorageTest {
protected:
    void SetUp() override {
        StorageTest::SetUp();
        // A skip or a fatal failure in the base SetUp merely returns to this point, so it has to
        // be checked before anything uses the connection.
        if (IsSkipped() || HasFatalFailure()) return;
        LendKeptModelSchema(ConnectionString());
        DatabaseClient().Connect("tester", "secret", ConnectionString());
        Storage = &DatabaseClient().GetStorage();
        InTransaction(*Storage, [&] {
            SearchedHost = THost::Create(nullptr, "Tessornet_01", Driver, nullptr, 0, 0, -1);
            // The host is created without a collection, so it is given its storage by hand. The
            // keep-alive then holds it for the tests, which use the raw pointer after this
            // transaction.
            SearchedHost->SetStorage(Storage);
            Keep.emplace_back(SearchedHost);
        });
    }
    void TearDown() override {
        // The hook goes first because it can capture locals of a test by reference. The
        // keep-alives are released next, while the client is still connected.
        SetRequestSearcherProc(nullptr);
        Keep.clear();
        if (DatabaseClient().GetConnected()) DatabaseClient().Disconnect();
        StorageTest::TearDown();
    }
    int32_t StoredSearches() {
        int32_t count = 0;
        InTransaction(*Storage, [&] {
            auto calls = RemoteCallCollection().GetEnumerator(*Storage, _DeviceSearchingRemoteCall, 0);
            while (calls->MoveNext())
                ++count;
        });
        return count;
    }

    TOBStorage* Storage = nullptr;
    std::shared_ptr<TTestDeviceDriver> Driver = std::make_shared<TTestDeviceDriver>(255, "Host");
    THost* SearchedHost = nullptr;
    std::vector<TKeepAlive> Keep;
};

TEST_F(DeviceSearcherProxyTest, TheProxyAnswersOnlyWhenTheSearcherInstalledBeforeItDoesNot) {
    auto other = std::make_shared<TOtherSearcher>();
    bool otherAnswers = false;
    // Has to be installed before the proxy is created, because the proxy falls back on the hook it
    // finds at that moment. The flag is captured by reference, so the test can switch the answer
    // without installing the hook again.
    SetRequestSearcherProc(
        [&](THost*) -> std::shared_ptr<IDeviceSearcher> { return otherAnswers ? other : nullptr; });
    auto proxy = TDeviceSearcherProxy::Create();
    EXPECT_EQ(GetRequestSearcherProc()(SearchedHost), proxy);
    otherAnswers = true;
    EXPECT_EQ(GetRequestSearcherProc()(SearchedHost), other);
    otherAnswers = false;
    proxy.reset();
    // A proxy that is gone answers nothing.
    EXPECT_EQ(GetRequestSearcherProc()(SearchedHost), nullptr);
}

TEST_F(DeviceSearcherProxyTest, ASearchIsOneReusedCallWhosePhasesBecomeTheCallersCallbacks) {
    auto proxy = TDeviceSearcherProxy::Create();
    std::vector<std::tuple<void*, int32_t, int32_t>> progress;
    std::vector<void*> completions;
    auto start = [&] {
        return proxy->StartSearching(
            SearchedHost, dsmManual,
            [&](void* sender, int32_t searched, int32_t found) {
                progress.emplace_back(sender, searched, found);
            },
            [&](void* sender) { completions.push_back(sender); });
    };
    ASSERT_TRUE(start());
    // Refused because the first search still occupies the proxy. The refusal must not store a
    // second call, which the count of 1 below confirms.
    EXPECT_FALSE(start());
    TDeviceSearchingRemoteCall* call = proxy->GetCall();
    ASSERT_NE(call, nullptr);
    EXPECT_EQ(call->GetName(), "Searching devices");
    EXPECT_EQ(call->GetState(), rcsPending);
    EXPECT_EQ(call->GetHost(), SearchedHost);
    EXPECT_EQ(call->GetMode(), dsmManual);
    EXPECT_EQ(call->GetPhase(), spNone);
    EXPECT_TRUE(call->GetManualDestruction());
    EXPECT_EQ(StoredSearches(), 1);

    // What the controller service writes into the call.
    auto serviceWrites = [&](TSearchPhase phase, int32_t searched, int32_t found) {
        // The counts and the phase go into one transaction, with the counts set before the phase
        // that gives them meaning.
        InTransaction(*Storage, [&] {
            call->SetSearchCount(searched);
            call->SetFoundCount(found);
            call->SetPhase(phase);
        });
    };
    serviceWrites(spSearching, 3, 1);
    serviceWrites(spUserEditing, 3, 3);
    // Just the last report is compared, with the host as sender and the counts 3 and 3. How many
    // reports led up to it is left open.
    ASSERT_FALSE(progress.empty());
    EXPECT_EQ(progress.back(), std::make_tuple(static_cast<void*>(SearchedHost), 3, 3));
    EXPECT_TRUE(completions.empty());

    proxy->ApplyCheckedDevices();
    EXPECT_EQ(call->GetPhase(), spApplying);
    // The completing write also sets both counts to 0. If that were passed on as progress, the
    // caller would see its result drop to 0 and 0, so the number of reports must stay the same.
    const size_t progressBeforeCompletion = progress.size();
    serviceWrites(spComplete, 0, 0);
    EXPECT_EQ(completions, (std::vector<void*>{SearchedHost}));
    EXPECT_EQ(progress.size(), progressBeforeCompletion);

    // Only FinishSearching frees the proxy; the next search reuses the call.
    EXPECT_FALSE(start());
    proxy->FinishSearching();
    EXPECT_FALSE(proxy->GetBusy());
    ASSERT_TRUE(start());
    // The same call object is back in its first phase, and the storage still holds 1 call rather
    // than 2.
    EXPECT_EQ(proxy->GetCall(), call);
    EXPECT_EQ(call->GetPhase(), spNone);
    EXPECT_EQ(StoredSearches(), 1);

    // The service refuses this one (its searcher is busy): the call fails in its first phase, and the
    // caller hears of the end all the same.
    completions.clear();
    // A message alone does not end the search; the change to rcsFailed does. With the message
    // written first, the text is already in the call when the caller is told.
    InTransaction(*Storage, [&] { call->SetMessage("Device search is already running"); });
    EXPECT_TRUE(completions.empty());
    InTransaction(*Storage, [&] { call->SetState(rcsFailed); });
    EXPECT_EQ(completions, (std::vector<void*>{SearchedHost}));
    proxy->FinishSearching();

    // Finished right after an apply that the service has not taken up: the apply stays for the service,
    // which ends the search itself.
    ASSERT_TRUE(start());
    proxy->ApplyCheckedDevices();
    proxy->FinishSearching();
    EXPECT_EQ(call->GetPhase(), spApplying);
    EXPECT_FALSE(proxy->GetBusy());

    // Destroying the proxy removes its call from the storage, so the count falls from 1 to 0 and
    // the call pointer must not be used from here on.
    proxy.reset();
    EXPECT_EQ(StoredSearches(), 0);
}

} // namespace
