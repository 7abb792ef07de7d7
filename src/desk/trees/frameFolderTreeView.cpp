/*
 * Keeps a tree's folder nodes in step with its contents and ties the tree to the main window.
 * Derived trees hand out the addresses of their node pointers, and UpdateFolders(), NodeDeleted()
 * and Clear() work through these to remove or reset folders. The selection goes out to the object
 * view or the main window, and the popup menu brings the window's commands in.
 */
#include "desk/trees/frameFolderTreeView.h"

#include "core/model/ModelObject.h"
#include "desk/common/MainWindowSite.h"
#include "desk/common/ObjectViewSite.h"

#include <QtGui/QAction>
#include <QtWidgets/QMenu>
#include <QtWidgets/QTreeWidget>

namespace kord {

TframeFolderTreeView::TframeFolderTreeView(QWidget* parent) : TframeTreeView(parent) {
    tvObjects->setContextMenuPolicy(Qt::CustomContextMenu);
    QObject::connect(tvObjects, &QWidget::customContextMenuRequested, this,
                     [this](const QPoint& point) { PopupMenu(point); });
}

TframeFolderTreeView::~TframeFolderTreeView() = default;

// --- lifecycle and folders

void TframeFolderTreeView::Activate() {
    // Read before the base call, so that activating an already active tree leaves its folders
    // alone.
    const bool wasActive = GetActive();
    TframeTreeView::Activate();
    if (!wasActive) UpdateFolders();
}

void TframeFolderTreeView::Rebuild() {
    if (!GetActive()) return;
    TframeTreeView::Rebuild();
    UpdateFolders();
}

void TframeFolderTreeView::Clear() {
    TframeTreeView::Clear();
    for (QTreeWidgetItem** folder : FolderNodes())
        *folder = nullptr;
}

void TframeFolderTreeView::SetHideEmptyFolders(bool hide) {
    if (hide == FHideEmptyFolders) return;
    FHideEmptyFolders = hide;
    UpdateFolders();
}

void TframeFolderTreeView::UpdateFolders() {
    if (!FHideEmptyFolders) {
        CreateRootNodes();
        return;
    }
    // Each node is read when its turn comes: taking one folder away may have taken another.
    for (QTreeWidgetItem** folder : HideableFolderNodes())
        if (*folder && (*folder)->childCount() == 0) DeleteNode(*folder);
}

// UpdateFolders() calls childCount() through any slot that is not null, so a slot has to be
// emptied when its node goes.
void TframeFolderTreeView::NodeDeleted(QTreeWidgetItem* node) {
    for (QTreeWidgetItem** folder : FolderNodes())
        if (*folder == node) *folder = nullptr;
    TframeTreeView::NodeDeleted(node);
}

// --- nodes and objects

bool TframeFolderTreeView::Shows(TOBPersistent* object, int flags) {
    // With flags 3 (Forced and Recursive) the object is shown without asking; with 2
    // AcceptObject() decides.
    return (flags & Forced) || AcceptObject(object);
}

QTreeWidgetItem* TframeFolderTreeView::ParentNode(TOBPersistent* parent) {
    if (!parent) return nullptr;
    if (const TTreeNodeRecord* record = FindNodeInfo(parent); record && record->Shown) return record->Node;
    // Forced without Recursive: the parent appears even when the filter would refuse it, but is
    // not asked to bring its other children.
    AddByClass(parent, Forced);
    return TframeTreeView::FindNode(parent);
}

// --- the main window

void TframeFolderTreeView::ShowSelectedObject(TOBPersistent* object) {
    // The main window is told only when there is no object view. An object that is no TModelObject
    // reaches it as null.
    if (ObjectViewSite())
        ObjectViewSite()->ShowObject(object);
    else if (MainWindowSite())
        MainWindowSite()->SetCurrentObject(dynamic_cast<TModelObject*>(object));
}

void TframeFolderTreeView::EditSelectedObject() {
    if (!MainWindowSite()) return;
    if (QAction* action = MainWindowSite()->GetAction("acEditObject"); action && action->isEnabled())
        action->trigger();
}

void TframeFolderTreeView::AddMainWindowAction(QMenu* menu, const char* name) {
    if (!MainWindowSite()) return;
    if (QAction* action = MainWindowSite()->GetAction(name)) menu->addAction(action);
}

void TframeFolderTreeView::AddPopupMenuEnd(QMenu* menu) const {
    menu->addSeparator();
    AddMainWindowAction(menu, "acEditObject");
    for (QAction* item : GetPopupItems())
        menu->addAction(item);
}

void TframeFolderTreeView::PopupMenu(const QPoint& point) {
    // The selected node is announced again, so that the commands work on it.
    AnnounceSelection(nmShowOrSelect);
    // The commands are brought up to date after the selection is announced and before the menu is
    // made from them.
    if (MainWindowSite()) MainWindowSite()->UpdateActions();
    QMenu* menu = CreatePopupMenu();
    // popup() returns at once, so the menu must outlive this call and deletes itself on closing.
    // It does not own the main window's actions, which stay.
    menu->setAttribute(Qt::WA_DeleteOnClose);
    menu->popup(tvObjects->viewport()->mapToGlobal(point));
}

} // namespace kord
