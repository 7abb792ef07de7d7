// What the desktop benchmarks share: the one application object on Qt's offscreen platform, the
// benchmark thread's CPU clock, and a bare QTreeWidget filled with a frame's nodes in their final order,
// as a program that already knew the tree would fill it.
#pragma once

#include "desk/common/ObjectImages.h"
#include "desk/controls/frameTreeView.h"

#include <QtCore/QCoreApplication>
#include <QtGui/QIcon>
#include <QtWidgets/QApplication>
#include <QtWidgets/QTreeWidget>
#include <QtWidgets/QTreeWidgetItemIterator>

#include <benchmark/benchmark.h>

#include <cstdlib>
#include <ctime>
#include <map>
#include <vector>

namespace kord::bench {

// The program's one application object: another desktop benchmark may have made it already.
inline void DeskApplication() {
    if (QCoreApplication::instance()) return;
    static int argc = 1;
    static char name[] = "kord_bench";
    static char* argv[] = {name, nullptr};
    setenv("QT_QPA_PLATFORM", "offscreen", 0);
    new QApplication(argc, argv);
}

inline double ThreadSeconds() {
    timespec now{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) * 1e-9;
}

// The allocator merges and sorts the small blocks freed since its last large request when the next
// ones come, at most some thousands per request: the first requests after a tree is destroyed pay for
// the freed nodes. Made before either timer starts, so that neither fill pays for the destruction of
// the tree before it; a larger tree needs more requests.
inline void SettleAllocator(int largeRequests) {
    constexpr size_t LargeRequest = 64 * 1024; // above the small bins, below the mapping threshold
    for (int i = 0; i < largeRequests; ++i) {
        void* block = std::malloc(LargeRequest);
        benchmark::DoNotOptimize(block);
        std::free(block);
    }
}

// The nodes of a filled tree in their final order: parent's index (-1 for the root level), text, icon.
struct TBareTreeNode {
    int Parent;
    QString Text;
    int32_t Image;
};

inline std::vector<TBareTreeNode> BareTreeNodesOf(TframeTreeView& frame) {
    QTreeWidget& tree = *frame.GetTreeControl();
    std::vector<TBareTreeNode> nodes;
    std::map<const QTreeWidgetItem*, int> indexes;
    for (QTreeWidgetItemIterator it(&tree); *it; ++it) {
        const QTreeWidgetItem* item = *it;
        const int parent = item->parent() ? indexes.at(item->parent()) : -1;
        indexes[item] = static_cast<int>(nodes.size());
        // A text of its own: one shared with the tree would keep blocks alive all over the freed tree.
        const QString text = item->text(0);
        nodes.push_back({parent, QString(text.constData(), text.size()), frame.GetNodeImageIndex(*it)});
    }
    return nodes;
}

// The bare fill's CPU time; icons are made once per picture, as the frame does.
inline double FillBareTree(const std::vector<TBareTreeNode>& nodes, std::map<int32_t, QIcon>& icons,
                           int settleRequests) {
    SettleAllocator(settleRequests);
    const double start = ThreadSeconds();
    QTreeWidget tree;
    tree.setHeaderHidden(true);
    tree.setUniformRowHeights(true);
    tree.setUpdatesEnabled(false);
    std::vector<QTreeWidgetItem*> items;
    items.reserve(nodes.size());
    for (const TBareTreeNode& node : nodes) {
        auto* item = new QTreeWidgetItem;
        item->setText(0, node.Text);
        auto icon = icons.find(node.Image);
        if (icon == icons.end()) icon = icons.emplace(node.Image, ImageIcon(node.Image)).first;
        item->setIcon(0, icon->second);
        if (node.Parent < 0)
            tree.addTopLevelItem(item);
        else
            items[static_cast<size_t>(node.Parent)]->addChild(item);
        items.push_back(item);
    }
    tree.setUpdatesEnabled(true);
    return ThreadSeconds() - start;
}

} // namespace kord::bench
