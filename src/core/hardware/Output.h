#pragma once
// An output relay of a controller, wired by its usage to the access point, door or controller it serves.
#include "core/hardware/DeviceElement.h"

namespace kord {

enum TOutputUsage : uint32_t {
    ouUnused,
    ouLock,
    ouBell,
    ouAlarm,
    ouTourniquet,
    ouSoftControl,
    ouCardCollectorPass,
    ouCardCollectorGetCard,
    ouCardCollectorReturnCard,
    ouTurnstileEmergencyExit,
    ouTurnstileBlocking
};

enum TOutputWorkingMode : uint32_t {
    owmStartStop,
    owmImpulse,
    owmTrigger,
    owmContinuous
};

extern int32_t _Output;
extern int32_t _Output_ConnectedObject;
extern int32_t _Output_ImpulseDuration;
extern int32_t _Output_Usage;
extern int32_t _Output_WorkingMode;
extern int32_t _Output_RelayTimeout;
extern int32_t _OutputSet;

class TOutput : public TDeviceElement {
public:
    static void InitMetadata();

    TModelObject* GetConnectedObject() const { return FConnectedObject; }
    int32_t GetImpulseDuration() const { return FImpulseDuration; }
    TOutputUsage GetUsage() const { return FUsage; }
    TOutputWorkingMode GetWorkingMode() const { return FWorkingMode; }
    int32_t GetRelayTimeout() const { return FRelayTimeout; }

private:
    TModelObject* FConnectedObject = nullptr;
    int32_t FImpulseDuration = 0;
    TOutputUsage FUsage = ouUnused;
    TOutputWorkingMode FWorkingMode = owmStartStop;
    int32_t FRelayTimeout = 0;
};

class TOutputSet : public TModelSet {
public:
    static void InitMetadata();
    TOutput* GetOutput(int32_t index) const { return GetItemsAs<TOutput>(index); }
};

} // namespace kord
