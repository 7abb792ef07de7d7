/*
 * Carries a requested state word to the process that manages the element and passes it to the
 * element there. The inherited acceptance test decides whether Execute does anything.
 */
#include "core/hardware/HandledElementSetStateCall.h"

#include "core/hardware/HandledElement.h"

namespace kord {

int32_t _HandledElementSetStateCall = -1;
int32_t _HandledElementSetStateCall_NewHardwareState = -1;

static TAutoInitMetadata<THandledElementSetStateCall> HandledElementSetStateCallMetadata;

void THandledElementSetStateCall::InitMetadata() {
    RegisterModelClass<THandledElementSetStateCall, THandledElementRemoteCall>(_HandledElementSetStateCall,
                                                                               "THandledElementSetStateCall")
        .Integer(_HandledElementSetStateCall_NewHardwareState,
                 &THandledElementSetStateCall::FNewHardwareState, "FNewHardwareState");
}

void THandledElementSetStateCall::SetNewHardwareState(int32_t state) {
    if (SetField(_HandledElementSetStateCall_NewHardwareState, FNewHardwareState, state)) DoChange(nmChanged);
}

void THandledElementSetStateCall::Execute() {
    // Acceptance is false without an element, so the pointer used below is not null. It also means
    // SetHardwareState queues the word here instead of posting another call.
    if (!GetAcceptManagement()) return;
    TOMRemoteCall::Execute();
    GetHandledElement()->SetHardwareState(FNewHardwareState);
    SetState(rcsCompleted);
}

} // namespace kord
