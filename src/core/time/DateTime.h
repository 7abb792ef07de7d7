#pragma once
// Calendar arithmetic on date-times (days since 30 December 1899, the fraction the time of day) and the
// tolerant comparison the time model uses: two moments less than one millisecond apart are equal.
#include <cstdint>
#include <string>

namespace kord {

inline constexpr double OneMillisecond = 1.0 / 86400000.0;
inline constexpr double OneMinute = 1.0 / 1440.0;

// -1, 0 or 1; equal when a and b differ by less than one millisecond.
int CompareDateTime(double a, double b);
inline bool SameDateTime(double a, double b) {
    return CompareDateTime(a, b) == 0;
}

// The date (midnight) and the time of day of a moment; before 30 December 1899 the date is truncated
// towards it and the time of day still counts forwards.
double DateOf(double moment);
double TimeOf(double moment);

// Raises on a day that the month does not have.
double EncodeDate(int32_t year, int32_t month, int32_t day);
void DecodeDate(double moment, int32_t& year, int32_t& month, int32_t& day);
int32_t DaysInMonth(int32_t year, int32_t month);
// 1 for Sunday .. 7 for Saturday.
int32_t DayOfWeek(double moment);
// The same day of the month (or the month's last day) months later; the time of day is kept.
double IncMonth(double moment, int32_t months);

// 23:59:59.999 of the moment's day.
double EndOfTheDay(double moment);
double StartOfTheMonth(double moment);
double EndOfTheMonth(double moment);
// Weeks run from Monday 00:00 to Sunday 23:59:59.999.
double StartOfTheWeek(double moment);
double EndOfTheWeek(double moment);

// Today's date, local time.
double Today();

// The date written with a format of "d", "dd", "m", "mm", "yy" and "yyyy" and any other characters
// as they stand ("dd.mm.yy" gives 25.12.24).
std::string FormatDate(const std::string& format, double moment);
// The same with the time of day too: "h"/"hh" hours (24), "n"/"nn" minutes, "s"/"ss" seconds
// ("dd.mm.yy HH:nn:ss" gives 25.12.24 08:05:09).
std::string FormatDateTime(const std::string& format, double moment);

} // namespace kord
