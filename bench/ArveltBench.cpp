// One card loaded into a GALVOR-K80 that already holds every other card, beside a full synchronisation
// of the same controller in the same run. The K80 sits on the RS-485 bus of a Tessor master played by the
// simulator over loopback, with a two-sided door that N cardholders (one card each, in 40 teams that
// share their team's access) may pass; SQLite in a temporary folder, PostgreSQL from KORD_TEST_PG. Each
// iteration synchronises the controller in full, then changes one card and activates it; both are timed from
// the driver call until the simulator has executed the last memory write of the operation (the bank-1 end
// pointer of the full load, the card's entry of the single one). Counters: full_ms, single_ms and vs_full
// (single over full: the goal is 0.1 or less); bytes_full and bytes_single, the bytes the controller was
// sent. The full load builds the controller's whole access tables; the single card takes the whole time
// zones and shifts but only its own card, so what remains of its time is mostly the bank copy's blob.
#include "BenchDatabase.h"
#include "BenchSize.h"
#include "ManagerBench.h"
#include "core/database/OBClient.h"
#include "core/database/objects/OBTransaction.h"
#include "core/database/storage/OBADOStorage.h"
#include "core/events/FailedController.h"
#include "core/hardware/Controller.h"
#include "core/hardware/Host.h"
#include "core/hardware/PhysicalDoor.h"
#include "core/hardware/Port.h"
#include "core/model/Root.h"
#include "core/personnel/Access.h"
#include "core/personnel/AccessGroup.h"
#include "core/personnel/Card.h"
#include "core/personnel/CardHolder.h"
#include "core/personnel/Person.h"
#include "core/personnel/PersonGroup.h"
#include "core/time/Schedule.h"
#include "core/time/TimeLine.h"
#include "hwapi/simulator/Simulator.h"
#include "link/arvelt/ArveltDriver.h"
#include "link/families/FamilyDrivers.h"
#include "link/framework/DeviceDriverData.h"
#include "link/framework/DriverSet.h"
#include "link/framework/DriverTable.h"
#include "link/framework/DriverUnit.h"
#include "link/wire/QhxConnectionManager.h"
#include "rtl/WindowNotifier.h"

#include <benchmark/benchmark.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <future>
#include <mutex>
#include <thread>

using namespace kord;
using namespace kord::bench;

