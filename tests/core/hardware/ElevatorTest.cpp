/*
 * Tests elevators as groups of floors that are doors in their own right: how floors are named and
 * captioned, how an elevator takes a controller and gives it up, and what goes when it is deleted.
 * Each test changes the model inside transactions, then reads the outcome from the elevator, from
 * Doors and from the controller's access points, so that both ends of a link are compared.
 * Refusals are checked by their message text and by the unchanged state afterwards.
 */
#include "DoorFixture.h"

#include "core/hardware/Elevator.h"

using namespace kord;
using namespace kord::test;

namespace {

using TStrings = std::vector<std::string>;

class ElevatorTest : public DoorModelTest {
protected:
    void SetUp() override {
        DoorModelTest::SetUp();
        InTransaction([&] { Elevators = NewCollection<TModelSet>(true, _Elevator); });
    }
    void TearDown() override {
        // Cleared before the base teardown, in the reverse order of SetUp, so that the pointer
        // does not outlast the model it refers to.
        Elevators = nullptr;
        DoorModelTest::TearDown();
    }

    // Creates the elevator and sets its floor count in one transaction, so a caller gets it with
    // its floors already in place.
    TElevator* AddElevator(const std::string& name, int32_t floors = 2) {
        TElevator* elevator = nullptr;
        InTransaction([&] {
            elevator = TModelObject::Create<TElevator>(Elevators, name);
            elevator->SetFloorCount(floors);
        });
        return elevator;
    }
    static TStrings FloorNames(const TElevator* elevator) { return Names(*elevator->GetFloors()); }
};

TEST_F(ElevatorTest, ANewElevatorHasTwoNamedFloorsAmongTheDoors) {
    TElevator* lift = AddElevator("Lift");
    EXPECT_EQ(FloorNames(lift), (TStrings{"Lift - output 01", "Lift - output 02"}));
    EXPECT_EQ(lift->GetFloorSelectionTimeout(), 5);
    TFloor* first = lift->GetFloor(0);
    // The floor is itself the door: looking it up by name among the doors gives the same object,
    // not a copy.
    EXPECT_EQ(Doors->GetItemByName("Lift - output 01"), first);
    EXPECT_EQ(first->GetEntrance()->GetName(), "Lift - output 01");
    EXPECT_EQ(first->GetElevator(), lift);
    EXPECT_EQ(first->GetDoorType(), dtOneSided);
    // The setter raises nothing for a floor; the type simply stays as it was.
    InTransaction([&] { first->SetDoorType(dtTwoSided); });
    EXPECT_EQ(first->GetDoorType(), dtOneSided) << "floors stay one-sided";
    // The list changes only through the floor count.
    EXPECT_EQ(MessageOf([&] { InTransaction([&] { lift->GetFloors()->Delete(first); }); }),
              "Cannot delete Floor");
    EXPECT_EQ(lift->GetFloorCount(), 2);
}

TEST_F(ElevatorTest, FloorsWithGeneratedNamesFollowTheElevatorsName) {
    TElevator* lift = AddElevator("Lift", 3);
    // Roof no longer follows the generated pattern, so renaming the elevator passes it by. The
    // third floor keeps its own number, 03, because numbers come from the position and not from a
    // count of generated names.
    InTransaction([&] { lift->GetFloor(1)->SetName("Roof"); });
    InTransaction([&] { lift->SetName("Hall"); });
    EXPECT_EQ(FloorNames(lift), (TStrings{"Hall - output 01", "Roof", "Hall - output 03"}));
    EXPECT_EQ(lift->GetFloor(1)->GetEntrance()->GetName(), "Roof");
    // A name another door has already is made unique.
    AddDoor("Spare - output 01");
    EXPECT_EQ(FloorNames(AddElevator("Spare", 1)), (TStrings{"Spare - output 01[1]"}));
}

TEST_F(ElevatorTest, FloorCaptionsCountRelayModulesOfEight) {
    TElevator* lift = AddElevator("Lift", 10);
    // Modules count from 0 and relays from 1: index 9 gives module 9 / 8 = 1 and relay 9 % 8 + 1 =
    // 2, hence RM1-R2.
    const std::pair<int32_t, const char*> cases[] = {
        {0, "RM0-R1"}, {7, "RM0-R8"}, {8, "RM1-R1"}, {9, "RM1-R2"}};
    for (auto [index, caption] : cases) {
        EXPECT_EQ(lift->GetFloor(index)->GetFloorIndex(), index);
        EXPECT_EQ(lift->GetFloor(index)->GetFloorCaption(), caption);
    }
}

TEST_F(ElevatorTest, AnElevatorTakesAFreeElevatorMasterFloorByFloor) {
    // Four access points for three floors leave one free, which the later growth to four floors
    // uses.
    TController* master = AddController("Tessornet_Lift", Driver(ElevatorMasterType, 4, 0));
    TElevator* lift = AddElevator("Lift", 3);
    InTransaction([&] { lift->SetController(master); });
    for (int32_t k = 0; k < 3; ++k) {
        EXPECT_EQ(lift->GetFloor(k)->GetController(), master);
        EXPECT_EQ(lift->GetFloor(k)->GetPhysicalEntrance(), master->GetAccessPoints(k)) << k;
    }
    EXPECT_EQ(master->FloorCount(), 3);
    EXPECT_EQ(master->GetAccessPoints(0)->GetOpenTime(), 5) << "the floor selection timeout";
    // the timeout becomes the open time: one that no controller holds is refused as it is
    EXPECT_EQ(MessageOf([&] { InTransaction([&] { lift->SetFloorSelectionTimeout(300); }); }),
              "Open time must lie between 0 and 255");
    EXPECT_EQ(lift->GetFloorSelectionTimeout(), 5);
    // A negative timeout is accepted, unlike 300, and switches off the open time control of the
    // access point.
    InTransaction([&] { lift->SetFloorSelectionTimeout(-1); });
    EXPECT_FALSE(master->GetAccessPoints(0)->GetIsControlOpenTime());

    // Fewer floors: the last one leaves its access point, the elevator stays.
    InTransaction([&] { lift->SetFloorCount(2); });
    EXPECT_EQ(lift->GetController(), master);
    EXPECT_EQ(master->GetAccessPoints(2)->GetPhysicalDoor(), nullptr);
    EXPECT_EQ(Doors->GetItemByName("Lift - output 03"), nullptr);
    EXPECT_EQ(master->FloorCount(), 2);
    // More floors join the controller.
    InTransaction([&] { lift->SetFloorCount(4); });
    EXPECT_EQ(lift->GetFloor(3)->GetPhysicalEntrance(), master->GetAccessPoints(3));

    // A floor taken out of the controller's doors takes the whole elevator along.
    InTransaction([&] { master->GetDoors()->Delete(lift->GetFloor(1)); });
    EXPECT_EQ(lift->GetController(), nullptr);
    EXPECT_EQ(master->GetDoorsCount(), 0);
    for (int32_t k = 0; k < 4; ++k)
        EXPECT_EQ(master->GetAccessPoints(k)->GetPhysicalDoor(), nullptr) << k;
    EXPECT_EQ(master->FloorCount(), 0);
}

TEST_F(ElevatorTest, AnUnsuitableControllerIsRefused) {
    // Each controller fails for one reason: the first has 2 access points for 3 floors, the second
    // already serves another elevator although it has points to spare, and the third has a driver
    // of another type.
    TController* small = AddController("Tessornet_Small", Driver(ElevatorMasterType, 2, 0));
    TController* used = AddController("Tessornet_Used", Driver(ElevatorMasterType, 4, 0));
    TController* panel = AddController("Tessornet_01", Driver(DravoType, 4, 0));
    AddElevator("Other", 1);
    InTransaction([&] { Elevators->GetItemsAs<TElevator>(0)->SetController(used); });
    TElevator* lift = AddElevator("Lift", 3);
    for (TController* controller : {small, used, panel}) {
        SCOPED_TRACE(controller->GetName());
        // ValidateController answers without raising, while SetController raises for the same
        // controllers and leaves the elevator unattached.
        EXPECT_FALSE(lift->ValidateController(controller));
        EXPECT_EQ(MessageOf([&] { InTransaction([&] { lift->SetController(controller); }); }),
                  "Cannot assign elevator to control panel");
        EXPECT_EQ(lift->GetController(), nullptr);
    }
}

TEST_F(ElevatorTest, ADeletedElevatorDeletesItsFloors) {
    TController* master = AddController("Tessornet_Lift", Driver(ElevatorMasterType, 4, 0));
    TElevator* lift = AddElevator("Lift", 2);
    InTransaction([&] { lift->SetController(master); });
    InTransaction([&] { lift->Destroy(); });
    // The floors were the only doors, so an empty collection shows that they went with the
    // elevator, and the controller must keep no link to them.
    EXPECT_EQ(Doors->GetCount(), 0);
    EXPECT_EQ(master->GetDoorsCount(), 0);
    EXPECT_EQ(master->GetAccessPoints(0)->GetPhysicalDoor(), nullptr);
}

} // namespace
