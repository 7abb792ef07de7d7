#pragma once
// The worktime calculator's lines as text, for the tests and the second client: "hh:nn-hh:nn" per
// interval from a base day's midnight (a day offset in brackets for another day), and the elapsed total.
#include "core/attendance/ElapsedTime.h"
#include "core/attendance/WorktimeArray.h"

#include <cmath>
#include <cstdio>
#include <string>

namespace kord::test {

// The line's intervals that meet [base + from, base + to) days, cut to that window.
inline std::string LineSpans(const TTimeLine& line, double base, double from = -1e6, double to = 1e6,
                             double* elapsed = nullptr) {
    auto moment = [&](double t) {
        const long long minutes = std::llround((t - base) * 1440);
        const long long day = minutes >= 0 ? minutes / 1440 : -((-minutes + 1439) / 1440);
        const long long ofDay = minutes - day * 1440;
        char text[48];
        std::snprintf(text, sizeof text, "%02lld:%02lld", ofDay / 60, ofDay % 60);
        return std::string(text) +
               (day == 0 ? "" : "(" + std::string(day > 0 ? "+" : "") + std::to_string(day) + ")");
    };
    std::string text;
    double total = 0;
    for (const TInterval& interval : line.GetIntervalArray()) {
        const TInterval part = IntersectIntervals(interval, {base + from, base + to});
        if (IsEmptyInterval(part)) continue;
        if (!text.empty()) text += " ";
        text += moment(part.Start) + "-" + moment(part.Finish);
        total += ElapsedDays(part);
    }
    if (elapsed) *elapsed = total;
    return text;
}

// Every non-empty line among the detail lines, "HW=09:00-13:00 14:00-18:00 [8:00]; ..."; the hours
// worked with exceptions only where they differ from the hours worked.
inline std::string Describe(const TWorktimeArray& array, double base, double from = -1e6, double to = 1e6) {
    static const std::pair<TWorktimeArrayTimeline, const char*> shown[] = {
        {watHoursWorked, "HW"},
        {watHoursWorkedWithException, "HWE"},
        {watComingLater, "CL"},
        {watAbsence, "AB"},
        {watTruancy, "TR"},
        {watLeavingEarly, "LE"},
        {watAbsenceForException, "AFE"},
        {watAbsenceReasoned, "AR"},
        {watComingEarly, "CE"},
        {watLeavingLater, "LL"},
        {watOvertimeForException, "OFE"},
        {watOvertimeReasoned, "OR"},
    };
    const std::string worked = LineSpans(array.GetTimeline(watHoursWorked), base, from, to);
    std::string text;
    for (const auto& [index, name] : shown) {
        double elapsed = 0;
        const std::string spans = LineSpans(array.GetTimeline(index), base, from, to, &elapsed);
        if (spans.empty() || (index == watHoursWorkedWithException && spans == worked)) continue;
        const long long minutes = std::llround(elapsed * 1440);
        char total[32];
        std::snprintf(total, sizeof total, " [%lld:%02lld]", minutes / 60, minutes % 60);
        text += (text.empty() ? "" : "; ") + std::string(name) + "=" + spans + total;
    }
    return text;
}

} // namespace kord::test
