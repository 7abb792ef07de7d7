// Lookups that event decoding and the time-and-attendance engines make for every event and every
// holder-day: a card by its code among 200,000 cards (as stored, and as a 26-bit reader reports it),
// and a holder's worktime scheme for a date among 100,000 holders. Objects without storage, as an
// editor's copies are; the sets are filled once per program run.
#include "BenchSize.h"
#include "core/personnel/Assignment.h"
#include "core/personnel/Card.h"
#include "core/personnel/Person.h"
#include "core/personnel/PersonGroup.h"
#include "core/personnel/WTScheme.h"

#include <benchmark/benchmark.h>

#include <cstdio>
#include <random>
#include <string>
#include <vector>

using namespace kord;

namespace {

const int32_t CardCount = bench::SizeOf(200000, 2000);
const int32_t HolderCount = bench::SizeOf(100000, 1000);
constexpr int32_t GroupSize = 100;
constexpr int32_t PeriodCount = 3;
constexpr double PeriodDays = 30;

std::string CodeOf(int32_t number) {
    char text[16];
    // Spread over the whole code range, so that codes share no long prefix.
    std::snprintf(text, sizeof(text), "%010X", static_cast<unsigned>(number) * 2654435761u % 0xFFFFFFFFu);
    return text;
}

struct TCardSite {
    TCardSet* Set = nullptr;
    std::vector<std::string> Codes;

    TCardSite() {
        Set = TCardSet::Create(nullptr, false);
        Codes.reserve(CardCount);
        for (int32_t i = 0; i < CardCount; ++i) {
            Codes.push_back(CodeOf(i));
            TCard* card = TCard::Create(nullptr, "Tessornet_01 card " + std::to_string(i), Codes.back());
            // Through the set's search for the card, as every add goes.
            Set->Add(card);
        }
    }
};

TCardSite& Site() {
    static TCardSite site;
    return site;
}

void BM_CardByCode(benchmark::State& state) {
    TCardSite& site = Site();
    std::mt19937 random(7);
    std::uniform_int_distribution<int32_t> pick(0, CardCount - 1);
    int64_t found = 0;
    for (auto _ : state) {
        TCard* card = site.Set->GetCardByCode(site.Codes[pick(random)]);
        found += card != nullptr;
        benchmark::DoNotOptimize(card);
    }
    if (found != state.iterations()) state.SkipWithError("a card was not found");
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_CardByCode);

// As a 26-bit reader reports a code: only its last six digits.
void BM_CardByReaderCode(benchmark::State& state) {
    TCardSite& site = Site();
    std::vector<std::string> reported;
    reported.reserve(CardCount);
    for (const std::string& code : site.Codes)
        reported.push_back(TCard::FormatCardCodeForReaderType(code, rt26Bit));
    const TReaderTypes readers = ReaderTypeBit(rt42Bit) | ReaderTypeBit(rt26Bit);
    std::mt19937 random(11);
    std::uniform_int_distribution<int32_t> pick(0, CardCount - 1);
    for (auto _ : state)
        benchmark::DoNotOptimize(site.Set->GetCardByCodeEx(reported[pick(random)], readers));
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_CardByReaderCode);

// 100,000 persons in groups of 100; each group has a scheme assigned for three consecutive periods.
struct THolderSite {
    std::vector<TPerson*> Holders;

    THolderSite() {
        Assignments = TAssignmentSet::Create(nullptr);
        TWTScheme* scheme = TModelObject::Create<TWTScheme>(nullptr, "Tessornet_01 shift");
        Holders.reserve(HolderCount);
        for (int32_t group = 0; group < HolderCount / GroupSize; ++group) {
            auto* department =
                TCardHolder::Create<TPersonGroup>(nullptr, "Department " + std::to_string(group), nullptr);
            std::vector<TAssignment*> periods;
            for (int32_t period = 0; period < PeriodCount; ++period)
                periods.push_back(TAssignment::Create(
                    Assignments, "Shift " + std::to_string(group) + "/" + std::to_string(period), scheme,
                    TInterval{period * PeriodDays, (period + 1) * PeriodDays}));
            for (int32_t i = 0; i < GroupSize; ++i) {
                TPerson* person = TCardHolder::Create<TPerson>(
                    nullptr, "Person " + std::to_string(Holders.size()), department);
                for (TAssignment* assignment : periods)
                    assignment->GetCardHolders()->Add(person);
                Holders.push_back(person);
            }
        }
    }
};

void BM_SchemeForDate(benchmark::State& state) {
    static THolderSite site;
    std::mt19937 random(13);
    std::uniform_int_distribution<int32_t> pick(0, HolderCount - 1);
    std::uniform_real_distribution<double> day(0, PeriodCount * PeriodDays + 10);
    for (auto _ : state) {
        TWTScheme* scheme = nullptr;
        TInterval interval;
        site.Holders[pick(random)]->GetWorktimeSchemeForDate(day(random), scheme, interval);
        benchmark::DoNotOptimize(scheme);
        benchmark::DoNotOptimize(interval);
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_SchemeForDate);

} // namespace
