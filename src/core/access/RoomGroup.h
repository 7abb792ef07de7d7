#pragma once
// Room groups: rooms combined into a larger area. A group's entrances and exits are derived from its
// children, so that passages between two children do not count; changes are carried up nested groups.
#include "core/access/Room.h"

namespace kord {

extern int32_t _RoomGroup;
extern int32_t _RoomGroup_Children;
extern int32_t _RoomGroupSet;

class TRoomGroup : public TRoom {
public:
    static void InitMetadata();

    // The child rooms and groups; the set does not own them.
    TRoomSet* GetChildren() const { return FChildren; }
    // Depth first in children order; with onlyRooms the plain rooms alone.
    TRoomDynArray GetDescendants(bool onlyRooms);
    TRoomDynArray SelectRooms() override;

    // Passes the change of the group's own sets to its parent group.
    void ModifyEntrancesOrExits(TOBSet& set, TOBPersistent* object, TOBSetModifyAction action) override;
    // A child's entrance and exit (either may be none) joined or left the group's area.
    void ReflectModifyChildSets2(TAccessPoint* entrance, TAccessPoint* exit, TOBSetModifyAction action);

protected:
    void DoCreate(TModelSet* set, const std::string& name) override;
    void AfterConstruction() override;
    void DoDestroy() override;

private:
    void ChildrenModified(TOBPersistent* object, TOBSetModifyAction action);

    TRoomSet* FChildren = nullptr;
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
