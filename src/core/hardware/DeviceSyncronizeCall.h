#pragma once
// Remote calls addressed to a device, and the synchronisation of a device posted where the hardware is
// not managed. The synchronisation stays executing after Execute: the driver framework completes or
// fails it when the device's synchronisation ends.
#include "core/hardware/HardwareRemoteCall.h"

namespace kord {

class TDevice;

extern int32_t _DeviceRemoteCall;
extern int32_t _DeviceSyncronizeCall;
extern int32_t _DeviceSyncronizeCall_IsAutoSynchronization;
extern int32_t _DeviceSyncronizeCall_RetryCountByCRCCheck;
extern int32_t _DeviceSyncronizeCall_GenerateEventIfFailed;
extern int32_t _DeviceSyncronizeCall_LoadAccess;

class TDeviceRemoteCall : public THandledElementRemoteCall {
public:
    static void InitMetadata();
    TDevice* GetDevice() const;
    void SetDevice(TDevice* device);
};

class TDeviceSyncronizeCall : public TDeviceRemoteCall {
public:
    static void InitMetadata();

    bool GetIsAutoSynchronization() const { return FIsAutoSynchronization; }
    int32_t GetRetryCountByCRCCheck() const { return FRetryCountByCRCCheck; }
    bool GetGenerateEventIfFailed() const { return FGenerateEventIfFailed; }
    bool GetLoadAccess() const { return FLoadAccess; }
    void SetIsAutoSynchronization(bool value);
    void SetRetryCountByCRCCheck(int32_t value);
    void SetGenerateEventIfFailed(bool value);
    void SetLoadAccess(bool value);

    // Where the device is managed: synchronises it and stays executing; the commit then drops the
    // changes the synchronisation left as they were. Else the call stays pending.
    void Execute() override;

private:
    bool FIsAutoSynchronization = false;
    int32_t FRetryCountByCRCCheck = 0;
    bool FGenerateEventIfFailed = false;
    bool FLoadAccess = false;
};

} // namespace kord
