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

// The output usages offered for free choice (the turnstile usages come from the turnstile configuration).
inline constexpr uint64_t AllOutputUsages = 0x1FF;

enum TOutputMode : uint8_t {
    omOff,
    omOn
};
using TOutputStates = uint32_t;
inline constexpr TOutputStates osTrouble = 1;

extern int32_t _Output;
extern int32_t _Output_ConnectedObject;
extern int32_t _Output_ImpulseDuration;
extern int32_t _Output_Usage;
extern int32_t _Output_WorkingMode;
extern int32_t _Output_RelayTimeout;
extern int32_t _OutputSet;

// Every controller family takes the impulse duration in one byte.
inline constexpr int32_t MaxImpulseDuration = 255;
// "Impulse duration must lie between 0 and %s"
extern const char* const SImpulseDurationOutOfRange;
// Raises SImpulseDurationOutOfRange for a value outside 0..MaxImpulseDuration.
void CheckImpulseDuration(int32_t value);

class TOutput : public TDeviceElement, public TStateCoding<TOutput, TOutputMode, osTrouble> {
public:
    static void InitMetadata();

    TModelObject* GetConnectedObject() const { return FConnectedObject; }
    int32_t GetImpulseDuration() const { return FImpulseDuration; }
    TOutputUsage GetUsage() const { return FUsage; }
    TOutputWorkingMode GetWorkingMode() const { return FWorkingMode; }
    int32_t GetRelayTimeout() const { return FRelayTimeout; }

    // Outside 0..MaxImpulseDuration raises before anything changes.
    void SetImpulseDuration(int32_t value);
    void SetWorkingMode(TOutputWorkingMode mode);
    // On an Arvelt slave every output of the controller takes the same timeout.
    void SetRelayTimeout(int32_t value);

    // Stores the wiring as given; the controller decides what is allowed.
    void Wire(TOutputUsage usage, TModelObject* connectedObject);

private:
    void StoreRelayTimeout(int32_t value);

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
