#pragma once
// How full each controller's tables are, asked by the controller report: the call holds one usage
// record per controller, which the drivers of the controller service fill.
#include "core/hardware/HardwareRemoteCall.h"

namespace kord {

class TDeviceMemoryUsageObjectSet;

extern int32_t _CalculateDeviceMemoryUsageRemoteCall;
extern int32_t _CalculateDeviceMemoryUsageRemoteCall_UsageObjects;

class TCalculateDeviceMemoryUsageRemoteCall : public THardwareRemoteCall {
public:
    static void InitMetadata();

    TDeviceMemoryUsageObjectSet* GetUsageObjects() const { return FUsageObjects; }
    // One record for each controller of the set (other devices are passed over); then posted.
    void CalculateMemoryUsage(const TModelSet& devices);
    // The service runs it whatever process it is.
    bool GetAcceptManagement() const override { return true; }
    // Each record whose device has a driver gets the driver's figures; then completed.
    void Execute() override;

protected:
    void DoCreate(TModelSet* set, const std::string& name) override;
    void DoDestroy() override;

private:
    TDeviceMemoryUsageObjectSet* FUsageObjects = nullptr;
};

} // namespace kord
