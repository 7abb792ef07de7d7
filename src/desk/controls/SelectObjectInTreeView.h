#pragma once
// Moves the selected node of one tree of a two-tree selection frame to the other side: the frame is
// told of the node's object and of every parent that the move leaves empty, both trees are built again
// once, and then the moved node's neighbour is selected where it was (so that repeated clicks walk down
// the list) and the moved object on the other side.
#include <QtCore/QtGlobal>

class QTreeWidgetItem;

namespace kord {

class TframeSelect;
class TframeTreeView;
class TOBPersistent;

class TSelectObjectInTreeView {
public:
    // select: from the available tree to the selected one.
    TSelectObjectInTreeView(TframeSelect& frame, bool select);
    virtual ~TSelectObjectInTreeView();
    TSelectObjectInTreeView(const TSelectObjectInTreeView&) = delete;
    TSelectObjectInTreeView& operator=(const TSelectObjectInTreeView&) = delete;

    void Execute(TframeTreeView& availableTree, TframeTreeView& selectedTree);

    // The node of the tree that a command works on: the current node when it is selected, else the
    // first selected one; none without a selection.
    static QTreeWidgetItem* SelectedNode(const TframeTreeView& tree);

protected:
    // One object taken from the source tree: first the clicked node's (with the first-node flag set),
    // then that of each parent the move left empty.
    virtual void MoveObject(TOBPersistent* object);

    TframeSelect& GetFrame() const { return FFrame; }
    bool GetSelect() const { return FSelect; }
    bool GetFirstNode() const { return FFirstNode; }

private:
    TframeSelect& FFrame;
    bool FSelect;
    bool FFirstNode = true;
};

} // namespace kord
