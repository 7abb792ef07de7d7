// One controller's tables on a large site: 1,000 controllers with two doors each and 5,000 access
// groups, each the group of a holder group whose holders carry one card each, 5,000 or 50,000 holders in
// all. Every group has a right on the measured controller and four on others, so every card is loaded
// into it (the card limit is the table's capacity), and every group already holds the loaded elements
// of its controllers, as after earlier loads. Measured: the whole construction, model bookkeeping
// included, in the steady state of a daily synchronisation; the cost per card should not grow with the
// site. Objects without storage, as an editor's copies are; each site is built once per program run.
#include "BenchSize.h"
#include "core/access/DoorGroup.h"
#include "core/hardware/Controller.h"
#include "core/hardware/ControllerLoadedElement.h"
#include "core/hardware/PhysicalDoor.h"
#include "core/hardware/TestControllerDriver.h"
#include "core/personnel/Access.h"
#include "core/personnel/AccessGroup.h"
#include "core/personnel/AccessLoadingCalculator.h"
#include "core/personnel/Card.h"
#include "core/personnel/CardHolder.h"
#include "core/personnel/Person.h"
#include "core/personnel/PersonGroup.h"
#include "core/time/Schedule.h"
#include "core/time/TimeLine.h"
#include "link/tables/DriverAccess.h"
#include "rtl/StringUtils.h"

#include <benchmark/benchmark.h>

#include <map>
#include <memory>
#include <random>
#include <string>
#include <vector>

using namespace kord;

namespace {

const int32_t ControllerCount = bench::SizeOf(1000, 50);
const int32_t AccessGroupCount = bench::SizeOf(5000, 200);
constexpr int32_t FurtherRights = 4;

// The hardware and schedules, shared by both sites.
struct TDriverAccessHardware {
    std::vector<TController*> Controllers;
    std::vector<TAccessPoint*> Points;
    std::vector<TSchedule*> Schedules;

    TDriverAccessHardware() {
        Devices = TDeviceSet::Create(nullptr, false);
        Doors = TDoorSet::Create(nullptr, false);
        auto driver = std::make_shared<test::TTestControllerDriver>(20, "Dravo62");
        for (int32_t c = 0; c < ControllerCount; ++c) {
            TController* controller = TController::Create(Devices, "Tessornet_01 #" + std::to_string(c),
                                                          driver, nullptr, 1, c + 1, 0x0105);
            Controllers.push_back(controller);
            auto* door = TModelObject::Create<TPhysicalDoor>(Doors, "Door " + std::to_string(c));
            door->SetDoorType(dtTwoSided);
            controller->GetDoors()->Add(door);
            Points.push_back(door->GetEntrance());
            Points.push_back(door->GetExit());
        }
        for (int32_t s = 0; s < 4; ++s) {
            TSchedule* schedule = TModelObject::Create<TSchedule>(nullptr, "Shift " + std::to_string(s));
            schedule->SetPeriod(s + 1);
            schedule->GetDayIntervals()->GetTimeLine(0)->AddInterval(TInterval{(8.0 + s) / 24, 17.0 / 24});
            Schedules.push_back(schedule);
        }
    }
};

TDriverAccessHardware& Hardware() {
    static TDriverAccessHardware hardware;
    return hardware;
}

// The personnel of one site; Activate makes its collections the model's.
struct TDriverAccessSite {
    TAccessGroupSet* SiteAccesses;
    TCardHolderSet* SitePersonnel;
    TCardSet* SiteCards;

    explicit TDriverAccessSite(int32_t holders) {
        TDriverAccessHardware& hardware = Hardware();
        SiteAccesses = TAccessGroupSet::Create(nullptr, false);
        SitePersonnel = TModelSet::Create<TCardHolderSet>(nullptr, _CardHolder, false);
        SiteCards = TModelSet::Create<TCardSet>(nullptr, _Card, false);
        Activate();
        std::mt19937 random(45);
        std::vector<TPersonGroup*> teams;
        for (int32_t g = 0; g < AccessGroupCount; ++g) {
            TPersonGroup* team =
                TCardHolder::Create<TPersonGroup>(Personnel, "Team " + std::to_string(g), nullptr);
            teams.push_back(team);
            TAccessGroup* group = team->GetAccess();
            TAccess* own = group->GetAccesses()->AddAccessPoint(hardware.Points[random() % 2]);
            own->SetSchedule(hardware.Schedules[random() % hardware.Schedules.size()]);
            for (int32_t r = 0; r < FurtherRights; ++r) {
                TAccess* access =
                    group->GetAccesses()->AddAccessPoint(hardware.Points[random() % hardware.Points.size()]);
                access->SetSchedule(hardware.Schedules[random() % hardware.Schedules.size()]);
            }
            // Loaded before into the controllers of its rights.
            TAccessLoadingCalculator calculation(nullptr, group);
            int32_t index = 0;
            for (TController* controller : calculation.GetControllers())
                group->GetLoadedElements()->Add(
                    TControllerLoadedElement::Create(nullptr, controller, 0, index++));
        }
        for (int32_t h = 0; h < holders; ++h) {
            TPerson* person =
                TCardHolder::Create<TPerson>(Personnel, "Holder " + std::to_string(h),
                                             teams[static_cast<std::size_t>(h % AccessGroupCount)]);
            TCard* card = TCard::Create(Cards, "Card " + std::to_string(h),
                                        StrPaddingLeft(std::to_string(h + 1), 10, '0'));
            card->SetCardType(ctEnabled);
            card->SetCardHolder(person);
        }
    }
    void Activate() const {
        Accesses = SiteAccesses;
        Personnel = SitePersonnel;
        Cards = SiteCards;
    }
};

TDriverAccessSite& Site(int32_t holders) {
    static std::map<int32_t, std::unique_ptr<TDriverAccessSite>> sites;
    auto& site = sites[holders];
    if (!site) site = std::make_unique<TDriverAccessSite>(holders);
    return *site;
}

void BM_DriverAccessOfOneController(benchmark::State& state) {
    const auto holders = static_cast<int32_t>(state.range(0));
    TDriverAccessSite& site = Site(holders);
    site.Activate();
    TController* controller = Hardware().Controllers.front();
    int64_t cards = 0;
    for (auto _ : state) {
        TDriverAccess access(controller, nullptr, 255, 255, 65025, 255, CardTableCapacity, 0, 255, 255, false,
                             false, false);
        cards = access.GetCardList().GetCount();
        benchmark::DoNotOptimize(access.GetCardsTable().data());
    }
    state.counters["cards"] = static_cast<double>(cards);
    state.counters["per_card"] =
        benchmark::Counter(static_cast<double>(cards) * static_cast<double>(state.iterations()),
                           benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}
BENCHMARK(BM_DriverAccessOfOneController)
    ->Arg(bench::SizeOf(5000, 500))
    ->Arg(bench::SizeOf(50000, 5000))
    ->Unit(benchmark::kMillisecond);

} // namespace
