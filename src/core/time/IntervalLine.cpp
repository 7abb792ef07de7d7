/*
 * Implements the algebra of sorted, disjoint interval lists and a line class that applies it
 * inside a universum. The free functions do the work in linear passes or binary searches and rely
 * on their input being normal, which they do not check. TIntervalLine cuts what is added to its
 * universum first and then hands the lists to these functions, so its own list stays normal from
 * one operation to the next.
 */
#include "core/time/IntervalLine.h"

#include "core/time/DateTime.h"

#include <algorithm>
#include <iterator>

namespace kord {

namespace {

bool StartsEarlier(const TInterval& a, const TInterval& b) {
    return a.Start < b.Start;
}

} // namespace

// Compacts in place: w is the last interval kept and r the one being read. [1,3], [2,5], [7,8]
// becomes [1,5], [7,8]. Since only the last kept interval is compared, an unsorted list would come
// out wrong.
void NormalizeIntervals(TIntervalDynArray& intervals) {
    if (intervals.empty()) return;
    size_t w = 0;
    for (size_t r = 1; r < intervals.size(); ++r) {
        // A strict comparison, so that an interval starting exactly where the last one finishes is
        // joined to it.
        if (intervals[r].Start > intervals[w].Finish)
            intervals[++w] = intervals[r];
        else if (intervals[r].Finish > intervals[w].Finish)
            intervals[w].Finish = intervals[r].Finish;
    }
    intervals.resize(w + 1);
}

TIntervalDynArray UniteIntervalLists(const TIntervalDynArray& a, const TIntervalDynArray& b) {
    TIntervalDynArray intervals;
    intervals.reserve(a.size() + b.size());
    // Merging keeps the order by start that NormalizeIntervals needs, without sorting again.
    std::merge(a.begin(), a.end(), b.begin(), b.end(), std::back_inserter(intervals), StartsEarlier);
    NormalizeIntervals(intervals);
    return intervals;
}

TIntervalDynArray IntersectIntervalLists(const TIntervalDynArray& a, const TIntervalDynArray& b) {
    TIntervalDynArray result;
    if (a.empty() || b.empty()) return result;
    // Each piece ends an interval of a or of b, but for the last, which ends both.
    result.reserve(a.size() + b.size() - 1);
    size_t i = 0;
    size_t j = 0;
    while (i < a.size() && j < b.size()) {
        const double start = std::max(a[i].Start, b[j].Start);
        const double finish = std::min(a[i].Finish, b[j].Finish);
        // Intervals that merely touch give start equal to finish and add nothing.
        if (start < finish) result.push_back({start, finish});
        // The interval that finishes first cannot meet anything further on, so it is the one to
        // leave. [1,5] with [2,3], [4,8] gives [2,3], then [4,5].
        if (a[i].Finish < b[j].Finish)
            ++i;
        else if (b[j].Finish < a[i].Finish)
            ++j;
        else {
            ++i;
            ++j;
        }
    }
    return result;
}

TIntervalDynArray ClipIntervalList(const TIntervalDynArray& intervals, const TInterval& universum) {
    if (IsEmptyInterval(universum)) return {};
    // Starts and finishes both rise along a normal list, so each bound can be found by binary
    // search. With universum [0,10], the list [-2,1], [3,4], [9,12], [15,16] yields [0,1], [3,4],
    // [9,10].
    const auto first =
        std::partition_point(intervals.begin(), intervals.end(),
                             [&](const TInterval& interval) { return interval.Finish <= universum.Start; });
    const auto last = std::partition_point(
        first, intervals.end(), [&](const TInterval& interval) { return interval.Start < universum.Finish; });
    TIntervalDynArray result(first, last);
    // The ends alone may stick out; every interval kept meets the universum, so neither cut is empty.
    if (!result.empty()) {
        result.front().Start = std::max(result.front().Start, universum.Start);
        result.back().Finish = std::min(result.back().Finish, universum.Finish);
    }
    return result;
}

// Here start marks where the undecided rest of the current interval begins, and j moves only
// forwards through b. [0,10], [12,20] less [3,5], [8,14] leaves [0,3], [5,8], [14,20].
TIntervalDynArray SubtractIntervalLists(const TIntervalDynArray& a, const TIntervalDynArray& b) {
    TIntervalDynArray result;
    result.reserve(a.size());
    size_t j = 0;
    for (const TInterval& interval : a) {
        double start = interval.Start;
        while (j < b.size() && b[j].Finish <= start)
            ++j;
        size_t k = j;
        while (k < b.size() && b[k].Start < interval.Finish) {
            if (b[k].Start > start) result.push_back({start, b[k].Start});
            start = std::max(start, b[k].Finish);
            // This interval of b reaches past the current one and may cut the next as well, so k
            // stays on it and j takes it over below.
            if (b[k].Finish > interval.Finish) break;
            ++k;
        }
        if (start < interval.Finish) result.push_back({start, interval.Finish});
        j = k;
    }
    return result;
}

// Writes a gap before each interval and one after the last. Inner gaps have a length because the
// intervals of a normal list do not touch, so only the outer two can be empty. With universum
// [0,10], [0,2], [5,10] gives [0,0], [2,5], [10,10], of which [2,5] remains. An empty list gives
// the whole universum.
TIntervalDynArray SupplementIntervals(const TIntervalDynArray& intervals, const TInterval& universum) {
    TIntervalDynArray gaps;
    gaps.reserve(intervals.size() + 1);
    double start = universum.Start;
    for (const TInterval& interval : intervals) {
        gaps.push_back({start, interval.Start});
        start = interval.Finish;
    }
    gaps.push_back({start, universum.Finish});
    if (gaps.back().Start == gaps.back().Finish) gaps.pop_back();
    if (!gaps.empty() && gaps.front().Start == gaps.front().Finish) gaps.erase(gaps.begin());
    return gaps;
}

namespace {

TIntervalDynArray::const_iterator StartingAt(const TIntervalDynArray& intervals, const TInterval& interval) {
    return std::lower_bound(intervals.begin(), intervals.end(), interval, StartsEarlier);
}

} // namespace

bool IsIntervalCovered(const TIntervalDynArray& intervals, const TInterval& interval) {
    // Lines are mostly built in time order: one after the last is not searched for.
    if (intervals.empty() || interval.Start > intervals.back().Finish) return false;
    // By the interval before it, or one starting with it.
    const auto at = StartingAt(intervals, interval);
    // Intervals of a normal list have gaps between them, so a single one must do the covering. In
    // [1,3], [5,9] the interval [6,8] is covered by the one before its place, while [3,6] is not
    // covered.
    return (at != intervals.end() && at->Start == interval.Start && at->Finish >= interval.Finish) ||
           (at != intervals.begin() && std::prev(at)->Finish >= interval.Finish);
}

void MergeInterval(TIntervalDynArray& intervals, const TInterval& interval) {
    // In time order: after the last one, or merged with it.
    if (intervals.empty() || interval.Start > intervals.back().Finish) {
        intervals.push_back(interval);
        return;
    }
    // Here the start lies within the last interval or at one of its ends, so that interval alone
    // can change.
    if (interval.Start >= intervals.back().Start) {
        intervals.back().Finish = std::max(intervals.back().Finish, interval.Finish);
        return;
    }
    // The list was normal before: only the neighbours of the new interval can merge with it (the
    // result is what normalising the whole list gives).
    const auto at = intervals.begin() + (StartingAt(intervals, interval) - intervals.cbegin());
    auto first = at;
    TInterval merged = interval;
    // One step back is enough, as any earlier interval finishes before this one starts.
    if (first != intervals.begin() && std::prev(first)->Finish >= merged.Start) {
        --first;
        merged.Start = first->Start;
        merged.Finish = std::max(merged.Finish, first->Finish);
    }
    auto last = at;
    // The finish may grow with each interval taken in, so the bound is read anew each time. Adding
    // [2,6] to [1,2], [4,5], [7,8], [20,21] takes in the first two and leaves [1,6], [7,8],
    // [20,21].
    while (last != intervals.end() && last->Start <= merged.Finish) {
        merged.Finish = std::max(merged.Finish, last->Finish);
        ++last;
    }
    // Nothing was met, so the interval goes in at its sorted place. Otherwise the first interval
    // taken in is overwritten and the others are erased.
    if (first == last) {
        intervals.insert(first, merged);
    } else {
        *first = merged;
        intervals.erase(std::next(first), last);
    }
}

// Outside the universum, max and min alone could give a finish before the start; this returns a
// zero length at the interval's own start instead.
TInterval ClipToUniversum(const TInterval& interval, const TInterval& universum) {
    if (IsEmptyInterval(interval) || interval.Start >= universum.Finish || interval.Finish <= universum.Start)
        return TInterval{interval.Start, interval.Start};
    return TInterval{std::max(interval.Start, universum.Start), std::min(interval.Finish, universum.Finish)};
}

TIntervalLine::TIntervalLine(const TInterval& universum) : FUniversum(universum) {
    CheckInterval(universum);
}

// Only the universum is checked; the intervals are taken over as given, so the caller answers for
// their order and bounds.
TIntervalLine::TIntervalLine(const TInterval& universum, TIntervalDynArray intervals)
    : FUniversum(universum), FIntervals(std::move(intervals)) {
    CheckInterval(universum);
}

double TIntervalLine::GetDuration() const {
    double duration = 0;
    for (const TInterval& interval : FIntervals)
        duration += IntervalLength(interval);
    return duration;
}

void TIntervalLine::AddInterval(const TInterval& interval) {
    const TInterval clipped = ClipToUniversum(interval, FUniversum);
    // A covered interval leaves the list as it is.
    if (!IsEmptyInterval(clipped)) MergeInterval(FIntervals, clipped);
}

void TIntervalLine::AddIntervals(const TIntervalDynArray& intervals) {
    // Cut first, because an empty line takes the result over as its whole list.
    TIntervalDynArray inside = ClipIntervalList(intervals, FUniversum);
    if (FIntervals.empty())
        FIntervals = std::move(inside);
    else if (!inside.empty())
        FIntervals = UniteIntervalLists(FIntervals, inside);
}

void TIntervalLine::DisjunctionWith(const TIntervalLine& other) {
    if (!other.FIntervals.empty()) FIntervals = UniteIntervalLists(FIntervals, other.FIntervals);
    FUniversum = CombineIntervals(FUniversum, other.FUniversum);
}

// The intervals are intersected but the universum widens to span both: [0,10] and [5,20] give
// [0,20]. A later Supplement therefore fills gaps over that wider range.
void TIntervalLine::ConjunctionWith(const TIntervalLine& other) {
    FIntervals = IntersectIntervalLists(FIntervals, other.FIntervals);
    FUniversum = CombineIntervals(FUniversum, other.FUniversum);
}

// The universum stays as it is, unlike in the two operations above.
void TIntervalLine::SubtractionWith(const TIntervalLine& other) {
    if (!FIntervals.empty() && !other.FIntervals.empty())
        FIntervals = SubtractIntervalLists(FIntervals, other.FIntervals);
}

void TIntervalLine::SubtractionWith(const TInterval& interval) {
    const TInterval clipped{std::max(interval.Start, FUniversum.Start),
                            std::min(interval.Finish, FUniversum.Finish)};
    if (!IsEmptyInterval(interval) && !IsEmptyInterval(clipped) && !FIntervals.empty())
        FIntervals = SubtractIntervalLists(FIntervals, TIntervalDynArray{clipped});
}

// Applied twice it restores the line: in universum [0,10], [2,5] becomes [0,2], [5,10] and then
// [2,5] again.
void TIntervalLine::Supplement() {
    FIntervals = SupplementIntervals(FIntervals, FUniversum);
}

int32_t FindIntervalStartGreatOrEqual(const TIntervalDynArray& intervals, double x) {
    // Skips the intervals that start a millisecond or more before x; one starting half a
    // millisecond before x is still found.
    auto it = std::partition_point(intervals.begin(), intervals.end(),
                                   [&](const TInterval& i) { return x - i.Start >= OneMillisecond; });
    return it == intervals.end() ? -1 : static_cast<int32_t>(it - intervals.begin());
}

int32_t FindIntervalFinishLessOrEqual(const TIntervalDynArray& intervals, double x) {
    // Finds the first interval that finishes too late; the one before it is the answer, and
    // position 0 turns into -1.
    auto it = std::partition_point(intervals.begin(), intervals.end(),
                                   [&](const TInterval& i) { return i.Finish - x < OneMillisecond; });
    return static_cast<int32_t>(it - intervals.begin()) - 1;
}

int32_t TIntervalLine::GetIntervalStartGreatOrEqual(double x) const {
    return FindIntervalStartGreatOrEqual(FIntervals, x);
}

int32_t TIntervalLine::GetIntervalFinishLessOrEqual(double x) const {
    return FindIntervalFinishLessOrEqual(FIntervals, x);
}

} // namespace kord
