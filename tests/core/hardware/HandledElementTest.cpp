/*
 * Tests how a handled element queues state requests, hands them to its driver and stores what the
 * device reports. SetHardwareState adds a word to the queue, GetChangingState hands out the
 * untaken entries, and UpdateHardwareState with a loading result removes the oldest entry. An
 * entry therefore stays queued after it is taken, until its report arrives, and GetChangingCount
 * tells how many are still untaken. With EnableDeviceManagement off, requests bypass the queue and
 * are posted as remote calls instead.
 */
#include "support/ModelFixture.h"

#include "core/hardware/HandledElement.h"
#include "core/hardware/HandledElementSetStateCall.h"
#include "core/hardware/RemoteCallCollection.h"

#include <map>

using namespace kord;
using namespace kord::test;

namespace {

inline int32_t _TestElement = -1;

// An element whose driver takes every untaken request at once, as a driver's SetState does.
class TTestElement : public THandledElement {
public:
    static void InitMetadata() {
        RegisterModelClass<TTestElement, THandledElement>(_TestElement, "TTestElement");
    }

    std::vector<std::pair<int32_t, int32_t>> Taken; // (old, new)
    // When false, requests stay untaken, so that a test can call GetChangingState itself and watch
    // the order.
    bool TakeRequests = true;

protected:
    void ApplyHardwareStateChanges() override {
        int32_t oldState = 0, newState = 0;
        // The flag is tested first, because GetChangingState consumes a request with each
        // successful call. It returns false once nothing is untaken, which ends the loop.
        while (TakeRequests && GetChangingState(oldState, newState))
            Taken.emplace_back(oldState, newState);
    }
};

inline TAutoInitMetadata<TTestElement> TestElementMetadata;

class HandledElementTest : public ModelTest {
protected:
    void SetUp() override {
        ModelTest::SetUp();
        // Requests reach the element's queue only with this on; TearDown switches it off again so
        // that the setting does not carry over into other tests.
        EnableDeviceManagement = true;
        InTransaction([&] {
            // Created outside any collection, so the storage has to be given to it explicitly.
            Element = TModelObject::Create<TTestElement>(nullptr, "Z1");
            Element->SetStorage(Storage.get());
        });
    }
    void TearDown() override {
        EnableDeviceManagement = false;
        ModelTest::TearDown();
    }

