/*
 * Drives doors through being attached to controllers, changing type and being released, and reads
 * the outcome from both ends of the link. Controllers are built on a driver with a chosen type,
 * size and options; doors claim access points when they get a controller, and the changes run
 * inside transactions. The checks then compare the door's physical entrance and exit with the
 * controller's access points, inputs and outputs, because the two sides must agree after every
 * step. Points(door) gives the entrance and exit as index strings, with "-" for a place that holds
 * no access point.
 */
#include "DoorFixture.h"

#include "core/hardware/Reader.h"

using namespace kord;
using namespace kord::test;

namespace {

using TPoints = std::pair<std::string, std::string>;

class PhysicalDoorTest : public DoorModelTest {};

TEST_F(PhysicalDoorTest, AnAttachedDoorServesItsEntranceFromTheFirstFreeAccessPoint) {
    TController* controller = AddController("Tessornet_01", Driver(DravoType, 4, 0));
    TPhysicalDoor* door = AddDoor("Main door", dtOneSided, controller);
    TPhysicalAccessPoint* entrance = controller->GetAccessPoints(0);
    EXPECT_EQ(door->GetController(), controller);
    EXPECT_EQ(door->GetPhysicalEntrance(), entrance);
    EXPECT_EQ(door->GetPhysicalExit(), nullptr);
    EXPECT_EQ(entrance->GetPhysicalDoor(), door);
    EXPECT_EQ(entrance->GetName(), door->GetEntrance()->GetName());
    ASSERT_EQ(controller->GetDoorsCount(), 1);
    EXPECT_EQ(controller->GetDoor(0), door);
    EXPECT_EQ(door->GetCorrespondAccessPoint(entrance), door->GetEntrance());
    EXPECT_EQ(door->GetCorrespondPhysicalAccessPoint(door->GetEntrance()), entrance);
    // Access point 1 exists on the controller but serves no place of this door, so the lookup
    // gives null, not an error.
    EXPECT_EQ(door->GetCorrespondAccessPoint(controller->GetAccessPoints(1)), nullptr);
    EXPECT_EQ(door->GetPhysicalAccessPoint(0), entrance);
    // Index 0 is the entrance. Index 2 lies past the two places a door can have and raises an
    // error.
    EXPECT_EQ(MessageOf([&] { door->GetPhysicalAccessPoint(2); }), "Invalid index");

    // A second two-sided door takes the next two.
    TPhysicalDoor* hall = AddDoor("Hall", dtTwoSided, controller);
    // Point 0 is held by the first door, so the next free ones are used in order: 1 for the
    // entrance and 2 for the exit.
    EXPECT_EQ(Points(hall), (TPoints{"1", "2"}));
    EXPECT_EQ(controller->GetAccessPoints(2)->GetName(), hall->GetExit()->GetName());

    // Renaming the logical point renames the physical one.
    InTransaction([&] { door->GetEntrance()->SetName("Way in"); });
    EXPECT_EQ(entrance->GetName(), "Way in");
}

TEST_F(PhysicalDoorTest, PairedReadersTakeAnEvenAccessPointAndTheOneAfterIt) {
    struct TCase {
        const char* what;
        TControllerDriverOptions options;
        TDoorType type;
        bool accepted;
        TPoints points;
    };
    const TCase cases[] = {
        {"paired, two-sided: (0, 2) and (2, 3) are no pairs", doPairedReaders, dtTwoSided, false, {"-", "-"}},
        {"paired, one-sided", doPairedReaders, dtOneSided, true, {"0", "-"}},
        {"unpaired, two-sided", 0, dtTwoSided, true, {"0", "2"}},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.what);
        // A controller of its own for each case, so points claimed in one case cannot change the
        // next.
        TController* controller =
            AddController(std::string("Tessornet_") + c.what, Driver(DravoType, 4, c.options));
        // Access point 1 is used by another door.
        TPhysicalDoor* other = AddDoor(std::string("Other ") + c.what);
        // SetController by itself would hand this door the first free point, 0. Setting the
        // entrance afterwards moves it to 1 and gives 0 back, which the two asserts below confirm
        // before the real check starts.
        InTransaction([&] {
            other->SetController(controller);
            other->SetPhysicalEntrance(controller->GetAccessPoints(1));
        });
        ASSERT_EQ(controller->GetAccessPoints(1)->GetPhysicalDoor(), other);
        ASSERT_EQ(controller->GetAccessPoints(0)->GetPhysicalDoor(), nullptr);
        TPhysicalDoor* door = AddDoor(std::string("Door ") + c.what, c.type);
        // The check answers without attaching anything. SetController must then come to the same
        // verdict, by succeeding or by raising an error.
        EXPECT_EQ(door->ValidateController(controller, c.type), c.accepted);
        if (c.accepted) {
            InTransaction([&] { door->SetController(controller); });
        } else {
            // The error passes out of the transaction, and the door must come out of it with no
            // controller and no points, as the last two checks of the loop require.
            EXPECT_EQ(MessageOf([&] { InTransaction([&] { door->SetController(controller); }); }),
                      "Cannot assign control panel to door");
        }
        // With point 1 taken, the unpaired two-sided door skips it and gets 0 and 2, while the
        // one-sided door needs just 0.
        EXPECT_EQ(Points(door), c.points);
        EXPECT_EQ(door->GetController(), c.accepted ? controller : nullptr);
    }
}

