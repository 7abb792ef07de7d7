#pragma once
// One passage direction served by a controller: the door times and alarms of that direction and the
// reader that serves it.
#include "core/hardware/DeviceElement.h"

namespace kord {

class TReader;

extern int32_t _PhysicalAccessPoint;
extern int32_t _PhysicalAccessPoint_IsControlOpenTime;
extern int32_t _PhysicalAccessPoint_OpenTime;
extern int32_t _PhysicalAccessPoint_TooLongAlarmDisabled;
extern int32_t _PhysicalAccessPoint_Reader;
extern int32_t _PhysicalAccessPoint_PhysicalDoor;
extern int32_t _PhysicalAccessPoint_ForcedOpenedAlarmDisabled;
extern int32_t _PhysicalAccessPoint_ClosingTime;
extern int32_t _PhysicalAccessPointSet;

class TPhysicalAccessPoint : public TDeviceElement {
public:
    static void InitMetadata();

    bool GetIsControlOpenTime() const { return FIsControlOpenTime; }
    int32_t GetOpenTime() const { return FOpenTime; }
    int32_t GetClosingTime() const { return FClosingTime; }
    bool GetTooLongAlarmDisabled() const { return FTooLongAlarmDisabled; }
    bool GetForcedOpenedAlarmDisabled() const { return FForcedOpenedAlarmDisabled; }
    TReader* GetReader() const { return FReader; }
    TModelObject* GetPhysicalDoor() const { return FPhysicalDoor; }

    void SetIsControlOpenTime(bool value);
    void SetOpenTime(int32_t value);
    void SetClosingTime(int32_t value);
    void SetTooLongAlarmDisabled(bool value);
    void SetForcedOpenedAlarmDisabled(bool value);

    // Default times and alarms; named by its index ("A" for 0; "@" before the index is known).
    void ClearParameters();

protected:
    void DoCreate(TModelSet* set, const std::string& name) override;

private:
    friend class TController;

    bool FIsControlOpenTime = false;
    int32_t FOpenTime = 0;
    bool FTooLongAlarmDisabled = false;
    TReader* FReader = nullptr;
    TModelObject* FPhysicalDoor = nullptr;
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
