/*
 * Checks how doors between rooms become antipassback zones and the passes between them, for each
 * master controller's minihost and for the site as a whole. Most tests build masters, child
 * controllers, rooms and doors, and then construct a TAntipassbackConfiguration, from which
 * minihosts, controller data and neighbourhoods are read; two fill a TAPB_Minihost by hand
 * instead. A master has to be made before its children, because AddChild looks up the port that
 * AddMaster stored, and the doors have to be in place before the configuration is constructed.
 */
#include "DoorFixture.h"

#include "core/access/Room.h"
#include "core/hardware/AntipassbackConfiguration.h"
#include "core/hardware/Port.h"
#include "core/hardware/Reader.h"

using namespace kord;
using namespace kord::test;

namespace {

class AntipassbackTest : public DoorModelTest {
protected:
    void SetUp() override {
        DoorModelTest::SetUp();
        InTransaction([&] { Rooms = NewCollection<TRoomSet>(true, _Room); });
    }
    void TearDown() override {
        Rooms = nullptr;
        DoorModelTest::TearDown();
    }

    // A controller that groups the controllers on its bus: a minihost in global mode.
    TController* AddMaster(const std::string& name) {
        // The doSupportGroups option is what sets a master's driver apart from a child's, which is
        // made with 0.
        TController* master = AddController(name, Driver(DravoType, 2, doSupportGroups));
        InTransaction([&] { Buses[master] = TPort::Create(master, "RS 485"); });
        return master;
    }
    TController* AddChild(const std::string& name, TController* master, int32_t typeCode = DravoType) {
        TController* child = nullptr;
        // Counted over all masters of a test, so no two children share an address.
        const int32_t address = ++Address;
        InTransaction([&] {
            // Buses.at throws for a controller that did not come from AddMaster, where the index
            // operator would quietly add a null port.
            child = TController::Create(Devices, name, Driver(typeCode, 4, 0), Buses.at(master), address,
                                        address, 0x0105);
        });
        return child;
    }
    TRoom* AddRoom(const std::string& name) {
        TRoom* room = nullptr;
        InTransaction([&] { room = TModelObject::Create<TRoom>(Rooms, name); });
        return room;
    }
    // A door of the controller leading from one room into another (none: the outside).
    TPhysicalDoor* AddPassage(const std::string& name, TController* controller, TRoom* from, TRoom* to,
                              TAntipassbackType antipassback, TDoorType type = dtOneSided) {
        TPhysicalDoor* door = AddDoor(name, type, controller);
        InTransaction([&] {
            door->SetAntipassback(antipassback);
            // The door's one entrance point is listed among the entrances of the room it leads to
            // and the exits of the room it leaves, and this is what links the two rooms. For a
            // null room nothing is added, and that side of the door is the outside.
            if (to) to->GetEntrances()->Add(door->GetEntrance());
            if (from) from->GetExits()->Add(door->GetEntrance());
        });
        return door;
    }

    static bool SameZone(const TAPB_Minihost& minihost, TRoom* a, TRoom* b) {
        // Either room may be null here and in Passable; the outside then has a zone like a room.
        return minihost.GetRoomZone(a) == minihost.GetRoomZone(b);
    }
    static bool Passable(const TAPB_Minihost& minihost, TRoom* a, TRoom* b) {
        // True only when passes exist in both directions. A false result therefore says that at
        // least one is missing, not that both are.
        return ZoneSetContains(minihost.GetZonePasses(minihost.GetRoomZone(a)), minihost.GetRoomZone(b)) &&
               ZoneSetContains(minihost.GetZonePasses(minihost.GetRoomZone(b)), minihost.GetRoomZone(a));
    }

