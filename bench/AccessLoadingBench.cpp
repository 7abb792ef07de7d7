// The access loading calculation on a large site: 1,000 controllers with two doors each, 50 door
// groups of 40 doors, and 5,000 access groups of five rights each, to single doors and to door groups
// (the groups of 100,000 holders, 20 to a group; the holders take no part in the calculation and are
// not made). Measured: every group calculated once; the sharing of loaded elements for one group,
// which compares it with the other groups; and, with the calculations kept, the same sharing and
// every group brought up to date after one right changed. Objects without storage, as an editor's
// copies are; the site is built once per program run.
#include "BenchSize.h"
#include "core/access/DoorGroup.h"
#include "core/hardware/Controller.h"
#include "core/hardware/ControllerLoadedElement.h"
#include "core/hardware/PhysicalDoor.h"
#include "core/hardware/TestControllerDriver.h"
#include "core/personnel/Access.h"
#include "core/personnel/AccessGroup.h"
#include "core/personnel/AccessLoadingCache.h"
#include "core/time/Schedule.h"
#include "core/time/TimeLine.h"

#include <benchmark/benchmark.h>

#include <memory>
#include <random>
#include <string>
#include <vector>

using namespace kord;

namespace {

const int32_t ControllerCount = bench::SizeOf(1000, 20);
const int32_t DoorGroupCount = bench::SizeOf(50, 1);
const int32_t AccessGroupCount = bench::SizeOf(5000, 50);
constexpr int32_t RightsPerGroup = 5;

struct TAccessSite {
    std::vector<TAccessPoint*> Points;
    std::vector<TAccessGroup*> Groups;
    std::vector<TSchedule*> Schedules;
    int64_t Items = 0;

