/*
 * Checks rooms and room groups against a real storage: which door leads into or out of which room,
 * how a group derives its passages from its children, and how tree queries answer. A change made
 * by one client is read again by another one started later, so each rule is tested in memory and
 * after loading. Start points the global collections at the client it is given; a test that goes
 * back to an earlier client has to start it again before using Rooms or Doors. Order matters in
 * the name lists, as they are compared as vectors.
 */
#include "AccessFixture.h"

#include "core/time/DateTime.h"

#include <tuple>

using namespace kord;
using namespace kord::test;

namespace {

class RoomStorageTest : public AccessStorageTest {
protected:
    // A two-sided door.
    static TDoor* NewDoor(const std::string& name) {
        // Has to run inside a transaction of the client started last, since the door goes into the
        // global Doors.
        TDoor* door = TModelObject::Create<TDoor>(Doors, name);
        door->SetDoorType(dtTwoSided);
        return door;
    }

    // The two-sided door Main leads into the hall; the office is empty.
    static std::tuple<TDoor*, TRoom*, TRoom*> HallAndOffice(TClient& client) {
        TDoor* main = nullptr;
        TRoom *hall = nullptr, *office = nullptr;
        // The client has to be started before this, because the rooms go into the global Rooms.
        // The pointers are returned after the transaction has ended and belong to this client.
        client.InTransaction([&] {
            main = NewDoor("Main");
            hall = TModelObject::Create<TRoom>(Rooms, "Hall");
            office = TModelObject::Create<TRoom>(Rooms, "Office");
            // Only the entrance is added. The tests rely on the room entering the exit of the same
            // door among its ways out by itself.
            hall->GetEntrances()->Add(main->GetEntrance());
        });
        return {main, hall, office};
    }
};

} // namespace

// A point can be the entrance of one room at a time, and the exit of one. The test moves one door
// through three rooms and checks after each step that the former room has lost both directions.
TEST_F(RoomStorageTest, ADoorMovedBetweenRoomsLeavesNoTraceInTheRoomItLeft) {
    TClient a(ConnectionString());
    Start(a);
    auto [main, hall, office] = HallAndOffice(a);
    // The way in through the door is also a way out through it.
    EXPECT_EQ(Names(hall->GetEntrances()), TNames{"Entrance of Main"});
    EXPECT_EQ(Names(hall->GetExits()), TNames{"Exit of Main"});
    bool isEntrance = false;
    // The lookup by point also reports the direction: Main's exit is found in the hall as a way
    // out, so the flag is false.
    EXPECT_EQ(Rooms->GetRoomByAccessPoint(main->GetExit(), isEntrance), hall);
    EXPECT_FALSE(isEntrance);

    // Nothing is removed from the hall by hand; adding the entrance to the office is what takes it
    // out.
    a.InTransaction([&] { office->GetEntrances()->Add(main->GetEntrance()); });
    EXPECT_EQ(Names(hall->GetEntrances()), TNames{});
    EXPECT_EQ(Names(hall->GetExits()), TNames{});
    EXPECT_EQ(Names(office->GetEntrances()), TNames{"Entrance of Main"});
    EXPECT_EQ(Names(office->GetExits()), TNames{"Exit of Main"});

    TClient b(ConnectionString());
    Start(b);
    TDoor* bMain = Door("Main");
    TRoom* bHall = Room("Hall");
    TRoom* bOffice = Room("Office");
    EXPECT_EQ(Names(bHall->GetEntrances()), TNames{});
    EXPECT_EQ(Names(bHall->GetExits()), TNames{});
    EXPECT_EQ(Names(bOffice->GetEntrances()), TNames{"Entrance of Main"});
    EXPECT_EQ(Names(bOffice->GetExits()), TNames{"Exit of Main"});
    EXPECT_EQ(Rooms->GetRoomByEntrance(bMain->GetEntrance()), bOffice);
    EXPECT_EQ(Rooms->GetRoomByExit(bMain->GetExit()), bOffice);
    // The lookups depend on the direction: the exit of Main leads out of the office, but so far
    // into no room, so asking for it as an entrance gives null.
    EXPECT_EQ(Rooms->GetRoomByEntrance(bMain->GetExit()), nullptr);

    // The second client makes the hall the room on the door's other side.
    b.InTransaction([&] { bHall->GetEntrances()->Add(bMain->GetExit()); });
    // The office keeps its points: the same point may lead out of one room and into another. Main
    // now joins the two, its exit being an entrance of the hall and its entrance a way out of it.
    EXPECT_EQ(Names(bOffice->GetEntrances()), TNames{"Entrance of Main"});
    EXPECT_EQ(Names(bOffice->GetExits()), TNames{"Exit of Main"});
    EXPECT_EQ(Names(bHall->GetEntrances()), TNames{"Exit of Main"});
    EXPECT_EQ(Names(bHall->GetExits()), TNames{"Entrance of Main"});

    // The first client sees it, and its own lookups follow what the other client changed: moving the
    // door's hall side into the yard takes it out of the hall.
    ASSERT_TRUE(WaitInStorage(*a.Storage, [&] { return hall->GetEntrances()->GetCount() == 1; }));
    // Start for the second client had moved the globals to that client, so they are brought back
    // before Rooms is used with the first client's points. The wait above comes first, because the
    // other client's change has to arrive here before it can be checked.
    Start(a);
    EXPECT_EQ(Rooms->GetRoomByEntrance(main->GetExit()), hall);
    TRoom* yard = nullptr;
    a.InTransaction([&] {
        yard = TModelObject::Create<TRoom>(Rooms, "Yard");
        // This time the move is made from the exit side. Main's entrance was a way out of the
        // hall, so the hall loses it, and the exit that went with it becomes an entrance of the
        // yard.
        yard->GetExits()->Add(main->GetEntrance());
    });
    EXPECT_EQ(Names(hall->GetEntrances()), TNames{});
    EXPECT_EQ(Names(hall->GetExits()), TNames{});
    EXPECT_EQ(Names(yard->GetEntrances()), TNames{"Exit of Main"});
    EXPECT_EQ(Names(yard->GetExits()), TNames{"Entrance of Main"});
    // The office uses the same two points in the opposite directions, so the move does not concern
    // it.
    EXPECT_EQ(Names(office->GetEntrances()), TNames{"Entrance of Main"});
    EXPECT_EQ(Names(office->GetExits()), TNames{"Exit of Main"});

    // Removing one direction removes the other.
    a.InTransaction([&] { office->GetEntrances()->Delete(main->GetEntrance()); });
    // The office was emptied by deleting just its entrance. The yard, on the other side of the
    // same door, has to keep both of its points.
    TClient c(ConnectionString());
    Start(c);
    EXPECT_EQ(Names(Room("Office")->GetEntrances()), TNames{});
    EXPECT_EQ(Names(Room("Office")->GetExits()), TNames{});
    EXPECT_EQ(Names(Room("Hall")->GetEntrances()), TNames{});
    EXPECT_EQ(Names(Room("Hall")->GetExits()), TNames{});
    EXPECT_EQ(Names(Room("Yard")->GetExits()), TNames{"Entrance of Main"});
    EXPECT_EQ(Names(Room("Yard")->GetEntrances()), TNames{"Exit of Main"});
}

