/*
 * Checks that doors, elevators and reader devices keep their links when they are stored by one
 * client and loaded by another. The first client builds the model and is closed, and the second
 * starts on the same database and finds the objects by name. Root and the collection pointers are
 * shared by both, so Root has to be reset between the clients and initialized again for the
 * second. The loaded model is then changed, to show that its links work and do not merely read
 * correctly.
 */
#include "support/TestClient.h"

#include "TestControllerDriver.h"
#include "core/access/Door.h"
#include "core/access/DoorGroup.h"
#include "core/access/RoomGroup.h"
#include "core/hardware/Controller.h"
#include "core/hardware/Elevator.h"
#include "core/hardware/PhysicalAccessPoint.h"
#include "core/hardware/PhysicalDoor.h"
#include "core/hardware/Reader.h"
#include "core/hardware/ReaderDevice.h"
#include "core/model/Root.h"

using namespace kord;
using namespace kord::test;

namespace {

class PhysicalDoorStorageTest : public StorageTest {
protected:
    // As a program starts: the root, which finds (or makes) the door, room and device collections.
    static void Start(TClient& client) {
        client.InTransaction([&] { Root().Initialize(*client.Storage); });
    }

    void TearDown() override {
        // Root and the collection pointers outlive the test's clients, so they are cleared before
        // the base teardown and leave nothing behind for the next test.
        Root().Reset();
        Devices = nullptr;
        Doors = nullptr;
        Rooms = nullptr;
        Elevators = nullptr;
        StorageTest::TearDown();
    }

    template <class T>
    static T* Named(TModelSet* set, const std::string& name) {
        // Gives null both for a missing name and for an object of another class, so callers assert
        // the result before using it.
        return dynamic_cast<T*>(set->GetItemByName(name));
    }
};

TEST_F(PhysicalDoorStorageTest, DoorsElevatorsAndReaderDevicesComeBackAttached) {
    auto panelDriver = std::make_shared<TTestControllerDriver>(20, "Dravo62");
    panelDriver->Options = 0;
    auto masterDriver = std::make_shared<TTestControllerDriver>(598, "Tessor RC E");
    // One access point more than the three floors need.
    masterDriver->AccessPoints = 4;
    masterDriver->Options = 0;
    {
        // The block closes this client before the second one opens, so what is compared later has
        // to come from the database.
        TClient a(ConnectionString());
        Start(a);
        a.InTransaction([&] {
            TController* panel =
                TController::Create(Devices, "Tessornet_01", panelDriver, nullptr, 1, 1, 0x0105);
            auto* door = TModelObject::Create<TPhysicalDoor>(Doors, "Main door");
            // The type is set before the controller, so the door asks for two access points when
            // it is attached: point 0 for the entrance and point 1 for the exit.
            door->SetDoorType(dtTwoSided);
            door->SetController(panel);
            door->SetAntipassback(apbCommon);
            door->SetIsTurnstile(true);
            TController* master =
                TController::Create(Devices, "Tessornet_Lift", masterDriver, nullptr, 2, 2, 0x0105);
            auto* lift = TModelObject::Create<TElevator>(Elevators, "Lift");
            // The floors exist before the controller is assigned, so all three are attached
            // together.
            lift->SetFloorCount(3);
            lift->SetController(master);
            TLocalReader::Create(Devices, "Desktop reader", nullptr, nullptr, 0, 0, 0);
        });
        Root().Reset();
    }

    TClient b(ConnectionString());
    Start(b);
    // Looked up anew, because the objects of the first client are gone.
    auto* panel = Named<TController>(Devices, "Tessornet_01");
    auto* door = Named<TPhysicalDoor>(Doors, "Main door");
    ASSERT_NE(panel, nullptr);
    ASSERT_NE(door, nullptr);
    EXPECT_EQ(door->GetController(), panel);
    EXPECT_EQ(door->GetPhysicalEntrance(), panel->GetAccessPoints(0));
    EXPECT_EQ(door->GetPhysicalExit(), panel->GetAccessPoints(1));
    EXPECT_EQ(panel->GetAccessPoints(1)->GetPhysicalDoor(), door);
    EXPECT_EQ(panel->GetAccessPoints(1)->GetName(), door->GetExit()->GetName());
    EXPECT_EQ(door->GetAntipassback(), apbCommon);
    EXPECT_TRUE(door->GetIsTurnstile());
    // The input was never set directly; its usage and connected object follow from the door being
    // a turnstile on this panel.
    EXPECT_EQ(panel->GetInputs(1)->GetUsage(), iuTurnstileSensors);
    EXPECT_EQ(panel->GetInputs(1)->GetConnectedObject(), door);
    ASSERT_EQ(panel->GetDoorsCount(), 1);
    EXPECT_EQ(panel->GetDoor(0), door);

    auto* lift = Named<TElevator>(Elevators, "Lift");
    auto* master = Named<TController>(Devices, "Tessornet_Lift");
    ASSERT_NE(lift, nullptr);
    ASSERT_EQ(lift->GetFloorCount(), 3);
    EXPECT_EQ(lift->GetController(), master);
    EXPECT_EQ(master->FloorCount(), 3);
    EXPECT_EQ(lift->GetFloor(2)->GetElevator(), lift);
    // Index 2 lies in module 0 as its third relay. The caption relies on the floor's position, so
    // it shows that the order was kept.
    EXPECT_EQ(lift->GetFloor(2)->GetFloorCaption(), "RM0-R3");
    EXPECT_EQ(lift->GetFloor(2)->GetPhysicalEntrance(), master->GetAccessPoints(2));

    auto* desk = Named<TLocalReader>(Devices, "Desktop reader");
    ASSERT_NE(desk, nullptr);
    ASSERT_NE(desk->GetReader(), nullptr);
    // The test never created a reader, only its device, and the link back must be there after
    // loading.
    EXPECT_EQ(desk->GetReader()->GetDevice(), desk);

    // Changes of the loaded model keep working: the door leaves, the elevator shrinks.
    b.InTransaction([&] {
        door->SetController(nullptr);
        lift->SetFloorCount(1);
    });
    EXPECT_EQ(panel->GetDoorsCount(), 0);
    // Leaving the controller must also free the input that the turnstile occupied.
    EXPECT_EQ(panel->GetInputs(1)->GetUsage(), iuUnused);
    EXPECT_EQ(master->FloorCount(), 1);
}

} // namespace
