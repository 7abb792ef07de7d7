/*
 * Manages a door's points and its place in a group. Membership is recorded twice, in FParentGroup
 * and in the group's children set, and SetParentGroup changes both in the order that the linked
 * points of the groups require. SetDoorType builds on this: the door leaves its group, gains or
 * loses its exit, and returns, after which a new exit is placed in the rooms. Destruction likewise
 * leaves the group first and frees the points last.
 */
#include "core/access/Door.h"

#include "core/access/DoorGroup.h"
#include "core/access/Room.h"
#include "rtl/Exception.h"
#include "rtl/UndoOnFailure.h"

namespace kord {

int32_t _Door = -1;
int32_t _Door_DoorType = -1;
int32_t _Door_ParentGroup = -1;
int32_t _Door_Exit = -1;
int32_t _Door_Entrance = -1;
int32_t _DoorSet = -1;

TDoorSet* Doors = nullptr;

static TAutoInitMetadata<TDoor> DoorMetadata;
static TAutoInitMetadata<TDoorSet> DoorSetMetadata;

namespace {

// "Entrance of %s" and "Exit of %s" with the door's name.
std::string PointName(TModelStringId format, const std::string& doorName) {
    // Only the first "%s" is replaced, so a door name that itself contains "%s" is kept as it is.
    // A format without the mark is returned unchanged.
    std::string text = ModelString(format);
    if (const size_t at = text.find("%s"); at != std::string::npos) text.replace(at, 2, doorName);
    return text;
}

} // namespace

TDoorType StrToDoorType(const std::string& text) {
    for (size_t i = 0; i < DoorTypeStrings.size(); ++i)
        if (text == DoorTypeStrings[i]) return static_cast<TDoorType>(i);
    return dtOneSided;
}

void TDoor::InitMetadata() {
    RegisterModelClass<TDoor, TModelObject>(_Door, "TDoor")
        .Integer(_Door_DoorType, &TDoor::FDoorType, "FDoorType")
        .Object<TDoor>(_Door_ParentGroup, &TDoor::FParentGroup, "FParentGroup")
        .Object<TAccessPoint>(_Door_Exit, &TDoor::FExit, "FExit")
        .Object<TAccessPoint>(_Door_Entrance, &TDoor::FEntrance, "FEntrance");
}

void TDoor::DoCreate(TModelSet* set, const std::string& name) {
    TModelObject::DoCreate(set, name);
    // The call is virtual, so a door group gets a group point here. An exit is made only by
    // SetDoorType.
    FEntrance = CreateAccessPoint(PointName(sEntranceOf, name));
    FEntrance->SetDoorIndex(0);
}

TAccessPoint* TDoor::CreateAccessPoint(const std::string& name) {
    return TAccessPoint::Create(this, name);
}

void TDoor::DoDestroy() {
    // The group must let go while both points still exist, because it unlinks them by asking the
    // door for each one.
    SetParentGroup(nullptr);
    TModelObject::DoDestroy();
    if (FExit && FExit->GetState() != osDestruction) FExit->Destroy();
    if (FEntrance && FEntrance->GetState() != osDestruction) FEntrance->Destroy();
}

TDoorGroup* TDoor::GetParentGroup() const {
    return dynamic_cast<TDoorGroup*>(FParentGroup);
}

TAccessPoint* TDoor::GetAccessPoint(int32_t index) const {
    if (index == 0) return FEntrance;
    if (index == 1) return FDoorType == dtTwoSided ? FExit : nullptr;
    throw Exception(ModelString(seInvalidIndex));
}

std::string TDoor::GetDoorTypeString() const {
    // The type is stored as a plain integer, so a value outside the table is answered with an
    // empty string.
    return FDoorType >= 0 && static_cast<size_t>(FDoorType) < DoorTypeStrings.size()
               ? DoorTypeStrings[FDoorType]
               : std::string();
}

bool TDoor::IsMemberOf(const TDoor* group) const {
    if (!group) return false;
    // The walk starts at the parent, so a door is not a member of itself; TAccessPoint::IsMemberOf
    // compares the doors separately for that reason.
    for (const TDoor* parent = FParentGroup; parent; parent = parent->FParentGroup)
        if (parent == group) return true;
    return false;
}

void TDoor::SetName(const std::string& name) {
    if (name == GetName()) return;
    // The old name is copied before it is overwritten, since the generated names are recognised by
    // it. Renaming "North" to "South" turns "Entrance of North" into "Entrance of South", but
    // leaves a point called "Staff" alone.
    const std::string old = GetName();
    TModelObject::SetName(name);
    // Only points that still carry the generated name: names the operator gave stay.
    if (FEntrance && FEntrance->GetName() == PointName(sEntranceOf, old))
        FEntrance->SetName(PointName(sEntranceOf, name));
    if (FDoorType == dtTwoSided && FExit && FExit->GetName() == PointName(sExitOf, old))
        FExit->SetName(PointName(sExitOf, name));
}

void TDoor::AssignParentGroup(TDoor* group) {
    if (SetField(_Door_ParentGroup, FParentGroup, group)) DoChange(nmChanged);
}

void TDoor::SetParentGroup(TDoorGroup* group) {
    TDoor* old = FParentGroup;
    if (group == old) return;
    TNotificationLock lock(*this);
    // The parent is cleared before the door leaves the children set: the linked sets refuse to
    // remove a point whose door still counts as a member. For the same reason the new parent is
    // assigned before the door is added below.
    AssignParentGroup(nullptr);
    if (auto* oldGroup = dynamic_cast<TDoorGroup*>(old); oldGroup && oldGroup->GetChildren())
        oldGroup->GetChildren()->Delete(this);
    AssignParentGroup(group);
    if (group && group->GetChildren()) group->GetChildren()->Add(this);
}

void TDoor::SetDoorType(TDoorType type) {
    if (type == FDoorType) return;
    TNotificationLock lock(*this);
    // Out of the group while the points change, so that the group's linked points follow.
    TDoorGroup* group = GetParentGroup();
    SetParentGroup(nullptr);
    {
        // If making or destroying the exit raises, the door still goes back to its group. The
        // guard's block ends before the normal return to the group, so that step is not covered by
        // it.
        TUndoOnFailure undoOnFailure([&] {
            DoChange(nmChanged);
            SetParentGroup(group);
        });
        SetField(_Door_DoorType, FDoorType, type);
        if (type == dtTwoSided) {
            BeforeChange(_Door_Exit);
            FExit = CreateAccessPoint(PointName(sExitOf, GetName()));
            FExit->SetDoorIndex(1);
        } else if (FExit) {
            // Door and exit drop their references to each other before the exit is destroyed, so
            // the door never hands out a point that is being torn down.
            TAccessPoint* exit = FExit;
            BeforeChange(_Door_Exit);
            FExit = nullptr;
            exit->SetDoor(nullptr);
            exit->Destroy();
        }
    }
    DoChange(nmChanged);
    SetParentGroup(group);
    // An unchanged type returned at the top, so a two-sided door here has just received its exit.
    if (FDoorType == dtTwoSided) PlaceExitInRooms();
}

// If the entrance leads from Hall into Office, it is among Office's entrances and Hall's exits;
// the new exit then joins Office's exits and Hall's entrances. Either room may be absent, and the
// other is still served.
void TDoor::PlaceExitInRooms() {
    if (!Rooms || Rooms->GetStorage() != GetStorage() || !FEntrance || !FExit) return;
    // The exit is the reverse direction of the entrance.
    if (TRoom* into = Rooms->GetRoomByEntrance(FEntrance)) into->GetExits()->Add(FExit);
    if (TRoom* outOf = Rooms->GetRoomByExit(FEntrance)) outOf->GetEntrances()->Add(FExit);
}

void TDoorSet::InitMetadata() {
    RegisterClass<TDoorSet, TModelSet>(_DoorSet, "TDoorSet");
}

TDoorSet* TDoorSet::Create(TModelObject* owner, bool uniqueNames) {
    // Registration comes first because _Door is -1 until then and is passed on by the next line.
    TDoor::InitMetadata();
    return TModelSet::Create<TDoorSet>(owner, _Door, uniqueNames);
}

} // namespace kord