    std::map<TController*, TPort*> Buses;
    int32_t Address = 0;
};

TEST_F(AntipassbackTest, DoorsWithoutAntipassbackJoinRoomsAndPerimeterOnlyKeepsPassesToTheOutside) {
    struct TCase {
        const char* what;
        TAntipassbackType inner;
        bool perimeterOnly;
        bool lobbyIsOffice;
        int32_t zones;
    };
    // The outside counts as a zone. A plain inner door leaves the outside and one joint zone, 2;
    // an inner door with antipassback separates lobby and office, 3; with perimeter only, that
    // same door no longer separates them, and it is 2 again.
    const TCase cases[] = {
        {"no antipassback inside", apbNone, false, true, 2},
        {"antipassback inside", apbCommon, false, false, 3},
        {"perimeter only", apbCommon, true, true, 2},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.what);
        // Only doors and rooms are cleared between the cases. The controllers stay, which is why
        // their names carry the name of the case.
        InTransaction([&] {
            Doors->Clear();
            Rooms->Clear();
        });
        TController* master = AddMaster(std::string("Tessornet_01 ") + c.what);
        TController* child = AddChild(std::string("Tessornet_02 ") + c.what, master);
        TRoom* lobby = AddRoom("Lobby");
        TRoom* office = AddRoom("Office");
        AddPassage("Front", child, nullptr, lobby, apbCommon);
        AddPassage("Office door", child, lobby, office, c.inner);

        TAntipassbackConfiguration configuration(c.perimeterOnly, nullptr);
        const TAPB_Minihost* minihost = configuration.GetMinihosts().GetMinihostItem(master);
        ASSERT_NE(minihost, nullptr);
        EXPECT_EQ(minihost->GetZoneCount(), c.zones);
        EXPECT_EQ(SameZone(*minihost, lobby, office), c.lobbyIsOffice);
        EXPECT_TRUE(Passable(*minihost, nullptr, lobby));
        EXPECT_FALSE(SameZone(*minihost, nullptr, lobby));
        // Rooms in one zone have no border between them, so a pass is looked for only when the
        // zones differ.
        if (!c.lobbyIsOffice) {
            EXPECT_TRUE(Passable(*minihost, lobby, office));
        }
    }
}

TEST_F(AntipassbackTest, AMergeAfterAPassKeepsThePassBetweenTheSameRooms) {
    TController* master = AddMaster("Tessornet_01");
    TController* child = AddChild("Tessornet_02", master);
    TRoom* corridor = AddRoom("Corridor");
    TRoom* office = AddRoom("Office");
    TRoom* yard = AddRoom("Yard");
    TRoom* lab = AddRoom("Lab");
    // In this order: two passes first, then a door without antipassback that merges zones below the
    // second pass's.
    AddPassage("A office door", child, corridor, office, apbCommon);
    AddPassage("B lab door", child, yard, lab, apbCommon);
    AddPassage("C yard gate", child, yard, office, apbNone);

    TAntipassbackConfiguration configuration(false, nullptr);
    const TAPB_Minihost& minihost = *configuration.GetMinihosts().GetMinihostItem(master);
    // Four rooms and no door to the outside: the corridor, the office together with the yard, and
    // the lab make 3 zones.
    EXPECT_EQ(minihost.GetZoneCount(), 3);
    EXPECT_TRUE(SameZone(minihost, office, yard));
    EXPECT_TRUE(Passable(minihost, corridor, office));
    EXPECT_TRUE(Passable(minihost, yard, lab));
    // Corridor and lab both border on the merged zone, but no door joins them directly. The merge
    // must not turn two passes in a row into one.
    EXPECT_FALSE(Passable(minihost, corridor, lab));
    // No pass leads to a zone that the merge removed.
    for (int32_t zone = 0; zone < minihost.GetZoneCount(); ++zone)
        for (int32_t target = minihost.GetZoneCount(); target < 256; ++target)
            ASSERT_FALSE(ZoneSetContains(minihost.GetZonePasses(zone), target)) << zone << " " << target;
}

TEST_F(AntipassbackTest, ExternalZonesAreTheZonesNearerToTheSecondRoom) {
    TRoom* a = AddRoom("A");
    TRoom* b = AddRoom("B");
    TRoom* c = AddRoom("C");
    TAPB_Minihost minihost;
    minihost.AddPass(a, b);
    minihost.AddPass(b, c);
    // Builds the expected set from the zones the rooms really have, so the test does not depend on
    // how zones are numbered.
    auto zonesOf = [&](std::initializer_list<TRoom*> rooms) {
        TAPBLocalZones zones = EmptyAPBLocalZones;
        for (TRoom* room : rooms)
            ZoneSetInclude(zones, minihost.GetRoomZone(room));
        return zones;
    };
    TAPBLocalZones zones;
    // The rooms form the chain A, B, C. Going from B to C, only C lies ahead; going from A to B, C
    // lies behind B and belongs to the set as well.
    minihost.GetExternalZones(b, c, zones);
    EXPECT_EQ(zones, zonesOf({c}));
    minihost.GetExternalZones(a, b, zones);
    EXPECT_EQ(zones, zonesOf({b, c}));
    // No pass to the outside was added, so the null room is unknown to this minihost and is
    // refused. Likewise three rooms have the indexes 0 to 2, and 3 is the first one past them.
    EXPECT_THROW(minihost.GetExternalZones(a, nullptr, zones), EAssertionFailed);
    EXPECT_THROW(minihost.GetRoom(3), EAssertionFailed);
}

