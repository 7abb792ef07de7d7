/*
 * Turns a period kind and a reference date into an interval of whole days. The overloads without a
 * date pass in Today(), so the calculation itself sits in those that take one. The variant with
 * times first gets the dates and then replaces the time of day at both ends.
 */
#include "core/time/PredefinedPeriod.h"

#include "core/time/DateTime.h"

namespace kord {

TInterval CalculatePredefinedPeriod(TPredefinedPeriod period, int32_t days) {
    return CalculatePredefinedPeriod(period, days, Today());
}

TInterval CalculatePredefinedPeriod(TPredefinedPeriod period, int32_t days, double today) {
    const double d = DateOf(today);
    switch (period) {
    case pdpLastMonth: {
        // Stepping from the first of the month keeps the day valid: for 31 March the step goes
        // from 1 March to 1 February.
        const double start = IncMonth(StartOfTheMonth(d), -1);
        return {start, EndOfTheMonth(start)};
    }
    case pdpCurrentMonth:
        return {StartOfTheMonth(d), EndOfTheMonth(d)};
    case pdpLastWeek:
        return {StartOfTheWeek(d) - 7, EndOfTheWeek(d) - 7};
    case pdpCurrentWeek:
        return {StartOfTheWeek(d), EndOfTheWeek(d)};
    case pdpLastDay:
        return {d - 1, EndOfTheDay(d - 1)};
    case pdpCurrentDay:
        return {d, EndOfTheDay(d)};
    case pdpNextMonth: {
        const double start = IncMonth(StartOfTheMonth(d), 1);
        return {start, EndOfTheMonth(start)};
    }
    case pdpNextWeek:
        return {StartOfTheWeek(d) + 7, EndOfTheWeek(d) + 7};
    case pdpNextDay:
        return {d + 1, EndOfTheDay(d + 1)};
    case pdpSeveralDaysBeforeToday:
        // With days 3 and today 100 this runs from 97 to the end of 99, leaving today out.
        return {d - days, EndOfTheDay(d - 1)};
    case pdpSeveralDaysFromToday:
        return {d, EndOfTheDay(d + days - 1)};
    case pdpSeveralDaysFromTomorrow:
        return {d + 1, EndOfTheDay(d + days)};
    case pdpNone:
        break;
    }
    return {0, 0};
}

TInterval CalculatePredefinedPeriodWithTime(TPredefinedPeriod period, const TInterval& timeInterval) {
    return CalculatePredefinedPeriodWithTime(period, timeInterval, Today());
}

TInterval CalculatePredefinedPeriodWithTime(TPredefinedPeriod period, const TInterval& timeInterval,
                                            double today) {
    const TInterval dates = CalculatePredefinedPeriod(period, 0, today);
    // DateOf drops the end-of-day time of the finish before the wanted time is added.
    return {DateOf(dates.Start) + TimeOf(timeInterval.Start),
            DateOf(dates.Finish) + TimeOf(timeInterval.Finish)};
}

} // namespace kord
