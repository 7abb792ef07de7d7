#pragma once
// Intervals with a caption each (what a report row of the worktime detail names: room, rule,
// assignment, scheme), in the order they were added.
#include "core/model/Interval.h"

#include <cstdint>
#include <string>
#include <vector>

namespace kord {

struct TLabeledInterval {
    TInterval Interval;
    std::string Caption;
};

class TLabeledIntervalSet {
public:
    void Add(const TInterval& interval, const std::string& caption);
    int32_t GetCount() const { return static_cast<int32_t>(FItems.size()); }
    // EAssertionFailed outside 0..count-1.
    const TInterval& GetInterval(int32_t index) const;
    const std::string& GetCaption(int32_t index) const;
    // The positions, in order, of the members that share some time with the interval.
    void GetIntervalIndexes(const TInterval& interval, std::vector<int32_t>& indexes) const;

private:
    const TLabeledInterval& Item(int32_t index) const;

    std::vector<TLabeledInterval> FItems;
};

} // namespace kord