TEST_F(PhysicalDoorTest, TypeRulesOfTheControllerModels) {
    TController* kessa = AddController("Tessornet_Kessa", Driver(KessaType, 2, 0));
    TController* lift = AddController("Tessornet_Lift", Driver(ElevatorMasterType, 4, 0));
    TController* twoSidedOnly = AddController("Tessornet_586", Driver(586, 2, 0));
    TPhysicalDoor* door = AddDoor("Gate");
    EXPECT_FALSE(door->ValidateController(lift, dtOneSided)) << "elevator masters take floors only";
    EXPECT_FALSE(door->ValidateController(twoSidedOnly, dtOneSided));
    EXPECT_TRUE(door->ValidateController(twoSidedOnly, dtTwoSided));
    EXPECT_TRUE(door->ValidateController(kessa, dtOneSided));
    // Model 77 takes a door only while its access points 0 and 1 are free or the door's own.
    InTransaction([&] { door->SetController(kessa); });
    // The door already holds point 0 here. The check still passes for two sides, as 0 is its own
    // and 1 is free.
    EXPECT_TRUE(door->ValidateController(kessa, dtTwoSided));
    TPhysicalDoor* second = AddDoor("Second gate");
    // Point 1 is still free, but point 0 belongs to the first door, and that is enough to refuse
    // even a one-sided door.
    EXPECT_FALSE(second->ValidateController(kessa, dtOneSided));
    EXPECT_EQ(door->GetController(), kessa) << "a check leaves the door where it was";
}

// Follows a door whose points shift: it starts on 1, point 0 becomes free, and the change to two
// sides lays it out again from the lowest free point. The entrance moves from 1 to 0 and 1 becomes
// the exit, so the settings have to travel with the entrance and not stay on the access point.
TEST_F(PhysicalDoorTest, ATwoSidedDoorTakesASecondAccessPointAndItsEntranceKeepsTheParameters) {
    TController* controller = AddController("Tessornet_01", Driver(DravoType, 3, 0));
    TPhysicalDoor* first = AddDoor("First", dtOneSided, controller);
    TPhysicalDoor* door = AddDoor("Main door", dtOneSided, controller);
    ASSERT_EQ(Points(door), (TPoints{"1", "-"}));
    // Both settings differ from what a fresh access point has, so a copy can be told from a reset.
    // Releasing the first door in the same step frees point 0 for the move below.
    InTransaction([&] {
        door->GetPhysicalEntrance()->SetOpenTime(33);
        door->GetPhysicalEntrance()->SetForcedOpenedAlarmDisabled(true);
        first->SetController(nullptr);
    });
    InTransaction([&] { door->SetDoorType(dtTwoSided); });
    EXPECT_EQ(Points(door), (TPoints{"0", "1"}));
    EXPECT_EQ(door->GetPhysicalEntrance()->GetOpenTime(), 33);
    EXPECT_TRUE(door->GetPhysicalEntrance()->GetForcedOpenedAlarmDisabled());
    // Point 1 held 33 while it was the entrance. 20 is the value a released point goes back to, as
    // the detaching test also shows.
    EXPECT_EQ(door->GetPhysicalExit()->GetOpenTime(), 20)
        << "the old entrance was reset before it became the exit";
    EXPECT_EQ(door->GetPhysicalExit()->GetName(), door->GetExit()->GetName());

    // Going back to one side gives up the exit alone; the entrance stays on point 0.
    InTransaction([&] { door->SetDoorType(dtOneSided); });
    EXPECT_EQ(Points(door), (TPoints{"0", "-"}));
    EXPECT_EQ(controller->GetAccessPoints(1)->GetPhysicalDoor(), nullptr);
    // The point carried the exit's name while in use and returns to its own letter, "B" for index
    // 1.
    EXPECT_EQ(controller->GetAccessPoints(1)->GetName(), "B");
}

