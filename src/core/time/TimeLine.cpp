/*
 * Keeps a time line's intervals in order while they are edited, combined and searched. Most edits
 * build the new list in a copy and pass it to StoreIntervals, which records a change only if the
 * list differs; the others call BeforeChange themselves and then edit FIntervals in place. Either
 * way the record comes before the write and DoChange comes last, when list and universum agree
 * again. The searches are binary, so they give correct answers only while the list is sorted and
 * disjoint.
 */
#include "core/time/TimeLine.h"

#include "core/model/ModelStrings.h"
#include "core/time/DateTime.h"
#include "core/time/IntervalFields.h"
#include "core/time/IntervalLine.h"
#include "rtl/Exception.h"

#include <algorithm>
#include <iterator>
#include <utility>

namespace kord {

int32_t _TimeLine = -1;
int32_t _TimeLine_Universum_Start = -1;
int32_t _TimeLine_Universum_Finish = -1;
int32_t _TimeLine_Intervals = -1;
int32_t _TimelineSet = -1;

static TAutoInitMetadata<TTimeLine> TimeLineMetadata;
static TAutoInitMetadata<TTimelineSet> TimelineSetMetadata;

namespace {

bool ByStart(const TInterval& a, const TInterval& b) {
    return a.Start < b.Start;
}

// The list is as a line keeps it over the universum (non-empty, inside it, sorted, apart): clipping,
// sorting and merging would give it unchanged.
bool IsKeptForm(const TIntervalDynArray& intervals, const TInterval& universum) {
    for (size_t i = 0; i < intervals.size(); ++i) {
        const TInterval& interval = intervals[i];
        // Negating the whole condition also turns away an interval with a NaN end, since
        // comparisons with NaN are false.
        if (!(interval.Start < interval.Finish && interval.Start >= universum.Start &&
              interval.Finish <= universum.Finish))
            return false;
        // The comparison is strict: 0.1 to 0.2 followed by 0.2 to 0.3 touches and still has to be
        // merged.
        if (i > 0 && !(interval.Start > intervals[i - 1].Finish)) return false;
    }
    return true;
}

} // namespace

void TTimeLine::InitMetadata() {
    auto registration = RegisterModelClass<TTimeLine, TModelObject>(_TimeLine, "TTimeLine");
    // Creating a set calls this again, so a repeated call must stop before adding the fields
    // twice.
    if (!registration.IsNew()) return;
    RegisterIntervalFields<TTimeLine>(registration.ClassId(), &TTimeLine::FUniversum, "FUniversum",
                                      _TimeLine_Universum_Start, _TimeLine_Universum_Finish);
    // Two little-endian doubles per interval in one raw-bytes column.
    registration.SimpleArray(_TimeLine_Intervals, &TTimeLine::FIntervals, "FIntervals");
    GetFieldDefPtr(_TimeLine_Intervals)->FieldTypeEx = fteDouble;
}

TTimeLinePtr TTimeLine::CreateDetached(const TInterval& universum) {
    TTimeLinePtr line(TModelObject::Create<TTimeLine>(nullptr, std::string()));
    // Raises for an empty universum; the smart pointer already owns the line and frees it then.
    line->SetUniversum(universum);
    return line;
}

void TTimeLine::DoCreate(TModelSet* set, const std::string& name) {
    TModelObject::DoCreate(set, name);
    FUniversum = TInterval{0, 1};
}

void TTimeLine::Assign(TModelObject* source) {
    if (auto* line = dynamic_cast<TTimeLine*>(source); line && line != this) {
        StoreUniversum(line->FUniversum);
        // Nothing is clipped or merged here, because the source list already fits the universum
        // copied with it. The explicit copy leaves the source's own list intact.
        StoreIntervals(TIntervalDynArray(line->FIntervals));
    }
    TModelObject::Assign(source);
}

// The two ends are separate fields, so each gets its own record, and only when it really changes.
void TTimeLine::StoreUniversum(const TInterval& universum) {
    if (universum.Start != FUniversum.Start) {
        BeforeChange(_TimeLine_Universum_Start);
        FUniversum.Start = universum.Start;
    }
    if (universum.Finish != FUniversum.Finish) {
        BeforeChange(_TimeLine_Universum_Finish);
        FUniversum.Finish = universum.Finish;
    }
}

void TTimeLine::StoreIntervals(TIntervalDynArray&& intervals) {
    // An equal list leaves no record, which lets callers pass in a result without checking whether
    // it changed anything.
    if (intervals == FIntervals) return;
    BeforeChange(_TimeLine_Intervals);
    FIntervals = std::move(intervals);
}

void TTimeLine::SetUniversum(const TInterval& universum) {
    if (universum == FUniversum) return;
    CheckInterval(universum);
    // Both ends are cut in a copy, so the list is recorded at most once.
    TIntervalDynArray intervals = FIntervals;
    if (universum.Start > FUniversum.Start) {
        // Finds the first interval that reaches past the new start. With a start of 0.4, an
        // interval 0.1 to 0.2 is deleted and 0.3 to 0.5 becomes 0.4 to 0.5; one that ends exactly
        // at 0.4 goes too.
        auto first = std::find_if(intervals.begin(), intervals.end(),
                                  [&](const TInterval& i) { return i.Finish > universum.Start; });
        intervals.erase(intervals.begin(), first);
        if (!intervals.empty() && intervals.front().Start < universum.Start)
            intervals.front().Start = universum.Start;
    }
    if (universum.Finish < FUniversum.Finish) {
        auto last = std::find_if(intervals.rbegin(), intervals.rend(),
                                 [&](const TInterval& i) { return i.Start < universum.Finish; });
        // base() of the reverse iterator points just behind the last interval to keep. If none
        // starts before the new finish it equals begin(), and the whole list is erased.
        intervals.erase(last.base(), intervals.end());
        if (!intervals.empty() && intervals.back().Finish > universum.Finish)
            intervals.back().Finish = universum.Finish;
    }
    StoreIntervals(std::move(intervals));
    StoreUniversum(universum);
    DoChange(nmChanged);
}

double TTimeLine::GetDuration() const {
    double duration = 0;
    for (const TInterval& interval : FIntervals)
        duration += IntervalLength(interval);
    return duration;
}

double TTimeLine::GetDurationInInterval(const TInterval& range) const {
    double duration = 0;
    // Skips what ends at or before the range, and the loop stops at the first interval behind it.
    // For the range 0.25 to 0.6, the intervals 0.1 to 0.3 and 0.5 to 0.7 give 0.05 + 0.1 = 0.15. A
    // reversed range adds nothing, as IntersectIntervals returns empty results with length 0.
    auto it = std::partition_point(FIntervals.begin(), FIntervals.end(),
                                   [&](const TInterval& i) { return i.Finish <= range.Start; });
    for (; it != FIntervals.end() && it->Start < range.Finish; ++it)
        duration += IntervalLength(IntersectIntervals(range, *it));
    return duration;
}

void TTimeLine::AddInterval(const TInterval& interval) {
    const TInterval clipped = ClipToUniversum(interval, FUniversum);
    if (IsEmptyInterval(clipped)) return;
    // Already covered: nothing to record.
    if (!IsIntervalCovered(FIntervals, clipped)) {
        BeforeChange(_TimeLine_Intervals);
        MergeInterval(FIntervals, clipped);
    }
    // Announced even when the interval was already covered, but not when clipping left nothing of
    // it.
    DoChange(nmChanged);
}

void TTimeLine::SetIntervals(const TInterval& universum, const TIntervalDynArray& intervals) {
    CheckInterval(universum);
    // A computation's own line (TIntervalLine) hands its list over in this form.
    if (IsKeptForm(intervals, universum)) {
        StoreIntervals(TIntervalDynArray(intervals));
        StoreUniversum(universum);
        DoChange(nmChanged);
        return;
    }
    TIntervalDynArray kept;
    kept.reserve(intervals.size());
    bool sorted = true;
    for (const TInterval& interval : intervals) {
        const TInterval clipped = ClipToUniversum(interval, universum);
        if (IsEmptyInterval(clipped)) continue;
        // Only the order of starts matters here; input that is already sorted skips the sort
        // below.
        if (!kept.empty() && clipped.Start < kept.back().Start) sorted = false;
        kept.push_back(clipped);
    }
    if (!sorted) std::stable_sort(kept.begin(), kept.end(), ByStart);
    // Needs the list sorted by start, so it must follow the sort.
    NormalizeIntervals(kept);
    StoreIntervals(std::move(kept));
    StoreUniversum(universum);
    DoChange(nmChanged);
}

void TTimeLine::RemoveInterval(const TInterval& span) {
    CheckInterval(span);
    auto& a = FIntervals;
    const auto n = a.size();
    // i is the first interval that ends after the span starts, and j the first that ends after the
    // span finishes, so those from i up to j end within the span. Cutting 0.2 to 0.7 from 0.1-0.3,
    // 0.4-0.5, 0.6-0.9 gives i = 0 and j = 2, and leaves 0.1-0.2 and 0.7-0.9.
    size_t i = static_cast<size_t>(
        std::partition_point(a.begin(), a.end(), [&](const TInterval& x) { return x.Finish <= span.Start; }) -
        a.begin());
    if (i == n) return;
    const size_t j = static_cast<size_t>(
        std::partition_point(a.begin() + static_cast<ptrdiff_t>(i), a.end(),
                             [&](const TInterval& x) { return x.Finish <= span.Finish; }) -
        a.begin());
    // If interval i starts at or after the span's finish, the span lies in a gap: no record is
    // made and the steps below change nothing.
    if (a[i].Start < span.Finish) BeforeChange(_TimeLine_Intervals);
    if (a[i].Start < span.Start) {
        // The span lies inside a single interval, which splits in two: 0.1 to 0.9 without 0.4 to
        // 0.5 leaves 0.1 to 0.4 and 0.5 to 0.9. The tail is copied before the finish is shortened,
        // as it needs the old one.
        if (i == j) {
            TInterval tail = a[i];
            tail.Start = span.Finish;
            a[i].Finish = span.Start;
            a.insert(a.begin() + static_cast<ptrdiff_t>(i) + 1, tail);
            DoChange(nmChanged);
            return;
        }
        a[i].Finish = span.Start;
        ++i;
    }
    // Must come before the erase, which would shift the interval that j refers to.
    if (j < n && a[j].Start < span.Finish) a[j].Start = span.Finish;
    if (i < j) a.erase(a.begin() + static_cast<ptrdiff_t>(i), a.begin() + static_cast<ptrdiff_t>(j));
    DoChange(nmChanged);
}

void TTimeLine::RemoveInterval(int32_t index) {
    if (index < 0 || index >= GetCount()) throw Exception(ModelString(sIndexIsOutOfRange));
    BeforeChange(_TimeLine_Intervals);
    FIntervals.erase(FIntervals.begin() + index);
    DoChange(nmChanged);
}

void TTimeLine::Clear() {
    // An empty line is neither recorded nor announced.
    if (FIntervals.empty()) return;
    BeforeChange(_TimeLine_Intervals);
    FIntervals.clear();
    DoChange(nmChanged);
}

void TTimeLine::Normalize() {
    TIntervalDynArray intervals = FIntervals;
    NormalizeIntervals(intervals);
    StoreIntervals(std::move(intervals));
    DoChange(nmChanged);
}

void TTimeLine::Sort(int32_t low, int32_t high) {
    // Comes before the range check, so an empty or single-element range is accepted whatever its
    // indexes are.
    if (low >= high) return;
    if (low < 0 || high >= GetCount()) throw Exception(ModelString(sIndexIsOutOfRange));
    TIntervalDynArray intervals = FIntervals;
    // high is inclusive, hence the + 1 for the end iterator.
    std::sort(intervals.begin() + low, intervals.begin() + high + 1, ByStart);
    StoreIntervals(std::move(intervals));
    DoChange(nmChanged);
}

// In a sorted line this breaks the order by start, so the order has to be restored before
// searching or merging.
void TTimeLine::Swap(int32_t i, int32_t j) {
    if (i < 0 || j < 0 || i >= GetCount() || j >= GetCount())
        throw Exception(ModelString(sIndexIsOutOfRange));
    if (i == j) return;
    BeforeChange(_TimeLine_Intervals);
    std::swap(FIntervals[static_cast<size_t>(i)], FIntervals[static_cast<size_t>(j)]);
    DoChange(nmChanged);
}

void TTimeLine::DisjunctionWith(const TTimeLine& other) {
    const TInterval universum = CombineIntervals(FUniversum, other.FUniversum);
    // An empty other line adds no intervals, but its universum still widens this one.
    if (!other.FIntervals.empty()) StoreIntervals(UniteIntervalLists(FIntervals, other.FIntervals));
    StoreUniversum(universum);
    DoChange(nmChanged);
}

void TTimeLine::ConjunctionWith(const TTimeLine& other) {
    // The universum grows even though the list can only shrink, so a later Supplement also fills
    // the part that came from the other line.
    const TInterval universum = CombineIntervals(FUniversum, other.FUniversum);
    StoreIntervals(IntersectIntervalLists(FIntervals, other.FIntervals));
    StoreUniversum(universum);
    DoChange(nmChanged);
}

void TTimeLine::SubtractionWith(const TTimeLine& other) {
    CheckInterval(FUniversum);
    // Subtracting only takes time away, so the result stays inside the universum without clipping.
    StoreIntervals(SubtractIntervalLists(FIntervals, other.FIntervals));
    DoChange(nmChanged);
}

void TTimeLine::SubtractionWith(const TInterval& interval) {
    const TInterval clipped{std::max(interval.Start, FUniversum.Start),
                            std::min(interval.Finish, FUniversum.Finish)};
    // An empty interval, or one outside the universum, removes nothing and raises nothing, unlike
    // RemoveInterval with an empty span; the change is announced all the same.
    if (!IsEmptyInterval(interval) && !IsEmptyInterval(clipped))
        StoreIntervals(SubtractIntervalLists(FIntervals, TIntervalDynArray{clipped}));
    DoChange(nmChanged);
}

void TTimeLine::Supplement() {
    // In the universum 0 to 1, a line holding 0.25 to 0.5 becomes 0 to 0.25 and 0.5 to 1; an empty
    // line becomes the whole universum.
    StoreIntervals(SupplementIntervals(FIntervals, FUniversum));
    DoChange(nmChanged);
}

// The searches' conditions are CompareDateTime's, written as one subtraction each: a - b < 1 ms is
// "a <= b" and b - a >= 1 ms is "a < b" in the tolerant regime.

int32_t TTimeLine::GetIntervalGreat(double x) const {
    // A start less than a millisecond after x counts as equal to x and is passed over.
    auto it = std::partition_point(FIntervals.begin(), FIntervals.end(),
                                   [&](const TInterval& i) { return i.Start - x < OneMillisecond; });
    return it == FIntervals.end() ? -1 : static_cast<int32_t>(it - FIntervals.begin());
}

int32_t TTimeLine::GetIntervalStartGreatOrEqual(double x) const {
    return FindIntervalStartGreatOrEqual(FIntervals, x);
}

int32_t TTimeLine::GetIntervalInclude(double x) const {
    // Finishes grow with the starts: the first interval not ended by x is the only candidate, but for
    // the last one, which also holds FutureInfinity when it ends there.
    auto it = std::partition_point(FIntervals.begin(), FIntervals.end(),
                                   [&](const TInterval& i) { return i.Finish - x < OneMillisecond; });
    // For an x in a gap the search lands on the next interval, which starts later, so this test
    // fails.
    if (it != FIntervals.end() && IsInsideInterval(*it, x))
        return static_cast<int32_t>(it - FIntervals.begin());
    if (!FIntervals.empty() && IsInsideInterval(FIntervals.back(), x)) return GetCount() - 1;
    return -1;
}

int32_t TTimeLine::GetIntervalIntersectedWith(const TInterval& range) const {
    auto it = std::partition_point(FIntervals.begin(), FIntervals.end(),
                                   [&](const TInterval& i) { return i.Finish <= range.Start; });
    // Testing one candidate is enough, because later intervals start even further on. Touching is
    // not overlapping: the range 0.2 to 0.3 does not meet 0.3 to 0.4.
    if (it != FIntervals.end() && !IsEmptyInterval(IntersectIntervals(*it, range)))
        return static_cast<int32_t>(it - FIntervals.begin());
    return -1;
}

int32_t TTimeLine::GetIntervalFinishLessOrEqual(double x) const {
    return FindIntervalFinishLessOrEqual(FIntervals, x);
}

TTimeLinePtr TTimeLine::SelectIntervals(const TIntervalPredicate& predicate) const {
    TTimeLinePtr result = CreateDetached(FUniversum);
    // The picked intervals are already apart and inside the same universum, so AddInterval appends
    // them unchanged.
    for (const TInterval& interval : FIntervals)
        if (predicate(interval)) result->AddInterval(interval);
    return result;
}

bool TTimeLine::IsEqual(const TTimeLine& other) const {
    // The kord:: prefix is needed because the member IsEqual hides the free functions of that
    // name. Equal counts let the loop below compare the lists index by index.
    if (!kord::IsEqual(FUniversum, other.FUniversum) || FIntervals.size() != other.FIntervals.size())
        return false;
    for (size_t i = 0; i < FIntervals.size(); ++i)
        if (!kord::IsEqual(FIntervals[i], other.FIntervals[i])) return false;
    return true;
}

bool IsEqual(const TTimeLine* a, const TTimeLine* b) {
    // Two null pointers also count as equal, so this test has to come before the null check.
    if (a == b) return true;
    if (!a || !b) return false;
    return a->IsEqual(*b);
}

void TTimelineSet::InitMetadata() {
    RegisterClass<TTimelineSet, TModelSet>(_TimelineSet, "TTimelineSet");
}

TTimelineSet* TTimelineSet::Create(TModelObject* owner) {
    TTimeLine::InitMetadata();
    // Names must not be forced unique, since a schedule creates its day lines with empty names.
    return TModelSet::Create<TTimelineSet>(owner, _TimeLine, false);
}

} // namespace kord
