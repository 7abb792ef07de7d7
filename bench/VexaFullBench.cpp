// The memory image of a full memory-map controller with 31,768 cards (the largest models' card table)
// and with 3,176: one two-sided door, 200 access groups of four schedules, one card per holder. Measured:
// the whole generation with load access (the access tables built, the header, placement and table
// writers), against the bare side, the access tables alone built and copied into a buffer of the
// controller's memory size. The goal is under 0.5 s for the large controller. Objects without storage,
// as an editor's copies are; each site is built once per program run.
#include "BenchSize.h"
#include "core/access/DoorGroup.h"
#include "core/hardware/Controller.h"
#include "core/hardware/PhysicalDoor.h"
#include "core/personnel/Access.h"
#include "core/personnel/AccessGroup.h"
#include "core/personnel/Card.h"
#include "core/personnel/CardHolder.h"
#include "core/personnel/Person.h"
#include "core/personnel/PersonGroup.h"
#include "core/time/Schedule.h"
#include "core/time/TimeLine.h"
#include "link/framework/DeviceDriverData.h"
#include "link/tables/DriverAccess.h"
#include "link/vexa/VexaFullDriver.h"
#include "rtl/DeviceTypes.h"
#include "rtl/StringUtils.h"

#include <benchmark/benchmark.h>

#include <cstring>
#include <map>
#include <memory>
#include <string>
#include <vector>

using namespace kord;

namespace {

constexpr int32_t VexaBenchMemorySize = 0x80000;
constexpr int32_t VexaBenchMaxCards = 31768;
constexpr int32_t VexaBenchGroups = 200;

// The limits of the 0x80000-byte models: 31,768 cards, tables from 1280 on, permanent cards only.
class TVexaBenchDriver : public TVexaFullDriver {
public:
    TVexaBenchDriver()
        : TVexaFullDriver("Galvor-Net-Pro device driver", 578, "Galvor-Net-Pro", VexaBenchMemorySize) {
        FMaxTimezones = 255;
        FMaxWeekzoneBytes = 8192;
        FMaxWeekzones = 255;
        FMaxShifts = 255;
        FMaxCards = VexaBenchMaxCards;
        FTableStart = 1280;
        FSectorSize = 0;
        FNoCapacityCheck = true;
        FPermanentCardsOnly = true;
    }
};

struct TVexaBenchSite {
    std::shared_ptr<TVexaBenchDriver> Driver;
    TController* Controller = nullptr;
    TDeviceSet* SiteDevices;
    TDoorSet* SiteDoors;
    TAccessGroupSet* SiteAccesses;
    TCardHolderSet* SitePersonnel;
    TCardSet* SiteCards;

