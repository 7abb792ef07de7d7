// When a new visitor expires by the default period setting, to the millisecond.
#include "core/time/DateTime.h"
#include "desk/main/frmChooseVisitor.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>

using namespace kord;

namespace {

// Milliseconds since the scale's day 0.
int64_t Milliseconds(double moment) {
    return std::llround(moment * 86400000.0);
}

} // namespace

TEST(VisitorPeriodTest, TheDefaultPeriodEndsADayLaterAtTheEndOfTheDayOrAtTheSetMoment) {
    const double day = EncodeDate(2026, 3, 14);
    const double quarterPastTen = day + (10 * 60 + 15) / 1440.0;
    const int64_t dayStart = Milliseconds(day);
    const double setDay = EncodeDate(2026, 4, 1);
    struct TCase {
        TDefaultVisitorPeriod Period;
        int64_t Expected;
    };
    for (const TCase& c :
         {TCase{dvp24Hours, Milliseconds(quarterPastTen + 1)}, TCase{dvpEndOfDay, dayStart + 86399000},
          TCase{dvpSpecifiedDateTime, Milliseconds(setDay) + 43200000}}) {
        SCOPED_TRACE(c.Period);
        // The set moment carries milliseconds, which are dropped.
        EXPECT_EQ(
            Milliseconds(DefaultVisitorExpiry(c.Period, quarterPastTen, setDay + 43200456 / 86400000.0)),
            c.Expected);
    }
}
