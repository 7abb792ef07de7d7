/*
 * Divides the reports and report groups between an available and a selected tree according to one
 * working selection. Buttons and double clicks change that selection or the FAllReports flag, and
 * AcceptNode then decides for each tree which objects belong on its side. In category mode a held
 * group stands for what lies below it: ExpandReports lists those members when a target is
 * assigned, and ApplySelection reduces the list through NormalizeReports for the target and
 * afterwards restores the working list.
 */
#include "desk/trees/frameReportsSelect.h"

#include "core/reports/Report.h"
#include "core/reports/ReportGroup.h"
#include "desk/common/OperatorRights.h"
#include "desk/trees/frameReportsView.h"

#include <QtWidgets/QLabel>
#include <QtWidgets/QToolButton>
#include <QtWidgets/QTreeWidget>

#include <unordered_set>
#include <vector>

namespace kord {

const char* const SAvailableReports = "Available Reports";
const char* const SSelectedReports = "Selected Reports";

namespace {

bool IsReportOrGroup(const TOBPersistent* object) {
    return dynamic_cast<const TReport*>(object) || dynamic_cast<const TReportGroup*>(object);
}

TReportGroup* ReportParentGroup(const TOBPersistent* object) {
    if (auto* report = dynamic_cast<const TReport*>(object)) return report->GetParent();
    if (auto* group = dynamic_cast<const TReportGroup*>(object)) return group->GetParent();
    return nullptr;
}

// Every report and then every report group of the model.
void ForEachReportObject(const std::function<void(TOBPersistent*)>& visit) {
    // A collection that is not set and an empty slot are both skipped. The index only moves
    // forward over the live collection, so a visitor must not remove items from Reports or
    // ReportGroups; changing the working selection is fine.
    for (TOBSet* set : {static_cast<TOBSet*>(Reports), static_cast<TOBSet*>(ReportGroups)})
        for (int32_t i = 0; set && i < set->GetCount(); ++i)
            if (TOBPersistent* item = set->GetItems(i)) visit(item);
}

} // namespace

TframeReportsSelect::TframeReportsSelect(QWidget* parent) : TframeSelect(parent) {
    setObjectName("frameReportsSelect");
    frameReportsUnselected = new TframeReportsView(this);
    frameReportsUnselected->setObjectName("frameReportsUnselected");
    frameReportsSelected = new TframeReportsView(this);
    frameReportsSelected->setObjectName("frameReportsSelected");
    for (TframeReportsView* tree : {frameReportsUnselected, frameReportsSelected}) {
        tree->SetNotifyOptions(0);
        // With no folder bit set, the trees ask for no folder of their own and top-level groups
        // and reports stand at the root.
        tree->SetFolders(0);
        tree->OnAcceptObject = [this](TframeReportsView& sender, TOBPersistent* object, bool& accept) {
            AcceptNode(sender, object, accept);
        };
        // The tree control is passed on as the sender, because the handler tells by it which of
        // the two trees was double-clicked and so in which direction to move.
        tree->OnDoubleClick = [this](TframeTreeView& sender) {
            btnSelectOneReportClick(sender.GetTreeControl());
        };
    }
    stAvailableReports = new QLabel(SAvailableReports, this);
    stAvailableReports->setObjectName("stAvailableReports");
    stSelectedReports = new QLabel(SSelectedReports, this);
    stSelectedReports->setObjectName("stSelectedReports");
    btnSelectOneReport = MakeGlyphButton("btnSelectOneReport", ">", "Select");
    btnSelectAllReports = MakeGlyphButton("btnSelectAllReports", ">>", "Select all");
    btnUnselectOneReport = MakeGlyphButton("btnUnselectOneReport", "<", "Unselect");
    btnUnselectAllReports = MakeGlyphButton("btnUnselectAllReports", "<<", "Unselect all");
    btnInvertSelection = MakeGlyphButton("btnInvertSelection", "<>", "Invert selection");
    LayOutTwoTrees(stAvailableReports, frameReportsUnselected, stSelectedReports, frameReportsSelected,
                   {btnSelectOneReport, btnSelectAllReports, btnUnselectOneReport, btnUnselectAllReports,
                    btnInvertSelection});
    // Both single-move buttons share one handler and pass themselves as the sender, from which it
    // derives the direction.
    QObject::connect(btnSelectOneReport, &QToolButton::clicked, this,
                     [this] { btnSelectOneReportClick(btnSelectOneReport); });
    QObject::connect(btnUnselectOneReport, &QToolButton::clicked, this,
                     [this] { btnSelectOneReportClick(btnUnselectOneReport); });
    QObject::connect(btnSelectAllReports, &QToolButton::clicked, this,
                     [this] { btnSelectAllReportsClick(); });
    QObject::connect(btnUnselectAllReports, &QToolButton::clicked, this,
                     [this] { btnUnselectAllReportsClick(); });
    QObject::connect(btnInvertSelection, &QToolButton::clicked, this, [this] { btnInvertSelectionClick(); });
}

TframeReportsSelect::~TframeReportsSelect() {
    // The trees are child widgets and are deleted only after this body has run. Their handler
    // captures this frame, so it is taken away first and can no longer be reached while a tree is
    // deactivated.
    for (TframeReportsView* tree : {frameReportsUnselected, frameReportsSelected}) {
        tree->OnAcceptObject = nullptr;
        tree->Deactivate();
    }
}

bool TframeReportsSelect::AllReportsAllowed() const {
    // Asks for the right to reports as a class; the right to a single report or group is asked
    // through IsObjectPermitted.
    return OperatorRights().GetClassPermitted(ocrReport);
}

// --- binding and views

void TframeReportsSelect::TargetAssigned() {
    TframeSelect::TargetAssigned();
    // Must come before the trees are activated: AcceptNode looks up the object itself and not its
    // parent group, so a member held only through its group would otherwise land on the available
    // side.
    if (FCategoryMode) ExpandReports();
    ActivateTree(*frameReportsUnselected);
    ActivateTree(*frameReportsSelected);
    frameReportsUnselected->GetTreeControl()->expandAll();
    frameReportsSelected->GetTreeControl()->expandAll();
}

void TframeReportsSelect::TargetCleared() {
    TframeSelect::TargetCleared();
    frameReportsUnselected->Deactivate();
    frameReportsSelected->Deactivate();
}

void TframeReportsSelect::RefreshViews() {
    frameReportsUnselected->Rebuild();
    frameReportsSelected->Rebuild();
    // Expanding follows the rebuild because expandAll affects only the nodes present when it is
    // called.
    frameReportsUnselected->GetTreeControl()->expandAll();
    frameReportsSelected->GetTreeControl()->expandAll();
    if (!FCategoryMode) FAllReports = false;
}

bool TframeReportsSelect::CountsAsSelected(TOBPersistent* object) const {
    if (!IsObjectPermitted(object)) return false;
    if (FAllReports || GetSelection()->IsContain(object)) return true;
    // The parent is asked for, not the object, so that a report missing from the list still counts
    // when its group is held. Outside category mode a group implies nothing about its members.
    return FCategoryMode && IsContainReportOrReportGroup(GetSelection(), ReportParentGroup(object));
}

void TframeReportsSelect::AcceptNode(TframeReportsView& tree, TOBPersistent* object, bool& accept) {
    accept = false;
    if (!GetTargetSet() || !IsReportOrGroup(object)) return;
    // Exactly one tree accepts an object that gets this far. For a permitted, listed report
    // selected is true, so the selected tree computes true == true and takes it, while the
    // available tree computes false == true and refuses. With FAllReports set, everything goes to
    // the selected side. A refused group can still appear in a tree, because the view forces in
    // the parents of what it accepts.
    const bool selected = FAllReports || (GetSelection()->IsContain(object) && IsObjectPermitted(object));
    accept = (&tree == frameReportsSelected) == selected;
}

// --- the working selection

void TframeReportsSelect::AddAllReports() {
    ForEachReportObject([&](TOBPersistent* object) {
        if (IsObjectPermitted(object)) GetSelection()->AddObject(object);
    });
}

void TframeReportsSelect::ExpandReports() {
    if (!FCategoryMode) return;
    if (GetSelection()->GetCount() == 0 && !FAllReports) return;
    // Collected first and added afterwards, so each object is judged by the selection as it stood
    // and not by members added during the same pass.
    std::vector<TOBPersistent*> found;
    ForEachReportObject([&](TOBPersistent* object) {
        if (CountsAsSelected(object)) found.push_back(object);
    });
    for (TOBPersistent* object : found)
        GetSelection()->AddObject(object);
}

void TframeReportsSelect::NormalizeReports() {
    if (!FCategoryMode) return;
    TModelSet& selection = *GetSelection();
    if (FAllReports) {
        selection.Clear();
        return;
    }
    // Decided on the selection as it was: a member whose group is held goes, whatever else goes.
    std::unordered_set<TOBPersistent*> dropped;
    // With group G, its report R and a separate report S listed, R is dropped because its parent G
    // is held, while G and S, having no held group above them, stay.
    for (int32_t i = selection.GetCount() - 1; i >= 0; --i) {
        TOBPersistent* member = selection.GetItems(i);
        if (!member || !IsObjectPermitted(member) ||
            IsContainReportOrReportGroup(&selection, ReportParentGroup(member)))
            dropped.insert(member);
    }
    KeepOnly(selection, [&](TOBPersistent* object) { return !dropped.count(object); });
}

// In category mode, unselecting report R in group G, itself in group H, removes R, G and H from
// the selection, while other reports of G stay if they are listed. Selecting R again adds R alone
// and does not bring G or H back.
void TframeReportsSelect::SelectReport(TOBPersistent* object, bool select, bool recursive) {
    if (!IsReportOrGroup(object)) return;
    if (!select) FAllReports = false;
    if (!select) {
        GetSelection()->DeleteObject(object);
        // In category mode a held group stands for all below it: a group that loses a member no longer
        // does, and keeps its other members only as listed ones.
        if (FCategoryMode)
            for (TReportGroup* group = ReportParentGroup(object); group; group = group->GetParent())
                GetSelection()->DeleteObject(group);
    } else if (IsObjectPermitted(object)) {
        GetSelection()->AddObject(object);
    }
    auto* group = dynamic_cast<TReportGroup*>(object);
    if (!recursive || !group) return;
    // Only direct members are gathered here; a subgroup brings in its own through the recursive
    // call. A group the operator may not see is not added itself, yet its members are still
    // visited, each checked by its own right.
    std::vector<TOBPersistent*> members;
    ForEachReportObject([&](TOBPersistent* member) {
        if (ReportParentGroup(member) == group) members.push_back(member);
    });
    for (TOBPersistent* member : members)
        SelectReport(member, select, recursive);
}

void TframeReportsSelect::ApplySelection() {
    if (!GetTargetSet()) return;
    if (!FCategoryMode) {
        TframeSelect::ApplySelection();
        return;
    }
    // NormalizeReports shrinks the working selection in place, so the full list is kept aside and
    // put back after the base call. Without that, the members of held groups would move to the
    // available side at the next rebuild.
    std::vector<TOBPersistent*> remembered;
    for (int32_t i = 0; i < GetSelection()->GetCount(); ++i)
        remembered.push_back(GetSelection()->GetItems(i));
    NormalizeReports();
    TframeSelect::ApplySelection();
    GetSelection()->Clear();
    for (TOBPersistent* object : remembered)
        GetSelection()->AddObject(object);
}

// --- buttons

void TframeReportsSelect::btnSelectOneReportClick(QObject* sender) {
    if (!GetTargetSet()) return;
    const bool select = sender == btnSelectOneReport || sender == frameReportsUnselected->GetTreeControl();
    // All reports held as a flag are listed one by one before one of them leaves.
    if (!select && FAllReports) AddAllReports();
    TSelectReportInTreeView(*this, select).Execute(*frameReportsUnselected, *frameReportsSelected);
}

void TframeReportsSelect::btnSelectAllReportsClick() {
    if (!GetTargetSet()) return;
    // The flag is set only in category mode and for an operator with the right to all reports;
    // otherwise "all" means just the permitted objects. They are listed in either case, so the
    // trees and later single moves have actual members to work on.
    FAllReports = FCategoryMode && AllReportsAllowed();
    AddAllReports();
    RefreshViews();
    DoChange();
}

void TframeReportsSelect::btnUnselectAllReportsClick() {
    if (!GetTargetSet()) return;
    FAllReports = false;
    GetSelection()->Clear();
    RefreshViews();
    DoChange();
}

void TframeReportsSelect::btnInvertSelectionClick() {
    if (!GetTargetSet()) return;
    // All reports held as a flag are all of them held: inverted, none.
    if (FAllReports) AddAllReports();
    FAllReports = false;
    TModelSet& selection = *GetSelection();
    // The old members are copied because KeepOnly is about to remove the permitted ones. With
    // permitted reports A, B and C and only A held, before is {A}, KeepOnly drops A, and the loop
    // below adds B and C.
    std::unordered_set<TOBPersistent*> before;
    for (int32_t i = 0; i < selection.GetCount(); ++i)
        before.insert(selection.GetItems(i));
    // What the operator may not see stays as it was.
    KeepOnly(selection,
             [&](TOBPersistent* object) { return !IsReportOrGroup(object) || !IsObjectPermitted(object); });
    ForEachReportObject([&](TOBPersistent* object) {
        if (!before.count(object) && IsObjectPermitted(object)) selection.AddObject(object);
    });
    RefreshViews();
    DoChange();
}

// --- the node mover

TSelectReportInTreeView::TSelectReportInTreeView(TframeReportsSelect& frame, bool select)
    : TSelectObjectInTreeView(frame, select), FReportsFrame(frame) {}

void TSelectReportInTreeView::MoveObject(TOBPersistent* object) {
    // The working selection changes before the base class handles the object. GetFirstNode serves
    // as the recursive argument, so the members below a group are taken in only on a call where it
    // is true.
    FReportsFrame.SelectReport(object, GetSelect(), GetFirstNode());
    TSelectObjectInTreeView::MoveObject(object);
}

} // namespace kord
