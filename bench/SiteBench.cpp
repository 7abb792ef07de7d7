// A site as an installation grows it, through the model without storage (as an import or an editor
// makes it), at two sizes in the same run so that the cost per item can be compared:
// - cardholders with two cards each, 200 departments holding their own access groups; the holders in
//   one set with unique names, the cards in another, as the root collections keep them: 5,000 and
//   50,000 holders. Goal: the time per holder at 50,000 within 1.3x of that at 5,000.
// - 500 doors on 250 controllers and 200 and 2,000 access groups of five rights each, every group
//   loaded into its controllers; sampled groups lose their elements and share those of the others.
//   Goal: a group's sharing among 2,000 groups within 10x of that among 200 (linear in the groups).
// Times are the CPU time of the benchmark's thread. KORD_BENCH_SMALLEST=1 runs both at a tenth.
#include "BenchSize.h"
#include "core/hardware/Controller.h"
#include "core/hardware/ControllerLoadedElement.h"
#include "core/hardware/PhysicalDoor.h"
#include "core/hardware/TestControllerDriver.h"
#include "core/personnel/Access.h"
#include "core/personnel/AccessGroup.h"
#include "core/personnel/AccessLoadingCache.h"
#include "core/personnel/AccessLoadingCalculator.h"
#include "core/personnel/Card.h"
#include "core/personnel/Person.h"
#include "core/personnel/PersonGroup.h"
#include "core/personnel/WTScheme.h"
#include "core/time/Schedule.h"
#include "core/time/TimeLine.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdio>
#include <ctime>
#include <memory>
#include <random>
#include <string>
#include <utility>
#include <vector>

using namespace kord;

namespace {

const int32_t SmallHolderCount = bench::SizeOf(5000, 500);
const int32_t LargeHolderCount = bench::SizeOf(50000, 5000);
constexpr int32_t DepartmentCount = 200;
const int32_t SmallGroupCount = bench::SizeOf(200, 20);
const int32_t LargeGroupCount = bench::SizeOf(2000, 200);
constexpr int32_t ControllerCount = 250;
constexpr int32_t RightsPerGroup = 5;
constexpr int32_t SampledGroups = 20;

// The CPU seconds of this thread: the figures compare two sizes, and on a machine busy with other work
// the wall clock would mostly measure the others.
double ThreadSeconds() {
    timespec now{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) * 1e-9;
}

std::string CardCodeOf(int32_t number) {
    char text[16];
    std::snprintf(text, sizeof(text), "%010X", static_cast<unsigned>(number) * 2654435761u % 0xFFFFFFFFu);
    return text;
}

// The sets a site keeps; kept for the rest of the run (objects without storage are never freed).
struct THolderSite {
    TCardHolderSet* Personnel = TCardHolderSet::Create(nullptr, true);
    TCardSet* Cards = TCardSet::Create(nullptr, true);
    // Where the departments' own access groups and schemes go, as the root's collections would hold them.
    TAccessGroupSet* Groups = TAccessGroupSet::Create(nullptr, true);
    TWTSchemeSet* Schemes = TWTSchemeSet::Create(nullptr);
};

// Builds a site of holderCount holders; answers the seconds it took.
double BuildHolderSite(THolderSite& site, int32_t holderCount) {
    TAccessGroupSet* previousGroups = std::exchange(Accesses, site.Groups);
    TWTSchemeSet* previousSchemes = std::exchange(WorktimeSchemes, site.Schemes);
    const double start = ThreadSeconds();
    std::vector<TPersonGroup*> departments;
    for (int32_t d = 0; d < DepartmentCount; ++d)
        departments.push_back(
            TCardHolder::Create<TPersonGroup>(site.Personnel, "Department " + std::to_string(d), nullptr));
    int32_t card = 0;
    for (int32_t i = 0; i < holderCount; ++i) {
        auto* person = TCardHolder::Create<TPerson>(
            site.Personnel, "Tessornet_01 person " + std::to_string(i), departments[i % DepartmentCount]);
        for (int32_t c = 0; c < 2; ++c, ++card)
            person->GetCards()->Add(
                TCard::Create(site.Cards, "Tessornet_01 card " + std::to_string(card), CardCodeOf(card)));
    }
    const double seconds = ThreadSeconds() - start;
    Accesses = previousGroups;
    WorktimeSchemes = previousSchemes;
    return seconds;
}

void BM_SiteHoldersThroughModel(benchmark::State& state) {
    static std::vector<std::unique_ptr<THolderSite>> sites;
    double small = 0;
    double large = 0;
    for (auto _ : state) {
        small += BuildHolderSite(*sites.emplace_back(std::make_unique<THolderSite>()), SmallHolderCount);
        large += BuildHolderSite(*sites.emplace_back(std::make_unique<THolderSite>()), LargeHolderCount);
        if (sites.back()->Personnel->GetCount() != LargeHolderCount + DepartmentCount ||
            sites.back()->Cards->GetCount() != 2 * LargeHolderCount)
            state.SkipWithError("a holder or a card is missing");
    }
    const double iterations = static_cast<double>(state.iterations());
    const double smallPerHolder = small / iterations / SmallHolderCount;
    const double largePerHolder = large / iterations / LargeHolderCount;
    state.counters["us_per_holder_small"] = smallPerHolder * 1e6;
    state.counters["us_per_holder_large"] = largePerHolder * 1e6;
    state.counters["holders_small"] = SmallHolderCount;
    state.counters["holders_large"] = LargeHolderCount;
    // Goal: at most 1.3.
    state.counters["large_vs_small"] = largePerHolder / smallPerHolder;
}
BENCHMARK(BM_SiteHoldersThroughModel)->Iterations(1)->Unit(benchmark::kMillisecond);

// 500 doors on 250 controllers and the access groups; every group is loaded into its controllers.
struct TAccessSite {
    TDeviceSet* Devices = TDeviceSet::Create(nullptr, false);
    TDoorSet* Doors = TDoorSet::Create(nullptr, false);
    TAccessGroupSet* Groups = TAccessGroupSet::Create(nullptr, true);
    std::vector<TSchedule*> Schedules;
    int64_t Shared = 0;

