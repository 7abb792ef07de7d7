/*
 * Checks that destroying a door, a room or a room group also removes it from the objects that
 * referred to it. The fixture makes the four global collections anew for each test; a test then
 * builds a small model in one transaction, destroys an object in another, and reads the sets of
 * the survivors. The checks before a deletion matter as much as those after it: they show that the
 * link existed, so that an empty list later means removal.
 */
#include "support/ModelFixture.h"

#include "core/access/DoorGroup.h"
#include "core/access/RoomGroup.h"

using namespace kord;
using namespace kord::test;

namespace {

using TNames = std::vector<std::string>;

// Deletions in the in-memory storage: what goes must leave every room, group and lookup that held it.
class AccessTest : public ModelTest {
protected:
    void SetUp() override {
        ModelTest::SetUp();
        InTransaction([&] {
            Doors = NewCollection<TDoorSet>(true, _Door);
            DoorGroups = NewCollection<TDoorGroupSet>(true, _DoorGroup);
            Rooms = NewCollection<TRoomSet>(true, _Room);
            RoomGroups = NewCollection<TRoomGroupSet>(true, _RoomGroup);
        });
    }
    // The globals are cleared before the base teardown, so that none of them still points to a
    // collection of the finished test.
    void TearDown() override {
        Doors = nullptr;
        DoorGroups = nullptr;
        Rooms = nullptr;
        RoomGroups = nullptr;
        ModelTest::TearDown();
    }

    // Two-sided, so that each door has an exit to follow as well as an entrance. Both tests call
    // this inside a transaction, since it creates and changes a model object.
    static TDoor* NewDoor(const std::string& name) {
        TDoor* door = TModelObject::Create<TDoor>(Doors, name);
        door->SetDoorType(dtTwoSided);
        return door;
    }
};

} // namespace

// The door is held in three ways: by a room, by the room group above that room, and by a door
// group. One Destroy has to undo all of them, on the entrance and the exit side.
TEST_F(AccessTest, ADeletedDoorLeavesItsRoomsAndGroups) {
    TDoor* main = nullptr;
    TRoom* hall = nullptr;
    TRoomGroup* floor = nullptr;
    TDoorGroup* ground = nullptr;
    InTransaction([&] {
        main = NewDoor("Main");
        hall = TModelObject::Create<TRoom>(Rooms, "Hall");
        floor = TModelObject::Create<TRoomGroup>(RoomGroups, "Floor");
        hall->SetParentGroup(floor);
        hall->GetEntrances()->Add(main->GetEntrance());
        ground = TModelObject::Create<TDoorGroup>(DoorGroups, "Ground");
        main->SetParentGroup(ground);
    });
    // The floor was never given the entrance itself; it has it through Hall, its child. These two
    // are assertions because the empty lists below would prove nothing if the links had not been
    // there.
    ASSERT_EQ(Names(*floor->GetEntrances()), TNames{"Entrance of Main"});
    ASSERT_EQ(ground->GetEntrance()->GetLinkedAccessPoints()->GetCount(), 1);
    InTransaction([&] { main->Destroy(); });
    EXPECT_EQ(Names(*hall->GetEntrances()), TNames{});
    EXPECT_EQ(Names(*hall->GetExits()), TNames{});
    EXPECT_EQ(Names(*floor->GetEntrances()), TNames{});
    EXPECT_EQ(Names(*floor->GetExits()), TNames{});
    EXPECT_EQ(ground->GetChildren()->GetCount(), 0);
    EXPECT_EQ(ground->GetEntrance()->GetLinkedAccessPoints()->GetCount(), 0);
    EXPECT_EQ(ground->GetExit()->GetChildren()->GetCount(), 0);
}

// Destroys a room first and then the group above the other room, and looks each time at the site
// two levels up as well as at the direct neighbours.
TEST_F(AccessTest, ADeletedRoomOrGroupLeavesTheLookupsAndTheGroupsAbove) {
    TDoor *main = nullptr, *back = nullptr;
    TRoom *hall = nullptr, *office = nullptr;
    TRoomGroup *wing = nullptr, *site = nullptr;
    InTransaction([&] {
        main = NewDoor("Main");
        back = NewDoor("Back");
        hall = TModelObject::Create<TRoom>(Rooms, "Hall");
        office = TModelObject::Create<TRoom>(Rooms, "Office");
        hall->GetEntrances()->Add(main->GetEntrance());
        office->GetEntrances()->Add(back->GetEntrance());
        site = TModelObject::Create<TRoomGroup>(RoomGroups, "Site");
        wing = TModelObject::Create<TRoomGroup>(RoomGroups, "Wing");
        wing->SetParentGroup(site);
        hall->SetParentGroup(wing);
        office->SetParentGroup(wing);
    });
    // Asked before the deletion, so that the lookup is known to hold Hall and a stale answer would
    // show afterwards.
    ASSERT_EQ(Rooms->GetRoomByEntrance(main->GetEntrance()), hall);
    InTransaction([&] { hall->Destroy(); });
    EXPECT_EQ(Rooms->GetRoomByEntrance(main->GetEntrance()), nullptr);
    // Main went with Hall; Back remains, reaching Site from Office through Wing.
    EXPECT_EQ(Names(*site->GetEntrances()), TNames{"Entrance of Back"});
    TRoom* yard = nullptr;
    InTransaction([&] {
        yard = TModelObject::Create<TRoom>(Rooms, "Yard");
        yard->GetEntrances()->Add(main->GetEntrance());
    });
    // The door outlived its room, and its entrance can be given to a new one: the lookup answers
    // with Yard, not with the destroyed Hall.
    EXPECT_EQ(Rooms->GetRoomByEntrance(main->GetEntrance()), yard);

    // A deleted group lets its children go and takes its area out of the group above.
    InTransaction([&] { wing->Destroy(); });
    // Office itself survives and becomes a room without a group. Site loses Back's points although
    // Office still has them, because the way up led through Wing.
    EXPECT_EQ(office->GetParentGroup(), nullptr);
    EXPECT_EQ(Names(*site->GetEntrances()), TNames{});
    EXPECT_EQ(Names(*site->GetExits()), TNames{});
    EXPECT_EQ(site->GetChildren()->GetCount(), 0);
}
