/*
 * Edits the control panel groups of one controller as a two-level tree: root nodes are groups,
 * plus one for ungrouped panels, and their children are controllers. ReadObject builds the tree
 * from the working copy and the controller's ports. From then on the tree alone holds the
 * operator's changes, and a new group is just a node without an object. WriteObject turns the tree
 * back into groups, memberships and names, in an order that matters. TGroupsTree passes drags and
 * label edits to the frame, which decides what is allowed.
 */
#include "desk/editors/frameEditGroupSet.h"

#include "core/hardware/Controller.h"
#include "core/hardware/ControllerGroup.h"
#include "core/hardware/DeviceDriver.h"
#include "core/hardware/Port.h"
#include "core/model/ModelStrings.h"
#include "desk/common/ObjectImages.h"
#include "desk/common/WindowNotificationEvent.h"
#include "desk/editors/frmEditObject.h"
#include "rtl/DeviceTypes.h"
#include "rtl/Exception.h"

#include <QtGui/QDragMoveEvent>
#include <QtGui/QDropEvent>
#include <QtWidgets/QBoxLayout>
#include <QtWidgets/QMessageBox>
#include <QtWidgets/QPushButton>
#include <QtWidgets/QTreeWidget>

#include <algorithm>
#include <cstdio>
#include <set>
#include <string>
#include <vector>

