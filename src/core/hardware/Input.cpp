/*
 * Registers the stored fields of an input and of the input collection, and changes an input's
 * usage and connected object together.
 */
#include "core/hardware/Input.h"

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

void TInput::Wire(TInputUsage usage, TModelObject* connectedObject) {
    // Both results are taken before the test: with SetField called inside the ||, a changed usage
    // would keep the object from being stored. One notification covers both fields.
    const bool usageChanged = SetField(_Input_Usage, FUsage, usage);
    const bool objectChanged = SetField(_Input_ConnectedObject, FConnectedObject, connectedObject);
    if (usageChanged || objectChanged) DoChange(nmChanged);
}

void TInputSet::InitMetadata() {
    RegisterClass<TInputSet, TModelSet>(_InputSet, "TInputSet");
}

} // namespace kord
