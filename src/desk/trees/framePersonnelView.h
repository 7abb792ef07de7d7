#pragma once
// The tree of people and of what describes them: person groups and persons with their cards, visitors,
// unused cards, schedules, door groups and doors, additional fields, badges, operator accounts,
// worktime items, day lists, visitor access groups and notification items, each kind in a folder that
// can be switched on or off. Besides the tree's own moves it offers moving people between groups,
// copying a group's access rights to people and the list of people whose badges are to be printed.
#include "desk/trees/frameFolderTreeView.h"

#include <QtCore/QString>

#include <array>
#include <functional>
#include <typeinfo>
#include <utility>
#include <vector>

class QAction;
class QMenu;

namespace kord {

class TAccessGroup;
class TCard;
class TCardHolder;
class TDoor;
class TNotificationRecipient;
class TPersonGroup;

// Folder bits (SetFolders).
inline constexpr uint32_t pfUnusedCards = 1u << 0;
inline constexpr uint32_t pfPersonnel = 1u << 1;
inline constexpr uint32_t pfSchedules = 1u << 2;
inline constexpr uint32_t pfBadges = 1u << 3;
inline constexpr uint32_t pfDoorGroups = 1u << 4;
inline constexpr uint32_t pfFieldGroups = 1u << 5;
inline constexpr uint32_t pfFields = 1u << 6;
inline constexpr uint32_t pfVisitors = 1u << 7;
inline constexpr uint32_t pfVisitorAccesses = 1u << 8;
inline constexpr uint32_t pfWorktimeExceptions = 1u << 9;
inline constexpr uint32_t pfWorktimeAssignments = 1u << 10;
inline constexpr uint32_t pfPersonLocationAdjustments = 1u << 11;
inline constexpr uint32_t pfWorktimeTemplates = 1u << 12;
inline constexpr uint32_t pfUsers = 1u << 13;
inline constexpr uint32_t pfDayLists = 1u << 14;
// Makes the "Personnel" folder stand for the Personnel collection whatever the settings say.
inline constexpr uint32_t pfPersonnelCollection = 1u << 15;
inline constexpr uint32_t pfWorktimeExceptionTypes = 1u << 16;
inline constexpr uint32_t pfNotificationTemplates = 1u << 17;
inline constexpr uint32_t pfNotificationRecipients = 1u << 18;
inline constexpr uint32_t DefaultPersonnelFolders = 0x201F;

extern const char* const SMovingCardholdersException;        // "Moving cardholders exception"
extern const char* const SAssigningAccessFromGroupException; // "Assigning access from group exception"
extern const char* const SSelectGroup;                       // "Select group"
extern const char* const SPrintBadge;                        // "Print badge"
extern const char* const SNothingToPrint;                    // "Nothing to print!"
extern const char* const SNoRightToMovePersonnel;            // "You have no right to move personnel"
extern const char* const SNoRightToAssignAccess;             // "You have no right to change access rights"

class TframePersonnelView : public TframeFolderTreeView {
public:
    // The folders, in the order in which they are made.
    enum TFolder : int {
        fSchedules,
        fUnusedCards,
        fPersonnel,
        fDoorGroups,
        fFieldGroups,
        fFields,
        fVisitors,
        fVisitorsWithCards,
        fVisitorsWithoutCards,
        fDayLists,
        fVisitorAccesses,
        fNotificationTemplates,
        fNotificationRecipients,
        fBadges,
        fUsers,
        fWorktimeExceptions,
        fWorktimeAssignments,
        fPersonLocationAdjustments,
        fWorktimeTemplates,
        fWorktimeExceptionTypes,
        FolderCount
    };

    explicit TframePersonnelView(QWidget* parent = nullptr);
    ~TframePersonnelView() override;

    uint32_t GetFolders() const { return FFolders; }
    void SetFolders(uint32_t folders) { FFolders = folders; }
    bool GetVisitorsShown() const { return FVisitorsShown; }
    void SetVisitorsShown(bool shown);
    QTreeWidgetItem* GetFolderNode(TFolder folder) const { return FFolderNodes[folder]; }
    // Whether the object (or the collection a folder stands for) has a node here.
    bool IsObjectShown(const TOBPersistent* object) const;

