#pragma once
// What the hardware and personnel trees have in common: folders that may go while empty, parents added
// on demand for a child that is shown, the object view (or the main window) told of the selection, and a
// popup menu of the main window's commands. Each tree says which folders it has, which objects it
// accepts and how an object of each class is added.
#include "desk/controls/frameTreeView.h"

#include <vector>

class QMenu;
class QPoint;

namespace kord {

class TframeFolderTreeView : public TframeTreeView {
public:
    explicit TframeFolderTreeView(QWidget* parent = nullptr);
    ~TframeFolderTreeView() override;

    void Activate() override;
    void Rebuild() override;
    void Clear() override;

    void SetHideEmptyFolders(bool hide);
    // Makes the enabled folders; while empty ones are hidden, takes away those left without children.
    void UpdateFolders();

    // The popup menu of the tree, made when it opens (for the tests: made without showing it).
    virtual QMenu* CreatePopupMenu() = 0;

protected:
    // Add flags: shown because a child needs it; with its children.
    static constexpr int Forced = 1;
    static constexpr int Recursive = 2;

    virtual bool AcceptObject(TOBPersistent* object) = 0;
    virtual void AddByClass(TOBPersistent* object, int flags) = 0;
    // Where the tree keeps each folder's node, and of those the ones that go while empty, in the order
    // in which they go.
    virtual std::vector<QTreeWidgetItem**> FolderNodes() = 0;
    virtual std::vector<QTreeWidgetItem**> HideableFolderNodes() { return FolderNodes(); }

    void NodeDeleted(QTreeWidgetItem* node) override;
    void ShowSelectedObject(TOBPersistent* object) override;
    void EditSelectedObject() override;

    bool GetHideEmptyFolders() const { return FHideEmptyFolders; }
    bool Shows(TOBPersistent* object, int flags);
    // The node of a parent object, added (forced) when it is not shown yet.
    QTreeWidgetItem* ParentNode(TOBPersistent* parent);
    // The main window's command of that name into the menu; nothing without the window or the command.
    static void AddMainWindowAction(QMenu* menu, const char* name);
    // What ends every tree's popup menu: a separator, the edit command and the tree's own popup items.
    void AddPopupMenuEnd(QMenu* menu) const;

private:
    void PopupMenu(const QPoint& point);

    bool FHideEmptyFolders = false;
};

} // namespace kord