// A move changes the sets of two rooms and the lookup from point to room. If the rollback restored
// one without the other, a later move would take the door from the wrong room.
TEST_F(RoomStorageTest, ARolledBackMoveLeavesTheRoomsAndTheirLookupsAsTheyWere) {
    TClient a(ConnectionString());
    Start(a);
    auto [main, hall, office] = HallAndOffice(a);
    // The exception leaves the transaction body after the move has been made, so there is a change
    // to undo; it also has to reach the caller, which EXPECT_THROW checks.
    EXPECT_THROW(a.InTransaction([&] {
        office->GetEntrances()->Add(main->GetEntrance());
        throw std::runtime_error("cancelled");
    }),
                 std::runtime_error);
    EXPECT_EQ(Names(hall->GetEntrances()), TNames{"Entrance of Main"});
    EXPECT_EQ(Names(office->GetEntrances()), TNames{});
    // The sets alone would not show a lookup that still answers with the office.
    EXPECT_EQ(Rooms->GetRoomByEntrance(main->GetEntrance()), hall);
    // Moving it on for real still finds it in the hall.
    TRoom* yard = nullptr;
    a.InTransaction([&] {
        yard = TModelObject::Create<TRoom>(Rooms, "Yard");
        yard->GetEntrances()->Add(main->GetEntrance());
    });
    // The hall is empty only if the move looked there for the door. A lookup left at the office by
    // the cancelled move would leave the entrance in both the hall and the yard.
    EXPECT_EQ(Names(hall->GetEntrances()), TNames{});
    EXPECT_EQ(Names(hall->GetExits()), TNames{});
    EXPECT_EQ(Names(office->GetEntrances()), TNames{});
    EXPECT_EQ(Names(yard->GetEntrances()), TNames{"Entrance of Main"});
    EXPECT_EQ(Names(yard->GetExits()), TNames{"Exit of Main"});
}

