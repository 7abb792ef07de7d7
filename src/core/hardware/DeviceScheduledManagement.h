#pragma once
// A scheduled management: one element of a controller held in a given state while a schedule is active
// and in its normal state outside it; a holiday schedule may stand in on holidays. The controller
// drivers turn the records into the controllers' schedule tables.
#include "core/model/ModelSet.h"

namespace kord {

class TDeviceElement;
class TSchedule;

extern int32_t _DeviceScheduledManagement;
extern int32_t _DeviceScheduledManagement_HardwareStateNormal;
extern int32_t _DeviceScheduledManagement_HardwareStateScheduled;
extern int32_t _DeviceScheduledManagement_StartDate;
extern int32_t _DeviceScheduledManagement_DeviceElement;
extern int32_t _DeviceScheduledManagement_Schedule;
extern int32_t _DeviceScheduledManagement_HolidaySchedule;
extern int32_t _DeviceScheduledManagementSet;

class TDeviceScheduledManagement : public TModelObject {
public:
    static void InitMetadata();

    // The element's hardware state words (coded as the element's own states; for an access point 6
    // and 7 stand for free access on and off).
    int32_t GetHardwareStateNormal() const { return FHardwareStateNormal; }
    int32_t GetHardwareStateScheduled() const { return FHardwareStateScheduled; }
    // A week schedule starts on a Sunday: a stored date on another weekday answers the following
    // Sunday at the same time of day.
    double GetStartDate() const;
    double GetStoredStartDate() const { return FStartDate; }
    TDeviceElement* GetDeviceElement() const { return FDeviceElement; }
    TSchedule* GetSchedule() const { return FSchedule; }
    TSchedule* GetHolidaySchedule() const { return FHolidaySchedule; }

    void SetHardwareStateNormal(int32_t value);
    void SetHardwareStateScheduled(int32_t value);
    void SetStartDate(double value);
    void SetDeviceElement(TDeviceElement* element);
    void SetSchedule(TSchedule* schedule);
    void SetHolidaySchedule(TSchedule* schedule);

protected:
    void DoCreate(TModelSet* set, const std::string& name) override;

private:
    int32_t FHardwareStateNormal = 0;
    int32_t FHardwareStateScheduled = 0;
    double FStartDate = 0;
    TDeviceElement* FDeviceElement = nullptr;
    TSchedule* FSchedule = nullptr;
    TSchedule* FHolidaySchedule = nullptr;
};

class TDeviceScheduledManagementSet : public TModelSet {
public:
    static void InitMetadata();
    static TDeviceScheduledManagementSet* Create(TModelObject* owner, bool uniqueNames);

    TDeviceScheduledManagement* GetDeviceScheduledManagement(int32_t index) const {
        return GetItemsAs<TDeviceScheduledManagement>(index);
    }
};

// The root collection of all records (unique names).
extern TDeviceScheduledManagementSet* DeviceScheduledManagementSet;
// Finds or creates it. Registered with the root at load time.
void InitializeDeviceScheduledManagement();

} // namespace kord