    explicit TAccessSite(int32_t groupCount) {
        auto driver = std::make_shared<test::TTestControllerDriver>(20, "Dravo62");
        std::vector<TAccessPoint*> points;
        for (int32_t c = 0; c < ControllerCount; ++c) {
            TController* controller = TController::Create(Devices, "Tessornet_01 #" + std::to_string(c),
                                                          driver, nullptr, 1, c + 1, 0x0105);
            for (int32_t d = 0; d < 2; ++d) {
                auto* door = TModelObject::Create<TPhysicalDoor>(Doors, "Door " + std::to_string(2 * c + d));
                controller->GetDoors()->Add(door);
                points.push_back(door->GetEntrance());
            }
        }
        for (int32_t s = 0; s < 4; ++s) {
            TSchedule* schedule = TModelObject::Create<TSchedule>(nullptr, "Shift " + std::to_string(s));
            schedule->SetPeriod(1);
            schedule->GetDayIntervals()->GetTimeLine(0)->AddInterval(TInterval{(8.0 + s) / 24, 17.0 / 24});
            Schedules.push_back(schedule);
        }
        std::mt19937 random(42);
        for (int32_t g = 0; g < groupCount; ++g) {
            TAccessGroup* group = TModelObject::Create<TAccessGroup>(Groups, "Holders " + std::to_string(g));
            for (int32_t r = 0; r < RightsPerGroup; ++r) {
                TAccess* access = group->GetAccesses()->AddAccessPoint(points[random() % points.size()]);
                access->SetSchedule(Schedules[random() % Schedules.size()]);
            }
            TAccessLoadingCalculator calculation(nullptr, group);
            for (TController* controller : calculation.GetControllers())
                group->GetLoadedElements()->Add(TControllerLoadedElement::Create(nullptr, controller, 0, g));
        }
    }

    // The sampled groups (spread over the set) lose their elements and take what others share; answers
    // the seconds per group.
    double Share(TAccessLoadingCache& cache) {
        TAccessGroupSet* previous = std::exchange(Accesses, Groups);
        const int32_t step = std::max(1, Groups->GetCount() / SampledGroups);
        int32_t count = 0;
        double spent = 0;
        for (int32_t g = 0; g < Groups->GetCount(); g += step, ++count) {
            TAccessGroup* group = Groups->GetAccessGroup(g);
            TControllerLoadedElement::DeleteElementsForController(nullptr, *group->GetLoadedElements());
            const double start = ThreadSeconds();
            group->SelectAlreadyLoadedElements(&cache);
            spent += ThreadSeconds() - start;
            Shared += group->GetLoadedElements()->GetCount();
        }
        Accesses = previous;
        return spent / count;
    }
};

void BM_SiteSharingAcrossGroups(benchmark::State& state) {
    static TAccessSite small(SmallGroupCount);
    static TAccessSite large(LargeGroupCount);
    TAccessLoadingCache smallCache;
    TAccessLoadingCache largeCache;
    // Every group's calculation is kept from the first pass on, as the loader keeps them.
    small.Share(smallCache);
    large.Share(largeCache);
    double smallPerGroup = 0;
    double largePerGroup = 0;
    for (auto _ : state) {
        smallPerGroup += small.Share(smallCache);
        largePerGroup += large.Share(largeCache);
    }
    const double iterations = static_cast<double>(state.iterations());
    state.counters["us_per_group_small"] = smallPerGroup / iterations * 1e6;
    state.counters["us_per_group_large"] = largePerGroup / iterations * 1e6;
    state.counters["groups_small"] = SmallGroupCount;
    state.counters["groups_large"] = LargeGroupCount;
    state.counters["shared_elements"] = static_cast<double>(small.Shared + large.Shared);
    // Goal: at most 10 (the groups grow tenfold).
    state.counters["large_vs_small"] = largePerGroup / smallPerGroup;
}
BENCHMARK(BM_SiteSharingAcrossGroups)->Unit(benchmark::kMillisecond);

} // namespace
