#pragma once
// Durations of attendance are elapsed time; positions within a day stay local wall-clock time. The
// model's date-times are wall-clock days (a day is always 1.0), so a night across a daylight-saving
// change is an hour shorter (spring) or longer (autumn) than its wall-clock length: a 22:00-06:00 shift
// is worked for 7 or 9 hours. Every figure of worked, absent, overtime or paid time is measured here.
#include "core/model/Interval.h"

#include <cstdint>

namespace kord {

class TTimeLine;

// The moment in seconds since 1970-01-01 UTC. A wall-clock time that the clocks skip is read with the
// offset in force before the change; one that they repeat, as its first occurrence.
double LocalDateTimeToUnixSeconds(double moment);

// The elapsed time from start to finish, in days (negative when finish is earlier).
double ElapsedDays(double start, double finish);
// The elapsed length of the interval, in days; 0 for an empty one.
double ElapsedDays(const TInterval& interval);
// The elapsed length of the line's intervals, in days.
double ElapsedDuration(const TTimeLine& line);
// The elapsed length of the line's part inside the range, in days.
double ElapsedDurationInInterval(const TTimeLine& line, const TInterval& range);
// The interval lasts at most the given minutes of elapsed time (within a millisecond).
bool AtMostElapsedMinutes(const TInterval& interval, int32_t minutes);

} // namespace kord