namespace kord {

const char* const SUngroupedControlPanels = "<Ungrouped control panels>";
const char* const SNewControlPanelGroup = "New control panel group";
const char* const SNewGroup = "New group";
const char* const SDeleteGroup = "Delete group";
const char* const SControlPanelNeedsGroupFmt =
    "Control panel \"%s\" must belong to a group of its master, and there is no default group to take it";

namespace {

// Nodes carry a borrowed pointer under this role; deleting a node does not delete its object.
constexpr int GroupTreeObjectRole = Qt::UserRole + 1;
constexpr int32_t UngroupedImageIndex = 15;
constexpr int32_t NewGroupImageIndex = 41;

// Null for the ungrouped node and for a group that has no object yet, as well as for no node.
TOBPersistent* GroupTreeObject(const QTreeWidgetItem* node) {
    if (!node) return nullptr;
    return reinterpret_cast<TOBPersistent*>(node->data(0, GroupTreeObjectRole).value<quintptr>());
}

// The pointer is converted to TOBPersistent* before it becomes a number, and GroupTreeObject turns
// it back into that same type. Storing a derived pointer directly could give a wrong address after
// the cast back.
void SetGroupTreeObject(QTreeWidgetItem* node, TOBPersistent* object) {
    node->setData(0, GroupTreeObjectRole, QVariant::fromValue(reinterpret_cast<quintptr>(object)));
}

// Returns the name itself when it is free, otherwise the first free one of its numbered forms,
// counting from 1.
std::string UniqueGroupName(const std::string& name, const std::set<std::string>& taken) {
    if (!taken.count(name)) return name;
    const char* format = ModelString(sUniqueNameFormat);
    for (int number = 1;; ++number) {
        // The first call only measures. The second is given one byte more than the length, for the
        // terminating zero, which falls on the string's own terminator.
        const int size = std::snprintf(nullptr, 0, format, name.c_str(), number);
        std::string candidate(size > 0 ? static_cast<size_t>(size) : 0, '\0');
        if (size > 0) std::snprintf(candidate.data(), candidate.size() + 1, format, name.c_str(), number);
        if (!taken.count(candidate)) return candidate;
    }
}

} // namespace

// The tree lets a controller be dragged only where the frame allows, and tells the frame when a label's
// editing starts and ends.
class TframeEditGroupSet::TGroupsTree : public QTreeWidget {
public:
    TGroupsTree(TframeEditGroupSet& frame, QWidget* parent) : QTreeWidget(parent), FFrame(frame) {
        setHeaderHidden(true);
        setDragEnabled(true);
        setAcceptDrops(true);
        setDropIndicatorShown(true);
        setDragDropMode(QAbstractItemView::InternalMove);
        // Renaming starts with the platform's edit key or a click on a node already selected; a
        // double click does not start it.
        setEditTriggers(QAbstractItemView::EditKeyPressed | QAbstractItemView::SelectedClicked);
    }

protected:
    void dragMoveEvent(QDragMoveEvent* event) override {
        // Asks the same rule the drop will apply, so the cursor shows in advance whether the
        // target takes the controller.
        if (event->source() == this && FFrame.CanMove(currentItem(), itemAt(event->position().toPoint())))
            event->acceptProposedAction();
        else
            event->ignore();
    }
    void dropEvent(QDropEvent* event) override {
        // The move is the frame's: the view's own would copy the node's data, not move the node.
        if (event->source() == this &&
            FFrame.MoveController(currentItem(), itemAt(event->position().toPoint())))
            event->setDropAction(Qt::IgnoreAction);
        event->accept();
    }
    bool edit(const QModelIndex& index, EditTrigger trigger, QEvent* event) override {
        // Calls without a trigger do not ask for a new editor and go straight to Qt.
        if (trigger == QAbstractItemView::NoEditTriggers) return QTreeWidget::edit(index, trigger, event);
        QTreeWidgetItem* node = itemFromIndex(index);
        // Qt calls this for triggers that are not enabled as well. They are turned away before the
        // frame is asked, because tvGroupsEditing takes the default state from the OK button.
        // AllEditTriggers is what editItem passes, as for a new group.
        if (!node || !(editTriggers() & trigger || trigger == QAbstractItemView::AllEditTriggers))
            return false;
        if (!FFrame.tvGroupsEditing(node)) return false;
        // Remembered before the editor opens, so that closeEditor knows which node to report; if
        // no editor opens, the node is forgotten and OK becomes the default button again.
        FEdited = node;
        if (QTreeWidget::edit(index, trigger, event)) return true;
        FEdited = nullptr;
        FFrame.SetOkDefault(true);
        return false;
    }
    void closeEditor(QWidget* editor, QAbstractItemDelegate::EndEditHint hint) override {
        QTreeWidget::closeEditor(editor, hint);
        // A cancelled edit ends here too, so OK gets its default state back either way. FEdited is
        // emptied before the frame is told, so one edit is reported once.
        if (QTreeWidgetItem* node = std::exchange(FEdited, nullptr)) FFrame.tvGroupsEdited(node);
    }

private:
    TframeEditGroupSet& FFrame;
    QTreeWidgetItem* FEdited = nullptr;
};

TframeEditGroupSet::TframeEditGroupSet(QWidget* parent) : TframeEditObject(parent) {
    setObjectName("frameEditGroupSet");
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    tvGroups = new TGroupsTree(*this, this);
    tvGroups->setObjectName("tvGroups");
    layout->addWidget(tvGroups, 1);
    auto* buttons = new QHBoxLayout();
    btnNewGroup = new QPushButton(SNewGroup, this);
    btnNewGroup->setObjectName("btnNewGroup");
    // In a dialog an auto-default button takes the Enter key when it has the focus; neither button
    // here should.
    btnNewGroup->setAutoDefault(false);
    btnDeleteGroup = new QPushButton(SDeleteGroup, this);
    btnDeleteGroup->setObjectName("btnDeleteGroup");
    btnDeleteGroup->setAutoDefault(false);
    btnDeleteGroup->setEnabled(false);
    buttons->addWidget(btnNewGroup);
    buttons->addWidget(btnDeleteGroup);
    buttons->addStretch(1);
    layout->addLayout(buttons);
    QObject::connect(btnNewGroup, &QPushButton::clicked, this, [this] { btnNewGroupClick(); });
    QObject::connect(btnDeleteGroup, &QPushButton::clicked, this, [this] { btnDeleteGroupClick(); });
    QObject::connect(tvGroups, &QTreeWidget::currentItemChanged, this, [this] { tvGroupsChange(); });
}

TframeEditGroupSet::~TframeEditGroupSet() = default;

// Only root nodes can be groups. The result is also null for the ungrouped node and for a new
// group, so callers that must tell these apart compare with FUngroupedNode.
TControllerGroup* TframeEditGroupSet::NodeGroup(const QTreeWidgetItem* node) {
    return node && !node->parent() ? dynamic_cast<TControllerGroup*>(GroupTreeObject(node)) : nullptr;
}

TController* TframeEditGroupSet::NodeController(const QTreeWidgetItem* node) {
    return node && node->parent() ? dynamic_cast<TController*>(GroupTreeObject(node)) : nullptr;
}

void TframeEditGroupSet::SetObject(TOBPersistent* object) {
    auto* set = dynamic_cast<TControllerGroupSet*>(object);
    // Set before the base takes the object, because ReadObject finds the controllers through
    // FController.
    FController = set ? dynamic_cast<TController*>(set->GetOwner()) : nullptr;
    TframeEditObject::SetObject(object);
    if (!object) {
        tvGroups->clear();
        // Clearing the tree deleted both nodes, so the pointers must not outlive it.
        FUngroupedNode = FDefaultGroupNode = nullptr;
    }
}

bool TframeEditGroupSet::event(QEvent* event) {
    // The tree is the operator's until the editor applies or loads again: a change elsewhere does not
    // replace it.
    if (event->type() == TWindowNotificationEvent::EventType() &&
        static_cast<const TWindowNotificationEvent&>(*event).GetKind() == nmChanged)
        return true;
    return TframeEditObject::event(event);
}

// A null group makes a node for a group that WriteObject has yet to create, shown with the picture
// for new groups.
QTreeWidgetItem* TframeEditGroupSet::AddGroupNode(TControllerGroup* group, const QString& text) {
    auto* node = new QTreeWidgetItem(tvGroups, {text});
    SetGroupTreeObject(node, group);
    node->setIcon(0, ImageIcon(group ? GetObjectImageIndex(group) : NewGroupImageIndex));
    node->setFlags(node->flags() | Qt::ItemIsEditable | Qt::ItemIsDropEnabled);
    return node;
}

void TframeEditGroupSet::ReadObject() {
    TframeEditObject::ReadObject();
    // Clearing and filling would report changes of the current node while the tree is half built.
    // The signals stay blocked to the end of the method, which is why tvGroupsChange is called
    // directly there.
    const QSignalBlocker blocker(tvGroups);
    tvGroups->setUpdatesEnabled(false);
    tvGroups->clearSelection();
    tvGroups->clear();
    // This node carries no object, so below it matches the controllers whose parent group is null.
    // At this point no other root node has a null object.
    FUngroupedNode = new QTreeWidgetItem(tvGroups, {SUngroupedControlPanels});
    FUngroupedNode->setIcon(0, ImageIcon(UngroupedImageIndex));
    FUngroupedNode->setFlags((FUngroupedNode->flags() | Qt::ItemIsDropEnabled) & ~Qt::ItemIsDragEnabled);
    FDefaultGroupNode = nullptr;
    auto* set = dynamic_cast<TControllerGroupSet*>(GetWorkingCopy());
    for (int32_t i = 0; set && i < set->GetCount(); ++i) {
        TControllerGroup* group = set->GetGroup(i);
        if (!group) continue;
        QTreeWidgetItem* node = AddGroupNode(group, QString::fromStdString(group->GetName()));
        node->setFlags(node->flags() & ~Qt::ItemIsDragEnabled);
        // Kept for two rules: the default group cannot be deleted, and it takes in the controllers
        // of a deleted group that may not be ungrouped.
        if (group->GetIsDefault()) FDefaultGroupNode = node;
    }
    TPortSet* ports = FController ? FController->GetPorts() : nullptr;
    for (int32_t p = 0; ports && p < ports->GetCount(); ++p) {
        TDeviceSet* devices = ports->GetPorts(p) ? ports->GetPorts(p)->GetDevices() : nullptr;
        for (int32_t d = 0; devices && d < devices->GetCount(); ++d) {
            auto* controller = dynamic_cast<TController*>(devices->GetItems(d));
            if (!controller) continue;
            QTreeWidgetItem* parent = nullptr;
            // The parent is found by object identity, not by name.
            for (int i = 0; i < tvGroups->topLevelItemCount() && !parent; ++i)
                if (GroupTreeObject(tvGroups->topLevelItem(i)) == controller->GetParentGroup())
                    parent = tvGroups->topLevelItem(i);
            // A controller whose group has no node is not shown.
            if (!parent) continue;
            auto* node = new QTreeWidgetItem(parent, {QString::fromStdString(controller->GetName())});
            SetGroupTreeObject(node, controller);
            node->setIcon(0, ImageIcon(GetObjectImageIndex(controller)));
            // Controllers can be dragged, but nothing can be dropped on them and their names are
            // not edited here.
            node->setFlags((node->flags() | Qt::ItemIsDragEnabled) & ~Qt::ItemIsDropEnabled &
                           ~Qt::ItemIsEditable);
        }
    }
    tvGroups->expandAll();
    tvGroups->setUpdatesEnabled(true);
    tvGroupsChange();
}

// True for the root nodes that stand for groups, new ones included. Renaming allows the default
// group, deleting does not.
bool TframeEditGroupSet::IsGroup(const QTreeWidgetItem* node, bool allowDefault) const {
    if (!node || node->parent() || node == FUngroupedNode) return false;
    return allowDefault || node != FDefaultGroupNode;
}

void TframeEditGroupSet::tvGroupsChange() {
    btnDeleteGroup->setEnabled(IsGroup(tvGroups->currentItem(), false));
}

void TframeEditGroupSet::btnNewGroupClick() {
    // Only the node is made now; the group itself comes into being in WriteObject. The label opens
    // for editing at once, and tvGroupsEdited makes the proposed name unique when the editor
    // closes.
    QTreeWidgetItem* node = AddGroupNode(nullptr, SNewControlPanelGroup);
    tvGroups->setFocus();
    tvGroups->setCurrentItem(node);
    MarkModified(tvGroups);
    tvGroups->editItem(node, 0);
}

void TframeEditGroupSet::btnDeleteGroupClick() {
    QTreeWidgetItem* node = tvGroups->currentItem();
    if (!IsGroup(node, false)) return;
    // The members are listed first, since taking children out of the node while walking through it
    // would shift their indexes.
    std::vector<QTreeWidgetItem*> members;
    for (int i = 0; i < node->childCount(); ++i)
        members.push_back(node->child(i));
    // A controller that must always belong to a group needs the default group to go to.
    if (!FDefaultGroupNode)
        for (QTreeWidgetItem* member : members)
            if (TController* controller = NodeController(member);
                controller && (controller->GetOptions() & doGroupedOnly)) {
                // The check runs over all members before the first one moves, so a refusal leaves
                // the tree untouched.
                QMessageBox::warning(
                    this, SDeleteGroup,
                    QString::asprintf(SControlPanelNeedsGroupFmt, controller->GetName().c_str()));
                return;
            }
    for (QTreeWidgetItem* member : members) {
        TController* controller = NodeController(member);
        // FDefaultGroupNode cannot be null here for a controller that must be grouped: the check
        // above has already returned in that case.
        QTreeWidgetItem* target =
            controller && (controller->GetOptions() & doGroupedOnly) ? FDefaultGroupNode : FUngroupedNode;
        node->removeChild(member);
        target->addChild(member);
    }
    // This removes the node only. The group object stays in the set until WriteObject finds that
    // no node carries it.
    delete node;
    MarkModified(tvGroups);
    tvGroupsChange();
}

// In a Qt dialog Enter presses the default button, so OK gives up that role while a label is
// edited; otherwise the Enter that ends the edit could also close the dialog. Outside a
// TfrmEditObject window nothing happens.
void TframeEditGroupSet::SetOkDefault(bool value) {
    auto* form = dynamic_cast<TfrmEditObject*>(window());
    if (!form || !form->btnOk) return;
    form->btnOk->setDefault(value);
    form->btnOk->setAutoDefault(value);
}

// Refuses controllers and the ungrouped node; the default group may be renamed.
bool TframeEditGroupSet::tvGroupsEditing(QTreeWidgetItem* node) {
    if (!IsGroup(node, true)) return false;
    SetOkDefault(false);
    return true;
}

void TframeEditGroupSet::tvGroupsEdited(QTreeWidgetItem* node) {
    SetOkDefault(true);
    if (!node) return;
    std::set<std::string> taken;
    // The edited node is left out, or its own name would count as taken and get a number.
    for (int i = 0; i < tvGroups->topLevelItemCount(); ++i)
        if (QTreeWidgetItem* other = tvGroups->topLevelItem(i); other != node && IsGroup(other, true))
            taken.insert(other->text(0).toStdString());
    const std::string unique = UniqueGroupName(node->text(0).toStdString(), taken);
    node->setText(0, QString::fromStdString(unique));
    MarkModified(tvGroups);
}

bool TframeEditGroupSet::CanMove(const QTreeWidgetItem* node, const QTreeWidgetItem* target) const {
    // Only a child node can move, and only to a root node other than the one it is under.
    if (!node || !target || !node->parent() || target->parent() || node->parent() == target) return false;
    TController* controller = NodeController(node);
    if (!controller) return false;
    // A controller that must be grouped can go to any group but not to the ungrouped node. An
    // Arvelt slave without that option can go only to the ungrouped node, and other controllers go
    // anywhere.
    if (controller->GetOptions() & doGroupedOnly) return target != FUngroupedNode;
    if (IsDeviceTypeArveltSlave(static_cast<uint32_t>(controller->GetTypeCode())))
        return target == FUngroupedNode;
    return true;
}

bool TframeEditGroupSet::MoveController(QTreeWidgetItem* node, QTreeWidgetItem* target) {
    if (!CanMove(node, target)) return false;
    // removeChild hands the node over without deleting it, so the same node, with its object
    // pointer, goes to the target. Pointers to it held elsewhere stay valid.
    node->parent()->removeChild(node);
    target->addChild(node);
    target->setExpanded(true);
    tvGroups->setCurrentItem(node);
    MarkModified(tvGroups);
    return true;
}

void TframeEditGroupSet::WriteObject() {
    // Without a working copy or an owning controller there is nothing to write to.
    auto* set = dynamic_cast<TControllerGroupSet*>(GetWorkingCopy());
    if (!set || !FController) return;
    // The groups the root nodes stand for, kept apart from the nodes: should the transaction fail, the
    // tree is as the operator left it.
    std::vector<std::pair<QTreeWidgetItem*, TControllerGroup*>> roots;
    for (int i = 0; i < tvGroups->topLevelItemCount(); ++i)
        if (QTreeWidgetItem* node = tvGroups->topLevelItem(i); node != FUngroupedNode)
            roots.emplace_back(node, NodeGroup(node));
    // Each group keeps the node that carries it; a group left without one goes to a node made here
    // rather than being deleted while another is created.
    std::vector<TControllerGroup*> orphans;
    for (int32_t i = set->GetCount() - 1; i >= 0; --i) {
        TControllerGroup* group = set->GetGroup(i);
        if (!group) continue;
        bool carried = false;
        for (const auto& [node, carriedGroup] : roots)
            carried = carried || carriedGroup == group;
        if (carried) continue;
        // The set is walked from its end and the free nodes from the start. With stored groups A
        // and B both deleted and one new node C, C takes over B's object, and A is left as an
        // orphan.
        auto fresh = std::find_if(roots.begin(), roots.end(), [](const auto& root) { return !root.second; });
        if (fresh != roots.end())
            fresh->second = group;
        else
            orphans.push_back(group);
    }
    // New groups first, so that no controller on its way to one is left without a group meanwhile (a
    // controller that must be grouped would be disabled).
    for (auto& [node, group] : roots)
        if (!group) group = TControllerGroup::Create(FController, node->text(0).toStdString());
    // The ungrouped node is not among the roots, so it yields null, and SetParentGroup(null) then
    // takes its controllers out of their groups.
    const auto groupOf = [&](const QTreeWidgetItem* node) -> TControllerGroup* {
        for (const auto& [root, group] : roots)
            if (root == node) return group;
        return nullptr;
    };
    for (int i = 0; i < tvGroups->topLevelItemCount(); ++i) {
        QTreeWidgetItem* node = tvGroups->topLevelItem(i);
        TControllerGroup* group = groupOf(node);
        for (int c = 0; c < node->childCount(); ++c)
            if (TController* controller = NodeController(node->child(c))) controller->SetParentGroup(group);
    }
    // Destroyed only now, after the loop above has given the shown controllers their new parents.
    // They were collected in a list of their own, so the walk over the set was not disturbed.
    for (TControllerGroup* group : orphans)
        group->Destroy();
    // The names last: a name may pass from one group to another, through a free one on the way.
    std::vector<std::pair<TControllerGroup*, std::string>> renames;
    // Only names that differ are collected. A group taken over by a new node still has its former
    // name and so comes in here.
    for (const auto& [node, group] : roots)
        if (const std::string name = node->text(0).toStdString(); group->GetName() != name)
            renames.emplace_back(group, name);
    for (const auto& [group, name] : renames)
        if (set->IndexByName(name) >= 0) group->SetName(set->MakeUniqueName(name + " "));
    for (const auto& [group, name] : renames)
        group->SetName(name);
}

} // namespace kord
