/*
 * Tracks an element's hardware state word and the requests to change it. Without device management
 * a request leaves as a remote call; with it, the request joins FStateQueue and
 * ApplyHardwareStateChanges is called. GetChangingState hands out a request by lowering
 * FChangingCount but leaves it queued, and UpdateHardwareState removes the oldest when its outcome
 * is reported. The untaken requests are therefore the last FChangingCount entries of the queue.
 */
#include "core/hardware/HandledElement.h"

#include "core/hardware/HandledElementSetStateCall.h"
#include "core/model/ModelStrings.h"

namespace kord {

std::atomic<bool> EnableDeviceManagement{false};

int32_t _HandledElement = -1;
int32_t _HandledElement_HardwareState = -1;
int32_t _HandledElement_InquiredState = -1;

static TAutoInitMetadata<THandledElement> HandledElementMetadata;

namespace {

// Holds the element's announcements back for a scope.
class TNotificationHold {
public:
    explicit TNotificationHold(TModelObject& object) : FObject(object) { FObject.LockNotification(); }
    ~TNotificationHold() { FObject.UnlockNotification(); }
    TNotificationHold(const TNotificationHold&) = delete;
    TNotificationHold& operator=(const TNotificationHold&) = delete;

private:
    TModelObject& FObject;
};

} // namespace

void THandledElement::InitMetadata() {
    RegisterModelClass<THandledElement, TModelObject>(_HandledElement, "THandledElement")
        .Integer(_HandledElement_HardwareState, &THandledElement::FHardwareState, "FHardwareState")
        .Cardinal(_HandledElement_InquiredState, &THandledElement::FInquiredState, "FInquiredState");
}

void THandledElement::SetInquiredState(TInquiredState state) {
    if (SetField(_HandledElement_InquiredState, FInquiredState, state)) DoChange(nmChanged);
}

void THandledElement::SetHardwareState(int32_t state) {
    if (!GetAcceptManagement()) {
        PostHardwareState(state);
        return;
    }
    // A request is compared with the newest requested word, not the stored one. With 1 stored and
    // 2 queued, another 2 is dropped while a 1 is queued, since it must undo the 2.
    const int32_t newest = FStateQueue.empty() ? FHardwareState : FStateQueue.back();
    if (state == newest) return;
    FStateQueue.push_back(state);
    ++FChangingCount;
    ApplyHardwareStateChanges();
}

void THandledElement::PostHardwareState(int32_t state) {
    auto* call =
        TModelObject::Create<THandledElementSetStateCall>(nullptr, "Setting state of handled element");
    call->SetHandledElement(this);
    call->SetNewHardwareState(state);
    call->SetState(rcsPending);
    if (GetStorage())
        call->RegisterSelf(*GetStorage());
    else
        call->RegisterSelf();
}

void THandledElement::UpdateHardwareState(int32_t state, TStateUpdateFlag flag) {
    if (flag == sufInquired) {
        ChangeHardwareState(state);
        return;
    }
    if (FStateQueue.empty()) return;
    // The confirmed word comes from the queue, not from the state argument. A failed request is
    // only removed.
    if (flag == sufLoaded) ChangeHardwareState(FStateQueue.front());
    FStateQueue.erase(FStateQueue.begin());
    // A report for a request the driver had not taken yet: the untaken count cannot exceed the queue.
    if (FChangingCount > FStateQueue.size()) FChangingCount = FStateQueue.size();
}

void THandledElement::ChangeHardwareState(int32_t state) {
    TNotificationHold hold(*this);
    if (SetField(_HandledElement_HardwareState, FHardwareState, state)) DoChange(nmChanged);
    SetInquiredState(isNormal);
}

int32_t THandledElement::GetNextChangingState() const {
    if (FChangingCount == 0) throw EInvalidOperation(ModelString(seInvalidOperationNoDataToProcess));
    return FStateQueue[FStateQueue.size() - FChangingCount];
}

bool THandledElement::GetChangingState(int32_t& oldState, int32_t& newState) {
    if (FChangingCount == 0) return false;
    // For the queue 4, 6, 9 with two untaken, next is 1: the change is from 4 to 6. At next 0 the
    // old state is the stored word.
    const size_t next = FStateQueue.size() - FChangingCount;
    newState = FStateQueue[next];
    oldState = next > 0 ? FStateQueue[next - 1] : FHardwareState;
    --FChangingCount;
    return true;
}

void THandledElement::SetUnknown() {
    // Runs first because overrides may do their own work there; the state still ends as isUnknown.
    SetDisconnected();
    SetInquiredState(isUnknown);
}

} // namespace kord