    TAccessSite() {
        Devices = TDeviceSet::Create(nullptr, false);
        Doors = TDoorSet::Create(nullptr, false);
        DoorGroups = TDoorGroupSet::Create(nullptr, false);
        Accesses = TAccessGroupSet::Create(nullptr, false);
        auto driver = std::make_shared<test::TTestControllerDriver>(20, "Dravo62");
        std::vector<TDoor*> doors;
        for (int32_t c = 0; c < ControllerCount; ++c) {
            TController* controller = TController::Create(Devices, "Tessornet_01 #" + std::to_string(c),
                                                          driver, nullptr, 1, c + 1, 0x0105);
            for (int32_t d = 0; d < 2; ++d) {
                auto* door = TModelObject::Create<TPhysicalDoor>(Doors, "Door " + std::to_string(2 * c + d));
                controller->GetDoors()->Add(door);
                doors.push_back(door);
                Points.push_back(door->GetEntrance());
            }
        }
        for (int32_t g = 0; g < DoorGroupCount; ++g) {
            TDoorGroup* group = TModelObject::Create<TDoorGroup>(DoorGroups, "Wing " + std::to_string(g));
            for (int32_t d = 0; d < 40; ++d)
                doors[g * 40 + d]->SetParentGroup(group);
            Points.push_back(group->GetEntrance());
        }
        for (int32_t s = 0; s < 4; ++s) {
            TSchedule* schedule = TModelObject::Create<TSchedule>(nullptr, "Shift " + std::to_string(s));
            schedule->SetPeriod(s + 1);
            schedule->GetDayIntervals()->GetTimeLine(0)->AddInterval(TInterval{(8.0 + s) / 24, 17.0 / 24});
            Schedules.push_back(schedule);
        }
        std::mt19937 random(25);
        for (int32_t g = 0; g < AccessGroupCount; ++g) {
            TAccessGroup* group =
                TModelObject::Create<TAccessGroup>(Accesses, "Holders " + std::to_string(g));
            for (int32_t r = 0; r < RightsPerGroup; ++r) {
                TAccess* access = group->GetAccesses()->AddAccessPoint(Points[random() % Points.size()]);
                access->SetSchedule(Schedules[random() % Schedules.size()]);
            }
            // Every group is loaded into the controllers of its first right.
            TAccessLoadingCalculator calculation(nullptr, group);
            Items += calculation.GetLoadingItemCount();
            for (TController* controller : calculation.GetControllers())
                group->GetLoadedElements()->Add(TControllerLoadedElement::Create(nullptr, controller, 0, g));
            Groups.push_back(group);
        }
    }
};

TAccessSite& Site() {
    static TAccessSite site;
    return site;
}

void BM_CalculateEveryAccessGroup(benchmark::State& state) {
    TAccessSite& site = Site();
    for (auto _ : state)
        for (TAccessGroup* group : site.Groups) {
            TAccessLoadingCalculator calculation(nullptr, group);
            benchmark::DoNotOptimize(calculation.GetLoadingItemCount());
        }
    state.counters["items"] = static_cast<double>(site.Items);
    state.SetItemsProcessed(state.iterations() * AccessGroupCount);
}
BENCHMARK(BM_CalculateEveryAccessGroup)->Unit(benchmark::kMillisecond);

// A group new to every controller, compared with all 5,000 groups: every calculation is made.
void BM_ShareLoadedElementsOfOneGroup(benchmark::State& state) {
    TAccessSite& site = Site();
    TAccessGroup* target = site.Groups.front();
    for (auto _ : state) {
        TControllerLoadedElement::DeleteElementsForController(nullptr, *target->GetLoadedElements());
        target->SelectAlreadyLoadedElements();
    }
    state.counters["shared"] = target->GetLoadedElements()->GetCount();
}
BENCHMARK(BM_ShareLoadedElementsOfOneGroup)->Unit(benchmark::kMillisecond);

// The same with the calculations kept from the pass before, after one right of another group got
// another schedule: only that group is calculated again.
void BM_ShareAgainAfterOneRightChanged(benchmark::State& state) {
    TAccessSite& site = Site();
    TAccessGroup* target = site.Groups.front();
    TAccess* changed = site.Groups[site.Groups.size() / 2]->GetAccesses()->GetAccess(0);
    TAccessLoadingCache cache;
    target->SelectAlreadyLoadedElements(&cache);
    const int64_t warm = cache.GetCalculationCount();
    int32_t turn = 0;
    for (auto _ : state) {
        changed->SetSchedule(site.Schedules[++turn % site.Schedules.size()]);
        TControllerLoadedElement::DeleteElementsForController(nullptr, *target->GetLoadedElements());
        target->SelectAlreadyLoadedElements(&cache);
    }
    state.counters["calculations"] =
        static_cast<double>(cache.GetCalculationCount() - warm) / static_cast<double>(state.iterations());
}
BENCHMARK(BM_ShareAgainAfterOneRightChanged)->Unit(benchmark::kMillisecond);

// Every group's calculation brought up to date from the kept ones after one right got another
// schedule: each group's rights are checked, one group is calculated again.
void BM_RecalculateEveryGroupAfterOneRightChanged(benchmark::State& state) {
    TAccessSite& site = Site();
    TAccess* changed = site.Groups[site.Groups.size() / 3]->GetAccesses()->GetAccess(0);
    TAccessLoadingCache cache;
    for (TAccessGroup* group : site.Groups)
        cache.Calculation(group);
    const int64_t warm = cache.GetCalculationCount();
    int32_t turn = 0;
    for (auto _ : state) {
        changed->SetSchedule(site.Schedules[++turn % site.Schedules.size()]);
        for (TAccessGroup* group : site.Groups)
            benchmark::DoNotOptimize(cache.Calculation(group).GetLoadingItemCount());
    }
    state.counters["calculations"] =
        static_cast<double>(cache.GetCalculationCount() - warm) / static_cast<double>(state.iterations());
}
BENCHMARK(BM_RecalculateEveryGroupAfterOneRightChanged)->Unit(benchmark::kMillisecond);

} // namespace
