/*
 * Keeps the points of a door group matched to the doors below it. When a child comes or goes,
 * ChildrenModified updates the child's parent, the children of the group's own points and, through
 * LinkAccessPoints, the linked points of this group and of each group above it. The parent always
 * changes before the links, because the linked sets accept or refuse a point by its door's parent
 * chain.
 */
#include "core/access/DoorGroup.h"

#include "core/model/Root.h"
#include "rtl/Exception.h"

namespace kord {

int32_t _DoorGroup = -1;
int32_t _DoorGroup_Children = -1;
int32_t _DoorGroupSet = -1;

TDoorGroupSet* DoorGroups = nullptr;

static TAutoInitMetadata<TDoorGroup> DoorGroupMetadata;
static TAutoInitMetadata<TDoorGroupSet> DoorGroupSetMetadata;
static TRootInitialization DoorCollectionsInitialization(InitializeDoorCollections, [] {
    Doors = nullptr;
    DoorGroups = nullptr;
});

void TDoorGroup::InitMetadata() {
    RegisterModelClass<TDoorGroup, TDoor>(_DoorGroup, "TDoorGroup")
        .Object<TDoorSet>(_DoorGroup_Children, &TDoorGroup::FChildren, "FChildren");
}

void TDoorGroup::DoCreate(TModelSet* set, const std::string& name) {
    TModelGroup::DoCreate(set, name);
    // A door starts one-sided, so this call is what creates the group's exit.
    SetDoorType(dtTwoSided);
}

TAccessPoint* TDoorGroup::CreateAccessPoint(const std::string& name) {
    return TAccessPointGroup::Create(this, name);
}

void TDoorGroup::SetDoorType(TDoorType type) {
    if (type != dtTwoSided) throw Exception(ModelString(sDoorGroupCanBeDoubleSidedOnly));
    TDoor::SetDoorType(type);
}

TAccessPointGroup* TDoorGroup::GetEntrance() const {
    return dynamic_cast<TAccessPointGroup*>(TDoor::GetEntrance());
}

TAccessPointGroup* TDoorGroup::GetExit() const {
    return dynamic_cast<TAccessPointGroup*>(TDoor::GetExit());
}

TAccessPointGroup* TDoorGroup::GetAccessPoint(int32_t index) const {
    return dynamic_cast<TAccessPointGroup*>(TDoor::GetAccessPoint(index));
}

void TDoorGroup::ChildrenModified(TOBPersistent* object, TOBSetModifyAction action) {
    auto* door = dynamic_cast<TDoor*>(object);
    if (!door) return;
    // A one-sided child touches only side 0 of the group. A door changing its type leaves with its
    // old count and returns with the new one, for example 1 and then 2.
    const int32_t sides = door->GetAccessPointCount();
    if (action == maAdd) {
        door->AssignParentGroup(this);
        for (int32_t side = 0; side < sides; ++side)
            LinkAccessPoints(*door, side, maAdd);
        for (int32_t side = 0; side < sides; ++side)
            if (TAccessPointGroup* point = GetAccessPoint(side))
                point->GetChildren()->Add(door->GetAccessPoint(side));
    } else {
        // SetParentGroup has already cleared the field when the removal comes from there; the test
        // also leaves alone a door that now belongs to another group.
        if (door->FParentGroup == this) door->AssignParentGroup(nullptr);
        for (int32_t side = 0; side < sides; ++side)
            if (TAccessPointGroup* point = GetAccessPoint(side))
                point->GetChildren()->Delete(door->GetAccessPoint(side));
        for (int32_t side = 0; side < sides; ++side)
            LinkAccessPoints(*door, side, maDelete);
    }
}

// A plain door contributes its one point of the side, a group all the points already linked to its
// own. With group B inside A, adding a door to B links its entrance in B and A. Taking B out of A
// later removes that entrance from A and the groups above, while B keeps it.
void TDoorGroup::LinkAccessPoints(TDoor& door, int32_t side, TOBSetModifyAction action) {
    std::vector<TAccessPoint*> points;
    if (auto* group = dynamic_cast<TDoorGroup*>(&door)) {
        if (TAccessPointGroup* point = group->GetAccessPoint(side))
            for (int32_t i = 0; i < point->GetLinkedAccessPoints()->GetCount(); ++i)
                points.push_back(point->GetLinkedAccessPoints()->GetAccessPoint(i));
    } else if (TAccessPoint* point = door.GetAccessPoint(side)) {
        points.push_back(point);
    }
    // The walk begins at this group, not at the child, so a child group's own links are left as
    // they are.
    for (TDoorGroup* group = this; group; group = group->GetParentGroup()) {
        TAccessPointGroup* groupPoint = group->GetAccessPoint(side);
        if (!groupPoint) continue;
        for (TAccessPoint* point : points)
            if (action == maAdd)
                groupPoint->GetLinkedAccessPoints()->Add(point);
            else
                groupPoint->GetLinkedAccessPoints()->Delete(point);
    }
}

void TDoorGroupSet::InitMetadata() {
    RegisterClass<TDoorGroupSet, TModelSet>(_DoorGroupSet, "TDoorGroupSet");
}

TDoorGroupSet* TDoorGroupSet::Create(TModelObject* owner, bool uniqueNames) {
    TDoorGroup::InitMetadata();
    return TModelSet::Create<TDoorGroupSet>(owner, _DoorGroup, uniqueNames);
}

void InitializeDoorCollections() {
    Doors = ProvideRootCollection<TDoorSet>(_Door, [] { return TDoorSet::Create(nullptr, true); });
    // The id must be registered before it is passed below; the registration inside
    // TDoorGroupSet::Create would come after the argument has been read.
    TDoorGroup::InitMetadata();
    DoorGroups =
        ProvideRootCollection<TDoorGroupSet>(_DoorGroup, [] { return TDoorGroupSet::Create(nullptr, true); });
}

} // namespace kord
