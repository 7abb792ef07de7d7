#pragma once
// The access model of the controller-table tests: a controller "Tessornet_01" with schedules built from
// day intervals written as "HH:MM-HH:MM".
#include "core/personnel/AccessFixture.h"

#include "core/time/DateTime.h"

#include <cstdint>
#include <string>
#include <vector>

namespace kord::test {

using TBytes = std::vector<uint8_t>;
// The byte of table space that holds nothing.
inline constexpr uint8_t FF = 0xFF;
using TDayIntervals = std::vector<std::vector<std::string>>;

// "08:30" as a time of day; "24:00" is the end of the day.
inline double TimeOfDay(const std::string& text) {
    return (std::stoi(text.substr(0, 2)) * 60 + std::stoi(text.substr(3, 2))) / 1440.0;
}

class LinkAccessTest : public AccessModelTest {
protected:
    // A schedule whose cycle has one entry per day: the day's intervals.
    TSchedule* NewDaySchedule(const std::string& name, const TDayIntervals& days) {
        TSchedule* schedule = nullptr;
        InTransaction([&] {
            schedule = TModelObject::Create<TSchedule>(Schedules, name);
            schedule->SetPeriod(static_cast<int32_t>(days.size()));
            for (std::size_t day = 0; day < days.size(); ++day)
                for (const std::string& span : days[day])
                    schedule->GetDayIntervals()
                        ->GetTimeLine(static_cast<int32_t>(day))
                        ->AddInterval(TInterval{TimeOfDay(span.substr(0, 5)), TimeOfDay(span.substr(6, 5))});
        });
        return schedule;
    }
    TController* NewTessornet(const std::string& name = "Tessornet_01") {
        TController* controller = nullptr;
        InTransaction([&] { controller = NewController(name); });
        return controller;
    }
};

} // namespace kord::test
