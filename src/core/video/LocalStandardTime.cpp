#include "core/video/LocalStandardTime.h"

#include <ctime>

namespace kord {

namespace {

// How far standard time lies west of universal time, in days (the sign of a time-zone bias).
double StandardBiasDays() {
    tzset();
    return static_cast<double>(timezone) / 86400.0;
}

} // namespace

double DateTimeToLocalStandardDateTime(double universalTime) {
    return universalTime - StandardBiasDays();
}

double LocalStandardDateTimeToDateTime(double localStandardTime) {
    return localStandardTime + StandardBiasDays();
}

} // namespace kord
