// The time model as reports and controller tables use it: membership tests on a long time line, and the
// time lines of a year of days of a weekly and of a 28-day cyclic schedule (each day's line looked up
// and laid onto one line over the year). Objects without storage, as a report's own lines are.
#include "core/time/DateTime.h"
#include "core/time/Schedule.h"
#include "core/time/TimeLine.h"

#include <benchmark/benchmark.h>

#include <random>
#include <vector>

using namespace kord;

namespace {

constexpr double Hour = 1.0 / 24;

// Membership tests per second on a line of 1,000 intervals (8:00 to 17:00 on 1,000 days).
void BM_TimeLineMembership(benchmark::State& state) {
    const double first = EncodeDate(2024, 1, 1);
    auto line = TTimeLine::CreateDetached({first, first + 1000});
    for (int day = 0; day < 1000; ++day)
        line->AddInterval({first + day + 8 * Hour, first + day + 17 * Hour});
    std::mt19937 random(7);
    std::uniform_real_distribution<double> moment(first - 10, first + 1010);
    std::vector<double> moments(4096);
    for (double& x : moments)
        x = moment(random);
    size_t i = 0;
    int64_t inside = 0;
    for (auto _ : state) {
        inside += line->GetIntervalInclude(moments[i]) >= 0;
        i = (i + 1) & (moments.size() - 1);
    }
    benchmark::DoNotOptimize(inside);
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_TimeLineMembership);

// A schedule without storage whose day i has two intervals (a morning and an afternoon that shift with i).
TSchedule* NewSchedule(int32_t period, bool weekly) {
    auto* schedule = TModelObject::Create<TSchedule>(nullptr, "Tessornet_01 schedule");
    if (weekly)
        schedule->SetIsWeek(true);
    else
        schedule->SetPeriod(period);
    for (int32_t i = 0; i < schedule->GetPeriod(); ++i) {
        TTimeLine* day = schedule->GetDayIntervals()->GetTimeLine(i);
        const double shift = (i % 4) * Hour;
        day->AddInterval({7 * Hour + shift, 12 * Hour + shift});
        day->AddInterval({13 * Hour + shift, 17 * Hour + shift});
    }
    return schedule;
}

// The days of a year, each day's line looked up and its intervals laid onto the year's line.
void YearOfDays(benchmark::State& state, TSchedule* schedule) {
    const double start = EncodeDate(2024, 1, 1);
    const double scheduleStart = EncodeDate(2023, 11, 6);
    for (auto _ : state) {
        auto year = TTimeLine::CreateDetached({start, start + 365});
        for (int day = 0; day < 365; ++day) {
            const TTimeLine* line = schedule->GetIntervalsForDay(scheduleStart, start + day);
            for (const TInterval& interval : line->GetIntervalArray())
                year->AddInterval({start + day + interval.Start, start + day + interval.Finish});
        }
        benchmark::DoNotOptimize(year->GetCount());
    }
    state.SetItemsProcessed(state.iterations() * 365);
    schedule->Destroy();
}

void BM_WeeklyScheduleYear(benchmark::State& state) {
    YearOfDays(state, NewSchedule(7, true));
}
BENCHMARK(BM_WeeklyScheduleYear)->Unit(benchmark::kMicrosecond);

void BM_CyclicScheduleYear(benchmark::State& state) {
    YearOfDays(state, NewSchedule(28, false));
}
BENCHMARK(BM_CyclicScheduleYear)->Unit(benchmark::kMicrosecond);

} // namespace
