#include "core/hardware/HardwareRemoteCall.h"

#include "core/hardware/HandledElement.h"

namespace kord {

int32_t _HardwareRemoteCall = -1;
int32_t _HandledElementRemoteCall = -1;
int32_t _HandledElementRemoteCall_HandledElement = -1;

static TAutoInitMetadata<THardwareRemoteCall> HardwareRemoteCallMetadata;
static TAutoInitMetadata<THandledElementRemoteCall> HandledElementRemoteCallMetadata;

void THardwareRemoteCall::InitMetadata() {
    RegisterModelClass<THardwareRemoteCall, TOMRemoteCall>(_HardwareRemoteCall, "THardwareRemoteCall");
}

void THandledElementRemoteCall::InitMetadata() {
    RegisterModelClass<THandledElementRemoteCall, THardwareRemoteCall>(_HandledElementRemoteCall,
                                                                       "THandledElementRemoteCall")
        .Object<THandledElement>(_HandledElementRemoteCall_HandledElement,
                                 &THandledElementRemoteCall::FHandledElement, "FHandledElement");
}

void THandledElementRemoteCall::SetHandledElement(THandledElement* element) {
    if (SetField(_HandledElementRemoteCall_HandledElement, FHandledElement, element)) DoChange(nmChanged);
}

bool THandledElementRemoteCall::GetAcceptManagement() const {
    return FHandledElement && FHandledElement->GetAcceptManagement();
}

} // namespace kord
