#include "desk/editors/PeriodMoment.h"

#include "core/model/Interval.h"
#include "desk/editors/EditorControls.h"

#include <cmath>

namespace kord {

namespace {

constexpr double MillisecondsPerDay = 86400000.0;

} // namespace

double ToEndOfDay(double moment) {
    const double day = std::floor(moment);
    // Whole milliseconds: a stored moment carries the rounding of its fraction.
    const double milliseconds = std::round((moment - day) * MillisecondsPerDay);
    if (milliseconds < EndOfDayFromMs) return moment;
    return day + 1 - MinimalTimeSpan;
}

double PeriodMoment(const QDate& date, const QTime& time) {
    const int milliseconds = time.isValid() ? time.msecsSinceStartOfDay() : 0;
    return ToEndOfDay(QDateToModelDate(date) + milliseconds / MillisecondsPerDay);
}

} // namespace kord
