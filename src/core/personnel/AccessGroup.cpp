/*
 * Holds a group's access rights together with its loaded elements for controllers, and answers
 * which right covers a point, how many passes it gives and which rights conflict. Lookups go
 * through the rights in order and the first match wins; the pass count methods build on them.
 * SelectAlreadyLoadedElements spares work by copying elements from another group in the global
 * Accesses whose access for a controller is equal. InitializeAccessGroupLoadedElements supplies
 * the sets that a group lacks, and until then the methods treat a missing set as empty.
 */
#include "core/personnel/AccessGroup.h"

#include "core/access/AccessPointGroup.h"
#include "core/database/objects/OBShortSet.h"
#include "core/hardware/Controller.h"
#include "core/hardware/ControllerDoorGroup.h"
#include "core/hardware/ControllerGroup.h"
#include "core/hardware/ControllerLoadedElement.h"
#include "core/hardware/PhysicalAccessPoint.h"
#include "core/hardware/PhysicalDoor.h"
#include "core/hardware/Reader.h"
#include "core/personnel/Access.h"
#include "core/personnel/AccessLoadingCache.h"
#include "rtl/StringUtils.h"

#include <algorithm>
#include <unordered_set>

namespace kord {

int32_t _AccessGroup = -1;
int32_t _AccessGroup_Accesses = -1;
int32_t _AccessGroup_LoadedElements = -1;
int32_t _AccessGroupSet = -1;
int32_t _VisitorAccessGroup = -1;
int32_t _VisitorAccessGroupSet = -1;
int32_t _VisitorAccessGroupSet_DefaultGroup = -1;

TAccessGroupSet* Accesses = nullptr;
TVisitorAccessGroupSet* VisitorAccessGroups = nullptr;

const char* const SDefaultVisitorAccessGroup = "Default visitor access group";
const char* const SSeparateAccessForGroupAndPart =
    "Separate access for group \"%s\" and its part \"%s\" is inadmissible";

namespace {

TOBShortSet* NewLoadedElements(TOBStorage* storage) {
    // Registration gives _ControllerLoadedElement its value, so it has to precede the creation of
    // the set.
    TControllerLoadedElement::InitMetadata();
    TOBShortSet* set = TOBShortSet::Create(storage, _ControllerLoadedElement);
    // The group owns its elements: one deleted from the set is deleted.
    set->SetSharedObjects(false);
    return set;
}

// The access's limit; unlimited without pass control, none without an access.
uint16_t PassCountOf(const TAccess* access, uint16_t none) {
    if (!access) return none;
    // The cast loses nothing for counts set through SetPassCount, which admits 1 to 254; that
    // range also stays clear of the 65535 that means unlimited.
    return access->GetControlPassCount() ? static_cast<uint16_t>(access->GetPassCount()) : UnlimitedPassCount;
}

} // namespace

void TAccessGroup::InitMetadata() {
    RegisterModelClass<TAccessGroup, TModelObject>(_AccessGroup, "TAccessGroup")
        .Object<TAccessSet>(_AccessGroup_Accesses, &TAccessGroup::FAccesses, "FAccesses")
        .Object<TOBShortSet>(_AccessGroup_LoadedElements, &TAccessGroup::FLoadedElements, "FLoadedElements");
}

void TAccessGroup::DoCreate(TModelSet* set, const std::string& name) {
    TModelObject::DoCreate(set, name);
    FAccesses = TAccessSet::Create(this);
    // The elements are kept in the storage of the group itself.
    FLoadedElements = NewLoadedElements(GetStorage());
}

void TAccessGroup::DoDestroy() {
    TModelObject::DoDestroy();
    if (FAccesses && FAccesses->GetState() != osDestruction) FAccesses->Destroy();
    if (FLoadedElements && FLoadedElements->GetState() != osDestruction) {
        // Clearing first deletes the elements, since the set does not share them; then the set
        // itself goes.
        FLoadedElements->Clear();
        FLoadedElements->Destroy();
    }
}

void TAccessGroup::Assign(TModelObject* source) {
    // Replaces the rights with copies. The loaded elements are not taken over, as they belong to
    // the group they were made for.
    if (auto* group = dynamic_cast<TAccessGroup*>(source);
        group && group != this && FAccesses && group->FAccesses)
        FAccesses->Clone(group->FAccesses, false);
    TModelObject::Assign(source);
}

void TAccessGroup::DeleteAccessesByReferencedAccessPoint(const TAccessPoint* point) {
    // Runs from the end because a destroyed access leaves the set and would shift the ones after
    // it. Only accesses that name the point itself go; one for a group containing the point stays.
    for (int32_t i = FAccesses ? FAccesses->GetCount() - 1 : -1; i >= 0; --i)
        if (TAccess* access = FAccesses->GetAccess(i); access && access->GetAccessPoint() == point)
            access->Destroy();
}

TAccess* TAccessGroup::GetAccessForAccessPoint(const TAccessPoint* point) const {
    if (!point) return nullptr;
    for (int32_t i = 0; FAccesses && i < FAccesses->GetCount(); ++i) {
        TAccess* access = FAccesses->GetAccess(i);
        if (!access) continue;
        // A direct match has no priority over a group: if an access for a group containing the
        // point stands earlier in the list, that one is returned. The operator's order therefore
        // decides.
        if (access->GetAccessPoint() == point) return access;
        if (auto* group = dynamic_cast<TAccessPointGroup*>(access->GetAccessPoint());
            group && group->GetLinkedAccessPoints()->IndexOf(const_cast<TAccessPoint*>(point)) >= 0)
            return access;
    }
    return nullptr;
}

TAccess* TAccessGroup::GetAccessForAccessPointOfControllerDoorGroup(const TAccessPoint* point) const {
    if (!point) return nullptr;
    const auto* pointGroup = dynamic_cast<const TAccessPointGroup*>(point);
    // The first child stands for the whole group in the search below, so the other children are
    // not examined. An empty group can be matched only by itself.
    TAccessPoint* firstChild =
        pointGroup && pointGroup->GetChildren() && pointGroup->GetChildren()->GetCount() > 0
            ? pointGroup->GetChildren()->GetAccessPoint(0)
            : nullptr;
    for (int32_t i = 0; FAccesses && i < FAccesses->GetCount(); ++i) {
        TAccess* access = FAccesses->GetAccess(i);
        auto* group = access ? dynamic_cast<TAccessPointGroup*>(access->GetAccessPoint()) : nullptr;
        if (!group) continue;
        // Either the access names this very group, or its group includes the first child, as a
        // larger group around it does. Accesses for single points were skipped above, and a point
        // that is no group finds nothing.
        if (group == point || (firstChild && group->GetLinkedAccessPoints()->IndexOf(firstChild) >= 0))
            return access;
    }
    return nullptr;
}

TAccess* TAccessGroup::GetAccessForPhysicalAccessPoint(const TPhysicalAccessPoint* physicalPoint) const {
    if (!physicalPoint) return nullptr;
    // The physical point decides through IsLinkedTo whether it belongs to the access's point; an
    // access without a point is passed over.
    for (int32_t i = 0; FAccesses && i < FAccesses->GetCount(); ++i)
        if (TAccess* access = FAccesses->GetAccess(i);
            access && access->GetAccessPoint() && physicalPoint->IsLinkedTo(access->GetAccessPoint()))
            return access;
    return nullptr;
}

void TAccessGroup::GetPassCountsForController(const TController* controller, uint16_t& entranceCount,
                                              uint16_t& exitCount) const {
    // Reader 0 gives the entrance and reader 1 the exit. A missing reader, or a reader no access
    // covers, counts as unlimited: with a limit of 3 at reader 0 and no second reader the results
    // are 3 and 65535.
    const auto countOf = [&](int32_t readerIndex) {
        const TReader* reader = controller && readerIndex < controller->GetReadersCount()
                                    ? controller->GetReaders(readerIndex)
                                    : nullptr;
        return PassCountOf(reader ? GetAccessForPhysicalAccessPoint(reader->GetAccessPoint()) : nullptr,
                           UnlimitedPassCount);
    };
    entranceCount = countOf(0);
    exitCount = countOf(1);
}

void TAccessGroup::GetPassCountsForGroup(const TControllerGroup* group, uint16_t& entranceCount,
                                         uint16_t& exitCount) const {
    // Zero is the answer for no access here, unlike the single controller above, where it is
    // unlimited. Both results stay 0 when there is no door group.
    entranceCount = 0;
    exitCount = 0;
    const TControllerDoorGroup* doors = group ? group->GetControllerDoorGroup() : nullptr;
    if (!doors) return;
    entranceCount = PassCountOf(GetAccessForAccessPointOfControllerDoorGroup(doors->GetEntrance()), 0);
    exitCount = PassCountOf(GetAccessForAccessPointOfControllerDoorGroup(doors->GetExit()), 0);
    if (!doors->GetChildren() || doors->GetChildren()->GetCount() == 0) return;
    // The first door is taken as the pattern for the whole group; the others are not looked at.
    const auto* door = dynamic_cast<const TPhysicalDoor*>(doors->GetChildren()->GetDoor(0));
    const TPhysicalAccessPoint* exit =
        door && door->GetExit() ? door->GetCorrespondPhysicalAccessPoint(door->GetExit()) : nullptr;
    // With no physical exit point found, the exit takes the entrance's count. Otherwise the
    // results follow the reader order: if the exit's reader has device index 0, counts of 5 for
    // entrance and 2 for exit are returned as 2 and 5.
    if (!exit)
        exitCount = entranceCount;
    else if (exit->GetReader() && exit->GetReader()->GetDeviceIndex() == 0)
        std::swap(entranceCount, exitCount);
}

std::string TAccessGroup::GetDescription() const {
    std::vector<std::string> lines;
    for (int32_t i = 0; FAccesses && i < FAccesses->GetCount(); ++i)
        if (const TAccess* access = FAccesses->GetAccess(i)) lines.push_back(access->GetDescription());
    return StrJoin(lines, "\r\n");
}

bool TAccessGroup::GetErrors(std::vector<std::string>& list) const {
    if (!FAccesses) {
        list.clear();
        return false;
    }
    return GetErrorsForAccesses(*FAccesses, list);
}

// True means that conflicts were found. The list is emptied first, so messages from an earlier
// call do not remain.
bool TAccessGroup::GetErrorsForAccesses(const TAccessSet& set, std::vector<std::string>& list) {
    list.clear();
    for (int32_t i = 0; i < set.GetCount(); ++i)
        for (int32_t j = 0; j < set.GetCount(); ++j) {
            const TAccess* part = set.GetAccess(i);
            const TAccess* whole = set.GetAccess(j);
            if (i == j || !part || !whole || !part->GetAccessPoint()) continue;
            const auto* group = dynamic_cast<const TAccessPointGroup*>(whole->GetAccessPoint());
            // The group's name fills the first place of the message and the part's name the
            // second. A part inside two listed groups gives two messages.
            if (group && part->GetAccessPoint()->IsMemberOf(group))
                list.push_back(StrFormat(SSeparateAccessForGroupAndPart,
                                         {group->GetName(), part->GetAccessPoint()->GetName()}));
        }
    return !list.empty();
}

TControllerLoadedElement* TAccessGroup::GetLoadedElement(const TController* controller,
                                                         int32_t groupIndex) const {
    // Controller and group index together identify an element; several elements of one controller
    // differ by the index.
    for (int32_t i = 0; FLoadedElements && i < FLoadedElements->GetCount(); ++i)
        if (auto* element = FLoadedElements->GetItemsAs<TControllerLoadedElement>(i);
            element && element->GetController() == controller && element->GetGroupIndex() == groupIndex)
            return element;
    return nullptr;
}

// Takes over elements for controllers that this group needs but has none for. Controllers for
// which no other group fits are left without elements and nothing is reported. Passing a cache
// lets calculations be reused between calls.
void TAccessGroup::SelectAlreadyLoadedElements(TAccessLoadingCache* cache) {
    if (!FLoadedElements || !Accesses) return;
    TAccessLoadingCache temporary;
    TAccessLoadingCache& calculations = cache ? *cache : temporary;
    // This reference is held while other groups are calculated below, so the cache has to keep
    // earlier calculations in place when it gains new ones.
    const TAccessLoadingCalculator& own = calculations.Calculation(this);
    // One walk over each group's elements: a test of every controller against every element of every
    // group would grow with the product of the controllers and the groups' elements.
    const auto controllersOf = [](const TOBShortSet& elements) {
        std::unordered_set<const TController*> controllers;
        for (int32_t i = 0; i < elements.GetCount(); ++i)
            if (const auto* element = dynamic_cast<const TControllerLoadedElement*>(elements.GetItems(i)))
                controllers.insert(element->GetController());
        return controllers;
    };
    const std::unordered_set<const TController*> loaded = controllersOf(*FLoadedElements);
    // The controllers still without elements, held twice: the vector is walked and shortened, the
    // set answers lookups. A controller must leave both together.
    std::vector<TController*> left;
    for (TController* controller : own.GetControllers())
        if (!loaded.contains(controller)) left.push_back(controller);
    std::unordered_set<const TController*> pending(left.begin(), left.end());
    std::unordered_set<const TController*> offered;
    // This group needs no exclusion from the walk: pending never holds a controller it already has
    // elements for, so it offers nothing and is skipped.
    for (int32_t g = 0; g < Accesses->GetCount() && !left.empty(); ++g) {
        TAccessGroup* other = Accesses->GetAccessGroup(g);
        if (!other || !other->FLoadedElements) continue;
        offered.clear();
        for (int32_t i = 0; i < other->FLoadedElements->GetCount(); ++i)
            if (const auto* element =
                    dynamic_cast<const TControllerLoadedElement*>(other->FLoadedElements->GetItems(i));
                element && pending.contains(element->GetController()))
                offered.insert(element->GetController());
        // Without elements of a controller left nothing can be copied from the group: its
        // calculation is not needed.
        if (offered.empty()) continue;
        const TAccessLoadingCalculator& theirs = calculations.Calculation(other);
        for (auto c = left.rbegin(); c != left.rend();) {
            TController* controller = *c;
            // The order matters: the lookup is cheap, the comparison costs more, and the copy
            // changes this group, so it may run only after both have agreed. If nothing is copied,
            // the controller stays for a later group.
            if (offered.contains(controller) && own.IsEqualAccessForController(theirs, controller) &&
                TControllerLoadedElement::CopyElementsForController(controller, *other->FLoadedElements,
                                                                    *FLoadedElements) > 0) {
                pending.erase(controller);
                // Turns the reverse position into a forward one, erases there and turns back. With
                // A, B, C left and c at B, erase returns the position of C, and its reverse
                // iterator points to A, the next to visit.
                c = std::reverse_iterator(left.erase(std::next(c).base()));
            } else {
                ++c;
            }
        }
    }
}

void TVisitorAccessGroup::InitMetadata() {
    RegisterModelClass<TVisitorAccessGroup, TAccessGroup>(_VisitorAccessGroup, "TVisitorAccessGroup");
}

void TAccessGroupSet::InitMetadata() {
    RegisterClass<TAccessGroupSet, TModelSet>(_AccessGroupSet, "TAccessGroupSet");
}

TAccessGroupSet* TAccessGroupSet::Create(TModelObject* owner, bool uniqueNames) {
    // Registers the item class first, because its id is passed to the set on the next line.
    TAccessGroup::InitMetadata();
    return TModelSet::Create<TAccessGroupSet>(owner, _AccessGroup, uniqueNames);
}

void TVisitorAccessGroupSet::InitMetadata() {
    RegisterClass<TVisitorAccessGroupSet, TModelSet>(_VisitorAccessGroupSet, "TVisitorAccessGroupSet")
        .Object<TVisitorAccessGroup>(_VisitorAccessGroupSet_DefaultGroup,
                                     &TVisitorAccessGroupSet::FDefaultGroup, "FDefaultGroup");
}

TVisitorAccessGroupSet* TVisitorAccessGroupSet::Create(TModelObject* owner) {
    TVisitorAccessGroup::InitMetadata();
    auto* set = TModelSet::Create<TVisitorAccessGroupSet>(owner, _VisitorAccessGroup, false);
    set->BeforeChange(_VisitorAccessGroupSet_DefaultGroup);
    // The default group is created in Accesses, not in this set, so Accesses should be in place
    // before this is called. The set only refers to it.
    set->FDefaultGroup = TModelObject::Create<TVisitorAccessGroup>(Accesses, SDefaultVisitorAccessGroup);
    return set;
}

void InitializeAccessGroupLoadedElements() {
    // Repeating the call changes nothing, because only missing sets are made. Without Accesses
    // there is nothing to do.
    for (int32_t i = 0; Accesses && i < Accesses->GetCount(); ++i) {
        TAccessGroup* group = Accesses->GetAccessGroup(i);
        if (!group) continue;
        if (!group->FLoadedElements) {
            // The group already exists, so the field change is recorded before the new pointer is
            // written.
            group->BeforeChange(_AccessGroup_LoadedElements);
            group->FLoadedElements = NewLoadedElements(group->GetStorage());
        }
        // Groups stored before groups held rights get an empty set of them too.
        if (!group->FAccesses) {
            group->BeforeChange(_AccessGroup_Accesses);
            group->FAccesses = TAccessSet::Create(group);
        }
    }
}

} // namespace kord