// The rooms are linked while the door has one point. The second point, made later, has to find its
// rooms through the first one, each in the opposite direction.
TEST_F(RoomStorageTest, ANewExitGoesIntoTheRoomsItsEntranceLeadsIntoAndOutOf) {
    TClient a(ConnectionString());
    Start(a);
    TDoor* gate = nullptr;
    a.InTransaction([&] {
        // No type is set, so Gate starts one-sided and the rooms below can be given its entrance
        // alone.
        gate = TModelObject::Create<TDoor>(Doors, "Gate");
        TRoom* yard = TModelObject::Create<TRoom>(Rooms, "Yard");
        TRoom* street = TModelObject::Create<TRoom>(Rooms, "Street");
        yard->GetEntrances()->Add(gate->GetEntrance());
        // The one entrance leads out of the street and into the yard, so the later exit has a
        // place in both rooms.
        street->GetExits()->Add(gate->GetEntrance());
    });
    // A transaction of its own, so that both rooms already hold the entrance when the exit is
    // made.
    a.InTransaction([&] { gate->SetDoorType(dtTwoSided); });

    TClient b(ConnectionString());
    Start(b);
    // The exit is the way back: it leads out of the yard and into the street, the reverse of the
    // entrance in each room.
    EXPECT_EQ(Names(Room("Yard")->GetEntrances()), TNames{"Entrance of Gate"});
    EXPECT_EQ(Names(Room("Yard")->GetExits()), TNames{"Exit of Gate"});
    EXPECT_EQ(Names(Room("Street")->GetExits()), TNames{"Entrance of Gate"});
    EXPECT_EQ(Names(Room("Street")->GetEntrances()), TNames{"Exit of Gate"});

    // One-sided again: the exit leaves both rooms with the door.
    b.InTransaction([&] { Door("Gate")->SetDoorType(dtOneSided); });
    TClient c(ConnectionString());
    Start(c);
    // The entrances stay in both rooms, as they were before the door got its second side.
    EXPECT_EQ(Names(Room("Yard")->GetExits()), TNames{});
    EXPECT_EQ(Names(Room("Yard")->GetEntrances()), TNames{"Entrance of Gate"});
    EXPECT_EQ(Names(Room("Street")->GetEntrances()), TNames{});
    EXPECT_EQ(Names(Room("Street")->GetExits()), TNames{"Entrance of Gate"});
}

