/*
 * Keeps nine pairs of total and used counts for one device, plus a set class that finds such an
 * object by its device. Readers get a pair back as one TResourceUsageRecord, built on the spot
 * from two integer fields; writers hand over a whole record. The private SetUsage takes both
 * fields of a pair by reference together with their field ids, so one routine can serve any of the
 * pairs. The extern integers are those ids, along with the ids of the two classes and of the
 * device field.
 */
#pragma once
// How much of each table of one controller's memory is taken, as its driver reports on request. Each
// usage is a pair of totals and used counts stored as two fields ("FCardsUsage.Total", ".Used").
#include "core/model/ModelSet.h"

namespace kord {

// Only pointers to the device appear here, so this forward declaration is enough and the header
// need not include the device's own.
class TDevice;

// A plain value with no check of its own: nothing keeps Used at or below Total. A default record
// reads 0 of 0, so it looks the same as a reported table with no room at all.
struct TResourceUsageRecord {
    int32_t Total = 0;
    int32_t Used = 0;
    // The defaulted comparison goes member by member: {3000, 12} equals {3000, 12} but not {3000,
    // 13}.
    bool operator==(const TResourceUsageRecord&) const = default;
};

// The total comes first. Both arguments have the same type, so a swapped pair would compile
// unnoticed.
inline TResourceUsageRecord MakeResourceUsageRecord(int32_t total, int32_t used) {
    return {total, used};
}
inline bool CompareUsageRecords(const TResourceUsageRecord& a, const TResourceUsageRecord& b) {
    return a == b;
}

// Each usage needs two ids because its halves are separate fields; an id must stay paired with the
// member it belongs to.
extern int32_t _DeviceMemoryUsageObject;
extern int32_t _DeviceMemoryUsageObject_CardsUsage_Total;
extern int32_t _DeviceMemoryUsageObject_CardsUsage_Used;
extern int32_t _DeviceMemoryUsageObject_ScheduledManagementsUsage_Total;
extern int32_t _DeviceMemoryUsageObject_ScheduledManagementsUsage_Used;
extern int32_t _DeviceMemoryUsageObject_HolidaysUsage_Total;
extern int32_t _DeviceMemoryUsageObject_HolidaysUsage_Used;
extern int32_t _DeviceMemoryUsageObject_ShiftsUsage_Total;
extern int32_t _DeviceMemoryUsageObject_ShiftsUsage_Used;
extern int32_t _DeviceMemoryUsageObject_TimezonesUsage_Total;
extern int32_t _DeviceMemoryUsageObject_TimezonesUsage_Used;
extern int32_t _DeviceMemoryUsageObject_TempCardsUsage_Total;
extern int32_t _DeviceMemoryUsageObject_TempCardsUsage_Used;
extern int32_t _DeviceMemoryUsageObject_WeekzonesUsage_Total;
extern int32_t _DeviceMemoryUsageObject_WeekzonesUsage_Used;
extern int32_t _DeviceMemoryUsageObject_Device;
extern int32_t _DeviceMemoryUsageObject_IntervalsPerDayUsage_Total;
extern int32_t _DeviceMemoryUsageObject_IntervalsPerDayUsage_Used;
extern int32_t _DeviceMemoryUsageObject_DaysPerWeekzoneUsage_Total;
extern int32_t _DeviceMemoryUsageObject_DaysPerWeekzoneUsage_Used;
extern int32_t _DeviceMemoryUsageObjectSet;

class TDeviceMemoryUsageObject : public TModelObject {
public:
    static void InitMetadata();

    // Null until a device has been set, so callers have to allow for an object without one.
    TDevice* GetDevice() const { return FDevice; }
    void SetDevice(TDevice* device);

