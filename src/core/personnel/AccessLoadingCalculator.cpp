/*
 * Turns the rights of an access set into a list with at most one item per access point, then
 * groups the items by controller. The constructor does all the work: Calculate collects items,
 * AddItem settles rights that compete for one point, and DropEmptyItems and IndexControllers
 * finish the result. Both indexes store positions in FItems, so items may be removed only after
 * the first index is cleared and before the second is built.
 */
#include "core/personnel/AccessLoadingCalculator.h"

#include "core/access/AccessPointGroup.h"
#include "core/hardware/Controller.h"
#include "core/hardware/ControllerDoorGroup.h"
#include "core/hardware/ControllerGroup.h"
#include "core/hardware/PhysicalAccessPoint.h"
#include "core/hardware/PhysicalDoor.h"
#include "core/personnel/Access.h"
#include "core/personnel/AccessGroup.h"
#include "core/time/DateTime.h"
#include "core/time/Schedule.h"
#include "rtl/Exception.h"
#include "rtl/MiscServs.h"

namespace kord {

const char* const SInvalidParameterAccessSet = "Invalid parameter AccessSet";
const char* const SInvalidParameterAccessGroup = "Invalid parameter AccessGroup";

namespace {

bool IsEmptySchedule(const TSchedule* schedule) {
    return !schedule || schedule->GetIsEmpty();
}

// Where the access's cycle starts as seen from today.
double NormalizedStartDate(const TAccess& access, const TSchedule& schedule) {
    return NormalizeDate(Today(), access.GetStartDate(), schedule.GetPeriod());
}

// Runs before the delegated constructor, so a missing group gets its own message; a group without
// a set returns null and is rejected there as a missing set.
TAccessSet* AccessesOf(TAccessGroup* group) {
    if (!group) throw Exception(SInvalidParameterAccessGroup);
    return group->GetAccesses();
}

} // namespace

bool TAccessLoadingItem::IsEqual(const TAccessLoadingItem& other) const {
    if (Controller != other.Controller || ControllerGroup != other.ControllerGroup ||
        HolidaySchedule != other.HolidaySchedule || AccessPoint != other.AccessPoint)
        return false;
    TSchedule* schedule = Access ? Access->GetSchedule() : nullptr;
    if (schedule != (other.Access ? other.Access->GetSchedule() : nullptr)) return false;
    // With no schedule on either side there is no cycle to place a start date in, so the dates are
    // not compared.
    if (!schedule) return true;
    return NormalizedStartDate(*Access, *schedule) == NormalizedStartDate(*other.Access, *schedule);
}

int32_t TAccessLoadingItem::GetControllerGroupIndex() const {
    return ControllerGroup ? ControllerGroup->GetControllerIndex() : 0;
}

TAccessLoadingCalculator::TAccessLoadingCalculator(TController* controller, TAccessSet* accessSet)
    : FController(controller), FAccessSet(accessSet) {
    if (!accessSet) throw Exception(SInvalidParameterAccessSet);
    Calculate();
}

TAccessLoadingCalculator::TAccessLoadingCalculator(TController* controller, TAccessGroup* accessGroup)
    : TAccessLoadingCalculator(controller, AccessesOf(accessGroup)) {}

void TAccessLoadingCalculator::Calculate() {
    for (int32_t i = 0; i < FAccessSet->GetCount(); ++i) {
        TAccess* access = FAccessSet->GetAccess(i);
        TSchedule* holidaySchedule = nullptr;
        bool isEmpty = false;
        // Emptiness is not used to skip a right here. A right with empty schedules can still
        // replace one given through a group in AddItem, and the point then drops out in
        // DropEmptyItems.
        if (!access || !access->ShouldBeLoaded(holidaySchedule, true, isEmpty)) continue;
        if (auto* group = dynamic_cast<TAccessPointGroup*>(access->GetAccessPoint()))
            AddItemForGroup(access, group, holidaySchedule);
        else
            AddSimpleItem(access, access->GetAccessPoint(), holidaySchedule);
    }
    FItemOfPoint.clear();
    DropEmptyItems();
    IndexControllers();
}

void TAccessLoadingCalculator::AddItemForGroup(TAccess* access, TAccessPointGroup* group,
                                               TSchedule* holidaySchedule) {
    // A door group becomes one item keyed by the group itself. Its members get items of their own
    // only in preloaded mode, in addition to the group's item. The return below also applies when
    // the controller is not accepted, so the members are not added one by one instead.
    if (auto* doorGroup = dynamic_cast<TControllerDoorGroup*>(group->GetDoor())) {
        TControllerGroup* controllerGroup = doorGroup->GetControllerGroup();
        TController* controller = controllerGroup ? controllerGroup->GetController() : nullptr;
        if (Accepts(controller) && group->GetChildren() && group->GetChildren()->GetCount() > 0)
            AddItem(controller, controllerGroup, access, group, holidaySchedule);
        // The controller handles the door group as one element, unless it preloads the members.
        if (!controllerGroup || controllerGroup->GetCLMType() != cgClmPreloaded) return;
    }
    TAccessPointSet* children = group->GetChildren();
    for (int32_t i = 0; children && i < children->GetCount(); ++i) {
        TAccessPoint* child = children->GetAccessPoint(i);
        // The access is passed down unchanged, so an item found in a nested group still names the
        // group the right was given for; AddItem depends on that.
        if (auto* childGroup = dynamic_cast<TAccessPointGroup*>(child))
            AddItemForGroup(access, childGroup, holidaySchedule);
        else if (child)
            AddSimpleItem(access, child, holidaySchedule);
    }
}

void TAccessLoadingCalculator::AddSimpleItem(TAccess* access, TAccessPoint* point,
                                             TSchedule* holidaySchedule) {
    // A point yields an item only when its door is a physical one with a matching physical point
    // whose device is an accepted controller. Otherwise it is passed over without an error.
    const auto* door = point ? dynamic_cast<const TPhysicalDoor*>(point->GetDoor()) : nullptr;
    if (!door) return;
    TPhysicalAccessPoint* physical = door->GetCorrespondPhysicalAccessPoint(point);
    if (!physical) return;
    auto* controller = dynamic_cast<TController*>(physical->GetDevice());
    if (controller && Accepts(controller)) AddItem(controller, nullptr, access, point, holidaySchedule);
}

void TAccessLoadingCalculator::AddItem(TController* controller, TControllerGroup* controllerGroup,
                                       TAccess* access, TAccessPoint* point, TSchedule* holidaySchedule) {
    const auto [found, added] = FItemOfPoint.try_emplace(point, FItems.size());
    if (added) {
        FItems.push_back({access, point, controllerGroup, holidaySchedule, controller});
        return;
    }
    // A right for the point itself, or through another group, replaces one that reached the point
    // only through a group; otherwise the first right for a point wins.
    TAccessLoadingItem& item = FItems[found->second];
    // Example: right A for group G reaches its member P first, then right B is given for P. The
    // item's right was given for G, so B takes over. In the opposite order the item's right was
    // given for P itself, the cast yields null and B stays.
    const auto* givenFor = dynamic_cast<const TAccessPointGroup*>(item.Access->GetAccessPoint());
    if (givenFor && point->IsMemberOf(givenFor)) {
        item.Access = access;
        item.HolidaySchedule = holidaySchedule;
    }
}

void TAccessLoadingCalculator::DropEmptyItems() {
    // An item survives if either schedule has content. The rest keep their order, which decides
    // the order of FControllers.
    const auto end = std::remove_if(FItems.begin(), FItems.end(), [](const TAccessLoadingItem& item) {
        return IsEmptySchedule(item.Access->GetSchedule()) && IsEmptySchedule(item.HolidaySchedule);
    });
    if (end == FItems.end()) return;
    FEmptyItemsDropped = true;
    FItems.erase(end, FItems.end());
}

void TAccessLoadingCalculator::IndexControllers() {
    for (size_t i = 0; i < FItems.size(); ++i) {
        auto [items, added] = FItemsOfController.try_emplace(FItems[i].Controller);
        if (added) FControllers.push_back(FItems[i].Controller);
        items->second.emplace(FItems[i].AccessPoint, i);
    }
}

bool TAccessLoadingCalculator::IsEqualAccessForController(const TAccessLoadingCalculator& other,
                                                          const TController* controller) const {
    // Within one calculation a point has one item, and equal items have equal points: each item of
    // the other calculation can only match this calculation's item of the same point.
    const auto mine = FItemsOfController.find(controller);
    const auto theirs = other.FItemsOfController.find(controller);
    const size_t myCount = mine == FItemsOfController.end() ? 0 : mine->second.size();
    const size_t theirCount = theirs == other.FItemsOfController.end() ? 0 : theirs->second.size();
    // Equal counts plus a match for each of their points prove that both sides hold the same
    // points, so one pass is enough.
    if (myCount != theirCount) return false;
    // Must come before the loop: without items both iterators may be end iterators.
    if (myCount == 0) return true;
    for (const auto& [point, index] : theirs->second) {
        const auto match = mine->second.find(point);
        if (match == mine->second.end() || !other.FItems[index].IsEqual(FItems[match->second])) return false;
    }
    return true;
}

} // namespace kord
