/*
 * Gives a door group's point its two sets and guards the linked one. The children set takes what
 * it is given, while the handler installed on the linked set checks each change against the parent
 * chain of the point's door. Callers must therefore change a door's parent first and the linked
 * points afterwards.
 */
#include "core/access/AccessPointGroup.h"

#include "core/access/DoorGroup.h"
#include "core/model/ModelStrings.h"
#include "rtl/Exception.h"

namespace kord {

int32_t _AccessPointGroup = -1;
int32_t _AccessPointGroup_LinkedAccessPoints = -1;
int32_t _AccessPointGroup_Children = -1;

static TAutoInitMetadata<TAccessPointGroup> AccessPointGroupMetadata;

void TAccessPointGroup::InitMetadata() {
    RegisterModelClass<TAccessPointGroup, TAccessPoint>(_AccessPointGroup, "TAccessPointGroup")
        .Object<TAccessPointSet>(_AccessPointGroup_LinkedAccessPoints,
                                 &TAccessPointGroup::FLinkedAccessPoints, "FLinkedAccessPoints")
        .Object<TAccessPointSet>(_AccessPointGroup_Children, &TAccessPointGroup::FChildren, "FChildren");
}

TAccessPointGroup* TAccessPointGroup::Create(TDoor* door, const std::string& name) {
    // A null door fails this cast too, so it raises this message and not the one from
    // StorageOfDoor.
    if (!dynamic_cast<TDoorGroup*>(door)) throw Exception(ModelString(sDoorGroupMustBeSpecified));
    return New<TAccessPointGroup>(StorageOfDoor(door), [&](TAccessPointGroup& point) {
        ConstructFor(point, door, name);
        point.FLinkedAccessPoints = TAccessPointSet::Create(&point, false);
        point.FChildren = TAccessPointSet::Create(&point, false);
    });
}

TDoorGroup* TAccessPointGroup::GetDoor() const {
    return dynamic_cast<TDoorGroup*>(TAccessPoint::GetDoor());
}

void TAccessPointGroup::AfterConstruction() {
    TAccessPoint::AfterConstruction();
    if (!FLinkedAccessPoints) return;
    // An addition only for a member's point, a removal only for a point whose door has left.
    FLinkedAccessPoints->SetOnModifying(
        [this](TOBSet&, TOBPersistent* object, TOBSetModifyAction action, bool& accept) {
            auto* point = dynamic_cast<TAccessPoint*>(object);
            const bool member = point && point->GetDoor() && point->GetDoor()->IsMemberOf(GetDoor());
            // A member's point gives true != false for an addition, which is accepted, and true !=
            // true for a removal, which is refused. For a point outside the group both answers are
            // reversed. A point without a door counts as outside, so it can still be removed.
            accept = member != (action == maDelete);
        });
}

void TAccessPointGroup::DoDestroy() {
    TAccessPoint::DoDestroy();
    if (FLinkedAccessPoints && FLinkedAccessPoints->GetState() != osDestruction) {
        // Whatever is left is withdrawn with the group.
        FLinkedAccessPoints->SetOnModifying(nullptr);
        FLinkedAccessPoints->Destroy();
    }
    if (FChildren && FChildren->GetState() != osDestruction) FChildren->Destroy();
}

} // namespace kord