    TTestElement* Element = nullptr;
};

TEST_F(HandledElementTest, RequestsQueueUpAndOnlyLoadedOnesBecomeTheState) {
    // Each step: an operation, then the queue, the untaken count and the stored word.
    struct TStep {
        const char* Operation;
        int32_t Word;
        TStateUpdateFlag Flag;
        std::vector<int32_t> Queue;
        int32_t Stored;
    };
    // All steps work on one element, so each row starts from the state the row before left. From
    // the queue 5, 9, 5 the first loaded report stores 5, the failure drops 9, the inquiry stores
    // 3 without touching the queue, and the next loaded report stores the last 5.
    const std::vector<TStep> steps = {
        {"request", 0, sufInquired, {}, 0},        // the present state: nothing
        {"request", 5, sufInquired, {5}, 0},       //
        {"request", 5, sufInquired, {5}, 0},       // the newest request again: nothing
        {"request", 9, sufInquired, {5, 9}, 0},    //
        {"request", 5, sufInquired, {5, 9, 5}, 0}, // A, B, A: three entries
        {"report", 77, sufLoaded, {9, 5}, 5},      // the oldest request is stored, not the word
        {"report", 0, sufLoadingFailed, {5}, 5},   // dropped, nothing stored
        {"report", 3, sufInquired, {5}, 3},        // read from the device; the queue stays
        {"report", 0, sufLoaded, {}, 5},           //
        {"report", 8, sufLoaded, {}, 5},           // empty queue: nothing
        {"report", 8, sufLoadingFailed, {}, 5},    //
    };
    for (const auto& step : steps) {
        InTransaction([&] {
            if (std::string(step.Operation) == "request")
                Element->SetHardwareState(step.Word);
            else
                Element->UpdateHardwareState(step.Word, step.Flag);
        });
        EXPECT_EQ(Element->GetStateQueue(), step.Queue) << step.Operation << " " << step.Word;
        // The test element takes each request as it is queued, so none is left untaken even while
        // the queue waits for reports.
        EXPECT_EQ(Element->GetChangingCount(), 0u);
        EXPECT_EQ(Element->GetHardwareState(), step.Stored) << step.Operation << " " << step.Word;
    }
    // The old value of a pair is the request before it, not the stored word: 9 was requested while
    // 0 was still stored, yet its pair starts with 5.
    EXPECT_EQ(Element->Taken, (std::vector<std::pair<int32_t, int32_t>>{{0, 5}, {5, 9}, {9, 5}}));
    EXPECT_EQ(Element->GetInquiredState(), isNormal);
}

TEST_F(HandledElementTest, TheDriverTakesRequestsOldestFirstFromThePreviousRequest) {
    Element->TakeRequests = false;
    InTransaction([&] {
        for (int32_t word : {1, 2, 3})
            Element->SetHardwareState(word);
    });
    EXPECT_TRUE(Element->GetActiveChangingState());
    // This only looks at the next request; the loop below still receives 1 first.
    EXPECT_EQ(Element->GetNextChangingState(), 1);
    int32_t oldState = -1, newState = -1;
    const std::vector<std::pair<int32_t, int32_t>> expected = {{0, 1}, {1, 2}, {2, 3}};
    for (const auto& [expectedOld, expectedNew] : expected) {
        ASSERT_TRUE(Element->GetChangingState(oldState, newState));
        EXPECT_EQ(oldState, expectedOld);
        EXPECT_EQ(newState, expectedNew);
    }
    EXPECT_FALSE(Element->GetChangingState(oldState, newState));
    EXPECT_FALSE(Element->GetActiveChangingState());
    // Everything is taken but nothing is reported yet, so updating is active while changing is
    // not.
    EXPECT_TRUE(Element->GetActiveUpdatingState());

    // A report while requests are still untaken keeps the untaken count within the queue.
    InTransaction([&] {
        Element->SetHardwareState(4);
        Element->SetHardwareState(6);
    });
    // The queue is now 1, 2, 3, 4, 6 with the last two untaken. Four reports remove 1 to 4,
    // storing 4 last, so the untaken count must fall from 2 to 1 to match the single entry left.
    for (int i = 0; i < 4; ++i)
        InTransaction([&] { Element->UpdateHardwareState(0, sufLoaded); });
    EXPECT_EQ(Element->GetStateQueue(), (std::vector<int32_t>{6}));
    EXPECT_EQ(Element->GetChangingCount(), 1u);
    EXPECT_EQ(Element->GetNextChangingState(), 6);
    EXPECT_EQ(Element->GetHardwareState(), 4);
}

TEST_F(HandledElementTest, StoringAStateAnnouncesOnceAndMarksItCurrent) {
    TAnnouncements announcements;
    InTransaction([&] { Element->ChangeHardwareState(0x0102); });
    EXPECT_EQ(announcements.Of(Element), (TKinds{nmChanged}));
    EXPECT_EQ(Element->GetInquiredState(), isNormal);
    announcements.Clear();
    // The same word again changes nothing, so no announcement may follow.
    InTransaction([&] { Element->ChangeHardwareState(0x0102); });
    EXPECT_TRUE(announcements.Of(Element).empty());
    InTransaction([&] { Element->SetUnknown(); });
    EXPECT_EQ(Element->GetInquiredState(), isUnknown);
    InTransaction([&] { Element->SetDisconnected(); });
    EXPECT_EQ(Element->GetInquiredState(), isDisconnected);
}

TEST_F(HandledElementTest, WithoutDeviceManagementEveryRequestIsPostedAsACall) {
    EnableDeviceManagement = false;
    InTransaction([&] {
        // The queue would ignore both zeros, being the present state; posted calls are not
        // filtered, so each request gives a call of its own.
        Element->SetHardwareState(0);
        Element->SetHardwareState(0);
        Element->SetHardwareState(7);
    });
    EXPECT_TRUE(Element->GetStateQueue().empty());
    EXPECT_TRUE(Element->Taken.empty());
    std::vector<THandledElementSetStateCall*> calls;
    TAdoRemoteCallCollection collection(false, "Tessornet_01");
    auto posted = collection.GetEnumerator(*Storage, _HandledElementSetStateCall, 0);
    while (posted->MoveNext())
        calls.push_back(dynamic_cast<THandledElementSetStateCall*>(posted->GetRemoteCall()));
    ASSERT_EQ(calls.size(), 3u);
    for (size_t i = 0; i < calls.size(); ++i) {
        EXPECT_EQ(calls[i]->GetName(), "Setting state of handled element");
        EXPECT_EQ(calls[i]->GetHandledElement(), Element);
        EXPECT_EQ(calls[i]->GetNewHardwareState(), i < 2 ? 0 : 7);
        EXPECT_EQ(calls[i]->GetState(), rcsPending);
    }

    // Executed where the hardware is not managed, a call stays pending; where it is, it completes.
    InTransaction([&] { calls[2]->Execute(); });
    EXPECT_EQ(calls[2]->GetState(), rcsPending);
    EnableDeviceManagement = true;
    InTransaction([&] { calls[2]->Execute(); });
    EXPECT_EQ(calls[2]->GetState(), rcsCompleted);
    // A single pair shows that the first Execute, with management off, passed nothing to the
    // driver.
    EXPECT_EQ(Element->Taken, (std::vector<std::pair<int32_t, int32_t>>{{0, 7}}));
}

} // namespace