// A passage between two rooms of a group is none of the group's own. The test has one inner door
// and one front door, then moves a room out and adds a door, and checks the floor and the building
// above it each time.
TEST_F(RoomStorageTest, AGroupCountsOnlyPassagesToTheOutsideAndFollowsItsChildren) {
    TClient a(ConnectionString());
    Start(a);
    TRoomGroup *floor = nullptr, *building = nullptr;
    TRoom *a1 = nullptr, *b1 = nullptr;
    a.InTransaction([&] {
        TDoor* inner = NewDoor("Inner");
        TDoor* front = NewDoor("Front");
        a1 = TModelObject::Create<TRoom>(Rooms, "A");
        b1 = TModelObject::Create<TRoom>(Rooms, "B");
        // Inner leads from A into B; Front from outside into A.
        b1->GetEntrances()->Add(inner->GetEntrance());
        // The same point is now an entrance of B and a way out of A. Once both rooms are on the
        // floor it leads from the floor to the floor and drops out of the floor's lists.
        a1->GetExits()->Add(inner->GetEntrance());
        a1->GetEntrances()->Add(front->GetEntrance());
        floor = TModelObject::Create<TRoomGroup>(RoomGroups, "Floor");
        building = TModelObject::Create<TRoomGroup>(RoomGroups, "Building");
        floor->SetParentGroup(building);
        a1->SetParentGroup(floor);
        // B joins through the children of the floor and A through its own parent, so both ways of
        // joining are covered.
        floor->GetChildren()->Add(b1);
    });
    EXPECT_EQ(b1->GetParentGroup(), floor);
    // Four points touch the rooms of the floor, but both of Inner's lie between A and B; only
    // those of Front remain, and the building takes them over unchanged.
    EXPECT_EQ(Names(floor->GetEntrances()), TNames{"Entrance of Front"});
    EXPECT_EQ(Names(floor->GetExits()), TNames{"Exit of Front"});
    EXPECT_EQ(Names(building->GetEntrances()), TNames{"Entrance of Front"});
    EXPECT_EQ(Names(building->GetExits()), TNames{"Exit of Front"});

    TClient b(ConnectionString());
    Start(b);
    TRoomGroup* bFloor = RoomGroup("Floor");
    EXPECT_EQ(Names(bFloor->GetChildren()), (TNames{"A", "B"}));
    EXPECT_EQ(Names(bFloor->GetEntrances()), TNames{"Entrance of Front"});
    EXPECT_EQ(Names(bFloor->GetExits()), TNames{"Exit of Front"});
    EXPECT_EQ(Room("B")->GetParentGroup(), bFloor);
    // Being a child reaches over several levels: B lies on the floor, and the floor lies in the
    // building.
    EXPECT_TRUE(Room("B")->IsChildOf(RoomGroup("Building")));

    // B leaves: the passage into it is a way out of the floor and of the building again.
    b.InTransaction([&] { Room("B")->SetParentGroup(nullptr); });
    // With B outside, Inner's entrance leads from A out of the floor, and its exit leads back in.
    // Both come after Front's points, which were there already.
    EXPECT_EQ(Names(bFloor->GetExits()), (TNames{"Exit of Front", "Entrance of Inner"}));
    EXPECT_EQ(Names(bFloor->GetEntrances()), (TNames{"Entrance of Front", "Exit of Inner"}));
    TClient c(ConnectionString());
    Start(c);
    EXPECT_EQ(Names(RoomGroup("Floor")->GetChildren()), TNames{"A"});
    EXPECT_EQ(Names(RoomGroup("Floor")->GetExits()), (TNames{"Exit of Front", "Entrance of Inner"}));
    // The building has no rooms of its own, so these lists show that the change on the floor was
    // carried one level up and is found again after loading.
    EXPECT_EQ(Names(RoomGroup("Building")->GetExits()), (TNames{"Exit of Front", "Entrance of Inner"}));
    EXPECT_EQ(Names(RoomGroup("Building")->GetEntrances()), (TNames{"Entrance of Front", "Exit of Inner"}));
    EXPECT_EQ(Room("B")->GetParentGroup(), nullptr);

    // A door added to a room inside the group reaches the top.
    TRoom* cA = Room("A");
    // The door is made and linked within one transaction. As its entrance is a way out of A, its
    // exit becomes a way in, for A and for both groups above.
    c.InTransaction([&] { cA->GetExits()->Add(NewDoor("Back")->GetEntrance()); });
    EXPECT_EQ(Names(RoomGroup("Building")->GetExits()),
              (TNames{"Exit of Front", "Entrance of Inner", "Entrance of Back"}));
    EXPECT_EQ(Names(RoomGroup("Building")->GetEntrances()),
              (TNames{"Entrance of Front", "Exit of Inner", "Exit of Back"}));
}

