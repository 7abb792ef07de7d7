/*
 * Stores how much of a device's memory is in use, as pairs of a total and a used count, one pair
 * for each kind of resource. The public setters hand their pair and its two field ids to SetUsage,
 * which drops unchanged values and otherwise announces both fields, writes them and sends one
 * change notification. Each object refers to its device, and the set finds an object by that
 * device. Both classes have to be registered before objects are created or changed, since the
 * field ids come from registration.
 */
#include "core/hardware/DeviceMemoryUsageObject.h"

#include "core/hardware/Device.h"

namespace kord {

// The ids hold -1 until InitMetadata passes them to the registration. Being constant initializers,
// these values are in place before the registering objects below are constructed, so they cannot
// overwrite an id already assigned.
int32_t _DeviceMemoryUsageObject = -1;
int32_t _DeviceMemoryUsageObject_CardsUsage_Total = -1;
int32_t _DeviceMemoryUsageObject_CardsUsage_Used = -1;
int32_t _DeviceMemoryUsageObject_ScheduledManagementsUsage_Total = -1;
int32_t _DeviceMemoryUsageObject_ScheduledManagementsUsage_Used = -1;
int32_t _DeviceMemoryUsageObject_HolidaysUsage_Total = -1;
int32_t _DeviceMemoryUsageObject_HolidaysUsage_Used = -1;
int32_t _DeviceMemoryUsageObject_ShiftsUsage_Total = -1;
int32_t _DeviceMemoryUsageObject_ShiftsUsage_Used = -1;
int32_t _DeviceMemoryUsageObject_TimezonesUsage_Total = -1;
int32_t _DeviceMemoryUsageObject_TimezonesUsage_Used = -1;
int32_t _DeviceMemoryUsageObject_TempCardsUsage_Total = -1;
int32_t _DeviceMemoryUsageObject_TempCardsUsage_Used = -1;
int32_t _DeviceMemoryUsageObject_WeekzonesUsage_Total = -1;
int32_t _DeviceMemoryUsageObject_WeekzonesUsage_Used = -1;
int32_t _DeviceMemoryUsageObject_Device = -1;
int32_t _DeviceMemoryUsageObject_IntervalsPerDayUsage_Total = -1;
int32_t _DeviceMemoryUsageObject_IntervalsPerDayUsage_Used = -1;
int32_t _DeviceMemoryUsageObject_DaysPerWeekzoneUsage_Total = -1;
int32_t _DeviceMemoryUsageObject_DaysPerWeekzoneUsage_Used = -1;
int32_t _DeviceMemoryUsageObjectSet = -1;

// These two static objects depend on the InitMetadata methods of their classes, so a class added
// to this file needs such an object as well.
static TAutoInitMetadata<TDeviceMemoryUsageObject> DeviceMemoryUsageObjectMetadata;
static TAutoInitMetadata<TDeviceMemoryUsageObjectSet> DeviceMemoryUsageObjectSetMetadata;

void TDeviceMemoryUsageObject::InitMetadata() {
    // Each usage record is registered as two separate integer fields. The name strings have a dot,
    // as in "FCardsUsage.Total", while the members are plain integers such as FCardsUsageTotal, so
    // renaming a member does not require changing its registered name. Id, member and name of an
    // entry must belong together, because the compiler cannot notice two integer fields that were
    // swapped.
    RegisterModelClass<TDeviceMemoryUsageObject, TModelObject>(_DeviceMemoryUsageObject,
                                                               "TDeviceMemoryUsageObject")
        .Integer(_DeviceMemoryUsageObject_CardsUsage_Total, &TDeviceMemoryUsageObject::FCardsUsageTotal,
                 "FCardsUsage.Total")
        .Integer(_DeviceMemoryUsageObject_CardsUsage_Used, &TDeviceMemoryUsageObject::FCardsUsageUsed,
                 "FCardsUsage.Used")
        .Integer(_DeviceMemoryUsageObject_ScheduledManagementsUsage_Total,
                 &TDeviceMemoryUsageObject::FScheduledManagementsUsageTotal,
                 "FScheduledManagementsUsage.Total")
        .Integer(_DeviceMemoryUsageObject_ScheduledManagementsUsage_Used,
                 &TDeviceMemoryUsageObject::FScheduledManagementsUsageUsed, "FScheduledManagementsUsage.Used")
        .Integer(_DeviceMemoryUsageObject_HolidaysUsage_Total, &TDeviceMemoryUsageObject::FHolidaysUsageTotal,
                 "FHolidaysUsage.Total")
        .Integer(_DeviceMemoryUsageObject_HolidaysUsage_Used, &TDeviceMemoryUsageObject::FHolidaysUsageUsed,
                 "FHolidaysUsage.Used")
        .Integer(_DeviceMemoryUsageObject_ShiftsUsage_Total, &TDeviceMemoryUsageObject::FShiftsUsageTotal,
                 "FShiftsUsage.Total")
        .Integer(_DeviceMemoryUsageObject_ShiftsUsage_Used, &TDeviceMemoryUsageObject::FShiftsUsageUsed,
                 "FShiftsUsage.Used")
        .Integer(_DeviceMemoryUsageObject_TimezonesUsage_Total,
                 &TDeviceMemoryUsageObject::FTimezonesUsageTotal, "FTimezonesUsage.Total")
        .Integer(_DeviceMemoryUsageObject_TimezonesUsage_Used, &TDeviceMemoryUsageObject::FTimezonesUsageUsed,
                 "FTimezonesUsage.Used")
        .Integer(_DeviceMemoryUsageObject_TempCardsUsage_Total,
                 &TDeviceMemoryUsageObject::FTempCardsUsageTotal, "FTempCardsUsage.Total")
        .Integer(_DeviceMemoryUsageObject_TempCardsUsage_Used, &TDeviceMemoryUsageObject::FTempCardsUsageUsed,
                 "FTempCardsUsage.Used")
        .Integer(_DeviceMemoryUsageObject_WeekzonesUsage_Total,
                 &TDeviceMemoryUsageObject::FWeekzonesUsageTotal, "FWeekzonesUsage.Total")
        .Integer(_DeviceMemoryUsageObject_WeekzonesUsage_Used, &TDeviceMemoryUsageObject::FWeekzonesUsageUsed,
                 "FWeekzonesUsage.Used")
        .Object<TDevice>(_DeviceMemoryUsageObject_Device, &TDeviceMemoryUsageObject::FDevice, "FDevice")
        .Integer(_DeviceMemoryUsageObject_IntervalsPerDayUsage_Total,
                 &TDeviceMemoryUsageObject::FIntervalsPerDayUsageTotal, "FIntervalsPerDayUsage.Total")
        .Integer(_DeviceMemoryUsageObject_IntervalsPerDayUsage_Used,
                 &TDeviceMemoryUsageObject::FIntervalsPerDayUsageUsed, "FIntervalsPerDayUsage.Used")
        .Integer(_DeviceMemoryUsageObject_DaysPerWeekzoneUsage_Total,
                 &TDeviceMemoryUsageObject::FDaysPerWeekzoneUsageTotal, "FDaysPerWeekzoneUsage.Total")
        .Integer(_DeviceMemoryUsageObject_DaysPerWeekzoneUsage_Used,
                 &TDeviceMemoryUsageObject::FDaysPerWeekzoneUsageUsed, "FDaysPerWeekzoneUsage.Used");
}

void TDeviceMemoryUsageObject::SetDevice(TDevice* device) {
    // Setting the device it already has sends no notification.
    if (SetField(_DeviceMemoryUsageObject_Device, FDevice, device)) DoChange(nmChanged);
}

// Shared body of the usage setters. The counts come in as references to the object's own members,
// so the assignments below change the object itself. Both ids are needed because the two halves
// are separate fields. For example, with 1000 total and 250 used stored, a value of 1000 and 251
// passes the comparison, announces both fields, stores both and notifies once; repeating the same
// value then returns at the first line.
void TDeviceMemoryUsageObject::SetUsage(int32_t& total, int32_t& used, int32_t totalFieldId,
                                        int32_t usedFieldId, const TResourceUsageRecord& value) {
    if (CompareUsageRecords({total, used}, value)) return;
    // Both announcements come before either assignment, while the members still hold the old
    // values. Moving one below the assignments would announce a field that has already changed.
    BeforeChange(totalFieldId);
    BeforeChange(usedFieldId);
    total = value.Total;
    used = value.Used;
    // One notification covers the pair, sent only when both halves are written, so a listener
    // never sees a new total beside an old used count.
    DoChange(nmChanged);
}

// The pattern of all the setters below: total before used, for the members and for the ids alike.
// All four arguments are int32_t, so a mixed-up order would still compile and would announce the
// wrong field.
void TDeviceMemoryUsageObject::SetCardsUsage(const TResourceUsageRecord& value) {
    SetUsage(FCardsUsageTotal, FCardsUsageUsed, _DeviceMemoryUsageObject_CardsUsage_Total,
             _DeviceMemoryUsageObject_CardsUsage_Used, value);
}

void TDeviceMemoryUsageObject::SetScheduledManagementsUsage(const TResourceUsageRecord& value) {
    SetUsage(FScheduledManagementsUsageTotal, FScheduledManagementsUsageUsed,
             _DeviceMemoryUsageObject_ScheduledManagementsUsage_Total,
             _DeviceMemoryUsageObject_ScheduledManagementsUsage_Used, value);
}

void TDeviceMemoryUsageObject::SetHolidaysUsage(const TResourceUsageRecord& value) {
    SetUsage(FHolidaysUsageTotal, FHolidaysUsageUsed, _DeviceMemoryUsageObject_HolidaysUsage_Total,
             _DeviceMemoryUsageObject_HolidaysUsage_Used, value);
}

// Every setter notifies for itself. Filling several records in a row therefore gives one
// notification for each record that differs, not one for the whole object.
void TDeviceMemoryUsageObject::SetShiftsUsage(const TResourceUsageRecord& value) {
    SetUsage(FShiftsUsageTotal, FShiftsUsageUsed, _DeviceMemoryUsageObject_ShiftsUsage_Total,
             _DeviceMemoryUsageObject_ShiftsUsage_Used, value);
}

void TDeviceMemoryUsageObject::SetTimezonesUsage(const TResourceUsageRecord& value) {
    SetUsage(FTimezonesUsageTotal, FTimezonesUsageUsed, _DeviceMemoryUsageObject_TimezonesUsage_Total,
             _DeviceMemoryUsageObject_TimezonesUsage_Used, value);
}

// Temporary cards are counted in a pair of their own; setting it leaves the pair of SetCardsUsage
// untouched.
void TDeviceMemoryUsageObject::SetTempCardsUsage(const TResourceUsageRecord& value) {
    SetUsage(FTempCardsUsageTotal, FTempCardsUsageUsed, _DeviceMemoryUsageObject_TempCardsUsage_Total,
             _DeviceMemoryUsageObject_TempCardsUsage_Used, value);
}

void TDeviceMemoryUsageObject::SetWeekzonesUsage(const TResourceUsageRecord& value) {
    SetUsage(FWeekzonesUsageTotal, FWeekzonesUsageUsed, _DeviceMemoryUsageObject_WeekzonesUsage_Total,
             _DeviceMemoryUsageObject_WeekzonesUsage_Used, value);
}

void TDeviceMemoryUsageObject::SetIntervalsPerDayUsage(const TResourceUsageRecord& value) {
    SetUsage(FIntervalsPerDayUsageTotal, FIntervalsPerDayUsageUsed,
             _DeviceMemoryUsageObject_IntervalsPerDayUsage_Total,
             _DeviceMemoryUsageObject_IntervalsPerDayUsage_Used, value);
}

void TDeviceMemoryUsageObject::SetDaysPerWeekzoneUsage(const TResourceUsageRecord& value) {
    SetUsage(FDaysPerWeekzoneUsageTotal, FDaysPerWeekzoneUsageUsed,
             _DeviceMemoryUsageObject_DaysPerWeekzoneUsage_Total,
             _DeviceMemoryUsageObject_DaysPerWeekzoneUsage_Used, value);
}

// The set adds no fields to those of TModelSet, so only the class itself is registered.
void TDeviceMemoryUsageObjectSet::InitMetadata() {
    RegisterClass<TDeviceMemoryUsageObjectSet, TModelSet>(_DeviceMemoryUsageObjectSet,
                                                          "TDeviceMemoryUsageObjectSet");
}

TDeviceMemoryUsageObjectSet* TDeviceMemoryUsageObjectSet::Create(TModelObject* owner, bool uniqueNames) {
    // The id of the item class is read at the time of the call, so TDeviceMemoryUsageObject must
    // be registered by then.
    return TModelSet::Create<TDeviceMemoryUsageObjectSet>(owner, _DeviceMemoryUsageObject, uniqueNames);
}

// Searches from the start and returns the first match, so of two objects for one device the later
// one is not found. Devices are compared by pointer. A null device matches the first object that
// has no device set.
TDeviceMemoryUsageObject* TDeviceMemoryUsageObjectSet::GetItemByDevice(const TDevice* device) const {
    for (int32_t i = 0; i < GetCount(); ++i)
        if (TDeviceMemoryUsageObject* usage = GetDeviceMemoryUsageObject(i);
            usage && usage->GetDevice() == device)
            return usage;
    return nullptr;
}

} // namespace kord