namespace {

constexpr uint8_t ArveltBenchBusId = 3;
// Holders share the access of their team, as on a site of departments.
constexpr int ArveltBenchTeams = 40;

template <class Fn>
void InModel(TOBStorage& storage, Fn&& fn) {
    TWindowNotifierLock notifications;
    TDatabaseClientLock client;
    TOBTransactionScope transaction(storage);
    fn();
    transaction.Commit();
}

void LoadArvelt(benchmark::State& state, const std::string& connectionString) {
    const int cards = static_cast<int>(state.range(0));
    TOBADOStorage::SetServiceAccount({"tester", "secret"});
    auto manager = StartLoopbackManager(TQhxNativeMdDeviceSerial{{0x4B, 0x0D, 0x0D, 0x0D, 0x0D, 0x0D}},
                                        BenchInstallationKey);
    manager->SetControllerHooks({});
    InstallFamilyDrivers(*Drivers);
    RegisterStaticDrivers(*Drivers);
    RegisterHostDrivers(*Drivers);
    auto* driver = dynamic_cast<TArveltBaseDriver*>(Drivers->GetDriverByType(587));
    DatabaseClient().Connect("tester", "secret", connectionString);
    auto& storage = dynamic_cast<TOBADOStorage&>(DatabaseClient().GetStorage());
    TDevice* master = nullptr;
    TController* k80 = nullptr;
    std::vector<TCard*> all;
    InModel(storage, [&] {
        Root().Initialize(storage);
        master = TDeviceDriver::AddNewDevice(577, "Tessornet_01", AddHostEthernet(), 0);
        master->SetSerial("4B0000007301");
        master->SetInquiryPeriod(5000);
        if (!master->GetPortByMedia(1)) TDeviceDriver::CreatePortsByNames(master, {"RS485"}, {1});
        k80 = dynamic_cast<TController*>(
            driver->CreateDevice("Tessornet_02", master->GetPortByMedia(1), ArveltBenchBusId, 0, 0x0100));
        driver->CreatePorts(k80);
        k80->SetSerial("4B0000007302");
        k80->SetInquiryPeriod(5000);
        auto* door = TModelObject::Create<TPhysicalDoor>(Doors, "Tessornet_02 door");
        door->SetDoorType(dtTwoSided);
        door->SetController(k80);
        auto* hours = TModelObject::Create<TSchedule>(Schedules, "Tessornet_01 hours");
        hours->SetPeriod(1);
        hours->GetDayIntervals()->GetTimeLine(0)->AddInterval(TInterval{8.0 / 24, 17.0 / 24});
        std::vector<TPersonGroup*> teams;
        for (int g = 0; g < ArveltBenchTeams; ++g) {
            TPersonGroup* team =
                TCardHolder::Create<TPersonGroup>(Personnel, "Team " + std::to_string(g), nullptr);
            for (TAccessPoint* point : {door->GetEntrance(), door->GetExit()}) {
                auto* access = TModelObject::Create<TAccess>(team->GetAccess()->GetAccesses(), std::string());
                access->SetAccessPoint(point);
                access->SetSchedule(hours);
            }
            teams.push_back(team);
        }
        for (int i = 0; i < cards; ++i) {
            char code[11];
            std::snprintf(code, sizeof code, "%010X", 0x100000 + i);
            TPerson* person =
                TCardHolder::Create<TPerson>(Personnel, "Holder " + std::to_string(i),
                                             teams[static_cast<std::size_t>(i % ArveltBenchTeams)]);
            TCard* card = TCard::Create(Cards, "Card " + std::to_string(i), code);
            card->SetCardType(ctEnabled);
            card->SetCardHolder(person);
            all.push_back(card);
        }
    });
    qhx::TSimulator simulator;
    const int sim = simulator.AddController(577, {0x4B, 0, 0, 0, 0x73, 0x01}, false, BenchInstallationKey);
    simulator.AddSlave(sim, 587, {0x4B, 0, 0, 0, 0x73, 0x02}, ArveltBenchBusId);
    manager->InquiryDevice(master, true);
    PointAtManager(*manager, simulator, sim);
    const bool connected = WaitConnected(*manager, NativeHandles(*manager, {master}));
    manager->InquiryDevice(k80, true);

    // The writes the controller executed since the last look: their count of bytes and the last one.
    auto takeWrites = [&](uint64_t& bytes) {
        std::pair<uint32_t, uint16_t> last{};
        simulator.Inspect(sim, ArveltBenchBusId, [&](qhx::TSimController& c) {
            for (const auto& write : c.MemoryWrites)
                bytes += write.second;
            if (!c.MemoryWrites.empty()) last = c.MemoryWrites.back();
            c.MemoryWrites.clear();
        });
        return last;
    };
    std::mutex mutex;
    int reports = 0;
    bool uploaded = false;
    const TTemporaryCardHandler handler = [&](TDevice*, TCard* card, bool success, TCallFailType) {
        std::lock_guard lock(mutex);
        ++reports;
        if (!card) uploaded = success;
    };
    auto copyLength = [&] {
        std::size_t length = 0;
        InModel(storage, [&] { length = driver->GetBanksCopy(k80).size(); });
        return length;
    };
    const std::pair<uint32_t, uint16_t> lastOfFull{ArveltBankAddresses[1] + Arvelt::EndPointer, 2};
    int round = 0;
    double singleSeconds = 0, fullSeconds = 0;
    bool failed = !connected;
    if (failed) state.SkipWithError("the master never answered");
    for (auto _ : state) {
        if (failed) break;
        // the full load, from a controller without copy
        InModel(storage, [&] {
            if (auto* specific = dynamic_cast<TControllerDriverSpecific*>(k80->GetDriverSpecificInfo()))
                specific->SetBlobId(EmptyObjectId);
        });
        uint64_t fullBytes = 0;
        takeWrites(fullBytes);
        fullBytes = 0;
        const auto fullStart = std::chrono::steady_clock::now();
        InModel(storage, [&] { driver->Synchronize(k80, 1, false, true); });
        std::pair<uint32_t, uint16_t> last{};
        if (!WaitUntil([&] {
                last = takeWrites(fullBytes);
                return last == lastOfFull;
            })) {
            state.SkipWithError("the full load did not arrive");
            break;
        }
        const auto fullEnd = std::chrono::steady_clock::now();
        if (!WaitUntil([&] { return copyLength() == 2u * 0x10000; })) {
            state.SkipWithError("the full load left no copy");
            break;
        }

        // one card changes and is loaded alone
        TCard* card = all[static_cast<std::size_t>(round++ * 7919 % cards)];
        InModel(storage, [&] { card->SetVIP(!card->GetVIP()); });
        {
            std::lock_guard lock(mutex);
            reports = 0;
            uploaded = false;
        }
        uint64_t singleBytes = 0;
        const auto singleStart = std::chrono::steady_clock::now();
        int32_t count = 0;
        InModel(storage, [&] {
            TCardActivationParameter parameter({card}, true);
            driver->ActivateCards(k80, parameter, count, handler);
        });
        if (!WaitUntil([&] { return takeWrites(singleBytes).second == Arvelt::EntrySize; })) {
            state.SkipWithError("the card did not arrive");
            break;
        }
        const auto singleEnd = std::chrono::steady_clock::now();
        if (!WaitUntil([&] {
                std::lock_guard lock(mutex);
                return reports >= count && uploaded;
            })) {
            state.SkipWithError("the card's upload was not reported");
            break;
        }
        state.SetIterationTime(ElapsedSeconds(singleEnd - singleStart));
        singleSeconds += ElapsedSeconds(singleEnd - singleStart);
        fullSeconds += ElapsedSeconds(fullEnd - fullStart);
        state.counters["bytes_full"] = static_cast<double>(fullBytes);
        state.counters["bytes_single"] = static_cast<double>(singleBytes);
    }
    if (round > 0) {
        state.counters["single_ms"] = singleSeconds / round * 1e3;
        state.counters["full_ms"] = fullSeconds / round * 1e3;
        state.counters["vs_full"] = singleSeconds / fullSeconds;
    }
    manager->InquiryDevice(k80, false);
    manager->InquiryDevice(master, false);
    StopManagerAndModel(manager);
}

void BM_ArveltSingleCardSqlite(benchmark::State& state) {
    bench::WithSqliteDatabase("arvelt", [&](const std::string& database) { LoadArvelt(state, database); });
}

void BM_ArveltSingleCardPostgres(benchmark::State& state) {
    bench::WithPostgresDatabase(state, "arvelt",
                                [&](const std::string& database) { LoadArvelt(state, database); });
}

void ArveltSizes(benchmark::internal::Benchmark* b) {
    b->Arg(bench::SizeOf(2000, 100));
    if (!bench::SmallestSizes()) b->Arg(16000);
}

} // namespace

BENCHMARK(BM_ArveltSingleCardSqlite)
    ->Apply(ArveltSizes)
    ->Iterations(3)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ArveltSingleCardPostgres)
    ->Apply(ArveltSizes)
    ->Iterations(3)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);
