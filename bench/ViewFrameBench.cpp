// The set frame of the object view window over the whole personnel, at two sizes in the same run:
// 5,000 and 50,000 cardholders in groups of 100 (KORD_BENCH_SMALLEST=1: 50 and 500). Three steps are
// timed, each beside the same step of a bare QAbstractTableModel over the same members in a QTableView
// (the names and the class's picture, sorted by precomputed keys of the frame's own collation, as a
// program that owned the rows would do it), the two sides interleaved: the first show (the list made, given
// the set and painted), sorting by the name column (painted), and scrolling from the top to the bottom a page
// at a time (each page painted). Counters: vs_bare_show, vs_bare_sort, vs_bare_scroll (the large size) and
// their _small forms, the bare side's time over the frame's (goal 0.5 or more each); rows_filled, the
// rows the frame filled for its first show of the large set (only those on screen). Times are the CPU
// time of the benchmark's thread, on Qt's offscreen platform; the model lives in an in-memory storage.
#include "BenchSize.h"
#include "TreeBench.h"
#include "core/database/objects/OBMemoryStorage.h"
#include "core/database/objects/OBTransaction.h"
#include "core/personnel/Person.h"
#include "core/personnel/PersonGroup.h"
#include "desk/common/MainThreadDispatcher.h"
#include "desk/common/ObjectImages.h"
#include "desk/common/OperatorRights.h"
#include "desk/views/ListItemObjectSet.h"
#include "desk/views/frameViewSet.h"

#include <QtCore/QAbstractTableModel>
#include <QtCore/QCollator>
#include <QtCore/QCoreApplication>
#include <QtWidgets/QApplication>
#include <QtWidgets/QHeaderView>
#include <QtWidgets/QScrollBar>
#include <QtWidgets/QTableView>
#include <QtWidgets/QTreeView>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdlib>
#include <ctime>
#include <memory>
#include <numeric>
#include <string>
#include <vector>

using namespace kord;

namespace {

const int32_t SmallHolderCount = bench::SizeOf(5000, 50);
const int32_t LargeHolderCount = bench::SizeOf(50000, 500);
constexpr int32_t HoldersPerGroup = 100;
constexpr int Rounds = 3;
// The list's size on screen: about 30 rows.
constexpr int ViewWidth = 400;
constexpr int ViewHeight = 600;

// The personnel in a storage of its own, the model's collection while it is current.
struct TViewFrameSite {
    explicit TViewFrameSite(int32_t holderCount) {
        {
            TOBTransactionScope scope(Storage);
            Personnel = TModelSet::Create<TCardHolderSet>(nullptr, _CardHolder, false);
            Personnel->SetStorage(&Storage);
            scope.Commit();
        }
        // Numbers in descending order: sorting by name has work to do.
        for (int32_t first = 0; first < holderCount; first += HoldersPerGroup) {
            TOBTransactionScope scope(Storage);
            auto* group = TCardHolder::Create<TPersonGroup>(
                Personnel, "Department " + std::to_string(first / HoldersPerGroup), nullptr);
            for (int32_t p = first; p < first + HoldersPerGroup && p < holderCount; ++p)
                TCardHolder::Create<TPerson>(Personnel, "Person " + std::to_string(holderCount - p), group);
            scope.Commit();
        }
    }
    ~TViewFrameSite() { Personnel = nullptr; }

    TOBMemoryStorage Storage;
};

// The bare side: the members and their names, one picture per class, ordered by collation keys.
class TBareHolderModel : public QAbstractTableModel {
public:
    explicit TBareHolderModel(TModelSet& set) {
        Rows.reserve(static_cast<size_t>(set.GetCount()));
        for (int32_t i = 0; i < set.GetCount(); ++i)
            if (auto* object = dynamic_cast<TModelObject*>(set.GetItems(i))) Rows.push_back(object);
    }
    int rowCount(const QModelIndex& parent) const override {
        return parent.isValid() ? 0 : static_cast<int>(Rows.size());
    }
    int columnCount(const QModelIndex& parent) const override { return parent.isValid() ? 0 : 1; }
    QVariant data(const QModelIndex& index, int role) const override {
        const TModelObject* object = Rows[static_cast<size_t>(index.row())];
        if (role == Qt::DisplayRole) return QString::fromStdString(object->GetName());
        if (role == Qt::DecorationRole) return ImageIcon(GetClassImageIndex(object->GetClassId()));
        return {};
    }
    QVariant headerData(int section, Qt::Orientation orientation, int role) const override {
        if (section == 0 && orientation == Qt::Horizontal && role == Qt::DisplayRole)
            return QString("Objects");
        return {};
    }
    void sort(int /*column*/, Qt::SortOrder order) override {
        emit layoutAboutToBeChanged();
        const QCollator collator = ListItemCollator();
        std::vector<QCollatorSortKey> keys;
        keys.reserve(Rows.size());
        for (const TModelObject* object : Rows)
            keys.push_back(collator.sortKey(QString::fromStdString(object->GetName())));
        std::vector<uint32_t> order_(Rows.size());
        std::iota(order_.begin(), order_.end(), 0u);
        std::stable_sort(order_.begin(), order_.end(),
                         [&](uint32_t a, uint32_t b) { return keys[a].compare(keys[b]) < 0; });
        if (order == Qt::DescendingOrder) std::reverse(order_.begin(), order_.end());
        std::vector<TModelObject*> sorted(Rows.size());
        for (size_t i = 0; i < order_.size(); ++i)
            sorted[i] = Rows[order_[i]];
        Rows.swap(sorted);
        emit layoutChanged();
    }

