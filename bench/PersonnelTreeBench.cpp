// Filling the desktop program's personnel tree for a staff of persons in groups of 100, each person with
// two cards, at two sizes in the same run: 5,000 and 50,000 persons with 10,000 and 100,000 cards
// (KORD_BENCH_SMALLEST=1: 50 and 500 persons). Beside each fill, interleaved, a bare QTreeWidget is
// filled with the same nodes, texts and icons in their final order, updates suspended, as a program that
// already knew the tree would fill it. Counters: vs_bare_small and vs_bare (the large size), the bare
// fill's time over the tree's (goal 0.5 or more); nodes_small and nodes; and touched_after_change, the
// nodes the tree touched when one person was renamed in a committed save and the model's change
// notification reached it (goal 1: the tree is never rebuilt for a change). The model lives in an
// in-memory storage; times are the CPU time of the benchmark's thread, on Qt's offscreen platform.
#include "BenchSize.h"
#include "TreeBench.h"
#include "core/database/objects/OBMemoryStorage.h"
#include "core/database/objects/OBTransaction.h"
#include "core/personnel/Card.h"
#include "core/personnel/CardIssue.h"
#include "core/personnel/Person.h"
#include "core/personnel/PersonGroup.h"
#include "desk/common/MainThreadDispatcher.h"
#include "desk/common/ObjectImages.h"
#include "desk/common/OperatorRights.h"
#include "desk/trees/framePersonnelView.h"

#include <QtCore/QCoreApplication>
#include <QtWidgets/QApplication>
#include <QtWidgets/QTreeWidget>

#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <map>
#include <memory>
#include <string>
#include <vector>

using namespace kord;

namespace {

const int32_t SmallPersonCount = bench::SizeOf(5000, 50);
const int32_t LargePersonCount = bench::SizeOf(50000, 500);
constexpr int32_t PersonsPerGroup = 100;
constexpr int32_t CardsPerPerson = 2;
constexpr int Rounds = 3;
// Large requests that settle the allocator after a tree of this size is freed.
constexpr int PersonnelSettleRequests = 128;

// One staff in a storage of its own, its collections the model's while it is current.
struct TPersonnelSite {
    explicit TPersonnelSite(int32_t personCount) {
        {
            TOBTransactionScope scope(Storage);
            Personnel = Collection<TCardHolderSet>(_CardHolder, false);
            Cards = Collection<TCardSet>(_Card, false);
            // Giving a card its holder records the issue.
            CardIssueHistory = TCardIssueSet::Create(&Storage);
            scope.Commit();
        }
        // One save per group: a transaction's own bookkeeping grows with what it holds.
        for (int32_t first = 0; first < personCount; first += PersonsPerGroup) {
            TOBTransactionScope scope(Storage);
            auto* group = TCardHolder::Create<TPersonGroup>(
                Personnel, "Department " + std::to_string(first / PersonsPerGroup), nullptr);
            for (int32_t p = first; p < first + PersonsPerGroup && p < personCount; ++p) {
                const std::string number = std::to_string(p);
                TPerson* person = TCardHolder::Create<TPerson>(Personnel, "Person " + number, group);
                for (int32_t c = 0; c < CardsPerPerson; ++c) {
                    char code[16];
                    std::snprintf(code, sizeof(code), "%010X",
                                  static_cast<unsigned>(p * CardsPerPerson + c + 1));
                    TCard* card = TCard::Create(Cards, "Card " + number + "." + std::to_string(c), code);
                    card->SetCardHolder(person);
                }
                Sample = person;
            }
            scope.Commit();
        }
    }

    ~TPersonnelSite() { Personnel = nullptr, Cards = nullptr, CardIssueHistory = nullptr; }

    template <class T>
    T* Collection(int32_t itemClassId, bool uniqueNames) {
        T* set = TModelSet::Create<T>(nullptr, itemClassId, uniqueNames);
        set->SetStorage(&Storage);
        return set;
    }

    TOBMemoryStorage Storage;
    TPerson* Sample = nullptr;
};

double PersonnelFillTree(std::unique_ptr<TframePersonnelView>& tree) {
    tree.reset();
    bench::SettleAllocator(PersonnelSettleRequests);
    const double start = bench::ThreadSeconds();
    tree = std::make_unique<TframePersonnelView>();
    tree->Activate();
    return bench::ThreadSeconds() - start;
}

void BM_PersonnelTreeFill(benchmark::State& state) {
    bench::DeskApplication();
    TMainThreadDispatcher dispatcher;
    OperatorRights().PermitEverything();
    std::map<int32_t, QIcon> icons;
    double ratios[2] = {0, 0};
    double fillMs[2] = {0, 0};
    double bareMs[2] = {0, 0};
    size_t nodeCounts[2] = {0, 0};
    int64_t touched = -1;
    for (auto _ : state) {
        for (int size = 0; size < 2; ++size) {
            TPersonnelSite site(size == 0 ? SmallPersonCount : LargePersonCount);
            QCoreApplication::sendPostedEvents();
            std::unique_ptr<TframePersonnelView> tree;
            PersonnelFillTree(tree);
            const std::vector<bench::TBareTreeNode> nodes = bench::BareTreeNodesOf(*tree);
            nodeCounts[size] = nodes.size();
            bench::FillBareTree(nodes, icons, PersonnelSettleRequests);
            double bare = 0;
            double ours = 0;
            for (int round = 0; round < Rounds; ++round) {
                bare += bench::FillBareTree(nodes, icons, PersonnelSettleRequests);
                ours += PersonnelFillTree(tree);
            }
            ratios[size] = bare / ours;
            fillMs[size] = ours / Rounds * 1e3;
            bareMs[size] = bare / Rounds * 1e3;
            if (size == 1) {
                const int64_t before = tree->GetNodeTouchCount();
                {
                    TOBTransactionScope scope(site.Storage);
                    site.Sample->SetName("Person renamed");
                    scope.Commit();
                }
                QCoreApplication::sendPostedEvents();
                QCoreApplication::processEvents();
                touched = tree->GetNodeTouchCount() - before;
                if (tree->FindNode(site.Sample)->text(0) != "Person renamed")
                    state.SkipWithError("the renamed person's node did not follow");
            }
            tree.reset();
            QCoreApplication::sendPostedEvents();
        }
    }
    OperatorRights().Clear();
    state.counters["vs_bare_small"] = ratios[0];
    state.counters["vs_bare"] = ratios[1];
    state.counters["fill_ms_small"] = fillMs[0];
    state.counters["bare_ms_small"] = bareMs[0];
    state.counters["fill_ms"] = fillMs[1];
    state.counters["bare_ms"] = bareMs[1];
    state.counters["nodes_small"] = static_cast<double>(nodeCounts[0]);
    state.counters["nodes"] = static_cast<double>(nodeCounts[1]);
    state.counters["touched_after_change"] = static_cast<double>(touched);
}
BENCHMARK(BM_PersonnelTreeFill)->Iterations(1)->Unit(benchmark::kMillisecond);

} // namespace
