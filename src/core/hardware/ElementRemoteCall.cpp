#include "core/hardware/ElementRemoteCall.h"

#include "core/hardware/Controller.h"
#include "core/hardware/PhysicalDoor.h"
#include "core/hardware/RemoteCallCollection.h"

#include <vector>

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
    TOBStorage* storage = element.GetStorage();
    if (!storage) return;
    std::vector<TOBPersistent*> doomed;
    auto calls = RemoteCallCollection().GetEnumerator(*storage, _ElementRemoteCall, 0);
    while (calls->MoveNext())
        if (auto* call = dynamic_cast<TElementRemoteCall*>(calls->GetCurrent());
            call && call->GetElement() == &element)
            doomed.push_back(call);
    for (auto it = doomed.rbegin(); it != doomed.rend(); ++it)
        if ((*it)->GetState() != osDestruction) (*it)->Destroy();
}

} // namespace kord