    // This getter and the ones like it build a new record from two fields at each call. Changing
    // the returned record leaves the object as it was; a change has to go through the matching
    // setter.
    TResourceUsageRecord GetCardsUsage() const { return {FCardsUsageTotal, FCardsUsageUsed}; }
    TResourceUsageRecord GetScheduledManagementsUsage() const {
        return {FScheduledManagementsUsageTotal, FScheduledManagementsUsageUsed};
    }
    TResourceUsageRecord GetHolidaysUsage() const { return {FHolidaysUsageTotal, FHolidaysUsageUsed}; }
    TResourceUsageRecord GetShiftsUsage() const { return {FShiftsUsageTotal, FShiftsUsageUsed}; }
    TResourceUsageRecord GetTimezonesUsage() const { return {FTimezonesUsageTotal, FTimezonesUsageUsed}; }
    TResourceUsageRecord GetTempCardsUsage() const { return {FTempCardsUsageTotal, FTempCardsUsageUsed}; }
    TResourceUsageRecord GetWeekzonesUsage() const { return {FWeekzonesUsageTotal, FWeekzonesUsageUsed}; }
    TResourceUsageRecord GetIntervalsPerDayUsage() const {
        return {FIntervalsPerDayUsageTotal, FIntervalsPerDayUsageUsed};
    }
    TResourceUsageRecord GetDaysPerWeekzoneUsage() const {
        return {FDaysPerWeekzoneUsageTotal, FDaysPerWeekzoneUsageUsed};
    }

    // Each records both numbers and announces one change, only when the record differs.
    void SetCardsUsage(const TResourceUsageRecord& value);
    void SetScheduledManagementsUsage(const TResourceUsageRecord& value);
    void SetHolidaysUsage(const TResourceUsageRecord& value);
    void SetShiftsUsage(const TResourceUsageRecord& value);
    void SetTimezonesUsage(const TResourceUsageRecord& value);
    void SetTempCardsUsage(const TResourceUsageRecord& value);
    void SetWeekzonesUsage(const TResourceUsageRecord& value);
    void SetIntervalsPerDayUsage(const TResourceUsageRecord& value);
    void SetDaysPerWeekzoneUsage(const TResourceUsageRecord& value);

private:
    // The two references and the two ids must name the same usage: for cards, FCardsUsageTotal and
    // FCardsUsageUsed go with the ids ending in CardsUsage_Total and CardsUsage_Used. The compiler
    // can't catch a mix-up, since all the fields share one type and all the ids another use of it.
    void SetUsage(int32_t& total, int32_t& used, int32_t totalFieldId, int32_t usedFieldId,
                  const TResourceUsageRecord& value);

    // Each usage is stored as two fields of its own.

    int32_t FCardsUsageTotal = 0;
    int32_t FCardsUsageUsed = 0;
    int32_t FScheduledManagementsUsageTotal = 0;
    int32_t FScheduledManagementsUsageUsed = 0;
    int32_t FHolidaysUsageTotal = 0;
    int32_t FHolidaysUsageUsed = 0;
    int32_t FShiftsUsageTotal = 0;
    int32_t FShiftsUsageUsed = 0;
    int32_t FTimezonesUsageTotal = 0;
    int32_t FTimezonesUsageUsed = 0;
    int32_t FTempCardsUsageTotal = 0;
    int32_t FTempCardsUsageUsed = 0;
    int32_t FWeekzonesUsageTotal = 0;
    int32_t FWeekzonesUsageUsed = 0;
    TDevice* FDevice = nullptr;
    int32_t FIntervalsPerDayUsageTotal = 0;
    int32_t FIntervalsPerDayUsageUsed = 0;
    int32_t FDaysPerWeekzoneUsageTotal = 0;
    int32_t FDaysPerWeekzoneUsageUsed = 0;
};

class TDeviceMemoryUsageObjectSet : public TModelSet {
public:
    static void InitMetadata();
    static TDeviceMemoryUsageObjectSet* Create(TModelObject* owner, bool uniqueNames);

    // Typed access by position, which spares callers a cast of their own.
    TDeviceMemoryUsageObject* GetDeviceMemoryUsageObject(int32_t index) const {
        return GetItemsAs<TDeviceMemoryUsageObject>(index);
    }
    // The first record of the device; none without one.
    TDeviceMemoryUsageObject* GetItemByDevice(const TDevice* device) const;
};

} // namespace kord
