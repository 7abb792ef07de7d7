/*
 * Moves cardholders and other personnel-side objects between an available and a selected tree.
 * Both trees ask AcceptNode about their nodes, and it answers from the kinds offered, the frame's
 * selection and the category flags, so a move means changing the selection or the flags and then
 * rebuilding both trees. A category flag stands for all objects of its class without listing them,
 * and has to be turned into a list before single objects can be taken out. The button handlers do
 * nothing until a target set is bound, and otherwise finish by refreshing the trees and reporting
 * a change.
 */
#include "desk/trees/framePersonnelSelect.h"

#include "core/access/Door.h"
#include "core/access/DoorGroup.h"
#include "core/drawings/MyDrawing.h"
#include "core/fields/OBField.h"
#include "core/fields/OBFieldGroup.h"
#include "core/personnel/AccessGroup.h"
#include "core/personnel/Card.h"
#include "core/personnel/CardHolder.h"
#include "core/personnel/PersonGroup.h"
#include "core/personnel/Visitor.h"
#include "core/personnel/WTScheme.h"
#include "core/reports/PersonnelFilter.h"
#include "core/time/Schedule.h"
#include "desk/common/OperatorRights.h"
#include "desk/controls/SelectObjectInTreeView.h"
#include "desk/editors/EditorControls.h"
#include "desk/filters/frmEditFieldsFilter.h"
#include "desk/trees/framePersonnelView.h"

#include <QtWidgets/QLabel>
#include <QtWidgets/QScrollBar>
#include <QtWidgets/QToolButton>
#include <QtWidgets/QTreeWidget>

#include <memory>
#include <unordered_set>

