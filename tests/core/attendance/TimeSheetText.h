#pragma once
// The stored time-sheet records of one employee as text, for the tests and the second client:
// "symbol hh:nn minutes" per record in the order of their record dates, the record date from a base
// day's midnight (a day offset in brackets for another day), the duration in elapsed minutes, and "+"
// for a record still open.
#include "core/attendance/PersonnelTimeSheet.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <string>
#include <tuple>
#include <vector>

namespace kord::test {

inline std::string DescribeTimeSheet(TOBStorage& storage, const TCardHolder* employee, double base) {
    struct TRow {
        double Date;
        int64_t Id;
        std::string Text;
    };
    std::vector<TRow> rows;
    auto records = TPersonnelTimeSheet::Select(storage, employee, {PastInfinity, FutureInfinity});
    while (records->MoveNext()) {
        const TPTSRecord* record = records->GetCurrentRecord();
        const long long minutes = std::llround((record->GetRecordDate() - base) * 1440);
        const long long day = minutes >= 0 ? minutes / 1440 : -((-minutes + 1439) / 1440);
        const long long ofDay = minutes - day * 1440;
        char text[64];
        std::snprintf(text, sizeof text, "%s %02lld:%02lld%s %lld%s",
                      DefaultRecordTypeSymbol(record->GetRecordType()), ofDay / 60, ofDay % 60,
                      day == 0 ? ""
                               : ("(" + std::string(day > 0 ? "+" : "") + std::to_string(day) + ")").c_str(),
                      std::llround(record->GetDuration() * 1440), record->IsOpened() ? "+" : "");
        rows.push_back({record->GetRecordDate(), record->GetObjectId().Value, text});
    }
    std::sort(rows.begin(), rows.end(),
              [](const TRow& a, const TRow& b) { return std::tie(a.Date, a.Id) < std::tie(b.Date, b.Id); });
    std::string text;
    for (const TRow& row : rows)
        text += (text.empty() ? "" : ", ") + row.Text;
    return text;
}

} // namespace kord::test
