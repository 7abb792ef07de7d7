#pragma once
// A standard way of wiring a door to one controller model: which inputs are the sensors, exit buttons,
// blocking and free-pass contacts of each side, which outputs drive the locks, and the door and lock
// parameters. Applying it attaches the door and sets that wiring in one step. Templates are stored
// objects read by query; the built-in ones are made per device type.
#include "core/access/Door.h"
#include "core/hardware/Output.h"

#include <memory>

namespace kord {

class TController;
class TObjectEnumerator;
class TPhysicalDoor;

extern int32_t _DoorConnectionTemplate;
extern int32_t _DoorConnectionTemplate_DeviceType;
extern int32_t _DoorConnectionTemplate_DoorType;
extern int32_t _DoorConnectionTemplate_EntranceSensor;
extern int32_t _DoorConnectionTemplate_EntranceButton;
extern int32_t _DoorConnectionTemplate_EntranceBlocking;
extern int32_t _DoorConnectionTemplate_EntranceFreePass;
extern int32_t _DoorConnectionTemplate_EntranceLock;
extern int32_t _DoorConnectionTemplate_ExitSensor;
extern int32_t _DoorConnectionTemplate_ExitButton;
extern int32_t _DoorConnectionTemplate_ExitBlocking;
extern int32_t _DoorConnectionTemplate_ExitFreePass;
extern int32_t _DoorConnectionTemplate_ExitLock;
extern int32_t _DoorConnectionTemplate_DoorForcedAlarmDisabled;
extern int32_t _DoorConnectionTemplate_DoorLeftOpenAlarmDisabled;
extern int32_t _DoorConnectionTemplate_DoorOpenTime;
extern int32_t _DoorConnectionTemplate_LockWorkingMode;
extern int32_t _DoorConnectionTemplate_LockTime;
extern int32_t _DoorConnectionTemplate_UnknownCardsAlarm;
extern int32_t _DoorConnectionTemplate_PINTime;
extern int32_t _DoorConnectionTemplate_InvertedDirection;

// Input and output numbers count from 1 (element index + 1); 0 means none, and the same number on both
// sides means one contact shared by the door.
class TDoorConnectionTemplate : public TModelObject {
public:
    static void InitMetadata();

    // The stored templates.
    static std::unique_ptr<TObjectEnumerator> Enumerate(TOBStorage& storage);
    // The first stored template of exactly that name; none without one.
    static TDoorConnectionTemplate* Find(TOBStorage& storage, const std::string& name);
    static TDoorConnectionTemplate* Find(TOBStorage& storage, TObjectId id);
    // Makes the built-in templates of the type code that are not stored yet, in the storage, through the
    // driver the registry gives for the code (nothing without a registry).
    static void InitializeTemplates(TOBStorage& storage, int32_t typeCode);

    // Attaches the door to the controller and wires it; nothing for another controller model or when
    // the door has this template already.
    void Connect(TPhysicalDoor* door, TController* controller);
    void Assign(TModelObject* source) override;

    int32_t GetDeviceType() const { return FDeviceType; }
    TDoorType GetDoorType() const { return FDoorType; }
    int32_t GetEntranceSensor() const { return FEntranceSensor; }
    int32_t GetEntranceButton() const { return FEntranceButton; }
    int32_t GetEntranceBlocking() const { return FEntranceBlocking; }
    int32_t GetEntranceFreePass() const { return FEntranceFreePass; }
    int32_t GetEntranceLock() const { return FEntranceLock; }
    int32_t GetExitSensor() const { return FExitSensor; }
    int32_t GetExitButton() const { return FExitButton; }
    int32_t GetExitBlocking() const { return FExitBlocking; }
    int32_t GetExitFreePass() const { return FExitFreePass; }
    int32_t GetExitLock() const { return FExitLock; }
    bool GetDoorForcedAlarmDisabled() const { return FDoorForcedAlarmDisabled; }
    bool GetDoorLeftOpenAlarmDisabled() const { return FDoorLeftOpenAlarmDisabled; }
    int32_t GetDoorOpenTime() const { return FDoorOpenTime; }
    TOutputWorkingMode GetLockWorkingMode() const { return FLockWorkingMode; }
    int32_t GetLockTime() const { return FLockTime; }
    int32_t GetUnknownCardsAlarm() const { return FUnknownCardsAlarm; }
    int32_t GetPINTime() const { return FPINTime; }
    bool GetInvertedDirection() const { return FInvertedDirection; }

    // Each stores and announces only a different value.
    void SetDeviceType(int32_t value);
    void SetDoorType(TDoorType value);
    void SetEntranceSensor(int32_t value);
    void SetEntranceButton(int32_t value);
    void SetEntranceBlocking(int32_t value);
    void SetEntranceFreePass(int32_t value);
    void SetEntranceLock(int32_t value);
    void SetExitSensor(int32_t value);
    void SetExitButton(int32_t value);
    void SetExitBlocking(int32_t value);
    void SetExitFreePass(int32_t value);
    void SetExitLock(int32_t value);
    void SetDoorForcedAlarmDisabled(bool value);
    void SetDoorLeftOpenAlarmDisabled(bool value);
    void SetDoorOpenTime(int32_t value);
    void SetLockWorkingMode(TOutputWorkingMode value);
    void SetLockTime(int32_t value);
    void SetUnknownCardsAlarm(int32_t value);
    void SetPINTime(int32_t value);
    void SetInvertedDirection(bool value);

private:
    template <class T>
    void Set(int32_t fieldId, T& member, T value) {
        if (SetField(fieldId, member, value)) DoChange(nmChanged);
    }

    int32_t FDeviceType = 0;
    TDoorType FDoorType = dtOneSided;
    int32_t FEntranceSensor = 0;
    int32_t FEntranceButton = 0;
    int32_t FEntranceBlocking = 0;
    int32_t FEntranceFreePass = 0;
    int32_t FEntranceLock = 0;
    int32_t FExitSensor = 0;
    int32_t FExitButton = 0;
    int32_t FExitBlocking = 0;
    int32_t FExitFreePass = 0;
    int32_t FExitLock = 0;
    bool FDoorForcedAlarmDisabled = false;
    bool FDoorLeftOpenAlarmDisabled = false;
    int32_t FDoorOpenTime = 0;
    TOutputWorkingMode FLockWorkingMode = owmStartStop;
    int32_t FLockTime = 0;
    int32_t FUnknownCardsAlarm = 0;
    int32_t FPINTime = 0;
    bool FInvertedDirection = false;
};

} // namespace kord
