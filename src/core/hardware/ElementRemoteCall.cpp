#include "core/hardware/ElementRemoteCall.h"

#include "core/hardware/Controller.h"
#include "core/hardware/PhysicalDoor.h"
#include "core/hardware/RemoteCallCollection.h"

namespace kord {

int32_t _ElementRemoteCall = -1;
int32_t _ElementRemoteCall_Element = -1;
int32_t _ElementRemoteCall_Command = -1;

static TAutoInitMetadata<TElementRemoteCall> ElementRemoteCallMetadata;

void TElementRemoteCall::InitMetadata() {
    RegisterModelClass<TElementRemoteCall, TOMRemoteCall>(_ElementRemoteCall, "TElementRemoteCall")
        .Object<TModelObject>(_ElementRemoteCall_Element, &TElementRemoteCall::FElement, "FElement")
        .Integer(_ElementRemoteCall_Command, &TElementRemoteCall::FCommand, "FCommand");
}

void TElementRemoteCall::SetElement(TModelObject* element) {
    if (SetField(_ElementRemoteCall_Element, FElement, element)) DoChange(nmChanged);
}

void TElementRemoteCall::SetCommand(int32_t command) {
    if (SetField(_ElementRemoteCall_Command, FCommand, command)) DoChange(nmChanged);
}

void TElementRemoteCall::Execute() {
    auto* door = dynamic_cast<TPhysicalDoor*>(FElement);
    TController* controller = door ? door->GetController() : nullptr;
    // A controller without a driver would only post the command again: it waits here instead.
    if (!controller || !controller->GetAcceptManagement()) return;
    TOMRemoteCall::Execute();
    controller->ElementCommand(door, FCommand);
    SetState(rcsCompleted);
}

void DeleteElementCalls(const TModelObject& element) {
    if (!element.GetStorage()) return;
    DeleteRemoteCalls(*element.GetStorage(), _ElementRemoteCall, [&](TOMRemoteCall& call) {
        return static_cast<TElementRemoteCall&>(call).GetElement() == &element;
    });
}

} // namespace kord
