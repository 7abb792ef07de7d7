#pragma once
// Work schedules: a cycle of work days counted from a start date, each with a work interval and a break
// interval (times of day), used by the worktime calculation. A work that crosses midnight belongs to the
// day it started on.
#include "core/model/Interval.h"
#include "core/model/ModelSet.h"

#include <vector>

namespace kord {

extern int32_t _WorkDay;
extern int32_t _WorkDay_Work_Start;
extern int32_t _WorkDay_Work_Finish;
extern int32_t _WorkDay_Break_Start;
extern int32_t _WorkDay_Break_Finish;
extern int32_t _WorkSchedule;
extern int32_t _WorkSchedule_Days;
extern int32_t _WorkSchedule_StartDate;
extern int32_t _WorkSchedule_IsWeek;

// One day of a work schedule; not a model object (no name, no announcements).
class TWorkDay : public TOBPersistent {
public:
    static void InitMetadata();
    static TWorkDay* Create(TOBStorage* storage);

    const TInterval& GetWork() const { return FWork; }
    // Ignored when equal within a millisecond.
    void SetWork(const TInterval& interval);
    const TInterval& GetBreak() const { return FBreak; }
    void SetBreak(const TInterval& interval);
    void Assign(const TWorkDay& source);

private:
    TInterval FWork;
    TInterval FBreak;
};

class TWorkSchedule : public TModelObject {
public:
    static void InitMetadata();

    int32_t GetPeriod() const { return static_cast<int32_t>(FDays.size()); }
    // Frees the work days past the new end; new slots are empty. Below 0 raises "Period must be greater
    // than 0".
    void SetPeriod(int32_t period);
    // No range check: callers stay below the period.
    TWorkDay* GetDay(int32_t index) const { return FDays[static_cast<size_t>(index)]; }
    // Ignored outside the period or for the day already there. The schedule owns its days: the day
    // replaced is deleted unless another slot holds it.
    void SetDay(int32_t index, TWorkDay* day);
    // A weekly schedule counts from the Sunday on or before the stored date.
    double GetStartDate() const;
    // Ignored when equal within a millisecond.
    void SetStartDate(double date);
    bool GetIsWeek() const { return FIsWeek; }
    // Switching it on also makes the period 7.
    void SetIsWeek(bool value);

    // The work day a moment belongs to: the previous day's when its work crosses midnight and the
    // moment is not past its end, else the moment's own day. None for an empty slot.
    TWorkDay* GetDayByDateTime(double moment) const;
    // The name, the start date, the period and copies of the days of a work schedule.
    void Assign(TModelObject* source) override;

protected:
    // Period 1 (one empty slot), starting today.
    void DoCreate(TModelSet* set, const std::string& name) override;
    // The days go with the schedule.
    void DoDestroy() override;

private:
    // Frees the days from slot first on, each once, keeping those that an earlier slot holds.
    void FreeDaysFrom(size_t first);

    std::vector<TWorkDay*> FDays;
    double FStartDate = 0;
    bool FIsWeek = false;
};

} // namespace kord
