/*
 * Deletes a selection of objects together with the records that refer to them, and holds the
 * tables that pair creation action names with class names, collections and default captions. Run
 * drives a deletion: it filters the candidates, checks rights, asks the operator, widens the list
 * with dependent objects and passes it to DeleteObjects. There one transaction covers
 * PrepareObjectDeletion, which cuts links while the object is still alive, and then Destroy.
 * Events and modification history are cleared after that commit, from subjects gathered
 * beforehand. Global collections such as Personnel, Accesses and Devices are shared state
 * throughout, and a null one is skipped.
 */
#include "desk/main/ObjectCommands.h"

#include "core/access/AccessPoint.h"
#include "core/access/Door.h"
#include "core/access/DoorGroup.h"
#include "core/access/Room.h"
#include "core/access/RoomGroup.h"
#include "core/audit/ModificationCollection.h"
#include "core/database/OBClient.h"
#include "core/database/objects/OBTransaction.h"
#include "core/drawings/Loop.h"
#include "core/drawings/MyDrawing.h"
#include "core/events/CardHolderLocation.h"
#include "core/events/EventMessage.h"
#include "core/events/EventMessageGroup.h"
#include "core/events/FailedController.h"
#include "core/events/HardwareEvent.h"
#include "core/fields/OBField.h"
#include "core/fields/OBFieldGroup.h"
#include "core/hardware/CheckedDevice.h"
#include "core/hardware/Controller.h"
#include "core/hardware/ControllerDoorGroup.h"
#include "core/hardware/ControllerGroup.h"
#include "core/hardware/ControllerLoadedElement.h"
#include "core/hardware/Device.h"
#include "core/hardware/DeviceScheduledManagement.h"
#include "core/hardware/ElementRemoteCall.h"
#include "core/hardware/Elevator.h"
#include "core/hardware/Fuse.h"
#include "core/hardware/HardwareRemoteCall.h"
#include "core/hardware/Host.h"
#include "core/hardware/Input.h"
#include "core/hardware/Output.h"
#include "core/hardware/PhysicalDoor.h"
#include "core/hardware/Port.h"
#include "core/hardware/Reader.h"
#include "core/model/Comment.h"
#include "core/notifications/Notification.h"
#include "core/notifications/NotificationRecipient.h"
#include "core/notifications/NotificationTemplate.h"
#include "core/personnel/Access.h"
#include "core/personnel/AccessGroup.h"
#include "core/personnel/Assignment.h"
#include "core/personnel/Card.h"
#include "core/personnel/CardHolder.h"
#include "core/personnel/CardHolderApbData.h"
#include "core/personnel/PersonGroup.h"
#include "core/personnel/PersonLocationAdjustment.h"
#include "core/personnel/TimeRegistrationRule.h"
#include "core/personnel/Visitor.h"
#include "core/personnel/WTScheme.h"
#include "core/reports/QuickRequest.h"
#include "core/reports/Report.h"
#include "core/reports/ReportGroup.h"
#include "core/settings/User.h"
#include "core/time/DayList.h"
#include "core/time/Schedule.h"
#include "desk/common/OperatorRights.h"
#include "rtl/DeviceTypes.h"
#include "rtl/Exception.h"
#include "rtl/Trace.h"
#include "rtl/WindowNotifier.h"

#include <algorithm>
#include <map>
#include <set>

