#pragma once
// Helpers of the time model tests: hours as date-times, calendar dates, and time lines in a stored
// collection of the in-memory storage.
#include "support/ModelFixture.h"

#include "core/time/DateTime.h"
#include "core/time/TimeLine.h"

#include <ostream>
#include <vector>

namespace kord {
inline std::ostream& operator<<(std::ostream& out, const TInterval& interval) {
    return out << "(" << interval.Start * 24 << "h, " << interval.Finish * 24 << "h)";
}
} // namespace kord

namespace kord::test {

constexpr double H(double hours) {
    return hours / 24.0;
}

inline TInterval Hours(double start, double finish) {
    return TInterval{H(start), H(finish)};
}

class TimeModelTest : public ModelTest {
protected:
    // A stored time line with the intervals added, universum (0, 1).
    TTimeLine* NewLine(const std::vector<TInterval>& intervals = {}) {
        TTimeLine* line = nullptr;
        InTransaction([&] {
            if (!Lines) Lines = NewCollection(false, _TimeLine);
            line = TModelObject::Create<TTimeLine>(Lines, "Tessornet_01 door");
            for (const TInterval& interval : intervals)
                line->AddInterval(interval);
        });
        return line;
    }

    TModelSet* Lines = nullptr;
};

} // namespace kord::test
