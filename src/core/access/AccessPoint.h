#pragma once
// Access points: one direction of passage through a door, side 0 the entrance and side 1 the exit. It
// is what a reader controls and what access rights, rooms and controller tables refer to. A point
// belongs to no model set: its door makes it, owns it and frees it.
#include "core/model/ModelSet.h"

#include <string>

namespace kord {

class TDoor;
class TAccessPointGroup;

extern int32_t _AccessPoint;
extern int32_t _AccessPoint_DoorIndex;
extern int32_t _AccessPoint_Door;
extern int32_t _AccessPointSet;

class TAccessPoint : public TModelObject {
public:
    static void InitMetadata();
    // A point of the door (in the door's storage); none raises "Door must be specified".
    static TAccessPoint* Create(TDoor* door, const std::string& name);

    int32_t GetDoorIndex() const { return FDoorIndex; }
    void SetDoorIndex(int32_t index);
    TDoor* GetDoor() const { return FDoor; }
    void SetDoor(TDoor* door);
    // Also tells the door, which may follow the name.
    void SetName(const std::string& name) override;
    // The same side as the group's point, and the point's door is the group's door or lies below it.
    bool IsMemberOf(const TAccessPointGroup* group) const;

protected:
    // A point deleted here (not by another client) first leaves its rooms through their own handlers,
    // so that room groups follow whole changes; removed from every set at once, a group could lose it
    // before the child room whose change it then misreads.
    void BeforeDestruction() override;
    // What Create does once a point of any point class exists: name and door.
    static void ConstructFor(TAccessPoint& point, TDoor* door, const std::string& name);
    // The storage of a new point of the door; none raises "Door must be specified".
    static TOBStorage* StorageOfDoor(TDoor* door);

private:
    int32_t FDoorIndex = 0;
    TDoor* FDoor = nullptr;
};

class TAccessPointSet : public TModelSet {
public:
    static void InitMetadata();
    static TAccessPointSet* Create(TModelObject* owner, bool uniqueNames);

    TAccessPoint* GetAccessPoint(int32_t index) const { return GetItemsAs<TAccessPoint>(index); }

    // Another client's change or an undone one: the owner's derived lookups are built again.
    void ObjectChanged() override;
    void TransactionFinished(bool success) override;
};

} // namespace kord
