/*
 * Ties an access point to a schedule, a start date and a pass limit, and keeps such rights in sets
 * searched by point. Setters write through SetField and announce a change only when it reports
 * one. The kind of schedule governs the start date: under a weekly schedule it is derived on
 * reading and cannot be set, while the stored date remains underneath.
 */
#include "core/personnel/Access.h"

#include "core/access/AccessPoint.h"
#include "core/time/AccessException.h"
#include "core/time/DateTime.h"
#include "core/time/HolidaysList.h"
#include "core/time/Schedule.h"

namespace kord {

int32_t _Access = -1;
int32_t _Access_AccessPoint = -1;
int32_t _Access_StartDate = -1;
int32_t _Access_Schedule = -1;
int32_t _Access_Exceptions = -1;
int32_t _Access_ControlPassCount = -1;
int32_t _Access_PassCount = -1;
int32_t _AccessSet = -1;

static TAutoInitMetadata<TAccess> AccessMetadata;
static TAutoInitMetadata<TAccessSet> AccessSetMetadata;

void TAccess::InitMetadata() {
    RegisterModelClass<TAccess, TModelObject>(_Access, "TAccess")
        .Object<TAccessPoint>(_Access_AccessPoint, &TAccess::FAccessPoint, "FAccessPoint")
        .DateTime(_Access_StartDate, &TAccess::FStartDate, "FStartDate")
        .Object<TSchedule>(_Access_Schedule, &TAccess::FSchedule, "FSchedule")
        .Object<TAccessExceptionSet>(_Access_Exceptions, &TAccess::FExceptions, "FExceptions")
        .Boolean(_Access_ControlPassCount, &TAccess::FControlPassCount, "FControlPassCount")
        .Integer(_Access_PassCount, &TAccess::FPassCount, "FPassCount");
}

void TAccess::DoCreate(TModelSet* set, const std::string& name) {
    TModelObject::DoCreate(set, name);
    FStartDate = Today();
    FPassCount = 1;
    // The exception set belongs to this access and is destroyed with it in DoDestroy.
    FExceptions = TAccessExceptionSet::Create(this, false);
}

void TAccess::DoDestroy() {
    TModelObject::DoDestroy();
    if (FExceptions && FExceptions->GetState() != osDestruction) FExceptions->Destroy();
}

void TAccess::Assign(TModelObject* source) {
    // Assigning an access to itself, or from an object of another class, skips the fields and goes
    // straight to the base.
    if (auto* access = dynamic_cast<TAccess*>(source); access && access != this) {
        TNotificationLock lock(*this);
        SetAccessPoint(access->FAccessPoint);
        // Written directly because SetStartDate does nothing while the schedule is weekly, and the
        // schedule at this point is still the old one. The stored date is copied, not the derived
        // Sunday.
        if (SetField(_Access_StartDate, FStartDate, access->FStartDate)) DoChange(nmChanged);
        SetSchedule(access->FSchedule);
        SetControlPassCount(access->FControlPassCount);
        if (SetField(_Access_PassCount, FPassCount, access->FPassCount)) DoChange(nmChanged);
        // The exceptions are cloned, so the two accesses do not share one set.
        if (FExceptions && access->FExceptions) FExceptions->Clone(access->FExceptions, false);
    }
    TModelObject::Assign(source);
}

double TAccess::GetStartDate() const {
    if (!FSchedule || !FSchedule->GetIsWeek()) return FStartDate;
    // Weeks are counted from Sunday, day 1.
    const int32_t day = DayOfWeek(FStartDate);
    // Wednesday is day 4, so 8 - 4 = 4 days are added and Sunday is reached; Saturday, day 7,
    // moves by one day.
    return day == 1 ? FStartDate : FStartDate + 8 - day;
}

void TAccess::SetStartDate(double date) {
    if (FSchedule && FSchedule->GetIsWeek()) return;
    if (SetField(_Access_StartDate, FStartDate, DateOf(date))) DoChange(nmChanged);
}

void TAccess::SetAccessPoint(TAccessPoint* point) {
    if (SetField(_Access_AccessPoint, FAccessPoint, point)) DoChange(nmChanged);
}

void TAccess::SetSchedule(TSchedule* schedule) {
    if (SetField(_Access_Schedule, FSchedule, schedule)) DoChange(nmChanged);
}

void TAccess::SetControlPassCount(bool value) {
    if (SetField(_Access_ControlPassCount, FControlPassCount, value)) DoChange(nmChanged);
}

void TAccess::SetPassCount(int32_t count) {
    // A count outside the range is ignored and the old one stays; the caller is not told.
    if (count < 1 || count > 254) return;
    if (SetField(_Access_PassCount, FPassCount, count)) DoChange(nmChanged);
}

std::string TAccess::GetDescription() const {
    // The date passed on is the derived one, so a weekly schedule is described from its Sunday.
    // Without a point or a schedule that side of the dash is empty.
    return GetModelObjectName(FAccessPoint, std::string()) + " - " +
           (FSchedule ? FSchedule->GetDescription(GetStartDate()) : std::string());
}

bool TAccess::ShouldBeLoaded(TSchedule*& holidaySchedule, bool loadEmpty, bool& isEmpty) const {
    if (!FSchedule) return false;
    holidaySchedule = nullptr;
    // The loop does not stop at a match, so a later holiday exception replaces an earlier one,
    // even with a null schedule.
    for (int32_t i = 0; FExceptions && i < FExceptions->GetCount(); ++i)
        if (const TAccessException* exception = FExceptions->GetAccessExceptions(i);
            exception && dynamic_cast<const THolidaysList*>(exception->GetDayList()))
            holidaySchedule = exception->GetSchedule();
    // An empty main schedule with a filled holiday schedule is not empty, so it is loaded even
    // when loadEmpty is false.
    isEmpty = FSchedule->GetIsEmpty() && (!holidaySchedule || holidaySchedule->GetIsEmpty());
    return loadEmpty || !isEmpty;
}

void TAccessSet::InitMetadata() {
    RegisterClass<TAccessSet, TModelSet>(_AccessSet, "TAccessSet");
}

TAccessSet* TAccessSet::Create(TModelObject* owner) {
    TAccess::InitMetadata();
    return TModelSet::Create<TAccessSet>(owner, _Access, false);
}

TAccess* TAccessSet::AddAccessPoint(TAccessPoint* point) {
    if (TAccess* access = GetAccessByPoint(point)) return access;
    auto* access = TModelObject::Create<TAccess>(this, std::string());
    // The field is written without SetAccessPoint, so the change is recorded by hand first and no
    // nmChanged is announced for the point.
    access->BeforeChange(_Access_AccessPoint);
    access->FAccessPoint = point;
    return access;
}

TAccess* TAccessSet::GetAccessByPoint(const TAccessPoint* point) const {
    // Compares pointers only: an access for a point group is not found by a member of that group.
    // A null point finds the first access that has no point.
    for (int32_t i = 0; i < GetCount(); ++i)
        if (TAccess* access = GetAccess(i); access && access->FAccessPoint == point) return access;
    return nullptr;
}

void TAccessSet::RemoveAccessPoint(const TAccessPoint* point) {
    if (TAccess* access = GetAccessByPoint(point)) access->Destroy();
}

} // namespace kord