// Three ways of parting a door from its controller must have the same effect on the controller: no
// doors, default names and times, and inputs and outputs back to unused.
TEST_F(PhysicalDoorTest, DetachingReleasesTheAccessPointsAndTheirWiring) {
    TController* controller = AddController("Tessornet_01", Driver(DravoType, 2, 0));
    TPhysicalDoor* door = AddDoor("Main door", dtTwoSided, controller);
    // This is the controller's access point 0. It belongs to the controller, not to the door, so
    // the pointer stays good for the whole loop while doors come and go.
    TPhysicalAccessPoint* entrance = door->GetPhysicalEntrance();
    InTransaction([&] {
        entrance->SetOpenTime(45);
        controller->SetInputUsage(controller->GetInputs(0), iuSensor, door);
        controller->SetOutputUsage(controller->GetOutputs(0), ouLock, entrance);
    });
    struct TDetach {
        const char* what;
        std::function<void(TPhysicalDoor*)> detach;
    };
    const TDetach ways[] = {
        {"no controller", [](TPhysicalDoor* d) { d->SetController(nullptr); }},
        {"out of the controller's doors", [&](TPhysicalDoor* d) { controller->GetDoors()->Delete(d); }},
        {"door deleted", [](TPhysicalDoor* d) { d->Destroy(); }},
    };
    for (const TDetach& way : ways) {
        SCOPED_TRACE(way.what);
        TPhysicalDoor* subject = AddDoor(std::string("Door ") + way.what, dtTwoSided);
        InTransaction([&] {
            // Has to come before the next line: the controller has two points and a two-sided door
            // needs both. In the first round this frees the points of the door from the setup; in
            // later rounds that door is already detached.
            door->SetController(nullptr);
            subject->SetController(controller);
            // Wired anew in each round, because the detaching of the round before cleared it.
            controller->SetInputUsage(controller->GetInputs(0), iuSensor, subject);
            controller->SetOutputUsage(controller->GetOutputs(0), ouLock, subject->GetPhysicalEntrance());
            subject->GetPhysicalEntrance()->SetOpenTime(45);
        });
        InTransaction([&] { way.detach(subject); });
        EXPECT_EQ(controller->GetDoorsCount(), 0);
        EXPECT_EQ(entrance->GetPhysicalDoor(), nullptr);
        EXPECT_EQ(entrance->GetName(), "A");
        EXPECT_EQ(entrance->GetOpenTime(), 20);
        EXPECT_EQ(controller->GetInputs(0)->GetUsage(), iuUnused);
        // An unused input is connected to the controller itself, not to null.
        EXPECT_EQ(controller->GetInputs(0)->GetConnectedObject(), controller);
        EXPECT_EQ(controller->GetOutputs(0)->GetUsage(), ouUnused);
        // A destroyed door must not be read any more, so this check is left to the two ways that
        // keep it alive.
        if (std::string(way.what) != "door deleted") {
            EXPECT_EQ(subject->GetController(), nullptr);
        }
    }
}

// The opposite direction: the door outlives its controller, and its links must become null instead
// of pointing at destroyed objects.
TEST_F(PhysicalDoorTest, ADeletedControllerLeavesItsDoorsDetached) {
    TController* controller = AddController("Tessornet_01", Driver(DravoType, 2, 0));
    TPhysicalDoor* door = AddDoor("Main door", dtTwoSided, controller);
    InTransaction([&] { controller->Destroy(); });
    EXPECT_EQ(door->GetController(), nullptr);
    EXPECT_EQ(door->GetPhysicalEntrance(), nullptr);
    EXPECT_EQ(door->GetPhysicalExit(), nullptr);
}

