/*
 * Loads a controller's tables over a stored model and checks that a load failing on its limits
 * leaves no trace, neither in the client that tried it nor in one that opens the storage
 * afterwards. Client a builds the model, loads it once with success and once with too little room
 * for cards; client b then compares what it reads and repeats the load with enough room. The
 * helpers work on the global model sets, so they describe the client started last, and Recorded
 * turns the loaded elements and loaded controllers into lines that can be compared before and
 * after.
 */
#include "support/RootStorageFixture.h"

#include "core/access/DoorGroup.h"
#include "core/access/RoomGroup.h"
#include "core/events/CardHolderLocation.h"
#include "core/hardware/Controller.h"
#include "core/hardware/ControllerLoadedElement.h"
#include "core/hardware/DeviceScheduledManagement.h"
#include "core/hardware/OMRemoteCall.h"
#include "core/hardware/PhysicalDoor.h"
#include "core/hardware/TestControllerDriver.h"
#include "core/personnel/Access.h"
#include "core/personnel/AccessGroup.h"
#include "core/personnel/Card.h"
#include "core/personnel/Person.h"
#include "core/personnel/Personnel.h"
#include "core/time/DayList.h"
#include "core/time/Schedule.h"
#include "core/time/TimeLine.h"
#include "link/tables/DriverAccess.h"

#include <memory>
#include <string>
#include <vector>

namespace kord::test {
namespace {

class DriverAccessStorageTest : public RootStorageTest {
protected:
    static void Start(TClient& client) { StartRoot(client); }
    void TearDown() override {
        // These globals outlive the test body, so they are cleared to keep the next test from
        // finding this one's model.
        Devices = nullptr;
        Doors = nullptr;
        Rooms = nullptr;
        DeviceScheduledManagementSet = nullptr;
        RootStorageTest::TearDown();
    }

