/*
 * Decides which model objects the current operator may see. LoadUserPermissions finds the
 * operator's user by name, and Load takes over its permissions, class rights and permitted objects
 * into the one TOperatorRights that OperatorRights shares across the program. IsObjectPermitted
 * answers from there: RuleOf picks a rule by the object's C++ class, and the switch applies it,
 * typically as a class right or else a link to the permitted set. Until a load has succeeded it
 * refuses every object, and a later change to the user's permissions counts only after another
 * load.
 */
#include "desk/common/OperatorRights.h"

#include "core/access/AccessPoint.h"
#include "core/access/Door.h"
#include "core/access/DoorGroup.h"
#include "core/access/Room.h"
#include "core/access/RoomGroup.h"
#include "core/database/OBClient.h"
#include "core/database/objects/OBStorage.h"
#include "core/drawings/Loop.h"
#include "core/drawings/MyDrawing.h"
#include "core/events/EventMessage.h"
#include "core/fields/OBField.h"
#include "core/fields/OBFieldGroup.h"
#include "core/hardware/Controller.h"
#include "core/hardware/ControllerGroup.h"
#include "core/hardware/Device.h"
#include "core/hardware/DeviceElement.h"
#include "core/hardware/DeviceScheduledManagement.h"
#include "core/hardware/Elevator.h"
#include "core/hardware/Host.h"
#include "core/hardware/Port.h"
#include "core/notifications/NotificationRecipient.h"
#include "core/notifications/NotificationTemplate.h"
#include "core/personnel/Access.h"
#include "core/personnel/AccessGroup.h"
#include "core/personnel/Assignment.h"
#include "core/personnel/Card.h"
#include "core/personnel/CardHolder.h"
#include "core/personnel/PersonLocationAdjustment.h"
#include "core/personnel/TimeRegistrationRule.h"
#include "core/personnel/WTScheme.h"
#include "core/reports/QuickRequest.h"
#include "core/reports/Report.h"
#include "core/reports/ReportGroup.h"
#include "core/time/DayList.h"
#include "core/time/Schedule.h"
#include "core/time/WorkSchedule.h"
#include "desk/common/UnpluggedUnitsNode.h"
#include "rtl/Exception.h"
#include "rtl/StringUtils.h"

#include <typeinfo>