// Builds Site with Lobby and the group Wing, and Wing with Lab and Store; Vault stays outside any
// group. The queries below are answered from this tree.
TEST_F(RoomStorageTest, TreeQueriesRefuseCyclesAndFindSeparateRooms) {
    TClient a(ConnectionString());
    Start(a);
    TSchedule* nights = nullptr;
    // The fraction is part of a day, so this is a quarter into the date. Adding 0.5 later gives
    // 0.75, which is still the same date.
    const double created = EncodeDate(2026, 3, 2) + 0.25;
    a.InTransaction([&] {
        TRoom* lobby = TModelObject::Create<TRoom>(Rooms, "Lobby");
        TRoom* lab = TModelObject::Create<TRoom>(Rooms, "Lab");
        TRoom* store = TModelObject::Create<TRoom>(Rooms, "Store");
        TRoom* vault = TModelObject::Create<TRoom>(Rooms, "Vault");
        TRoomGroup* site = TModelObject::Create<TRoomGroup>(RoomGroups, "Site");
        TRoomGroup* wing = TModelObject::Create<TRoomGroup>(RoomGroups, "Wing");
        lobby->SetParentGroup(site);
        wing->SetParentGroup(site);
        lab->SetParentGroup(wing);
        store->SetParentGroup(wing);
        // Vault is reached through one door only; Store through one door but from two sides.
        TDoor* vaultDoor = NewDoor("Vault door");
        vault->GetEntrances()->Add(vaultDoor->GetEntrance());
        TDoor* storeDoor = NewDoor("Store door");
        TDoor* hatch = TModelObject::Create<TDoor>(Doors, "Hatch");
        store->GetEntrances()->Add(storeDoor->GetEntrance());
        store->GetExits()->Add(hatch->GetEntrance());
        store->GetExits()->Delete(storeDoor->GetExit());
        nights = TModelObject::Create<TSchedule>(Schedules, "Nights");
        lab->SetFreeAccessEnabled(true);
        lab->SetFreeAccessSchedule(nights);
        lab->SetFreeAccessStartDate(created);
    });
    TRoomGroup* site = RoomGroup("Site");
    TRoomGroup* wing = RoomGroup("Wing");
    // Both calls would close a circle: Wing already lies in Site, and Site cannot hold itself.
    // They are refused without an exception, so the transaction goes on to the change of the date
    // below.
    a.InTransaction([&] {
        site->SetParentGroup(wing);
        site->SetParentGroup(site);
        Room("Lab")->SetFreeAccessStartDate(created + 0.5);
    });
    EXPECT_EQ(site->GetParentGroup(), nullptr) << "a group below it cannot hold it";
    EXPECT_FALSE(site->ValidParent(wing));
    // No parent at all is valid: it makes the group a top one.
    EXPECT_TRUE(wing->ValidParent(nullptr));
    // With true the list holds rooms alone; with false the groups appear too, each before its own
    // children, so Wing stands ahead of Lab and Store.
    EXPECT_EQ(Names(site->GetDescendants(true)), (TNames{"Lobby", "Lab", "Store"}));
    EXPECT_EQ(Names(site->GetDescendants(false)), (TNames{"Lobby", "Wing", "Lab", "Store"}));
    EXPECT_EQ(Names(site->SelectRooms()), (TNames{"Lobby", "Lab", "Store"}));
    // A single room selects itself, so callers can treat rooms and groups alike.
    EXPECT_EQ(Names(Room("Lab")->SelectRooms()), TNames{"Lab"});

    TClient b(ConnectionString());
    Start(b);
    TRoomGroup* bSite = RoomGroup("Site");
    EXPECT_EQ(bSite->GetParentGroup(), nullptr);
    EXPECT_EQ(Names(bSite->GetDescendants(true)), (TNames{"Lobby", "Lab", "Store"}));
    TRoom* lab = Room("Lab");
    EXPECT_TRUE(lab->GetFreeAccessEnabled());
    ASSERT_NE(lab->GetFreeAccessSchedule(), nullptr);
    EXPECT_EQ(lab->GetFreeAccessSchedule()->GetName(), "Nights");
    // Compared with the first value: the attempt to move the start by half a day left it as it
    // was, in the storage too.
    EXPECT_TRUE(SameDateTime(lab->GetFreeAccessStartDate(), created))
        << "a later time on the same day is ignored";
    EXPECT_TRUE(lab->IsChildOf(bSite));
    EXPECT_FALSE(lab->IsChildOf(nullptr));
    // Null stands for the top level: Site has no parent and counts as its child, while Lab, which
    // lies in a group, does not.
    EXPECT_TRUE(bSite->IsChildOf(nullptr));
    EXPECT_FALSE(lab->IsChildOf(lab));

    const int32_t vault = Rooms->IndexByName("Vault");
    EXPECT_EQ(Rooms->IndexOfSeparateRoom(Door("Vault door"), 0), vault);
    // The second argument is where the search starts. Starting one place behind Vault misses it,
    // and a start beyond the end of the list gives -1 as well, not an error.
    EXPECT_EQ(Rooms->IndexOfSeparateRoom(Door("Vault door"), vault + 1), -1);
    EXPECT_EQ(Rooms->IndexOfSeparateRoom(Door("Store door"), 0), -1) << "its way out is another door";
    EXPECT_EQ(Rooms->IndexOfSeparateRoom(Door("Vault door"), Rooms->GetCount() + 3), -1);

    TRoomSet* chosen = nullptr;
    b.InTransaction([&] {
        chosen = TRoomSet::Create(nullptr, false);
        chosen->SetStorage(b.Storage);
        // The set holds the group Wing and no room directly, so a room found in it below can have
        // been found only through the group.
        chosen->Add(RoomGroup("Wing"));
    });
    EXPECT_TRUE(chosen->IsContainRoomOrGroupWithRoom(lab));
    EXPECT_TRUE(chosen->IsContainRoomOrGroupWithRoom(RoomGroup("Wing")));
    // Lobby lies in Site but not in Wing. Site is not found either: the test looks for a group
    // that contains the object asked for, not for one inside it.
    EXPECT_FALSE(chosen->IsContainRoomOrGroupWithRoom(Room("Lobby")));
    EXPECT_FALSE(chosen->IsContainRoomOrGroupWithRoom(bSite));
    EXPECT_TRUE(chosen->IsIntersectedWith(bSite, false, false, true)) << "Wing lies inside Site";
    // Null gives false even with all three flags on.
    EXPECT_FALSE(chosen->IsIntersectedWith(nullptr, true, true, true));
    // Lab is not an item of the set itself, and with only the first flag on its place inside Wing
    // does not count.
    EXPECT_FALSE(TRoomSet::IsSetIntersectedWith(chosen, lab, true, false, false));
}
