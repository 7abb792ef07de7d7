/*
 * Passes a list of cards to this process's card deactivator and keeps the progress and outcome in
 * the call. The order is Prepare, then Execute, then Progress and Complete as the deactivator
 * calls back. The final state comes from CompleteCardCall, shared with the activation call, so
 * both kinds of call word and judge failures alike. Execute gives the deactivator the call's own
 * list and callbacks bound to the call, so the call has to outlast the request.
 */
#include "core/events/CardDeactivationCall.h"

#include "core/database/objects/OBShortSet.h"
#include "core/events/FailedController.h"
#include "core/hardware/Device.h"
#include "core/hardware/DeviceDriver.h"
#include "core/personnel/Card.h"

namespace kord {

int32_t _CardDeactivationCall = -1;
int32_t _CardDeactivationCall_CardList = -1;
int32_t _CardDeactivationCall_CompleteCount = -1;
int32_t _CardDeactivationCall_Count = -1;
int32_t _CardDeactivationCall_FailedControllers = -1;

static TAutoInitMetadata<TCardDeactivationCall> CardDeactivationCallMetadata;

void TCardDeactivationCall::InitMetadata() {
    RegisterModelClass<TCardDeactivationCall, TOMRemoteCall>(_CardDeactivationCall, "TCardDeactivationCall")
        .Object<TOBShortSet>(_CardDeactivationCall_CardList, &TCardDeactivationCall::FCardList, "FCardList")
        .Integer(_CardDeactivationCall_CompleteCount, &TCardDeactivationCall::FCompleteCount,
                 "FCompleteCount")
        .Integer(_CardDeactivationCall_Count, &TCardDeactivationCall::FCount, "FCount")
        .Object<TOBShortSet>(_CardDeactivationCall_FailedControllers,
                             &TCardDeactivationCall::FFailedControllers, "FFailedControllers");
}

// Both sets are made here, and Prepare and Complete use them without a null check.
void TCardDeactivationCall::DoCreate(TModelSet* set, const std::string& name) {
    TOMRemoteCall::DoCreate(set, name);
    FFailedControllers = TOBShortSet::Create(GetStorage(), _FailedController);
    FFailedControllers->SetSharedObjects(false);
    FCardList = TOBShortSet::Create(GetStorage(), _Card);
    FCardList->SetSorted(true);
}

// The call's own sets go before the base class part. Each is tested for null and for a destruction
// already under way; the failure records are cleared out before their set is destroyed.
void TCardDeactivationCall::DoDestroy() {
    if (FFailedControllers && FFailedControllers->GetState() != osDestruction) {
        FFailedControllers->Clear();
        FFailedControllers->Destroy();
    }
    if (FCardList && FCardList->GetState() != osDestruction) FCardList->Destroy();
    TOMRemoteCall::DoDestroy();
}

void TCardDeactivationCall::SetCompleteCount(int32_t value) {
    // Listeners get nmChanged only when SetField reports that the value was changed.
    if (SetField(_CardDeactivationCall_CompleteCount, FCompleteCount, value)) DoChange(nmChanged);
}

void TCardDeactivationCall::SetCount(int32_t value) {
    if (SetField(_CardDeactivationCall_Count, FCount, value)) DoChange(nmChanged);
}

// One lock spans the whole reset, because the state turns pending before the old cards, counts and
// failures are replaced.
void TCardDeactivationCall::Prepare(TOBSet& cards) {
    TNotificationLock lock(*this);
    SetState(rcsPending);
    SetMessage({});
    FCardList->Clear();
    FCardList->AddSet(cards);
    SetCount(0);
    SetCompleteCount(0);
    FFailedControllers->Clear();
}

// Both a missing deactivator and a refused request leave by EOMRemoteCallFailure, after the base
// class has begun the execution.
void TCardDeactivationCall::Execute() {
    TOMRemoteCall::Execute();
    auto server = GetCardDeactivator();
    if (!server) throw EOMRemoteCallFailure("Card deactivation is not available in this program");
    // A refused request never calls back: without this the call would stay executing for good.
    if (!server->Deactivate(
            FCardList, [this](void*, int32_t total, int32_t completed) { Progress(total, completed); },
            [this](void*, bool success) { Complete(success); }))
        throw EOMRemoteCallFailure("Card deactivation is already running");
}

// Total comes first, completed second: Progress(12, 5) stores a Count of 12 and a CompleteCount of
// 5, under one lock so that the pair changes together.
void TCardDeactivationCall::Progress(int32_t total, int32_t completed) {
    TNotificationLock lock(*this);
    SetCount(total);
    SetCompleteCount(completed);
}

void TCardDeactivationCall::Complete(bool success) {
    TNotificationLock lock(*this);
    // Must come before CompleteCardCall, which reads this set: with success true and one record
    // for "Gate 2", the call ends failed and its message names "Gate 2".
    if (auto server = GetCardDeactivator()) server->GetFailedControllers(FFailedControllers);
    CompleteCardCall(*this, *FFailedControllers, success);
}

} // namespace kord
