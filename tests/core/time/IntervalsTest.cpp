/*
 * Checks interval arithmetic, the date helpers and the predefined periods. Moments are doubles
 * counted in days, so an hour is 1/24 and a millisecond 1/86400000. Some comparisons allow a
 * millisecond of tolerance and others are exact, and the tests fix which is which. The predefined
 * period tests pass in the current day themselves, so their results do not depend on the clock.
 */
#include "support/TimeFixture.h"

#include "core/time/Intervals.h"
#include "core/time/PredefinedPeriod.h"

using namespace kord;
using namespace kord::test;

namespace {

// The two offsets lie on either side of the one-millisecond tolerance: half a millisecond has to
// be absorbed, two have to be noticed.
constexpr double HalfMs = OneMillisecond / 2;
constexpr double TwoMs = OneMillisecond * 2;

} // namespace

// The tolerance moves both ends the same way. Half a millisecond before 2:00 is outside 1:00-2:00
// but would be inside 2:00-3:00, so adjoining intervals do not both claim a moment. The far future
// is the exception, held by an interval that ends there.
TEST(Intervals, MembershipIsHalfOpenWithAMillisecondOfToleranceAndTheFarFutureIsInside) {
    struct Case {
        TInterval interval;
        double x;
        bool inside;
    } cases[] = {
        {Hours(1, 2), H(1), true},
        {Hours(1, 2), H(1.5), true},
        {Hours(1, 2), H(2), false},          // the finish is outside
        {Hours(1, 2), H(2) - HalfMs, false}, // within a millisecond of the finish
        {Hours(1, 2), H(2) - TwoMs, true},
        {Hours(1, 2), H(1) - HalfMs, true}, // within a millisecond of the start
        {Hours(1, 2), H(1) - TwoMs, false},
        {{0, 1}, 1, false},
        {{0, FutureInfinity}, FutureInfinity, true}, // an open end holds the far future itself
        {{0, FutureInfinity}, FutureInfinity - 1, true},
        {{0, FutureInfinity - 1}, FutureInfinity, false},
        {Hours(2, 1), H(1.5), false}, // empty
    };
    for (const Case& c : cases)
        EXPECT_EQ(IsInsideInterval(c.interval, c.x), c.inside) << c.interval << " holds " << c.x * 24;
}

TEST(Intervals, EqualityIsTolerantTheHelpersAreExact) {
    EXPECT_TRUE(IsEqual(Hours(1, 2), TInterval{H(1) + HalfMs, H(2) - HalfMs}));
    EXPECT_FALSE(IsEqual(Hours(1, 2), TInterval{H(1) + TwoMs, H(2)}));
    // The operator compares the ends exactly, so half a millisecond that IsEqual accepts makes the
    // intervals differ.
    EXPECT_FALSE(Hours(1, 2) == (TInterval{H(1) + HalfMs, H(2)}));

    // The result spans from the earliest start to the latest finish, so it includes the gap from 2
    // to 3 that belongs to neither interval.
    EXPECT_EQ(CombineIntervals(Hours(3, 4), Hours(1, 2)), Hours(1, 4));
    EXPECT_EQ(IntersectIntervals(Hours(1, 3), Hours(2, 4)), Hours(2, 3));
    // Disjoint: an empty interval at the later start; the closed form keeps the ends as they come.
    EXPECT_EQ(IntersectIntervals(Hours(1, 2), Hours(3, 4)), Hours(3, 3));
    // The later start is 3 and the earlier finish is 2. The result is kept reversed because
    // IsEmptyClosedInterval treats only a start after the finish as empty.
    EXPECT_EQ(IntersectClosedIntervals(Hours(1, 2), Hours(3, 4)), Hours(3, 2));
    EXPECT_TRUE(IsEmptyInterval(Hours(2, 2)));
    // With both ends included, equal ends still hold one moment; with the finish left out they
    // hold none.
    EXPECT_FALSE(IsEmptyClosedInterval(Hours(2, 2)));
    EXPECT_TRUE(IsEmptyClosedInterval(Hours(2, 1)));
    EXPECT_DOUBLE_EQ(IntervalLength(Hours(1, 4)), H(3));

    // Equal ends are refused too, not just reversed ones.
    EXPECT_EQ(MessageOf([] { CheckInterval(Hours(2, 2)); }), "Start of interval must be less than end");
    EXPECT_NO_THROW(CheckInterval(Hours(2, 3)));

    // The limit itself passes: exactly 30 minutes is accepted, and so is up to a millisecond more.
    EXPECT_TRUE(LessMinutesPredicate(Hours(1, 1.5), 30));
    EXPECT_TRUE(LessMinutesPredicate(TInterval{H(1), H(1.5) + HalfMs}, 30));
    EXPECT_FALSE(LessMinutesPredicate(TInterval{H(1), H(1.5) + TwoMs}, 30));
}

