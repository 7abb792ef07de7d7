#pragma once
// Durations (date-time spans in days) as report cells, the attendance export and time-registration
// comments write them, and read back from what operators type. Counts are whole, truncated counts
// after the rounding each routine names.
#include <atomic>
#include <string>

namespace kord {

// When set, the compact form may leave out the seconds of a duration of whole minutes.
extern std::atomic<bool> IsShortDurationAllowed;

extern const char* const SDurationDays;
extern const char* const SDurationHours;
extern const char* const SDurationMinutes;
extern const char* const SDurationSeconds;

// Compact: "hh:nn:ss" (hours not wrapped at 24), "ddd.hh:nn" with days shown and at least one day.
// Verbose: "45 sec", "12 min", "3 hours 5 min", "2 days 1 hours". A negative duration gets a "-".
std::string FormatDuration(bool showDays, bool verbose, double duration);
// "hh:nn", the whole hours not wrapped at 24, rounded to the nearest second first.
std::string FormatDurationHHMM(double duration);
// The whole minutes from a to b, rounded to the nearest minute; negative when b is before a. A minute
// counted only because of the rounding is dropped when both lie in the same minute of the hour.
int32_t DurationInMinutes(double a, double b);
// "h[:n[:s[.z]]]" with blanks allowed around numbers and separators; numbers of at most four digits,
// minutes and seconds below 60, milliseconds below 1000. False when the text is anything else.
[[nodiscard]] bool TryStrToDuration(const std::string& text, double& duration);
// "hh:nn" on the reference's day, "dddd, dd.mm, hh:nn" in its year, else "dddd, dd.mm.yy, hh:nn".
std::string FormatDateTimeToday(double reference, double moment);

} // namespace kord
