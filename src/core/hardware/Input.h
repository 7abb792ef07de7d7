#pragma once
// An input contact of a controller, wired by its usage to the access point, door or controller it
// serves.
#include "core/hardware/DeviceElement.h"

namespace kord {

enum TInputUsage : uint32_t {
    iuUnused,
    iuSensor,
    iuRTE,
    iuFire,
    iuBurglary,
    iuAcc,
    iuPower,
    iuSoftMonitored,
    iuSensorAndRTE,
    iuCardCollectorFull75,
    iuCardCollectorFull100,
    iuCardCollectorTamper,
    iuAccPower,
    iuHallSensor,
    iuTurnstileSensors,
    iuTurnstileRte,
    iuTurnstileFreePassBlocking,
    iuTurnstileLEDs,
    iuTamper
};

// The input usages offered for free choice: all but the four turnstile usages, which only the
// turnstile configuration assigns.
inline constexpr uint64_t AllInputUsages = 0x43FFF;

// The state word of an input: the mode in the low byte, the flags above it.
enum TInputMode : uint8_t {
    imNormal,
    imShorten,
    imBroken
};
using TInputStates = uint32_t;
inline constexpr TInputStates isMasked = 1;

extern int32_t _Input;
extern int32_t _Input_Usage;
extern int32_t _Input_ConnectedObject;
extern int32_t _Input_ShuntingEnabled;
extern int32_t _InputSet;

class TInput : public TDeviceElement, public TStateCoding<TInput, TInputMode, isMasked> {
public:
    static void InitMetadata();

    // The usage everyone sees: the free-pass input of the controller's antipassback master reports
    // iuSoftMonitored.
    TInputUsage GetUsage() const;
    TInputUsage GetStoredUsage() const { return FUsage; }
    TModelObject* GetConnectedObject() const { return FConnectedObject; }
    bool GetShuntingEnabled() const { return FShuntingEnabled; }

    // Stored only for an exit button, free pass or blocking contact (also of a turnstile) that serves a
    // door or access point, or any such contact of a controller whose first door is two-sided.
    void SetShuntingEnabled(bool value);

    // Stores the wiring as given; the controller decides what is allowed.
    void Wire(TInputUsage usage, TModelObject* connectedObject);

private:
    TInputUsage FUsage = iuUnused;
    TModelObject* FConnectedObject = nullptr;
    bool FShuntingEnabled = false;
};

class TInputSet : public TModelSet {
public:
    static void InitMetadata();
    TInput* GetInput(int32_t index) const { return GetItemsAs<TInput>(index); }
};

} // namespace kord
