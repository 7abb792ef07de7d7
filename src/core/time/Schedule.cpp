/*
 * Implements a schedule as a repeating cycle of day time lines and provides the root collections
 * of schedules. Every change of the cycle length goes through SetPeriod, which keeps the number of
 * day lines equal to the period. The lookup by date depends on that: it reduces the distance from
 * the start date to an index into those lines. Metadata must be registered before a set is
 * created, because the class ids are -1 until then.
 */
#include "core/time/Schedule.h"

#include "core/model/ModelStrings.h"
#include "core/model/Root.h"
#include "core/time/DateTime.h"
#include "core/time/WorkSchedule.h"
#include "rtl/Exception.h"
#include "rtl/StringUtils.h"

#include <cmath>
#include <string>

namespace kord {

int32_t _Schedule = -1;
int32_t _Schedule_Period = -1;
int32_t _Schedule_DayIntervals = -1;
int32_t _Schedule_IsWeek = -1;
int32_t _Schedule_CLMSchedule = -1;
int32_t _ScheduleSet = -1;

const char* const SPeriodTooLong = "Period must not be greater than %s";

TScheduleSet* Schedules = nullptr;
TModelSet* WorkSchedules = nullptr;

static TAutoInitMetadata<TSchedule> ScheduleMetadata;
static TAutoInitMetadata<TScheduleSet> ScheduleSetMetadata;
static TRootInitialization ScheduleCollectionsInitialization(InitializeScheduleCollections, [] {
    Schedules = nullptr;
    WorkSchedules = nullptr;
});

void TSchedule::InitMetadata() {
    RegisterModelClass<TSchedule, TModelObject>(_Schedule, "TSchedule")
        .Integer(_Schedule_Period, &TSchedule::FPeriod, "FPeriod")
        .Object<TTimelineSet>(_Schedule_DayIntervals, &TSchedule::FDayIntervals, "FDayIntervals")
        .Boolean(_Schedule_IsWeek, &TSchedule::FIsWeek, "FIsWeek")
        .Integer(_Schedule_CLMSchedule, &TSchedule::FCLMSchedule, "FCLMSchedule");
}

void TSchedule::DoCreate(TModelSet* set, const std::string& name) {
    TModelObject::DoCreate(set, name);
    // The set must exist before SetPeriod, which skips the day lines when there is none;
    // SetPeriod(1) then adds the first line.
    FDayIntervals = TTimelineSet::Create(this);
    SetPeriod(1);
}

void TSchedule::DoDestroy() {
    TModelObject::DoDestroy();
    // The state check keeps a set that is already being destroyed from being destroyed a second
    // time.
    if (FDayIntervals && FDayIntervals->GetState() != osDestruction) FDayIntervals->Destroy();
}

void TSchedule::SetPeriod(int32_t period) {
    if (period < 1) throw Exception(ModelString(sPeriodMustBeGreaterThan0));
    if (period > MaxSchedulePeriod)
        throw Exception(StrFormat(SPeriodTooLong, {std::to_string(MaxSchedulePeriod)}));
    if (FDayIntervals) {
        // The count is brought into line even when the period itself stays the same. Working at
        // the end keeps the index of the remaining days: going from 7 to 3 leaves days 0 to 2
        // untouched.
        TNotificationLock lock(*FDayIntervals);
        while (FDayIntervals->GetCount() > period)
            FDayIntervals->Delete(FDayIntervals->GetCount() - 1);
        while (FDayIntervals->GetCount() < period)
            TModelObject::Create<TTimeLine>(FDayIntervals, std::string());
    }
    if (SetField(_Schedule_Period, FPeriod, period)) DoChange(nmChanged);
}

void TSchedule::SetIsWeek(bool value) {
    TNotificationLock lock(*this);
    if (SetField(_Schedule_IsWeek, FIsWeek, value)) DoChange(nmChanged);
    // Runs even when the flag was already set, so a weekly schedule whose period was changed
    // returns to 7. Switching the flag off leaves the period alone.
    if (value) SetPeriod(7);
}

void TSchedule::SetCLMSchedule(TCLMScheduleType value) {
    if (SetField(_Schedule_CLMSchedule, FCLMSchedule, value)) DoChange(nmChanged);
}

TTimeLine* TSchedule::GetIntervalsForDay(double startDate, double date) const {
    const int64_t period = FPeriod;
    if (period < 1 || !FDayIntervals) return nullptr;
    // Both dates lose their time of day first, so the result changes at midnight and not at the
    // hour of startDate.
    int64_t k = static_cast<int64_t>(std::trunc(date)) - static_cast<int64_t>(std::trunc(startDate));
    // Before the start date the cycle runs backwards.
    if (k < 0) k += period * ((period - k - 1) / period);
    // The remainder of a negative number is negative in C++, hence the shift above. With period 7,
    // k = -1 becomes 6, k = -7 becomes 0 and k = -8 becomes -8 + 14 = 6.
    const auto index = static_cast<int32_t>(k % period);
    return index < FDayIntervals->GetCount() ? FDayIntervals->GetTimeLine(index) : nullptr;
}

bool TSchedule::GetIsEmpty() const {
    if (!FDayIntervals) return true;
    for (int32_t i = 0; i < FDayIntervals->GetCount(); ++i)
        if (const TTimeLine* day = FDayIntervals->GetTimeLine(i); day && day->GetCount() > 0) return false;
    return true;
}

std::string TSchedule::GetDescription(double date) const {
    if (FIsWeek || FPeriod == 1) return GetName();
    return GetName() + "/" + FormatDate(ModelString(sDateFormat), date);
}

void TSchedule::Assign(TModelObject* source) {
    if (auto* schedule = dynamic_cast<TSchedule*>(source); schedule && schedule != this) {
        // Sizes the cycle first, so that each source day has a line here to be copied into.
        SetPeriod(schedule->FPeriod);
        for (int32_t i = 0; i < FPeriod; ++i) {
            TTimeLine* day = FDayIntervals ? FDayIntervals->GetTimeLine(i) : nullptr;
            TTimeLine* from = schedule->FDayIntervals ? schedule->FDayIntervals->GetTimeLine(i) : nullptr;
            if (day && from) day->Assign(from);
        }
    }
    TModelObject::Assign(source);
}

void TScheduleSet::InitMetadata() {
    RegisterClass<TScheduleSet, TModelSet>(_ScheduleSet, "TScheduleSet");
}

TScheduleSet* TScheduleSet::Create(TModelObject* owner, bool uniqueNames) {
    TSchedule::InitMetadata();
    return TModelSet::Create<TScheduleSet>(owner, _Schedule, uniqueNames);
}

void InitializeScheduleCollections() {
    Schedules =
        ProvideRootCollection<TScheduleSet>(_Schedule, [] { return TScheduleSet::Create(nullptr, true); });
    // Registers the class here because _WorkSchedule is defined elsewhere, and the order of static
    // initialisation between source files is not fixed.
    TWorkSchedule::InitMetadata();
    WorkSchedules = ProvideRootCollection<TModelSet>(
        _WorkSchedule, [] { return TModelSet::Create<TModelSet>(nullptr, _WorkSchedule, true); });
}

} // namespace kord
