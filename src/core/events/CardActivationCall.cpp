/*
 * Passes a set of cards to this process's card activator and records in the call how far the work
 * got and how it ended. Prepare resets the call and takes the cards, Execute hands them over, and
 * Progress and Complete are the callbacks given with the request. Complete fetches the failed
 * controllers before CompleteCardCall picks the final state, since that choice depends on them.
 * The callbacks hold a plain pointer to the call, so it must live as long as the activator may
 * still use them.
 */
#include "core/events/CardActivationCall.h"

#include "core/database/objects/OBShortSet.h"
#include "core/events/FailedController.h"
#include "core/hardware/Device.h"
#include "core/hardware/DeviceDriver.h"
#include "core/personnel/Card.h"

namespace kord {

int32_t _CardActivationCall = -1;
int32_t _CardActivationCall_CompleteCount = -1;
int32_t _CardActivationCall_Count = -1;
int32_t _CardActivationCall_FailedControllers = -1;
int32_t _CardActivationCall_Cards = -1;

static TAutoInitMetadata<TCardActivationCall> CardActivationCallMetadata;

void TCardActivationCall::InitMetadata() {
    RegisterModelClass<TCardActivationCall, TOMRemoteCall>(_CardActivationCall, "TCardActivationCall")
        .Integer(_CardActivationCall_CompleteCount, &TCardActivationCall::FCompleteCount, "FCompleteCount")
        .Integer(_CardActivationCall_Count, &TCardActivationCall::FCount, "FCount")
        .Object<TOBShortSet>(_CardActivationCall_FailedControllers, &TCardActivationCall::FFailedControllers,
                             "FFailedControllers")
        .Object<TCardSet>(_CardActivationCall_Cards, &TCardActivationCall::FCards, "FCards");
}

// The list of names is tested before the success flag, so a run reported as successful still ends
// failed when a name was gathered. For a call named "Card activation" and records for "North" and
// for no controller, the message reads "Card activation failed on: North, ?".
void CompleteCardCall(TOMRemoteCall& call, TOBShortSet& failedControllers, bool success) {
    std::string names;
    for (int32_t i = 0; i < failedControllers.GetCount(); ++i) {
        auto* record = failedControllers.GetItemsAs<TFailedController>(i);
        // A missing record or controller becomes "?", which keeps the list non-empty, so the
        // failure still counts.
        const TDevice* controller = record ? record->GetController() : nullptr;
        names += (names.empty() ? "" : ", ") + (controller ? controller->GetName() : std::string("?"));
    }
    if (!names.empty()) {
        call.SetMessage(call.GetName() + " failed on: " + names);
        call.SetState(rcsFailed);
    } else if (!success) {
        call.SetMessage(call.GetName() + " failed");
        call.SetState(rcsFailed);
    } else {
        call.SetState(rcsCompleted);
    }
}

void TCardActivationCall::DoCreate(TModelSet* set, const std::string& name) {
    TOMRemoteCall::DoCreate(set, name);
    FFailedControllers = TOBShortSet::Create(GetStorage(), _FailedController);
    FFailedControllers->SetSharedObjects(false);
    FCards = TCardSet::Create(this, false);
}

void TCardActivationCall::DoDestroy() {
    // A set already in destruction is skipped, so it is not destroyed a second time from here.
    if (FFailedControllers && FFailedControllers->GetState() != osDestruction) {
        FFailedControllers->Clear();
        FFailedControllers->Destroy();
    }
    if (FCards && FCards->GetState() != osDestruction) FCards->Destroy();
    TOMRemoteCall::DoDestroy();
}

void TCardActivationCall::SetCompleteCount(int32_t value) {
    if (SetField(_CardActivationCall_CompleteCount, FCompleteCount, value)) DoChange(nmChanged);
}

void TCardActivationCall::SetCount(int32_t value) {
    if (SetField(_CardActivationCall_Count, FCount, value)) DoChange(nmChanged);
}

// The cards are added to the call's own set, so the caller's set object is not kept. Counts,
// message and failed controllers are reset too, or a reused call would show the previous run's
// outcome.
void TCardActivationCall::Prepare(TOBSet& cards) {
    TNotificationLock lock(*this);
    SetState(rcsPending);
    SetMessage({});
    FCards->Clear();
    FCards->AddSet(cards);
    SetCount(0);
    SetCompleteCount(0);
    FFailedControllers->Clear();
}

// A normal return means only that the request was accepted; the outcome arrives through Complete.
void TCardActivationCall::Execute() {
    TOMRemoteCall::Execute();
    auto server = GetCardActivator();
    if (!server) throw EOMRemoteCallFailure("Card activation is not available in this program");
    // A refused request never calls back: without this the call would stay executing for good.
    if (!server->Activate(
            FCards, [this](void*, int32_t total, int32_t completed) { Progress(total, completed); },
            [this](void*, bool success) { Complete(success); }))
        throw EOMRemoteCallFailure("Card activation is already running");
}

void TCardActivationCall::Progress(int32_t total, int32_t completed) {
    TNotificationLock lock(*this);
    SetCount(total);
    SetCompleteCount(completed);
}

void TCardActivationCall::Complete(bool success) {
    TNotificationLock lock(*this);
    // With no activator left, the set stays as Prepare emptied it and the success flag alone
    // decides.
    if (auto server = GetCardActivator()) server->GetFailedControllers(FFailedControllers);
    CompleteCardCall(*this, *FFailedControllers, success);
}

} // namespace kord
