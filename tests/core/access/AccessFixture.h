#pragma once
// Clients of the access model: each starts as a program does, finding the collections of doors, rooms
// and schedules, and looks up what another client saved by name.
#include "support/RootStorageFixture.h"

#include "core/access/DoorGroup.h"
#include "core/access/RoomGroup.h"
#include "core/model/Root.h"
#include "core/time/Schedule.h"

#include <string>
#include <vector>

namespace kord::test {

class AccessStorageTest : public RootStorageTest {
protected:
    // The collections are looked up (or made) again, as on a later start of the program; the globals
    // then belong to this client.
    static void Start(TClient& client) { StartRoot(client); }

    static TDoor* Door(const std::string& name) { return dynamic_cast<TDoor*>(Doors->GetItemByName(name)); }
    static TDoorGroup* DoorGroup(const std::string& name) {
        return dynamic_cast<TDoorGroup*>(DoorGroups->GetItemByName(name));
    }
    static TRoom* Room(const std::string& name) { return dynamic_cast<TRoom*>(Rooms->GetItemByName(name)); }
    static TRoomGroup* RoomGroup(const std::string& name) {
        return dynamic_cast<TRoomGroup*>(RoomGroups->GetItemByName(name));
    }

    // The names of the points of a set, in order.
    static std::vector<std::string> Names(const TOBSet* set) {
        std::vector<std::string> names;
        for (int32_t i = 0; set && i < set->GetCount(); ++i)
            names.push_back(GetModelObjectName(set->GetItemsAs<TModelObject>(i), "nil"));
        return names;
    }
    static std::vector<std::string> Names(const TRoomDynArray& rooms) {
        std::vector<std::string> names;
        for (const TRoom* room : rooms)
            names.push_back(room->GetName());
        return names;
    }
};

using TNames = std::vector<std::string>;

} // namespace kord::test
