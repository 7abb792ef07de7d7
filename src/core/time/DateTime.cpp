/*
 * Converts between day counts held in a double and calendar dates, using std::chrono for the
 * calendar rules. CivilOf and DayNumberOf are the two directions, and the month, week and encoding
 * functions are built on them, with TimeOf supplying the fraction where it must survive. Both
 * public formatters run through FormatMoment, which differs for them only in whether time letters
 * are recognised.
 */
#include "core/time/DateTime.h"

#include "core/model/Comment.h"
#include "rtl/Exception.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>

namespace kord {

namespace {

using namespace std::chrono;

// Day 0 of the count: 31 December 1899 is 1 and 1 January 1900 is 2.
constexpr sys_days Origin = year(1899) / December / 30;

const char* const SInvalidDate = "Invalid date: %04d-%02d-%02d";

// Truncation goes towards zero, so -1.25 belongs to day -1, 29 December 1899, and not to day -2.
year_month_day CivilOf(double moment) {
    return year_month_day(Origin + days(static_cast<int64_t>(std::trunc(moment))));
}

double DayNumberOf(const year_month_day& date) {
    return static_cast<double>((sys_days(date) - Origin).count());
}

} // namespace

// The tolerance is not transitive: 0 equals 0.6 ms and 0.6 ms equals 1.2 ms, yet 0 is less than
// 1.2 ms. That makes it unfit as the ordering of a standard sort or search.
int CompareDateTime(double a, double b) {
    if (std::fabs(a - b) < OneMillisecond) return 0;
    return a < b ? -1 : 1;
}

double DateOf(double moment) {
    return std::trunc(moment);
}

// For -1.25 this gives 0.25, which is 06:00.
double TimeOf(double moment) {
    return std::fabs(moment - std::trunc(moment));
}

double EncodeDate(int32_t y, int32_t m, int32_t d) {
    const year_month_day date{year(y), month(static_cast<unsigned>(m)), day(static_cast<unsigned>(d))};
    // The signs are tested on the integers because the unsigned conversion above could turn a
    // negative number into a valid month or day.
    if (m < 1 || d < 1 || !date.ok()) {
        char message[64];
        std::snprintf(message, sizeof message, SInvalidDate, static_cast<int>(y), static_cast<int>(m),
                      static_cast<int>(d));
        throw Exception(message);
    }
    return DayNumberOf(date);
}

void DecodeDate(double moment, int32_t& y, int32_t& m, int32_t& d) {
    const year_month_day date = CivilOf(moment);
    y = static_cast<int32_t>(date.year());
    m = static_cast<int32_t>(static_cast<unsigned>(date.month()));
    d = static_cast<int32_t>(static_cast<unsigned>(date.day()));
}

int32_t DaysInMonth(int32_t y, int32_t m) {
    return static_cast<int32_t>(
        static_cast<unsigned>((year(y) / month(static_cast<unsigned>(m)) / last).day()));
}

// c_encoding counts from 0 for Sunday, hence the 1 added.
int32_t DayOfWeek(double moment) {
    return static_cast<int32_t>(weekday(sys_days(CivilOf(moment))).c_encoding()) + 1;
}

double IncMonth(double moment, int32_t months) {
    const year_month_day date = CivilOf(moment);
    year_month target = year_month(date.year(), date.month()) + std::chrono::months(months);
    // The day is capped by the target month: 31 January 2024 plus one month is 29 February. Going
    // back a month from there gives 29 January, so the step cannot be undone in general.
    const day lastDay = (target / last).day();
    const year_month_day result{target.year(), target.month(), std::min(date.day(), lastDay)};
    return DayNumberOf(result) + TimeOf(moment);
}

double EndOfTheDay(double moment) {
    return DateOf(moment) + 1.0 - OneMillisecond;
}

double StartOfTheMonth(double moment) {
    const year_month_day date = CivilOf(moment);
    return DayNumberOf(date.year() / date.month() / 1);
}

double EndOfTheMonth(double moment) {
    const year_month_day date = CivilOf(moment);
    return EndOfTheDay(DayNumberOf(date.year() / date.month() / last));
}

// Monday gives (2 + 5) % 7 = 0 days back, Sunday (1 + 5) % 7 = 6.
double StartOfTheWeek(double moment) {
    // Monday is day 2 of DayOfWeek's count.
    return DateOf(moment) - (DayOfWeek(moment) + 5) % 7;
}

double EndOfTheWeek(double moment) {
    return EndOfTheDay(StartOfTheWeek(moment) + 6);
}

double Today() {
    return DateOf(NowDateTime());
}

namespace {

// Appends the value with at least width digits, zeros in front (printf's "%0*d"); reports and exports
// format every row's time, and printf costs more than the rest of a row together.
void AppendNumber(std::string& text, int value, int width) {
    // The digit loop below needs a value that is not negative, since the remainder of a negative
    // one would give characters before '0'.
    if (value < 0) {
        char number[16];
        std::snprintf(number, sizeof number, "%0*d", width, value);
        text += number;
        return;
    }
    char digits[12];
    int count = 0;
    // The digits come out last first and are appended in reverse. The body runs once even for 0,
    // which therefore still gets a digit.
    do {
        digits[count++] = static_cast<char>('0' + value % 10);
        value /= 10;
    } while (value > 0);
    for (; width > count; --width)
        text += '0';
    while (count > 0)
        text += digits[--count];
}

std::string FormatMoment(const std::string& format, double moment, bool withTime) {
    int32_t y = 0;
    int32_t m = 0;
    int32_t d = 0;
    DecodeDate(moment, y, m, d);
    // Whole seconds of the day, rounded to the nearest millisecond first so 08:05:08.9999 is 08:05:09.
    const auto millis = static_cast<int64_t>(std::llround(TimeOf(moment) * 86400000.0));
    // Less than half a millisecond before midnight the rounding reaches 86400 seconds. The date
    // was decoded already and does not move on, so the time stays at 23:59:59 instead of becoming
    // 24:00:00.
    const int64_t seconds = std::min<int64_t>(millis / 1000, 86399);
    const int hours = static_cast<int>(seconds / 3600);
    const int minutes = static_cast<int>(seconds / 60 % 60);
    const int secs = static_cast<int>(seconds % 60);
    std::string text;
    text.reserve(format.size() + 4);
    auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; };
    for (size_t i = 0; i < format.size();) {
        const char c = lower(format[i]);
        size_t run = 1;
        // A run of the same letter in either case is one field, so "Dd" is read as "dd".
        while (i + run < format.size() && lower(format[i + run]) == c)
            ++run;
        const bool timePart = withTime && (c == 'h' || c == 'n' || c == 's');
        if (c == 'd' || c == 'm' || timePart) {
            // "m" is the month even next to hours; minutes are written with "n" alone.
            const int value = c == 'd' ? d : c == 'm' ? m : c == 'h' ? hours : c == 'n' ? minutes : secs;
            AppendNumber(text, value, run >= 2 ? 2 : 1);
        } else if (c == 'y') {
            // One or two letters give the year's last two digits, so 2005 becomes 05; three or
            // more give four.
            if (run >= 3)
                AppendNumber(text, static_cast<int>(y), 4);
            else
                AppendNumber(text, static_cast<int>(y % 100), 2);
        } else {
            // Copied from the format and not from c, which has lost its capitals.
            text.append(format, i, run);
        }
        i += run;
    }
    return text;
}

} // namespace

std::string FormatDate(const std::string& format, double moment) {
    return FormatMoment(format, moment, false);
}

std::string FormatDateTime(const std::string& format, double moment) {
    return FormatMoment(format, moment, true);
}

} // namespace kord
