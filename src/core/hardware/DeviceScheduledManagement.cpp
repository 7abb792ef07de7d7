/*
 * Implements a record that ties a device element to two schedules, two state words and a start
 * date, and the root collection of such records. Static objects register the metadata of both
 * classes at load time and hand the root the routine that provides the collection. The setters all
 * work alike: SetField gets the field's id, the member and the new value, and nmChanged is
 * announced only when it returns true. The start date is the one value that may be adjusted on
 * reading.
 */
#include "core/hardware/DeviceScheduledManagement.h"

#include "core/hardware/DeviceElement.h"
#include "core/model/Comment.h"
#include "core/model/Root.h"
#include "core/time/DateTime.h"
#include "core/time/Schedule.h"

namespace kord {

// Placeholders of -1 that InitMetadata passes to the registration; the setters later use the same
// variables to tell SetField which field is meant.
int32_t _DeviceScheduledManagement = -1;
int32_t _DeviceScheduledManagement_HardwareStateNormal = -1;
int32_t _DeviceScheduledManagement_HardwareStateScheduled = -1;
int32_t _DeviceScheduledManagement_StartDate = -1;
int32_t _DeviceScheduledManagement_DeviceElement = -1;
int32_t _DeviceScheduledManagement_Schedule = -1;
int32_t _DeviceScheduledManagement_HolidaySchedule = -1;
int32_t _DeviceScheduledManagementSet = -1;

TDeviceScheduledManagementSet* DeviceScheduledManagementSet = nullptr;

// The lambda is the counterpart of the initialization: it only clears the global pointer and does
// not delete the collection itself.
static TRootInitialization DeviceScheduledManagementInitialization(InitializeDeviceScheduledManagement, [] {
    DeviceScheduledManagementSet = nullptr;
});
static TAutoInitMetadata<TDeviceScheduledManagement> DeviceScheduledManagementMetadata;
static TAutoInitMetadata<TDeviceScheduledManagementSet> DeviceScheduledManagementSetMetadata;

void InitializeDeviceScheduledManagement() {
    DeviceScheduledManagementSet = ProvideRootCollection<TDeviceScheduledManagementSet>(
        _DeviceScheduledManagement, [] { return TDeviceScheduledManagementSet::Create(nullptr, true); });
}

void TDeviceScheduledManagement::InitMetadata() {
    using T = TDeviceScheduledManagement;
    // Both schedules have the same type, so only the id and the member pointer on each line keep
    // them apart.
    RegisterModelClass<T, TModelObject>(_DeviceScheduledManagement, "TDeviceScheduledManagement")
        .Integer(_DeviceScheduledManagement_HardwareStateNormal, &T::FHardwareStateNormal,
                 "FHardwareStateNormal")
        .Integer(_DeviceScheduledManagement_HardwareStateScheduled, &T::FHardwareStateScheduled,
                 "FHardwareStateScheduled")
        .DateTime(_DeviceScheduledManagement_StartDate, &T::FStartDate, "FStartDate")
        .Object<TDeviceElement>(_DeviceScheduledManagement_DeviceElement, &T::FDeviceElement,
                                "FDeviceElement")
        .Object<TSchedule>(_DeviceScheduledManagement_Schedule, &T::FSchedule, "FSchedule")
        .Object<TSchedule>(_DeviceScheduledManagement_HolidaySchedule, &T::FHolidaySchedule,
                           "FHolidaySchedule");
}

void TDeviceScheduledManagement::DoCreate(TModelSet* set, const std::string& name) {
    TModelObject::DoCreate(set, name);
    // Replaces the declared 0, so a new record starts from the present moment. The member is
    // assigned directly, without the setter and its change notice.
    FStartDate = NowDateTime();
}

double TDeviceScheduledManagement::GetStartDate() const {
    // Without a schedule, or with one that is not weekly, the stored date is returned unchanged.
    if (!FSchedule || !FSchedule->GetIsWeek()) return FStartDate;
    const int32_t weekday = DayOfWeek(FStartDate);
    // Weekdays count from 1 for Sunday, and one day is 1.0 in the date, so the time of day
    // survives the addition. A Wednesday (4) moves on by 8 - 4 = 4 days and a Saturday (7) by 1,
    // both landing on Sunday.
    return weekday == 1 ? FStartDate : FStartDate + (8 - weekday);
}

void TDeviceScheduledManagement::SetHardwareStateNormal(int32_t value) {
    if (SetField(_DeviceScheduledManagement_HardwareStateNormal, FHardwareStateNormal, value))
        DoChange(nmChanged);
}

void TDeviceScheduledManagement::SetHardwareStateScheduled(int32_t value) {
    if (SetField(_DeviceScheduledManagement_HardwareStateScheduled, FHardwareStateScheduled, value))
        DoChange(nmChanged);
}

// Stores the date as given, even under a week schedule. The move to Sunday happens on reading, so
// replacing the schedule can change what GetStartDate answers while this field stays the same.
void TDeviceScheduledManagement::SetStartDate(double value) {
    if (SetField(_DeviceScheduledManagement_StartDate, FStartDate, value)) DoChange(nmChanged);
}

void TDeviceScheduledManagement::SetDeviceElement(TDeviceElement* element) {
    if (SetField(_DeviceScheduledManagement_DeviceElement, FDeviceElement, element)) DoChange(nmChanged);
}

void TDeviceScheduledManagement::SetSchedule(TSchedule* schedule) {
    if (SetField(_DeviceScheduledManagement_Schedule, FSchedule, schedule)) DoChange(nmChanged);
}

void TDeviceScheduledManagement::SetHolidaySchedule(TSchedule* schedule) {
    if (SetField(_DeviceScheduledManagement_HolidaySchedule, FHolidaySchedule, schedule)) DoChange(nmChanged);
}

void TDeviceScheduledManagementSet::InitMetadata() {
    RegisterClass<TDeviceScheduledManagementSet, TModelSet>(_DeviceScheduledManagementSet,
                                                            "TDeviceScheduledManagementSet");
}

// The id passed on is that of the records the set holds, not the set's own.
TDeviceScheduledManagementSet* TDeviceScheduledManagementSet::Create(TModelObject* owner, bool uniqueNames) {
    return TModelSet::Create<TDeviceScheduledManagementSet>(owner, _DeviceScheduledManagement, uniqueNames);
}

} // namespace kord