TEST_F(PhysicalDoorTest, PinEnterTimeIsKeptWithin0To255) {
    TPhysicalDoor* door = AddDoor("Main door");
    // Values outside the range are moved to the nearest end and not refused: 300 becomes 255 and
    // -5 becomes 0, while 30 and the limit 255 stay as given.
    for (auto [given, stored] : {std::pair{300, 255}, {-5, 0}, {30, 30}, {255, 255}})
        InTransaction([&] {
            door->SetPinEnterTime(given);
            EXPECT_EQ(door->GetPinEnterTime(), stored) << given;
        });
}

TEST_F(PhysicalDoorTest, ATurnstileWiresTheFirstInputsAndOutputs) {
    auto driver = Driver(DravoType, 2, 0);
    // Six inputs and four outputs, the counts that the loops below walk through.
    driver->InputCaptions = {"I1", "I2", "I3", "I4", "I5", "I6"};
    driver->OutputCaptions = {"O1", "O2", "O3", "O4"};
    TController* controller = AddController("Tessornet_01", driver);
    TPhysicalDoor* door = AddDoor("Turnstile", dtTwoSided, controller);
    // Input 0 is put to use before the door becomes a turnstile, to show that existing wiring is
    // left alone.
    InTransaction([&] { controller->SetInputUsage(controller->GetInputs(0), iuPower, controller); });
    InTransaction([&] { door->SetIsTurnstile(true); });
    EXPECT_EQ(door->GetDoorTypeString(), "Turnstile with impulse control");
    // Expected usage by input index: 0 keeps its power role, and the turnstile's own roles fill 1
    // to 5, with the LEDs on two inputs.
    const TInputUsage inputs[] = {iuPower,         iuTurnstileSensors,
                                  iuTurnstileRte,  iuTurnstileFreePassBlocking,
                                  iuTurnstileLEDs, iuTurnstileLEDs};
    for (int32_t i = 0; i < 6; ++i) {
        EXPECT_EQ(controller->GetInputs(i)->GetUsage(), inputs[i]) << i;
        // The cast gives both branches of the conditional a common type; a controller pointer and
        // a door pointer have none by themselves.
        EXPECT_EQ(controller->GetInputs(i)->GetConnectedObject(),
                  i == 0 ? static_cast<TModelObject*>(controller) : door)
            << i;
        // Shunting is switched on for inputs 2 and 3, the RTE and free pass blocking ones, and
        // stays off for the rest.
        EXPECT_EQ(controller->GetInputs(i)->GetShuntingEnabled(), i == 2 || i == 3) << i;
    }
    const TOutputUsage outputs[] = {ouLock, ouLock, ouTurnstileEmergencyExit, ouTurnstileBlocking};
    // The two locks belong to the entrance and exit points, in that order, while the emergency
    // exit and blocking outputs belong to the controller as a whole.
    const TModelObject* objects[] = {door->GetPhysicalEntrance(), door->GetPhysicalExit(), controller,
                                     controller};
    for (int32_t i = 0; i < 4; ++i) {
        EXPECT_EQ(controller->GetOutputs(i)->GetUsage(), outputs[i]) << i;
        EXPECT_EQ(controller->GetOutputs(i)->GetConnectedObject(), objects[i]) << i;
    }

    // Switching back clears what the turnstile had wired and nothing else, so input 0 is checked
    // apart from 1 to 5. All four outputs were the turnstile's, so all four become unused.
    InTransaction([&] { door->SetIsTurnstile(false); });
    EXPECT_EQ(controller->GetInputs(0)->GetUsage(), iuPower) << "a free input keeps its wiring";
    for (int32_t i = 1; i < 6; ++i) {
        EXPECT_EQ(controller->GetInputs(i)->GetUsage(), iuUnused) << i;
        EXPECT_EQ(controller->GetInputs(i)->GetConnectedObject(), controller) << i;
        EXPECT_FALSE(controller->GetInputs(i)->GetShuntingEnabled()) << i;
    }
    for (int32_t i = 0; i < 4; ++i)
        EXPECT_EQ(controller->GetOutputs(i)->GetUsage(), ouUnused) << i;
}

} // namespace
