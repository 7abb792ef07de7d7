#pragma once
// A time line: a sorted list of disjoint intervals inside a bounding interval, its universum, with the
// set algebra on such lists (union, intersection, subtraction, complement) and the searches on them.
// Schedules keep one per day of their cycle (times of day in the universum 0..1); worktime and reports
// build long ones over whole periods.
//
// The intervals are kept sorted by start, pairwise disjoint and not touching (an interval that starts
// where the previous one ends is merged into it), and inside the universum. The searches rely on that
// order. Every change is recorded (inside a transaction for a stored line) and announced.
#include "core/model/ModelSet.h"
#include "core/time/Intervals.h"

#include <memory>

namespace kord {

extern int32_t _TimeLine;
extern int32_t _TimeLine_Universum_Start;
extern int32_t _TimeLine_Universum_Finish;
extern int32_t _TimeLine_Intervals;
extern int32_t _TimelineSet;

class TTimeLine;

// Frees an object made without set or storage.
struct TDetachedDeleter {
    void operator()(TOBPersistent* object) const { TOBPersistent::FreeDetached(object); }
};
using TTimeLinePtr = std::unique_ptr<TTimeLine, TDetachedDeleter>;

class TTimeLine : public TModelObject {
public:
    static void InitMetadata();
    // A line without set or storage (a temporary), owned by the caller.
    static TTimeLinePtr CreateDetached(const TInterval& universum = TInterval{0, 1});

    // Universum and intervals of a time line, then the name.
    void Assign(TModelObject* source) override;

    const TInterval& GetUniversum() const { return FUniversum; }
    // Narrowing it deletes the intervals outside and clips those across its ends; widening it keeps
    // them. An empty universum raises "Start of interval must be less than end".
    void SetUniversum(const TInterval& universum);

    int32_t GetCount() const { return static_cast<int32_t>(FIntervals.size()); }
    // No range check.
    const TInterval& GetIntervals(int32_t index) const { return FIntervals[static_cast<size_t>(index)]; }
    const TIntervalDynArray& GetIntervalArray() const { return FIntervals; }
    double GetDuration() const;
    // The length of the line's part inside the interval.
    double GetDurationInInterval(const TInterval& range) const;

    // Clipped to the universum and merged with what it meets or touches; an empty interval or one
    // outside the universum is ignored.
    void AddInterval(const TInterval& interval);
    // The universum and the intervals at once, each interval clipped to it and merged with the others
    // as AddInterval would: one change and one announcement for a whole line. An empty universum raises
    // "Start of interval must be less than end".
    void SetIntervals(const TInterval& universum, const TIntervalDynArray& intervals);
    // Cuts the span out of the line; an empty span raises "Start of interval must be less than end".
    void RemoveInterval(const TInterval& span);
    // Raises "Index is out of range" outside 0..count-1.
    void RemoveInterval(int32_t index);
    void Clear();
    // Merges overlapping and touching intervals (they must be sorted by start).
    void Normalize();
    // Sorts the intervals low..high by start.
    void Sort(int32_t low, int32_t high);
    void Swap(int32_t i, int32_t j);

    // OR: the universum becomes the union of both universums.
    void DisjunctionWith(const TTimeLine& other);
    // AND: the universum becomes the union of both universums.
    void ConjunctionWith(const TTimeLine& other);
    // AND NOT; the universum stays.
    void SubtractionWith(const TTimeLine& other);
    void SubtractionWith(const TInterval& interval);
    // NOT within the universum.
    void Supplement();

    // Searches (tolerant regime): the index, or -1.
    // The first interval whose start is later than x.
    int32_t GetIntervalGreat(double x) const;
    // The first interval whose start is at or after x.
    int32_t GetIntervalStartGreatOrEqual(double x) const;
    // The interval that holds x (IsInsideInterval).
    int32_t GetIntervalInclude(double x) const;
    // The first interval that overlaps the range (exact regime).
    int32_t GetIntervalIntersectedWith(const TInterval& range) const;
    // The last interval whose finish is at or before x.
    int32_t GetIntervalFinishLessOrEqual(double x) const;

    // A new line (owned by the caller) with the same universum and the intervals the predicate picks.
    TTimeLinePtr SelectIntervals(const TIntervalPredicate& predicate) const;
    // Same universum and intervals, tolerantly.
    bool IsEqual(const TTimeLine& other) const;

protected:
    void DoCreate(TModelSet* set, const std::string& name) override;

private:
    // Store with a change record when the value differs.
    void StoreUniversum(const TInterval& universum);
    void StoreIntervals(TIntervalDynArray&& intervals);

    TInterval FUniversum{0, 1};
    TIntervalDynArray FIntervals;
};

// True for the same line; false when either is none; otherwise TTimeLine::IsEqual.
bool IsEqual(const TTimeLine* a, const TTimeLine* b);

// The day time lines of one schedule, in cycle order; names not unique.
class TTimelineSet : public TModelSet {
public:
    static void InitMetadata();
    static TTimelineSet* Create(TModelObject* owner);

    TTimeLine* GetTimeLine(int32_t index) const { return GetItemsAs<TTimeLine>(index); }
};

} // namespace kord
