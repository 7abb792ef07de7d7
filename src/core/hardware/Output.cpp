#include "core/hardware/Output.h"

namespace kord {

int32_t _Output = -1;
int32_t _Output_ConnectedObject = -1;
int32_t _Output_ImpulseDuration = -1;
int32_t _Output_Usage = -1;
int32_t _Output_WorkingMode = -1;
int32_t _Output_RelayTimeout = -1;
int32_t _OutputSet = -1;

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

void TOutputSet::InitMetadata() {
    RegisterClass<TOutputSet, TModelSet>(_OutputSet, "TOutputSet");
}

} // namespace kord
