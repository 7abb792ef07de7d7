/*
 * Builds and updates the tree of personnel, cards, doors, schedules and related settings, and runs
 * the commands and drops that work on its nodes. Fill and UpdateObject lead to the add methods,
 * which decide whether an object shows, find or create its parent through Folder or ParentNode,
 * and hand both to AddObject. FFolderNodes holds the folder nodes by TFolder index and
 * FolderObject ties each index to a global collection, so nodes and collections can be matched
 * both ways. Visitors take a path of their own: FVisitorsShown gates them, and selecting one leads
 * to the list of visitors. Commands check the operator's right, gather the selection first and
 * then change the holders within one DoInTransaction call.
 */
#include "desk/trees/framePersonnelView.h"

#include "core/access/DoorGroup.h"
#include "core/database/OBClient.h"
#include "core/drawings/MyDrawing.h"
#include "core/fields/OBField.h"
#include "core/fields/OBFieldGroup.h"
#include "core/hardware/Controller.h"
#include "core/hardware/ControllerDoorGroup.h"
#include "core/hardware/PhysicalDoor.h"
#include "core/notifications/NotificationRecipient.h"
#include "core/notifications/NotificationTemplate.h"
#include "core/personnel/Access.h"
#include "core/personnel/AccessGroup.h"
#include "core/personnel/Assignment.h"
#include "core/personnel/Card.h"
#include "core/personnel/Person.h"
#include "core/personnel/PersonGroup.h"
#include "core/personnel/PersonLocationAdjustment.h"
#include "core/personnel/TimeRegistrationRule.h"
#include "core/personnel/Visitor.h"
#include "core/personnel/WTScheme.h"
#include "core/settings/Settings.h"
#include "core/settings/User.h"
#include "core/time/DayList.h"
#include "core/time/Schedule.h"
#include "desk/common/ObjectImages.h"
#include "desk/common/ObjectViewSite.h"
#include "desk/common/OperatorRights.h"
#include "desk/common/SynchronizedSets.h"
#include "desk/common/WindowNotificationEvent.h"
#include "desk/trees/frmQuickChangePersonnelParameters.h"
#include "desk/trees/frmSelectCardHolder.h"
#include "desk/views/frameViewSet.h"
#include "rtl/Exception.h"
#include "rtl/UndoOnFailure.h"

#include <QtGui/QAction>
#include <QtGui/QColor>
#include <QtWidgets/QMenu>
#include <QtWidgets/QMessageBox>
#include <QtWidgets/QTreeView>
#include <QtWidgets/QTreeWidget>

#include <algorithm>
#include <type_traits>
#include <unordered_set>

