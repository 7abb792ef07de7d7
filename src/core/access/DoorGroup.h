#pragma once
// Door groups: doors collected under one name, behaving as one two-sided door whose points are group
// points. Groups nest. The doors themselves stay in Doors; a group's children set only holds them.
#include "core/access/AccessPointGroup.h"
#include "core/access/Door.h"
#include "core/model/ModelGroup.h"

namespace kord {

extern int32_t _DoorGroup;
extern int32_t _DoorGroup_Children;
extern int32_t _DoorGroupSet;

class TDoorGroup : public TModelGroup<TDoor, TDoorSet> {
public:
    static void InitMetadata();

    // Any type but two-sided raises "Door group can be double-sided only".
    void SetDoorType(TDoorType type) override;
    // The group's points (the door's, as group points).
    TAccessPointGroup* GetEntrance() const;
    TAccessPointGroup* GetExit() const;
    TAccessPointGroup* GetAccessPoint(int32_t index) const;

protected:
    TAccessPoint* CreateAccessPoint(const std::string& name) override;
    void DoCreate(TModelSet* set, const std::string& name) override;
    // The children take their points into, or out of, every group above.
    void ChildrenModified(TOBPersistent* object, TOBSetModifyAction action) override;

private:
    // The plain points of side of door (door's own, or those linked below a group) join or leave the
    // linked set of side of this group and of every group above it.
    void LinkAccessPoints(TDoor& door, int32_t side, TOBSetModifyAction action);
};

class TDoorGroupSet : public TModelSet {
public:
    static void InitMetadata();
    static TDoorGroupSet* Create(TModelObject* owner, bool uniqueNames);

    TDoorGroup* GetGroup(int32_t index) const { return GetItemsAs<TDoorGroup>(index); }
};

extern TDoorGroupSet* DoorGroups;
// Finds or creates Doors and DoorGroups. Registered with the root at load time.
void InitializeDoorCollections();

} // namespace kord
