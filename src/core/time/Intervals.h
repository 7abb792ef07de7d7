#pragma once
// The routines on intervals. Two comparison regimes: building and editing intervals compares the
// doubles exactly; equality, membership and the searches of time lines are tolerant (CompareDateTime:
// less than one millisecond apart is equal).
#include "core/model/Interval.h"

#include <cstdint>
#include <functional>
#include <vector>

namespace kord {

using TIntervalDynArray = std::vector<TInterval>;

inline TInterval AssignInterval(double start, double finish) {
    return TInterval{start, finish};
}
// Today 00:00 to 23:59:59.999.
TInterval TodayInterval();
// Raises "Start of interval must be less than end" for an empty interval.
void CheckInterval(const TInterval& interval);
// The smallest interval covering both.
TInterval CombineIntervals(const TInterval& a, const TInterval& b);
// Later start, earlier finish; an empty result is moved to the later start (its finish equals it).
TInterval IntersectIntervals(const TInterval& a, const TInterval& b);
// Later start, earlier finish, as they come.
TInterval IntersectClosedIntervals(const TInterval& a, const TInterval& b);
inline bool IsEmptyInterval(const TInterval& interval) {
    return interval.Start >= interval.Finish;
}
inline bool IsEmptyClosedInterval(const TInterval& interval) {
    return interval.Start > interval.Finish;
}
// Both ends equal within one millisecond.
bool IsEqual(const TInterval& a, const TInterval& b);
// Start <= x < Finish, tolerantly (x within a millisecond of Finish is outside); an interval open to
// FutureInfinity also holds FutureInfinity itself.
bool IsInsideInterval(const TInterval& interval, double x);
inline double IntervalLength(const TInterval& interval) {
    return interval.Finish - interval.Start;
}

// Selects intervals (TTimeLine::SelectIntervals).
using TIntervalPredicate = std::function<bool(const TInterval&)>;
inline bool TruePredicate(const TInterval& /*interval*/) {
    return true;
}
// At most the given minutes long (tolerantly).
bool LessMinutesPredicate(const TInterval& interval, int32_t minutes);

} // namespace kord
