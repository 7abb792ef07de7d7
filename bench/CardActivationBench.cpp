// One card activated on N simulated Corra controllers by the card activation server, from Activate to
// its completion callback (a driver operation per controller, each report stored in a transaction of
// its own, the card's loaded controllers kept), beside the same N temporary-card writes handed to the
// native library alone on the same connections in the same run (one task and job per controller,
// finished when every job has finished). Iterations interleave the two. Counters: bare_s (the library's
// time) and vs_bare (the library's time over the server's). SQLite in a temporary folder.
#include "BenchDatabase.h"
#include "BenchSize.h"
#include "ManagerBench.h"
#include "core/database/OBClient.h"
#include "core/database/objects/OBShortSet.h"
#include "core/database/objects/OBTransaction.h"
#include "core/database/storage/OBADOStorage.h"
#include "core/hardware/Controller.h"
#include "core/hardware/ControllerLoadedElement.h"
#include "core/hardware/Host.h"
#include "core/hardware/Port.h"
#include "core/model/Root.h"
#include "core/personnel/AccessGroup.h"
#include "core/personnel/Card.h"
#include "core/personnel/CardHolder.h"
#include "core/personnel/Person.h"
#include "hwapi/simulator/Simulator.h"
#include "link/corra/95Driver.h"
#include "link/framework/DeviceDriverData.h"
#include "link/framework/DriverSet.h"
#include "link/framework/DriverTable.h"
#include "link/framework/DriverUnit.h"
#include "link/managers/CardActivationServer.h"
#include "link/tables/CorraTables.h"
#include "link/wire/QhxConnectionManager.h"

#include <benchmark/benchmark.h>

#include <atomic>
#include <chrono>
#include <future>
#include <thread>

using namespace kord;
using namespace kord::bench;

