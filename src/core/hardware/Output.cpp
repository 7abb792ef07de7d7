/*
 * Holds the settings of an output relay: its wiring, working mode, impulse duration and relay
 * timeout. Setters store through SetField and notify only on a real change. The impulse duration
 * is checked against its range first, and the relay timeout may spread to all outputs of the same
 * controller.
 */
#include "core/hardware/Output.h"

#include "core/hardware/Controller.h"
#include "rtl/DeviceTypes.h"
#include "rtl/Exception.h"
#include "rtl/StringUtils.h"

#include <string>

namespace kord {

int32_t _Output = -1;
int32_t _Output_ConnectedObject = -1;
int32_t _Output_ImpulseDuration = -1;
int32_t _Output_Usage = -1;
int32_t _Output_WorkingMode = -1;
int32_t _Output_RelayTimeout = -1;
int32_t _OutputSet = -1;

const char* const SImpulseDurationOutOfRange = "Impulse duration must lie between 0 and %s";

static TAutoInitMetadata<TOutput> OutputMetadata;
static TAutoInitMetadata<TOutputSet> OutputSetMetadata;

void TOutput::InitMetadata() {
    RegisterModelClass<TOutput, TDeviceElement>(_Output, "TOutput")
        .Object<TModelObject>(_Output_ConnectedObject, &TOutput::FConnectedObject, "FConnectedObject")
        .Integer(_Output_ImpulseDuration, &TOutput::FImpulseDuration, "FImpulseDuration")
        .Cardinal(_Output_Usage, &TOutput::FUsage, "FUsage")
        .Cardinal(_Output_WorkingMode, &TOutput::FWorkingMode, "FWorkingMode")
        .Integer(_Output_RelayTimeout, &TOutput::FRelayTimeout, "FRelayTimeout");
}

void CheckImpulseDuration(int32_t value) {
    // Both ends are allowed: 0 and 255 pass, while -1 and 256 raise with 255 put into the text.
    if (value < 0 || value > MaxImpulseDuration)
        throw Exception(StrFormat(SImpulseDurationOutOfRange, {std::to_string(MaxImpulseDuration)}));
}

void TOutput::SetImpulseDuration(int32_t value) {
    // Checked before the field is touched, so a refused value leaves the old duration and sends no
    // notification.
    CheckImpulseDuration(value);
    if (SetField(_Output_ImpulseDuration, FImpulseDuration, value)) DoChange(nmChanged);
}

void TOutput::SetWorkingMode(TOutputWorkingMode mode) {
    if (SetField(_Output_WorkingMode, FWorkingMode, mode)) DoChange(nmChanged);
}

// Changes this output alone. The loop in SetRelayTimeout relies on that: calling SetRelayTimeout
// there would start the loop anew for each output and never end.
void TOutput::StoreRelayTimeout(int32_t value) {
    if (SetField(_Output_RelayTimeout, FRelayTimeout, value)) DoChange(nmChanged);
}

void TOutput::SetRelayTimeout(int32_t value) {
    StoreRelayTimeout(value);
    auto* controller = dynamic_cast<TController*>(GetDevice());
    // An output whose device is no TController, or is one of another type, keeps the timeout to
    // itself; the cast gives null for a missing device too.
    if (!controller || !IsDeviceTypeArveltSlave(controller->GetTypeCode())) return;
    for (int32_t i = 0; i < controller->GetOutputsCount(); ++i)
        controller->GetOutputs(i)->StoreRelayTimeout(value);
}

void TOutput::Wire(TOutputUsage usage, TModelObject* connectedObject) {
    // Each SetField has to run, so neither call may move into the || below, where a changed usage
    // would skip the second.
    const bool usageChanged = SetField(_Output_Usage, FUsage, usage);
    const bool objectChanged = SetField(_Output_ConnectedObject, FConnectedObject, connectedObject);
    if (usageChanged || objectChanged) DoChange(nmChanged);
}

void TOutputSet::InitMetadata() {
    RegisterClass<TOutputSet, TModelSet>(_OutputSet, "TOutputSet");
}

} // namespace kord
