/*
 * Carries one move between the two trees: the selected node is taken out of the source, each
 * object removed with it is reported to MoveObject, the frame rebuilds its views, and both
 * selections are then set by object.
 */
#include "desk/controls/SelectObjectInTreeView.h"

#include "desk/controls/frameSelect.h"
#include "desk/controls/frameTreeView.h"

#include <QtWidgets/QTreeWidget>

namespace kord {

TSelectObjectInTreeView::TSelectObjectInTreeView(TframeSelect& frame, bool select)
    : FFrame(frame), FSelect(select) {}

TSelectObjectInTreeView::~TSelectObjectInTreeView() = default;

QTreeWidgetItem* TSelectObjectInTreeView::SelectedNode(const TframeTreeView& tree) {
    QTreeWidget* control = tree.GetTreeControl();
    QTreeWidgetItem* node = control->currentItem();
    if (node && node->isSelected()) return node;
    const QList<QTreeWidgetItem*> selected = control->selectedItems();
    return selected.isEmpty() ? nullptr : selected.first();
}

void TSelectObjectInTreeView::Execute(TframeTreeView& availableTree, TframeTreeView& selectedTree) {
    TframeTreeView& source = FSelect ? availableTree : selectedTree;
    TframeTreeView& target = FSelect ? selectedTree : availableTree;
    QTreeWidgetItem* node = SelectedNode(source);
    if (!node) return;
    // Both objects are read while the node is still in the tree; after the removal and the rebuild
    // only objects can find the places again.
    TOBPersistent* moved = source.GetNodeObject(node);
    TOBPersistent* neighbour = source.GetNeighbourObject(node);
    source.RemoveNodeAndEmptyParents(node, [this](TOBPersistent* object) { MoveObject(object); });
    FFrame.RefreshViews();
    source.SelectObject(neighbour);
    target.SelectObject(moved);
    // Told last, so that listeners find both selections already set.
    FFrame.DoChange();
}

void TSelectObjectInTreeView::MoveObject(TOBPersistent* /*object*/) {
    // The flag is not raised again, so an override that asks GetFirstNode must do so before
    // calling this.
    FFirstNode = false;
}

} // namespace kord
