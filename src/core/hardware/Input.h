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

extern int32_t _Input;
extern int32_t _Input_Usage;
extern int32_t _Input_ConnectedObject;
extern int32_t _Input_ShuntingEnabled;
extern int32_t _InputSet;

class TInput : public TDeviceElement {
public:
    static void InitMetadata();

    TInputUsage GetStoredUsage() const { return FUsage; }
    TModelObject* GetConnectedObject() const { return FConnectedObject; }
    bool GetShuntingEnabled() const { return FShuntingEnabled; }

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
