#include "core/time/TimeLine.h"

#include "core/model/ModelStrings.h"
#include "core/time/DateTime.h"
#include "core/time/IntervalFields.h"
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

// Merges overlapping and touching neighbours of a list sorted by start.
void NormalizeArray(TIntervalDynArray& intervals) {
    if (intervals.empty()) return;
    size_t w = 0;
    for (size_t r = 1; r < intervals.size(); ++r) {
        if (intervals[r].Start > intervals[w].Finish)
            intervals[++w] = intervals[r];
        else if (intervals[r].Finish > intervals[w].Finish)
            intervals[w].Finish = intervals[r].Finish;
    }
    intervals.resize(w + 1);
}

// Both lists are normalised; so is the result. What they have in common.
TIntervalDynArray IntersectArrays(const TIntervalDynArray& a, const TIntervalDynArray& b) {
    TIntervalDynArray result;
    size_t i = 0;
    size_t j = 0;
    while (i < a.size() && j < b.size()) {
        const double start = std::max(a[i].Start, b[j].Start);
        const double finish = std::min(a[i].Finish, b[j].Finish);
        if (start < finish) result.push_back({start, finish});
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

// Both lists are normalised; so is the result. What a has outside b.
TIntervalDynArray SubtractArrays(const TIntervalDynArray& a, const TIntervalDynArray& b) {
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
            if (b[k].Finish > interval.Finish) break;
            ++k;
        }
        if (start < interval.Finish) result.push_back({start, interval.Finish});
        j = k;
    }
    return result;
}

} // namespace

void TTimeLine::InitMetadata() {
    auto registration = RegisterModelClass<TTimeLine, TModelObject>(_TimeLine, "TTimeLine");
    if (!registration.IsNew()) return;
    RegisterIntervalFields<TTimeLine>(registration.ClassId(), &TTimeLine::FUniversum, "FUniversum",
                                      _TimeLine_Universum_Start, _TimeLine_Universum_Finish);
    // Two little-endian doubles per interval in one raw-bytes column.
    registration.SimpleArray(_TimeLine_Intervals, &TTimeLine::FIntervals, "FIntervals");
    GetFieldDefPtr(_TimeLine_Intervals)->FieldTypeEx = fteDouble;
}

TTimeLinePtr TTimeLine::CreateDetached(const TInterval& universum) {
    TTimeLinePtr line(TModelObject::Create<TTimeLine>(nullptr, std::string()));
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
        StoreIntervals(TIntervalDynArray(line->FIntervals));
    }
    TModelObject::Assign(source);
}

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
    if (intervals == FIntervals) return;
    BeforeChange(_TimeLine_Intervals);
    FIntervals = std::move(intervals);
}

