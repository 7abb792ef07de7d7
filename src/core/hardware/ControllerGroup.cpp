/*
 * Builds controller groups and keeps three things in step: the member set, the parent links of the
 * member controllers and their doors, and the door group that goes with the group. Create fills in
 * a new group, and AfterConstruction then hooks the member set, so adding or removing a controller
 * there is enough to move its doors too. Renaming flows from the group to its door group.
 * Destruction empties and destroys the member set before the door group.
 */
#include "core/hardware/ControllerGroup.h"

#include "core/access/Door.h"
#include "core/database/objects/OBStorage.h"
#include "core/hardware/Controller.h"
#include "core/hardware/ControllerDoorGroup.h"
#include "core/registry/KordRegistry.h"
#include "rtl/Exception.h"
#include "rtl/StringUtils.h"

namespace kord {

// These numbers start at -1 by constant initialisation, which C++ completes before it constructs
// the static metadata objects below, so a number assigned during registration is not overwritten
// afterwards.
int32_t _ControllerGroup = -1;
int32_t _ControllerGroup_Controller = -1;
int32_t _ControllerGroup_ChildControllers = -1;
int32_t _ControllerGroup_ControllerDoorGroup = -1;
int32_t _ControllerGroup_IsDefault = -1;
int32_t _ControllerGroup_ControllerIndex = -1;
int32_t _ControllerGroup_CLMType = -1;
int32_t _ControllerGroup_ChiefCode = -1;
int32_t _ControllerGroup_EngineerCode = -1;
int32_t _ControllerGroupSet = -1;

const char* const SControlPanelMustBeSpecified = "Control panel must be specified";
const char* const SCannotDeleteDefaultGroup = "Cannot delete default group";

const char* const BuiltInEngineerCode = "9071";
const char* const BuiltInChiefCode = "3806";

static TAutoInitMetadata<TControllerGroup> ControllerGroupMetadata;
static TAutoInitMetadata<TControllerGroupSet> ControllerGroupSetMetadata;

std::string DefaultEngineerCode() {
    return KordRegistry().GetString("DefaultEngineerCode", BuiltInEngineerCode);
}

std::string DefaultChiefCode() {
    return KordRegistry().GetString("DefaultChiefCode", BuiltInChiefCode);
}

// Devices that are not controllers and controllers without a group set are passed over, and the
// search stops at the first match. With no Devices collection the answer is false.
bool IsBuiltInGroupCodeInUse() {
    for (int32_t i = 0; Devices && i < Devices->GetCount(); ++i) {
        const auto* controller = dynamic_cast<const TController*>(Devices->GetDevice(i));
        const TControllerGroupSet* groups = controller ? controller->GetGroups() : nullptr;
        for (int32_t g = 0; groups && g < groups->GetCount(); ++g)
            if (groups->GetGroup(g)->UsesBuiltInCodes()) return true;
    }
    return false;
}

void TControllerGroup::InitMetadata() {
    // Each field is tied here to the number that its setter passes to SetField, so a new stored
    // field needs a number, an entry here and a setter that uses the same number.
    RegisterModelClass<TControllerGroup, TModelObject>(_ControllerGroup, "TControllerGroup")
        .Object<TController>(_ControllerGroup_Controller, &TControllerGroup::FController, "FController")
        .Object<TDeviceSet>(_ControllerGroup_ChildControllers, &TControllerGroup::FChildControllers,
                            "FChildControllers")
        .Object<TControllerDoorGroup>(_ControllerGroup_ControllerDoorGroup,
                                      &TControllerGroup::FControllerDoorGroup, "FControllerDoorGroup")
        .Boolean(_ControllerGroup_IsDefault, &TControllerGroup::FIsDefault, "FIsDefault")
        .Integer(_ControllerGroup_ControllerIndex, &TControllerGroup::FControllerIndex, "FControllerIndex")
        .Cardinal(_ControllerGroup_CLMType, &TControllerGroup::FCLMType, "FCLMType")
        .String(_ControllerGroup_ChiefCode, &TControllerGroup::FChiefCode, "FChiefCode")
        .String(_ControllerGroup_EngineerCode, &TControllerGroup::FEngineerCode, "FEngineerCode");
}

TControllerGroup* TControllerGroup::Create(TController* controller, const std::string& name) {
    // Tested before anything is created, so a refused call leaves no half-made group or door group
    // behind.
    if (!controller) throw Exception(SControlPanelMustBeSpecified);
    TControllerGroupSet* groups = controller->GetGroups();
    const std::string uniqueName = groups ? groups->MakeUniqueName(name) : name;
    // The group set gives the new group its index as it is added.
    return New<TControllerGroup>(controller->GetStorage(), [&](TControllerGroup& group) {
        // Construct has to come before the door group is made, because MakeDoorGroupName builds on
        // the name the group has by then.
        group.Construct(groups, uniqueName);
        group.FController = controller;
        // AfterConstruction hooks the member set only if there is one, so a group left without it
        // would never update the parent links of its controllers.
        group.FChildControllers = TDeviceSet::Create(&group, false);
        group.FControllerDoorGroup = TControllerDoorGroup::Create(&group, group.MakeDoorGroupName());
        // The codes are copied once, at creation. A later change of the registry values leaves the
        // strings of this group as they are.
        group.FEngineerCode = DefaultEngineerCode();
        group.FChiefCode = DefaultChiefCode();
    });
}

void TControllerGroup::AfterConstruction() {
    TModelObject::AfterConstruction();
    // A stored mode is read as it is, also one the group editor no longer offers: the controllers'
    // drivers still load it, each as its family can keep it.
    if (!FChildControllers) return;
    // The handler captures this group, so it is meant to serve only the group's own set. Any
    // action other than maAdd counts as leaving and clears the links. Adding a controller with two
    // doors, for example, sets one parent group on the controller and the door group on both
    // doors; removing it sets all three to null.
    FChildControllers->SetOnModify([this](TOBSet&, TOBPersistent* object, TOBSetModifyAction action) {
        auto* controller = dynamic_cast<TController*>(object);
        if (!controller) return;
        controller->SetParentGroup(action == maAdd ? this : nullptr);
        // The doors are read when the controller joins or leaves, so this loop does not reach a
        // door the controller gets later. A controller without a door set only has its own link
        // changed.
        for (int32_t i = 0; controller->GetDoors() && i < controller->GetDoors()->GetCount(); ++i)
            if (auto* door = controller->GetDoors()->GetItemsAs<TDoor>(i))
                door->SetParentGroup(action == maAdd ? FControllerDoorGroup : nullptr);
    });
}

void TControllerGroup::BeforeDestruction() {
    // Leaving memory is no deletion: only a deletion is refused.
    if (FIsDefault && GetState() != osDestruction) throw Exception(SCannotDeleteDefaultGroup);
    TModelObject::BeforeDestruction();
}

// The members are cleared while their set still exists. The state tests skip a set or door group
// that is already being destroyed, so neither is destroyed a second time from here.
void TControllerGroup::DoDestroy() {
    TModelObject::DoDestroy();
    if (FChildControllers && FChildControllers->GetState() != osDestruction) {
        FChildControllers->Clear();
        FChildControllers->Destroy();
    }
    if (FControllerDoorGroup && FControllerDoorGroup->GetState() != osDestruction)
        FControllerDoorGroup->Destroy();
}

void TControllerGroup::SetName(const std::string& name) {
    // Without this return, setting the same name again would still work out a door group name and
    // rename the door group's points.
    if (name == GetName()) return;
    TModelObject::SetName(name);
    // The new name must already be stored, since MakeDoorGroupName reads it through GetName.
    if (FControllerDoorGroup) FControllerDoorGroup->SetName(MakeDoorGroupName());
}

std::string TControllerGroup::MakeDoorGroupName() const {
    const std::string name = StrFormat(ModelString(sDoorsOf), {GetName()});
    // Without the DoorGroups collection there is nothing to compare with, so the plain name is
    // used.
    return DoorGroups ? DoorGroups->MakeUniqueName(name) : name;
}

bool TControllerGroup::IsIndirectMemberOf(const TOBSet* set) const {
    if (!set) return false;
    // Direct membership is tried first; only then is the question passed up to the controller. A
    // null set has no members, and a group without a controller can only be a direct member.
    if (const_cast<TOBSet*>(set)->IndexOf(const_cast<TControllerGroup*>(this)) >= 0) return true;
    return FController && FController->IsIndirectMemberOf(set);
}

void TControllerGroup::SetIsDefault(bool value) {
    // This setter and the four below announce nmChanged only when SetField returns true.
    if (SetField(_ControllerGroup_IsDefault, FIsDefault, value)) DoChange(nmChanged);
}

void TControllerGroup::SetCLMType(TControllerGroupCLMType value) {
    if (SetField(_ControllerGroup_CLMType, FCLMType, value)) DoChange(nmChanged);
}

void TControllerGroup::SetControllerIndex(int32_t value) {
    if (SetField(_ControllerGroup_ControllerIndex, FControllerIndex, value)) DoChange(nmChanged);
}

void TControllerGroup::SetChiefCode(const std::string& value) {
    if (SetField(_ControllerGroup_ChiefCode, FChiefCode, value)) DoChange(nmChanged);
}

void TControllerGroup::SetEngineerCode(const std::string& value) {
    if (SetField(_ControllerGroup_EngineerCode, FEngineerCode, value)) DoChange(nmChanged);
}

bool TControllerGroup::UsesBuiltInCodes() const {
    // The comparison is with the built-in constants, not with the current defaults, so a registry
    // value equal to a constant still counts. One match is enough: a group with its own engineer
    // code but the built-in chief code answers true.
    return FEngineerCode == BuiltInEngineerCode || FChiefCode == BuiltInChiefCode;
}

void TControllerGroupSet::InitMetadata() {
    RegisterClass<TControllerGroupSet, TModelSet>(_ControllerGroupSet, "TControllerGroupSet");
}

TControllerGroupSet* TControllerGroupSet::Create(TModelObject* owner) {
    // The set is created for the class number _ControllerGroup, so that class has to be registered
    // before the first call.
    return TModelSet::Create<TControllerGroupSet>(owner, _ControllerGroup, false);
}

} // namespace kord
