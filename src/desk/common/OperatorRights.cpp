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

namespace kord {

const char* const SNoOperatorAccount = "There is no operator account for the logon name \"%s\"";

namespace {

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

template <class T>
T* RightsAs(const TOBPersistent* object) {
    return dynamic_cast<T*>(const_cast<TOBPersistent*>(object));
}

} // namespace

TOperatorRights::TOperatorRights() = default;
TOperatorRights::~TOperatorRights() = default;

void TOperatorRights::Clear() {
    FLoaded = false;
    FPermissions.fill(false);
    FClassRights.fill(false);
    FAnyRight = false;
    FReportsTreeVisible = false;
    FPermittedSet = nullptr;
    FPermittedObjectList.clear();
}

void TOperatorRights::PermitEverything() {
    FLoaded = true;
    FPermissions.fill(true);
    FClassRights.fill(true);
    FAnyRight = true;
    FReportsTreeVisible = true;
    FPermittedSet = nullptr;
    FPermittedObjectList.clear();
}

TUser* TOperatorRights::FindUserByName(const std::string& name) {
    if (!Users) return nullptr;
    for (int32_t i = 0; i < Users->GetCount(); ++i) {
        TUser* user = Users->GetUser(i);
        if (user && SameText(user->GetName(), name)) return user;
    }
    return nullptr;
}

void TOperatorRights::LoadUserPermissions() {
    if (!DatabaseClient().GetConnected()) return;
    LoadUserPermissions(DatabaseClient().GetStorage().GetCurrentUserName());
}

void TOperatorRights::LoadUserPermissions(const std::string& name) {
    if (TUser* user = FindUserByName(name)) {
        Load(*user);
        return;
    }
    Clear();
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
    FPermittedSet = user.GetPermittedObjects();
    if (FPermittedSet)
        for (int32_t i = 0; i < FPermittedSet->GetCount(); ++i)
            if (auto* object = FPermittedSet->GetItemsAs<TModelObject>(i))
                FPermittedObjectList.push_back(object);
    for (int32_t i = 0; i < OperatorClassRightCount; ++i)
        FClassRights[i] = user.GetClassPermitted(OperatorClassRightId(static_cast<TOperatorClassRight>(i)));
    FAnyRight = user.GetPermissions() != 0;
    FReportsTreeVisible = FClassRights[ocrReport];
    for (const TModelObject* object : FPermittedObjectList)
        if (dynamic_cast<const TReport*>(object) || dynamic_cast<const TReportGroup*>(object))
            FReportsTreeVisible = true;
    if (user.HasPermission(upDBA)) PermitEverything();
}

bool TOperatorRights::InPermitted(const TOBPersistent* object) const {
    return FPermittedSet && object && FPermittedSet->IsContain(const_cast<TOBPersistent*>(object));
}

bool TOperatorRights::DeviceMember(const TOBPersistent* device) const {
    auto* asDevice = RightsAs<TDevice>(device);
    return FPermittedSet && asDevice && asDevice->IsIndirectMemberOf(FPermittedSet);
}

bool TOperatorRights::IsObjectPermitted(const TOBPersistent* object) const {
    if (!FLoaded || !object) return false;
    const auto related = [this](TCardHolder* holder) {
        return holder && FPermittedSet && holder->IsRelatedWithSet(FPermittedSet);
    };
    const auto anyRelated = [&](TCardHolderSet* holders) {
        if (!holders) return false;
        for (int32_t i = 0; i < holders->GetCount(); ++i)
            if (related(holders->GetItemsAs<TCardHolder>(i))) return true;
        return false;
    };
    const auto doorOrParents = [this](TDoor* door) {
        for (TDoor* current = door; current; current = current->GetParentGroup())
            if (InPermitted(current)) return true;
        return false;
    };
    const bool cardHolders = FClassRights[ocrCardHolder];
    const bool devices = FClassRights[ocrDevice];

    if (auto* holder = RightsAs<TCardHolder>(object)) return cardHolders || related(holder);
    if (auto* card = RightsAs<TCard>(object))
        return cardHolders || !card->GetCardHolder() || related(card->GetCardHolder());
    if (RightsAs<TSchedule>(object) || RightsAs<TWorkSchedule>(object))
        return FClassRights[ocrSchedule] || InPermitted(object);
    if (RightsAs<TVisitorAccessGroup>(object))
        return FClassRights[ocrVisitorAccessGroup] || InPermitted(object);
    if (RightsAs<TWTSchemeTemplate>(object)) return FClassRights[ocrWTSchemeTemplate] || InPermitted(object);
    if (RightsAs<TOBField>(object)) return FClassRights[ocrOBField] || InPermitted(object);
    if (RightsAs<TOBFieldGroup>(object)) return FClassRights[ocrOBFieldGroup] || InPermitted(object);
    if (RightsAs<TDayList>(object))
        return FPermissions[upPersonnel] || FPermissions[upAccess] || FPermissions[upWorktime] ||
               FPermissions[upDBA];
    if (auto* point = RightsAs<TAccessPoint>(object))
        return FClassRights[ocrDoor] || doorOrParents(point->GetDoor());
    if (auto* elevator = RightsAs<TElevator>(object)) {
        if (FClassRights[ocrDoor] || InPermitted(elevator)) return true;
        for (int32_t i = 0; i < elevator->GetFloorCount(); ++i)
            if (IsObjectPermitted(elevator->GetFloor(i))) return true;
        return false;
    }
    if (auto* door = RightsAs<TDoor>(object)) return FClassRights[ocrDoor] || doorOrParents(door);
    if (auto* element = RightsAs<TDeviceElement>(object))
        return devices || DeviceMember(element->GetDevice());
    if (auto* port = RightsAs<TPort>(object))
        return devices || (FPermittedSet && port->IsIndirectMemberOf(FPermittedSet));
    if (auto* group = RightsAs<TControllerGroup>(object))
        return devices || DeviceMember(group->GetController());
    // A host is a device, but the administrator and an explicit grant reach it without the device rules.
    if (RightsAs<THost>(object)) return FPermissions[upDBA] || devices || InPermitted(object);
    if (RightsAs<TDevice>(object)) return devices || DeviceMember(object);
    if (object == UnpluggedUnitsNode) return FPermissions[upDBA] || devices;
    if (auto* managed = RightsAs<TDeviceScheduledManagement>(object))
        return devices ||
               (managed->GetDeviceElement() && DeviceMember(managed->GetDeviceElement()->GetDevice()));
    const bool reports = FClassRights[ocrReport];
    if (RightsAs<TReport>(object) || RightsAs<TReportGroup>(object))
        return reports || IsContainReportOrReportGroup(FPermittedSet, const_cast<TOBPersistent*>(object));
    if (RightsAs<TEventMessage>(object) || object == Reports) return reports;
    if (auto* request = RightsAs<TQuickRequest>(object))
        return reports || !request->GetReport() || IsObjectPermitted(request->GetReport());
    if (RightsAs<TPlan>(object) || RightsAs<TLoop>(object) || RightsAs<TLoopIndicationType>(object))
        return FClassRights[ocrPlan] || InPermitted(object);
    if (object == Plans) return FClassRights[ocrPlan];
    if (auto* room = RightsAs<TRoom>(object))
        return FClassRights[ocrRoom] ||
               (FPermittedSet && TRoomSet::IsSetContainRoomOrGroupWithRoom(FPermittedSet, room));
    if (object == Rooms || object == RoomGroups) return FClassRights[ocrRoom];
    if (RightsAs<TBadge>(object)) return FClassRights[ocrBadge] || InPermitted(object);
    if (auto* assignment = RightsAs<TAssignment>(object))
        return cardHolders || anyRelated(assignment->GetCardHolders());
    if (auto* rule = RightsAs<TTRRuleSingle>(object))
        return cardHolders || anyRelated(rule->GetCardHolders());
    if (auto* adjustment = RightsAs<TPersonLocationAdjustment>(object))
        return cardHolders || anyRelated(adjustment->GetCardHolders());
    if (RightsAs<TUser>(object) || RightsAs<TNotificationTemplate>(object) ||
        RightsAs<TNotificationRecipient>(object))
        return FPermissions[upDBA];
    if (RightsAs<TAccess>(object)) return FPermissions[upAccess] && cardHolders;
    // In-memory sets and tree nodes are free to show; stored objects of any other class are not.
    return object->GetStorage() == nullptr;
}

TOperatorRights& OperatorRights() {
    static TOperatorRights rights;
    return rights;
}

} // namespace kord
