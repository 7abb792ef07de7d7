#pragma once
// A request for a new hardware state of an element, posted where the hardware is not managed and
// carried out by the controller service.
#include "core/hardware/HardwareRemoteCall.h"

namespace kord {

extern int32_t _HandledElementSetStateCall;
extern int32_t _HandledElementSetStateCall_NewHardwareState;

class THandledElementSetStateCall : public THandledElementRemoteCall {
public:
    static void InitMetadata();

    int32_t GetNewHardwareState() const { return FNewHardwareState; }
    void SetNewHardwareState(int32_t state);
    // Where the element is managed: requests the state (which reaches the driver) and completes; else
    // nothing happens and the call stays pending.
    void Execute() override;

private:
    int32_t FNewHardwareState = 0;
};

} // namespace kord
