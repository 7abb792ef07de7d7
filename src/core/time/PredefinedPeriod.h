#pragma once
// The report periods that are counted from today: last, current and next month, week and day, and a
// number of days before today, from today or from tomorrow.
#include "core/model/Interval.h"
#include "core/model/ModelStrings.h"

#include <array>
#include <cstdint>

namespace kord {

enum TPredefinedPeriod : uint8_t {
    pdpNone,
    pdpLastMonth,
    pdpCurrentMonth,
    pdpLastWeek,
    pdpCurrentWeek,
    pdpLastDay,
    pdpCurrentDay,
    pdpNextMonth,
    pdpNextWeek,
    pdpNextDay,
    pdpSeveralDaysBeforeToday,
    pdpSeveralDaysFromToday,
    pdpSeveralDaysFromTomorrow,
};
inline constexpr size_t PredefinedPeriodCount = 13;

// Display names, and the same with a placeholder for the number of days.
inline constexpr std::array<const char*, PredefinedPeriodCount> PredefinedPeriodStrings = {
    ModelString(sNone),
    ModelString(sLastMonth),
    ModelString(sCurrentMonth),
    ModelString(sLastWeek),
    ModelString(sCurrentWeek),
    ModelString(sLastDay),
    ModelString(sCurrentDay),
    ModelString(sNextMonth),
    ModelString(sNextWeek),
    ModelString(sNextDay),
    ModelString(sSeveralDaysBeforeToday),
    ModelString(sSeveralDaysFromToday),
    ModelString(sSeveralDaysFromTomorrow)};
inline constexpr std::array<const char*, PredefinedPeriodCount> PredefinedPeriodStringFormats = [] {
    auto formats = PredefinedPeriodStrings;
    formats[pdpSeveralDaysBeforeToday] = ModelString(sSeveralDaysBeforeTodayFmt);
    formats[pdpSeveralDaysFromToday] = ModelString(sSeveralDaysFromTodayFmt);
    formats[pdpSeveralDaysFromTomorrow] = ModelString(sSeveralDaysFromTomorrowFmt);
    return formats;
}();

// The period around today (days runs from 00:00 to 23:59:59.999, weeks from Monday); days is the
// number of days of the three "several days" periods. pdpNone and unknown values give (0, 0).
TInterval CalculatePredefinedPeriod(TPredefinedPeriod period, int32_t days);
// The same around the given date.
TInterval CalculatePredefinedPeriod(TPredefinedPeriod period, int32_t days, double today);
// The dates of the period (days 0) with the time of day of timeInterval's start on the first and of
// its finish on the last.
TInterval CalculatePredefinedPeriodWithTime(TPredefinedPeriod period, const TInterval& timeInterval);
TInterval CalculatePredefinedPeriodWithTime(TPredefinedPeriod period, const TInterval& timeInterval,
                                            double today);

} // namespace kord
