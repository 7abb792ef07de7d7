/*
 * Keeps an access point in step with the door, rooms and point groups that refer to it. A door
 * creates its points and then gives each its side; a renamed point reports back to its door, and a
 * point destroyed here is first taken out of the room sets. TAccessPointSet works in the other
 * direction, telling the room that owns it when its contents changed by a route other than the
 * room's own methods.
 */
#include "core/access/AccessPoint.h"

#include "core/access/AccessPointGroup.h"
#include "core/access/DoorGroup.h"
#include "core/access/Room.h"
#include "core/model/ModelStrings.h"
#include "rtl/Exception.h"

namespace kord {

int32_t _AccessPoint = -1;
int32_t _AccessPoint_DoorIndex = -1;
int32_t _AccessPoint_Door = -1;
int32_t _AccessPointSet = -1;

static TAutoInitMetadata<TAccessPoint> AccessPointMetadata;
static TAutoInitMetadata<TAccessPointSet> AccessPointSetMetadata;

void TAccessPoint::InitMetadata() {
    RegisterModelClass<TAccessPoint, TModelObject>(_AccessPoint, "TAccessPoint")
        .Integer(_AccessPoint_DoorIndex, &TAccessPoint::FDoorIndex, "FDoorIndex")
        .Object<TDoor>(_AccessPoint_Door, &TAccessPoint::FDoor, "FDoor");
}

TOBStorage* TAccessPoint::StorageOfDoor(TDoor* door) {
    if (!door) throw Exception(ModelString(sDoorMustBeSpecified));
    return door->GetStorage();
}

void TAccessPoint::ConstructFor(TAccessPoint& point, TDoor* door, const std::string& name) {
    point.Construct(nullptr, name);
    point.FDoor = door;
}

// StorageOfDoor is evaluated before New runs, so a missing door raises before any object exists.
// The new point stays on side 0 until its caller sets another index.
TAccessPoint* TAccessPoint::Create(TDoor* door, const std::string& name) {
    return New<TAccessPoint>(StorageOfDoor(door),
                             [&](TAccessPoint& point) { ConstructFor(point, door, name); });
}

void TAccessPoint::SetDoorIndex(int32_t index) {
    if (SetField(_AccessPoint_DoorIndex, FDoorIndex, index)) DoChange(nmChanged);
}

void TAccessPoint::SetDoor(TDoor* door) {
    if (SetField(_AccessPoint_Door, FDoor, door)) DoChange(nmChanged);
}

void TAccessPoint::SetName(const std::string& name) {
    TModelObject::SetName(name);
    if (FDoor) FDoor->AccessPointNameChanged(this);
}

void TAccessPoint::BeforeDestruction() {
    TOBStorage* storage = GetStorage();
    // The room collection must exist and share the point's storage; otherwise there are no room
    // sets here to clean up.
    if (GetState() != osDestruction && storage && Rooms && Rooms->GetStorage() == storage) {
        for (TRoom* room : Rooms->RoomsWith(this, true))
            room->GetEntrances()->Delete(this);
        for (TRoom* room : Rooms->RoomsWith(this, false))
            room->GetExits()->Delete(this);
    }
    TModelObject::BeforeDestruction();
}

bool TAccessPoint::IsMemberOf(const TAccessPointGroup* group) const {
    // A null group door needs no test of its own: FDoor is not null here, so the comparison fails
    // and TDoor::IsMemberOf(nullptr) returns false.
    if (!group || FDoorIndex != group->GetDoorIndex() || !FDoor) return false;
    return FDoor == group->GetDoor() || FDoor->IsMemberOf(group->GetDoor());
}

void TAccessPointSet::InitMetadata() {
    RegisterClass<TAccessPointSet, TModelSet>(_AccessPointSet, "TAccessPointSet");
}

TAccessPointSet* TAccessPointSet::Create(TModelObject* owner, bool uniqueNames) {
    TAccessPoint::InitMetadata();
    return TModelSet::Create<TAccessPointSet>(owner, _AccessPoint, uniqueNames);
}

void TAccessPointSet::ObjectChanged() {
    TModelSet::ObjectChanged();
    // The owner can also be a TAccessPointGroup, which creates its two sets with itself as owner;
    // the cast then yields null and nothing more is done.
    if (auto* room = dynamic_cast<TRoom*>(GetOwner())) room->BoundaryChangedElsewhere();
}

void TAccessPointSet::TransactionFinished(bool success) {
    TModelSet::TransactionFinished(success);
    if (!success)
        if (auto* room = dynamic_cast<TRoom*>(GetOwner())) room->BoundaryChangedElsewhere();
}

} // namespace kord