namespace kord {

const char* const SNoOperatorAccount = "There is no operator account for the logon name \"%s\"";

namespace {

// Gives the class id under which Load asks the user for each right. A right added to the enum
// needs a case here, or Load would ask about class -1.
int32_t OperatorClassRightId(TOperatorClassRight right) {
    switch (right) {
    case ocrRoom:
        return _Room;
    case ocrDevice:
        return _Device;
    case ocrWTSchemeTemplate:
        return _WTSchemeTemplate;
    case ocrCardHolder:
        return _CardHolder;
    case ocrOBField:
        return _OBField;
    case ocrOBFieldGroup:
        return _OBFieldGroup;
    case ocrVisitorAccessGroup:
        return _VisitorAccessGroup;
    case ocrSchedule:
        return _Schedule;
    case ocrDoor:
        return _Door;
    case ocrReport:
        return _Report;
    case ocrPlan:
        return _Plan;
    case ocrBadge:
        return _Badge;
    }
    return -1;
}

// Null for a null object or one of another class. The result is no longer const, so the rules must
// only read through it.
template <class T>
T* RightsAs(const TOBPersistent* object) {
    return dynamic_cast<T*>(const_cast<TOBPersistent*>(object));
}

} // namespace

TOperatorRights::TOperatorRights() = default;
TOperatorRights::~TOperatorRights() = default;

// Afterwards IsObjectPermitted refuses everything, because FLoaded is false. FRuleByType is kept
// on purpose: it depends on the classes of objects, not on the operator.
void TOperatorRights::Clear() {
    FLoaded = false;
    FPermissions.fill(false);
    FClassRights.fill(false);
    FAnyRight = false;
    FReportsTreeVisible = false;
    FPermittedSet = nullptr;
    FPermittedObjectList.clear();
}

// The permitted set can be dropped because the rules that use it are already satisfied by a class
// right. Stored objects that fall under rrOther are still refused, since no right is asked there.
void TOperatorRights::PermitEverything() {
    FLoaded = true;
    FPermissions.fill(true);
    FClassRights.fill(true);
    FAnyRight = true;
    FReportsTreeVisible = true;
    FPermittedSet = nullptr;
    FPermittedObjectList.clear();
}

// The first match in the set's order wins. Null means that there is no user set or that nobody in
// it has the name.
TUser* TOperatorRights::FindUserByName(const std::string& name) {
    if (!Users) return nullptr;
    for (int32_t i = 0; i < Users->GetCount(); ++i) {
        TUser* user = Users->GetUser(i);
        if (user && SameText(user->GetName(), name)) return user;
    }
    return nullptr;
}

// Without a connection the rights loaded earlier stay as they are; they are not cleared.
void TOperatorRights::LoadUserPermissions() {
    if (!DatabaseClient().GetConnected()) return;
    LoadUserPermissions(DatabaseClient().GetStorage().GetCurrentUserName());
}

void TOperatorRights::LoadUserPermissions(const std::string& name) {
    if (TUser* user = FindUserByName(name)) {
        Load(*user);
        return;
    }
    // Cleared before the outcome is known, so that the exception below does not leave an earlier
    // operator's rights in force.
    Clear();
    // Without a user set, or with an empty one, everything is permitted. As soon as one user
    // exists, an unknown name is an error.
    if (!Users || Users->GetCount() == 0) {
        PermitEverything();
        return;
    }
    throw Exception(StrFormat(SNoOperatorAccount, {name}));
}

void TOperatorRights::Load(const TUser& user) {
    Clear();
    FLoaded = true;
    for (int32_t i = 0; i < UserPermissionCount; ++i)
        FPermissions[i] = user.HasPermission(static_cast<TUserPermission>(i));
    // Kept in two forms: the set answers membership questions, while the list holds only those
    // members that are model objects.
    FPermittedSet = user.GetPermittedObjects();
    if (FPermittedSet)
        for (int32_t i = 0; i < FPermittedSet->GetCount(); ++i)
            if (auto* object = FPermittedSet->GetItemsAs<TModelObject>(i))
                FPermittedObjectList.push_back(object);
    for (int32_t i = 0; i < OperatorClassRightCount; ++i)
        FClassRights[i] = user.GetClassPermitted(OperatorClassRightId(static_cast<TOperatorClassRight>(i)));
    // Looks at the permissions alone; class rights and permitted objects do not set this flag.
    FAnyRight = user.GetPermissions() != 0;
    // One permitted report or report group is enough to show the tree, even without the class
    // right for reports.
    FReportsTreeVisible = FClassRights[ocrReport];
    for (const TModelObject* object : FPermittedObjectList)
        if (dynamic_cast<const TReport*>(object) || dynamic_cast<const TReportGroup*>(object))
            FReportsTreeVisible = true;
    // Has to come last: it overwrites what was gathered above and drops the permitted set and
    // list, so grants of single objects no longer matter for such an operator.
    if (user.HasPermission(upDBA)) PermitEverything();
}

// Asks the set about this very object. Groups and parents are the business of the callers, as in
// doorOrParents.
bool TOperatorRights::InPermitted(const TOBPersistent* object) const {
    return FPermittedSet && object && FPermittedSet->IsContain(const_cast<TOBPersistent*>(object));
}

// Null, or an object that is no device, gives false, so the rules can pass on an element's or a
// group's device without testing it.
bool TOperatorRights::DeviceMember(const TOBPersistent* device) const {
    auto* asDevice = RightsAs<TDevice>(device);
    return FPermittedSet && asDevice && asDevice->IsIndirectMemberOf(FPermittedSet);
}

namespace {

// The rule that judges an object: the first whose classes its class belongs to. The order is that of
// the judgement, which a later rule's class may share with an earlier one (a host is a device).
enum TRightsRule : int8_t {
    rrCardHolder,
    rrCard,
    rrSchedule,
    rrVisitorAccessGroup,
    rrWTSchemeTemplate,
    rrOBField,
    rrOBFieldGroup,
    rrDayList,
    rrAccessPoint,
    rrElevator,
    rrDoor,
    rrDeviceElement,
    rrPort,
    rrControllerGroup,
    rrHost,
    rrDevice,
    rrScheduledManagement,
    rrReport,
    rrEventMessage,
    rrQuickRequest,
    rrPlan,
    rrRoom,
    rrBadge,
    rrAssignment,
    rrTRRule,
    rrLocationAdjustment,
    rrAdministration,
    rrAccess,
    // Must stay last: the comparisons by order in IsObjectPermitted count on an object that no
    // rule claims being greater than every other rule.
    rrOther
};

// The tests have to run in the order of the enum, because IsObjectPermitted reads a greater rule
// as "no earlier rule claimed this object". If TDevice were tested before THost, a host would
// never reach rrHost and its test of an explicit grant.
TRightsRule RightsRuleOf(const TOBPersistent* object) {
    if (RightsAs<TCardHolder>(object)) return rrCardHolder;
    if (RightsAs<TCard>(object)) return rrCard;
    if (RightsAs<TSchedule>(object) || RightsAs<TWorkSchedule>(object)) return rrSchedule;
    if (RightsAs<TVisitorAccessGroup>(object)) return rrVisitorAccessGroup;
    if (RightsAs<TWTSchemeTemplate>(object)) return rrWTSchemeTemplate;
    if (RightsAs<TOBField>(object)) return rrOBField;
    if (RightsAs<TOBFieldGroup>(object)) return rrOBFieldGroup;
    if (RightsAs<TDayList>(object)) return rrDayList;
    if (RightsAs<TAccessPoint>(object)) return rrAccessPoint;
    if (RightsAs<TElevator>(object)) return rrElevator;
    if (RightsAs<TDoor>(object)) return rrDoor;
    if (RightsAs<TDeviceElement>(object)) return rrDeviceElement;
    if (RightsAs<TPort>(object)) return rrPort;
    if (RightsAs<TControllerGroup>(object)) return rrControllerGroup;
    if (RightsAs<THost>(object)) return rrHost;
    if (RightsAs<TDevice>(object)) return rrDevice;
    if (RightsAs<TDeviceScheduledManagement>(object)) return rrScheduledManagement;
    if (RightsAs<TReport>(object) || RightsAs<TReportGroup>(object)) return rrReport;
    if (RightsAs<TEventMessage>(object)) return rrEventMessage;
    if (RightsAs<TQuickRequest>(object)) return rrQuickRequest;
    if (RightsAs<TPlan>(object) || RightsAs<TLoop>(object) || RightsAs<TLoopIndicationType>(object))
        return rrPlan;
    if (RightsAs<TRoom>(object)) return rrRoom;
    if (RightsAs<TBadge>(object)) return rrBadge;
    if (RightsAs<TAssignment>(object)) return rrAssignment;
    if (RightsAs<TTRRuleSingle>(object)) return rrTRRule;
    if (RightsAs<TPersonLocationAdjustment>(object)) return rrLocationAdjustment;
    if (RightsAs<TUser>(object) || RightsAs<TNotificationTemplate>(object) ||
        RightsAs<TNotificationRecipient>(object))
        return rrAdministration;
    if (RightsAs<TAccess>(object)) return rrAccess;
    return rrOther;
}

} // namespace

// Answers int8_t, the enum's underlying type, because TRightsRule is local to this source;
// IsObjectPermitted casts it back. The object must not be null: typeid needs a real object to find
// its dynamic class.
int8_t TOperatorRights::RuleOf(const TOBPersistent* object) const {
    // The rule follows from the object's C++ class alone: found once per class, not by a chain of
    // casts for each of the thousands of objects a tree asks about.
    const std::type_info* type = &typeid(*object);
    auto found = FRuleByType.find(type);
    if (found == FRuleByType.end()) found = FRuleByType.emplace(type, RightsRuleOf(object)).first;
    return found->second;
}

// Refuses null, and everything until rights are loaded. Elevators and quick requests call it again
// for their floors or report, and each of those is judged by its own rule.
bool TOperatorRights::IsObjectPermitted(const TOBPersistent* object) const {
    if (!FLoaded || !object) return false;
    const auto related = [this](TCardHolder* holder) {
        return holder && FPermittedSet && holder->IsRelatedWithSet(FPermittedSet);
    };
    // One related holder is enough; a missing or empty set gives false.
    const auto anyRelated = [&](TCardHolderSet* holders) {
        if (!holders) return false;
        for (int32_t i = 0; i < holders->GetCount(); ++i)
            if (related(holders->GetItemsAs<TCardHolder>(i))) return true;
        return false;
    };
    // Climbs from the door through its parent groups, which are themselves doors to the compiler.
    // For a door in group B inside group A, a grant on the door, on B or on A permits it. A null
    // door gives false.
    const auto doorOrParents = [this](TDoor* door) {
        for (TDoor* current = door; current; current = current->GetParentGroup())
            if (InPermitted(current)) return true;
        return false;
    };
    const bool cardHolders = FClassRights[ocrCardHolder];
    const bool devices = FClassRights[ocrDevice];
    const bool reports = FClassRights[ocrReport];
    const auto rule = static_cast<TRightsRule>(RuleOf(object));

    // The few in-memory objects judged by who they are, where their place among the rules comes.
    if (object == UnpluggedUnitsNode && rule > rrDevice) return FPermissions[upDBA] || devices;
    // The comparison leaves the object to any rule that comes earlier. Without these tests the
    // sets would end at rrOther, where an object without storage is shown to every operator.
    if (object == Reports && rule > rrReport) return reports;
    if (object == Plans && rule > rrPlan) return FClassRights[ocrPlan];
    if ((object == Rooms || object == RoomGroups) && rule > rrRoom) return FClassRights[ocrRoom];

    // The cases may use what RightsAs returns without a null test, since RightsRuleOf chose the
    // rule by the same cast. Where one rule serves several classes, as with schedules, reports and
    // plans, the case works on the object itself.
    switch (rule) {
    case rrCardHolder:
        return cardHolders || related(RightsAs<TCardHolder>(object));
    // A card without a holder is open to any operator whose rights are loaded; otherwise the card
    // follows its holder.
    case rrCard: {
        auto* card = RightsAs<TCard>(object);
        return cardHolders || !card->GetCardHolder() || related(card->GetCardHolder());
    }
    case rrSchedule:
        return FClassRights[ocrSchedule] || InPermitted(object);
    case rrVisitorAccessGroup:
        return FClassRights[ocrVisitorAccessGroup] || InPermitted(object);
    case rrWTSchemeTemplate:
        return FClassRights[ocrWTSchemeTemplate] || InPermitted(object);
    case rrOBField:
        return FClassRights[ocrOBField] || InPermitted(object);
    case rrOBFieldGroup:
        return FClassRights[ocrOBFieldGroup] || InPermitted(object);
    // Any one of four permissions will do. There is no class right for day lists, and the
    // permitted set is not consulted.
    case rrDayList:
        return FPermissions[upPersonnel] || FPermissions[upAccess] || FPermissions[upWorktime] ||
               FPermissions[upDBA];
    // An access point has no grant of its own here: its door, or a group above the door, decides.
    case rrAccessPoint:
        return FClassRights[ocrDoor] || doorOrParents(RightsAs<TAccessPoint>(object)->GetDoor());
    // A single permitted floor opens the whole elevator, so that the operator can get to that
    // floor.
    case rrElevator: {
        auto* elevator = RightsAs<TElevator>(object);
        if (FClassRights[ocrDoor] || InPermitted(elevator)) return true;
        for (int32_t i = 0; i < elevator->GetFloorCount(); ++i)
            if (IsObjectPermitted(elevator->GetFloor(i))) return true;
        return false;
    }
    case rrDoor:
        return FClassRights[ocrDoor] || doorOrParents(RightsAs<TDoor>(object));
    // Judged by the device it belongs to, not by a grant on the element.
    case rrDeviceElement:
        return devices || DeviceMember(RightsAs<TDeviceElement>(object)->GetDevice());
    case rrPort:
        return devices || (FPermittedSet && RightsAs<TPort>(object)->IsIndirectMemberOf(FPermittedSet));
    case rrControllerGroup:
        return devices || DeviceMember(RightsAs<TControllerGroup>(object)->GetController());
    case rrHost:
        // A host is a device, but the administrator and an explicit grant reach it without the device
        // rules.
        return FPermissions[upDBA] || devices || InPermitted(object);
    case rrDevice:
        return devices || DeviceMember(object);
    // The device element may be absent; then only the class right for devices permits the object.
    case rrScheduledManagement: {
        auto* managed = RightsAs<TDeviceScheduledManagement>(object);
        return devices ||
               (managed->GetDeviceElement() && DeviceMember(managed->GetDeviceElement()->GetDevice()));
    }
    case rrReport:
        return reports || IsContainReportOrReportGroup(FPermittedSet, const_cast<TOBPersistent*>(object));
    case rrEventMessage:
        return reports;
    // A request without a report is open to any loaded operator. With one, whatever permits the
    // report permits the request.
    case rrQuickRequest: {
        auto* request = RightsAs<TQuickRequest>(object);
        return reports || !request->GetReport() || IsObjectPermitted(request->GetReport());
    }
    case rrPlan:
        return FClassRights[ocrPlan] || InPermitted(object);
    case rrRoom:
        return FClassRights[ocrRoom] || (FPermittedSet && TRoomSet::IsSetContainRoomOrGroupWithRoom(
                                                              FPermittedSet, RightsAs<TRoom>(object)));
    case rrBadge:
        return FClassRights[ocrBadge] || InPermitted(object);
    // One related cardholder permits the whole assignment, even if the others in it are not
    // related to the permitted set. The next two rules work alike.
    case rrAssignment:
        return cardHolders || anyRelated(RightsAs<TAssignment>(object)->GetCardHolders());
    case rrTRRule:
        return cardHolders || anyRelated(RightsAs<TTRRuleSingle>(object)->GetCardHolders());
    case rrLocationAdjustment:
        return cardHolders || anyRelated(RightsAs<TPersonLocationAdjustment>(object)->GetCardHolders());
    case rrAdministration:
        return FPermissions[upDBA];
    // Needs both the permission and the class right for cardholders; the permitted set cannot
    // stand in for either.
    case rrAccess:
        return FPermissions[upAccess] && cardHolders;
    // The only case that leaves the switch without an answer; the storage test below decides.
    case rrOther:
        break;
    }
    // In-memory sets and tree nodes are free to show; stored objects of any other class are not.
    return object->GetStorage() == nullptr;
}

// Made on the first call. A load through one reference changes the answers for all callers.
TOperatorRights& OperatorRights() {
    static TOperatorRights rights;
    return rights;
}

} // namespace kord