void TTimeLine::SetUniversum(const TInterval& universum) {
    if (universum == FUniversum) return;
    CheckInterval(universum);
    TIntervalDynArray intervals = FIntervals;
    if (universum.Start > FUniversum.Start) {
        auto first = std::find_if(intervals.begin(), intervals.end(),
                                  [&](const TInterval& i) { return i.Finish > universum.Start; });
        intervals.erase(intervals.begin(), first);
        if (!intervals.empty() && intervals.front().Start < universum.Start)
            intervals.front().Start = universum.Start;
    }
    if (universum.Finish < FUniversum.Finish) {
        auto last = std::find_if(intervals.rbegin(), intervals.rend(),
                                 [&](const TInterval& i) { return i.Start < universum.Finish; });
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
    auto it = std::partition_point(FIntervals.begin(), FIntervals.end(),
                                   [&](const TInterval& i) { return i.Finish <= range.Start; });
    for (; it != FIntervals.end() && it->Start < range.Finish; ++it)
        duration += IntervalLength(IntersectIntervals(range, *it));
    return duration;
}

void TTimeLine::AddInterval(const TInterval& interval) {
    if (IsEmptyInterval(interval) || interval.Start >= FUniversum.Finish ||
        interval.Finish <= FUniversum.Start)
        return;
    const TInterval clipped{std::max(interval.Start, FUniversum.Start),
                            std::min(interval.Finish, FUniversum.Finish)};
    auto at =
        std::lower_bound(FIntervals.begin(), FIntervals.end(), clipped,
                         [](const TInterval& i, const TInterval& value) { return i.Start < value.Start; });
    // Already covered by the interval before it (or one starting with it): nothing to record.
    const bool covered =
        (at != FIntervals.end() && at->Start == clipped.Start && at->Finish >= clipped.Finish) ||
        (at != FIntervals.begin() && std::prev(at)->Finish >= clipped.Finish);
    if (!covered) {
        BeforeChange(_TimeLine_Intervals);
        // The list was normal before: only the neighbours of the new interval can merge with it (the
        // result is what Normalize of the whole list gives).
        auto first = at;
        TInterval merged = clipped;
        if (first != FIntervals.begin() && std::prev(first)->Finish >= merged.Start) {
            --first;
            merged.Start = first->Start;
            merged.Finish = std::max(merged.Finish, first->Finish);
        }
        auto last = at;
        while (last != FIntervals.end() && last->Start <= merged.Finish) {
            merged.Finish = std::max(merged.Finish, last->Finish);
            ++last;
        }
        if (first == last) {
            FIntervals.insert(first, merged);
        } else {
            *first = merged;
            FIntervals.erase(std::next(first), last);
        }
    }
    DoChange(nmChanged);
}

void TTimeLine::RemoveInterval(const TInterval& span) {
    CheckInterval(span);
    auto& a = FIntervals;
    const auto n = a.size();
    size_t i = static_cast<size_t>(
        std::partition_point(a.begin(), a.end(), [&](const TInterval& x) { return x.Finish <= span.Start; }) -
        a.begin());
    if (i == n) return;
    const size_t j = static_cast<size_t>(
        std::partition_point(a.begin() + static_cast<ptrdiff_t>(i), a.end(),
                             [&](const TInterval& x) { return x.Finish <= span.Finish; }) -
        a.begin());
    if (a[i].Start < span.Finish) BeforeChange(_TimeLine_Intervals);
    if (a[i].Start < span.Start) {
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
    if (FIntervals.empty()) return;
    BeforeChange(_TimeLine_Intervals);
    FIntervals.clear();
    DoChange(nmChanged);
}

void TTimeLine::Normalize() {
    TIntervalDynArray intervals = FIntervals;
    NormalizeArray(intervals);
    StoreIntervals(std::move(intervals));
    DoChange(nmChanged);
}

void TTimeLine::Sort(int32_t low, int32_t high) {
    if (low >= high) return;
    if (low < 0 || high >= GetCount()) throw Exception(ModelString(sIndexIsOutOfRange));
    TIntervalDynArray intervals = FIntervals;
    std::sort(intervals.begin() + low, intervals.begin() + high + 1, ByStart);
    StoreIntervals(std::move(intervals));
    DoChange(nmChanged);
}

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
    if (!other.FIntervals.empty()) {
        TIntervalDynArray intervals;
        intervals.reserve(FIntervals.size() + other.FIntervals.size());
        std::merge(FIntervals.begin(), FIntervals.end(), other.FIntervals.begin(), other.FIntervals.end(),
                   std::back_inserter(intervals), ByStart);
        NormalizeArray(intervals);
        StoreIntervals(std::move(intervals));
    }
    StoreUniversum(universum);
    DoChange(nmChanged);
}

void TTimeLine::ConjunctionWith(const TTimeLine& other) {
    const TInterval universum = CombineIntervals(FUniversum, other.FUniversum);
    StoreIntervals(IntersectArrays(FIntervals, other.FIntervals));
    StoreUniversum(universum);
    DoChange(nmChanged);
}

void TTimeLine::SubtractionWith(const TTimeLine& other) {
    CheckInterval(FUniversum);
    StoreIntervals(SubtractArrays(FIntervals, other.FIntervals));
    DoChange(nmChanged);
}

void TTimeLine::SubtractionWith(const TInterval& interval) {
    const TInterval clipped{std::max(interval.Start, FUniversum.Start),
                            std::min(interval.Finish, FUniversum.Finish)};
    if (!IsEmptyInterval(interval) && !IsEmptyInterval(clipped))
        StoreIntervals(SubtractArrays(FIntervals, TIntervalDynArray{clipped}));
    DoChange(nmChanged);
}

void TTimeLine::Supplement() {
    TIntervalDynArray gaps;
    gaps.reserve(FIntervals.size() + 1);
    double start = FUniversum.Start;
    for (const TInterval& interval : FIntervals) {
        gaps.push_back({start, interval.Start});
        start = interval.Finish;
    }
    gaps.push_back({start, FUniversum.Finish});
    if (gaps.back().Start == gaps.back().Finish) gaps.pop_back();
    if (!gaps.empty() && gaps.front().Start == gaps.front().Finish) gaps.erase(gaps.begin());
    StoreIntervals(std::move(gaps));
    DoChange(nmChanged);
}

// The searches' conditions are CompareDateTime's, written as one subtraction each: a - b < 1 ms is
// "a <= b" and b - a >= 1 ms is "a < b" in the tolerant regime.

int32_t TTimeLine::GetIntervalGreat(double x) const {
    auto it = std::partition_point(FIntervals.begin(), FIntervals.end(),
                                   [&](const TInterval& i) { return i.Start - x < OneMillisecond; });
    return it == FIntervals.end() ? -1 : static_cast<int32_t>(it - FIntervals.begin());
}

int32_t TTimeLine::GetIntervalStartGreatOrEqual(double x) const {
    auto it = std::partition_point(FIntervals.begin(), FIntervals.end(),
                                   [&](const TInterval& i) { return x - i.Start >= OneMillisecond; });
    return it == FIntervals.end() ? -1 : static_cast<int32_t>(it - FIntervals.begin());
}

int32_t TTimeLine::GetIntervalInclude(double x) const {
    // Finishes grow with the starts: the first interval not ended by x is the only candidate, but for
    // the last one, which also holds FutureInfinity when it ends there.
    auto it = std::partition_point(FIntervals.begin(), FIntervals.end(),
                                   [&](const TInterval& i) { return i.Finish - x < OneMillisecond; });
    if (it != FIntervals.end() && IsInsideInterval(*it, x))
        return static_cast<int32_t>(it - FIntervals.begin());
    if (!FIntervals.empty() && IsInsideInterval(FIntervals.back(), x)) return GetCount() - 1;
    return -1;
}

int32_t TTimeLine::GetIntervalIntersectedWith(const TInterval& range) const {
    auto it = std::partition_point(FIntervals.begin(), FIntervals.end(),
                                   [&](const TInterval& i) { return i.Finish <= range.Start; });
    if (it != FIntervals.end() && !IsEmptyInterval(IntersectIntervals(*it, range)))
        return static_cast<int32_t>(it - FIntervals.begin());
    return -1;
}

int32_t TTimeLine::GetIntervalFinishLessOrEqual(double x) const {
    auto it = std::partition_point(FIntervals.begin(), FIntervals.end(),
                                   [&](const TInterval& i) { return i.Finish - x < OneMillisecond; });
    return static_cast<int32_t>(it - FIntervals.begin()) - 1;
}

TTimeLinePtr TTimeLine::SelectIntervals(const TIntervalPredicate& predicate) const {
    TTimeLinePtr result = CreateDetached(FUniversum);
    for (const TInterval& interval : FIntervals)
        if (predicate(interval)) result->AddInterval(interval);
    return result;
}

bool TTimeLine::IsEqual(const TTimeLine& other) const {
    if (!kord::IsEqual(FUniversum, other.FUniversum) || FIntervals.size() != other.FIntervals.size())
        return false;
    for (size_t i = 0; i < FIntervals.size(); ++i)
        if (!kord::IsEqual(FIntervals[i], other.FIntervals[i])) return false;
    return true;
}

bool IsEqual(const TTimeLine* a, const TTimeLine* b) {
    if (a == b) return true;
    if (!a || !b) return false;
    return a->IsEqual(*b);
}

void TTimelineSet::InitMetadata() {
    RegisterClass<TTimelineSet, TModelSet>(_TimelineSet, "TTimelineSet");
}

TTimelineSet* TTimelineSet::Create(TModelObject* owner) {
    TTimeLine::InitMetadata();
    return TModelSet::Create<TTimelineSet>(owner, _TimeLine, false);
}

} // namespace kord
