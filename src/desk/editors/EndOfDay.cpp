#include "desk/editors/EndOfDay.h"

#include "core/model/Interval.h"

#include <cmath>

namespace kord {

double AdjustToEndOfDay(double moment) {
    const double day = std::floor(moment);
    // Whole milliseconds of the day: the fraction of 23:59 is not exact in floating point.
    const double milliseconds = std::round((moment - day) * 86400000.0);
    if (milliseconds < (23 * 60 + 59) * 60000.0) return moment;
    return day + 1 - MinimalTimeSpan;
}

} // namespace kord
