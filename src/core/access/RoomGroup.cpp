/*
 * Derives a group's entrances and exits from those of its children and sets up the two root
 * collections. Points arrive when a child joins or leaves, or when a child's own sets change, and
 * are toggled between the group's two sets so that inner passages cancel out. Each resulting
 * change of those sets runs the group's handler, which hands it to the group above, up to the
 * topmost.
 */
#include "core/access/RoomGroup.h"

#include "core/model/Root.h"

namespace kord {

int32_t _RoomGroup = -1;
int32_t _RoomGroup_Children = -1;
int32_t _RoomGroupSet = -1;

TRoomGroupSet* RoomGroups = nullptr;

static TAutoInitMetadata<TRoomGroup> RoomGroupMetadata;
static TAutoInitMetadata<TRoomGroupSet> RoomGroupSetMetadata;
static TRootInitialization RoomCollectionsInitialization(InitializeRoomCollections, [] {
    Rooms = nullptr;
    RoomGroups = nullptr;
});

void TRoomGroup::InitMetadata() {
    RegisterModelClass<TRoomGroup, TRoom>(_RoomGroup, "TRoomGroup")
        .Object<TRoomSet>(_RoomGroup_Children, &TRoomGroup::FChildren, "FChildren");
}

// Groups are searched even when onlyRooms leaves them out of the result. For a group of R1, H
// (holding R2) and R3 it gives R1, R2, R3 with onlyRooms, and R1, H, R2, R3 without.
TRoomDynArray TRoomGroup::GetDescendants(bool onlyRooms) {
    TRoomDynArray rooms;
    if (!FChildren) return rooms;
    for (int32_t i = 0; i < FChildren->GetCount(); ++i) {
        TRoom* child = FChildren->GetRoom(i);
        if (!child) continue;
        if (!onlyRooms || child->GetClassId() == _Room) rooms.push_back(child);
        if (auto* group = dynamic_cast<TRoomGroup*>(child)) {
            TRoomDynArray below = group->GetDescendants(onlyRooms);
            rooms.insert(rooms.end(), below.begin(), below.end());
        }
    }
    return rooms;
}

TRoomDynArray TRoomGroup::SelectRooms() {
    return GetDescendants(true);
}

// Replaces the plain room's handling: the sets are derived, so nothing is mirrored through doors
// or entered in an index. The climb stops at a group without a parent.
void TRoomGroup::ModifyEntrancesOrExits(TOBSet& set, TOBPersistent* object, TOBSetModifyAction action) {
    TRoomGroup* parent = GetParentGroup();
    auto* point = dynamic_cast<TAccessPoint*>(object);
    if (!parent || !point) return;
    if (&set == GetEntrances())
        parent->ReflectModifyChildSets2(point, nullptr, action);
    else
        parent->ReflectModifyChildSets2(nullptr, point, action);
}

// Say child A has point p as entrance, so p is an entrance of the group. When child B brings p as
// exit, p is found among the entrances and deleted, being an inner passage. When B leaves, p is
// not among the exits, so it returns to the entrances, where A still needs it.
void TRoomGroup::ReflectModifyChildSets2(TAccessPoint* entrance, TAccessPoint* exit,
                                         TOBSetModifyAction action) {
    TAccessPointSet* entrances = GetEntrances();
    TAccessPointSet* exits = GetExits();
    if (!entrances || !exits) return;
    // A point that is both a child's way in and another child's way out is a passage inside the group.
    auto toggle = [](TAccessPointSet* holding, TAccessPointSet* other, TAccessPoint* point) {
        if (!point) return;
        if (holding->IsContain(point))
            holding->Delete(point);
        else
            other->Add(point);
    };
    if (action == maAdd) {
        toggle(entrances, exits, exit);
        toggle(exits, entrances, entrance);
    } else {
        toggle(entrances, exits, entrance);
        toggle(exits, entrances, exit);
    }
}

// Replays every point of the child as if it had just been added or removed. Only the group's sets
// change, so looping over the child's is sound.
void TRoomGroup::ChildrenModified(TOBPersistent* object, TOBSetModifyAction action) {
    auto* child = dynamic_cast<TRoom*>(object);
    if (!child) return;
    if (TAccessPointSet* set = child->GetEntrances())
        for (int32_t i = 0; i < set->GetCount(); ++i)
            ReflectModifyChildSets2(set->GetAccessPoint(i), nullptr, action);
    if (TAccessPointSet* set = child->GetExits())
        for (int32_t i = 0; i < set->GetCount(); ++i)
            ReflectModifyChildSets2(nullptr, set->GetAccessPoint(i), action);
    if (action == maAdd)
        child->AssignParentGroup(this);
    else if (child->FParentGroup == this)
        child->AssignParentGroup(nullptr);
}

void TRoomGroupSet::InitMetadata() {
    RegisterClass<TRoomGroupSet, TModelSet>(_RoomGroupSet, "TRoomGroupSet");
}

TRoomGroupSet* TRoomGroupSet::Create(TModelObject* owner, bool uniqueNames) {
    TRoomGroup::InitMetadata();
    return TModelSet::Create<TRoomGroupSet>(owner, _RoomGroup, uniqueNames);
}

void InitializeRoomCollections() {
    Rooms = ProvideRootCollection<TRoomSet>(_Room, [] { return TRoomSet::Create(nullptr, true); });
    // _RoomGroup is read as an argument below before the lambda could register the class.
    TRoomGroup::InitMetadata();
    RoomGroups =
        ProvideRootCollection<TRoomGroupSet>(_RoomGroup, [] { return TRoomGroupSet::Create(nullptr, true); });
}

} // namespace kord
