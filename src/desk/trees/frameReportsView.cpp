/*
 * Shows reports, event messages and quick requests in one tree, each kind under an optional
 * folder, with reports and messages nested in their groups. Fill walks the model's collections,
 * while UpdateObject handles a single object; both lead to an Add method for the object's class,
 * which asks Shows whether it appears, finds its parent node and passes the result to AddObject.
 * ParentNode makes absent parents on demand, so a child may arrive before its group.
 */
#include "desk/trees/frameReportsView.h"

#include "core/events/EventMessage.h"
#include "core/events/EventMessageGroup.h"
#include "core/reports/QuickRequest.h"
#include "core/reports/Report.h"
#include "core/reports/ReportGroup.h"
#include "desk/common/ObjectImages.h"
#include "desk/common/OperatorRights.h"
#include "rtl/UndoOnFailure.h"

#include <QtWidgets/QTreeWidget>

namespace kord {

const char* const SReportsFolder = "Reports";
const char* const SMessagesFolder = "Events messages";
const char* const SQuickRequestsFolder = "Quick requests";

TframeReportsView::TframeReportsView(QWidget* parent) : TframeTreeView(parent) {
    setObjectName("frameReportsView");
    // These are the classes that AddByClass handles; one registered here without a branch there
    // would be passed over on update.
    for (int32_t classId : {_ReportGroup, _Report, _EventMessageGroup, _EventMessage, _QuickRequest})
        RegisterDisplayedClass(classId);
    // One command may work on nodes of several levels at once.
    SetSiblingSelection(false);
    // Regrouping belongs to the reports tab.
    SetObjectMovesEnabled(false);
}

TframeReportsView::~TframeReportsView() = default;

void TframeReportsView::Clear() {
    TframeTreeView::Clear();
    // The folder pointers must not outlive their nodes, as GetNodeObject compares against them and
    // Folder hands them back to AddFolderNode.
    FReportsNode = FMessagesNode = FQuickRequestsNode = nullptr;
}

void TframeReportsView::NodeDeleted(QTreeWidgetItem* node) {
    // The same care for a single node: a folder deleted on its own must not leave its pointer
    // behind.
    for (QTreeWidgetItem** folder : {&FReportsNode, &FMessagesNode, &FQuickRequestsNode})
        if (*folder == node) *folder = nullptr;
    TframeTreeView::NodeDeleted(node);
}

QTreeWidgetItem* TframeReportsView::Folder(QTreeWidgetItem*& node, uint8_t bit, const char* caption) {
    // The node is a reference to the member, so AddFolderNode can store a new folder in it. With
    // the kind's bit clear the last argument is zero, and the folder is not wanted.
    AddFolderNode(node, nullptr, FolderImageIndex, SelectedFolderImageIndex, caption, FFolders & bit);
    return node;
}

void TframeReportsView::CreateRootNodes() {
    Folder(FReportsNode, rfReports, SReportsFolder);
    Folder(FMessagesNode, rfMessages, SMessagesFolder);
    Folder(FQuickRequestsNode, rfQuickRequests, SQuickRequestsFolder);
}

TOBPersistent* TframeReportsView::GetNodeObject(QTreeWidgetItem* node) const {
    // Needed before the comparisons: a null node would otherwise match a folder that has not been
    // made. FindNode is the reverse mapping, must name the same pairs, and guards in the same way
    // against a collection that is not set.
    if (!node) return nullptr;
    if (node == FReportsNode) return Reports;
    if (node == FMessagesNode) return Messages;
    if (node == FQuickRequestsNode) return QuickRequests;
    return TframeTreeView::GetNodeObject(node);
}

QTreeWidgetItem* TframeReportsView::FindNode(const TOBPersistent* object) const {
    if (!object) return nullptr;
    if (object == Reports) return FReportsNode;
    if (object == Messages) return FMessagesNode;
    if (object == QuickRequests) return FQuickRequestsNode;
    return TframeTreeView::FindNode(object);
}

bool TframeReportsView::IsObjectShown(const TOBPersistent* object) const {
    if (!object) return false;
    if (object == Reports || object == Messages) return true;
    return TframeTreeView::FindNode(object) != nullptr;
}

bool TframeReportsView::AcceptObject(TOBPersistent* object) {
    bool accept = IsObjectPermitted(object);
    // The handler is asked only about permitted objects, so it can refuse one but cannot bring in
    // one that the rights exclude.
    if (accept && OnAcceptObject) OnAcceptObject(*this, object, accept);
    return accept;
}

bool TframeReportsView::Shows(TOBPersistent* object, int flags) {
    // Forced skips both the rights and the handler. ParentNode uses it so that an accepted child
    // has its group to stand under, even where the group itself would be refused.
    return (flags & Forced) || AcceptObject(object);
}

QTreeWidgetItem* TframeReportsView::ParentNode(TOBPersistent* parent) {
    if (!parent) return nullptr;
    // A record alone is not enough, since it may belong to an object that is not shown. Otherwise
    // the parent is forced in, which climbs as far as needed: for report R in group G in group H,
    // with neither group shown, adding R forces G, which forces H, so the nodes arise in the order
    // H, G, R.
    if (const TTreeNodeRecord* record = FindNodeInfo(parent); record && record->Shown) return record->Node;
    AddByClass(parent, Forced);
    return TframeTreeView::FindNode(parent);
}

void TframeReportsView::UpdateObject(TOBPersistent* object) {
    AddByClass(object, 0);
}

void TframeReportsView::AddByClass(TOBPersistent* object, int flags) {
    if (auto* report = dynamic_cast<TReport*>(object))
        AddReport(report, flags);
    else if (auto* group = dynamic_cast<TReportGroup*>(object))
        AddReportGroup(group, flags);
    else if (auto* message = dynamic_cast<TEventMessage*>(object))
        AddMessage(message, flags);
    else if (auto* messageGroup = dynamic_cast<TEventMessageGroup*>(object))
        AddMessageGroup(messageGroup, flags);
    else if (auto* request = dynamic_cast<TQuickRequest*>(object))
        AddQuickRequest(request, flags);
}

void TframeReportsView::AddReport(TReport* report, int flags) {
    const bool show = Shows(report, flags);
    // The parent is looked up only for a report that is to be shown, so a refused one does not
    // force its group into the tree. AddObject is called either way and so learns of a refusal
    // too. The other Add methods follow the same pattern.
    QTreeWidgetItem* parent = nullptr;
    if (show)
        parent = report->GetParent() ? ParentNode(report->GetParent())
                                     : Folder(FReportsNode, rfReports, SReportsFolder);
    AddObject(parent, report, QString(), show);
}

void TframeReportsView::AddReportGroup(TReportGroup* group, int flags) {
    const bool show = Shows(group, flags);
    QTreeWidgetItem* parent = nullptr;
    // A group that names itself as its parent is treated as top-level; following that link would
    // lead ParentNode back here without end.
    if (show)
        parent = group->GetParent() && group->GetParent() != group
                     ? ParentNode(group->GetParent())
                     : Folder(FReportsNode, rfReports, SReportsFolder);
    AddObject(parent, group, QString(), show);
    if (!(flags & Recursive)) return;
    // Only Recursive is handed down, not Forced, so each member is judged by its own acceptance.
    // The child != group test keeps a group that is its own parent from recursing into itself.
    for (int32_t i = 0; ReportGroups && i < ReportGroups->GetCount(); ++i)
        if (TReportGroup* child = ReportGroups->GetReportGroup(i);
            child && child != group && child->GetParent() == group)
            AddReportGroup(child, Recursive);
    for (int32_t i = 0; Reports && i < Reports->GetCount(); ++i)
        if (TReport* report = Reports->GetReport(i); report && report->GetParent() == group)
            AddReport(report, 0);
}

void TframeReportsView::AddMessage(TEventMessage* message, int flags) {
    const bool show = Shows(message, flags);
    QTreeWidgetItem* parent = nullptr;
    if (show)
        parent = message->GetParent() ? ParentNode(message->GetParent())
                                      : Folder(FMessagesNode, rfMessages, SMessagesFolder);
    AddObject(parent, message, QString(), show);
}

void TframeReportsView::AddMessageGroup(TEventMessageGroup* group, int flags) {
    const bool show = Shows(group, flags);
    AddObject(show ? Folder(FMessagesNode, rfMessages, SMessagesFolder) : nullptr, group, QString(), show);
    if (!(flags & Recursive)) return;
    // Message groups are placed directly in the folder, and their messages come from the group's
    // own list instead of a scan of the whole collection.
    for (int32_t i = 0; group->GetChildren() && i < group->GetChildren()->GetCount(); ++i)
        if (TEventMessage* message = group->GetChildren()->GetEventMessage(i)) AddMessage(message, 0);
}

void TframeReportsView::AddQuickRequest(TQuickRequest* request, int flags) {
    const bool show = Shows(request, flags);
    AddObject(show ? Folder(FQuickRequestsNode, rfQuickRequests, SQuickRequestsFolder) : nullptr, request,
              QString(), show);
}

void TframeReportsView::Fill() {
    DisableSorting();
    {
        // Turns sorting back on if an exception leaves this block; the normal path does so after
        // the block.
        TUndoOnFailure undoOnFailure([&] { EnableSorting(); });
        // Groups go in before their members, so ParentNode usually finds the parent already there.
        // The flags are 0 and not Recursive because the reports and messages are walked in full
        // below.
        for (int32_t i = 0; ReportGroups && i < ReportGroups->GetCount(); ++i)
            if (TReportGroup* group = ReportGroups->GetReportGroup(i)) AddReportGroup(group, 0);
        for (int32_t i = 0; Reports && i < Reports->GetCount(); ++i)
            if (TReport* report = Reports->GetReport(i)) AddReport(report, 0);
        for (int32_t i = 0; MessageGroups && i < MessageGroups->GetCount(); ++i)
            if (TEventMessageGroup* group = MessageGroups->GetEventMessageGroup(i)) AddMessageGroup(group, 0);
        for (int32_t i = 0; Messages && i < Messages->GetCount(); ++i)
            if (TEventMessage* message = Messages->GetEventMessage(i)) AddMessage(message, 0);
        for (int32_t i = 0; QuickRequests && i < QuickRequests->GetCount(); ++i)
            if (auto* request = QuickRequests->GetItemsAs<TQuickRequest>(i)) AddQuickRequest(request, 0);
    }
    EnableSorting();
}

bool TframeReportsView::DropObject(TModelObject* /*object*/, TOBPersistent* /*target*/, bool /*perform*/) {
    // Refuses trial and real drops alike, in keeping with the moves switched off in the
    // constructor.
    return false;
}

} // namespace kord
