#include "core/hardware/ElementRemoteCall.h"

#include "core/hardware/Controller.h"
#include "core/hardware/PhysicalDoor.h"
#include "core/hardware/RemoteCallCollection.h"

namespace kord {

const char* const SUnknownDoorCommand = "Unknown door command ";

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
    const std::optional<TPhysicalDoorCommand> command = PhysicalDoorCommandOf(FCommand);
    if (!command) throw EOMRemoteCallFailure(SUnknownDoorCommand + std::to_string(FCommand));
    // A controller driver that settles the call leaves it executing until the controller answered, so
    // that a command that failed never shows as completed.
    if (!controller->ElementCommand(door, *command, GetObjectId())) SetState(rcsCompleted);
}

void DeleteElementCalls(const TModelObject& element) {
    if (!element.GetStorage()) return;
    DeleteRemoteCalls(*element.GetStorage(), _ElementRemoteCall, [&](TOMRemoteCall& call) {
        return static_cast<TElementRemoteCall&>(call).GetElement() == &element;
    });
}

} // namespace kord
