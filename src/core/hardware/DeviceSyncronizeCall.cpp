/*
 * Describes two kinds of stored remote call: one that refers to a device, and one derived from it
 * that also carries the four arguments of TDevice::Synchronize. The device and the arguments are
 * set beforehand through the setters; Execute later reads them and hands them to the device, so
 * the arguments in force are those stored at that moment.
 */
#include "core/hardware/DeviceSyncronizeCall.h"

#include "core/database/objects/OBStorage.h"
#include "core/database/objects/OBTransaction.h"
#include "core/hardware/Device.h"

namespace kord {

int32_t _DeviceRemoteCall = -1;
int32_t _DeviceSyncronizeCall = -1;
int32_t _DeviceSyncronizeCall_IsAutoSynchronization = -1;
int32_t _DeviceSyncronizeCall_RetryCountByCRCCheck = -1;
int32_t _DeviceSyncronizeCall_GenerateEventIfFailed = -1;
int32_t _DeviceSyncronizeCall_LoadAccess = -1;

static TAutoInitMetadata<TDeviceRemoteCall> DeviceRemoteCallMetadata;
static TAutoInitMetadata<TDeviceSyncronizeCall> DeviceSyncronizeCallMetadata;

void TDeviceRemoteCall::InitMetadata() {
    RegisterModelClass<TDeviceRemoteCall, THandledElementRemoteCall>(_DeviceRemoteCall, "TDeviceRemoteCall");
}

// The cast gives null for a missing element and for one that is not a device, so Execute covers
// both with one test.
TDevice* TDeviceRemoteCall::GetDevice() const {
    return dynamic_cast<TDevice*>(GetHandledElement());
}

void TDeviceRemoteCall::SetDevice(TDevice* device) {
    SetHandledElement(device);
}

void TDeviceSyncronizeCall::InitMetadata() {
    RegisterModelClass<TDeviceSyncronizeCall, TDeviceRemoteCall>(_DeviceSyncronizeCall,
                                                                 "TDeviceSyncronizeCall")
        .Boolean(_DeviceSyncronizeCall_IsAutoSynchronization, &TDeviceSyncronizeCall::FIsAutoSynchronization,
                 "FIsAutoSynchronization")
        .Integer(_DeviceSyncronizeCall_RetryCountByCRCCheck, &TDeviceSyncronizeCall::FRetryCountByCRCCheck,
                 "FRetryCountByCRCCheck")
        .Boolean(_DeviceSyncronizeCall_GenerateEventIfFailed, &TDeviceSyncronizeCall::FGenerateEventIfFailed,
                 "FGenerateEventIfFailed")
        .Boolean(_DeviceSyncronizeCall_LoadAccess, &TDeviceSyncronizeCall::FLoadAccess, "FLoadAccess");
}

void TDeviceSyncronizeCall::SetIsAutoSynchronization(bool value) {
    if (SetField(_DeviceSyncronizeCall_IsAutoSynchronization, FIsAutoSynchronization, value))
        DoChange(nmChanged);
}

void TDeviceSyncronizeCall::SetRetryCountByCRCCheck(int32_t value) {
    if (SetField(_DeviceSyncronizeCall_RetryCountByCRCCheck, FRetryCountByCRCCheck, value))
        DoChange(nmChanged);
}

void TDeviceSyncronizeCall::SetGenerateEventIfFailed(bool value) {
    if (SetField(_DeviceSyncronizeCall_GenerateEventIfFailed, FGenerateEventIfFailed, value))
        DoChange(nmChanged);
}

void TDeviceSyncronizeCall::SetLoadAccess(bool value) {
    if (SetField(_DeviceSyncronizeCall_LoadAccess, FLoadAccess, value)) DoChange(nmChanged);
}

void TDeviceSyncronizeCall::Execute() {
    TDevice* device = GetDevice();
    // This test stands before the base Execute, so a call that leaves here has had nothing
    // changed.
    if (!device || !GetAcceptManagement()) return;
    TOMRemoteCall::Execute();
    device->Synchronize(FIsAutoSynchronization, FRetryCountByCRCCheck, FGenerateEventIfFailed, FLoadAccess);
    // Set after Synchronize has returned, so an exception from it skips this state and the line
    // below.
    SetState(rcsExecuting);
    // A call outside any storage has no transaction to set this on.
    if (TOBStorage* storage = GetStorage()) storage->GetTransaction().SetDropIdenticalChanges(true);
}

} // namespace kord
