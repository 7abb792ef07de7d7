#include "desk/editors/PeriodMoment.h"

#include "core/model/Interval.h"
#include "desk/editors/EditorControls.h"

#include <algorithm>
#include <cmath>

namespace kord {

namespace {

constexpr double PeriodMillisecondsPerDay = 86400000.0;

} // namespace

double ToEndOfDay(double moment) {
    const double day = std::floor(moment);
    // Whole milliseconds: a stored moment carries the rounding of its fraction.
    const double milliseconds = std::round((moment - day) * PeriodMillisecondsPerDay);
    if (milliseconds < EndOfDayFromMs) return moment;
    return day + 1 - MinimalTimeSpan;
}

double PeriodMoment(const QDate& date, const QTime& time) {
    const int milliseconds = time.isValid() ? time.msecsSinceStartOfDay() : 0;
    return ToEndOfDay(QDateToModelDate(date) + milliseconds / PeriodMillisecondsPerDay);
}

QTime TimeOfDayOf(double moment) {
    const double milliseconds = std::round((moment - std::floor(moment)) * PeriodMillisecondsPerDay);
    // A moment a hair before midnight rounds to the last millisecond of its day, not to 00:00.
    return QTime::fromMSecsSinceStartOfDay(
        static_cast<int>(std::min(milliseconds, PeriodMillisecondsPerDay - 1)));
}

} // namespace kord