TEST(Intervals, TheConstantsOfTheTimeAxis) {
    EXPECT_EQ(EncodeDate(9999, 12, 31), FutureInfinity);
    EXPECT_EQ(EncodeDate(1899, 12, 29), PastInfinity);
    EXPECT_EQ(TimeUniversum, (TInterval{PastInfinity, FutureInfinity}));
    // With its ends swapped this is a neutral start for combining intervals: the smaller start and
    // the larger finish both come from the other interval.
    EXPECT_EQ(ReverseTimeUniversum, (TInterval{FutureInfinity, PastInfinity}));
    EXPECT_DOUBLE_EQ(MinimalTimeSpan * 86400000.0, 3.0);
    const TInterval today = TodayInterval();
    EXPECT_EQ(today.Start, Today());
    // The day ends one millisecond before midnight. A present-day date is stored in steps of about
    // 0.0006 ms, so the length is compared with a small allowance.
    EXPECT_NEAR((today.Finish - today.Start) * 86400000.0, 86400000.0 - 1, 1e-3);
}

TEST(Intervals, CalendarHelpers) {
    // Days count from Sunday as 1, which makes Wednesday 4.
    EXPECT_EQ(DayOfWeek(EncodeDate(2024, 3, 10)), 1); // a Sunday
    EXPECT_EQ(DayOfWeek(EncodeDate(2024, 3, 13)), 4);
    // A day that the target month lacks becomes its last day: 31 January leads to 29 February in
    // 2024 and to 28 February in 2023.
    EXPECT_EQ(IncMonth(EncodeDate(2024, 1, 31), 1), EncodeDate(2024, 2, 29));
    EXPECT_EQ(IncMonth(EncodeDate(2023, 1, 31), 1), EncodeDate(2023, 2, 28));
    EXPECT_EQ(IncMonth(EncodeDate(2024, 1, 15), -1), EncodeDate(2023, 12, 15));
    EXPECT_EQ(FormatDate("dd.mm.yy", EncodeDate(2024, 3, 9)), "09.03.24");
    EXPECT_EQ(FormatDate("d/m/yyyy", EncodeDate(2024, 12, 25)), "25/12/2024");
    EXPECT_EQ(FormatDate("dd hh:nn", EncodeDate(2024, 12, 25) + 0.5), "25 hh:nn") << "a date has no time";
    const double morning = EncodeDate(2024, 12, 25) + (8 * 3600 + 5 * 60 + 9) / 86400.0;
    EXPECT_EQ(FormatDateTime("dd.mm.yy HH:nn:ss", morning), "25.12.24 08:05:09");
    // The moment is less than a microsecond before midnight. Seconds are cut off and not rounded,
    // otherwise the text would run over into the next day.
    EXPECT_EQ(FormatDateTime("h:n:s", EncodeDate(2024, 12, 25) + 0.99999999999), "23:59:59");
    // Padding as printf's %d, %02d and %04d wrote it: one letter no padding, two or more two digits.
    EXPECT_EQ(FormatDate("yyyy-m-d", EncodeDate(987, 3, 9)), "0987-3-9");
    EXPECT_EQ(FormatDateTime("h:n:s", EncodeDate(2024, 3, 9) + (7 * 3600 + 5) / 86400.0), "7:0:5");
    // Letters work in either case and three act like two, so "ddd" gives the day number 02 and not
    // a weekday name. 40 / 1440 of a day is 40 minutes.
    EXPECT_EQ(FormatDateTime("yy ddd MMM hhh:NN", EncodeDate(2005, 1, 2) + H(13) + 40 / 1440.0),
              "05 02 01 13:40");
    EXPECT_EQ(MessageOf([] { EncodeDate(2023, 2, 29); }), "Invalid date: 2023-02-29");
    // Moments within the tolerance compare as equal; beyond it, -1 means that the first is
    // earlier.
    EXPECT_EQ(CompareDateTime(1.0, 1.0 + HalfMs), 0);
    EXPECT_EQ(CompareDateTime(1.0, 1.0 + TwoMs), -1);
    EXPECT_EQ(TimeOf(EncodeDate(2024, 3, 9) + H(6)), H(6));
}