    // Only the number of cards varies; the other limits are those of a full-size controller and no
    // places are reserved for temporary cards. The build writes to the model, so the tests call it
    // inside a transaction.
    static std::unique_ptr<TDriverAccess> Build(TController* controller, int32_t maxCards) {
        return std::make_unique<TDriverAccess>(controller, nullptr, 255, 255, 65025, 255, maxCards, 0, 255,
                                               255, false, false, false);
    }
    template <class T>
    static T* Named(TModelSet* set, const std::string& name) {
        // Gives null if the item is of another type, and the callers use the result unchecked.
        return dynamic_cast<T*>(set->GetItemByName(name));
    }
    // What the model records of the loads: each group's elements as "controller/group index/number",
    // then each card's loaded controllers.
    static std::vector<std::string> Recorded() {
        std::vector<std::string> lines;
        for (int32_t g = 0; g < Accesses->GetCount(); ++g) {
            TAccessGroup* group = Accesses->GetAccessGroup(g);
            for (int32_t e = 0; e < group->GetLoadedElements()->GetCount(); ++e) {
                auto* element = group->GetLoadedElements()->GetItemsAs<TControllerLoadedElement>(e);
                // A dash stands for an element without a controller, so one left detached by a
                // load would be visible in the comparison.
                lines.push_back(group->GetName() + ": " +
                                (element->GetController() ? element->GetController()->GetName() : "-") + "/" +
                                std::to_string(element->GetGroupIndex()) + "/" +
                                std::to_string(element->GetIndex()));
            }
        }
        for (int32_t c = 0; c < Cards->GetCount(); ++c) {
            TCard* card = Cards->GetCard(c);
            for (int32_t i = 0; i < card->GetLoadedControllers()->GetCount(); ++i)
                lines.push_back(card->GetName() + " in " +
                                card->GetLoadedControllers()->GetDevice(i)->GetName());
        }
        return lines;
    }
};

TEST_F(DriverAccessStorageTest, ALimitFailureLeavesTheModelAsItWasForEveryClient) {
    // One driver object serves the controller that client a creates; client b finds its own
    // controller by name.
    auto driver = std::make_shared<TTestControllerDriver>(20, "Dravo62");
    TClient a(ConnectionString());
    Start(a);
    TController* controller = nullptr;
    a.InTransaction([&] {
        controller = TController::Create(Devices, "Tessornet_01", driver, nullptr, 1, 1, 0x0105);
        auto* door = TModelObject::Create<TPhysicalDoor>(Doors, "Front");
        controller->GetDoors()->Add(door);
        auto* office = TModelObject::Create<TSchedule>(Schedules, "Office hours");
        office->SetPeriod(1);
        // Interval bounds are fractions of a day: 8.0 / 24 to 17.0 / 24 is 08:00 to 17:00, and 1.0
        // below is midnight at the end of the day.
        office->GetDayIntervals()->GetTimeLine(0)->AddInterval(TInterval{8.0 / 24, 17.0 / 24});
        auto* night = TModelObject::Create<TSchedule>(Schedules, "Night");
        night->SetPeriod(1);
        night->GetDayIntervals()->GetTimeLine(0)->AddInterval(TInterval{20.0 / 24, 1.0});
        TPerson* anna = TCardHolder::Create<TPerson>(Personnel, "Anna", nullptr);
        anna->GetAccess()->GetAccesses()->AddAccessPoint(door->GetEntrance())->SetSchedule(office);
        TCard* card = TCard::Create(Cards, "Anna card", "00A1B2C3D4");
        card->SetCardType(ctEnabled);
        card->SetCardHolder(anna);
        // A group nobody holds, with an element from an earlier load.
        auto* unused = TModelObject::Create<TAccessGroup>(Accesses, "Night shift");
        unused->GetAccesses()->AddAccessPoint(door->GetEntrance())->SetSchedule(night);
        unused->GetLoadedElements()->Add(TControllerLoadedElement::Create(a.Storage, controller, 0, 7));
    });
    TKeepAlive keep(controller);
    // Establishes a loaded state first, so the failing load later has both elements to keep and
    // elements to change.
    a.InTransaction([&] { Build(controller, 100); });
    const std::vector<std::string> loaded = Recorded();
    // The stale element with number 7 is gone because nobody holds its group, and Anna's shift is
    // the first, number 0.
    EXPECT_EQ(loaded,
              (std::vector<std::string>{"Anna access: Tessornet_01/0/0", "Anna card in Tessornet_01"}));

    // A second holder takes a shift of its own; the element it would get, the stale one deleted on the
    // way and the cards' entries all go back with the transaction when the cards do not fit.
    a.InTransaction([&] {
        TPerson* ben = TCardHolder::Create<TPerson>(Personnel, "Ben", nullptr);
        ben->GetAccess()
            ->GetAccesses()
            ->AddAccessPoint(controller->GetFirstDoor()->GetEntrance())
            ->SetSchedule(Named<TSchedule>(Schedules, "Night"));
        TCard* card = TCard::Create(Cards, "Ben card", "00A1B2C3D5");
        card->SetCardType(ctEnabled);
        card->SetCardHolder(ben);
        // Put back because the first load deleted it; the failing load has to pass this deletion
        // again.
        Named<TAccessGroup>(Accesses, "Night shift")
            ->GetLoadedElements()
            ->Add(TControllerLoadedElement::Create(a.Storage, controller, 0, 7));
    });
    const std::vector<std::string> before = Recorded();
    // Two cards for one place. The exception leaves through InTransaction, so everything the load
    // had written by then is undone with it.
    EXPECT_THROW(a.InTransaction([&] { Build(controller, 1); }), EOMRemoteCallFailure);
    // Checked in the same client first: its objects in memory must match the earlier state, not
    // just the storage.
    EXPECT_EQ(Recorded(), before);
    Root().Reset();

    TClient b(ConnectionString());
    Start(b);
    // A fresh client sees only what was stored, so a change that had slipped out of the failed
    // transaction would show here.
    EXPECT_EQ(Recorded(), before);
    // The same load within the limit records both holders.
    auto* loadedController = dynamic_cast<TController*>(Devices->GetItemByName("Tessornet_01"));
    ASSERT_NE(loadedController, nullptr);
    // Two cards for exactly two places: the limit itself is still allowed. Ben's different
    // schedule gives him shift number 1.
    b.InTransaction([&] { Build(loadedController, 2); });
    EXPECT_EQ(Recorded(),
              (std::vector<std::string>{"Anna access: Tessornet_01/0/0", "Ben access: Tessornet_01/0/1",
                                        "Anna card in Tessornet_01", "Ben card in Tessornet_01"}));
}

} // namespace
} // namespace kord::test
