/*
 * Builds, checks and combines single intervals. Comparisons of moments go through the millisecond
 * tolerance of CompareDateTime, while spans and intersections pick their ends by exact comparison.
 */
#include "core/time/Intervals.h"

#include "core/model/ModelStrings.h"
#include "core/time/DateTime.h"
#include "rtl/Exception.h"

#include <algorithm>

namespace kord {

TInterval TodayInterval() {
    // The clock is read once, so both ends belong to the same day even around midnight.
    const double today = Today();
    return TInterval{today, EndOfTheDay(today)};
}

void CheckInterval(const TInterval& interval) {
    if (IsEmptyInterval(interval)) throw Exception(ModelString(sStartOfIntervalMustBeLessThanEnd));
}

// A gap between the two is swallowed: [0,2] and [5,6] give [0,6].
TInterval CombineIntervals(const TInterval& a, const TInterval& b) {
    TInterval result = a;
    if (b.Start < result.Start) result.Start = b.Start;
    if (b.Finish > result.Finish) result.Finish = b.Finish;
    return result;
}

TInterval IntersectIntervals(const TInterval& a, const TInterval& b) {
    TInterval result = IntersectClosedIntervals(a, b);
    // For [0,2] and [5,6] the closed form gives start 5 and finish 2; this makes it the empty
    // [5,5].
    if (result.Finish < result.Start) result.Finish = result.Start;
    return result;
}

TInterval IntersectClosedIntervals(const TInterval& a, const TInterval& b) {
    return TInterval{std::max(a.Start, b.Start), std::min(a.Finish, b.Finish)};
}

bool IsEqual(const TInterval& a, const TInterval& b) {
    return SameDateTime(a.Start, b.Start) && SameDateTime(a.Finish, b.Finish);
}

// The start belongs to the interval and the finish does not, except that FutureInfinity lies
// inside an interval that runs up to it.
bool IsInsideInterval(const TInterval& interval, double x) {
    if (CompareDateTime(interval.Start, x) > 0) return false;
    return CompareDateTime(x, interval.Finish) < 0 ||
           (SameDateTime(x, FutureInfinity) && SameDateTime(interval.Finish, FutureInfinity));
}

bool LessMinutesPredicate(const TInterval& interval, int32_t minutes) {
    // A length of exactly the given minutes passes too.
    return CompareDateTime(interval.Finish, interval.Start + minutes * OneMinute) <= 0;
}

} // namespace kord
