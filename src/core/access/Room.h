#pragma once
// Rooms: areas of the premises bounded by access points, entrances leading in and exits leading out.
// Adding one direction of a door adds the other direction to the opposite side, and a point is the
// entrance of at most one room and the exit of at most one room of a collection. Rooms also grant
// free access on a schedule.
#include "core/access/AccessPoint.h"
#include "core/time/Schedule.h"

#include <unordered_map>
#include <vector>

namespace kord {

class TDoor;
class TRoomGroup;
class TRoomSet;

extern int32_t _Room;
extern int32_t _Room_Exits;
extern int32_t _Room_Entrances;
extern int32_t _Room_ParentGroup;
extern int32_t _Room_FreeAccessEnabled;
extern int32_t _Room_FreeAccessSchedule;
extern int32_t _Room_FreeAccessStartDate;
extern int32_t _RoomSet;

class TRoom;
using TRoomDynArray = std::vector<TRoom*>;

class TRoom : public TModelObject {
public:
    static void InitMetadata();

    TAccessPointSet* GetExits() const { return FExits; }
    TAccessPointSet* GetEntrances() const { return FEntrances; }
    TRoomGroup* GetParentGroup() const;
    // Ignored when unchanged or when the group lies below the room (or is the room).
    void SetParentGroup(TRoomGroup* group);
    bool GetFreeAccessEnabled() const { return FFreeAccessEnabled; }
    void SetFreeAccessEnabled(bool value);
    TSchedule* GetFreeAccessSchedule() const { return FFreeAccessSchedule; }
    void SetFreeAccessSchedule(TSchedule* schedule);
    double GetFreeAccessStartDate() const { return FFreeAccessStartDate; }
    // Ignored when the date falls on the day already stored.
    void SetFreeAccessStartDate(double date);

    // Group is the room's group or one above it; for none: the room has no group.
    bool IsChildOf(const TRoom* group) const;
    // False for the room itself and for groups below it.
    bool ValidParent(const TRoom* group) const;
    // The plain rooms the object stands for.
    virtual TRoomDynArray SelectRooms();

    // The handler of both point sets, run after the set changed.
    virtual void ModifyEntrancesOrExits(TOBSet& set, TOBPersistent* object, TOBSetModifyAction action);
    void BindEntrancesAndExits() { FBound = true; }
    void UnbindEntrancesAndExits() { FBound = false; }
    // The point sets changed by another client or by a rollback.
    void BoundaryChangedElsewhere();

protected:
    void DoCreate(TModelSet* set, const std::string& name) override;
    void AfterConstruction() override;
    void DoDestroy() override;

private:
    friend class TRoomGroup;
    // The field only (the group's children set follows it).
    void AssignParentGroup(TRoom* group);
    TRoomSet* OwnerRoomSet() const;

    TAccessPointSet* FExits = nullptr;
    TAccessPointSet* FEntrances = nullptr;
    TRoom* FParentGroup = nullptr; // a TRoomGroup
    bool FFreeAccessEnabled = false;
    TSchedule* FFreeAccessSchedule = nullptr;
    double FFreeAccessStartDate = 0;
    bool FBound = false;
};

class TRoomSet : public TModelSet {
public:
    static void InitMetadata();
    static TRoomSet* Create(TModelObject* owner, bool uniqueNames);

    TRoom* GetRoom(int32_t index) const { return GetItemsAs<TRoom>(index); }
    // The first plain room (not a group) with the point among its entrances (exits); none when none.
    TRoom* GetRoomByEntrance(TAccessPoint* point);
    TRoom* GetRoomByExit(TAccessPoint* point);
    // The first plain room with the point among its entrances or, tested second, its exits.
    TRoom* GetRoomByAccessPoint(TAccessPoint* point, bool& isEntrance);
    // From start on: the first plain room whose only entrance and only exit both belong to door; -1.
    int32_t IndexOfSeparateRoom(const TDoor* door, int32_t start);
    // Some room of set is the room itself (itself), a group holding it (inGroup), or lies inside it
    // (inside). False for no room.
    static bool IsSetIntersectedWith(TOBSet* set, TRoom* room, bool itself, bool inGroup, bool inside);
    bool IsIntersectedWith(TRoom* room, bool itself, bool inGroup, bool inside);
    static bool IsSetContainRoomOrGroupWithRoom(TOBSet* set, TRoom* room);
    bool IsContainRoomOrGroupWithRoom(TRoom* room);

    // Bookkeeping of the index from point to room, told by the rooms this set owns.
    void IndexPoint(TRoom* room, TOBPersistent* point, bool entrance, TOBSetModifyAction action);
    void InvalidateIndex() { FIndexBuilt = false; }
    // The plain rooms of the set that hold the point as an entrance (exit), through the index.
    TRoomDynArray RoomsWith(TOBPersistent* point, bool entrance);

    void ObjectChanged() override;
    void TransactionFinished(bool success) override;

protected:
    void DoModify(TOBPersistent* object, TOBSetModifyAction action) override;

private:
    using TIndex = std::unordered_map<const TOBPersistent*, TRoomDynArray>;
    // The index covers the set's plain rooms when the set owns them all (a root collection); the rooms
    // tell their owner of every change, so it is built once and then kept up to date.
    bool BuildIndex();
    void IndexRoom(TRoom* room, TOBSetModifyAction action);
    static void Unlist(TIndex& index, const TOBPersistent* point, const TRoom* room);

    TIndex FByEntrance;
    TIndex FByExit;
    bool FIndexBuilt = false;
    bool FIndexUsable = false;
};

// The root collection of rooms (unique names); none before the root is initialised.
extern TRoomSet* Rooms;

} // namespace kord
