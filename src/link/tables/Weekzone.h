#pragma once
// Week zones: for every day of a schedule's loaded cycle, the numbers of the time zones that apply,
// laid out in blocks of IntervalsPerDay x DaysPerWeek bytes as the controller reads them. The list
// chooses the block layout that fits the controller's limits with the fewest reloads.
#include "link/tables/Timezone.h"

#include <cstdint>
#include <map>
#include <memory>
#include <span>
#include <utility>
#include <vector>

namespace kord {

class TSchedule;
class TWeekzoneList;

// The week zone of one (schedule, holiday schedule) pair.
class TWeekzone {
public:
    // Added to the list with the time zones of every interval of every day line of the
    // schedule, then of the holiday schedule; the whole cycle is loaded.
    static TWeekzone* Create(TWeekzoneList* list, TSchedule* schedule, TSchedule* holidaySchedule);

    TWeekzoneList* GetList() const { return FList; }
    TSchedule* GetSchedule() const { return FSchedule; }
    // Its day 0 applies on holidays; none without holidays.
    TSchedule* GetHolidaySchedule() const { return FHolidaySchedule; }
    bool GetIsHolidays() const { return FHolidaySchedule != nullptr; }
    int32_t GetMaxIntervalsPerDay() const { return FMaxIntervalsPerDay; }

    // The cycle days, with the holiday day when there are holidays.
    int32_t GetDayCount() const;
    // The loaded cycle days without the holiday day (the shift record's day count).
    int32_t GetRealDayCountWithoutHoliday() const;
    // The loaded days with the holiday day; setting 0 loads nothing, not even the holiday day.
    int32_t GetRealDayCount() const { return FLoadedDays; }
    void SetRealDayCount(int32_t count);
    int32_t GetBlocksCount() const;
    // Its first block in the controller's table.
    int32_t GetWeekzoneIndex() const;

    // Writes its blocks (GetBlocksCount x IntervalsPerDay x DaysPerWeek bytes) counted from the date.
    void GetWeekzone(double date, std::span<uint8_t> dest) const;
    // The optimiser's cost of loading this week zone with that many intervals a day.
    double GetReloadCount(int32_t intervalsPerDay) const;

private:
    friend class TWeekzoneList;
    TWeekzone(TWeekzoneList* list, TSchedule* schedule, TSchedule* holidaySchedule);
    int32_t Period() const;
    // The cost of the schedule's days that hold more intervals than fit, per cycle day.
    double DayReloadCost(int32_t intervalsPerDay) const;
    void UpdateTimezonesList();
    void ComputeMaxIntervalsPerDay();

    TWeekzoneList* FList;
    // Its place in the list.
    int32_t FPosition = 0;
    TSchedule* FSchedule;
    TSchedule* FHolidaySchedule;
    int32_t FLoadedDays = 0;
    int32_t FMaxIntervalsPerDay = 0;
};

// The week zones of one controller, in the order they were made; owns them.
class TWeekzoneList {
public:
    explicit TWeekzoneList(TTimezoneList* timezoneList) : FTimezoneList(timezoneList) {}
    TWeekzoneList(const TWeekzoneList&) = delete;
    TWeekzoneList& operator=(const TWeekzoneList&) = delete;
    ~TWeekzoneList();

    TTimezoneList* GetTimezoneList() const { return FTimezoneList; }
    int32_t GetCount() const { return static_cast<int32_t>(FItems.size()); }
    // Raises "Invalid index" outside 0..Count-1.
    TWeekzone* GetWeekzone(int32_t index) const;
    // The week zone of the pair; none when there is none yet.
    TWeekzone* Find(const TSchedule* schedule, const TSchedule* holidaySchedule) const;

    int32_t GetIntervalsPerDay() const { return FIntervalsPerDay; }
    void SetIntervalsPerDay(int32_t value);
    int32_t GetDaysPerWeek() const { return FDaysPerWeek; }
    // At least 1.
    void SetDaysPerWeek(int32_t value);
    // The controller's limits: week-zone blocks, and bytes of the week-zone table.
    int32_t GetMaximumCount() const { return FMaximumCount; }
    void SetMaximumCount(int32_t value) { FMaximumCount = value; }
    int32_t GetMaximalSize() const { return FMaximalSize; }
    void SetMaximalSize(int32_t value) { FMaximalSize = value; }

    // The blocks of all week zones.
    int32_t GetElementaryBlocksCount() const;
    // The bytes of one block.
    int32_t GetBlockSize() const { return FIntervalsPerDay * FDaysPerWeek; }
    // Fills the table (every block, 0xFF where no time zone applies) counted from the date; answers the
    // bytes written. A destination too small raises.
    std::size_t GenerateWeekzones(double date, std::span<uint8_t> dest) const;
    // Chooses IntervalsPerDay, DaysPerWeek and every week zone's loaded days.
    void Optimize();

private:
    friend class TWeekzone;
    struct TLayout {
        double Cost = 1e100;
        int32_t DaysPerWeek = 0;
        std::vector<int32_t> RealDayCounts;
    };
    void AddWeekzone(std::unique_ptr<TWeekzone> weekzone);
    // The best layout with that many intervals a day; Cost 1e100 when none fits.
    TLayout OptimizeForIPD(int32_t intervalsPerDay) const;
    void LayoutChanged() { FIndexesValid = false; }
    void UpdateIndexes() const;

    TTimezoneList* FTimezoneList;
    std::vector<std::unique_ptr<TWeekzone>> FItems;
    std::map<std::pair<const TSchedule*, const TSchedule*>, TWeekzone*> FByPair;
    int32_t FIntervalsPerDay = 2;
    int32_t FDaysPerWeek = 8;
    int32_t FMaximumCount = 0;
    int32_t FMaximalSize = 0;
    // The first block of each week zone, computed when asked after a change of the layout.
    mutable std::vector<int32_t> FFirstBlocks;
    mutable bool FIndexesValid = false;
};

} // namespace kord
