#include "core/hardware/Input.h"

#include "core/hardware/Controller.h"
#include "core/hardware/PhysicalAccessPoint.h"
#include "core/hardware/PhysicalDoor.h"

namespace kord {

int32_t _Input = -1;
int32_t _Input_Usage = -1;
int32_t _Input_ConnectedObject = -1;
int32_t _Input_ShuntingEnabled = -1;
int32_t _InputSet = -1;

static TAutoInitMetadata<TInput> InputMetadata;
static TAutoInitMetadata<TInputSet> InputSetMetadata;

void TInput::InitMetadata() {
    RegisterModelClass<TInput, TDeviceElement>(_Input, "TInput")
        .Cardinal(_Input_Usage, &TInput::FUsage, "FUsage")
        .Object<TModelObject>(_Input_ConnectedObject, &TInput::FConnectedObject, "FConnectedObject")
        .Boolean(_Input_ShuntingEnabled, &TInput::FShuntingEnabled, "FShuntingEnabled");
}

TInputUsage TInput::GetUsage() const {
    if (const auto* controller = dynamic_cast<const TController*>(GetDevice()))
        if (const auto* master = dynamic_cast<const TController*>(controller->GetApbMaster());
            master && master->GetFreePassInput() == this)
            return iuSoftMonitored;
    return FUsage;
}

void TInput::SetShuntingEnabled(bool value) {
    bool allowed = false;
    switch (FUsage) {
    case iuRTE:
    case iuFire:
    case iuBurglary:
    case iuTurnstileRte:
    case iuTurnstileFreePassBlocking:
        allowed = true;
        break;
    default:
        break;
    }
    if (allowed && !dynamic_cast<TPhysicalDoor*>(FConnectedObject) &&
        !dynamic_cast<TPhysicalAccessPoint*>(FConnectedObject)) {
        const auto* controller = dynamic_cast<const TController*>(GetDevice());
        const TPhysicalDoor* first = controller ? controller->GetFirstDoor() : nullptr;
        allowed = first && first->GetDoorType() == dtTwoSided;
    }
    if (SetField(_Input_ShuntingEnabled, FShuntingEnabled, value && allowed)) DoChange(nmChanged);
}

void TInput::Wire(TInputUsage usage, TModelObject* connectedObject) {
    const bool usageChanged = SetField(_Input_Usage, FUsage, usage);
    const bool objectChanged = SetField(_Input_ConnectedObject, FConnectedObject, connectedObject);
    if (usageChanged || objectChanged) DoChange(nmChanged);
}

void TInputSet::InitMetadata() {
    RegisterClass<TInputSet, TModelSet>(_InputSet, "TInputSet");
}

} // namespace kord
