#pragma once
// A device search on a host, posted by the device-searcher proxy of a desktop and driven by the
// controller service's searcher. The call carries the search's counters and its phase: the service
// searches, the operator checks the found devices, asks to apply them (phase applying), the service
// applies them and searches again, until the search is complete.
#include "core/hardware/DeviceDriver.h"
#include "core/hardware/DeviceSyncronizeCall.h"

namespace kord {

class THost;

extern int32_t _DeviceSearchingRemoteCall;
extern int32_t _DeviceSearchingRemoteCall_FoundCount;
extern int32_t _DeviceSearchingRemoteCall_SearchCount;
extern int32_t _DeviceSearchingRemoteCall_Mode;
extern int32_t _DeviceSearchingRemoteCall_Descriptor;
extern int32_t _DeviceSearchingRemoteCall_Phase;

extern const char* const SDeviceSearchIsRunning;

enum TSearchPhase : int32_t {
    spNone,
    spSearching,
    spUserEditing,
    spApplying,
    spComplete
};

class TDeviceSearchingRemoteCall : public TDeviceRemoteCall {
public:
    static void InitMetadata();

    int32_t GetFoundCount() const { return FFoundCount; }
    void SetFoundCount(int32_t value);
    int32_t GetSearchCount() const { return FSearchCount; }
    void SetSearchCount(int32_t value);
    TDeviceSearchMode GetMode() const { return FMode; }
    void SetMode(TDeviceSearchMode value);
    int32_t GetDescriptor() const { return FDescriptor; }
    void SetDescriptor(int32_t value);
    TSearchPhase GetPhase() const { return FPhase; }
    void SetPhase(TSearchPhase value);
    // The searched host: the call's device.
    THost* GetHost() const;

    // Where the host is managed: starts the searcher of the host and stays executing; raises
    // "No device searcher is available" without one. Else the call stays pending.
    void Execute() override;

    // The searcher's callbacks.
    void DeviceSearchingProgress(void* sender, int32_t searchCount, int32_t foundCount);
    void DeviceSearchingComplete(void* sender);

    // In the controller service, the operator's "apply" (the phase set to applying by another client)
    // restarts the counters and has the searcher apply the checked devices; the operator's "finish"
    // (the phase set to complete) ends the search and the call.
    void FieldChanged(int32_t fieldId) override;

private:
    void FinishedByClient();

    int32_t FFoundCount = 0;
    int32_t FSearchCount = 0;
    TDeviceSearchMode FMode = dsmAutomatic;
    int32_t FDescriptor = 0;
    TSearchPhase FPhase = spNone;
};

} // namespace kord