TEST_F(AntipassbackTest, AMinihostRefusesA256thRoomInsteadOfWritingPastItsTables) {
    TController* master = AddMaster("Tessornet_01");
    std::vector<TRoom*> rooms;
    InTransaction([&] {
        for (int32_t i = 0; i < 256; ++i)
            rooms.push_back(TModelObject::Create<TRoom>(Rooms, "Room " + std::to_string(i)));
    });
    // The master is given so that its name can appear in the message checked below.
    TAPB_Minihost minihost(master);
    // Rooms added without a pass or a merge stay in zones of their own, so 255 rooms also make 255
    // zones.
    for (int32_t i = 0; i < 255; ++i)
        minihost.AddRoom(rooms[i]);
    EXPECT_EQ(MessageOf([&] { minihost.AddPass(rooms[255], rooms[0]); }),
              "The antipassback zones of \"Tessornet_01\" hold more than 255 rooms; merge rooms or split the "
              "controllers");
    // The refused pass joined a new room to a known one. Neither count may have grown and the new
    // room must not be known, so the refusal comes before anything is stored.
    EXPECT_EQ(minihost.GetRoomCount(), 255);
    EXPECT_EQ(minihost.GetZoneCount(), 255);
    EXPECT_FALSE(minihost.HasRoom(rooms[255]));
}

TEST_F(AntipassbackTest, TheRoomLimitCountsPerMinihostNotAcrossTheWholeSite) {
    // Three minihosts of 100 rooms each, every two joined by a door without antipassback: 300 rooms in
    // all, which only the global map (loaded by no controller) holds together.
    std::vector<TController*> masters;
    for (int32_t m = 0; m < 3; ++m) {
        masters.push_back(AddMaster("Tessornet_0" + std::to_string(m + 1)));
        std::vector<TRoom*> rooms;
        InTransaction([&] {
            for (int32_t i = 0; i < 100; ++i)
                rooms.push_back(TModelObject::Create<TRoom>(Rooms, "Room " + std::to_string(m) + "." +
                                                                       std::to_string(i)));
        });
        TController* child = nullptr;
        for (int32_t door = 0; door < 50; ++door) {
            // A new child takes over at doors 0, 4, 8 and so on up to 48. That gives 13 children
            // per master, none with more than four doors.
            if (door % 4 == 0)
                child = AddChild("Tessornet_" + std::to_string(m + 1) + "." + std::to_string(door),
                                 masters.back());
            // Door n joins rooms 2n and 2n + 1, so door 49 takes rooms 98 and 99. All 100 rooms
            // are used once, and the 50 pairs become 50 zones.
            AddPassage("Door " + std::to_string(m) + "." + std::to_string(door), child, rooms[2 * door],
                       rooms[2 * door + 1], apbNone);
        }
    }

    TAntipassbackConfiguration configuration(false, nullptr);
    // The global map has to take in 3 x 100 rooms and 3 x 50 zones without raising, though the
    // room count is above the 255 a single minihost may hold.
    EXPECT_EQ(configuration.GetGlobalMinihost().GetRoomCount(), 300);
    EXPECT_EQ(configuration.GetGlobalMinihost().GetZoneCount(), 150);
    for (TController* master : masters) {
        const TAPB_Minihost* minihost = configuration.GetMinihosts().GetMinihostItem(master);
        ASSERT_NE(minihost, nullptr);
        EXPECT_EQ(minihost->GetRoomCount(), 100);
        EXPECT_EQ(minihost->GetZoneCount(), 50);
    }
    // No door here has antipassback, and no controller gets zone data.
    EXPECT_EQ(configuration.GetControllerData().GetCount(), 0);
}

