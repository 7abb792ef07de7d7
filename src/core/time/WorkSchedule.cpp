/*
 * Registers the two schedule classes and keeps a cyclic array of owned day pointers, from which it
 * picks the day that applies to a moment. Setters skip equal values and call BeforeChange while
 * the old value is still in place; the schedule's setters then announce with DoChange. One day may
 * sit in several slots, so SetPeriod, SetDay and DoDestroy check for other holders before they
 * destroy it. GetDayByDateTime counts whole days from GetStartDate, wraps them into the period and
 * looks at the preceding slot first, because night work runs into the next date.
 */
#include "core/time/WorkSchedule.h"

#include "core/model/ModelStrings.h"
#include "core/time/DateTime.h"
#include "core/time/IntervalFields.h"
#include "core/time/Intervals.h"
#include "rtl/Exception.h"

#include <algorithm>
#include <cmath>

namespace kord {

// The ids hold -1 at start. InitMetadata passes each one to the registration of its class or
// field, and the setters name the changing field by it.
int32_t _WorkDay = -1;
int32_t _WorkDay_Work_Start = -1;
int32_t _WorkDay_Work_Finish = -1;
int32_t _WorkDay_Break_Start = -1;
int32_t _WorkDay_Break_Finish = -1;
int32_t _WorkSchedule = -1;
int32_t _WorkSchedule_Days = -1;
int32_t _WorkSchedule_StartDate = -1;
int32_t _WorkSchedule_IsWeek = -1;

static TAutoInitMetadata<TWorkDay> WorkDayMetadata;
static TAutoInitMetadata<TWorkSchedule> WorkScheduleMetadata;

void TWorkDay::InitMetadata() {
    auto registration = RegisterClass<TWorkDay, TOBPersistent>(_WorkDay, "TWorkDay");
    // A class that is already registered keeps its fields; going on would register them a second
    // time.
    if (!registration.IsNew()) return;
    RegisterIntervalFields<TWorkDay>(registration.ClassId(), &TWorkDay::FWork, "Work", _WorkDay_Work_Start,
                                     _WorkDay_Work_Finish);
    RegisterIntervalFields<TWorkDay>(registration.ClassId(), &TWorkDay::FBreak, "Break", _WorkDay_Break_Start,
                                     _WorkDay_Break_Finish);
}

TWorkDay* TWorkDay::Create(TOBStorage* storage) {
    return New<TWorkDay>(storage);
}

void TWorkDay::SetWork(const TInterval& interval) {
    if (IsEqual(interval, FWork)) return;
    // An interval is registered as two fields, so both are reported before the assignment, even
    // when only one end differs.
    BeforeChange(_WorkDay_Work_Start);
    BeforeChange(_WorkDay_Work_Finish);
    FWork = interval;
}

void TWorkDay::SetBreak(const TInterval& interval) {
    if (IsEqual(interval, FBreak)) return;
    BeforeChange(_WorkDay_Break_Start);
    BeforeChange(_WorkDay_Break_Finish);
    FBreak = interval;
}

void TWorkDay::Assign(const TWorkDay& source) {
    SetWork(source.FWork);
    SetBreak(source.FBreak);
}

void TWorkSchedule::InitMetadata() {
    RegisterModelClass<TWorkSchedule, TModelObject>(_WorkSchedule, "TWorkSchedule")
        .ObjectArray<TWorkDay>(_WorkSchedule_Days, &TWorkSchedule::FDays, "Days")
        .DateTime(_WorkSchedule_StartDate, &TWorkSchedule::FStartDate, "StartDate")
        .Boolean(_WorkSchedule_IsWeek, &TWorkSchedule::FIsWeek, "IsWeek");
}

void TWorkSchedule::DoCreate(TModelSet* set, const std::string& name) {
    TModelObject::DoCreate(set, name);
    // One null slot makes the period 1, so GetDayByDateTime has a slot to read but returns null
    // until SetDay fills it.
    FDays.assign(1, nullptr);
    FStartDate = Today();
}

void TWorkSchedule::DoDestroy() {
    TModelObject::DoDestroy();
    FreeDaysFrom(0);
    FDays.clear();
}

// Destroyed days stay in their slots as dangling pointers, so the caller must cut off or clear
// those slots right afterwards, as SetPeriod and DoDestroy do.
void TWorkSchedule::FreeDaysFrom(size_t first) {
    for (size_t i = first; i < FDays.size(); ++i) {
        TWorkDay* day = FDays[i];
        // The search covers the slots before i, including those below first. With slots A, B, A,
        // C, C and first = 2, A is skipped because slot 0 holds it, C is destroyed at slot 3 and
        // skipped at slot 4.
        if (!day || std::find(FDays.begin(), FDays.begin() + static_cast<ptrdiff_t>(i), day) !=
                        FDays.begin() + static_cast<ptrdiff_t>(i))
            continue;
        day->Destroy();
    }
}

void TWorkSchedule::SetPeriod(int32_t period) {
    if (period < 0) throw Exception(ModelString(sPeriodMustBeGreaterThan0));
    if (static_cast<size_t>(period) == FDays.size()) return;
    BeforeChange(_WorkSchedule_Days);
    // This must come before the resize, which would drop the pointers to the days being cut off.
    // When the period grows, the loop has nothing to visit.
    FreeDaysFrom(static_cast<size_t>(period));
    FDays.resize(static_cast<size_t>(period), nullptr);
    DoChange(nmChanged);
}

void TWorkSchedule::SetDay(int32_t index, TWorkDay* day) {
    if (index < 0 || index >= GetPeriod() || FDays[static_cast<size_t>(index)] == day) return;
    BeforeChange(_WorkSchedule_Days);
    TWorkDay* replaced = FDays[static_cast<size_t>(index)];
    FDays[static_cast<size_t>(index)] = day;
    // The schedule owns its days: one no slot holds any more goes with this change's commit.
    if (replaced && std::find(FDays.begin(), FDays.end(), replaced) == FDays.end()) replaced->Destroy();
    DoChange(nmChanged);
}

double TWorkSchedule::GetStartDate() const {
    if (!FIsWeek) return FStartDate;
    // DayOfWeek counts Sunday as 1, so a Wednesday (4) moves back by 3 days and a Sunday stays
    // where it is.
    return FStartDate + 1 - DayOfWeek(FStartDate);
}

void TWorkSchedule::SetStartDate(double date) {
    if (SameDateTime(date, FStartDate)) return;
    BeforeChange(_WorkSchedule_StartDate);
    FStartDate = date;
    DoChange(nmChanged);
}

void TWorkSchedule::SetIsWeek(bool value) {
    // The lock spans both the flag's change and the period's, each of which calls DoChange.
    TNotificationLock lock(*this);
    if (SetField(_WorkSchedule_IsWeek, FIsWeek, value)) DoChange(nmChanged);
    // This runs even when the flag was already on, so a weekly schedule given another period
    // returns to 7. Switching the flag off leaves the period alone.
    if (value) SetPeriod(7);
}

TWorkDay* TWorkSchedule::GetDayByDateTime(double moment) const {
    const int64_t period = GetPeriod();
    // With no slots there is nothing to return, and the remainder below would divide by zero.
    if (period < 1) return nullptr;
    // The slot of the day before the moment's day.
    int64_t previous =
        (static_cast<int64_t>(std::trunc(moment)) - 1 - static_cast<int64_t>(std::trunc(GetStartDate()))) %
        period;
    // The remainder is negative for a moment on or before the start date. On the start date itself
    // with period 7 it is -1, which becomes 6, the last slot of the cycle.
    if (previous < 0) previous += period;
    if (const TWorkDay* day = FDays[static_cast<size_t>(previous)]) {
        const double start = TimeOf(day->GetWork().Start);
        const double finish = TimeOf(day->GetWork().Finish);
        // A start at or after the finish marks work that crosses midnight. For 22:00 to 06:00, a
        // moment at 05:00 or exactly 06:00 still belongs to the previous slot, while 06:01 falls
        // through to its own.
        if (CompareDateTime(start, finish) >= 0 && CompareDateTime(TimeOf(moment), finish) <= 0)
            return FDays[static_cast<size_t>(previous)];
    }
    return FDays[static_cast<size_t>(previous + 1 == period ? 0 : previous + 1)];
}

void TWorkSchedule::Assign(TModelObject* source) {
    TModelObject::Assign(source);
    auto* schedule = dynamic_cast<TWorkSchedule*>(source);
    // Assigning a schedule to itself, or from another kind of object, ends after the base class's
    // part.
    if (!schedule || schedule == this) return;
    // A weekly source hands over the Sunday it counts from, not its stored date.
    SetStartDate(schedule->GetStartDate());
    // The period is matched first, so that every index in the loop is valid in both schedules.
    SetPeriod(schedule->GetPeriod());
    for (int32_t i = 0; i < GetPeriod(); ++i) {
        const TWorkDay* from = schedule->GetDay(i);
        TWorkDay* day = GetDay(i);
        if (!from) {
            // The copy has the source's empty slot; the day it held here goes.
            if (day) SetDay(i, nullptr);
            continue;
        }
        if (!day) {
            day = TWorkDay::Create(GetStorage());
            SetDay(i, day);
        }
        // The intervals are copied rather than the pointer, since each schedule destroys the days
        // in its own slots.
        day->Assign(*from);
    }
}

} // namespace kord