namespace kord {

const char* const SNoDeletableObjects = "There is no selected objects that can be deleted";
const char* const SCannotDeleteAllAdministrators =
    "All administrators cannot be deleted before all users without administrative permissions are deleted";
const char* const SConfirmDeletionCaption = "Confirm deletion";
const char* const SConfirmDeletionQuestion = "Are you sure?";
const char* const SConfirmDeleteEventsAndHistory =
    "Delete all events and modification history about selected objects?";
const char* const SConfirmDeleteEvents = "Delete all events about selected objects?";
const char* const SObjectDeletionError = "Object deletion error";
const char* const SDeleteModificationHistoryError = "Delete modification history error (2)";
// The %s is not filled by a formatting call: Run finds it and replaces those two characters with
// the quoted object name, so the marker must stay in the text.
const char* const SNoRightToDelete = "You have no right to delete %s";
const char* const SCannotCreateInstance = "Cannot create new instance of class ";
const char* const SChildObjectCreationError = "Child object creation error";
const char* const SNewObjectDeletionError = "New object deletion error";
const char* const SDeviceCreationError = "Device creation error";
const char* const SStopUsingCardError = "Stop using card error";
const char* const SFirstUserWillBeAdministrator = "First user will be administrator";
const char* const SNewDeviceName = "New device";
const char* const SDorvnet = "Dorvnet";

namespace {

const char* const SConfirmControllerGroups =
    "Linked door groups will be deleted.\r\nAccess to access points of linked door groups will be "
    "deleted.\r\n"
    "Participant controllers will be moved to default group.\r\nDo you confirm controller groups deletion?";
const char* const SConfirmDoors =
    "Access to access points of selected doors will be deleted.\r\nDo you confirm doors deletion?";
const char* const SConfirmRooms =
    "Worktime rules for selected rooms will be deleted.\r\nLocation of employees from selected rooms will be "
    "reset.\r\nLocation adjustments of employees for selected rooms will be deleted.\r\nDo you confirm rooms "
    "deletion?";
const char* const SConfirmExceptionTypes = "Worktime exceptions of selected types will lose their type.\r\n"
                                           "Do you confirm worktime exception types deletion?";
const char* const SConfirmGroupsWithMembers = "Delete selected employee groups with all members?";
const char* const SConfirmVisitorRelations =
    "Some selected employees or employee groups are assigned as destination or responsible for some "
    "visitors.\r\nRelationship between these employees and visitors will be broken. Do you want to continue?";
const char* const SConfirmQuickRequests = "Delete linked quick requests?";
// This and the next two texts end with a line break because AskQuestions strings them together in
// front of SConfirmControllers to form a single question.
const char* const SControllerDoorsMoved =
    "Doors linked to selected controllers will be moved to Unplugged Units folder.\r\n";
const char* const SControllerChildrenMoved = "Other not selected controllers plugged to selected controllers "
                                             "will be moved to Unplugged Units folder.\r\n";
const char* const SControllerGroupAccessDeleted =
    "Access to access points of linked controller groups will be deleted.\r\n";
const char* const SConfirmControllers = "Do you confirm controllers deletion?";

// Holds the hook in a function-local static, built on first use, so it is shared by all
// TObjectDeletion instances. It starts empty, and calling an empty std::function throws, which is
// why DeleteObjects tests it first.
std::function<void()>& DeletionBeforeCommit() {
    static std::function<void()> hook;
    return hook;
}

// Matches T and anything derived from it, and gives false for null. Because derived classes match
// too, the order of tests matters wherever the first match decides.
template <class T>
bool IsOfKind(const TOBPersistent* object) {
    return dynamic_cast<const T*>(object) != nullptr;
}

// The cardholder and every member of its groups at any depth.
void CollectWithMembers(TCardHolder* holder, std::vector<TCardHolder*>& holders) {
    // An explicit stack replaces recursion, so nesting depth costs heap and not call stack. A
    // group is listed before its members: for a group G holding A and B the result is G, B, A.
    // Results are appended without looking for duplicates, so callers that pass several holders
    // must remove them.
    std::vector<TCardHolder*> pending{holder};
    while (!pending.empty()) {
        TCardHolder* current = pending.back();
        pending.pop_back();
        holders.push_back(current);
        // The children set is tested on each pass, so a group without one simply adds nothing
        // beyond itself.
        if (auto* group = dynamic_cast<TPersonGroup*>(current))
            for (int32_t i = 0; group->GetChildren() && i < group->GetChildren()->GetCount(); ++i)
                if (TCardHolder* child = group->GetChildren()->GetCardHolder(i)) pending.push_back(child);
    }
}

// Returns a separate list of pointers, so a caller can change the visitors while walking it. With
// no Personnel collection the list is empty.
std::vector<TVisitor*> PersonnelVisitors() {
    std::vector<TVisitor*> visitors;
    for (int32_t i = 0; Personnel && i < Personnel->GetCount(); ++i)
        if (auto* visitor = dynamic_cast<TVisitor*>(Personnel->GetItems(i))) visitors.push_back(visitor);
    return visitors;
}

// The set is filled from CollectWithMembers and holds no null, so a visitor without a destination
// or responsible person does not count as a match.
bool IsNamedByVisitor(const std::set<const TCardHolder*>& holders) {
    for (TVisitor* visitor : PersonnelVisitors())
        if (holders.count(visitor->GetDestinationPerson()) || holders.count(visitor->GetResponsiblePerson()))
            return true;
    return false;
}

// Every access group, visitors' ones too, loses its accesses to the door's entrance and exit.
void DeleteDoorAccesses(const TDoor* door) {
    // Both collections are walked by the same code through their common base; either may be null.
    // A door may also lack an entrance or an exit, and that point is passed over.
    for (TModelSet* groups :
         {static_cast<TModelSet*>(Accesses), static_cast<TModelSet*>(VisitorAccessGroups)})
        for (int32_t i = 0; groups && i < groups->GetCount(); ++i)
            if (auto* group = dynamic_cast<TAccessGroup*>(groups->GetItems(i)))
                for (const TAccessPoint* point : {door->GetEntrance(), door->GetExit()})
                    if (point) group->DeleteAccessesByReferencedAccessPoint(point);
}

// Reads the enumerator to its end before destroying anything, so the query is not being walked
// while its records disappear. The records then go last to first, and one already in osDestruction
// is skipped so that it is not destroyed twice.
void DestroyApbRecords(TCardHolderApbDataEnumerator& enumerator) {
    std::vector<TOBPersistent*> records;
    while (enumerator.MoveNext())
        records.push_back(enumerator.GetCurrentData());
    for (auto it = records.rbegin(); it != records.rend(); ++it)
        if (*it && (*it)->GetState() != osDestruction) (*it)->Destroy();
}

// The stored antipassback numbers of the controller's table.
void DeleteApbRecords(const TController* controller) {
    DestroyApbRecords(*TCardHolderApbData::Select(DatabaseClient().GetStorage(), nullptr, controller));
}

// The cardholders' antipassback numbers, a few queries for many cardholders.
void DeleteApbRecords(const std::vector<TCardHolder*>& holders) {
    // Limits how many cardholders one query names. For 2500 holders the loop runs three times,
    // with 1000, 1000 and 500; for an empty list it does not run and no query is sent.
    constexpr size_t HoldersPerQuery = 1000;
    for (size_t begin = 0; begin < holders.size(); begin += HoldersPerQuery) {
        const std::vector<TCardHolder*> part(
            holders.begin() + static_cast<std::ptrdiff_t>(begin),
            holders.begin() + static_cast<std::ptrdiff_t>(std::min(holders.size(), begin + HoldersPerQuery)));
        DestroyApbRecords(*TCardHolderApbData::SelectForCardHolders(DatabaseClient().GetStorage(), part));
    }
}

void DeleteCheckedDevicesOnPorts(const TDevice* device) {
    if (!CheckedDevices || !device->GetPorts()) return;
    // The ports are put in a set first, so the checked-device collection is walked once however
    // many ports the device has.
    std::set<const TPort*> ports;
    for (int32_t p = 0; p < device->GetPorts()->GetCount(); ++p)
        ports.insert(device->GetPorts()->GetPorts(p));
    // Goes from the end so that a record leaving the collection when destroyed does not shift the
    // ones still to be visited.
    for (int32_t i = CheckedDevices->GetCount() - 1; i >= 0; --i)
        if (TCheckedDevice* record = CheckedDevices->GetCheckedDevices(i);
            record && ports.count(record->GetPort()))
            record->Destroy();
}

// A deleted antipassback master leaves no controller pointing at it, and their tables start afresh.
void ReleaseApbSlaves(const TDevice* master) {
    // The slaves are found first and changed afterwards, so the search is finished before any link
    // is cut. The master itself is excluded, which matters if it is set as its own master.
    std::vector<TController*> slaves;
    for (int32_t i = 0; Devices && i < Devices->GetCount(); ++i)
        if (auto* controller = dynamic_cast<TController*>(Devices->GetItems(i));
            controller && controller != master && controller->GetApbMaster() == master)
            slaves.push_back(controller);
    for (TController* slave : slaves) {
        // Clearing the link alone would leave the slave with numbers gathered under the old
        // master, so its stored records are deleted as well.
        slave->SetApbMaster(nullptr);
        DeleteApbRecords(slave);
    }
}

// Works like DestroyApbRecords: the notifications are collected first, then destroyed from the
// last to the first, skipping those already being destroyed.
void DeleteRecipientNotifications(const TNotificationRecipient* recipient) {
    std::vector<TOBPersistent*> notifications;
    auto enumerator = TNotificationCollection::SelectByRecipient(DatabaseClient().GetStorage(), recipient);
    while (enumerator->MoveNext())
        notifications.push_back(enumerator->GetCurrentNotification());
    for (auto it = notifications.rbegin(); it != notifications.rend(); ++it)
        if (*it && (*it)->GetState() != osDestruction) (*it)->Destroy();
}

} // namespace

// Each row gives an action name, a class name, the name of a root collection, a default caption
// and an error text, which is null where the row has none of its own. The named collections are
// keys of RootCollectionByName and must match them letter for letter. The static table is built
// once, so the returned reference stays valid.
const std::vector<TCreationRow>& ObjectCreationTable() {
    static const std::vector<TCreationRow> table = {
        {"acNewSchedule", "TSchedule", "Schedules", "New schedule", nullptr},
        {"acNewWorkSchedule", "TWorkSchedule", "WorkSchedules", "New work schedule", nullptr},
        {"acNewPlan", "TPlan", "Plans", "New plan", nullptr},
        {"acNewBadgeTemplate", "TBadge", "Badges", "New badge", nullptr},
        {"acNewPerson", "TPerson", "Personnel", "New employee", nullptr},
        {"acNewGroup", "TPersonGroup", "Personnel", "New employee group", nullptr},
        {"acNewFieldGroup", "TOBFieldGroup", "FieldGroups", "New fields group", nullptr},
        {"acNewField", "TOBStringField", "Fields", "New field", "New field creation error"},
        {"acNewQuickRequest", "TQuickRequest", "QuickRequests", "New quick request",
         "Quick request creation error"},
        {"acNewLoop", "TLoop", "Loops", "New loop", "Loop creation error"},
        {"acNewLoopIndicationType", "TLoopIndicationType", "LoopIndicationTypes", "New loop indication type",
         "Loop indication type error"},
        {"acNewVisitorAccess", "TVisitorAccessGroup", "Accesses", "New visitor access",
         "Visitor access creation error"},
        {"acNewScheduledManagement", "TDeviceScheduledManagement", "DeviceScheduledManagementSet",
         "New scheduled management", "Create schedule management error"},
        {"acNewWorktimeException", "TTRRuleSingle", "TimeRegistrationExceptions", "New worktime exception",
         nullptr},
        {"acNewWorktimeExceptionType", "TWorktimeExceptionType", "WorktimeExceptionTypes",
         "New worktime exception", nullptr},
        {"acNewWorktimeAssignment", "TAssignment", "Assignments", "Assignment",
         "Create new assignment error"},
        {"acNewWorktimeTemplate", "TWTSchemeTemplate", "WorktimeSchemeTemplates", "Worktime template",
         "Cannot add worktime template"},
        {"acNewPersonLocationAdjustment", "TPersonLocationAdjustment", "PersonLocationAdjustments",
         "Person location adjustment", "Create new adjustment exception"},
        {"acNewPersonalRequisition", "TPersonalRequisition", "", "", nullptr},
    };
    return table;
}

// Rows here have no collection column, unlike those of ObjectCreationTable: an action name, a
// class name and a default caption are all they give.
const std::vector<TChildCreationRow>& ChildCreationTable() {
    static const std::vector<TChildCreationRow> table = {
        {"acNewReportGroup", "TReportGroup", "New report group"},
        {"acNewAccessEventsReport", "TAccessEventsReport", "New access events report"},
        {"acNewVisitorsReport", "TVisitorReport", "New visitors reports"},
        {"acNewGeneralPersonnelReport", "TGeneralPersonnelReport", "New general personnel report"},
        {"acNewPersonnelAccessReport", "TAccessReport", "New personnel access report"},
        {"acNewDetailedAccessReport", "TDetailedAccessReport", "New detailed access report"},
        {"acNewPersonnelWorktimeRuleReport", "TWorktimeRuleReport",
         "New personnel worktime regulations report"},
        {"acNewPersonnelWorktimeDeviationsReport", "TWorktimeDeviationsReport",
         "New personnel worktime deviations report"},
        {"acNewCardReport", "TCardReport", "New card report"},
        {"acNewCardIssueHistoryReport", "TCardIssueHistoryReport", "New card issue history report"},
        {"acNewControllerInputReport", "TInputReport", "New input report"},
        {"acNewControllerOutputReport", "TOutputReport", "New output report"},
        {"acNewControllerReaderReport", "TReaderReport", "New reader report"},
        {"acNewControllerReport", "TControllerReport", "New control panel report"},
        {"acNewControllerFuseReport", "TFuseReport", "New fuse report"},
        {"acNewDoorReport", "TDoorReport", "New door report"},
        {"acNewTimeRegistrationReport", "TTimeRegistrationDetailReport", "New time registration report"},
        {"acNewTimeRegistrationTotalReport", "TTimeRegistrationTotalReport",
         "New time registration total report"},
        {"acNewPTSReport", "TPTSReport", "New personnel time sheet report"},
        {"acNewPersonnelComingLeavingReport", "TPersonnelComingLeavingReport",
         "New personnel coming-leaving report"},
        {"acNewNotComingPersonnelReport", "TNotComingPersonnelReport", "New not coming personnel report"},
        {"acNewWorktimeDetailReport", "TWorktimeDetailReport", "New worktime detail report"},
        {"acNewReportForSecurityService", "TReportForSecurityService", "New report for security service"},
        {"acNewWorkingTerritoryReport", "TWorkingTerritoryReport", "Working territory report"},
        {"acNewPersonPlacementReport", "TPersonPlacementReport", "New person placement report"},
        {"acNewModificationHistoryReport", "TModificationHistoryReport", "New modification history report"},
        {"acNewRoom", "TRoom", "New room"},
        {"acNewRoomGroup", "TRoomGroup", "New rooms group"},
        {"acNewElevator", "TElevator", "New elevator"},
        {"acNewDoor", "TPhysicalDoor", "New door"},
        {"acNewDoorGroup", "TDoorGroup", "New doors group"},
        {"acNewUser", "TUser", "New user"},
        {"acNewNotificationTemplate", "TNotificationTemplate", "New notification template"},
        {"acNewNotificationRecipient", "TNotificationRecipient", "New notification recipient"},
    };
    return table;
}

// Finds a global collection by its exact, case-sensitive name. Null is returned for an unknown
// name and also for a known one whose global is null at that moment, so the caller cannot tell the
// two apart.
TModelSet* RootCollectionByName(const std::string& name) {
    // Deliberately not static: the map copies the global pointers, so building it on each call
    // picks up their present values. A static map would keep whatever they were at the first call,
    // nulls included.
    const std::map<std::string, TModelSet*> collections = {
        {"Schedules", Schedules},
        {"WorkSchedules", WorkSchedules},
        {"Plans", Plans},
        {"Badges", Badges},
        {"Personnel", Personnel},
        {"FieldGroups", FieldGroups},
        {"Fields", Fields},
        {"QuickRequests", QuickRequests},
        {"Loops", Loops},
        {"LoopIndicationTypes", LoopIndicationTypes},
        {"Accesses", Accesses},
        {"DeviceScheduledManagementSet", DeviceScheduledManagementSet},
        {"TimeRegistrationExceptions", TimeRegistrationExceptions},
        {"WorktimeExceptionTypes", WorktimeExceptionTypes},
        {"Assignments", Assignments},
        {"WorktimeSchemeTemplates", WorktimeSchemeTemplates},
        {"PersonLocationAdjustments", PersonLocationAdjustments},
        {"Reports", Reports},
        {"ReportGroups", ReportGroups},
        {"Rooms", Rooms},
        {"RoomGroups", RoomGroups},
        {"Elevators", Elevators},
        {"Doors", Doors},
        {"DoorGroups", DoorGroups},
        {"Users", Users},
        {"NotificationTemplates", NotificationTemplates},
        {"NotificationRecipients", NotificationRecipients},
    };
    const auto found = collections.find(name);
    return found == collections.end() ? nullptr : found->second;
}

// Lists rights of which any one is enough, as MayDelete reads them. The tests run top to bottom
// and the first match decides, so a more specific class must stand above its base. Null gives an
// empty list, which MayDelete turns into a refusal.
std::vector<TUserPermission> DeletionRights(const TOBPersistent* object) {
    if (!object) return {};
    if (IsOfKind<TUser>(object) || IsOfKind<TNotificationTemplate>(object)) return {upDBA};
    if (IsOfKind<TNotificationRecipient>(object)) return {upPersonnel};
    // Must come before the TCardHolder test, since a visitor is a cardholder too. In the other
    // order an operator holding upVisitors but not upPersonnel could no longer delete visitors.
    if (IsOfKind<TVisitor>(object)) return {upPersonnel, upVisitors};
    if (IsOfKind<TCardHolder>(object) || IsOfKind<TOBField>(object) || IsOfKind<TOBFieldGroup>(object) ||
        IsOfKind<TBadge>(object))
        return {upPersonnel};
    if (IsOfKind<TCard>(object)) return {upAccess, upVisitors};
    if (IsOfKind<TAccessGroup>(object) || IsOfKind<TAccess>(object)) return {upAccess};
    if (IsOfKind<TSchedule>(object)) return {upAccess, upWorktime};
    if (IsOfKind<TDevice>(object) || IsOfKind<TDoor>(object) || IsOfKind<TElevator>(object) ||
        IsOfKind<TRoom>(object) || IsOfKind<TRoomGroup>(object) || IsOfKind<TLoop>(object) ||
        IsOfKind<TLoopIndicationType>(object) || IsOfKind<TPlan>(object) ||
        IsOfKind<TDeviceScheduledManagement>(object) || IsOfKind<TControllerGroup>(object))
        return {upHardware};
    if (IsOfKind<TDoorGroup>(object)) return {upAccess};
    if (IsOfKind<TTRRuleSingle>(object) || IsOfKind<TAssignment>(object) || IsOfKind<TWTScheme>(object) ||
        IsOfKind<TPersonLocationAdjustment>(object))
        return {upWorktime};
    if (IsOfKind<TReport>(object) || IsOfKind<TReportGroup>(object) || IsOfKind<TQuickRequest>(object))
        return {upReports};
    // Work schedules and anything else without a right of its own: the administrator's.
    if (object->GetClassName() == "TWorkSchedule") return {upWorktime};
    // The fallback is the strictest choice: a class added without a row of its own can be deleted
    // by an administrator and nobody else.
    return {upDBA};
}

// One matching right is enough. For a card, for example, either upAccess or upVisitors will do. An
// empty list gives false, because any_of finds nothing in it.
bool MayDelete(const TOBPersistent* object) {
    const std::vector<TUserPermission> rights = DeletionRights(object);
    return std::any_of(rights.begin(), rights.end(),
                       [](TUserPermission right) { return OperatorRights().HasPermission(right); });
}

// Decides whether an object may enter a deletion at all, apart from the rights that MayDelete
// checks. The difference shows in Run: an object failing here is dropped silently, while one
// failing MayDelete stops the whole run with an exception.
bool IsDeletable(const TOBPersistent* object) {
    // An object without a storage is refused along with null, before its class is looked at.
    if (!object || !object->GetStorage()) return false;
    // These kinds are refused as direct selections. Some still disappear as a consequence of
    // another deletion, and PrepareObjectDeletion handles a few of them that way, such as an
    // elevator's floors and a controller group's door group.
    if (IsOfKind<TPort>(object) || IsOfKind<TInput>(object) || IsOfKind<TOutput>(object) ||
        IsOfKind<TReader>(object) || IsOfKind<TAccessPoint>(object) || IsOfKind<TFloor>(object) ||
        IsOfKind<TControllerDoorGroup>(object) || IsOfKind<TEventMessage>(object) ||
        IsOfKind<TEventMessageGroup>(object) || IsOfKind<TOBSet>(object) || IsOfKind<THost>(object) ||
        IsOfKind<TFuse>(object) || IsOfKind<TPersonnelTrash>(object) || IsOfKind<TDayList>(object))
        return false;
    // The default visitor access group and, below, default controller groups are kept.
    // PrepareObjectDeletion relies on a default group to receive the controllers of a deleted one.
    if (VisitorAccessGroups && object == VisitorAccessGroups->GetDefaultGroup()) return false;
    if (auto* group = dynamic_cast<const TControllerGroup*>(object); group && group->GetIsDefault())
        return false;
    return IsObjectPermitted(object);
}

// Replaces the hook for the whole process, not for one instance. It runs inside the transaction,
// after the objects are destroyed and before Commit, so an exception from it prevents the commit.
// Passing an empty function removes it.
void TObjectDeletion::SetBeforeCommit(std::function<void()> hook) {
    DeletionBeforeCommit() = std::move(hook);
}

// Both callbacks must hold a callable, as they are invoked without a test. They are called
// synchronously, and Run waits for the answer of FConfirm before it goes on.
TObjectDeletion::TObjectDeletion(TConfirm confirm, TShowError showError)
    : FConfirm(std::move(confirm)), FShowError(std::move(showError)) {}

bool TObjectDeletion::Confirm(const std::string& text) {
    return FConfirm(SConfirmDeletionCaption, text);
}

// Returns true when the deletion went through, and false when the operator declined a question or
// DeleteObjects failed and its message was shown. An empty selection, a missing right or the
// administrator rule throws instead, before any question is asked. The list is taken by value, so
// the caller's selection is left as it was.
bool TObjectDeletion::Run(std::vector<TModelObject*> candidates) {
    // Reset at the start so that the recorded batch sizes describe the latest run, even if that
    // run stops early.
    FEventBatches.clear();
    std::vector<TModelObject*> objects;
    // Keeps the first occurrence and the original order. A selection of door, port, door becomes
    // just the door: the port is not deletable and the second door is a repeat.
    for (TModelObject* object : candidates)
        if (IsDeletable(object) && std::find(objects.begin(), objects.end(), object) == objects.end())
            objects.push_back(object);
    if (objects.empty()) throw Exception(SNoDeletableObjects);
    // The whole selection is checked before anything happens, so one forbidden object stops the
    // run without part of the rest being deleted.
    for (TModelObject* object : objects)
        if (!MayDelete(object)) {
            std::string text = SNoRightToDelete;
            // The name is put in quotation marks, so an object called Lobby gives: You have no
            // right to delete "Lobby".
            text.replace(text.find("%s"), 2, "\"" + object->GetName() + "\"");
            throw Exception(text);
        }

    // The last administrators go last: an account that can make accounts must remain while others do.
    if (Users) {
        int32_t users = 0;
        int32_t administrators = 0;
        for (TModelObject* object : objects)
            if (auto* user = dynamic_cast<TUser*>(object)) {
                ++users;
                // The permissions are a bit mask, so this asks whether the upDBA bit is set among
                // whatever others the user has.
                if (user->GetPermissions() & MakeUserPermissions({upDBA})) ++administrators;
            }
        const int32_t allAdministrators = Users->GetAdministratorCount();
        // With 2 administrators among 5 users, selecting both administrators and one other user
        // gives 2 == 2 and 3 < 5, which is refused. Selecting all 5 passes, since nobody is left
        // behind. The test for more than zero matters when there are no administrators: 0 == 0
        // would otherwise block deleting an ordinary user.
        if (allAdministrators > 0 && administrators == allAdministrators && users < Users->GetCount())
            throw Exception(SCannotDeleteAllAdministrators);
    }

    if (!Confirm(SConfirmDeletionQuestion)) return false;
    // May lengthen the list with linked quick requests, so it has to run before the steps below
    // that walk the final set.
    if (!AskQuestions(objects)) return false;

    // What goes with the objects: the cameras of a recorder and the devices on an elevator master's
    // medium-1 port.
    for (size_t i = 0; i < objects.size(); ++i) {
        // The loop uses an index and rereads the size because it appends to the list it walks; an
        // iterator could be invalidated by push_back. Appended devices are examined in turn, so an
        // elevator master found on a port brings its own devices too.
        auto* device = dynamic_cast<TDevice*>(objects[i]);
        if (!device || !IsDeviceTypeElevatorMaster(static_cast<uint32_t>(device->GetTypeCode())) ||
            !device->GetPorts())
            continue;
        for (int32_t p = 0; p < device->GetPorts()->GetCount(); ++p) {
            auto* port = dynamic_cast<TDevicePort*>(device->GetPorts()->GetItems(p));
            if (!port || port->GetMedia() != 1 || !port->GetDevices()) continue;
            for (int32_t d = 0; d < port->GetDevices()->GetCount(); ++d)
                if (auto* child = dynamic_cast<TModelObject*>(port->GetDevices()->GetItems(d));
                    child && std::find(objects.begin(), objects.end(), child) == objects.end())
                    objects.push_back(child);
        }
    }

    bool withEvents = false;
    const bool history = OperatorRights().HasPermission(upDBA);
    // Other kinds, such as a schedule or a report, do not raise the question about events, and
    // withEvents then stays false.
    const bool hasEventSubjects = std::any_of(objects.begin(), objects.end(), [](TModelObject* object) {
        return IsOfKind<TCardHolder>(object) || IsOfKind<TDevice>(object) || IsOfKind<TCard>(object) ||
               IsOfKind<TUser>(object) || IsOfKind<TPhysicalDoor>(object);
    });
    if (hasEventSubjects) {
        // Only an administrator clears the modification history; others are asked about events alone.
        if (!Confirm(history ? SConfirmDeleteEventsAndHistory : SConfirmDeleteEvents)) return false;
        withEvents = true;
    }

    // The objects whose events and history go, kept in memory past their deletion; a group stands with
    // every member it had, and the member sets stay readable.
    struct TEventSubject {
        // A subject stands for one entry of the deletion list, though a group's subject holds
        // several objects. User identifiers are copied as numbers while the users still exist,
        // because the history cleanup addresses them by number.
        std::vector<TOBPersistent*> Objects;
        std::vector<int64_t> Users;
    };
    std::vector<TEventSubject> subjects;
    // Has to outlive both DeleteObjects and the event cleanup, since the subjects contain plain
    // pointers that do not keep anything alive themselves.
    std::vector<TKeepAlive> keep;
    if (withEvents)
        for (TModelObject* object : objects) {
            TEventSubject subject;
            if (auto* holder = dynamic_cast<TCardHolder*>(object)) {
                std::vector<TCardHolder*> holders;
                // Membership is read now because the groups are about to be destroyed and could
                // not be relied on for it afterwards.
                CollectWithMembers(holder, holders);
                for (TCardHolder* member : holders) {
                    subject.Objects.push_back(member);
                    keep.emplace_back(member);
                    if (auto* group = dynamic_cast<TPersonGroup*>(member))
                        keep.emplace_back(group->GetChildren());
                }
            } else if (IsOfKind<TDevice>(object) || IsOfKind<TCard>(object) || IsOfKind<TUser>(object) ||
                       IsOfKind<TPhysicalDoor>(object)) {
                subject.Objects.push_back(object);
                keep.emplace_back(object);
                if (IsOfKind<TUser>(object)) subject.Users.push_back(object->GetObjectId().Value);
            }
            // Added even when it stayed empty, so the subjects match the deletion list one to one
            // and the batch sizes count deleted entries.
            subjects.push_back(std::move(subject));
        }

    try {
        DeleteObjects(objects);
    } catch (const std::exception& e) {
        FShowError(e.what());
        return false;
    }

    // Only once the objects are gone for good do their events and history go, from the end, in batches.
    if (withEvents) {
        for (size_t end = subjects.size(); end > 0;) {
            // Takes the last EventBatchSize subjects, or whatever remains, which also keeps the
            // unsigned subtraction from wrapping. If the size were 100, 250 subjects would give
            // the ranges 150 to 250, 50 to 150 and 0 to 50, recorded as 100, 100 and 50.
            const size_t begin = end > EventBatchSize ? end - EventBatchSize : 0;
            std::vector<TOBPersistent*> batch;
            std::vector<int64_t> users;
            // Walks backwards with an unsigned index: the comparison is made before the decrement,
            // so the body sees end - 1 down to begin, and the loop ends correctly even when begin
            // is 0.
            for (size_t i = end; i-- > begin;) {
                batch.insert(batch.end(), subjects[i].Objects.begin(), subjects[i].Objects.end());
                users.insert(users.end(), subjects[i].Users.begin(), subjects[i].Users.end());
            }
            FEventBatches.push_back(end - begin);
            // Moved before the continue statements below; after them, a batch with nothing to
            // clear would repeat forever. The size is recorded before them as well, so such a
            // batch still counts.
            end = begin;
            if (batch.empty()) continue;
            THardwareEvent::DeleteObjectEvents(batch);
            // Modification history is cleared for deleted users alone, and just when the operator
            // holds upDBA. A batch without users needs no transaction.
            if (!history || users.empty()) continue;
            TOBTransactionScope transaction(DatabaseClient().GetStorage());
            try {
                ModificationCollection.DeleteAllReferencesToUsers(DatabaseClient().GetStorage(), users);
                transaction.Commit();
            } catch (...) {
                TraceException(SDeleteModificationHistoryError);
                // The objects were committed earlier, so this exception reports a failed history
                // cleanup and not a failed deletion. Batches handled before it are already done.
                throw;
            }
        }
    }
    return true;
}

// Puts the questions one after another and returns false at the first refusal, with nothing
// deleted yet. A question is asked once however many objects cause it. The list is passed by
// reference because accepting the quick request question adds to it.
bool TObjectDeletion::AskQuestions(std::vector<TModelObject*>& objects) {
    const auto holds = [&](auto test) { return std::any_of(objects.begin(), objects.end(), test); };
    if (holds([](TModelObject* o) { return IsOfKind<TControllerGroup>(o); }) &&
        !Confirm(SConfirmControllerGroups))
        return false;
    if (holds([](TModelObject* o) { return IsOfKind<TDoor>(o); }) && !Confirm(SConfirmDoors)) return false;
    if (holds([](TModelObject* o) { return IsOfKind<TRoom>(o); }) && !Confirm(SConfirmRooms)) return false;

    // Copied before the list grows, so it holds just what was selected. It contains no null, since
    // IsDeletable refuses null, and therefore an exception without a type does not match in the
    // loop below.
    std::set<const TOBPersistent*> selected(objects.begin(), objects.end());
    bool exceptionTypeUsed = false;
    for (int32_t i = 0; TimeRegistrationExceptions && i < TimeRegistrationExceptions->GetCount(); ++i)
        if (auto* rule = dynamic_cast<TTRRuleSingle*>(TimeRegistrationExceptions->GetItems(i)))
            exceptionTypeUsed = exceptionTypeUsed || selected.count(rule->GetWorktimeExceptionType()) > 0;
    if (exceptionTypeUsed && !Confirm(SConfirmExceptionTypes)) return false;

    // Groups without members raise no question here, as nobody else would go with them.
    const bool groupWithMembers = holds([](TModelObject* o) {
        auto* group = dynamic_cast<TPersonGroup*>(o);
        return group && group->GetChildren() && group->GetChildren()->GetCount() > 0;
    });
    if (groupWithMembers && !Confirm(SConfirmGroupsWithMembers)) return false;

    // Nested members are included, so a visitor whose responsible person sits two groups below a
    // selected one still triggers the question.
    std::set<const TCardHolder*> holders;
    for (TModelObject* object : objects)
        if (auto* holder = dynamic_cast<TCardHolder*>(object)) {
            std::vector<TCardHolder*> members;
            CollectWithMembers(holder, members);
            holders.insert(members.begin(), members.end());
        }
    if (!holders.empty() && IsNamedByVisitor(holders) && !Confirm(SConfirmVisitorRelations)) return false;

    std::vector<TModelObject*> requests;
    for (int32_t i = 0; QuickRequests && i < QuickRequests->GetCount(); ++i)
        if (auto* request = dynamic_cast<TQuickRequest*>(QuickRequests->GetItems(i));
            request && selected.count(request->GetReport()) && !selected.count(request))
            requests.push_back(request);
    if (!requests.empty()) {
        if (!Confirm(SConfirmQuickRequests)) return false;
        // Appended behind their reports, so the backward pass in DeleteObjects destroys a request
        // before the report it points to.
        objects.insert(objects.end(), requests.begin(), requests.end());
    }

    // The consequences are gathered into one text, so the operator answers once about controllers.
    // If the text stays empty, because no controller has doors or plugged devices, no question is
    // put.
    std::string controllers;
    for (TModelObject* object : objects)
        if (auto* controller = dynamic_cast<TController*>(object);
            controller && controller->GetDoorsCount() > 0) {
            controllers += SControllerDoorsMoved;
            // One controller with doors is enough; going on would repeat the same sentence.
            break;
        }
    for (TModelObject* object : objects) {
        auto* controller = dynamic_cast<TController*>(object);
        // Becomes true as soon as one port has one device on it. For an object that is not a
        // controller the loop condition fails at once and it stays false.
        bool plugged = false;
        for (int32_t p = 0; controller && controller->GetPorts() && p < controller->GetPorts()->GetCount();
             ++p)
            if (TPort* port = controller->GetPorts()->GetPorts(p); port && port->GetDevices())
                plugged = plugged || port->GetDevices()->GetCount() > 0;
        if (plugged) {
            controllers += std::string(SControllerChildrenMoved) + SControllerGroupAccessDeleted;
            break;
        }
    }
    if (!controllers.empty() && !Confirm(controllers + SConfirmControllers)) return false;
    return true;
}

// Destroys the given objects in a single transaction, so a failure at any of them reaches the
// catch block without a commit. The notifier lock is declared before the transaction scope and is
// therefore released after it.
void TObjectDeletion::DeleteObjects(const std::vector<TModelObject*>& objects) {
    TWindowNotifierLock notifications;
    TOBTransactionScope transaction(DatabaseClient().GetStorage());
    try {
        // A group's members at any depth lose their locations and antipassback numbers with it; both go
        // for the whole set at once, which keeps a deletion of thousands of cardholders to a few queries.
        std::vector<TCardHolder*> holders;
        for (TModelObject* object : objects)
            if (auto* holder = dynamic_cast<TCardHolder*>(object)) CollectWithMembers(holder, holders);
        // Selecting a group together with one of its members collects that member twice. Sorting
        // by pointer brings equal entries together for unique; the order has no other use.
        std::sort(holders.begin(), holders.end());
        holders.erase(std::unique(holders.begin(), holders.end()), holders.end());
        if (!holders.empty() && CardHolderLocations) {
            TModelSet* set = TModelSet::Create(nullptr, _CardHolder, false);
            // Keeps the temporary set valid to the end of this block, past its own Destroy call.
            TKeepAlive keepSet(set);
            for (TCardHolder* holder : holders)
                set->Add(holder);
            CardHolderLocations->DeleteLocationsByCardHolders(*set);
            set->Clear();
            set->Destroy();
        }
        // Stands outside the condition above because it does not depend on CardHolderLocations;
        // for an empty list it sends no query.
        DeleteApbRecords(holders);
        // Runs from the end so that dependants appended by Run and AskQuestions are destroyed
        // before the objects they hang on.
        for (auto it = objects.rbegin(); it != objects.rend(); ++it) {
            TModelObject* object = *it;
            // A group deleted earlier in this run took its members along.
            if (object->GetState() == osDestruction) continue;
            // Has to come before Destroy: it reads the object's ports, groups, floors and members
            // to find what refers to it.
            PrepareObjectDeletion(object);
            object->Destroy();
        }
        if (DeletionBeforeCommit()) DeletionBeforeCommit()();
        transaction.Commit();
    } catch (...) {
        // Traces the failure and passes it on to Run, which shows the message and returns false.
        TraceException(SObjectDeletionError);
        throw;
    }
}

// Cuts references to the object and removes records that depend on it, but leaves destroying it to
// the caller, which should have a transaction open around both steps. The tests are independent,
// so an object goes through each branch it fits. A cardholder's locations and antipassback numbers
// are not touched here; DeleteObjects clears them for the whole selection beforehand.
void PrepareObjectDeletion(TModelObject* object) {
    // Plans and badges keep showing nothing of it: their items lose the link and its caption.
    UnlinkDrawingItems(object);
    if (auto* group = dynamic_cast<TControllerGroup*>(object)) {
        TController* master = group->GetController();
        // Without a master controller there is no target and the children are not moved. The
        // comparison with the group below prevents moving controllers into the group that is being
        // deleted.
        TControllerGroup* target = master ? master->GetDefaultGroup() : nullptr;
        if (TDeviceSet* children = group->GetChildControllers())
            for (int32_t i = children->GetCount() - 1; i >= 0; --i)
                if (auto* child = dynamic_cast<TController*>(children->GetItems(i));
                    child && target && target != group)
                    target->GetChildControllers()->Add(child);
        // A controller door group is itself a door with an entrance and an exit, so accesses to it
        // are removed in the same way as for a physical door.
        if (TControllerDoorGroup* doors = group->GetControllerDoorGroup()) DeleteDoorAccesses(doors);
    }
    if (auto* device = dynamic_cast<TDevice*>(object)) {
        // Applies to any device with ports, not just controllers.
        DeleteCheckedDevicesOnPorts(device);
        auto* controller = dynamic_cast<TController*>(device);
        if (controller) {
            // Visitor groups keep loaded elements as well, so both collections are searched for
            // those tied to this controller.
            for (TModelSet* groups :
                 {static_cast<TModelSet*>(Accesses), static_cast<TModelSet*>(VisitorAccessGroups)})
                for (int32_t i = 0; groups && i < groups->GetCount(); ++i)
                    if (auto* group = dynamic_cast<TAccessGroup*>(groups->GetItems(i));
                        group && group->GetLoadedElements())
                        TControllerLoadedElement::DeleteElementsForController(controller,
                                                                              *group->GetLoadedElements());
            // The groups of the controllers below it go with it, and with them their door groups.
            for (int32_t i = 0; controller->GetGroups() && i < controller->GetGroups()->GetCount(); ++i)
                if (auto* group = dynamic_cast<TControllerGroup*>(controller->GetGroups()->GetItems(i)))
                    if (TControllerDoorGroup* doors = group->GetControllerDoorGroup())
                        DeleteDoorAccesses(doors);
            // Just a device type that can act as antipassback master is worth the search through
            // Devices. It clears the slaves' records, while the call below clears this
            // controller's own.
            if (IsDeviceTypeApbMaster(static_cast<uint32_t>(device->GetTypeCode()))) ReleaseApbSlaves(device);
            // Its own table's numbers would name a controller that no longer exists.
            DeleteApbRecords(controller);
        }
        DeleteHandledElementCalls(*device);
        // A controller leaves the card calls' failed-controller lists when it is destroyed.
        if (!controller) DeleteFailedControllers(*device);
        // Clears the host's pointer if it names this device, so that it does not keep referring to
        // one that is gone.
        if (Host && Host->GetEnrollmentDevice() == device) Host->SetEnrollmentDevice(nullptr);
    }
    if (auto* door = dynamic_cast<TDoor*>(object)) {
        DeleteDoorAccesses(door);
        DeleteElementCalls(*door);
    }
    // A floor counts as a door with its own access points, and accesses to them are removed floor
    // by floor. IsDeletable refuses floors as selections, so the elevator is where this gets done.
    if (auto* elevator = dynamic_cast<TElevator*>(object))
        for (int32_t i = 0; i < elevator->GetFloorCount(); ++i)
            if (TFloor* floor = elevator->GetFloor(i)) DeleteDoorAccesses(floor);
    if (auto* room = dynamic_cast<TRoom*>(object)) {
        // Templates can hold rules for the room just as schemes can, so both sets are searched.
        // The schemes remain; they lose just the rules that name this room.
        for (TWTSchemeSet* schemes : {WorktimeSchemes, WorktimeSchemeTemplates})
            for (int32_t i = 0; schemes && i < schemes->GetCount(); ++i)
                if (auto* scheme = dynamic_cast<TWTScheme*>(schemes->GetItems(i)))
                    scheme->DeleteRulesByReferencedRoom(room);
        // A missing collection gives a start index of -1, so the loop is not entered. Going
        // downwards keeps the remaining indexes right as adjustments are destroyed.
        for (int32_t i = PersonLocationAdjustments ? PersonLocationAdjustments->GetCount() - 1 : -1; i >= 0;
             --i)
            if (auto* adjustment =
                    dynamic_cast<TPersonLocationAdjustment*>(PersonLocationAdjustments->GetItems(i));
                adjustment && adjustment->GetRoom() == room)
                adjustment->Destroy();
        if (CardHolderLocations) CardHolderLocations->DeleteLocationsByRoom(room);
    }
    if (auto* holder = dynamic_cast<TCardHolder*>(object)) {
        std::vector<TCardHolder*> holders;
        CollectWithMembers(holder, holders);
        // A set makes the three lookups per visitor below cheap even when a large group is
        // deleted.
        const std::set<const TCardHolder*> gone(holders.begin(), holders.end());
        for (TCardHolder* member : holders)
            if (Comments()) Comments()->DeleteComments(member);
        for (TVisitor* visitor : PersonnelVisitors()) {
            // A visitor who is being deleted too needs no update. For the others the two links are
            // checked separately: if the destination person goes and the responsible one stays,
            // just the destination is cleared.
            if (gone.count(visitor)) continue;
            if (gone.count(visitor->GetDestinationPerson())) visitor->SetDestinationPerson(nullptr);
            if (gone.count(visitor->GetResponsiblePerson())) visitor->SetResponsiblePerson(nullptr);
        }
    }
    if (auto* recipient = dynamic_cast<TNotificationRecipient*>(object))
        DeleteRecipientNotifications(recipient);
    // The exceptions themselves are kept and lose their type, as the confirmation text tells the
    // operator. Nothing leaves the collection here, so walking it forwards is fine.
    if (auto* type = dynamic_cast<TWorktimeExceptionType*>(object))
        for (int32_t i = 0; TimeRegistrationExceptions && i < TimeRegistrationExceptions->GetCount(); ++i)
            if (auto* rule = dynamic_cast<TTRRuleSingle*>(TimeRegistrationExceptions->GetItems(i));
                rule && rule->GetWorktimeExceptionType() == type)
                rule->SetWorktimeExceptionType(nullptr);
}

} // namespace kord
