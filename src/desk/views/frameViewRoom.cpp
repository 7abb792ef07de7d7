/*
 * Shows the doors of a room as a list and puts that list on a tab below the room's own rows.
 * SetRoom takes the entrance and exit sets from the room, FillDoors gathers their doors into a set
 * kept by the frame, and the base list draws that set, calling FillListItem for the cells of a
 * row. Besides its doors the list follows the two room sets: a change in either refills it, and
 * the destruction of either lets go of the room.
 */
#include "desk/views/frameViewRoom.h"

#include "core/access/AccessPoint.h"
#include "core/access/Door.h"
#include "core/access/Room.h"
#include "desk/common/ObjectImages.h"
#include "desk/common/WindowNotificationEvent.h"

#include <QtWidgets/QSplitter>
#include <QtWidgets/QTabWidget>
#include <QtWidgets/QVBoxLayout>

namespace kord {

namespace {

constexpr uint32_t RoomSetKinds = NotificationMask(nmDestroyed) | NotificationMask(nmChanged);

// Either side of a door may lie in the given room set, so the entrance is tried first and then the
// exit. A door with both points in the set yields its entrance.
TAccessPoint* RoomPointOfDoorIn(const TDoor& door, TAccessPointSet* set) {
    if (!set) return nullptr;
    for (TAccessPoint* point : {door.GetEntrance(), door.GetExit()})
        if (point && set->IndexOf(point) >= 0) return point;
    return nullptr;
}

} // namespace

TframeViewRoomSet::TframeViewRoomSet(QWidget* parent) : TframeViewSet(parent) {
    setObjectName("frameViewRoomSet");
    SetColumns({"Rooms"}, {200});
}

// --- doors of a room

TframeViewRoomAccessPointSet::TframeViewRoomAccessPointSet(QWidget* parent) : TframeViewSet(parent) {
    setObjectName("frameViewRoomAccessPointSet");
    SetColumns({"Door", "Entrance", "Exit"}, {150, 150, 150});
}

TframeViewRoomAccessPointSet::~TframeViewRoomAccessPointSet() {
    SetObject(nullptr);
    TOBPersistent::FreeDetached(FDoors);
}

void TframeViewRoomAccessPointSet::SetRoom(TRoom* room) {
    // The shown set is dropped while FEntrances and FExits still name the old room's sets, because
    // UnregisterNotifier finds its handles through these two fields.
    SetObject(nullptr);
    FEntrances = nullptr;
    FExits = nullptr;
    FRoom = room;
    if (!room) return;
    FEntrances = room->GetEntrances();
    FExits = room->GetExits();
    FillDoors();
}

void TframeViewRoomAccessPointSet::FillDoors() {
    if (!FDoors) {
        FDoors = TDoorSet::Create(nullptr, false);
        FDoors->SetSharedObjects(true);
    }
    // The list is shown anew once the set holds the room's doors again.
    SetObject(nullptr);
    FDoors->Clear();
    // A door is listed once, at its first appearance, with the entrances read before the exits.
    // Entrances on doors A and B and exits on B and C give A, B, C; points without a door are
    // passed over.
    for (const TAccessPointSet* set : {FEntrances, FExits})
        for (int32_t i = 0; set && i < set->GetCount(); ++i) {
            TAccessPoint* point = set->GetAccessPoint(i);
            if (point && point->GetDoor() && FDoors->IndexOf(point->GetDoor()) < 0)
                FDoors->Add(point->GetDoor());
        }
    SetObject(FDoors);
}

TAccessPoint* TframeViewRoomAccessPointSet::GetEntranceOf(const TDoor& door) const {
    return RoomPointOfDoorIn(door, FEntrances);
}

TAccessPoint* TframeViewRoomAccessPointSet::GetExitOf(const TDoor& door) const {
    return RoomPointOfDoorIn(door, FExits);
}

void TframeViewRoomAccessPointSet::FillListItem(TViewListItem& item, TModelObject* object) {
    TframeViewSet::FillListItem(item, object);
    const auto* door = dynamic_cast<const TDoor*>(object);
    if (!door) return;
    const TAccessPoint* entrance = GetEntranceOf(*door);
    const TAccessPoint* exit = GetExitOf(*door);
    // Both cells are appended even when one is empty, or the exit's name would slide into the
    // entrance column.
    item.SubItems << (entrance ? QString::fromStdString(entrance->GetName()) : QString())
                  << (exit ? QString::fromStdString(exit->GetName()) : QString());
}

void TframeViewRoomAccessPointSet::RegisterNotifier() {
    TframeViewSet::RegisterNotifier();
    if (FEntrances) RegisterHandle(this, RoomSetKinds, FEntrances);
    if (FExits) RegisterHandle(this, RoomSetKinds, FExits);
}

void TframeViewRoomAccessPointSet::UnregisterNotifier() {
    TframeViewSet::UnregisterNotifier();
    if (FEntrances) UnregisterHandle(this, FEntrances);
    if (FExits) UnregisterHandle(this, FExits);
}

void TframeViewRoomAccessPointSet::HandleNotification(TNotificationMessage kind, TOBPersistent* object,
                                                      TObject* sender) {
    // FEntrances and FExits are null while no room is shown, so a notice without an object has to
    // be ruled out first or it would match them.
    const bool roomSet = object && (static_cast<TOBPersistent*>(FEntrances) == object ||
                                    static_cast<TOBPersistent*>(FExits) == object);
    if (!roomSet) {
        TframeViewSet::HandleNotification(kind, object, sender);
        return;
    }
    if (kind == nmChanged)
        FillDoors();
    else if (kind == nmDestroyed)
        SetRoom(nullptr);
}

// --- room

TframeViewRoom::TframeViewRoom(QWidget* parent) : TframeViewObjectListed(parent) {
    setObjectName("frameViewRoom");
    pcChildren = NewViewTabs(this, "pcChildren");
    frameViewRoomAccessPointSet1 = new TframeViewRoomAccessPointSet;
    tsAccessPoints = AddViewTab(pcChildren, "tsAccessPoints", "Access points", frameViewRoomAccessPointSet1);
    Splitter1 = AddBottomPart(pcChildren);
}

void TframeViewRoom::SetObject(TOBPersistent* object) {
    TframeViewObjectListed::SetObject(object);
    TRoom* room = dynamic_cast<TRoom*>(GetObject());
    // The doors are gathered again just for another room; an object that is no room gives null
    // here and empties the list.
    if (room != frameViewRoomAccessPointSet1->GetRoom()) frameViewRoomAccessPointSet1->SetRoom(room);
}

} // namespace kord
