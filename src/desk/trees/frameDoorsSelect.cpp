/*
 * Lets the operator choose doors and door groups by moving them between two trees, or in one check
 * list when the settings ask for it. Both trees look at the same selection, and AcceptNode decides
 * in which of them an object appears. The buttons change the selection or the FAllDoors flag,
 * rebuild the trees and report the change; ApplySelection writes the result to the target. In
 * category mode FAllDoors stands for every door, without a list of them.
 */
#include "desk/trees/frameDoorsSelect.h"

#include "core/access/Door.h"
#include "core/access/DoorGroup.h"
#include "core/settings/Settings.h"
#include "desk/common/OperatorRights.h"
#include "desk/controls/SelectObjectInTreeView.h"
#include "desk/trees/frameDoorsSelectSimple.h"
#include "desk/trees/framePersonnelView.h"

#include <QtWidgets/QBoxLayout>
#include <QtWidgets/QLabel>
#include <QtWidgets/QToolButton>
#include <QtWidgets/QTreeWidget>

#include <unordered_set>

namespace kord {

const char* const SAvailableDoors = "Available doors";
const char* const SSelectedDoors = "Selected doors";

TframeDoorsSelect::TframeDoorsSelect(QWidget* parent) : TframeSelect(parent) {
    setObjectName("frameDoorsSelect");
    frameDoorsUnselected = new TframePersonnelView(this);
    frameDoorsUnselected->setObjectName("frameDoorsUnselected");
    frameDoorsSelected = new TframePersonnelView(this);
    frameDoorsSelected->setObjectName("frameDoorsSelected");
    for (TframePersonnelView* tree : {frameDoorsUnselected, frameDoorsSelected}) {
        tree->SetNotifyOptions(0);
        tree->SetFolders(0);
        tree->SetObjectMovesEnabled(false);
        tree->GetTreeControl()->setContextMenuPolicy(Qt::NoContextMenu);
        // Both trees share this hook, and the sender's identity tells which of them is asking.
        tree->OnAcceptObject = [this](TframePersonnelView& sender, TOBPersistent* object, bool& accept) {
            AcceptNode(object, accept, &sender == frameDoorsSelected);
        };
        // A double click passes the tree's control as the sender, from which btnSelectOneDoorClick
        // tells the direction of the move.
        tree->OnDoubleClick = [this](TframeTreeView& sender) {
            btnSelectOneDoorClick(sender.GetTreeControl());
        };
    }
    stAvailableDoors = new QLabel(SAvailableDoors, this);
    stAvailableDoors->setObjectName("stAvailableDoors");
    stSelectedDoors = new QLabel(SSelectedDoors, this);
    stSelectedDoors->setObjectName("stSelectedDoors");
    btnSelectOneDoor = MakeGlyphButton("btnSelectOneDoor", ">", "Select");
    btnSelectAllDoors = MakeGlyphButton("btnSelectAllDoors", ">>", "Select all");
    btnUnselectOneDoor = MakeGlyphButton("btnUnselectOneDoor", "<", "Unselect");
    btnUnselectAllDoors = MakeGlyphButton("btnUnselectAllDoors", "<<", "Unselect all");
    btnInvertSelection = MakeGlyphButton("btnInvertSelection", "<>", "Invert selection");
    QObject::connect(btnSelectOneDoor, &QToolButton::clicked, this,
                     [this] { btnSelectOneDoorClick(btnSelectOneDoor); });
    QObject::connect(btnUnselectOneDoor, &QToolButton::clicked, this,
                     [this] { btnSelectOneDoorClick(btnUnselectOneDoor); });
    QObject::connect(btnSelectAllDoors, &QToolButton::clicked, this, [this] { btnSelectAllDoorsClick(); });
    QObject::connect(btnUnselectAllDoors, &QToolButton::clicked, this,
                     [this] { btnUnselectAllDoorsClick(); });
    QObject::connect(btnInvertSelection, &QToolButton::clicked, this, [this] { btnInvertSelectionClick(); });
    // Settled once, at construction: from here on a non-null frameDoorsSelectSimple means the
    // check list is in use. The trees and buttons are made in either case, so the other methods
    // can rely on their pointers.
    if (Settings && Settings->GetUseSimpleDoorsSelection()) {
        // The check list takes the frame's whole place; the trees and buttons stay out of sight.
        for (QWidget* control :
             std::initializer_list<QWidget*>{frameDoorsUnselected, frameDoorsSelected, stAvailableDoors,
                                             stSelectedDoors, btnSelectOneDoor, btnSelectAllDoors,
                                             btnUnselectOneDoor, btnUnselectAllDoors, btnInvertSelection})
            control->hide();
        frameDoorsSelectSimple = new TframeDoorsSelectSimple(this);
        auto* layout = new QVBoxLayout(this);
        layout->setContentsMargins(0, 0, 0, 0);
        layout->addWidget(frameDoorsSelectSimple);
        // A change in the list is passed on as a change of this frame.
        frameDoorsSelectSimple->OnChange = [this](TframeSelect&) { DoChange(); };
        return;
    }
    LayOutTwoTrees(
        stAvailableDoors, frameDoorsUnselected, stSelectedDoors, frameDoorsSelected,
        {btnSelectOneDoor, btnSelectAllDoors, btnUnselectOneDoor, btnUnselectAllDoors, btnInvertSelection});
}

TframeDoorsSelect::~TframeDoorsSelect() {
    for (TframePersonnelView* tree : {frameDoorsUnselected, frameDoorsSelected}) {
        // The trees are child widgets and outlive this part of the object, while the hook calls
        // its members; so the hook is removed and the tree shut down first.
        tree->OnAcceptObject = nullptr;
        tree->Deactivate();
    }
}

bool TframeDoorsSelect::AllDoorsAllowed() const {
    return OperatorRights().GetClassPermitted(ocrDoor);
}

void TframeDoorsSelect::SetTargetSet(TModelSet* set) {
    // Compared before the base call, which replaces the target; the same set given again leaves
    // the operator's checks alone.
    const bool changed = set != GetTargetSet();
    TframeSelect::SetTargetSet(set);
    if (!frameDoorsSelectSimple || !changed) return;
    frameDoorsSelectSimple->SetTargetSet(set);
    // All doors held as a flag show as every door checked.
    if (set && FCategoryMode && FAllDoors) {
        // The list keeps a selection of its own, so this frame's objects are copied into it and
        // the list is filled again to show them.
        frameDoorsSelectSimple->GetSelection()->AddSet(*GetSelection());
        frameDoorsSelectSimple->FillList();
    }
}

void TframeDoorsSelect::TargetAssigned() {
    TframeSelect::TargetAssigned();
    // Lists the doors behind the flag and decides the flag anew: an operator without the right to
    // the whole door class loses it and is left with the doors permitted to him.
    if (FCategoryMode && FAllDoors) SelectAllDoors();
    if (frameDoorsSelectSimple) return;
    ActivateTree(*frameDoorsUnselected);
    ActivateTree(*frameDoorsSelected);
    ExpandTrees();
}

void TframeDoorsSelect::TargetCleared() {
    TframeSelect::TargetCleared();
    if (frameDoorsSelectSimple) return;
    frameDoorsUnselected->Deactivate();
    frameDoorsSelected->Deactivate();
}

void TframeDoorsSelect::RefreshViews() {
    // A tree's contents depend on the selection and the flag, so both are rebuilt after a change:
    // a moved door leaves one and turns up in the other. Expanding comes last, as it needs the new
    // nodes.
    frameDoorsUnselected->Rebuild();
    frameDoorsSelected->Rebuild();
    ExpandTrees();
}

void TframeDoorsSelect::ExpandTrees() {
    frameDoorsUnselected->GetTreeControl()->expandAll();
    frameDoorsSelected->GetTreeControl()->expandAll();
}

void TframeDoorsSelect::AcceptNode(TOBPersistent* object, bool& accept, bool selectedTree) {
    accept = false;
    // Without a target, or for an object that is no door or not permitted, the answer is no in
    // both trees. Groups pass the cast too, being doors themselves.
    if (!GetTargetSet() || !dynamic_cast<TDoor*>(object) || !IsObjectPermitted(object)) return;
    // Puts each object in exactly one tree: a selected door gives true == true in the right one
    // and false == true in the other. With FAllDoors set, everything goes to the selected tree.
    accept = selectedTree == (FAllDoors || GetSelection()->IsContain(object));
}

void TframeDoorsSelect::SelectDoor(TDoor* door, bool select) {
    if (!door) return;
    // Goes down through the whole group before dealing with the group itself. Selecting a group
    // with one permitted and one forbidden door adds the first only, and the group as well if it
    // is itself permitted.
    if (auto* group = dynamic_cast<TDoorGroup*>(door))
        for (int32_t i = 0; group->GetChildren() && i < group->GetChildren()->GetCount(); ++i)
            SelectDoor(group->GetChildren()->GetItemsAs<TDoor>(i), select);
    // A group shown only for a door below it that the operator may see is no choice of his: chosen, it
    // would hand out its other doors.
    if (!select)
        GetSelection()->DeleteObject(door);
    else if (IsObjectPermitted(door))
        GetSelection()->AddObject(door);
}

void TframeDoorsSelect::SelectAllDoors() {
    // The flag is set only in category mode and only with the right to the whole class. The
    // permitted doors are added one by one all the same, so that a single door can later be taken
    // out of them.
    FAllDoors = FCategoryMode && AllDoorsAllowed();
    for (TOBSet* set : {static_cast<TOBSet*>(DoorGroups), static_cast<TOBSet*>(Doors)})
        for (int32_t i = 0; set && i < set->GetCount(); ++i)
            if (TOBPersistent* door = set->GetItems(i); door && IsObjectPermitted(door))
                GetSelection()->AddObject(door);
}

void TframeDoorsSelect::btnSelectOneDoorClick(QObject* sender) {
    if (!GetTargetSet()) return;
    // The select button and a double click in the available tree mean select; any other sender
    // means unselect.
    const bool select = sender == btnSelectOneDoor || sender == frameDoorsUnselected->GetTreeControl();
    // Taking one door out of "all" needs a list to take it from. SelectAllDoors fills the
    // selection but may set the flag again, so the flag is cleared after it; left set, it would
    // keep every door in the selected tree.
    if (!select && FAllDoors) {
        SelectAllDoors();
        FAllDoors = false;
    }
    TframePersonnelView& source = select ? *frameDoorsUnselected : *frameDoorsSelected;
    if (QTreeWidgetItem* node = TSelectObjectInTreeView::SelectedNode(source))
        if (auto* door = dynamic_cast<TDoor*>(source.GetNodeObject(node))) {
            SelectDoor(door, select);
            RefreshViews();
        }
    DoChange();
}

void TframeDoorsSelect::btnSelectAllDoorsClick() {
    if (!GetTargetSet()) return;
    SelectAllDoors();
    RefreshViews();
    DoChange();
}

void TframeDoorsSelect::btnUnselectAllDoorsClick() {
    if (!GetTargetSet()) return;
    // Emptying the selection is not enough: with the flag still set, AcceptNode would go on
    // showing every door as selected.
    FAllDoors = false;
    GetSelection()->Clear();
    RefreshViews();
    DoChange();
}

void TframeDoorsSelect::btnInvertSelectionClick() {
    if (!GetTargetSet()) return;
    TModelSet& selection = *GetSelection();
    // The flag inverts to nothing selected, without comparing doors.
    if (FCategoryMode && FAllDoors) {
        FAllDoors = false;
        selection.Clear();
    } else if (FCategoryMode && selection.GetCount() == 0) {
        // The inverse of nothing goes through SelectAllDoors, so that the flag is set where the
        // operator's rights allow it.
        SelectAllDoors();
    } else {
        // Remembers the selection as it was, because KeepOnly changes it before the missing doors
        // are added.
        std::unordered_set<TOBPersistent*> before;
        for (int32_t i = 0; i < selection.GetCount(); ++i)
            before.insert(selection.GetItems(i));
        // Doors the operator may not see stay as they were; the others change sides.
        std::unordered_set<TOBPersistent*> inverted;
        for (TOBSet* set : {static_cast<TOBSet*>(DoorGroups), static_cast<TOBSet*>(Doors)})
            for (int32_t i = 0; set && i < set->GetCount(); ++i)
                if (TOBPersistent* door = set->GetItems(i); door && IsObjectPermitted(door))
                    inverted.insert(door);
        // First every permitted door goes out, then those that were not selected come in. With A,
        // B and C permitted and A and a forbidden X selected, X remains after this step and the
        // result is X, B and C.
        KeepOnly(selection, [&](TOBPersistent* object) { return !inverted.count(object); });
        for (TOBSet* set : {static_cast<TOBSet*>(DoorGroups), static_cast<TOBSet*>(Doors)})
            for (int32_t i = 0; set && i < set->GetCount(); ++i)
                if (TOBPersistent* door = set->GetItems(i); inverted.count(door) && !before.count(door))
                    selection.AddObject(door);
    }
    RefreshViews();
    DoChange();
}

void TframeDoorsSelect::ApplySelection() {
    if (!GetTargetSet()) return;
    if (FCategoryMode) {
        // With the check list, what the operator sees is the list: all of it checked is all doors.
        TModelSet& chosen =
            frameDoorsSelectSimple ? *frameDoorsSelectSimple->GetSelection() : *GetSelection();
        // All doors needs both a fully checked list and the right to the whole class; without that
        // right, the checked doors are written one by one.
        if (frameDoorsSelectSimple) FAllDoors = frameDoorsSelectSimple->AllChecked() && AllDoorsAllowed();
        std::vector<TOBPersistent*> objects;
        // With the flag set the loop does not run and WriteTarget gets an empty list; otherwise it
        // gets the chosen objects that the operator is permitted.
        for (int32_t i = 0; !FAllDoors && i < chosen.GetCount(); ++i)
            if (TOBPersistent* object = chosen.GetItems(i); object && IsObjectPermitted(object))
                objects.push_back(object);
        WriteTarget(objects);
        return;
    }
    // Outside category mode the check list writes its own selection, having been given the same
    // target in SetTargetSet.
    if (frameDoorsSelectSimple)
        frameDoorsSelectSimple->ApplySelection();
    else
        TframeSelect::ApplySelection();
}

} // namespace kord
