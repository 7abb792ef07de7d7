/*
 * Formats spans of days as text, counts whole minutes between two moments, and parses typed text
 * back into a span. The span formatters and the minute count first turn their doubles into whole
 * milliseconds, so the rounding and splitting after that is integer work without floating-point
 * drift. FormatDuration strips the sign and leaves the layout to FormatPositiveDuration, while
 * TryStrToDuration walks the text with one shared position that its scan helpers move forward. The
 * only shared state is the atomic flag that permits the shorter compact form.
 */
#include "core/descriptors/Durations.h"

#include "core/time/DateTime.h"

#include <array>
#include <cmath>
#include <cstdio>
#include <cstdlib>

namespace kord {

std::atomic<bool> IsShortDurationAllowed{false};

const char* const SDurationDays = " days";
const char* const SDurationHours = " hours";
const char* const SDurationMinutes = " min";
const char* const SDurationSeconds = " sec";

namespace {

constexpr int64_t DurationMsPerDay = 86400000;

// Milliseconds of a span of days, rounded so that 3901.1 s never reads as 3900.9999 s.
int64_t DurationMs(double days) {
    return std::llround(days * static_cast<double>(DurationMsPerDay));
}

// The casts match "%lld" whatever type int64_t is on the platform. A format with two conversions
// simply ignores c.
std::string DurationNumber(const char* format, int64_t a, int64_t b, int64_t c = 0) {
    char text[64];
    std::snprintf(text, sizeof text, format, static_cast<long long>(a), static_cast<long long>(b),
                  static_cast<long long>(c));
    return text;
}

// Expects ms to be zero or more; the caller adds the sign.
std::string FormatPositiveDuration(bool showDays, bool verbose, int64_t ms) {
    if (!verbose) {
        // Rounding comes before the split so that a carry reaches the higher units: 59600 ms
        // becomes 60 s and reads 00:01:00, never 00:00:60.
        const int64_t seconds = (ms + 500) / 1000;
        // Without days the hours run on, so 25 hours read 25:00:00 instead of 001.01:00.
        const int64_t days = showDays ? seconds / 86400 : 0;
        const int64_t rest = seconds - days * 86400;
        const int64_t hours = rest / 3600;
        const int64_t minutes = rest / 60 % 60;
        const int64_t secs = rest % 60;
        if (days != 0) return DurationNumber("%03lld.%02lld:%02lld", days, hours, minutes);
        if ((hours == 0 && secs != 0) || !IsShortDurationAllowed.load())
            return DurationNumber("%02lld:%02lld:%02lld", hours, minutes, secs);
        return DurationNumber("%02lld:%02lld", hours, minutes);
    }
    if (ms < 60000) return std::to_string((ms + 500) / 1000) + SDurationSeconds;
    if (ms < 3600000) return std::to_string((ms + 30000) / 60000) + SDurationMinutes;
    // Hours, days and minutes all come from this one rounded total, so they agree: 3 h 4 min 40 s
    // rounds to 185 minutes and reads "3 hours 5 min".
    const int64_t minutesTotal = (ms + 30000) / 60000;
    std::string text;
    int64_t hours = minutesTotal / 60;
    if (showDays && ms >= DurationMsPerDay) {
        text = std::to_string(minutesTotal / 1440) + SDurationDays;
        hours = minutesTotal / 60 % 24;
        if (hours != 0) text += " " + std::to_string(hours) + SDurationHours;
    } else {
        text = std::to_string(hours) + SDurationHours;
    }
    if (minutesTotal % 60 != 0) text += " " + std::to_string(minutesTotal % 60) + SDurationMinutes;
    return text;
}

// One number of a duration text: digits until the value reaches 1000.
bool ScanDurationNumber(const std::string& text, size_t& at, int32_t& value) {
    while (at < text.size() && text[at] == ' ')
        ++at;
    if (at >= text.size() || text[at] < '0' || text[at] > '9') return false;
    value = 0;
    // Stopping at 1000 caps the value at 9999, so it can't overflow. In "12345" the 5 stays unread
    // and the caller's check for the end of the text then fails.
    while (at < text.size() && text[at] >= '0' && text[at] <= '9' && value < 1000)
        value = value * 10 + (text[at++] - '0');
    while (at < text.size() && text[at] == ' ')
        ++at;
    return true;
}

bool ScanDurationSeparator(const std::string& text, size_t& at, char separator) {
    if (at >= text.size() || text[at] != separator) return false;
    ++at;
    return true;
}

// Sunday comes first because FormatDateTimeToday indexes this with DayOfWeek less one.
const std::array<const char*, 7> DurationDayNames = {"Sunday",   "Monday", "Tuesday", "Wednesday",
                                                     "Thursday", "Friday", "Saturday"};

} // namespace

std::string FormatDuration(bool showDays, bool verbose, double duration) {
    const int64_t ms = DurationMs(duration);
    if (ms < 0) return "-" + FormatPositiveDuration(showDays, verbose, -ms);
    return FormatPositiveDuration(showDays, verbose, ms);
}

std::string FormatDurationHHMM(double duration) {
    int64_t ms = DurationMs(duration);
    const char* sign = ms < 0 ? "-" : "";
    ms = std::llabs(ms);
    const int64_t seconds = (ms + 500) / 1000;
    // Seconds left after the rounding are cut: 59.6 s becomes 60 s and reads 00:01, but 1 h 2 min
    // 59 s reads 01:02.
    return sign + DurationNumber("%02lld:%02lld", seconds / 3600, seconds / 60 % 60);
}

int32_t DurationInMinutes(double a, double b) {
    const int64_t span = DurationMs(b) - DurationMs(a);
    // The negative branch rounds the magnitude, so swapping a and b only flips the sign: 90 s
    // gives 2 and -90 s gives -2.
    const int64_t minutes = span > 0 ? (span + 30000) / 60000 : -((-span + 30000) / 60000);
    // From 10:05:10 to 10:05:45 the 35 s round up to 1, yet both lie in minute 5, so the result is
    // 0; 10:05:50 to 10:06:25 stays 1. Comparing the minute of the hour is enough, as the ends are
    // here less than two minutes apart.
    if (minutes == 1 || minutes == -1) {
        const auto minuteOfHour = [](double moment) { return DurationMs(moment) / 60000 % 60; };
        if (minuteOfHour(a) == minuteOfHour(b)) return 0;
    }
    return static_cast<int32_t>(minutes);
}

bool TryStrToDuration(const std::string& text, double& duration) {
    size_t at = 0;
    int32_t hours = 0, minutes = 0, seconds = 0, ms = 0;
    if (!ScanDurationNumber(text, at, hours)) return false;
    if (ScanDurationSeparator(text, at, ':')) {
        if (!ScanDurationNumber(text, at, minutes)) return false;
        if (ScanDurationSeparator(text, at, ':')) {
            if (!ScanDurationNumber(text, at, seconds)) return false;
            if (ScanDurationSeparator(text, at, '.') && !ScanDurationNumber(text, at, ms)) return false;
        }
    }
    // Text left over fails here, such as the ".5" of "1.5", since a point is read only after
    // seconds. Hours have no limit but their digits.
    if (at != text.size() || minutes >= 60 || seconds >= 60 || ms >= 1000) return false;
    // 60LL makes the sum 64-bit: 9999 hours are 35996400000 ms, too many for int32_t. The result
    // is written only on success.
    duration = static_cast<double>(((hours * 60LL + minutes) * 60 + seconds) * 1000 + ms) /
               static_cast<double>(DurationMsPerDay);
    return true;
}

std::string FormatDateTimeToday(double reference, double moment) {
    if (DateOf(moment) == DateOf(reference)) return FormatDateTime("hh:nn", moment);
    int32_t referenceYear = 0, momentYear = 0, month = 0, day = 0;
    // Only the years are used; the second call overwrites month and day.
    DecodeDate(reference, referenceYear, month, day);
    DecodeDate(moment, momentYear, month, day);
    const std::string dayName = DurationDayNames[static_cast<size_t>(DayOfWeek(moment) - 1)];
    return dayName +
           FormatDateTime(referenceYear == momentYear ? ", dd.mm, hh:nn" : ", dd.mm.yy, hh:nn", moment);
}

} // namespace kord