    // May veto an object that the tree would show.
    std::function<void(TframePersonnelView& sender, TOBPersistent* object, bool& accept)> OnAcceptObject;
    // Asks the operator for a person group instead of the cardholder selection dialog; none on Cancel.
    std::function<TPersonGroup*(const QString& caption, bool trashAllowed)> OnSelectPersonGroup;
    // The badge print window, which takes the list of holders; while none is set the command is hidden.
    std::function<void(const std::vector<TCardHolder*>& holders)> OnPrintBadges;

    TOBPersistent* GetNodeObject(QTreeWidgetItem* node) const override;
    QTreeWidgetItem* FindNode(const TOBPersistent* object) const override;

    QMenu* CreatePopupMenu() override;
    QAction* mnMoveTo = nullptr;
    QAction* mnAssignAccessFromGroup = nullptr;
    QAction* mnQuickChangePersonnelParameters = nullptr;

    // "Move to...": the top-most selected cardholders into the chosen group, in one transaction.
    void mnMoveToClick();
    void MoveSelectedTo(TPersonGroup* group);
    // "Assign access from group...": every selected cardholder gets its own access as the chosen
    // group's, in one transaction.
    void mnAssignAccessFromGroupClick();
    void AssignAccessFromGroup(TPersonGroup* group);
    // What a quick change works on: the top-most selected cardholders, notification recipients and
    // visitor access groups, or a whole collection when its folder is selected.
    void CollectQuickChangeObjects(std::vector<TCardHolder*>& holders,
                                   std::vector<TNotificationRecipient*>& recipients,
                                   std::vector<TAccessGroup*>& accessGroups) const;
    // Opens the quick change of personnel parameters for the selection.
    void QuickChangeSelected();
    // The badge-capable holders of the selection, each once, in tree order.
    std::vector<TCardHolder*> CollectBadgeHolders() const;
    // Hands the list to the badge print window; says "Nothing to print!" when it is empty.
    void PrintBadges();

protected:
    bool AcceptObject(TOBPersistent* object) override;
    void AddByClass(TOBPersistent* object, int flags) override;
    std::vector<QTreeWidgetItem**> FolderNodes() override;
    std::vector<QTreeWidgetItem**> HideableFolderNodes() override;

    void UpdateObject(TOBPersistent* object) override;
    void Fill() override;
    void CreateRootNodes() override;
    void RegisterNotifications() override;
    bool DropObject(TModelObject* object, TOBPersistent* target, bool perform) override;
    bool CanRemoveEmptyParent(QTreeWidgetItem* node) override;
    void ObjectSelected(TOBPersistent* object) override;

private:
    static constexpr uint8_t KindHolder = 1;
    static constexpr uint8_t KindVisitor = 2;
    static constexpr uint8_t KindCard = 4;

    void AddCardHolder(TCardHolder* holder, int flags);
    void AddCard(TCard* card, int flags);
    void AddDoor(TDoor* door, int flags);
    void AddField(TModelObject* field, int flags);
    void AddInFolder(TModelObject* object, TFolder folder, int flags);
    // What the fill asks of an object's C++ class (the Kind bits), learnt once per class: thousands of
    // holders and cards then cost no cast each.
    uint8_t ClassKind(const TOBPersistent* object);
    // The folder's node, made when its bit is set; none otherwise.
    QTreeWidgetItem* Folder(TFolder folder);
    bool FolderEnabled(TFolder folder) const;
    TOBPersistent* FolderObject(TFolder folder) const;
    bool PersonnelFolderIsCollection() const;
    TPersonGroup* SelectPersonGroup(bool trashAllowed);
    // Whether the operator holds the right; says so in a message box when not.
    bool CheckRight(int permission, const char* refusal) const;
    void EnableCommands();

    uint32_t FFolders = DefaultPersonnelFolders;
    bool FVisitorsShown = false;
    std::array<QTreeWidgetItem*, FolderCount> FFolderNodes{};
    std::vector<std::pair<const std::type_info*, uint8_t>> FClassKinds;
};

} // namespace kord
