#include "core/video/LocalStandardTime.h"

#include <ctime>

namespace kord {

namespace {

// Minutes west of universal time in standard time (the same sign as a time-zone bias).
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
