// A batch of new cards made by the card creation wizard's save (names made unique, each code looked up
// in the reader forms of the types in use, every card given its holder and attributes, one commit) on a
// database that already holds 50,000 cards, beside a bare loop that makes the same number of cards
// through the model in one transaction without those checks, in the same run; the iterations interleave
// the two. Counters: bare_s (the bare loop's time) and vs_bare (the bare loop's time over the wizard's;
// goal 0.5 or more); the two sizes show whether the time grows faster than the batch. SQLite in a
// temporary folder, on Qt's offscreen platform.
#include "BenchDatabase.h"
#include "BenchSize.h"
#include "TreeBench.h"
#include "core/database/OBClient.h"
#include "core/database/objects/OBTransaction.h"
#include "core/database/storage/OBADOStorage.h"
#include "core/hardware/Host.h"
#include "core/model/Root.h"
#include "core/personnel/Card.h"
#include "core/personnel/Person.h"
#include "desk/editors/CreationData.h"
#include "desk/editors/frmWizardCreateCard.h"
#include "link/framework/DriverSet.h"
#include "link/framework/DriverTable.h"
#include "link/framework/DriverUnit.h"

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>

using namespace kord;
using namespace kord::bench;

namespace {

const int32_t ExistingCards = bench::SizeOf(50000, 500);

std::string Code(int64_t value) {
    char text[16];
    std::snprintf(text, sizeof text, "%010llX", static_cast<unsigned long long>(value));
    return text;
}

void MakeBatches(benchmark::State& state, const std::string& connectionString) {
    const auto count = static_cast<int32_t>(state.range(0));
    DeskApplication();
    TOBADOStorage::SetServiceAccount({"tester", "secret"});
    StartDriverUnit();
    RegisterStaticDrivers(*Drivers);
    RegisterHostDrivers(*Drivers);
    DatabaseClient().Connect("tester", "secret", connectionString);
    auto& storage = DatabaseClient().GetStorage();
    TCardHolder* holder = nullptr;
    {
        TWindowNotifierLock notifications;
        TOBTransactionScope transaction(storage);
        Root().Initialize(storage);
        THost::Create(Devices, "Tessornet_01 host", nullptr, nullptr, 0, 0, -1);
        holder = TCardHolder::Create<TPerson>(Personnel, "Tessornet_01 holder", nullptr);
        // Facility 200 onward: out of the batches' way.
        for (int32_t i = 0; i < ExistingCards; ++i)
            TCard::Create(Cards, "Tessornet_01 card " + std::to_string(i), Code(200 * 65536 + i));
        transaction.Commit();
    }
    // Each iteration's batches start at a facility of their own: every card is new.
    int facility = 0;
    double wizardSeconds = 0, bareSeconds = 0;
    for (auto _ : state) {
        TCreationData_Card data(holder);
        data.Method = ccmBatch;
        data.BatchFirstCode = std::to_string(facility++) + ",0";
        data.BatchCount = count;
        data.PIN = "4711";
        const auto start = std::chrono::steady_clock::now();
        const size_t made = TfrmWizardCreateCard::CreateCards(data).size();
        const auto middle = std::chrono::steady_clock::now();
        {
            TWindowNotifierLock notifications;
            TOBTransactionScope transaction(storage);
            const int64_t first = int64_t{facility++} * 65536;
            for (int32_t i = 0; i < count; ++i) {
                TCard* card = TCard::Create(Cards, "Bare " + std::to_string(first + i), Code(first + i));
                card->SetCardHolder(holder);
                card->SetPIN("4711");
                card->SetCardType(ctEnabled);
            }
            transaction.Commit();
        }
        const auto end = std::chrono::steady_clock::now();
        if (made != static_cast<size_t>(count)) {
            state.SkipWithError("the batch was not made whole");
            break;
        }
        wizardSeconds += std::chrono::duration<double>(middle - start).count();
        bareSeconds += std::chrono::duration<double>(end - middle).count();
        state.SetIterationTime(std::chrono::duration<double>(middle - start).count());
    }
    state.counters["bare_s"] = benchmark::Counter(bareSeconds, benchmark::Counter::kAvgIterations);
    state.counters["vs_bare"] = wizardSeconds > 0 ? bareSeconds / wizardSeconds : 0;
    state.SetItemsProcessed(state.iterations() * count);
    {
        TWindowNotifierLock notifications;
        Root().Reset();
    }
    DatabaseClient().Disconnect();
    EndDriverUnit();
}

void BM_CardBatchSqlite(benchmark::State& state) {
    bench::WithSqliteDatabase("cardbatch",
                              [&](const std::string& database) { MakeBatches(state, database); });
}

} // namespace

BENCHMARK(BM_CardBatchSqlite)
    ->Arg(bench::SizeOf(4096, 256))
    ->Arg(bench::SizeOf(65536, 4096))
    ->Iterations(bench::SizeOf(2, 1))
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);
