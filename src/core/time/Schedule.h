#pragma once
// Access schedules: at which times of day access is allowed, as a cycle of day time lines counted from a
// start date. A weekly schedule has seven days, a cyclic one any number; the cycle repeats backwards
// before the start date as well as forwards.
#include "core/model/ModelSet.h"
#include "core/time/TimeLine.h"

#include <string>

namespace kord {

extern int32_t _Schedule;
extern int32_t _Schedule_Period;
extern int32_t _Schedule_DayIntervals;
extern int32_t _Schedule_IsWeek;
extern int32_t _Schedule_CLMSchedule;
extern int32_t _ScheduleSet;

// The controllers count a schedule's cycle in one byte: no family holds a longer one.
inline constexpr int32_t MaxSchedulePeriod = 255;
// "Period must not be greater than %s"
extern const char* const SPeriodTooLong;

// Stored and edited; the model does not interpret it.
enum TCLMScheduleType : int32_t {
    clmstNever,
    clmstDay,
    clmstAlways
};

class TSchedule : public TModelObject {
public:
    static void InitMetadata();

    int32_t GetPeriod() const { return FPeriod; }
    // Deletes day lines from the end or appends empty ones; below 1 raises "Period must be greater
    // than 0", above MaxSchedulePeriod SPeriodTooLong, before anything changes.
    void SetPeriod(int32_t period);
    // The day lines in cycle order (times of day in the universum 0..1).
    TTimelineSet* GetDayIntervals() const { return FDayIntervals; }
    bool GetIsWeek() const { return FIsWeek; }
    // Switching it on also makes the period 7 (the first days keep their intervals).
    void SetIsWeek(bool value);
    TCLMScheduleType GetCLMSchedule() const { return FCLMSchedule; }
    void SetCLMSchedule(TCLMScheduleType value);

    // The day line that applies on the date when the cycle is counted from startDate.
    TTimeLine* GetIntervalsForDay(double startDate, double date) const;
    // No day line has an interval.
    bool GetIsEmpty() const;
    // The name; a cyclic schedule of more than one day adds "/" and the date.
    std::string GetDescription(double date) const;
    // The period and the day lines of a schedule, then the name (the weekly flag and the CLM type stay).
    void Assign(TModelObject* source) override;

protected:
    void DoCreate(TModelSet* set, const std::string& name) override;
    // The day lines go with the schedule.
    void DoDestroy() override;

private:
    int32_t FPeriod = 0;
    TTimelineSet* FDayIntervals = nullptr;
    bool FIsWeek = false;
    TCLMScheduleType FCLMSchedule = clmstNever;
};

// Schedules; the root collection has unique names.
class TScheduleSet : public TModelSet {
public:
    static void InitMetadata();
    static TScheduleSet* Create(TModelObject* owner, bool uniqueNames);

    TSchedule* GetSchedule(int32_t index) const { return GetItemsAs<TSchedule>(index); }
};

// The root collections of access schedules and of work schedules; none before the root is initialised.
extern TScheduleSet* Schedules;
extern TModelSet* WorkSchedules;
// Finds the two collections in the root, or creates them. Registered with the root at load time.
void InitializeScheduleCollections();

} // namespace kord
