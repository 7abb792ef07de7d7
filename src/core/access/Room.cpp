/*
 * Keeps each room's entrances and exits in step with its doors and finds rooms by access point. A
 * change to a point set runs the room's handler, which tells the owning set's index, mirrors the
 * door's other point into the opposite set, passes both to the parent group and takes the point
 * from other rooms. The owning set builds its index at the first lookup and then follows the
 * changes its rooms report, falling back to a scan when it holds rooms it does not own. Changes
 * that bypass the handlers must drop the index.
 */
#include "core/access/Room.h"

#include "core/access/Door.h"
#include "core/access/RoomGroup.h"
#include "core/model/Comment.h"
#include "core/time/DateTime.h"

#include <algorithm>

namespace kord {

int32_t _Room = -1;
int32_t _Room_Exits = -1;
int32_t _Room_Entrances = -1;
int32_t _Room_ParentGroup = -1;
int32_t _Room_FreeAccessEnabled = -1;
int32_t _Room_FreeAccessSchedule = -1;
int32_t _Room_FreeAccessStartDate = -1;
int32_t _RoomSet = -1;

TRoomSet* Rooms = nullptr;

static TAutoInitMetadata<TRoom> RoomMetadata;
static TAutoInitMetadata<TRoomSet> RoomSetMetadata;

void TRoom::InitMetadata() {
    RegisterModelClass<TRoom, TModelObject>(_Room, "TRoom")
        .Object<TAccessPointSet>(_Room_Exits, &TRoom::FExits, "FExits")
        .Object<TAccessPointSet>(_Room_Entrances, &TRoom::FEntrances, "FEntrances")
        .Object<TRoom>(_Room_ParentGroup, &TRoom::FParentGroup, "FParentGroup")
        .Boolean(_Room_FreeAccessEnabled, &TRoom::FFreeAccessEnabled, "FFreeAccessEnabled")
        .Object<TSchedule>(_Room_FreeAccessSchedule, &TRoom::FFreeAccessSchedule, "FFreeAccessSchedule")
        .DateTime(_Room_FreeAccessStartDate, &TRoom::FFreeAccessStartDate, "FFreeAccessStartDate");
}

void TRoom::DoCreate(TModelSet* set, const std::string& name) {
    TModelObject::DoCreate(set, name);
    FExits = TAccessPointSet::Create(this, false);
    FEntrances = TAccessPointSet::Create(this, false);
    FFreeAccessStartDate = NowDateTime();
}

// One handler serves both sets and tests FBound at each call, so a single flag silences both
// without detaching anything. Binding comes last, once the handlers are in place.
void TRoom::AfterConstruction() {
    TModelObject::AfterConstruction();
    auto handler = [this](TOBSet& set, TOBPersistent* object, TOBSetModifyAction action) {
        if (FBound) ModifyEntrancesOrExits(set, object, action);
    };
    if (FExits) FExits->SetOnModify(handler);
    if (FEntrances) FEntrances->SetOnModify(handler);
    BindEntrancesAndExits();
}

// The order matters. Leaving the group comes first because the group reads this room's points to
// take them out of its own area, and the owner's index does the same when the room leaves it. Only
// then may the point sets go.
void TRoom::DoDestroy() {
    SetParentGroup(nullptr);
    // Out of the owner (and its index) while the points are still there.
    TModelObject::DoDestroy();
    // From here on, points dropping out of the dying sets no longer mirror, index or reach a
    // group.
    UnbindEntrancesAndExits();
    if (FExits && FExits->GetState() != osDestruction) FExits->Destroy();
    if (FEntrances && FEntrances->GetState() != osDestruction) FEntrances->Destroy();
}

TRoomGroup* TRoom::GetParentGroup() const {
    return dynamic_cast<TRoomGroup*>(FParentGroup);
}

// Null when the owner is not a room set, so callers must check it.
TRoomSet* TRoom::OwnerRoomSet() const {
    return dynamic_cast<TRoomSet*>(GetOwner());
}

void TRoom::BoundaryChangedElsewhere() {
    if (TRoomSet* owner = OwnerRoomSet()) owner->InvalidateIndex();
}

void TRoom::SetFreeAccessEnabled(bool value) {
    if (SetField(_Room_FreeAccessEnabled, FFreeAccessEnabled, value)) DoChange(nmChanged);
}

void TRoom::SetFreeAccessSchedule(TSchedule* schedule) {
    if (SetField(_Room_FreeAccessSchedule, FFreeAccessSchedule, schedule)) DoChange(nmChanged);
}

void TRoom::SetFreeAccessStartDate(double date) {
    if (DateOf(date) == DateOf(FFreeAccessStartDate)) return;
    if (SetField(_Room_FreeAccessStartDate, FFreeAccessStartDate, date)) DoChange(nmChanged);
}

// Climbs the parent chain from the room upwards, so nesting depth does not matter. A plain room
// can hold nothing and is rejected before the climb. The walk ends only because SetParentGroup
// refuses cycles.
bool TRoom::IsChildOf(const TRoom* group) const {
    if (!group) return !FParentGroup;
    if (!dynamic_cast<const TRoomGroup*>(group)) return false;
    for (const TRoom* parent = FParentGroup; parent; parent = parent->FParentGroup)
        if (parent == group) return true;
    return false;
}

// Keeps the group tree free of cycles. With B inside A, B may take A as parent, but A may not take
// B, because B is already a child of A.
bool TRoom::ValidParent(const TRoom* group) const {
    if (!group) return true;
    return group != this && !group->IsChildOf(this);
}

// Notifies only when the field really changes. The group's ChildrenModified also comes through
// here, so a move started by SetParentGroup can assign the same group twice and still report it
// once.
void TRoom::AssignParentGroup(TRoom* group) {
    if (SetField(_Room_ParentGroup, FParentGroup, group)) DoChange(nmChanged);
}

// Changes the parent field and the two children sets together. The room leaves the old group
// before it joins the new one, so its points are withdrawn from the old area first. A refused
// parent leaves everything as it was.
void TRoom::SetParentGroup(TRoomGroup* group) {
    TRoom* old = FParentGroup;
    if (group == old || !ValidParent(group)) return;
    TNotificationLock lock(*this);
    if (auto* oldGroup = dynamic_cast<TRoomGroup*>(old); oldGroup && oldGroup->GetChildren())
        oldGroup->GetChildren()->Delete(this);
    AssignParentGroup(group);
    if (group && group->GetChildren()) group->GetChildren()->Add(this);
}

TRoomDynArray TRoom::SelectRooms() {
    return {this};
}

// Works on one point that has just joined or left one side. For a door with points 0 and 1, adding
// 0 to the entrances puts 1 among the exits, and deleting 0 takes 1 out again. A point without a
// door has no counterpart, so only the index and the one-room rule apply to it.
void TRoom::ModifyEntrancesOrExits(TOBSet& set, TOBPersistent* object, TOBSetModifyAction action) {
    const bool entrances = &set == FEntrances;
    TRoomSet* owner = OwnerRoomSet();
    // The index must know this change before RoomsWith is asked below.
    if (owner) owner->IndexPoint(this, object, entrances, action);
    auto* point = dynamic_cast<TAccessPoint*>(object);
    if (point && point->GetDoor()) {
        // Changing the opposite set would call this handler again for the other point. The handler
        // is therefore muted, and the guard's destructor binds it again on leaving the block, even
        // by an exception.
        UnbindEntrancesAndExits();
        struct TRebind {
            TRoom* Room;
            ~TRebind() { Room->BindEntrancesAndExits(); }
        } rebind{this};
        TAccessPointSet* opposite = entrances ? FExits : FEntrances;
        // The other direction through the same door goes the other way.
        TDoor* door = point->GetDoor();
        // Index 0 gives 1 and 1 gives 0. Any other index, such as -1, which gives 2, is caught by
        // the next line and leaves no counterpart.
        const int32_t otherSide = 1 - point->GetDoorIndex();
        TAccessPoint* other = otherSide == 0 || otherSide == 1 ? door->GetAccessPoint(otherSide) : nullptr;
        if (other && opposite) {
            // Taken before the edit, since afterwards the set can no longer tell whether the point
            // was there already.
            const bool changed = action == maAdd ? !opposite->IsContain(other) : opposite->IsContain(other);
            if (action == maAdd)
                opposite->Add(other);
            else
                opposite->Delete(other);
            // The muted handler cannot report the counterpart, so the index is told by hand, and
            // only if the set changed.
            if (changed && owner) owner->IndexPoint(this, other, !entrances, action);
        }
        // The group gets both points in one call, ordered as entrance then exit whichever side
        // started the change. The counterpart may be null.
        if (TRoomGroup* group = GetParentGroup()) {
            if (entrances)
                group->ReflectModifyChildSets2(point, other, action);
            else
                group->ReflectModifyChildSets2(other, point, action);
        }
    }
    // One room per point and direction in the collection.
    if (action == maAdd && owner) {
        // RoomsWith returns a copy, so the deletions may change the index during the loop. Each
        // deletion runs the other room's own handler: if room A had point 0 as entrance and 1 as
        // exit, giving 0 to room B strips both from A.
        for (TRoom* room : owner->RoomsWith(object, entrances))
            if (room != this) (entrances ? room->FEntrances : room->FExits)->Delete(object);
    }
}

void TRoomSet::InitMetadata() {
    RegisterClass<TRoomSet, TModelSet>(_RoomSet, "TRoomSet");
}

TRoomSet* TRoomSet::Create(TModelObject* owner, bool uniqueNames) {
    // Registration gives _Room its id, which is -1 until then and is passed on in the next line.
    TRoom::InitMetadata();
    return TModelSet::Create<TRoomSet>(owner, _Room, uniqueNames);
}

namespace {

// Groups are left out because their points are derived from their children, and counting them
// would report the same point for the group as well as for the room. Null is not a plain room
// either.
bool IsPlainRoom(const TOBPersistent* object) {
    return object && !dynamic_cast<const TRoomGroup*>(object);
}

} // namespace

// Returns whether the index may be used. A single plain room owned elsewhere rules it out for the
// whole set. That verdict is remembered too, so later lookups scan without trying to build again
// until InvalidateIndex is called.
bool TRoomSet::BuildIndex() {
    if (FIndexBuilt) return FIndexUsable;
    FByEntrance.clear();
    FByExit.clear();
    FIndexBuilt = true;
    FIndexUsable = true;
    for (int32_t i = 0; i < GetCount(); ++i) {
        TRoom* room = GetRoom(i);
        if (!IsPlainRoom(room)) continue;
        if (room->GetOwner() != this) {
            // Rooms owned elsewhere tell their own set of changes, not this one.
            FIndexUsable = false;
            FByEntrance.clear();
            FByExit.clear();
            break;
        }
        IndexRoom(room, maAdd);
    }
    return FIndexUsable;
}

// A point whose last room goes is erased with its key, so the map does not gather raw pointers to
// points no longer in use. An unknown point is ignored.
void TRoomSet::Unlist(TIndex& index, const TOBPersistent* point, const TRoom* room) {
    auto it = index.find(point);
    if (it == index.end()) return;
    std::erase(it->second, room);
    if (it->second.empty()) index.erase(it);
}

// Enters or removes all the points of one room, on both sides. It reads them from the room's sets,
// so on removal those must still be filled.
void TRoomSet::IndexRoom(TRoom* room, TOBSetModifyAction action) {
    for (auto [set, index] :
         {std::pair{room->GetEntrances(), &FByEntrance}, std::pair{room->GetExits(), &FByExit}}) {
        if (!set) continue;
        for (int32_t i = 0; i < set->GetCount(); ++i) {
            TOBPersistent* point = set->GetItems(i);
            if (action == maAdd) {
                TRoomDynArray& rooms = (*index)[point];
                // Keeps a room from being listed twice under a point when it is entered again.
                if (std::find(rooms.begin(), rooms.end(), room) == rooms.end()) rooms.push_back(room);
            } else {
                Unlist(*index, point, room);
            }
        }
    }
}

// With no index built there is nothing to maintain, because the next build reads the sets as they
// then stand, this change included.
void TRoomSet::IndexPoint(TRoom* room, TOBPersistent* point, bool entrance, TOBSetModifyAction action) {
    if (!FIndexBuilt || !FIndexUsable || !IsPlainRoom(room)) return;
    TIndex& index = entrance ? FByEntrance : FByExit;
    if (action == maAdd) {
        TRoomDynArray& rooms = index[point];
        if (std::find(rooms.begin(), rooms.end(), room) == rooms.end()) rooms.push_back(room);
    } else {
        Unlist(index, point, room);
    }
}

// Index lists keep the order in which rooms were reported, hence the sort. If the room at position
// 1 got the point before the room at position 0, the list is turned round, so both paths give the
// same first room.
TRoomDynArray TRoomSet::RoomsWith(TOBPersistent* point, bool entrance) {
    TRoomDynArray rooms;
    if (BuildIndex()) {
        const TIndex& index = entrance ? FByEntrance : FByExit;
        if (auto it = index.find(point); it != index.end()) rooms = it->second;
        // In the set's order, as a scan would find them.
        std::sort(rooms.begin(), rooms.end(), [this](TRoom* a, TRoom* b) { return IndexOf(a) < IndexOf(b); });
        return rooms;
    }
    for (int32_t i = 0; i < GetCount(); ++i) {
        TRoom* room = GetRoom(i);
        if (!IsPlainRoom(room)) continue;
        TAccessPointSet* set = entrance ? room->GetEntrances() : room->GetExits();
        if (set && set->IsContain(point)) rooms.push_back(room);
    }
    return rooms;
}

TRoom* TRoomSet::GetRoomByEntrance(TAccessPoint* point) {
    const TRoomDynArray rooms = RoomsWith(point, true);
    return rooms.empty() ? nullptr : rooms.front();
}

TRoom* TRoomSet::GetRoomByExit(TAccessPoint* point) {
    const TRoomDynArray rooms = RoomsWith(point, false);
    return rooms.empty() ? nullptr : rooms.front();
}

// If the point is an entrance of the room at position 3 and an exit of the room at position 1, the
// exit wins, since 3 <= 1 fails. When no room has it, the result is null and isEntrance is false.
TRoom* TRoomSet::GetRoomByAccessPoint(TAccessPoint* point, bool& isEntrance) {
    TRoom* entranceOf = GetRoomByEntrance(point);
    TRoom* exitOf = GetRoomByExit(point);
    // The first room in the set's order; a room holding it both ways counts as an entrance.
    if (entranceOf && (!exitOf || IndexOf(entranceOf) <= IndexOf(exitOf))) {
        isEntrance = true;
        return entranceOf;
    }
    isEntrance = false;
    return exitOf;
}

// A negative start counts as 0, and no door gives -1. To find further matches, call again with the
// last result plus one.
int32_t TRoomSet::IndexOfSeparateRoom(const TDoor* door, int32_t start) {
    for (int32_t i = std::max(start, 0); i < GetCount(); ++i) {
        TRoom* room = GetRoom(i);
        if (!IsPlainRoom(room)) continue;
        TAccessPointSet* entrances = room->GetEntrances();
        TAccessPointSet* exits = room->GetExits();
        if (!entrances || !exits || entrances->GetCount() != 1 || exits->GetCount() != 1) continue;
        const TAccessPoint* in = entrances->GetAccessPoint(0);
        const TAccessPoint* out = exits->GetAccessPoint(0);
        if (in && out && door && in->GetDoor() == door && out->GetDoor() == door) return i;
    }
    return -1;
}

// The three tests are independent and the first hit decides. With room R in group G, a set holding
// G matches R through inGroup, and a set holding R matches G through inside.
bool TRoomSet::IsSetIntersectedWith(TOBSet* set, TRoom* room, bool itself, bool inGroup, bool inside) {
    if (!set || !room) return false;
    for (int32_t i = 0; i < set->GetCount(); ++i) {
        auto* member = set->GetItemsAs<TRoom>(i);
        if (!member) continue;
        if (itself && member == room) return true;
        if (inGroup && member != room && room->IsChildOf(member)) return true;
        if (inside && member != room && member->IsChildOf(room)) return true;
    }
    return false;
}

bool TRoomSet::IsIntersectedWith(TRoom* room, bool itself, bool inGroup, bool inside) {
    return IsSetIntersectedWith(this, room, itself, inGroup, inside);
}

bool TRoomSet::IsSetContainRoomOrGroupWithRoom(TOBSet* set, TRoom* room) {
    return IsSetIntersectedWith(set, room, true, true, false);
}

bool TRoomSet::IsContainRoomOrGroupWithRoom(TRoom* room) {
    return IsIntersectedWith(room, true, true, false);
}

// Updates a usable index in place as rooms join or leave. A joining room owned elsewhere drops it
// instead, so the next lookup builds again and finds that it must scan.
void TRoomSet::DoModify(TOBPersistent* object, TOBSetModifyAction action) {
    if (FIndexBuilt && FIndexUsable) {
        auto* room = dynamic_cast<TRoom*>(object);
        if (IsPlainRoom(room)) {
            if (action == maDelete)
                IndexRoom(room, maDelete);
            else if (room->GetOwner() == this)
                IndexRoom(room, maAdd);
            else
                FIndexBuilt = false;
        }
    }
    TModelSet::DoModify(object, action);
}

// The membership may now differ from what DoModify reported, so the index is built afresh at the
// next lookup.
void TRoomSet::ObjectChanged() {
    TModelSet::ObjectChanged();
    InvalidateIndex();
}

void TRoomSet::TransactionFinished(bool success) {
    TModelSet::TransactionFinished(success);
    // After a failed transaction the index may describe changes that no longer hold. A successful
    // one leaves it valid.
    if (!success) InvalidateIndex();
}

} // namespace kord
