// An event window of a workstation against KordService and a controller that KordSimulator plays: a card
// shown at the filtered door's reader is stored by the service and comes to the top of the window with
// its cardholder and place; a card shown at another door stays out.
#include "core/access/Door.h"
#include "core/hardware/Controller.h"
#include "core/hardware/PhysicalAccessPoint.h"
#include "core/hardware/PhysicalDoor.h"
#include "core/personnel/Card.h"
#include "core/personnel/CardHolder.h"
#include "core/personnel/Person.h"
#include "core/reports/HardwareEventFilter.h"
#include "desk/common/MainThreadDispatcher.h"
#include "desk/common/ModelReadLock.h"
#include "desk/common/OperatorRights.h"
#include "desk/monitoring/frmEventList.h"
#include "service/DeviceSearchFixture.h"
#include "support/DeskTestSupport.h"

#include <QtWidgets/QTableView>

#include <gtest/gtest.h>

using namespace kord;
using namespace kord::test;

namespace {

class EventWindowEndToEndTest : public DeviceSearchFixture {
protected:
    void SetUp() override {
        TestApplication();
        // As the program has it: the notifier's deliveries come to the main thread.
        Dispatcher = std::make_unique<TMainThreadDispatcher>();
        DeviceSearchFixture::SetUp();
        if (IsSkipped() || HasFatalFailure()) return;
        OperatorRights().PermitEverything();
        Workstation->InTransaction([&] {
            for (auto [door, name] :
                 {std::pair{&Front, "Tessornet_01 front door"}, std::pair{&Side, "Tessornet_01 side door"}}) {
                *door = TModelObject::Create<TPhysicalDoor>(Doors, name);
                Known->GetDoors()->Add(*door);
            }
            TCard* card = TCard::Create(Cards, "Tessornet_01 card", "ab12345678");
            ASSERT_NE(card, nullptr);
            Holder = TCardHolder::Create<TPerson>(Personnel, "Tessornet_01 holder", nullptr);
            card->SetCardHolder(Holder);
        });
        ASSERT_TRUE(Seen([&] { return Known->GetMode() == cmOffline; })) << Sim->Execute("show 0");
        Window = std::make_unique<TfrmEventList>();
        Workstation->InTransaction([&] { Window->GetFilter()->GetDoors()->Add(Front); });
        Window->ReloadEvents();
    }
    void TearDown() override {
        Window.reset();
        OperatorRights().Clear();
        DeviceSearchFixture::TearDown();
        Dispatcher.reset();
    }

    // The controller's reader number of the door's entrance.
    int ReaderOf(TPhysicalDoor* door) {
        std::lock_guard lock(Workstation->Storage());
        for (int32_t i = 0; i < Known->GetAccessPointsCount(); ++i)
            if (Known->GetAccessPoints(i) == door->GetPhysicalEntrance()) return i;
        return -1;
    }

    std::unique_ptr<TMainThreadDispatcher> Dispatcher;
    std::unique_ptr<TfrmEventList> Window;
    TPhysicalDoor* Front = nullptr;
    TPhysicalDoor* Side = nullptr;
    TCardHolder* Holder = nullptr;
};

TEST_F(EventWindowEndToEndTest, ACardAtTheFilteredDoorComesToTheTopAndOneAtAnotherDoorDoesNot) {
    const int front = ReaderOf(Front), side = ReaderOf(Side);
    ASSERT_GE(front, 0);
    ASSERT_GE(side, 0);
    ASSERT_EQ(Window->GetEventCount(), 0);
    // The other door's card first: when the front door's event is listed, the side door's was announced
    // before it.
    ASSERT_EQ(Sim->Execute("card 0 " + std::to_string(side) + " AB12345678"), "denied");
    ASSERT_EQ(Sim->Execute("card 0 " + std::to_string(front) + " AB12345678"), "denied");
    const auto place = [&] { return Window->CellText(0, 2); };
    EXPECT_TRUE(ProcessEventsUntil([&] { return Window->lvHardwareEvents->model()->rowCount() > 0; },
                                   std::chrono::seconds(60)));
    std::string entrance;
    {
        TModelReadLock model;
        entrance = Front->GetPhysicalEntrance()->GetName();
    }
    EXPECT_EQ(place(), entrance);
    EXPECT_EQ(Window->CellText(0, 4), "AB12345678");
    EXPECT_EQ(Window->CellText(0, 5), "Tessornet_01 holder");
    EXPECT_EQ(Window->GetEventCount(), 1);
}

} // namespace