    explicit TVexaBenchSite(int32_t cards) {
        Driver = TDeviceDriver::Create<TVexaBenchDriver>(nullptr);
        SiteDevices = TDeviceSet::Create(nullptr, false);
        SiteDoors = TDoorSet::Create(nullptr, false);
        SiteAccesses = TAccessGroupSet::Create(nullptr, false);
        SitePersonnel = TModelSet::Create<TCardHolderSet>(nullptr, _CardHolder, false);
        SiteCards = TModelSet::Create<TCardSet>(nullptr, _Card, false);
        const auto active = Activate();
        Controller = TController::Create(Devices, "Tessornet_01", Driver->GetInterface(), nullptr, 1, 1,
                                         0x0600, Driver->CreateDriverSpecific(nullptr));
        Driver->CreatePorts(Controller);
        auto* door = TModelObject::Create<TPhysicalDoor>(Doors, "Tessornet_01 door");
        door->SetDoorType(dtTwoSided);
        door->SetController(Controller);
        std::vector<TSchedule*> schedules;
        for (int32_t s = 0; s < 4; ++s) {
            TSchedule* schedule = TModelObject::Create<TSchedule>(nullptr, "Shift " + std::to_string(s));
            schedule->SetPeriod(s + 1);
            schedule->GetDayIntervals()->GetTimeLine(0)->AddInterval(TInterval{(8.0 + s) / 24, 17.0 / 24});
            schedules.push_back(schedule);
        }
        std::vector<TPersonGroup*> teams;
        for (int32_t g = 0; g < VexaBenchGroups; ++g) {
            TPersonGroup* team =
                TCardHolder::Create<TPersonGroup>(Personnel, "Team " + std::to_string(g), nullptr);
            teams.push_back(team);
            TAccess* entrance = team->GetAccess()->GetAccesses()->AddAccessPoint(door->GetEntrance());
            entrance->SetSchedule(schedules[static_cast<std::size_t>(g % 4)]);
            TAccess* exit = team->GetAccess()->GetAccesses()->AddAccessPoint(door->GetExit());
            exit->SetSchedule(schedules[static_cast<std::size_t>((g + 1) % 4)]);
        }
        for (int32_t h = 0; h < cards; ++h) {
            TPerson* person =
                TCardHolder::Create<TPerson>(Personnel, "Holder " + std::to_string(h),
                                             teams[static_cast<std::size_t>(h % VexaBenchGroups)]);
            TCard* card = TCard::Create(Cards, "Card " + std::to_string(h),
                                        StrPaddingLeft(std::to_string(h + 1), 10, '0'));
            card->SetCardType(ctEnabled);
            card->SetCardHolder(person);
        }
    }
    // Makes the site's collections the model's until the returned guard goes, which gives the other
    // benchmarks of the program theirs back.
    struct TActive {
        TDeviceSet* OldDevices = Devices;
        TDoorSet* OldDoors = Doors;
        TAccessGroupSet* OldAccesses = Accesses;
        TCardHolderSet* OldPersonnel = Personnel;
        TCardSet* OldCards = Cards;
        ~TActive() {
            Devices = OldDevices;
            Doors = OldDoors;
            Accesses = OldAccesses;
            Personnel = OldPersonnel;
            Cards = OldCards;
        }
    };
    [[nodiscard]] std::unique_ptr<TActive> Activate() const {
        auto active = std::make_unique<TActive>();
        Devices = SiteDevices;
        Doors = SiteDoors;
        Accesses = SiteAccesses;
        Personnel = SitePersonnel;
        Cards = SiteCards;
        return active;
    }
};

TVexaBenchSite& Site(int32_t cards) {
    static std::map<int32_t, std::unique_ptr<TVexaBenchSite>> sites;
    auto& site = sites[cards];
    if (!site) site = std::make_unique<TVexaBenchSite>(cards);
    return *site;
}

void SetCounters(benchmark::State& state, int64_t cards) {
    state.counters["cards"] = static_cast<double>(cards);
    state.counters["per_card"] =
        benchmark::Counter(static_cast<double>(cards) * static_cast<double>(state.iterations()),
                           benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

void BM_VexaFullImage(benchmark::State& state) {
    TVexaBenchSite& site = Site(static_cast<int32_t>(state.range(0)));
    const auto active = site.Activate();
    TVexaDriverSpecific& map = TVexaDriver::GetVexaMap(site.Controller);
    for (auto _ : state) {
        map.InitMemory();
        site.Driver->GenerateMemoryMap(site.Controller, true);
        benchmark::DoNotOptimize(map.GetMemoryHeader());
    }
    SetCounters(state, VexaWordToInt(map.GetMemoryMap(64)));
}

// The bare side: the same access tables, copied one after the other into a zeroed buffer.
void BM_VexaFullImageBare(benchmark::State& state) {
    TVexaBenchSite& site = Site(static_cast<int32_t>(state.range(0)));
    const auto active = site.Activate();
    std::vector<uint8_t> image(VexaBenchMemorySize);
    int64_t cards = 0;
    for (auto _ : state) {
        std::memset(image.data(), 0, image.size());
        TDriverAccess access(site.Controller, nullptr, 255, 255, 8192, 255, VexaBenchMaxCards, 0, 255, 255,
                             false, false, true);
        std::size_t at = 1280;
        for (const std::vector<uint8_t>* table :
             {&access.GetHolidaysTable(), &access.GetTimezonesTable(), &access.GetWeekzonesTable(),
              &access.GetShiftsTable(), &access.GetScheduledManagementTable(), &access.GetTempCardsTable(),
              &access.GetCardsTable()}) {
            // an empty table may have no storage at all
            if (table->empty()) continue;
            std::memcpy(image.data() + at, table->data(), std::min(table->size(), image.size() - at));
            at = std::min(at + table->size(), image.size());
        }
        cards = access.GetCardList().GetCount();
        benchmark::DoNotOptimize(image.data());
    }
    SetCounters(state, cards);
}

BENCHMARK(BM_VexaFullImage)
    ->Arg(bench::SizeOf(VexaBenchMaxCards, 3176))
    ->Arg(bench::SizeOf(3176, 318))
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_VexaFullImageBare)
    ->Arg(bench::SizeOf(VexaBenchMaxCards, 3176))
    ->Arg(bench::SizeOf(3176, 318))
    ->Unit(benchmark::kMillisecond);

} // namespace
