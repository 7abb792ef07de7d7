// One click of the personnel selection frame over a staff of 50,000 persons in groups of 100
// (KORD_BENCH_SMALLEST=1: 500): a group moved to the selected side and back, each move rebuilding both
// trees. Beside it, in the same run, a bare QTreeWidget is filled with the nodes both trees show after
// the click, updates suspended. Counters: vs_bare, the bare fill's time over the click's (goal 0.5 or
// more); click_ms, bare_ms and nodes. The model lives in an in-memory storage; times are the CPU time
// of the benchmark's thread, on Qt's offscreen platform.
#include "BenchSize.h"
#include "TreeBench.h"
#include "core/database/objects/OBMemoryStorage.h"
#include "core/database/objects/OBTransaction.h"
#include "core/personnel/Person.h"
#include "core/personnel/PersonGroup.h"
#include "desk/common/MainThreadDispatcher.h"
#include "desk/common/OperatorRights.h"
#include "desk/controls/frameTreeView.h"
#include "desk/trees/framePersonnelSelect.h"
#include "desk/trees/framePersonnelView.h"

#include <QtCore/QCoreApplication>
#include <QtWidgets/QToolButton>
#include <QtWidgets/QTreeWidget>

#include <benchmark/benchmark.h>

#include <map>
#include <memory>
#include <string>
#include <vector>

using namespace kord;

namespace {

const int32_t SelectPersonCount = bench::SizeOf(50000, 500);
constexpr int32_t SelectPersonsPerGroup = 100;
constexpr int SelectRounds = 3;
constexpr int SelectSettleRequests = 128;

// One staff in a storage of its own, its collection the model's while it is current.
struct TSelectSite {
    explicit TSelectSite(int32_t personCount) {
        {
            TOBTransactionScope scope(Storage);
            Personnel = TModelSet::Create<TCardHolderSet>(nullptr, _CardHolder, false);
            Personnel->SetStorage(&Storage);
            scope.Commit();
        }
        for (int32_t first = 0; first < personCount; first += SelectPersonsPerGroup) {
            TOBTransactionScope scope(Storage);
            auto* group = TCardHolder::Create<TPersonGroup>(
                Personnel, "Department " + std::to_string(first / SelectPersonsPerGroup), nullptr);
            for (int32_t p = first; p < first + SelectPersonsPerGroup && p < personCount; ++p)
                TCardHolder::Create<TPerson>(Personnel, "Person " + std::to_string(p), group);
            if (!Moved) Moved = group;
            scope.Commit();
        }
    }
    ~TSelectSite() { Personnel = nullptr; }

    TOBMemoryStorage Storage;
    TPersonGroup* Moved = nullptr;
};

// The nodes of both trees, the selected tree's after the available one's.
std::vector<bench::TBareTreeNode> BothTreesNodes(TframePersonnelSelect& frame) {
    std::vector<bench::TBareTreeNode> nodes = bench::BareTreeNodesOf(*frame.framePersonnelUnselected);
    const int offset = static_cast<int>(nodes.size());
    for (bench::TBareTreeNode node : bench::BareTreeNodesOf(*frame.framePersonnelSelected)) {
        if (node.Parent >= 0) node.Parent += offset;
        nodes.push_back(node);
    }
    return nodes;
}

double Click(TframePersonnelSelect& frame, bool select) {
    TframePersonnelView& source = select ? *frame.framePersonnelUnselected : *frame.framePersonnelSelected;
    bench::SettleAllocator(SelectSettleRequests);
    const double start = bench::ThreadSeconds();
    frame.btnSelectOnePersonClick(select ? frame.btnSelectOnePerson : frame.btnUnselectOnePerson);
    const double spent = bench::ThreadSeconds() - start;
    benchmark::DoNotOptimize(source.GetTreeControl()->topLevelItemCount());
    return spent;
}

void BM_PersonnelSelectClick(benchmark::State& state) {
    bench::DeskApplication();
    TMainThreadDispatcher dispatcher;
    OperatorRights().PermitEverything();
    std::map<int32_t, QIcon> icons;
    double clickMs = 0, bareMs = 0, ratio = 0;
    size_t nodeCount = 0;
    for (auto _ : state) {
        TSelectSite site(SelectPersonCount);
        QCoreApplication::sendPostedEvents();
        TModelSet* target = TModelSet::Create(nullptr, _ModelObject, false);
        TframePersonnelSelect frame;
        frame.SetTargetSet(target);
        double clicks = 0, bare = 0;
        int count = 0;
        for (int round = 0; round < SelectRounds; ++round)
            for (bool select : {true, false}) {
                TframePersonnelView& source =
                    select ? *frame.framePersonnelUnselected : *frame.framePersonnelSelected;
                source.SelectObject(site.Moved);
                clicks += Click(frame, select);
                const std::vector<bench::TBareTreeNode> nodes = BothTreesNodes(frame);
                nodeCount = nodes.size();
                bare += bench::FillBareTree(nodes, icons, SelectSettleRequests);
                ++count;
            }
        if (frame.GetSelection()->GetCount() != 0) state.SkipWithError("the group did not come back");
        clickMs = clicks / count * 1e3;
        bareMs = bare / count * 1e3;
        ratio = bare / clicks;
        frame.SetTargetSet(nullptr);
        target->Clear();
        target->Destroy();
    }
    OperatorRights().Clear();
    state.counters["vs_bare"] = ratio;
    state.counters["click_ms"] = clickMs;
    state.counters["bare_ms"] = bareMs;
    state.counters["nodes"] = static_cast<double>(nodeCount);
}
BENCHMARK(BM_PersonnelSelectClick)->Iterations(1)->Unit(benchmark::kMillisecond);

} // namespace
