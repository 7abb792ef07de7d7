#pragma once
// Switching device inquiry of the controller service on or off, posted by the desktop program around a
// deletion of events. The call stays executing: nothing completes it.
#include "core/hardware/OMRemoteCall.h"

#include <functional>

namespace kord {

extern int32_t _DeviceManagerCall;
extern int32_t _DeviceManagerCall_Inquiry;

// Switches device inquiry on (true) or off; installed by the device manager, empty elsewhere.
using TInquiryDevicesProcedure = std::function<void(bool inquiry)>;
TInquiryDevicesProcedure GetInquiryDevicesProc();
void SetInquiryDevicesProc(TInquiryDevicesProcedure procedure);

class TDeviceManagerCall : public TOMRemoteCall {
public:
    static void InitMetadata();

    bool GetInquiry() const { return FInquiry; }
    void SetInquiry(bool value);
    void Execute() override;

private:
    bool FInquiry = false;
};

} // namespace kord
