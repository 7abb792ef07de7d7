/*
 * Makes the door group that belongs to a controller group and keeps its entrance and exit points
 * named after it. TControllerGroup::Create calls Create while it builds itself, and later hands
 * each new name to SetName, which passes it on to the points.
 */
#include "core/hardware/ControllerDoorGroup.h"

#include "core/hardware/Controller.h"
#include "core/hardware/ControllerGroup.h"
#include "rtl/StringUtils.h"

namespace kord {

int32_t _ControllerDoorGroup = -1;
int32_t _ControllerDoorGroup_ControllerGroup = -1;

const char* const SDoorGroupOfController = "%s of %s";

static TAutoInitMetadata<TControllerDoorGroup> ControllerDoorGroupMetadata;

void TControllerDoorGroup::InitMetadata() {
    RegisterModelClass<TControllerDoorGroup, TDoorGroup>(_ControllerDoorGroup, "TControllerDoorGroup")
        .Object<TControllerGroup>(_ControllerDoorGroup_ControllerGroup,
                                  &TControllerDoorGroup::FControllerGroup, "FControllerGroup");
}

TControllerDoorGroup* TControllerDoorGroup::Create(TControllerGroup* group, const std::string& name) {
    // A storage used without the root's collections still keeps the door group, outside any set.
    auto* doorGroup = DoorGroups
                          ? TModelObject::Create<TControllerDoorGroup>(DoorGroups, name)
                          : TModelObject::CreateInStorage<TControllerDoorGroup>(group->GetStorage(), name);
    // The link is written straight to the field, so BeforeChange has to come first, while the
    // field still holds its old value.
    doorGroup->BeforeChange(_ControllerDoorGroup_ControllerGroup);
    doorGroup->FControllerGroup = group;
    return doorGroup;
}

std::string TControllerDoorGroup::GetCaption() const {
    // Both links are tested because either can be null. A group "North" on controller "Panel 1"
    // reads "North of Panel 1".
    if (FControllerGroup && FControllerGroup->GetController())
        return StrFormat(SDoorGroupOfController, {GetName(), FControllerGroup->GetController()->GetName()});
    return GetName();
}

void TControllerDoorGroup::SetName(const std::string& name) {
    TDoorGroup::SetName(name);
    if (TAccessPoint* entrance = GetEntrance())
        entrance->SetName(StrFormat(ModelString(sEntranceOf), {name}));
    // With any other door type, an exit point that exists keeps the name it has.
    if (GetDoorType() == dtTwoSided)
        if (TAccessPoint* exit = GetExit()) exit->SetName(StrFormat(ModelString(sExitOf), {name}));
}

} // namespace kord