    std::vector<TModelObject*> Rows;
};

struct TViewFrameTimes {
    double Show = 0;
    double Sort = 0;
    double Scroll = 0;
};

// Every page from the top to the bottom, each painted.
void ViewFrameScrollThrough(QAbstractItemView& view) {
    QScrollBar* bar = view.verticalScrollBar();
    const int step = std::max(1, bar->pageStep());
    for (int value = 0;; value += step) {
        bar->setValue(std::min(value, bar->maximum()));
        view.viewport()->repaint();
        if (value >= bar->maximum()) break;
    }
}

TViewFrameTimes ViewFrameBare(TModelSet& set) {
    TViewFrameTimes times;
    double start = bench::ThreadSeconds();
    QTableView view;
    view.verticalHeader()->hide();
    view.setShowGrid(false);
    view.setSelectionBehavior(QAbstractItemView::SelectRows);
    view.horizontalHeader()->setStretchLastSection(true);
    view.resize(ViewWidth, ViewHeight);
    TBareHolderModel model(set);
    view.setModel(&model);
    view.show();
    // Shown on screen and painted.
    QCoreApplication::processEvents();
    times.Show = bench::ThreadSeconds() - start;
    start = bench::ThreadSeconds();
    model.sort(0, Qt::AscendingOrder);
    view.viewport()->repaint();
    times.Sort = bench::ThreadSeconds() - start;
    start = bench::ThreadSeconds();
    ViewFrameScrollThrough(view);
    times.Scroll = bench::ThreadSeconds() - start;
    return times;
}

TViewFrameTimes ViewFrameOurs(TModelSet& set, int64_t* filledRows = nullptr) {
    TViewFrameTimes times;
    double start = bench::ThreadSeconds();
    TframeViewSet frame;
    frame.resize(ViewWidth, ViewHeight);
    frame.show();
    frame.SetObject(&set);
    QCoreApplication::processEvents();
    times.Show = bench::ThreadSeconds() - start;
    if (filledRows) *filledRows = frame.GetFilledRowCount();
    start = bench::ThreadSeconds();
    frame.Sort(0, sdAscending);
    frame.GetListControl()->viewport()->repaint();
    times.Sort = bench::ThreadSeconds() - start;
    start = bench::ThreadSeconds();
    ViewFrameScrollThrough(*frame.GetListControl());
    times.Scroll = bench::ThreadSeconds() - start;
    return times;
}

void BM_ViewFrameCardHolderSet(benchmark::State& state) {
    bench::DeskApplication();
    TMainThreadDispatcher dispatcher;
    OperatorRights().PermitEverything();
    TViewFrameTimes ratios[2];
    TViewFrameTimes oursMs[2];
    TViewFrameTimes bareMs[2];
    int64_t filledRows = 0;
    for (auto _ : state) {
        for (int size = 0; size < 2; ++size) {
            TViewFrameSite site(size == 0 ? SmallHolderCount : LargeHolderCount);
            QCoreApplication::sendPostedEvents();
            // One round of each side first, so that neither pays for pictures and fonts made once.
            ViewFrameBare(*Personnel);
            ViewFrameOurs(*Personnel, size == 1 ? &filledRows : nullptr);
            TViewFrameTimes bare;
            TViewFrameTimes ours;
            for (int round = 0; round < Rounds; ++round) {
                const TViewFrameTimes b = ViewFrameBare(*Personnel);
                const TViewFrameTimes o = ViewFrameOurs(*Personnel);
                bare.Show += b.Show, bare.Sort += b.Sort, bare.Scroll += b.Scroll;
                ours.Show += o.Show, ours.Sort += o.Sort, ours.Scroll += o.Scroll;
                QCoreApplication::sendPostedEvents();
            }
            ratios[size] = {bare.Show / ours.Show, bare.Sort / ours.Sort, bare.Scroll / ours.Scroll};
            oursMs[size] = {ours.Show / Rounds * 1e3, ours.Sort / Rounds * 1e3, ours.Scroll / Rounds * 1e3};
            bareMs[size] = {bare.Show / Rounds * 1e3, bare.Sort / Rounds * 1e3, bare.Scroll / Rounds * 1e3};
        }
    }
    OperatorRights().Clear();
    for (int size = 0; size < 2; ++size) {
        const std::string suffix = size == 0 ? "_small" : "";
        state.counters["vs_bare_show" + suffix] = ratios[size].Show;
        state.counters["vs_bare_sort" + suffix] = ratios[size].Sort;
        state.counters["vs_bare_scroll" + suffix] = ratios[size].Scroll;
        state.counters["show_ms" + suffix] = oursMs[size].Show;
        state.counters["bare_show_ms" + suffix] = bareMs[size].Show;
        state.counters["sort_ms" + suffix] = oursMs[size].Sort;
        state.counters["bare_sort_ms" + suffix] = bareMs[size].Sort;
        state.counters["scroll_ms" + suffix] = oursMs[size].Scroll;
        state.counters["bare_scroll_ms" + suffix] = bareMs[size].Scroll;
    }
    state.counters["rows_filled"] = static_cast<double>(filledRows);
}
BENCHMARK(BM_ViewFrameCardHolderSet)->Iterations(1)->Unit(benchmark::kMillisecond);

} // namespace