TEST_F(AntipassbackTest, ATwoSidedDoorOnBothAccessPointsLoadsItsZonesByItsEntranceReader) {
    for (const bool swapped : {false, true}) {
        SCOPED_TRACE(swapped ? "entrance read by reader 1" : "entrance read by reader 0");
        InTransaction([&] {
            Doors->Clear();
            Rooms->Clear();
        });
        // The controllers of the first pass remain, so those of the second need names of their
        // own.
        const std::string suffix = swapped ? " swapped" : "";
        TController* master = AddMaster("Tessornet_01" + suffix);
        TController* child = AddChild("Tessornet_02" + suffix, master, KessaType);
        TRoom* hall = AddRoom("Hall");
        TRoom* office = AddRoom("Office");
        TPhysicalDoor* door = AddPassage("Office door", child, hall, office, apbCommon, dtTwoSided);
        ASSERT_EQ(Points(door), (std::pair<std::string, std::string>{"0", "1"}));
        // Hands the door's entrance to reader 1, so that the two readers exchange their sides of
        // the door.
        if (swapped)
            InTransaction([&] { child->GetReaders(1)->SetAccessPoint(door->GetPhysicalEntrance()); });
        // Makes sure that the exchange took place. Otherwise the second pass could repeat the
        // first without anyone noticing.
        ASSERT_EQ(door->GetPhysicalEntrance()->GetReader() == child->GetReaders(1), swapped);

        TAntipassbackConfiguration configuration(false, nullptr);
        const TAPB_Minihost& minihost = *configuration.GetMinihosts().GetMinihostItem(master);
        ASSERT_TRUE(configuration.GetControllerData().ControllerIncludedInAPB(child));
        const TAPBControllerData& data = configuration.GetControllerData().GetItemByController(child);
        const uint8_t entered = minihost.GetRoomZone(office), left = minihost.GetRoomZone(hall);
        // The 0 and 1 in the field names follow the readers, not the sides of the door. Normally
        // reader 0 leads from the hall into the office and reader 1 back; after the exchange
        // reader 0 leads into the hall, so all four values change places.
        EXPECT_EQ(data.ToZone0, swapped ? left : entered);
        EXPECT_EQ(data.FromZone0, swapped ? entered : left);
        EXPECT_EQ(data.ToZone1, swapped ? entered : left);
        EXPECT_EQ(data.FromZone1, swapped ? left : entered);
    }
}

TEST_F(AntipassbackTest, MinihostsShareTheZonesOfCommonRoomsAndControllersWithoutAParentTakeNoPart) {
    TController* east = AddMaster("Tessornet_01");
    TController* west = AddMaster("Tessornet_02");
    TController* eastDoors = AddChild("Tessornet_03", east);
    TController* westDoors = AddChild("Tessornet_04", west);
    // Made without a bus, so it has no master above it.
    TController* alone = AddController("Tessornet_05", Driver(DravoType, 4, 0));
    TRoom* atrium = AddRoom("Atrium");
    TRoom* hall = AddRoom("Hall");
    TRoom* office = AddRoom("Office");
    TRoom* store = AddRoom("Store");
    AddPassage("East office", eastDoors, hall, office, apbCommon);
    // West merges the atrium with the hall; east never sees the atrium.
    AddPassage("West arch", westDoors, atrium, hall, apbNone);
    AddPassage("West store", westDoors, hall, store, apbCommon);
    // Gives the lone controller a door with antipassback, so that it is left out for want of a
    // parent and not for want of doors.
    AddPassage("Store of the lone controller", alone, store, office, apbCommon);

    TAntipassbackConfiguration configuration(false, nullptr);
    EXPECT_EQ(configuration.GetMinihosts().GetCount(), 2);
    EXPECT_FALSE(configuration.GetControllerData().ControllerIncludedInAPB(alone));
    EXPECT_TRUE(configuration.GetControllerData().ControllerIncludedInAPB(eastDoors));

    const TAPB_Minihost& eastZones = *configuration.GetMinihosts().GetMinihostItem(east);
    const TAPB_Minihost& westZones = *configuration.GetMinihosts().GetMinihostItem(west);
    uint8_t zone = 0;
    // East has no door to the atrium, but west puts it in one zone with the hall, which east does
    // know. The answer is therefore east's own zone of the hall.
    ASSERT_TRUE(configuration.GetRoomZoneForMinihost(east, atrium, zone));
    EXPECT_EQ(zone, eastZones.GetRoomZone(hall));
    // West keeps the store in a zone apart from the hall, and east knows no room of that zone, so
    // there is nothing to translate it to.
    EXPECT_FALSE(configuration.GetRoomZoneForMinihost(east, store, zone));
    // A child controller is no minihost, even though one of its own doors leads out of the hall.
    EXPECT_FALSE(configuration.GetRoomZoneForMinihost(eastDoors, hall, zone));

    // The hall is the one room both know: one neighbourhood each way.
    const TContainer_APB_Neighbourhood& neighbourhoods = configuration.GetNeighbourhoods();
    int32_t index = -1;
    // The zones are given in the order of the controllers, each numbered by its own minihost, so
    // the reverse entry exchanges both pairs.
    EXPECT_TRUE(neighbourhoods.IsContain(east, west, eastZones.GetRoomZone(hall), westZones.GetRoomZone(hall),
                                         index));
    EXPECT_TRUE(neighbourhoods.IsContain(west, east, westZones.GetRoomZone(hall), eastZones.GetRoomZone(hall),
                                         index));
    // Exactly the two entries found above, which makes 2 the first index past the end.
    EXPECT_EQ(neighbourhoods.GetCount(), 2);
    EXPECT_THROW(neighbourhoods.GetItem(2), EAssertionFailed);
}

} // namespace