namespace {

// The Corra driver under a name and with card limits of its own, fixed here in the constructor;
// ActivateOnControllers creates it in Drivers and makes every controller through it.
class TBenchCorraDriver : public T95Driver {
public:
    TBenchCorraDriver() : T95Driver("Kelm-B5 device driver", CorraTypeCode, "Kelm-B5") {
        FMaxCards = 1000;
        FTemporaryCardMaximalCount = 100;
    }
};

// Runs once per size, in one process, so it builds the manager, model and simulator from nothing
// and takes them all down at its end. A failure therefore never returns early: it marks the state
// and falls through to the shutdown.
void ActivateOnControllers(benchmark::State& state, const std::string& connectionString) {
    const int count = static_cast<int>(state.range(0));
    TOBADOStorage::SetServiceAccount({"tester", "secret"});
    auto manager = StartLoopbackManager(TQhxNativeMdDeviceSerial{{0x4B, 0x0D, 0x0D, 0x0D, 0x0D, 0x0D}},
                                        BenchInstallationKey, {{"RequestTimeoutMs", "1000"}});
    manager->SetControllerHooks({});
    auto driver = TDeviceDriver::Create<TBenchCorraDriver>(Drivers);
    RegisterStaticDrivers(*Drivers);
    RegisterHostDrivers(*Drivers);
    DatabaseClient().Connect("tester", "secret", connectionString);
    auto& storage = DatabaseClient().GetStorage();
    EnableDeviceManagement = true;
    qhx::TSimulator simulator;
    // Parallel lists: the controller at an index of one belongs to the simulated one at the same
    // index of the other.
    std::vector<TController*> controllers;
    std::vector<int> sims;
    TCard* card = nullptr;
    {
        TWindowNotifierLock notifications;
        TOBTransactionScope transaction(storage);
        Root().Initialize(storage);
        TPort* ethernet = AddHostEthernet();
        TPerson* person = TCardHolder::Create<TPerson>(Personnel, "Tessornet_01 holder", nullptr);
        for (int i = 0; i < count; ++i) {
            // The index split into two bytes keeps serials distinct. For i = 199, high is 00 and
            // low is C7: the simulator gets 4B 00 00 00 C7 03 and the model "4B000000C703". Both
            // forms must name the same serial.
            const auto low = static_cast<uint8_t>(i & 0xFF), high = static_cast<uint8_t>(i >> 8);
            sims.push_back(simulator.AddController(CorraTypeCode, {0x4B, 0, 0, high, low, 0x03}, false,
                                                   BenchInstallationKey));
            auto* corra = dynamic_cast<TController*>(
                driver->CreateDevice("Tessornet_" + std::to_string(i + 1), ethernet, 0, 0, 0x0220));
            driver->CreatePorts(corra);
            // Twelve hexadecimal digits and the terminating zero.
            char serial[13];
            std::snprintf(serial, sizeof serial, "4B0000%02X%02X03", high, low);
            corra->SetSerial(serial);
            corra->SetInquiryPeriod(60000);
            corra->SetTimeZone("Europe/Berlin");
            controllers.push_back(corra);
            // The card reaches its controllers through its holder's access, so each controller is
            // added there; one left out would not belong to the card's work.
            person->GetAccess()->GetLoadedElements()->Add(
                TControllerLoadedElement::Create(&storage, corra, 0, 0));
        }
        card = TCard::Create(Cards, "Tessornet_01 card", "0A0B0C0D0E");
        card->SetCardType(ctEnabled);
        card->SetCardHolder(person);
        transaction.Commit();
    }
    // Only after the commit above, when the model is complete, does the manager start on the
    // controllers.
    for (int i = 0; i < count; ++i) {
        manager->InquiryDevice(controllers[static_cast<std::size_t>(i)], true);
        PointAtManager(*manager, simulator, sims[static_cast<std::size_t>(i)]);
    }
    const std::vector<QhxHandle> handles =
        NativeHandles(*manager, std::vector<TDevice*>(controllers.begin(), controllers.end()));
    auto server = TCardActivationServer::Create();
    // Set by the completion callback and read by the waiting thread. The result is stored before
    // the count rises, so whoever sees the new count also sees that activation's result.
    std::atomic<int> completions{0};
    std::atomic<bool> success{false};
    // the library's own record of the card, as the driver sends it
    std::vector<uint8_t> record;
    {
        // Built once, outside the timed part, from the first controller; the same bytes serve all
        // of them, as they are set up alike.
        TDatabaseClientLock client;
        record = TQhxTableUploads::MakeTemporaryCardRecords(controllers.front(), {card}, true);
    }
    // Returns whether the completion came in time, not whether it succeeded: callers check success
    // as well. The count is taken before Activate, so even a completion that comes at once is
    // noticed.
    const auto activate = [&] {
        const int before = completions.load();
        {
            TWindowNotifierLock notifications;
            TOBTransactionScope transaction(storage);
            TOBShortSet* cards = TOBShortSet::Create(&storage, _Card);
            cards->Add(card);
            server->Activate(cards, {}, [&](void*, bool ok) {
                success = ok;
                ++completions;
            });
            cards->Destroy();
            transaction.Commit();
        }
        // Waits outside the block, with the transaction committed and the notification lock
        // released.
        return WaitUntil([&] { return completions.load() > before; });
    };
    std::atomic<int> bareFinished{0};
    // The count starts again at zero, so a run must not begin while jobs of the previous one are
    // still open. The jobs refer to locals of this function, which outlive them because the
    // manager is stopped before it returns.
    const auto bare = [&] {
        bareFinished = 0;
        RunOnManager(*manager, [&] {
            for (QhxHandle handle : handles) {
                const QhxHandle command =
                    manager->Sessions().GetDeviceRecord(handle)->Slots[0].CommandProtocol;
                const QhxHandle task =
                    QhxApiCorraMcTaskCardTemporaryAddEx_Create(command, 0, record.data(), 1, 0);
                // Every finished job counts, whatever result it reports.
                manager->AddJob(QhxApiMcJob_Create(task), [&](bool) { ++bareFinished; });
            }
        });
        return WaitUntil([&] { return bareFinished.load() == count; });
    };
    // warming up: every controller heard and loaded once both ways
    if (!WaitConnected(*manager, handles) || !activate() || !success || !bare()) {
        state.SkipWithError("the controllers were not all served");
        for (auto _ : state) {}
    } else {
        double serverSeconds = 0, bareSeconds = 0;
        for (auto _ : state) {
            const auto start = std::chrono::steady_clock::now();
            const bool done = activate();
            const auto middle = std::chrono::steady_clock::now();
            const bool bareDone = bare();
            const auto end = std::chrono::steady_clock::now();
            // Leaves the loop before the sums are touched, so the counters hold whole iterations
            // only.
            if (!done || !success || !bareDone) {
                state.SkipWithError("a run did not complete");
                break;
            }
            serverSeconds += ElapsedSeconds(middle - start);
            bareSeconds += ElapsedSeconds(end - middle);
            // The reported time is the activation alone; the bare run shows only in the counters.
            state.SetIterationTime(ElapsedSeconds(middle - start));
        }
        // The sum is divided by the iterations: 0.5 s over 5 gives 0.1. The ratio below needs no
        // such division, being one of two sums: 0.5 s bare over 2 s of the server gives 0.25. It
        // stays 0 if the first iteration failed.
        state.counters["bare_s"] = benchmark::Counter(bareSeconds, benchmark::Counter::kAvgIterations);
        state.counters["vs_bare"] = serverSeconds > 0 ? bareSeconds / serverSeconds : 0;
    }
    // The server goes first, while the manager, controllers and storage it was used with still
    // exist; then the inquiries end, and the manager and model go last.
    server.reset();
    for (TController* corra : controllers)
        manager->InquiryDevice(corra, false);
    EnableDeviceManagement = false;
    StopManagerAndModel(manager);
}

void BM_CardActivationSqlite(benchmark::State& state) {
    bench::WithSqliteDatabase("cardactivation",
                              [&](const std::string& database) { ActivateOnControllers(state, database); });
}

} // namespace

// The sizes are chosen when the program's statics are set up, so KORD_BENCH_SMALLEST must be in
// the environment at the start: 20 and 200 controllers five times each, or 5 and 20 once.
BENCHMARK(BM_CardActivationSqlite)
    ->Arg(bench::SizeOf(20, 5))
    ->Arg(bench::SizeOf(200, 20))
    ->Iterations(bench::SizeOf(5, 1))
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);
