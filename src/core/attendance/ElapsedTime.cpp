#include "core/attendance/ElapsedTime.h"

#include "core/time/DateTime.h"
#include "core/time/Intervals.h"
#include "core/time/TimeLine.h"

#include <cmath>
#include <ctime>

namespace kord {

namespace {

// Days from 1899-12-30 to 1970-01-01.
constexpr double UnixEpochDays = 25569.0;
constexpr double SecondsPerDay = 86400.0;
// Outside these years (and for the infinities) a wall-clock day is taken as it stands.
constexpr double FirstZoneDay = 1.0;      // 1899-12-31
constexpr double LastZoneDay = 2958464.0; // 9999-12-30

// The local offset from UTC, in seconds, at the instant.
long OffsetAt(std::time_t instant) {
    std::tm local{};
    if (!localtime_r(&instant, &local)) return 0;
    return local.tm_gmtoff;
}

} // namespace

double LocalDateTimeToUnixSeconds(double moment) {
    const double wall = (moment - UnixEpochDays) * SecondsPerDay;
    if (moment < FirstZoneDay || moment > LastZoneDay) return wall;
    // A day on either side covers any single change; the instant u with u + offset(u) = wall.
    const std::time_t whole = static_cast<std::time_t>(std::floor(wall));
    const long before = OffsetAt(whole - 86400), after = OffsetAt(whole + 86400);
    const bool beforeFits = OffsetAt(whole - before) == before;
    const bool afterFits = OffsetAt(whole - after) == after;
    long offset = before;
    if (!beforeFits && afterFits) offset = after;
    // Both fit: the repeated hour, read as its first occurrence (the larger offset is the earlier
    // instant). Neither fits: the skipped hour, read with the offset before the change.
    if (beforeFits && afterFits) offset = before > after ? before : after;
    return wall - static_cast<double>(offset);
}

double ElapsedDays(double start, double finish) {
    if (SameDateTime(start, finish)) return 0;
    return (LocalDateTimeToUnixSeconds(finish) - LocalDateTimeToUnixSeconds(start)) / SecondsPerDay;
}

double ElapsedDays(const TInterval& interval) {
    if (IsEmptyInterval(interval)) return 0;
    // From the skipped hour (read before the change) to just after it runs backwards: nothing elapsed.
    const double days = ElapsedDays(interval.Start, interval.Finish);
    return days > 0 ? days : 0;
}

double ElapsedDuration(const TTimeLine& line) {
    double total = 0;
    for (const TInterval& interval : line.GetIntervalArray())
        total += ElapsedDays(interval);
    return total;
}

double ElapsedDurationInInterval(const TTimeLine& line, const TInterval& range) {
    double total = 0;
    for (const TInterval& interval : line.GetIntervalArray())
        total += ElapsedDays(IntersectIntervals(interval, range));
    return total;
}

bool AtMostElapsedMinutes(const TInterval& interval, int32_t minutes) {
    // Equal within a millisecond counts as equal, as the time model compares moments.
    return ElapsedDays(interval) < minutes * OneMinute + OneMillisecond;
}

} // namespace kord
