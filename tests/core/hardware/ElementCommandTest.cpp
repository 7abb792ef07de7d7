/*
 * Checks how a command for a door reaches the driver, and the texts that describe doors, elevators
 * and floors. While EnableDeviceManagement is false, ElementCommand on a controller posts a remote
 * call to storage; once it is true, the command goes straight to the driver, and executing a
 * posted call hands its command over too. A call that finds no controller or no driver stays
 * pending. TearDown restores the globals, since the tests rely on starting with management off.
 */
#include "DoorFixture.h"

#include "core/hardware/ElementRemoteCall.h"
#include "core/hardware/Elevator.h"
#include "core/hardware/HandledElementSetStateCall.h"
#include "core/hardware/HardwareStateTexts.h"
#include "core/hardware/Reader.h"
#include "core/hardware/RemoteCallCollection.h"

using namespace kord;
using namespace kord::test;

namespace {

// A controller driver that remembers the element commands it is handed.
class TCommandedDriver : public TTestControllerDriver {
public:
    using TTestControllerDriver::TTestControllerDriver;
    // Answers false to every command, yet the executed call still ends as completed, so this
    // result does not decide the state of the call.
    bool ElementCommand(TDevice* device, TModelObject* element, TPhysicalDoorCommand command,
                        TObjectId) override {
        Commands.emplace_back(device, element, command);
        return false;
    }
    std::vector<std::tuple<TDevice*, TModelObject*, int32_t>> Commands;
};

class ElementCommandTest : public DoorModelTest {
protected:
    void TearDown() override {
        EnableDeviceManagement = false;
        SetRequestDriverProc(nullptr);
        Elevators = nullptr;
        DoorModelTest::TearDown();
    }
    std::vector<TElementRemoteCall*> Posted() { return PostedOf<TElementRemoteCall>(_ElementRemoteCall); }
    // Lists the stored calls of one class whatever their state, so a completed call is still
    // counted. The collection is opened under "Tessornet_01", the name the posting tests give
    // their controller. The cast gives null for a call that is not a T.
    template <class T>
    std::vector<T*> PostedOf(int32_t classId) {
        std::vector<T*> calls;
        TAdoRemoteCallCollection collection(false, "Tessornet_01");
        auto posted = collection.GetEnumerator(*Storage, classId, 0);
        while (posted->MoveNext())
            calls.push_back(dynamic_cast<T*>(posted->GetRemoteCall()));
        return calls;
    }
};

TEST_F(ElementCommandTest, ADoorCommandReachesTheDoorsControllerAndAnythingElseStaysPending) {
    auto driver = std::make_shared<TCommandedDriver>(20, "Dravo62");
    driver->AccessPoints = driver->Readers = 4;
    TController* controller = AddController("Tessornet_01", driver);
    TPhysicalDoor* door = AddDoor("Main door", dtOneSided, controller);
    TPhysicalDoor* loose = AddDoor("Loose door");

    // Posted from a desktop: the door, a door without controller, and the controller itself.
    InTransaction([&] {
        controller->ElementCommand(door, pdcFreePass);
        controller->ElementCommand(loose, pdcBlock);
        controller->ElementCommand(controller, pdcLetIn);
    });
    auto calls = Posted();
    ASSERT_EQ(calls.size(), 3u);
    EXPECT_EQ(calls[0]->GetName(), "Element remote call");
    EXPECT_EQ(calls[0]->GetElement(), door);
    EXPECT_EQ(calls[0]->GetCommand(), pdcFreePass);
    EXPECT_TRUE(driver->Commands.empty());

    EnableDeviceManagement = true;
    for (TElementRemoteCall* call : calls)
        InTransaction([&] { call->Execute(); });
    // One entry for three executed calls: the loose door has no controller and a controller is no
    // door, so neither command reaches the driver, and both calls stay pending without failing.
    EXPECT_EQ(driver->Commands,
              (std::vector<std::tuple<TDevice*, TModelObject*, int32_t>>{{controller, door, pdcFreePass}}));
    EXPECT_EQ(calls[0]->GetState(), rcsCompleted);
    EXPECT_EQ(calls[1]->GetState(), rcsPending);
    EXPECT_EQ(calls[2]->GetState(), rcsPending);

    // A stored number that is no door command fails its call, and the driver hears nothing of it.
    InTransaction([&] {
        calls[0]->SetCommand(42);
        calls[0]->SetState(rcsPending);
    });
    std::string failure;
    try {
        InTransaction([&] { calls[0]->Execute(); });
    } catch (const EOMRemoteCallFailure& e) {
        failure = e.what();
    }
    EXPECT_EQ(failure, "Unknown door command 42");
    EXPECT_EQ(driver->Commands.size(), 1u);

    // Managed here, the command goes to the driver at once.
    InTransaction([&] { controller->ElementCommand(door, pdcNormal); });
    // The driver's count goes from 1 to 2 while the stored calls stay at 3, so no call was posted
    // on the way.
    EXPECT_EQ(driver->Commands.size(), 2u);
    EXPECT_EQ(Posted().size(), 3u);
}

TEST_F(ElementCommandTest, CallsForAControllerThatNoDriverManagesStayPendingAndAreNeverCopied) {
    // A controller of a type the service has no driver for (its elements came from the desktop's).
    SetRequestDriverProc([](int32_t) { return std::shared_ptr<IDeviceDriver>(); });
    // The driver given here only shapes the elements: the controller has two readers, but
    // GetDriver returns null because the request procedure supplies none.
    TController* controller = AddController("Tessornet_01", Driver(20, 2, 0));
    ASSERT_EQ(controller->GetDriver(), nullptr);
    ASSERT_EQ(controller->GetReadersCount(), 2);
    TPhysicalDoor* door = AddDoor("Main door", dtOneSided, controller);
    InTransaction([&] {
        controller->ElementCommand(door, pdcFreePass);
        controller->GetReaders(0)->SetHardwareState(1);
    });

    // Three rounds of the service over its pending calls.
    EnableDeviceManagement = true;
    // Every round lists the calls again. If running a call posted a copy of it, the count would
    // grow from round to round instead of staying at 1.
    for (int32_t round = 0; round < 3; ++round) {
        for (TElementRemoteCall* call : Posted())
            if (call->GetState() == rcsPending) InTransaction([&] { call->Execute(); });
        for (auto* call : PostedOf<THandledElementSetStateCall>(_HandledElementSetStateCall))
            if (call->GetState() == rcsPending) InTransaction([&] { call->Execute(); });
    }
    const auto commands = Posted();
    ASSERT_EQ(commands.size(), 1u);
    EXPECT_EQ(commands[0]->GetState(), rcsPending);
    const auto states = PostedOf<THandledElementSetStateCall>(_HandledElementSetStateCall);
    ASSERT_EQ(states.size(), 1u);
    EXPECT_EQ(states[0]->GetState(), rcsPending);
    EXPECT_FALSE(controller->GetReaders(0)->GetActiveUpdatingState());
}

TEST_F(ElementCommandTest, ADoorReadsAsItsEntranceAndExitStates) {
    auto driver = Driver(20, 4, 0);
    TController* controller = AddController("Tessornet_01", driver);
    TPhysicalDoor* hall = AddDoor("Hall", dtTwoSided, controller);
    TPhysicalDoor* side = AddDoor("Side door", dtOneSided, controller);
    InTransaction([&] {
        hall->GetPhysicalEntrance()->ChangeHardwareState(
            TPhysicalAccessPoint::StateToHardwareState(apmClosed, apsBurglary | apsAlarm));
        hall->GetPhysicalExit()->ChangeHardwareState(
            TPhysicalAccessPoint::StateToHardwareState(apmOpened, apsPinEnabled));
    });
    // apsBurglary reads as "Blocked". The entrance comes first and the exit follows the slash; the
    // one-sided door has no exit and so no slash.
    EXPECT_EQ(GetDoorStateString(*hall), "Closed, Blocked, Alarm / Opened, PIN enabled");
    EXPECT_EQ(GetDoorStateString(*side), "Closed");
    // Only an exit: " / " and the exit's text.
    InTransaction([&] { hall->SetPhysicalEntrance(nullptr); });
    ASSERT_EQ(hall->GetPhysicalEntrance(), nullptr);
    EXPECT_EQ(GetDoorStateString(*hall), " / Opened, PIN enabled");
}

TEST_F(ElementCommandTest, AnElevatorReadsAsItsFirstFloorsAlarmAndAFloorAsFreePassOrBlocked) {
    InTransaction([&] { Elevators = NewCollection<TModelSet>(true, _Elevator); });
    TController* master = AddController("Tessornet_Lift", Driver(ElevatorMasterType, 4, 0));
    TElevator* lift = nullptr;
    InTransaction([&] {
        lift = TModelObject::Create<TElevator>(Elevators, "Lift");
        lift->SetFloorCount(2);
        // The floor count is set before the controller is attached, and the first floor must then
        // have an access point, or no state could be set on it below.
        lift->SetController(master);
    });
    TFloor* first = lift->GetFloor(0);
    TFloor* second = lift->GetFloor(1);
    ASSERT_NE(first->GetPhysicalEntrance(), nullptr);
    // Replaces all state flags of the floor, with the mode closed, so flags from an earlier call
    // do not linger.
    auto set = [&](TFloor* floor, TPhysicalAccessPointStates states) {
        InTransaction([&] {
            floor->GetPhysicalEntrance()->ChangeHardwareState(
                TPhysicalAccessPoint::StateToHardwareState(apmClosed, states));
        });
    };
    EXPECT_EQ(GetElevatorStateString(*lift), "");
    set(second, apsAlarm);
    EXPECT_EQ(GetElevatorStateString(*lift), "");
    set(first, apsAlarm | apsBurglary);
    // The same flags read differently: the elevator shows the alarm and leaves out the block,
    // while the floor shows the block and leaves out the alarm.
    EXPECT_EQ(GetElevatorStateString(*lift), "Alarm");
    EXPECT_EQ(GetFloorStateString(*first), "Blocked");
    set(first, apsFire | apsBurglary);
    // With both flags set, fire wins over burglary.
    EXPECT_EQ(GetFloorStateString(*first), "Free pass");
    // The second floor is still in alarm from the earlier call, but a floor's text does not
    // mention that.
    EXPECT_EQ(GetFloorStateString(*second), "");
}

} // namespace