namespace kord {

const char* const SMovingCardholdersException = "Moving cardholders exception";
const char* const SAssigningAccessFromGroupException = "Assigning access from group exception";
const char* const SSelectGroup = "Select group";
const char* const SPrintBadge = "Print badge";
const char* const SNothingToPrint = "Nothing to print!";
// Serves both as the text of a warning box, when a click is refused, and as the message of the
// exception thrown by CheckRight.
const char* const SNoRightToMovePersonnel = "You have no right to move personnel";
const char* const SNoRightToAssignAccess = "You have no right to change access rights";

namespace {

// Pairs a folder's caption with the bit that FolderEnabled looks for in FFolders. Entries are
// found by position, so a new TFolder value needs its entry at the same index; a missing one at
// the end would compile as a null caption and a zero bit.
struct TPersonnelFolderInfo {
    const char* Caption;
    // Several folders may share a bit, but a zero bit matches nothing, so such a folder would
    // count as disabled whatever FFolders holds.
    uint32_t Bit;
};

// Indexed by TframePersonnelView::TFolder; the two visitor sub-folders come with the visitors' bit.
constexpr std::array<TPersonnelFolderInfo, TframePersonnelView::FolderCount> PersonnelFolderInfos = {{
    {"Schedules", pfSchedules},
    {"Unused cards", pfUnusedCards},
    {"Personnel", pfPersonnel},
    {"Doors groups", pfDoorGroups},
    {"Fields groups", pfFieldGroups},
    {"Fields", pfFields},
    {"Visitors", pfVisitors},
    {"Visitors with cards", pfVisitors},
    {"Visitors without cards", pfVisitors},
    {"Day lists", pfDayLists},
    {"Visitor accesses", pfVisitorAccesses},
    {"Notification templates", pfNotificationTemplates},
    {"Notification recipients", pfNotificationRecipients},
    {"Badges", pfBadges},
    {"Users", pfUsers},
    {"Worktime exceptions", pfWorktimeExceptions},
    {"Worktime assignments", pfWorktimeAssignments},
    {"Person location adjustments", pfPersonLocationAdjustments},
    {"Worktime templates", pfWorktimeTemplates},
    {"Worktime exception types", pfWorktimeExceptionTypes},
}};

// The folders that go when empty while empty folders are hidden.
constexpr std::array<TframePersonnelView::TFolder, 13> PersonnelHideableFolders = {
    TframePersonnelView::fVisitorsWithCards,
    TframePersonnelView::fVisitorsWithoutCards,
    TframePersonnelView::fVisitors,
    TframePersonnelView::fSchedules,
    TframePersonnelView::fUnusedCards,
    TframePersonnelView::fPersonnel,
    TframePersonnelView::fBadges,
    TframePersonnelView::fDoorGroups,
    TframePersonnelView::fFieldGroups,
    TframePersonnelView::fFields,
    TframePersonnelView::fVisitorAccesses,
    TframePersonnelView::fWorktimeTemplates,
    TframePersonnelView::fWorktimeExceptionTypes};

// True for a visitor and for a card held by one. A null object, or a card without a holder, gives
// false, because dynamic_cast passes null through.
bool PersonnelIsVisitorObject(const TOBPersistent* object) {
    if (dynamic_cast<const TVisitor*>(object)) return true;
    const auto* card = dynamic_cast<const TCard*>(object);
    return card && dynamic_cast<const TVisitor*>(card->GetCardHolder());
}

// The badge-capable holders the object stands for: itself, or those below it in the model.
void PersonnelCollectBadgeHolders(TOBPersistent* object, std::vector<TCardHolder*>& holders,
                                  std::unordered_set<const TCardHolder*>& seen) {
    // A holder that supports badges ends the descent: it is taken itself and whatever lies below
    // it is not visited. The set of seen holders drops repeats while the vector keeps the order of
    // first meeting, so a person reached both directly and through a group appears once.
    auto* holder = dynamic_cast<TCardHolder*>(object);
    if (holder && holder->GetBadgeSupported()) {
        if (seen.insert(holder).second) holders.push_back(holder);
        return;
    }
    // Stays null for a holder that neither supports badges nor is a group, and for an object that
    // is no set; the loop below then does not run and the object adds nothing.
    TOBSet* below = nullptr;
    // The group test comes before the set test because a group is itself a holder, and its members
    // are reached through GetChildren.
    if (auto* group = dynamic_cast<TPersonGroup*>(object))
        below = group->GetChildren();
    else if (!holder)
        below = dynamic_cast<TOBSet*>(object);
    for (int32_t i = 0; below && i < below->GetCount(); ++i)
        if (below->GetItems(i)) PersonnelCollectBadgeHolders(below->GetItems(i), holders, seen);
}

} // namespace

TframePersonnelView::TframePersonnelView(QWidget* parent) : TframeFolderTreeView(parent) {
    setObjectName("framePersonnelView");
    // _Visitor is left out on purpose of this list: SetVisitorsShown registers it the first time
    // visitors are switched on.
    for (int32_t classId : {_PersonGroup, _Person, _Card, _Schedule, _Device, _DoorGroup, _Door,
                            _OBFieldGroup, _OBField, _DayList, _VisitorAccessGroup, _NotificationTemplate,
                            _NotificationRecipient, _Badge, _User, _WTSchemeTemplate, _WorktimeExceptionType})
        RegisterDisplayedClass(classId);
    // One command may work on people of several groups at once.
    SetSiblingSelection(false);
    StartUnusedCardSetSynchronizer();
    StartVisitorSetsSynchronizer();
    StartVisitorAccessesSynchronizer();
    // The actions are children of the frame, so Qt deletes them with it. They are made once and
    // put into each popup menu that CreatePopupMenu builds, while EnableCommands refreshes their
    // state.
    mnMoveTo = new QAction("Move to...", this);
    mnMoveTo->setObjectName("mnMoveTo");
    mnMoveTo->setIcon(ImageIcon(59));
    QObject::connect(mnMoveTo, &QAction::triggered, this, [this] { mnMoveToClick(); });
    mnAssignAccessFromGroup = new QAction("Assign access from group...", this);
    mnAssignAccessFromGroup->setObjectName("mnAssignAccessFromGroup");
    mnAssignAccessFromGroup->setIcon(ImageIcon(56));
    QObject::connect(mnAssignAccessFromGroup, &QAction::triggered, this,
                     [this] { mnAssignAccessFromGroupClick(); });
    mnQuickChangePersonnelParameters = new QAction("Quick change personnel parameters...", this);
    mnQuickChangePersonnelParameters->setObjectName("mnQuickChangePersonnelParameters");
    QObject::connect(mnQuickChangePersonnelParameters, &QAction::triggered, this,
                     [this] { QuickChangeSelected(); });
}

TframePersonnelView::~TframePersonnelView() = default;

// --- lifecycle and folders

std::vector<QTreeWidgetItem**> TframePersonnelView::FolderNodes() {
    // Hands out the addresses of the slots rather than the nodes, so the caller can also change
    // which node a slot holds. Slots of folders not yet created are included and hold null.
    std::vector<QTreeWidgetItem**> nodes;
    for (QTreeWidgetItem*& node : FFolderNodes)
        nodes.push_back(&node);
    return nodes;
}

std::vector<QTreeWidgetItem**> TframePersonnelView::HideableFolderNodes() {
    // The sub-folders first, so that an emptied visitors folder goes as well.
    std::vector<QTreeWidgetItem**> nodes;
    // The order of PersonnelHideableFolders is kept in the result. Folders missing from that list,
    // such as the day lists and the users, are not offered for hiding.
    for (TFolder folder : PersonnelHideableFolders)
        nodes.push_back(&FFolderNodes[folder]);
    return nodes;
}

// Switching visitors on registers their class and enables their folders; switching them off undoes
// neither. From then on only FVisitorsShown, read by AddCardHolder and AddCard, keeps visitors and
// their cards out.
void TframePersonnelView::SetVisitorsShown(bool shown) {
    if (shown) {
        const auto& classes = GetDisplayedClasses();
        // Showing visitors a second time must not register the class twice, hence the search.
        if (std::find(classes.begin(), classes.end(), _Visitor) == classes.end())
            RegisterDisplayedClass(_Visitor);
        FFolders |= pfVisitors;
    }
    FVisitorsShown = shown;
    // Comes after the flag and the folder bits are set, so the rebuilt tree is made by the new
    // settings.
    Rebuild();
}

// One bit may enable several folders: with pfVisitors set, the visitors folder and both of its
// sub-folders are enabled.
bool TframePersonnelView::FolderEnabled(TFolder folder) const {
    return (FFolders & PersonnelFolderInfos[folder].Bit) != 0;
}

// Gets a folder's node, creating it on demand. The two visitor sub-folders first ask for the
// visitors folder, so the recursion goes one level deep at most, and without that parent they
// yield null.
QTreeWidgetItem* TframePersonnelView::Folder(TFolder folder) {
    QTreeWidgetItem* parent = nullptr;
    if (folder == fVisitorsWithCards || folder == fVisitorsWithoutCards) {
        parent = Folder(fVisitors);
        if (!parent) return nullptr;
    }
    const bool personnel = folder == fPersonnel;
    AddFolderNode(FFolderNodes[folder], parent, personnel ? PersonnelFolderImageIndex : FolderImageIndex,
                  personnel ? PersonnelFolderImageIndex : SelectedFolderImageIndex,
                  PersonnelFolderInfos[folder].Caption, FolderEnabled(folder));
    // Read back from the slot after AddFolderNode, so the result is whatever that call left there.
    // Callers have to reckon with null, as the check on the visitors folder above does.
    return FFolderNodes[folder];
}

// Folders are created in the order of the TFolder values. A visitor sub-folder that came before
// its parent would still work, since Folder fetches the parent first.
void TframePersonnelView::CreateRootNodes() {
    for (int folder = 0; folder < FolderCount; ++folder)
        Folder(static_cast<TFolder>(folder));
}

// Asks the base GetNodeObject, not the override. The override answers a folder node with its
// collection, so through it such a folder would look like an object and could not be removed.
bool TframePersonnelView::CanRemoveEmptyParent(QTreeWidgetItem* node) {
    // An emptied group stays, it is an object of its own; a folder goes only while empty ones are hidden.
    return GetHideEmptyFolders() && !TframeTreeView::GetNodeObject(node);
}

void TframePersonnelView::RegisterNotifications() {
    TframeTreeView::RegisterNotifications();
    // A visitor's first card or its last one moves it to the other visitor folder.
    RegisterHandle(this, NotificationMask(nmChanged), _CardSet);
    // Announcing a collection selects its folder.
    const uint32_t select = NotificationMask(nmShowOrSelect);
    // A collection that is null at this moment gets no handle from this loop, so the collections
    // have to exist before notifications are registered.
    for (TOBPersistent* collection : std::initializer_list<TOBPersistent*>{
             Schedules, UnusedCards, Personnel, DoorGroups, FieldGroups, Fields, AllVisitors,
             VisitorsWithCards, VisitorsWithoutCards, Accesses, Badges, Users, TimeRegistrationExceptions,
             Assignments, WorktimeSchemeTemplates, WorktimeExceptionTypes})
        if (collection) RegisterHandle(this, select, collection);
    RegisterHandle(this, select, _Visitor);
}

// --- nodes and objects

bool TframePersonnelView::PersonnelFolderIsCollection() const {
    // Either the frame's own flag or the global setting is enough. Without both, the personnel
    // folder is a plain caption with no object behind it.
    return (FFolders & pfPersonnelCollection) || (Settings && Settings->GetPersonnelFolderViewEnabled());
}

// The one table between folders and collections, read by GetNodeObject from node to collection and
// by FindNode from collection to node. A result of null means that the folder stands for no object
// at present.
TOBPersistent* TframePersonnelView::FolderObject(TFolder folder) const {
    switch (folder) {
    case fSchedules:
        return Schedules;
    case fUnusedCards:
        return UnusedCards;
    case fPersonnel:
        // While this is null, FindNode does not match the Personnel set with its folder, and a
        // selected personnel folder contributes nothing to CollectBadgeHolders.
        return PersonnelFolderIsCollection() ? Personnel : nullptr;
    case fDoorGroups:
        return DoorGroups;
    case fFieldGroups:
        return FieldGroups;
    case fFields:
        return Fields;
    case fVisitors:
        return AllVisitors;
    case fVisitorsWithCards:
        return VisitorsWithCards;
    case fVisitorsWithoutCards:
        return VisitorsWithoutCards;
    case fDayLists:
        return DayLists;
    case fVisitorAccesses:
        return VisitorAccesses;
    case fNotificationTemplates:
        return NotificationTemplates;
    case fNotificationRecipients:
        return NotificationRecipients;
    case fBadges:
        return Badges;
    case fUsers:
        return Users;
    // None of the add methods here puts objects below this folder, nor below those for assignments
    // and location adjustments. They serve only as the nodes of their collections.
    case fWorktimeExceptions:
        return TimeRegistrationExceptions;
    case fWorktimeAssignments:
        return Assignments;
    case fPersonLocationAdjustments:
        return PersonLocationAdjustments;
    case fWorktimeTemplates:
        return WorktimeSchemeTemplates;
    case fWorktimeExceptionTypes:
        return WorktimeExceptionTypes;
    // Named in place of a default label, so that a compiler with switch warnings on can report a
    // folder value that has no case here.
    case FolderCount:
        break;
    }
    return nullptr;
}

TOBPersistent* TframePersonnelView::GetNodeObject(QTreeWidgetItem* node) const {
    // Needed before the loop: the slot of a folder not yet created is null too, and a null node
    // would match it and return that folder's collection.
    if (!node) return nullptr;
    // Folder nodes are recognised by their address in the slots; the remaining nodes are left to
    // the base class.
    for (int folder = 0; folder < FolderCount; ++folder)
        if (FFolderNodes[folder] == node) return FolderObject(static_cast<TFolder>(folder));
    return TframeTreeView::GetNodeObject(node);
}

QTreeWidgetItem* TframePersonnelView::FindNode(const TOBPersistent* object) const {
    // Needed before the loop, because FolderObject may return null and would then match a null
    // object with some folder.
    if (!object) return nullptr;
    // The answer may still be null when the collection is known but its folder has no node at the
    // moment.
    for (int folder = 0; folder < FolderCount; ++folder)
        if (object == FolderObject(static_cast<TFolder>(folder))) return FFolderNodes[folder];
    // Visitors are shown through the visitors folder's set view.
    if (PersonnelIsVisitorObject(object)) return FFolderNodes[fVisitors];
    return TframeTreeView::FindNode(object);
}

bool TframePersonnelView::IsObjectShown(const TOBPersistent* object) const {
    if (!object) return false;
    // These collections count as shown even while their folder has no node, and so do visitors and
    // their cards below. Only for the remaining objects does a node in the tree decide.
    for (const TOBPersistent* collection : std::initializer_list<const TOBPersistent*>{
             Schedules, UnusedCards, Personnel, Badges, DoorGroups, FieldGroups, Fields, AllVisitors,
             VisitorsWithCards, VisitorsWithoutCards, TimeRegistrationExceptions, Assignments,
             WorktimeSchemeTemplates, WorktimeExceptionTypes, Users, VisitorAccesses})
        if (collection && object == collection) return true;
    if (PersonnelIsVisitorObject(object)) return true;
    return TframeTreeView::FindNode(object) != nullptr;
}

// Permission comes first, so OnAcceptObject is asked only about permitted objects. It receives the
// verdict so far, and the value left in accept after the call is returned.
bool TframePersonnelView::AcceptObject(TOBPersistent* object) {
    bool accept = IsObjectPermitted(object);
    if (accept && OnAcceptObject) OnAcceptObject(*this, object, accept);
    return accept;
}

// Remembers per exact class what the dynamic casts found, so that a large fill pays for them once
// per class. The first visitor stores KindHolder and KindVisitor together; the next one finds that
// entry and skips the casts. The object must not be null, since typeid on a dereferenced null
// pointer throws.
uint8_t TframePersonnelView::ClassKind(const TOBPersistent* object) {
    const std::type_info* type = &typeid(*object);
    // Compares addresses of type_info objects. Should a class have two of them, it merely gets a
    // second entry with the same kind.
    for (const auto& [known, kind] : FClassKinds)
        if (known == type) return kind;
    uint8_t kind = 0;
    if (dynamic_cast<const TCardHolder*>(object)) kind |= KindHolder;
    if (dynamic_cast<const TVisitor*>(object)) kind |= KindVisitor;
    if (dynamic_cast<const TCard*>(object)) kind |= KindCard;
    FClassKinds.emplace_back(type, kind);
    return kind;
}

// --- adding by class

void TframePersonnelView::UpdateObject(TOBPersistent* object) {
    // A card set has no node of its own. A change in it matters here only when it belongs to a
    // visitor, who may have to move between the folders with and without cards; other card sets
    // end at the return.
    if (auto* cards = dynamic_cast<TCardSet*>(object)) {
        // The visitor is placed again only if it still uses this very set and is not being
        // destroyed, so a set that outlives its use cannot bring a node back.
        if (auto* visitor = dynamic_cast<TVisitor*>(cards->GetOwner());
            visitor && visitor->GetCards() == cards && visitor->GetState() != osDestruction)
            AddCardHolder(visitor, 0);
        return;
    }
    // The controller itself gets no node here; only its doors are added again, and entries that
    // are not doors are skipped.
    if (auto* controller = dynamic_cast<TController*>(object)) {
        // Door captions and groups follow their controller.
        for (int32_t i = 0; controller->GetDoors() && i < controller->GetDoors()->GetCount(); ++i)
            if (auto* door = dynamic_cast<TDoor*>(controller->GetDoors()->GetItems(i))) AddDoor(door, 0);
        return;
    }
    AddByClass(object, 0);
}

// The first matching branch wins. Persons, groups and visitors go through the holder branch, and
// door groups through the door branch. An object of a class not named here is silently ignored.
void TframePersonnelView::AddByClass(TOBPersistent* object, int flags) {
    if (auto* holder = dynamic_cast<TCardHolder*>(object))
        AddCardHolder(holder, flags);
    else if (auto* card = dynamic_cast<TCard*>(object))
        AddCard(card, flags);
    else if (auto* door = dynamic_cast<TDoor*>(object))
        AddDoor(door, flags);
    else if (auto* field = dynamic_cast<TOBField*>(object))
        AddField(field, flags);
    else if (auto* schedule = dynamic_cast<TSchedule*>(object))
        AddInFolder(schedule, fSchedules, flags);
    else if (auto* badge = dynamic_cast<TBadge*>(object))
        AddInFolder(badge, fBadges, flags);
    else if (auto* fieldGroup = dynamic_cast<TOBFieldGroup*>(object))
        AddInFolder(fieldGroup, fFieldGroups, flags);
    else if (auto* scheme = dynamic_cast<TWTSchemeTemplate*>(object))
        AddInFolder(scheme, fWorktimeTemplates, flags);
    else if (auto* type = dynamic_cast<TWorktimeExceptionType*>(object))
        AddInFolder(type, fWorktimeExceptionTypes, flags);
    else if (auto* user = dynamic_cast<TUser*>(object))
        AddInFolder(user, fUsers, flags);
    else if (auto* dayList = dynamic_cast<TDayList*>(object))
        AddInFolder(dayList, fDayLists, flags);
    else if (auto* visitorAccess = dynamic_cast<TVisitorAccessGroup*>(object))
        AddInFolder(visitorAccess, fVisitorAccesses, flags);
    else if (auto* notificationTemplate = dynamic_cast<TNotificationTemplate*>(object))
        AddInFolder(notificationTemplate, fNotificationTemplates, flags);
    else if (auto* recipient = dynamic_cast<TNotificationRecipient*>(object))
        AddInFolder(recipient, fNotificationRecipients, flags);
}

void TframePersonnelView::AddCardHolder(TCardHolder* holder, int flags) {
    QTreeWidgetItem* parent = nullptr;
    bool show = false;
    // Visitors are sorted by whether they have cards: one with a null or empty card set goes to
    // the folder without cards, one with a single card or more to the other.
    if (ClassKind(holder) & KindVisitor) {
        show = FVisitorsShown && Shows(holder, flags);
        // The parent is looked up only for a holder that will show, because Folder creates nodes
        // on demand and would otherwise leave a folder behind for nothing.
        if (show)
            parent = Folder(holder->GetCards() && holder->GetCards()->GetCount() > 0 ? fVisitorsWithCards
                                                                                     : fVisitorsWithoutCards);
    } else {
        show = Shows(holder, flags);
        // A holder without a parent group sits directly in the personnel folder.
        if (show) parent = holder->GetParent() ? ParentNode(holder->GetParent()) : Folder(fPersonnel);
    }
    // Called for hidden holders too, with a null parent and show set to false, so that AddObject
    // learns of an object that must not show as well.
    QTreeWidgetItem* node = AddObject(parent, holder, QString(), show);
    if (node) {
        // Holders with rights or a worktime scheme of their own stand out.
        const bool own = holder->GetOwnAccess() || holder->GetOwnWorktimeScheme();
        // The colour is cleared only where one is set, which spares plain nodes a needless data
        // change. An invalid QVariant gives the node back its default colour.
        if (own)
            node->setData(0, Qt::ForegroundRole, QColor(Qt::blue));
        else if (node->data(0, Qt::ForegroundRole).isValid())
            node->setData(0, Qt::ForegroundRole, QVariant());
    }
    if (!(flags & Recursive)) return;
    // The descent runs even when the holder itself got no node, since its cards and children are
    // judged separately. Only Recursive is passed on; other flags of the caller stop at this
    // level.
    for (int32_t i = 0; holder->GetCards() && i < holder->GetCards()->GetCount(); ++i)
        if (TCard* card = holder->GetCards()->GetCard(i)) AddCard(card, Recursive);
    if (auto* group = dynamic_cast<TPersonGroup*>(holder))
        for (int32_t i = 0; group->GetChildren() && i < group->GetChildren()->GetCount(); ++i)
            if (auto* child = group->GetChildren()->GetItemsAs<TCardHolder>(i))
                AddCardHolder(child, Recursive);
}

// A card goes below its holder, or into the unused cards folder when it has none. A visitor's card
// is held back together with the visitors, before Shows is even asked.
void TframePersonnelView::AddCard(TCard* card, int flags) {
    TCardHolder* holder = card->GetCardHolder();
    const bool visitorCard = holder && (ClassKind(holder) & KindVisitor);
    const bool show = (!visitorCard || FVisitorsShown) && Shows(card, flags);
    QTreeWidgetItem* parent = nullptr;
    if (show) parent = holder ? ParentNode(holder) : Folder(fUnusedCards);
    AddObject(parent, card, QString(), show);
}

void TframePersonnelView::AddDoor(TDoor* door, int flags) {
    const bool show = Shows(door, flags);
    QTreeWidgetItem* parent = nullptr;
    // As with holders, the parent is resolved only when the door shows; a door outside any group
    // goes directly into the door groups folder.
    if (show) parent = door->GetParentGroup() ? ParentNode(door->GetParentGroup()) : Folder(fDoorGroups);
    QString caption;
    // Only a controller's door group gets a caption set here; the other doors pass an empty one to
    // AddObject.
    if (auto* controllerGroup = dynamic_cast<TControllerDoorGroup*>(door))
        caption = QString::fromStdString(controllerGroup->GetCaption());
    AddObject(parent, door, caption, show);
    if (!(flags & Recursive)) return;
    // Every child is added with Recursive as well, so nested groups are followed down to their
    // doors.
    if (auto* group = dynamic_cast<TDoorGroup*>(door))
        for (int32_t i = 0; group->GetChildren() && i < group->GetChildren()->GetCount(); ++i)
            if (auto* child = group->GetChildren()->GetItemsAs<TDoor>(i)) AddDoor(child, Recursive);
}

void TframePersonnelView::AddField(TModelObject* object, int flags) {
    auto* field = dynamic_cast<TOBField*>(object);
    // The name field and the fields of objects (those with a definition) are no definitions to show.
    const bool definition = field && field != NameField && !field->GetParent();
    // A field that is no definition is still passed on, with show false and no parent, in the same
    // way as other hidden objects.
    const bool show = definition && Shows(field, flags);
    AddObject(show ? Folder(fFields) : nullptr, object, QString(), show);
}

// Serves the classes that lie flat in one folder. The folder is asked for only when the object
// shows, so hidden objects do not cause an empty folder to be created.
void TframePersonnelView::AddInFolder(TModelObject* object, TFolder folder, int flags) {
    const bool show = Shows(object, flags);
    AddObject(show ? Folder(folder) : nullptr, object, QString(), show);
}

void TframePersonnelView::Fill() {
    // Sorting is off while nodes are inserted, so the tree need not be put in order again after
    // each one.
    DisableSorting();
    {
        // Covers the case that a step below throws, so that sorting does not stay off. The normal
        // path leaves the block first and reaches the call after it.
        TUndoOnFailure undoOnFailure([&] { EnableSorting(); });
        // Each holder and each card once: a holder's parent group comes in on demand.
        for (int32_t i = 0; Personnel && i < Personnel->GetCount(); ++i)
            if (TOBPersistent* item = Personnel->GetItems(i); item && (ClassKind(item) & KindHolder))
                AddCardHolder(static_cast<TCardHolder*>(item), 0);
        // The holders above were added without Recursive, so their cards come only from this loop.
        // With Recursive there, a person's card would be handled twice.
        for (int32_t i = 0; Cards && i < Cards->GetCount(); ++i)
            if (TOBPersistent* item = Cards->GetItems(i); item && (ClassKind(item) & KindCard))
                AddCard(static_cast<TCard*>(item), 0);
        for (int32_t i = 0; Schedules && i < Schedules->GetCount(); ++i)
            AddInFolder(Schedules->GetItemsAs<TModelObject>(i), fSchedules, 0);
        // Groups come before doors, but a door does not rely on it, as ParentNode is asked for its
        // group either way.
        for (int32_t i = 0; DoorGroups && i < DoorGroups->GetCount(); ++i)
            if (TDoorGroup* group = DoorGroups->GetGroup(i)) AddDoor(group, 0);
        for (int32_t i = 0; Doors && i < Doors->GetCount(); ++i)
            if (auto* door = Doors->GetItemsAs<TDoor>(i)) AddDoor(door, 0);
        for (int32_t i = 0; FieldGroups && i < FieldGroups->GetCount(); ++i)
            AddInFolder(FieldGroups->GetItemsAs<TModelObject>(i), fFieldGroups, 0);
        for (int32_t i = 0; Fields && i < Fields->GetCount(); ++i)
            AddField(Fields->GetField(i), 0);
        for (int32_t i = 0; DayLists && i < DayLists->GetCount(); ++i)
            AddInFolder(DayLists->GetItemsAs<TModelObject>(i), fDayLists, 0);
        for (int32_t i = 0; NotificationTemplates && i < NotificationTemplates->GetCount(); ++i)
            AddInFolder(NotificationTemplates->GetItemsAs<TModelObject>(i), fNotificationTemplates, 0);
        for (int32_t i = 0; NotificationRecipients && i < NotificationRecipients->GetCount(); ++i)
            AddInFolder(NotificationRecipients->GetItemsAs<TModelObject>(i), fNotificationRecipients, 0);
        // Accesses holds other kinds of access as well; only the visitor access groups among them
        // belong in this tree.
        for (int32_t i = 0; Accesses && i < Accesses->GetCount(); ++i)
            if (auto* group = dynamic_cast<TVisitorAccessGroup*>(Accesses->GetItems(i)))
                AddInFolder(group, fVisitorAccesses, 0);
        for (int32_t i = 0; Badges && i < Badges->GetCount(); ++i)
            AddInFolder(Badges->GetItemsAs<TModelObject>(i), fBadges, 0);
        for (int32_t i = 0; Users && i < Users->GetCount(); ++i)
            AddInFolder(Users->GetItemsAs<TModelObject>(i), fUsers, 0);
        for (int32_t i = 0; WorktimeSchemeTemplates && i < WorktimeSchemeTemplates->GetCount(); ++i)
            AddInFolder(WorktimeSchemeTemplates->GetItemsAs<TModelObject>(i), fWorktimeTemplates, 0);
        for (int32_t i = 0; WorktimeExceptionTypes && i < WorktimeExceptionTypes->GetCount(); ++i)
            AddInFolder(WorktimeExceptionTypes->GetItemsAs<TModelObject>(i), fWorktimeExceptionTypes, 0);
    }
    EnableSorting();
}

// --- drops and commands

bool TframePersonnelView::CheckRight(int permission, const char* refusal) const {
    // The refusal text picks the way of saying no: with null the caller gets false, with a text an
    // exception carries it. DropObject uses this to answer false while a drop is only being tried
    // and to throw when it is carried out.
    if (OperatorRights().HasPermission(static_cast<TUserPermission>(permission))) return true;
    if (refusal) throw Exception(refusal);
    return false;
}

// Used both to ask whether a drop is possible and, with perform set, to carry it out. Both uses
// run through the same conditions, and only the final setter calls depend on perform.
bool TframePersonnelView::DropObject(TModelObject* object, TOBPersistent* target, bool perform) {
    if (!object || !target) return false;
    if (auto* holder = dynamic_cast<TCardHolder*>(object)) {
        // The trash group cannot be moved. It is tested before the right, so dropping it gives
        // false and no exception.
        if (holder == PersonnelTrash || !CheckRight(upPersonnel, perform ? SNoRightToMovePersonnel : nullptr))
            return false;
        auto* group = dynamic_cast<TPersonGroup*>(target);
        // Dropping on the Personnel set leaves group null, and SetParent then takes the holder out
        // of its group. For a group as target, the holder itself decides whether it fits.
        if (target != Personnel && !(group && holder->ValidateParent(group))) return false;
        if (perform) holder->SetParent(group);
        return true;
    }
    if (auto* card = dynamic_cast<TCard*>(object)) {
        auto* holder = dynamic_cast<TCardHolder*>(target);
        // The target is judged before the right, so an unsuitable target is refused without an
        // exception even when perform is set. On the unused cards holder is null, and the card is
        // then left without one.
        if ((target != UnusedCards && !holder) ||
            !CheckRight(upPersonnel, perform ? SNoRightToMovePersonnel : nullptr))
            return false;
        if (perform) card->SetCardHolder(holder);
        return true;
    }
    if (auto* door = dynamic_cast<TDoor*>(object)) {
        // A door that lies in a controller's group stays there, as that group belongs to the
        // controller.
        if (dynamic_cast<TControllerDoorGroup*>(door->GetParentGroup())) return false;
        auto* group = dynamic_cast<TDoorGroup*>(target);
        // A group may not be put into itself or into one of its own members, which would close a
        // circle: with B inside A, dropping A on B finds B to be a member of A and is refused.
        // Controller groups accept no doors by drop.
        if (target != DoorGroups && !(group && !dynamic_cast<TControllerDoorGroup*>(group) && group != door &&
                                      !(dynamic_cast<TDoorGroup*>(door) && group->IsMemberOf(door))))
            return false;
        if (perform) door->SetParentGroup(group);
        return true;
    }
    return false;
}

TPersonGroup* TframePersonnelView::SelectPersonGroup(bool trashAllowed) {
    // A handler, when set, replaces the built-in dialog entirely. Callers take a null result as no
    // choice made.
    if (OnSelectPersonGroup) return OnSelectPersonGroup(SSelectGroup, trashAllowed);
    return TfrmSelectCardHolder::SelectPersonGroup(nullptr, trashAllowed, tr(SSelectGroup));
}

void TframePersonnelView::mnMoveToClick() {
    // Checked before the dialog opens, so that the operator does not choose a group in vain.
    // MoveSelectedTo checks again because it can also be called without this click.
    if (!CheckRight(upPersonnel, nullptr)) {
        QMessageBox::warning(this, QString(), SNoRightToMovePersonnel);
        return;
    }
    TPersonGroup* group = SelectPersonGroup(true);
    if (!group) return;
    // Exceptions must end here: the method runs from a Qt signal, and Qt does not support
    // exceptions passing through its event handling.
    try {
        MoveSelectedTo(group);
    } catch (const std::exception& e) {
        QMessageBox::critical(this, QString(), QString::fromStdString(e.what()));
    }
}

void TframePersonnelView::MoveSelectedTo(TPersonGroup* group) {
    CheckRight(upPersonnel, SNoRightToMovePersonnel);
    if (!group) return;
    // The selection is copied before the first move, because moving holders can change the nodes
    // that the selection is read from.
    const std::vector<TOBPersistent*> selected = CollectSelectedObjects(_CardHolder, true);
    DoInTransaction(
        [&] {
            for (TOBPersistent* object : selected) {
                auto* holder = static_cast<TCardHolder*>(object);
                // Skips what cannot move without harm to the hierarchy: the trash, the target
                // itself and any holder above the target. If A and C are selected and the target B
                // lies inside A, A stays where it is and C still moves.
                if (holder == PersonnelTrash || holder == group || group->IsChildOf(holder)) continue;
                holder->SetParent(group);
            }
        },
        SMovingCardholdersException, true);
}

void TframePersonnelView::mnAssignAccessFromGroupClick() {
    if (!CheckRight(upAccess, nullptr)) {
        QMessageBox::warning(this, QString(), SNoRightToAssignAccess);
        return;
    }
    // The trash is not offered as a source of access, unlike in the move command, where it is a
    // valid target.
    TPersonGroup* group = SelectPersonGroup(false);
    // The trash is tested for again, since a handler for the selection may return it all the same.
    if (!group || group == PersonnelTrash) return;
    try {
        AssignAccessFromGroup(group);
    } catch (const std::exception& e) {
        QMessageBox::critical(this, QString(), QString::fromStdString(e.what()));
    }
}

void TframePersonnelView::AssignAccessFromGroup(TPersonGroup* group) {
    CheckRight(upAccess, SNoRightToAssignAccess);
    if (!group || group == PersonnelTrash) return;
    const std::vector<TOBPersistent*> selected = CollectSelectedObjects(_CardHolder, false);
    DoInTransaction(
        [&] {
            for (TOBPersistent* object : selected) {
                auto* holder = static_cast<TCardHolder*>(object);
                // The source group must be skipped when it is selected too: its own entries would
                // be cleared below before they could be copied.
                if (holder == PersonnelTrash || holder == group) continue;
                // Has to come before GetAccess, so that the group fetched next is the holder's own
                // and not one it shares with others.
                holder->SetOwnAccess(true);
                // A visitor never owns its group: the one it holds is shared and must stay as it is.
                TAccessGroup* access = holder->GetAccess();
                // The flag is read back because setting it need not succeed. A holder without an
                // own group, or a source without access, is passed over and the rest continue.
                if (!holder->GetOwnAccess() || !access || !group->GetAccess()) continue;
                // The old entries go before the copy, so that none of the holder's former rights
                // remain beside those of the source.
                if (access->GetAccesses()) access->GetAccesses()->Clear();
                access->Assign(group->GetAccess());
                // Assigning copies the name too; the holder's own group keeps the holder's.
                access->SetName(holder->MakeOwnAccessName());
            }
        },
        SAssigningAccessFromGroupException, true);
}

void TframePersonnelView::CollectQuickChangeObjects(std::vector<TCardHolder*>& holders,
                                                    std::vector<TNotificationRecipient*>& recipients,
                                                    std::vector<TAccessGroup*>& accessGroups) const {
    // Fills one list by one of two ways: a selected folder stands for its entire collection,
    // otherwise the selected nodes of the class count. The element type of the list picks the
    // cast, so entries of other classes are left out.
    const auto collect = [this](auto& result, TFolder folder, TOBSet* collection, int32_t classId) {
        using T = std::remove_pointer_t<typename std::remove_reference_t<decltype(result)>::value_type>;
        // The lists are overwritten, not added to; whatever the caller had in them is lost.
        result.clear();
        if (QTreeWidgetItem* node = FFolderNodes[folder]; node && node->isSelected() && collection) {
            for (int32_t i = 0; i < collection->GetCount(); ++i)
                if (auto* object = dynamic_cast<T*>(collection->GetItems(i))) result.push_back(object);
            // Nodes selected inside a selected folder are not gathered as well, since the
            // collection already covers them and they would appear twice.
            return;
        }
        for (TOBPersistent* object : CollectSelectedObjects(classId, true))
            if (auto* typed = dynamic_cast<T*>(object)) result.push_back(typed);
    };
    collect(holders, fPersonnel, Personnel, _CardHolder);
    collect(recipients, fNotificationRecipients, NotificationRecipients, _NotificationRecipient);
    collect(accessGroups, fVisitorAccesses, VisitorAccesses, _VisitorAccessGroup);
}

// The right is checked before the selection is gathered. Unlike the move and access commands, no
// holder needs to be selected: recipients and visitor access groups are taken as well.
void TframePersonnelView::QuickChangeSelected() {
    if (!TfrmQuickChangePersonnelParameters::IsPermitted()) {
        QMessageBox::warning(this, QString(), SNoRightToChangePersonnelParameters);
        return;
    }
    std::vector<TCardHolder*> holders;
    std::vector<TNotificationRecipient*> recipients;
    std::vector<TAccessGroup*> accessGroups;
    CollectQuickChangeObjects(holders, recipients, accessGroups);
    TfrmQuickChangePersonnelParameters::Execute(holders, recipients, accessGroups, this);
}

// Goes through the override of GetNodeObject, so a selected folder yields its collection and with
// it the holders below. The set is shared by the entire walk: with a group and one of its members
// selected, the member is listed once.
std::vector<TCardHolder*> TframePersonnelView::CollectBadgeHolders() const {
    std::vector<TCardHolder*> holders;
    std::unordered_set<const TCardHolder*> seen;
    for (QTreeWidgetItemIterator it(tvObjects, QTreeWidgetItemIterator::Selected); *it; ++it)
        if (TOBPersistent* object = GetNodeObject(*it)) PersonnelCollectBadgeHolders(object, holders, seen);
    return holders;
}

void TframePersonnelView::PrintBadges() {
    const std::vector<TCardHolder*> holders = CollectBadgeHolders();
    if (holders.empty()) {
        QMessageBox::information(this, SPrintBadge, SNothingToPrint, QMessageBox::Ok);
        return;
    }
    // Printing itself is left to the handler; without one the command ends here without effect.
    if (OnPrintBadges) OnPrintBadges(holders);
}

// --- the main window

void TframePersonnelView::ObjectSelected(TOBPersistent* object) {
    // A visitor is shown as the selected row of the list of all visitors.
    if (!PersonnelIsVisitorObject(object) || !ObjectViewSite() || !AllVisitors) {
        // Also the way for visitors when there is no view site or no set of all visitors to show
        // them in.
        TframeTreeView::ObjectSelected(object);
        return;
    }
    TCardHolder* visitor = dynamic_cast<TCardHolder*>(object);
    // The cast holds because PersonnelIsVisitorObject lets only a visitor or a visitor's card
    // through, and for the same reason the card has a holder.
    if (!visitor) visitor = static_cast<TCard*>(object)->GetCardHolder();
    // The list has to be shown before the current frame is asked for, since showing it may put
    // another frame in place.
    ObjectViewSite()->ShowObject(AllVisitors);
    if (auto* frame = dynamic_cast<TframeViewSet*>(ObjectViewSite()->GetCurrentFrame())) {
        frame->SelectObject(visitor);
        // Focus is moved only to a visible frame; the row is selected in either case.
        if (frame->isVisible()) frame->GetListControl()->setFocus();
    }
}

// Follows the one object given by GetSelectedObject, although the commands then work on the entire
// selection. Quick change depends on the right alone, because it also takes objects that are not
// holders.
void TframePersonnelView::EnableCommands() {
    const bool holder = dynamic_cast<TCardHolder*>(GetSelectedObject()) != nullptr;
    mnMoveTo->setEnabled(holder && OperatorRights().HasPermission(upPersonnel));
    mnAssignAccessFromGroup->setEnabled(holder && OperatorRights().HasPermission(upAccess));
    mnQuickChangePersonnelParameters->setEnabled(TfrmQuickChangePersonnelParameters::IsPermitted());
}

QMenu* TframePersonnelView::CreatePopupMenu() {
    auto* menu = new QMenu(this);
    menu->setObjectName("pmnPersonnel");
    // Done each time a menu is built, so the shared actions match the current selection and rights
    // when it opens.
    EnableCommands();
    // Names starting with "ac" are resolved by AddMainWindowAction, so the names in the lists
    // below must match those of the main window's actions exactly.
    auto add = [](QMenu* to, const char* name) { AddMainWindowAction(to, name); };
    QMenu* newMenu = menu->addMenu("New");
    newMenu->setObjectName("miNew");
    for (const char* name : {"acNewPerson", "acNewGroup", "acNewCard", "acNewGuest", "acNewVisitorAccess",
                             "acNewWorktimeAssignment", "acNewWorktimeException",
                             "acNewWorktimeExceptionType", "acNewPersonLocationAdjustment"})
        add(newMenu, name);
    newMenu->addSeparator();
    for (const char* name : {"acNewField", "acNewFieldGroup", "acNewSchedule", "acNewWorkSchedule",
                             "acNewWorktimeTemplate", "acNewDoorGroup", "acNewBadgeTemplate", "acNewUser"})
        add(newMenu, name);
    newMenu->addSeparator();
    add(newMenu, "acNewNotificationTemplate");
    add(newMenu, "acNewNotificationRecipient");
    add(menu, "acDeleteObject");
    menu->addAction(mnMoveTo);
    QMenu* tasks = menu->addMenu("All tasks");
    tasks->setObjectName("miAllTasks");
    add(tasks, "acDesignBadge");
    // Printing needs the badge print window.
    if (OnPrintBadges) add(tasks, "acBadgePrint");
    for (const char* name : {"acCardSearch", "acCardDeactivation", "acStopUsingCard", "acEditComments"})
        add(tasks, name);
    tasks->addAction(mnAssignAccessFromGroup);
    for (const char* name : {"acSelectWorktimeAssignments", "acSelectWorktimeExceptions"})
        add(tasks, name);
    tasks->addAction(mnQuickChangePersonnelParameters);
    add(tasks, "acSendNotification");
    tasks->addSeparator()->setVisible(false);
    add(tasks, "acImportPersonnelData");
    add(tasks, "acExportAttendanceData");
    AddPopupMenuEnd(menu);
    return menu;
}

} // namespace kord
