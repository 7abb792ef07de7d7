#pragma once
// A time line as a plain value: a universum and its intervals, kept as TTimeLine keeps them (sorted by
// start, disjoint, not touching, inside the universum), with the same algebra and searches. A
// computation's own lines, which nobody else sees, are these: a TTimeLine is a model object, and each
// one made, changed and freed passes through the object model. The list routines below are what both
// share.
#include "core/time/Intervals.h"

#include <cstdint>

namespace kord {

// Merges overlapping and touching neighbours of a list sorted by start.
void NormalizeIntervals(TIntervalDynArray& intervals);
// Both lists are normal; so is the result.
TIntervalDynArray UniteIntervalLists(const TIntervalDynArray& a, const TIntervalDynArray& b);
TIntervalDynArray IntersectIntervalLists(const TIntervalDynArray& a, const TIntervalDynArray& b);
// The intervals of a normal list that meet the universum, cut to it (its intersection with the
// universum alone, found by search rather than a walk through the list).
TIntervalDynArray ClipIntervalList(const TIntervalDynArray& intervals, const TInterval& universum);
// What a has outside b.
TIntervalDynArray SubtractIntervalLists(const TIntervalDynArray& a, const TIntervalDynArray& b);
// The gaps of a normal list inside the universum.
TIntervalDynArray SupplementIntervals(const TIntervalDynArray& intervals, const TInterval& universum);
// A non-empty interval inside the universum is in the normal list already.
bool IsIntervalCovered(const TIntervalDynArray& intervals, const TInterval& interval);
// Puts a non-empty interval inside the universum into the normal list, merged with what it meets or
// touches.
void MergeInterval(TIntervalDynArray& intervals, const TInterval& interval);
// The interval cut to the universum: empty for an empty one or one outside.
TInterval ClipToUniversum(const TInterval& interval, const TInterval& universum);
// Searches of a normal list, tolerant to a millisecond (a - b < 1 ms counts as a <= b): the first
// interval starting at or after x (-1 when none), the last one finishing at or before x (-1 when none).
int32_t FindIntervalStartGreatOrEqual(const TIntervalDynArray& intervals, double x);
int32_t FindIntervalFinishLessOrEqual(const TIntervalDynArray& intervals, double x);

class TIntervalLine {
public:
    // An empty universum raises "Start of interval must be less than end".
    explicit TIntervalLine(const TInterval& universum = TInterval{0, 1});
    // Intervals as a time line holds them (normal, inside the universum).
    TIntervalLine(const TInterval& universum, TIntervalDynArray intervals);

    const TInterval& GetUniversum() const { return FUniversum; }
    const TIntervalDynArray& GetIntervalArray() const { return FIntervals; }
    int32_t GetCount() const { return static_cast<int32_t>(FIntervals.size()); }
    // No range check.
    const TInterval& GetIntervals(int32_t index) const { return FIntervals[static_cast<size_t>(index)]; }
    double GetDuration() const;

    // As TTimeLine's.
    void AddInterval(const TInterval& interval);
    // The intervals of a normal list, each as AddInterval adds it.
    void AddIntervals(const TIntervalDynArray& intervals);
    void DisjunctionWith(const TIntervalLine& other);
    void ConjunctionWith(const TIntervalLine& other);
    void SubtractionWith(const TIntervalLine& other);
    void SubtractionWith(const TInterval& interval);
    void Supplement();
    int32_t GetIntervalStartGreatOrEqual(double x) const;
    int32_t GetIntervalFinishLessOrEqual(double x) const;

private:
    TInterval FUniversum;
    TIntervalDynArray FIntervals;
};

} // namespace kord
