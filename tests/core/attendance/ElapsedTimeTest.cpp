// Elapsed time between wall-clock moments in a zone with daylight saving.
#include "core/attendance/ElapsedTime.h"
#include "core/time/DateTime.h"
#include "core/time/TimeLine.h"
#include "support/LocalTime.h"

#include <gtest/gtest.h>

using namespace kord;

namespace {

TEST(ElapsedTimeTest, WallClockSpansOverTheChangeNights) {
    test::TScopedTimeZone zone("CET-1CEST,M3.5.0,M10.5.0/3");
    const double spring = EncodeDate(2026, 3, 29), autumn = EncodeDate(2026, 10, 25),
                 plain = EncodeDate(2026, 3, 2);
    const double h = 1.0 / 24;
    const struct {
        const char* Name;
        double Start, Finish, Hours;
    } cases[] = {
        {"an ordinary night", plain - 2 * h, plain + 6 * h, 8},
        {"the spring night", spring - 2 * h, spring + 6 * h, 7},
        {"the autumn night", autumn - 2 * h, autumn + 6 * h, 9},
        {"across the skipped hour", spring + 1.5 * h, spring + 3.5 * h, 1},
        // The clocks never show 02:00-03:00 that night: such a time is read with the offset before the
        // change, so the whole skipped hour lasts nothing and 02:30 is 03:30.
        {"the skipped hour", spring + 2 * h, spring + 3 * h, 0},
        {"inside the skipped hour", spring + 2.25 * h, spring + 2.75 * h, 0.5},
        {"from the skipped hour", spring + 2.5 * h, spring + 4 * h, 0.5},
        // 02:30 is shown twice: the first time counts.
        {"from the repeated hour", autumn + 2.5 * h, autumn + 3.5 * h, 2},
        {"a day of the spring change", spring, spring + 1, 23},
        {"a day of the autumn change", autumn, autumn + 1, 25},
        {"empty", spring + 9 * h, spring + 9 * h, 0},
        {"reversed", spring + 9 * h, spring + 8 * h, 0},
    };
    for (const auto& c : cases)
        EXPECT_NEAR(ElapsedDays(TInterval{c.Start, c.Finish}) * 24, c.Hours, 1e-6) << c.Name;

    TTimeLinePtr line = TTimeLine::CreateDetached({spring - 1, spring + 1});
    line->AddInterval({spring - 2 * h, spring + 6 * h});
    line->AddInterval({spring + 9 * h, spring + 10 * h});
    EXPECT_NEAR(ElapsedDuration(*line) * 24, 8, 1e-6);
    EXPECT_NEAR(ElapsedDurationInInterval(*line, {spring, spring + 9.5 * h}) * 24, 5.5, 1e-6);
    EXPECT_TRUE(AtMostElapsedMinutes({spring + 1.75 * h, spring + 3 * h + 10.0 / 1440}, 25));
    EXPECT_FALSE(AtMostElapsedMinutes({spring + 1.75 * h, spring + 3 * h + 10.0 / 1440}, 24));
}

} // namespace