TEST(PredefinedPeriods, EachPeriodAroundAWednesdayInALeapYearFebruary) {
    const double today = EncodeDate(2024, 2, 14); // a Wednesday
    auto day = [](int y, int m, int d) { return EncodeDate(y, m, d); };
    auto end = [](int y, int m, int d) { return EndOfTheDay(EncodeDate(y, m, d)); };
    // The day count matters only for the "several days" periods: three days before today are the
    // 11th to the 13th, while one day from today is just the 14th. Weeks run from Monday to
    // Sunday, unlike the numbering of DayOfWeek, so the 14th lies in the week from the 12th to the
    // 18th. An unknown period gives the same zero interval as pdpNone.
    struct Case {
        TPredefinedPeriod period;
        int32_t days;
        TInterval expected;
    } cases[] = {
        {pdpNone, 5, {0, 0}},
        {pdpLastMonth, 0, {day(2024, 1, 1), end(2024, 1, 31)}},
        {pdpCurrentMonth, 0, {day(2024, 2, 1), end(2024, 2, 29)}},
        {pdpLastWeek, 0, {day(2024, 2, 5), end(2024, 2, 11)}},
        {pdpCurrentWeek, 0, {day(2024, 2, 12), end(2024, 2, 18)}},
        {pdpLastDay, 0, {day(2024, 2, 13), end(2024, 2, 13)}},
        {pdpCurrentDay, 0, {day(2024, 2, 14), end(2024, 2, 14)}},
        {pdpNextMonth, 0, {day(2024, 3, 1), end(2024, 3, 31)}},
        {pdpNextWeek, 0, {day(2024, 2, 19), end(2024, 2, 25)}},
        {pdpNextDay, 0, {day(2024, 2, 15), end(2024, 2, 15)}},
        {pdpSeveralDaysBeforeToday, 3, {day(2024, 2, 11), end(2024, 2, 13)}},
        {pdpSeveralDaysFromToday, 1, {day(2024, 2, 14), end(2024, 2, 14)}},
        {pdpSeveralDaysFromToday, 0, {day(2024, 2, 14), end(2024, 2, 13)}}, // empty: ends yesterday
        {pdpSeveralDaysFromTomorrow, 2, {day(2024, 2, 15), end(2024, 2, 16)}},
        {static_cast<TPredefinedPeriod>(40), 1, {0, 0}},
    };
    for (const Case& c : cases) {
        const TInterval period = CalculatePredefinedPeriod(c.period, c.days, today);
        EXPECT_EQ(period, c.expected) << "period " << int(c.period) << ", " << c.days << " days";
    }
    // Across a year's end.
    EXPECT_EQ(CalculatePredefinedPeriod(pdpLastMonth, 0, EncodeDate(2024, 1, 10)),
              (TInterval{day(2023, 12, 1), end(2023, 12, 31)}));
    // The time of day is dropped: 23:00 on 31 December still gives a January that starts at
    // midnight.
    EXPECT_EQ(CalculatePredefinedPeriod(pdpNextMonth, 0, EncodeDate(2023, 12, 31) + H(23)),
              (TInterval{day(2024, 1, 1), end(2024, 1, 31)}));
    // The hours apply to the two ends only. The result is one stretch from Monday 8:00 to Sunday
    // 17:00, not a window on each day.
    EXPECT_EQ(CalculatePredefinedPeriodWithTime(pdpCurrentWeek, Hours(8, 17), today),
              (TInterval{day(2024, 2, 12) + H(8), day(2024, 2, 18) + H(17)}));
}

TEST(PredefinedPeriods, DisplayTextsAndFormats) {
    // Both text arrays are indexed by the period value, so their entries have to keep the order of
    // the enumeration.
    EXPECT_STREQ(PredefinedPeriodStrings[pdpNone], "<None>");
    EXPECT_STREQ(PredefinedPeriodStrings[pdpCurrentWeek], "Current week");
    EXPECT_STREQ(PredefinedPeriodStrings[pdpSeveralDaysFromTomorrow], "Several days from tomorrow");
    EXPECT_STREQ(PredefinedPeriodStringFormats[pdpNextDay], "Next day");
    // Only texts for a number of days contain %d; others, such as "Next day", are complete as they
    // stand.
    EXPECT_STREQ(PredefinedPeriodStringFormats[pdpSeveralDaysBeforeToday], "%d days before today");
    EXPECT_STREQ(PredefinedPeriodStringFormats[pdpSeveralDaysFromToday], "%d days from today");
    EXPECT_STREQ(PredefinedPeriodStringFormats[pdpSeveralDaysFromTomorrow], "%d days from tomorrow");
}
