#pragma once
// The controller groups of a master controller as a tree: one root node per group (the ungrouped
// controllers first), the master's controllers under their groups. The operator creates, renames and
// deletes groups and drags the controllers between them; the controller editor's apply writes it all
// back, reusing a deleted group's object for a group made here.
#include "desk/editors/frameEditObject.h"

class QPushButton;
class QTreeWidget;
class QTreeWidgetItem;

namespace kord {

class TController;
class TControllerGroup;

extern const char* const SUngroupedControlPanels;    // "<Ungrouped control panels>"
extern const char* const SNewControlPanelGroup;      // "New control panel group"
extern const char* const SNewGroup;                  // "New group"
extern const char* const SDeleteGroup;               // "Delete group"
extern const char* const SControlPanelNeedsGroupFmt; // "Control panel \"%s\" must belong to a group..."

class TframeEditGroupSet : public TframeEditObject {
public:
    explicit TframeEditGroupSet(QWidget* parent = nullptr);
    ~TframeEditGroupSet() override;

    void SetObject(TOBPersistent* object) override;

    // A root node other than the ungrouped one; without allowDefault, not the default group's either.
    bool IsGroup(const QTreeWidgetItem* node, bool allowDefault) const;
    // Whether the controller node may be dropped on the target node.
    bool CanMove(const QTreeWidgetItem* node, const QTreeWidgetItem* target) const;
    // The controller node becomes the target's last child (when CanMove allows).
    bool MoveController(QTreeWidgetItem* node, QTreeWidgetItem* target);

    void btnNewGroupClick();
    void btnDeleteGroupClick();
    void tvGroupsChange();
    // The end of a label's editing: the text is made unique among the groups.
    void tvGroupsEdited(QTreeWidgetItem* node);

    TController* GetController() const { return FController; }
    QTreeWidgetItem* GetUngroupedNode() const { return FUngroupedNode; }
    QTreeWidgetItem* GetDefaultGroupNode() const { return FDefaultGroupNode; }
    // The group a root node carries; none for the ungrouped node and for a group made here.
    static TControllerGroup* NodeGroup(const QTreeWidgetItem* node);
    static TController* NodeController(const QTreeWidgetItem* node);

    QTreeWidget* tvGroups = nullptr;
    QPushButton* btnNewGroup = nullptr;
    QPushButton* btnDeleteGroup = nullptr;

protected:
    void ReadObject() override;
    void WriteObject() override;
    bool event(QEvent* event) override;

private:
    class TGroupsTree;
    // Whether label editing may start on the node; takes the editor's OK button off default meanwhile.
    bool tvGroupsEditing(QTreeWidgetItem* node);
    QTreeWidgetItem* AddGroupNode(TControllerGroup* group, const QString& text);
    void SetOkDefault(bool value);

    TController* FController = nullptr;
    QTreeWidgetItem* FUngroupedNode = nullptr;
    QTreeWidgetItem* FDefaultGroupNode = nullptr;
};

} // namespace kord
