/*
 * Turns schedules into the controller's table of time-zone numbers. Create registers a schedule
 * pair's intervals in the shared time-zone list and then hands the week zone to its TWeekzoneList.
 * Once all week zones exist, Optimize picks the block shape and each one's loaded days within the
 * limits, and GenerateWeekzones writes the blocks in list order. The time-zone numbers are places
 * in a sorted table, so bytes already written are right only while no new time zone is inserted.
 * First-block indexes are cached and recomputed after a change of layout.
 */
#include "link/tables/Weekzone.h"

#include "core/model/ModelStrings.h"
#include "core/time/DateTime.h"
#include "core/time/Schedule.h"
#include "link/tables/TableLimits.h"
#include "rtl/Exception.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>

namespace kord {

namespace {

// The day line of a schedule's cycle day; none past the lines the schedule has.
const TTimeLine* WeekzoneDayLine(const TSchedule* schedule, int64_t day) {
    // A null schedule counts as one without lines. The loops below stay under WeekzoneLineCount
    // and use the result unchecked, while other callers must test for null.
    const TTimelineSet* lines = schedule ? schedule->GetDayIntervals() : nullptr;
    if (!lines || day < 0 || day >= lines->GetCount()) return nullptr;
    return lines->GetTimeLine(static_cast<int32_t>(day));
}

int32_t WeekzoneLineCount(const TSchedule* schedule) {
    const TTimelineSet* lines = schedule ? schedule->GetDayIntervals() : nullptr;
    return lines ? lines->GetCount() : 0;
}

// Rounds up, so a started block counts whole: 9 days in blocks of 8 give (9 + 7) / 8 = 2. A
// divisor of 0 or less gives 0.
int32_t WeekzoneCeilDiv(int32_t a, int32_t b) {
    return b > 0 ? (a + b - 1) / b : 0;
}

} // namespace

TWeekzone::TWeekzone(TWeekzoneList* list, TSchedule* schedule, TSchedule* holidaySchedule)
    : FList(list), FSchedule(schedule), FHolidaySchedule(holidaySchedule) {
    // Starts with the whole cycle loaded; only Optimize or SetRealDayCount shortens it.
    FLoadedDays = GetDayCount();
}

TWeekzone* TWeekzone::Create(TWeekzoneList* list, TSchedule* schedule, TSchedule* holidaySchedule) {
    if (!list) throw EAssertionFailed("A week zone belongs to a week-zone list");
    if (!schedule) throw EAssertionFailed("A week zone needs a schedule");
    // Held by a unique_ptr until the list takes it: if the time-zone list is full and raises, the
    // week zone is freed and the list stays without it, though time zones added before the failure
    // remain.
    std::unique_ptr<TWeekzone> weekzone(new TWeekzone(list, schedule, holidaySchedule));
    weekzone->UpdateTimezonesList();
    weekzone->ComputeMaxIntervalsPerDay();
    TWeekzone* result = weekzone.get();
    list->AddWeekzone(std::move(weekzone));
    return result;
}

int32_t TWeekzone::Period() const {
    return FSchedule ? std::max(FSchedule->GetPeriod(), 0) : 0;
}

// A period of 7 with a holiday schedule gives 8.
int32_t TWeekzone::GetDayCount() const {
    return Period() + (GetIsHolidays() ? 1 : 0);
}

int32_t TWeekzone::GetRealDayCountWithoutHoliday() const {
    // With nothing loaded, taking off the holiday day would give -1, hence the floor at 0.
    return std::max(FLoadedDays - (GetIsHolidays() ? 1 : 0), 0);
}

void TWeekzone::SetRealDayCount(int32_t count) {
    FLoadedDays = std::max(count, 0);
    // A new day count can change the number of blocks, which moves the first block of every later
    // week zone.
    if (FList) FList->LayoutChanged();
}

int32_t TWeekzone::GetBlocksCount() const {
    return FList ? WeekzoneCeilDiv(FLoadedDays, FList->GetDaysPerWeek()) : 0;
}

int32_t TWeekzone::GetWeekzoneIndex() const {
    if (!FList) return 0;
    FList->UpdateIndexes();
    return FList->FFirstBlocks[static_cast<std::size_t>(FPosition)];
}

// Registers everything before any table is written, so that for unchanged schedules the Add in
// GetWeekzone finds each record and no number shifts halfway through the table.
void TWeekzone::UpdateTimezonesList() {
    TTimezoneList* timezones = FList ? FList->GetTimezoneList() : nullptr;
    if (!timezones) return;
    for (const TSchedule* schedule : {FSchedule, FHolidaySchedule})
        for (int32_t day = 0; day < WeekzoneLineCount(schedule); ++day)
            for (const TInterval& interval : WeekzoneDayLine(schedule, day)->GetIntervalArray())
                timezones->Add(interval);
}

// Bounds the search in Optimize. Of the holiday schedule only day 0 counts, the one line
// GetWeekzone writes. The value is taken at creation and does not follow later changes of the
// schedule.
void TWeekzone::ComputeMaxIntervalsPerDay() {
    FMaxIntervalsPerDay = 0;
    for (int32_t day = 0; day < WeekzoneLineCount(FSchedule); ++day)
        FMaxIntervalsPerDay = std::max(FMaxIntervalsPerDay, WeekzoneDayLine(FSchedule, day)->GetCount());
    if (const TTimeLine* holiday = WeekzoneDayLine(FHolidaySchedule, 0))
        FMaxIntervalsPerDay = std::max(FMaxIntervalsPerDay, holiday->GetCount());
}

// Writes only the slots that have an interval; the caller must have filled dest with 0xFF, as
// GenerateWeekzones does.
void TWeekzone::GetWeekzone(double date, std::span<uint8_t> dest) const {
    if (!FList) return;
    const int32_t ipd = FList->GetIntervalsPerDay();
    const int32_t dpw = FList->GetDaysPerWeek();
    const int32_t blocks = GetBlocksCount();
    const int32_t period = Period();
    // Also keeps a zero period away from the modulo below, and with no loaded days leaves out the
    // holiday too.
    if (blocks == 0 || ipd <= 0 || period <= 0) return;
    CheckTableSize(dest, static_cast<std::size_t>(blocks) * ipd * dpw);
    TTimezoneList* timezones = FList->GetTimezoneList();
    // Within a block the rows are intervals and the columns are days. With 2 intervals and 8 days,
    // relative day 9 in row 1 falls in block 1, column 1, at byte (1 * 2 + 1) * 8 + 1 = 25.
    const auto put = [&](int64_t relativeDay, int32_t row, const TInterval& interval) {
        const int64_t block = relativeDay / dpw;
        const int64_t column = relativeDay % dpw;
        // A number the byte cannot hold is only counted (the list accepts it in a memory-usage report).
        const int32_t number = timezones->Add(interval);
        if (number < TimezoneTableCapacity)
            dest[static_cast<std::size_t>((block * ipd + row) * dpw + column)] = static_cast<uint8_t>(number);
    };

    const int32_t realDays = GetRealDayCountWithoutHoliday();
    const auto today = static_cast<int64_t>(std::trunc(date));
    // The whole cycle from its first day, or the loaded days from the date's day on.
    const int64_t first = realDays == period ? 0 : today;
    // The double modulo keeps the cycle day in 0..period-1 for days before zero too: with period
    // 7, day -3 becomes (-3 + 7) % 7 = 4. A cycle day without a line leaves its column at 0xFF.
    for (int64_t day = first; day < first + realDays; ++day) {
        const TTimeLine* line = WeekzoneDayLine(FSchedule, ((day % period) + period) % period);
        const int32_t count = line ? line->GetCount() : 0;
        // On the date's own day the intervals already begun are over; the last ones of a day are
        // kept when fewer than a day's rows remain.
        int32_t q = 0;
        if (day == today) q = std::max(line ? line->GetIntervalGreat(TimeOf(date)) : 0, 0);
        // With 5 intervals, 2 rows and q = 4, only one would be left, so q drops to 3 and both
        // rows are filled. A day with fewer intervals than rows starts at 0.
        if (count - q < ipd) q = std::max(count - ipd, 0);
        for (int32_t k = q; k < std::min(q + ipd, count); ++k)
            put(day - first, k - q, line->GetIntervals(k));
    }
    // The holiday takes the column right after the loaded cycle days: after 7 days in a block of 8
    // it is column 7. Intervals beyond the row count are left out.
    if (const TTimeLine* holiday = WeekzoneDayLine(FHolidaySchedule, 0))
        for (int32_t k = 0; k < std::min(holiday->GetCount(), ipd); ++k)
            put(realDays, k, holiday->GetIntervals(k));
}

// A day with more than n intervals costs one reload for each further n or part of it: 5 intervals
// at n = 2 cost ceil(3 / 2) = 2. A single such day adds one more, so in a period of 7 the result
// is 3 / 7.
double TWeekzone::DayReloadCost(int32_t intervalsPerDay) const {
    const int32_t n = std::max(intervalsPerDay, 1);
    const int32_t period = Period();
    if (period <= 0) return 0;
    int64_t sum = 0;
    int32_t days = 0;
    for (int32_t day = 0; day < WeekzoneLineCount(FSchedule); ++day) {
        const int32_t count = WeekzoneDayLine(FSchedule, day)->GetCount();
        if (count <= n) continue;
        sum += WeekzoneCeilDiv(count - n, n);
        ++days;
    }
    if (days == 1) ++sum;
    return static_cast<double>(sum) / period;
}

double TWeekzone::GetReloadCount(int32_t intervalsPerDay) const {
    double cost = DayReloadCost(intervalsPerDay);
    const int32_t realDays = GetRealDayCountWithoutHoliday();
    // A shortened cycle runs out after its loaded days: 4 of 7 days add 1 / 4, a whole cycle adds
    // nothing.
    if (realDays > 0 && realDays < Period()) cost += 1.0 / realDays;
    return cost;
}

TWeekzoneList::~TWeekzoneList() = default;

TWeekzone* TWeekzoneList::GetWeekzone(int32_t index) const {
    if (index < 0 || index >= GetCount()) throw Exception(ModelString(seInvalidIndex));
    return FItems[static_cast<std::size_t>(index)].get();
}

TWeekzone* TWeekzoneList::Find(const TSchedule* schedule, const TSchedule* holidaySchedule) const {
    // Pairs match by address, and a null holiday schedule is a key of its own.
    auto it = FByPair.find({schedule, holidaySchedule});
    return it == FByPair.end() ? nullptr : it->second;
}

// The position is the count before the push, and the map entry is made before the move empties the
// pointer. The map's raw pointers stay valid when the vector grows, since only the unique_ptrs
// move. For a pair already present the map keeps its first week zone.
void TWeekzoneList::AddWeekzone(std::unique_ptr<TWeekzone> weekzone) {
    weekzone->FPosition = GetCount();
    FByPair.emplace(std::make_pair(weekzone->GetSchedule(), weekzone->GetHolidaySchedule()), weekzone.get());
    FItems.push_back(std::move(weekzone));
    LayoutChanged();
}

// Leaves the index cache alone, because block counts depend on days and not on intervals.
void TWeekzoneList::SetIntervalsPerDay(int32_t value) {
    FIntervalsPerDay = std::max(value, 0);
}

void TWeekzoneList::SetDaysPerWeek(int32_t value) {
    // GetWeekzone divides by this value, so it must not be 0.
    FDaysPerWeek = std::max(value, 1);
    LayoutChanged();
}

// A running sum in list order: block counts 2, 1 and 3 give first blocks 0, 2 and 3. A week zone
// without blocks shares its index with the next one.
void TWeekzoneList::UpdateIndexes() const {
    if (FIndexesValid) return;
    FFirstBlocks.resize(FItems.size());
    int32_t block = 0;
    for (std::size_t i = 0; i < FItems.size(); ++i) {
        FFirstBlocks[i] = block;
        block += FItems[i]->GetBlocksCount();
    }
    FIndexesValid = true;
}

int32_t TWeekzoneList::GetElementaryBlocksCount() const {
    int32_t blocks = 0;
    for (const auto& weekzone : FItems)
        blocks += weekzone->GetBlocksCount();
    return blocks;
}

std::size_t TWeekzoneList::GenerateWeekzones(double date, std::span<uint8_t> dest) const {
    const auto blockSize = static_cast<std::size_t>(GetBlockSize());
    const std::size_t size = blockSize * static_cast<std::size_t>(GetElementaryBlocksCount());
    CheckTableSize(dest, size);
    std::fill_n(dest.begin(), size, uint8_t{0xFF});
    std::size_t offset = 0;
    // The same order as UpdateIndexes, so each week zone starts at its index times the block size.
    for (const auto& weekzone : FItems) {
        const std::size_t length = blockSize * static_cast<std::size_t>(weekzone->GetBlocksCount());
        weekzone->GetWeekzone(date, dest.subspan(offset, length));
        offset += length;
    }
    return size;
}

// Tries each block width up to the longest period, starting from whole cycles and shortening them
// until both limits hold. The limits start at 0, so nothing fits until they are set.
TWeekzoneList::TLayout TWeekzoneList::OptimizeForIPD(int32_t intervalsPerDay) const {
    TLayout best;
    int32_t maxPeriod = 0;
    for (const auto& weekzone : FItems)
        maxPeriod = std::max(maxPeriod, weekzone->Period());
    if (maxPeriod == 0) return best;

    const std::size_t n = FItems.size();
    // The reload costs of the whole cycles do not depend on the layout; shortened week zones add theirs.
    double baseCost = 0;
    for (const auto& weekzone : FItems)
        baseCost += weekzone->DayReloadCost(intervalsPerDay);
    int64_t bestSize = std::numeric_limits<int64_t>::max();
    std::vector<int32_t> counts(n);
    std::vector<double> shortening(n);
    for (int32_t dpw = 1; dpw <= maxPeriod; ++dpw) {
        int64_t blocks = 0;
        for (std::size_t k = 0; k < n; ++k) {
            counts[k] = FItems[k]->GetDayCount();
            shortening[k] = 0;
            blocks += WeekzoneCeilDiv(counts[k], dpw);
        }
        // The week zones made last are shortened first, each by whole multiples of the block's days.
        auto current = static_cast<int64_t>(n) - 1;
        bool fits = false;
        double cost = baseCost;
        while (true) {
            const int64_t size = blocks * dpw * intervalsPerDay;
            if (blocks <= FMaximumCount && size <= FMaximalSize) {
                fits = true;
                cost = baseCost;
                for (double extra : shortening)
                    cost += extra;
                // At equal cost the smaller table wins, and at equal size the wider block, which
                // is tried later.
                if (cost < best.Cost || (cost == best.Cost && size <= bestSize)) {
                    best.Cost = cost;
                    best.DaysPerWeek = dpw;
                    best.RealDayCounts = counts;
                    bestSize = size;
                }
                break;
            }
            // Each week zone is down to its last block and the table is still too big, so this
            // width gives no layout.
            if (current < 0) break;
            const auto k = static_cast<std::size_t>(current);
            // Each step frees one block: 10 days at width 4 go to 8, then 4, then 0, where the
            // next earlier week zone takes over.
            const int32_t shorter = dpw * ((counts[k] - 1) / dpw);
            if (shorter <= 0) {
                --current;
                continue;
            }
            blocks += WeekzoneCeilDiv(shorter, dpw) - WeekzoneCeilDiv(counts[k], dpw);
            counts[k] = shorter;
            // Replaces the cost of the previous step and does not add to it.
            shortening[k] = 1.0 / shorter;
        }
        // Nothing beats a layout that never reloads.
        if (fits && cost == 0) break;
    }
    return best;
}

// Run it after all week zones are created: one made later arrives with its whole cycle loaded and
// no check against the limits.
void TWeekzoneList::Optimize() {
    int32_t maxIntervals = 0;
    for (const auto& weekzone : FItems)
        maxIntervals = std::max(maxIntervals, weekzone->GetMaxIntervalsPerDay());
    TLayout best;
    int32_t bestIntervals = 0;
    for (int32_t ipd = maxIntervals; ipd >= 1; --ipd) {
        TLayout layout = OptimizeForIPD(ipd);
        // Strictly less, so a tie keeps the larger interval count, and a layout that does not fit,
        // with its cost of 1e100, is not taken.
        if (layout.Cost < best.Cost) {
            best = std::move(layout);
            bestIntervals = ipd;
        }
    }
    if (bestIntervals == 0) {
        // Nothing fits (or every schedule is empty): no week zone takes a block.
        FIntervalsPerDay = maxIntervals;
        for (const auto& weekzone : FItems)
            weekzone->SetRealDayCount(0);
        return;
    }
    FIntervalsPerDay = bestIntervals;
    SetDaysPerWeek(best.DaysPerWeek);
    for (std::size_t k = 0; k < FItems.size(); ++k)
        FItems[k]->SetRealDayCount(best.RealDayCounts[k]);
}

} // namespace kord
