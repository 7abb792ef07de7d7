/*
 * Carries the switch for device inquiry as a stored remote call. Execute hands the flag to the
 * procedure installed through SetInquiryDevicesProc, which a mutex guards because setting and
 * executing may happen on different threads.
 */
#include "core/hardware/DeviceManagerCall.h"

#include <mutex>

namespace kord {

int32_t _DeviceManagerCall = -1;
int32_t _DeviceManagerCall_Inquiry = -1;

static TAutoInitMetadata<TDeviceManagerCall> DeviceManagerCallMetadata;

namespace {

// Installed at start-up and read by the remote-call thread.
std::mutex InquiryHookLock;
TInquiryDevicesProcedure InquiryDevicesProc;

} // namespace

TInquiryDevicesProcedure GetInquiryDevicesProc() {
    std::lock_guard lock(InquiryHookLock);
    return InquiryDevicesProc;
}

void SetInquiryDevicesProc(TInquiryDevicesProcedure procedure) {
    std::lock_guard lock(InquiryHookLock);
    InquiryDevicesProc = std::move(procedure);
}

void TDeviceManagerCall::InitMetadata() {
    RegisterModelClass<TDeviceManagerCall, TOMRemoteCall>(_DeviceManagerCall, "TDeviceManagerCall")
        .Boolean(_DeviceManagerCall_Inquiry, &TDeviceManagerCall::FInquiry, "FInquiry");
}

void TDeviceManagerCall::SetInquiry(bool value) {
    if (SetField(_DeviceManagerCall_Inquiry, FInquiry, value)) DoChange(nmChanged);
}

void TDeviceManagerCall::Execute() {
    TOMRemoteCall::Execute();
    // The hook is fetched once, so the test and the call use the same copy. Where none is
    // installed, the flag has no effect here.
    if (auto procedure = GetInquiryDevicesProc()) procedure(FInquiry);
}

} // namespace kord
