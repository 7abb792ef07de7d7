#pragma once
// Room groups: rooms combined into a larger area. A group's entrances and exits are derived from its
// children, so that passages between two children do not count; changes are carried up nested groups.
#include "core/access/Room.h"
#include "core/model/ModelGroup.h"

namespace kord {

extern int32_t _RoomGroup;
extern int32_t _RoomGroup_Children;
extern int32_t _RoomGroupSet;

class TRoomGroup : public TModelGroup<TRoom, TRoomSet> {
public:
    static void InitMetadata();

    // Depth first in children order; with onlyRooms the plain rooms alone.
    TRoomDynArray GetDescendants(bool onlyRooms);
    TRoomDynArray SelectRooms() override;

    // Passes the change of the group's own sets to its parent group.
    void ModifyEntrancesOrExits(TOBSet& set, TOBPersistent* object, TOBSetModifyAction action) override;
    // A child's entrance and exit (either may be none) joined or left the group's area.
    void ReflectModifyChildSets2(TAccessPoint* entrance, TAccessPoint* exit, TOBSetModifyAction action);

protected:
    // The group's area follows its children (rooms and groups), and the groups above follow it.
    void ChildrenModified(TOBPersistent* object, TOBSetModifyAction action) override;
};

class TRoomGroupSet : public TModelSet {
public:
    static void InitMetadata();
    static TRoomGroupSet* Create(TModelObject* owner, bool uniqueNames);

    TRoomGroup* GetRoomGroup(int32_t index) const { return GetItemsAs<TRoomGroup>(index); }
};

extern TRoomGroupSet* RoomGroups;
// Finds or creates Rooms and RoomGroups. Registered with the root at load time.
void InitializeRoomCollections();

} // namespace kord
