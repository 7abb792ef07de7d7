#pragma once
// The view frames of rooms: a room with the doors leading in and out of it (which access point of each
// door enters the room and which leaves it), and a plain list of rooms.
#include "desk/views/frameViewSet.h"

class QTabWidget;

namespace kord {

class TAccessPoint;
class TAccessPointSet;
class TDoor;
class TDoorSet;
class TRoom;

class TframeViewRoomSet : public TframeViewSet {
public:
    explicit TframeViewRoomSet(QWidget* parent = nullptr);
};

// The doors of a room, each with its access point into the room and its access point out of it.
class TframeViewRoomAccessPointSet : public TframeViewSet {
public:
    explicit TframeViewRoomAccessPointSet(QWidget* parent = nullptr);
    ~TframeViewRoomAccessPointSet() override;

    void SetRoom(TRoom* room);
    TRoom* GetRoom() const { return FRoom; }
    // The door's access point that lies in the room's entrances (exits); none when neither does.
    TAccessPoint* GetEntranceOf(const TDoor& door) const;
    TAccessPoint* GetExitOf(const TDoor& door) const;

protected:
    void FillListItem(TViewListItem& item, TModelObject* object) override;
    void RegisterNotifier() override;
    void UnregisterNotifier() override;
    void HandleNotification(TNotificationMessage kind, TOBPersistent* object, TObject* sender) override;

private:
    void FillDoors();

    TRoom* FRoom = nullptr;
    TAccessPointSet* FEntrances = nullptr;
    TAccessPointSet* FExits = nullptr;
    TDoorSet* FDoors = nullptr;
};

class TframeViewRoom : public TframeViewObjectListed {
public:
    explicit TframeViewRoom(QWidget* parent = nullptr);
    void SetObject(TOBPersistent* object) override;

    QSplitter* Splitter1 = nullptr;
    QTabWidget* pcChildren = nullptr;
    QWidget* tsAccessPoints = nullptr;
    TframeViewRoomAccessPointSet* frameViewRoomAccessPointSet1 = nullptr;
};

} // namespace kord
