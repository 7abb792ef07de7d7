/*
 * Keeps captioned intervals in the order added and finds those that overlap a given interval; the
 * positions it reports are the indexes the getters take, through one range-checked lookup.
 */
#include "core/attendance/LabeledIntervalSet.h"

#include "core/time/Intervals.h"
#include "rtl/Exception.h"

namespace kord {

void TLabeledIntervalSet::Add(const TInterval& interval, const std::string& caption) {
    FItems.push_back({interval, caption});
}

const TLabeledInterval& TLabeledIntervalSet::Item(int32_t index) const {
    if (index < 0 || index >= GetCount())
        throw EAssertionFailed("Labelled interval index " + std::to_string(index) + " is out of range");
    return FItems[static_cast<size_t>(index)];
}

const TInterval& TLabeledIntervalSet::GetInterval(int32_t index) const {
    return Item(index).Interval;
}

const std::string& TLabeledIntervalSet::GetCaption(int32_t index) const {
    return Item(index).Caption;
}

void TLabeledIntervalSet::GetIntervalIndexes(const TInterval& interval, std::vector<int32_t>& indexes) const {
    // Results of an earlier call are dropped, so one vector can serve many calls.
    indexes.clear();
    // Every member is tested, since the list is not sorted by time.
    for (size_t i = 0; i < FItems.size(); ++i)
        if (!IsEmptyInterval(IntersectIntervals(FItems[i].Interval, interval)))
            indexes.push_back(static_cast<int32_t>(i));
}

} // namespace kord