namespace kord {

const char* const SAvailableEmployees = "Available employees";
const char* const SSelectedEmployees = "Selected employees";
const char* const SSelectEmployeesByFields = "Select employees by fields...";

namespace {

// A null set is walked as an empty one and null members are passed over. The count is read again
// on each pass, so `visit` should not remove items from the set being walked: the next one would
// slide into the current index and be skipped.
void ForEachPersonnelItem(const TOBSet* set, const std::function<void(TOBPersistent*)>& visit) {
    for (int32_t i = 0; set && i < set->GetCount(); ++i)
        if (TOBPersistent* item = set->GetItems(i)) visit(item);
}

} // namespace

// The filter is made by the first call and then stays for the rest of the program. Callers get the
// one shared object, so criteria edited through one frame are seen by the others.
TCardHolderFilter& TframePersonnelSelect::SharedCardHolderFilter() {
    static const std::unique_ptr<TCardHolderFilter> filter = [] {
        auto made = std::make_unique<TCardHolderFilter>();
        // The field criteria apply only to a custom filter; with none set it passes everybody.
        made->SetFilterType(ftCustom);
        return made;
    }();
    return *filter;
}

TframePersonnelSelect::TframePersonnelSelect(QWidget* parent) : TframeSelect(parent) {
    setObjectName("framePersonnelSelect");
    framePersonnelUnselected = new TframePersonnelView(this);
    framePersonnelUnselected->setObjectName("framePersonnelUnselected");
    framePersonnelSelected = new TframePersonnelView(this);
    framePersonnelSelected->setObjectName("framePersonnelSelected");
    // Both trees get the same settings and callbacks. What tells them apart is the sender:
    // AcceptNode compares the tree itself, btnSelectOnePersonClick the tree's control.
    for (TframePersonnelView* tree : {framePersonnelUnselected, framePersonnelSelected}) {
        tree->SetHideEmptyFolders(true);
        tree->SetNotifyOptions(0);
        // This is also what ApplyPersonnelFolders works out for the default kinds with folders
        // off, so a frame left at its defaults need not call it.
        tree->SetFolders(pfPersonnelCollection);
        tree->SetObjectMovesEnabled(false);
        tree->GetTreeControl()->setContextMenuPolicy(Qt::NoContextMenu);
        tree->OnAcceptObject = [this](TframePersonnelView& sender, TOBPersistent* object, bool& accept) {
            AcceptNode(sender, object, accept);
        };
        // Passing the control as sender makes a double click in the available tree select, and one
        // in the selected tree unselect.
        tree->OnDoubleClick = [this](TframeTreeView& sender) {
            btnSelectOnePersonClick(sender.GetTreeControl());
        };
    }
    stAvailableEmployees = new QLabel(SAvailableEmployees, this);
    stAvailableEmployees->setObjectName("stAvailableEmployees");
    stSelectedEmployees = new QLabel(SSelectedEmployees, this);
    stSelectedEmployees->setObjectName("stSelectedEmployees");
    btnSelectOnePerson = MakeGlyphButton("btnSelectOnePerson", ">", "Select item");
    btnSelectAllPersons = MakeGlyphButton("btnSelectAllPersons", ">>", "Select all items");
    btnUnselectOnePerson = MakeGlyphButton("btnUnselectOnePerson", "<", "Deselect item");
    btnUnselectAllPersons = MakeGlyphButton("btnUnselectAllPersons", "<<", "Deselect all items");
    btnInvertSelection = MakeGlyphButton("btnInvertSelection", "<>", "Invert selection");
    btnSelectByFields = MakeGlyphButton("btnSelectByFields", "...", SSelectEmployeesByFields);
    LayOutTwoTrees(stAvailableEmployees, framePersonnelUnselected, stSelectedEmployees,
                   framePersonnelSelected,
                   {btnSelectOnePerson, btnSelectAllPersons, btnUnselectOnePerson, btnUnselectAllPersons,
                    btnInvertSelection, btnSelectByFields});
    QObject::connect(btnSelectOnePerson, &QToolButton::clicked, this,
                     [this] { btnSelectOnePersonClick(btnSelectOnePerson); });
    QObject::connect(btnUnselectOnePerson, &QToolButton::clicked, this,
                     [this] { btnSelectOnePersonClick(btnUnselectOnePerson); });
    QObject::connect(btnSelectAllPersons, &QToolButton::clicked, this,
                     [this] { btnSelectAllPersonsClick(); });
    QObject::connect(btnUnselectAllPersons, &QToolButton::clicked, this,
                     [this] { btnUnselectAllPersonsClick(); });
    QObject::connect(btnInvertSelection, &QToolButton::clicked, this, [this] { btnInvertSelectionClick(); });
    QObject::connect(btnSelectByFields, &QToolButton::clicked, this, [this] { btnSelectByFieldsClick(); });
}

TframePersonnelSelect::~TframePersonnelSelect() {
    // The trees must not ask a half-destroyed frame what to accept.
    for (TframePersonnelView* tree : {framePersonnelUnselected, framePersonnelSelected}) {
        tree->OnAcceptObject = nullptr;
        tree->Deactivate();
    }
}

// --- settings

void TframePersonnelSelect::SetObjectKinds(uint16_t kinds) {
    // An unchanged value returns early, which spares active trees a complete refill. New kinds do
    // not touch the selection: a held object whose kind is no longer offered stays held but is
    // shown in neither tree.
    if (kinds == FObjectKinds) return;
    FObjectKinds = kinds;
    ApplyPersonnelFolders();
}

void TframePersonnelSelect::SetShowFolders(bool show) {
    if (show == FShowFolders) return;
    FShowFolders = show;
    ApplyPersonnelFolders();
}

// Example: with folders shown, kinds 0x03BF turn on each folder of the map except the one for
// pkCards (0x0040), and the visitor folder stays off because 0x0400 is clear. pkDismissed has no
// folder; it only matters in IsSelectable.
void TframePersonnelSelect::ApplyPersonnelFolders() {
    uint32_t folders = pfPersonnelCollection;
    if (FShowFolders) {
        const std::pair<uint16_t, uint32_t> map[] = {
            {pkBadges, pfBadges},
            {pkDoors, pfDoorGroups},
            {pkFields, pfFields},
            {pkFieldGroups, pfFieldGroups},
            {pkPersonnelFolder, pfPersonnel},
            {pkSchedules, pfSchedules},
            {pkCards, pfUnusedCards},
            {pkVisitorAccessGroups, pfVisitorAccesses},
            {pkWorktimeTemplates, pfWorktimeTemplates},
        };
        for (const auto& [kind, folder] : map)
            if (FObjectKinds & kind) folders |= folder;
    }
    // The tree shows visitors only in their folders: offered, they need them with or without the others.
    if (FObjectKinds & pkVisitors) folders |= pfVisitors;
    for (TframePersonnelView* tree : {framePersonnelUnselected, framePersonnelSelected}) {
        tree->SetVisitorsShown((FObjectKinds & pkVisitors) != 0);
        tree->SetFolders(folders);
        // The folders are made when a tree is filled from the start.
        if (tree->GetActive()) {
            tree->Deactivate();
            ActivateTree(*tree);
        }
    }
}

// --- binding and views

void TframePersonnelSelect::TargetAssigned() {
    // The base class goes first, because filling the trees calls AcceptNode, which accepts nothing
    // without a target and reads the selection.
    TframeSelect::TargetAssigned();
    ActivateTree(*framePersonnelUnselected);
    ActivateTree(*framePersonnelSelected);
}

void TframePersonnelSelect::TargetCleared() {
    TframeSelect::TargetCleared();
    framePersonnelUnselected->Deactivate();
    framePersonnelSelected->Deactivate();
}

// Both trees are rebuilt because an object that leaves one has to appear in the other.
void TframePersonnelSelect::RefreshViews() {
    framePersonnelUnselected->Rebuild();
    framePersonnelSelected->Rebuild();
}

void TframePersonnelSelect::ExpandAll() {
    framePersonnelUnselected->GetTreeControl()->expandAll();
}

// --- kinds and acceptance

const TframePersonnelSelect::TClassKind& TframePersonnelSelect::ClassKind(const TOBPersistent* object) const {
    const std::type_info* type = &typeid(*object);
    auto found = FClassKinds.find(type);
    if (found != FClassKinds.end()) return found->second;
    TClassKind kind;
    kind.Holder = dynamic_cast<const TCardHolder*>(object) != nullptr;
    kind.Visitor = dynamic_cast<const TVisitor*>(object) != nullptr;
    kind.PersonGroup = dynamic_cast<const TPersonGroup*>(object) != nullptr;
    kind.DoorGroup = dynamic_cast<const TDoorGroup*>(object) != nullptr;
    // The first match decides the kind. A class that matches none of these, such as a plain
    // cardholder, keeps kind 0 and is recognised by the Holder flag instead.
    if (dynamic_cast<const TBadge*>(object))
        kind.Kind = pkBadges;
    else if (dynamic_cast<const TDoor*>(object))
        kind.Kind = pkDoors;
    else if (dynamic_cast<const TOBField*>(object))
        kind.Kind = pkFields;
    else if (dynamic_cast<const TOBFieldGroup*>(object))
        kind.Kind = pkFieldGroups;
    else if (dynamic_cast<const TSchedule*>(object))
        kind.Kind = pkSchedules;
    else if (dynamic_cast<const TCard*>(object))
        kind.Kind = pkCards;
    else if (dynamic_cast<const TVisitorAccessGroup*>(object))
        kind.Kind = pkVisitorAccessGroups;
    else if (dynamic_cast<const TWTSchemeTemplate*>(object))
        kind.Kind = pkWorktimeTemplates;
    // The returned reference stays valid when later classes are added, because an unordered_map
    // does not move its elements on a rehash. SelectPerson relies on this when it recurses.
    return FClassKinds.emplace(type, kind).first->second;
}

// Example: the default kinds 0x0210 contain pkDismissed (0x0200), so a dismissed person can be
// chosen; a visitor needs 0x0400 and a badge 0x0001, so both are refused. Operator permission is
// not part of this answer; the selecting code checks it separately.
bool TframePersonnelSelect::IsSelectable(const TOBPersistent* object) const {
    if (!object) return false;
    const TClassKind& kind = ClassKind(object);
    if (kind.Holder) {
        if (kind.Visitor && !(FObjectKinds & pkVisitors)) return false;
        return (FObjectKinds & pkDismissed) || !static_cast<const TCardHolder*>(object)->IsDismissed();
    }
    return kind.Kind != 0 && (FObjectKinds & kind.Kind);
}

// Holds for a listed object and also for an unlisted one whose category flag is set. Cards have no
// flag and count only when listed. The object must not be null; AcceptNode makes sure of that by
// asking IsSelectable first.
bool TframePersonnelSelect::CountsAsSelected(const TOBPersistent* object) const {
    const TClassKind& kind = ClassKind(object);
    if (kind.Holder && FAllCardHolders) return true;
    switch (kind.Kind) {
    case pkBadges:
        if (FAllBadges) return true;
        break;
    case pkDoors:
        if (FAllPersonnelDoors) return true;
        break;
    case pkFields:
        if (FAllFields) return true;
        break;
    case pkFieldGroups:
        if (FAllFieldGroups) return true;
        break;
    case pkSchedules:
        if (FAllSchedules) return true;
        break;
    case pkVisitorAccessGroups:
        if (FAllVisitorAccessGroups) return true;
        break;
    case pkWorktimeTemplates:
        if (FAllWorktimeTemplates) return true;
        break;
    default:
        break;
    }
    // The cast is needed only because IsContain takes a non-const pointer.
    return GetSelection()->IsContain(const_cast<TOBPersistent*>(object));
}

void TframePersonnelSelect::AcceptNode(TframePersonnelView& tree, TOBPersistent* object, bool& accept) {
    accept = false;
    if (!GetTargetSet() || !IsSelectable(object)) return;
    // The two sides are equal when the selected tree asks about a chosen object or the available
    // tree about one that is not chosen, so a selectable object is accepted by exactly one of the
    // trees.
    accept = (&tree == framePersonnelSelected) == CountsAsSelected(object);
}

// --- moving

void TframePersonnelSelect::SelectPerson(TOBPersistent* object, bool select) {
    if (!object) return;
    if (select) {
        if (!IsObjectPermitted(object) || !IsSelectable(object)) return;
        GetSelection()->AddObject(object);
    } else {
        GetSelection()->DeleteObject(object);
    }
    const TClassKind& kind = ClassKind(object);
    if (kind.PersonGroup)
        ForEachPersonnelItem(static_cast<TPersonGroup*>(object)->GetChildren(),
                             [&](TOBPersistent* child) { SelectPerson(child, select); });
    else if (kind.DoorGroup)
        ForEachPersonnelItem(static_cast<TDoorGroup*>(object)->GetChildren(),
                             [&](TOBPersistent* child) { SelectPerson(child, select); });
}

void TframePersonnelSelect::SelectPersonSet(TOBSet* set, bool select) {
    ForEachPersonnelItem(set, [&](TOBPersistent* member) { SelectPerson(member, select); });
}

// The right travels as a plain integer, so the header does not need the TOperatorClassRight type.
bool TframePersonnelSelect::CategoryAllowed(int32_t classRight) const {
    return OperatorRights().GetClassPermitted(static_cast<TOperatorClassRight>(classRight));
}

// Setting turns on only the categories whose class right the operator has, so some flags may stay
// off; clearing turns off all of them without asking for rights.
void TframePersonnelSelect::SetAllFlags(bool value) {
    FAllBadges = value && CategoryAllowed(ocrBadge);
    FAllPersonnelDoors = value && CategoryAllowed(ocrDoor);
    FAllFields = value && CategoryAllowed(ocrOBField);
    FAllFieldGroups = value && CategoryAllowed(ocrOBFieldGroup);
    FAllCardHolders = value && CategoryAllowed(ocrCardHolder);
    FAllSchedules = value && CategoryAllowed(ocrSchedule);
    FAllVisitorAccessGroups = value && CategoryAllowed(ocrVisitorAccessGroup);
    FAllWorktimeTemplates = value && CategoryAllowed(ocrWTSchemeTemplate);
}

// Example: with FAllSchedules set and schedules S1, S2 and S3, unselecting S2 first lists all
// three and clears the flag; then S2 is deleted and S1 and S3 remain. Without this step S2 would
// still count as selected through the flag. The listing goes through SelectPerson, so members that
// are not offered or not permitted are left out.
void TframePersonnelSelect::ListFlaggedCategories() {
    const std::pair<bool*, TOBSet*> categories[] = {
        {&FAllBadges, Badges},
        {&FAllPersonnelDoors, Doors},
        {&FAllFields, Fields},
        {&FAllFieldGroups, FieldGroups},
        {&FAllCardHolders, Personnel},
        {&FAllSchedules, Schedules},
        {&FAllVisitorAccessGroups, VisitorAccessGroups},
        {&FAllWorktimeTemplates, WorktimeSchemeTemplates},
    };
    for (const auto& [flag, set] : categories) {
        if (!*flag) continue;
        *flag = false;
        SelectPersonSet(set, true);
    }
}

void TframePersonnelSelect::btnSelectOnePersonClick(QObject* sender) {
    if (!GetTargetSet()) return;
    TWaitCursor wait;
    const bool select = sender == btnSelectOnePerson || sender == framePersonnelUnselected->GetTreeControl();
    TframePersonnelView& source = select ? *framePersonnelUnselected : *framePersonnelSelected;
    QTreeWidget* available = framePersonnelUnselected->GetTreeControl();
    QTreeWidget* selected = framePersonnelSelected->GetTreeControl();
    // The rebuild fills the trees anew, so both horizontal positions are remembered here and put
    // back at the end.
    const int availableScroll = available->horizontalScrollBar()->value();
    const int selectedScroll = selected->horizontalScrollBar()->value();
    QTreeWidgetItem* node = TSelectObjectInTreeView::SelectedNode(source);
    // The object is taken from the node before anything changes, because a node is not to be used
    // after the rebuild.
    TOBPersistent* moved = node ? source.GetNodeObject(node) : nullptr;
    if (!select) ListFlaggedCategories();
    // A node can carry a whole set, in which case its members are moved one by one; a node without
    // an object moves nothing.
    if (auto* set = dynamic_cast<TOBSet*>(moved))
        SelectPersonSet(set, select);
    else if (moved)
        SelectPerson(moved, select);
    RefreshViews();
    DoChange();
    available->horizontalScrollBar()->setValue(availableScroll);
    selected->horizontalScrollBar()->setValue(selectedScroll);
}

void TframePersonnelSelect::btnSelectAllPersonsClick() {
    if (!GetTargetSet()) return;
    // Outside category mode this clears the flags, and only cardholders are added below; held
    // objects of other kinds stay. In category mode the other categories are chosen by flag alone,
    // while the cardholders are listed as well.
    SetAllFlags(FCategoryMode);
    {
        TWaitCursor wait;
        ForEachPersonnelItem(Personnel, [&](TOBPersistent* holder) {
            if (IsSelectable(holder) && IsObjectPermitted(holder)) GetSelection()->AddObject(holder);
        });
    }
    RefreshViews();
    DoChange();
}

void TframePersonnelSelect::btnUnselectAllPersonsClick() {
    if (!GetTargetSet()) return;
    // The flags have to go too, or their categories would still count as selected with an empty
    // list.
    SetAllFlags(false);
    {
        TWaitCursor wait;
        GetSelection()->Clear();
    }
    RefreshViews();
    DoChange();
}

// Example: the holders are A, B, C and D, D is not offered, and the selection holds A and a
// schedule. A leaves, B and C are added, D is passed over, and the schedule stays.
void TframePersonnelSelect::btnInvertSelectionClick() {
    if (!GetTargetSet()) return;
    {
        TWaitCursor wait;
        TModelSet& selection = *GetSelection();
        // The holders held at the start must be remembered, because KeepOnly removes them all, and
        // the second pass could no longer tell A from B.
        std::unordered_set<TOBPersistent*> before;
        for (int32_t i = 0; i < selection.GetCount(); ++i)
            before.insert(selection.GetItems(i));
        std::unordered_set<TOBPersistent*> holders;
        ForEachPersonnelItem(Personnel, [&](TOBPersistent* holder) { holders.insert(holder); });
        // Every held cardholder leaves; other kinds stay as they were.
        KeepOnly(selection, [&](TOBPersistent* object) { return !holders.count(object); });
        ForEachPersonnelItem(Personnel, [&](TOBPersistent* holder) {
            if (!before.count(holder) && IsSelectable(holder) && IsObjectPermitted(holder))
                selection.AddObject(holder);
        });
    }
    RefreshViews();
    DoChange();
}

// Matches are added to what is already selected and nothing is removed. Permission is checked
// inside SelectPerson, which also brings the children of an accepted group without asking the
// filter about them.
void TframePersonnelSelect::btnSelectByFieldsClick() {
    if (!GetTargetSet()) return;
    TCardHolderFilter& filter = SharedCardHolderFilter();
    // The dialog edits the shared filter directly and runs before the wait cursor is set. If it is
    // not confirmed, selection and trees stay as they are.
    if (!TfrmEditFieldsFilter::Execute(filter, this)) return;
    {
        TWaitCursor wait;
        ForEachPersonnelItem(Personnel, [&](TOBPersistent* holder) {
            if (IsSelectable(holder) && filter.Accept(holder)) SelectPerson(holder, true);
        });
    }
    RefreshViews();
    DoChange();
}

} // namespace kord
