/*
 * Moves event messages between a tree of available ones and a tree of selected ones. The selection
 * set is the only record of what is chosen: both trees ask AcceptNode, which places a message by
 * whether the set contains it. The buttons and double clicks therefore change the set, rebuild
 * both trees and then call DoChange. Without a target set these handlers do nothing.
 */
#include "desk/trees/frameMessagesSelect.h"

#include "core/events/EventMessage.h"
#include "core/events/EventMessageGroup.h"
#include "desk/common/OperatorRights.h"
#include "desk/controls/SelectObjectInTreeView.h"
#include "desk/trees/frameReportsView.h"

#include <QtWidgets/QLabel>
#include <QtWidgets/QToolButton>
#include <QtWidgets/QTreeWidget>

#include <unordered_set>

namespace kord {

const char* const SAvailableMessages = "Available messages";
const char* const SSelectedMessages = "Selected messages";

TframeMessagesSelect::TframeMessagesSelect(QWidget* parent) : TframeSelect(parent) {
    setObjectName("frameMessagesSelect");
    frameMessagesUnselected = new TframeReportsView(this);
    frameMessagesUnselected->setObjectName("frameMessagesUnselected");
    frameMessagesSelected = new TframeReportsView(this);
    frameMessagesSelected->setObjectName("frameMessagesSelected");
    for (TframeReportsView* tree : {frameMessagesUnselected, frameMessagesSelected}) {
        tree->SetNotifyOptions(0);
        tree->SetFolders(0);
        tree->OnAcceptObject = [this](TframeReportsView& sender, TOBPersistent* object, bool& accept) {
            AcceptNode(sender, object, accept);
        };
        // The tree control goes along as the sender, which lets the handler tell a double click
        // that selects from one that unselects.
        tree->OnDoubleClick = [this](TframeTreeView& sender) {
            btnSelectOneObjectClick(sender.GetTreeControl());
        };
    }
    stAvailableMessages = new QLabel(SAvailableMessages, this);
    stAvailableMessages->setObjectName("stAvailableMessages");
    stSelectedMessages = new QLabel(SSelectedMessages, this);
    stSelectedMessages->setObjectName("stSelectedMessages");
    btnSelectOneObject = MakeGlyphButton("btnSelectOneObject", ">", "Select");
    btnSelectAllObjects = MakeGlyphButton("btnSelectAllObjects", ">>", "Select all");
    btnUnselectOneObject = MakeGlyphButton("btnUnselectOneObject", "<", "Unselect");
    btnUnselectAllObjects = MakeGlyphButton("btnUnselectAllObjects", "<<", "Unselect all");
    btnInvertSelection = MakeGlyphButton("btnInvertSelection", "<>", "Invert selection");
    LayOutTwoTrees(stAvailableMessages, frameMessagesUnselected, stSelectedMessages, frameMessagesSelected,
                   {btnSelectOneObject, btnSelectAllObjects, btnUnselectOneObject, btnUnselectAllObjects,
                    btnInvertSelection});
    QObject::connect(btnSelectOneObject, &QToolButton::clicked, this,
                     [this] { btnSelectOneObjectClick(btnSelectOneObject); });
    QObject::connect(btnUnselectOneObject, &QToolButton::clicked, this,
                     [this] { btnSelectOneObjectClick(btnUnselectOneObject); });
    QObject::connect(btnSelectAllObjects, &QToolButton::clicked, this,
                     [this] { btnSelectAllObjectsClick(); });
    QObject::connect(btnUnselectAllObjects, &QToolButton::clicked, this,
                     [this] { btnUnselectAllObjectsClick(); });
    QObject::connect(btnInvertSelection, &QToolButton::clicked, this, [this] { btnInvertSelectionClick(); });
}

// The callback captures this, and the trees are child widgets that QWidget destroys only after
// this class's part is gone. Clearing it before Deactivate keeps a late call from reaching
// AcceptNode on a half-destroyed object.
TframeMessagesSelect::~TframeMessagesSelect() {
    for (TframeReportsView* tree : {frameMessagesUnselected, frameMessagesSelected}) {
        tree->OnAcceptObject = nullptr;
        tree->Deactivate();
    }
}

void TframeMessagesSelect::TargetAssigned() {
    TframeSelect::TargetAssigned();
    ActivateTree(*frameMessagesUnselected);
    ActivateTree(*frameMessagesSelected);
}

void TframeMessagesSelect::TargetCleared() {
    TframeSelect::TargetCleared();
    frameMessagesUnselected->Deactivate();
    frameMessagesSelected->Deactivate();
}

void TframeMessagesSelect::RefreshViews() {
    frameMessagesUnselected->Rebuild();
    frameMessagesSelected->Rebuild();
}

// Decides for both trees and needs a selection, since GetSelection() is dereferenced for a
// permitted message. Whatever is not a permitted TEventMessage stays refused.
void TframeMessagesSelect::AcceptNode(TframeReportsView& tree, TOBPersistent* object, bool& accept) {
    accept = false;
    if (!dynamic_cast<TEventMessage*>(object) || !IsObjectPermitted(object)) return;
    // Equality puts each permitted message in exactly one tree. For a message outside the set, the
    // available tree compares false with false and accepts, while the selected tree compares true
    // with false and refuses.
    accept = (&tree == frameMessagesSelected) == GetSelection()->IsContain(object);
}

// Null and objects that are not messages are ignored, so callers can pass collection items
// unchecked. Permission is needed only for adding; removal works without it.
void TframeMessagesSelect::SelectMessage(TOBPersistent* message, bool select) {
    if (!dynamic_cast<TEventMessage*>(message)) return;
    if (!select)
        GetSelection()->DeleteObject(message);
    else if (IsObjectPermitted(message))
        GetSelection()->AddObject(message);
}

void TframeMessagesSelect::btnSelectOneObjectClick(QObject* sender) {
    if (!GetTargetSet()) return;
    // The sender gives the direction: the select button or the available tree's control selects,
    // and any other sender unselects.
    const bool select = sender == btnSelectOneObject || sender == frameMessagesUnselected->GetTreeControl();
    TframeReportsView& source = select ? *frameMessagesUnselected : *frameMessagesSelected;
    if (QTreeWidgetItem* node = TSelectObjectInTreeView::SelectedNode(source)) {
        TOBPersistent* object = source.GetNodeObject(node);
        if (auto* group = dynamic_cast<TEventMessageGroup*>(object)) {
            // A group stands for its direct children, which move one by one; a group without a
            // child collection moves nothing.
            for (int32_t i = 0; group->GetChildren() && i < group->GetChildren()->GetCount(); ++i)
                SelectMessage(group->GetChildren()->GetItems(i), select);
        } else {
            SelectMessage(object, select);
        }
        // The rebuild waits until the node and its object are no longer needed, as it may replace
        // the tree items.
        RefreshViews();
    }
    DoChange();
}

void TframeMessagesSelect::btnSelectAllObjectsClick() {
    if (!GetTargetSet()) return;
    // SelectMessage checks permission for each entry, so messages the operator may not see are not
    // added.
    for (int32_t i = 0; Messages && i < Messages->GetCount(); ++i)
        SelectMessage(Messages->GetItems(i), true);
    RefreshViews();
    DoChange();
}

void TframeMessagesSelect::btnUnselectAllObjectsClick() {
    if (!GetTargetSet()) return;
    GetSelection()->Clear();
    RefreshViews();
    DoChange();
}

// Swaps sides for permitted messages only. With A, B and C permitted, H hidden and {A, H}
// selected, KeepOnly leaves {H}, then B and C are added, which gives {H, B, C}.
void TframeMessagesSelect::btnInvertSelectionClick() {
    if (!GetTargetSet()) return;
    TModelSet& selection = *GetSelection();
    // This copy must be taken before KeepOnly empties the permitted part of the set; otherwise A
    // in the example would look unselected and be added straight back.
    std::unordered_set<TOBPersistent*> before;
    for (int32_t i = 0; i < selection.GetCount(); ++i)
        before.insert(selection.GetItems(i));
    std::unordered_set<TOBPersistent*> inverted;
    for (int32_t i = 0; Messages && i < Messages->GetCount(); ++i)
        if (TOBPersistent* message = Messages->GetItems(i); message && IsObjectPermitted(message))
            inverted.insert(message);
    // Messages the operator may not see stay as they were; the others change sides.
    KeepOnly(selection, [&](TOBPersistent* object) { return !inverted.count(object); });
    // Null entries never entered inverted, so the same test skips them here along with the hidden
    // messages.
    for (int32_t i = 0; Messages && i < Messages->GetCount(); ++i)
        if (TOBPersistent* message = Messages->GetItems(i); inverted.count(message) && !before.count(message))
            selection.AddObject(message);
    RefreshViews();
    DoChange();
}

} // namespace kord
