#pragma once
// One passage direction served by a controller: the door times and alarms of that direction and the
// reader that serves it.
#include "core/hardware/DeviceElement.h"

namespace kord {

class TAccessPoint;
class TInput;
class TOutput;
class TPhysicalDoor;
class TReader;

enum TPhysicalAccessPointMode : uint8_t {
    apmClosed,
    apmOpened
};
using TPhysicalAccessPointStates = uint32_t;
inline constexpr TPhysicalAccessPointStates apsBurglary = 1;
inline constexpr TPhysicalAccessPointStates apsFire = 2;
inline constexpr TPhysicalAccessPointStates apsAlarm = 4;
inline constexpr TPhysicalAccessPointStates apsPinEnabled = 8;
inline constexpr TPhysicalAccessPointStates apsPinDisabled = 16;
inline constexpr TPhysicalAccessPointStates AllPhysicalAccessPointStates = 0x1F;

extern int32_t _PhysicalAccessPoint;
extern int32_t _PhysicalAccessPoint_IsControlOpenTime;
extern int32_t _PhysicalAccessPoint_OpenTime;
extern int32_t _PhysicalAccessPoint_TooLongAlarmDisabled;
extern int32_t _PhysicalAccessPoint_Reader;
extern int32_t _PhysicalAccessPoint_PhysicalDoor;
extern int32_t _PhysicalAccessPoint_ForcedOpenedAlarmDisabled;
extern int32_t _PhysicalAccessPoint_ClosingTime;
extern int32_t _PhysicalAccessPointSet;

// Every controller family that takes the open time takes it in one byte.
inline constexpr int32_t MaxOpenTime = 255;
// "Open time must lie between 0 and %s"
extern const char* const SOpenTimeOutOfRange;
// Raises SOpenTimeOutOfRange for a value outside 0..MaxOpenTime.
void CheckOpenTime(int32_t value);

class TPhysicalAccessPoint
    : public TDeviceElement,
      public TStateCoding<TPhysicalAccessPoint, TPhysicalAccessPointMode, AllPhysicalAccessPointStates> {
public:
    static void InitMetadata();

    bool GetIsControlOpenTime() const { return FIsControlOpenTime; }
    int32_t GetOpenTime() const { return FOpenTime; }
    int32_t GetClosingTime() const { return FClosingTime; }
    bool GetTooLongAlarmDisabled() const { return FTooLongAlarmDisabled; }
    bool GetForcedOpenedAlarmDisabled() const { return FForcedOpenedAlarmDisabled; }
    TReader* GetReader() const { return FReader; }
    TPhysicalDoor* GetPhysicalDoor() const { return FPhysicalDoor; }
    // The same field as GetTooLongAlarmDisabled.
    bool GetIsControlClosingTime() const { return FTooLongAlarmDisabled; }
    void SetIsControlClosingTime(bool value) { SetTooLongAlarmDisabled(value); }

    void SetIsControlOpenTime(bool value);
    // Outside 0..MaxOpenTime raises before anything changes.
    void SetOpenTime(int32_t value);
    void SetClosingTime(int32_t value);
    void SetTooLongAlarmDisabled(bool value);
    void SetForcedOpenedAlarmDisabled(bool value);
    void SetReader(TReader* reader);

    // Default times and alarms; named by its index ("A" for 0; "@" before the index is known); the inputs
    // and outputs wired to it or to its door go back to unused on the controller.
    void ClearParameters();
    // The times and alarms of the other access point.
    void AssignParameters(const TPhysicalAccessPoint& other);

    // Whether its door's logical point for this one is the given point or one of the given group's.
    bool IsLinkedTo(const TAccessPoint* point) const;

    // Its wiring (none without a device): the door sensor, exit button, free-pass and blocking inputs
    // and the lock output, each of the access point first, else (where it applies) of its door.
    TInput* GetSensor() const;
    TInput* GetRTE() const;
    TInput* GetFire() const;
    TInput* GetBurglary() const;
    TOutput* GetLockOut() const;

protected:
    void DoCreate(TModelSet* set, const std::string& name) override;

private:
    friend class TController;
    friend class TPhysicalDoor;

    // With a recorded change and an announcement.
    void SetPhysicalDoor(TPhysicalDoor* door);

    bool FIsControlOpenTime = false;
    int32_t FOpenTime = 0;
    bool FTooLongAlarmDisabled = false;
    TReader* FReader = nullptr;
    TPhysicalDoor* FPhysicalDoor = nullptr;
    bool FForcedOpenedAlarmDisabled = false;
    int32_t FClosingTime = 0;
};

class TPhysicalAccessPointSet : public TModelSet {
public:
    static void InitMetadata();
    TPhysicalAccessPoint* GetAccessPoint(int32_t index) const {
        return GetItemsAs<TPhysicalAccessPoint>(index);
    }
};

} // namespace kord
