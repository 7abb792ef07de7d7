/*
 * Checks an event filter from three sides: the senders it derives from the chosen doors and
 * hardware, the events it accepts one by one, and the stored events its enumerator returns for an
 * interval. SetUp adds a two-sided door to the fixture's controller and creates an empty filter.
 * The tests change the filter's choices inside transactions and check the outcome after each one.
 * The single-event check and the enumerator are also held against each other, since what the
 * enumerator returns must pass the check too.
 */
#include "EventModelFixture.h"

#include "core/access/AccessPoint.h"
#include "core/events/HardwareEvent.h"
#include "core/hardware/PhysicalAccessPoint.h"
#include "core/hardware/PhysicalDoor.h"
#include "core/hardware/Reader.h"
#include "core/personnel/CardHolder.h"
#include "core/personnel/Person.h"
#include "core/reports/HardwareEventFilter.h"
#include "core/time/DateTime.h"

#include <set>

using namespace kord;
using namespace kord::test;

namespace {

class HardwareEventFilterTest : public EventModelTest {
protected:
    void SetUp() override {
        EventModelTest::SetUp();
        // A skip or fatal failure in the base only returns from the base's own SetUp; without this
        // test the code below could use a client that was never made.
        if (IsSkipped() || HasFatalFailure()) return;
        Client->InTransaction([&] {
            Door = AddTwoSidedDoor("Main door");
            // The set is created without an owner, so it is given its storage by hand before the
            // filter is created in it.
            Filters = TModelSet::Create(nullptr, _HardwareEventFilter, false);
            Filters->SetStorage(Client->Storage);
            Filter = TModelObject::Create<THardwareEventFilter>(Filters, "Front desk");
        });
        // The tests use both points without checking them; a fatal failure here keeps the test
        // body from running.
        ASSERT_NE(Door->GetPhysicalEntrance(), nullptr);
        ASSERT_NE(Door->GetPhysicalExit(), nullptr);
    }

    // Gathers the items by identity, so comparisons depend neither on their order nor on repeats.
    static std::set<TOBPersistent*> Items(TOBSet& set) {
        std::set<TOBPersistent*> items;
        for (int32_t i = 0; i < set.GetCount(); ++i)
            items.insert(set.GetItems(i));
        return items;
    }

    TPhysicalDoor* Door = nullptr;
    TModelSet* Filters = nullptr;
    THardwareEventFilter* Filter = nullptr;
};

TEST_F(HardwareEventFilterTest, SendersFollowTheChosenHardwareAndDoors) {
    TPhysicalAccessPoint* entrance = Door->GetPhysicalEntrance();
    TPhysicalAccessPoint* exit = Door->GetPhysicalExit();
    Client->InTransaction([&] {
        Filter->GetDoors()->Add(Door);
        Filter->GetHardware()->Add(entrance);
    });
    // The door brings itself and both its points; the entrance, chosen twice over, is expected
    // once.
    EXPECT_EQ(Items(*Filter->GetSenders()), (std::set<TOBPersistent*>{Door, entrance, exit}));
    // The reader's point was chosen as hardware too: it stays.
    Client->InTransaction([&] { Filter->GetDoors()->Delete(Door); });
    EXPECT_EQ(Items(*Filter->GetSenders()), (std::set<TOBPersistent*>{entrance}));

    // Hardware that a chosen door brings stays while the door is chosen.
    Client->InTransaction([&] {
        Filter->GetDoors()->Add(Door);
        // The door is chosen again before the entrance is removed as hardware, so from here the
        // entrance stays a sender through the door alone.
        Filter->GetHardware()->Delete(entrance);
        Filter->GetHardware()->Add(Controller);
    });
    EXPECT_EQ(Items(*Filter->GetSenders()), (std::set<TOBPersistent*>{Door, entrance, exit, Controller}));

    THardwareEventFilter* copy = nullptr;
    Client->InTransaction([&] {
        copy = TModelObject::Create<THardwareEventFilter>(Filters, "Copy");
        // Gives the copy a choice of its own, so that Assign has something to replace: afterwards
        // the exit is no longer chosen hardware and is a sender only through the door.
        copy->GetHardware()->Add(exit);
        copy->Assign(Filter);
    });
    EXPECT_EQ(copy->GetName(), "Front desk");
    EXPECT_EQ(Items(*copy->GetDoors()), (std::set<TOBPersistent*>{Door}));
    EXPECT_EQ(Items(*copy->GetHardware()), (std::set<TOBPersistent*>{Controller}));
    EXPECT_EQ(Items(*copy->GetSenders()), (std::set<TOBPersistent*>{Door, entrance, exit, Controller}));

    Client->InTransaction([&] { Filter->Clear(); });
    EXPECT_EQ(Filter->GetSenders()->GetCount(), 0);
    EXPECT_EQ(Filter->GetDoors()->GetCount(), 0);
    EXPECT_EQ(Filter->GetHardware()->GetCount(), 0);
}

TEST_F(HardwareEventFilterTest, EventsPassByMessageHolderAndSender) {
    TCardHolder *anna = nullptr, *bert = nullptr;
    Client->InTransaction([&] {
        anna = TCardHolder::Create<TPerson>(Personnel, "Anna", nullptr);
        bert = TCardHolder::Create<TPerson>(Personnel, "Bert", nullptr);
        // The card number links the event created below to Anna, which the check on its card
        // holder confirms.
        TCard::Create(Cards, "Tessornet_01 card", "0000012345")->SetCardHolder(anna);
    });
    const double t0 = EncodeDate(2026, 3, 2) + 0.5;
    THardwareEvent *atExit = nullptr, *atController = nullptr;
    Client->InTransaction([&] {
        // Code 9: an access granted at the second reader, the door's exit.
        atExit = THardwareEvent::Create(Client->Storage, t0, Controller, 9, "0000012345", 0);
        atController = THardwareEvent::Create(Client->Storage, t0 + 0.01, Controller, 88, "", 0);
    });
    // The guards live until the end of the test, because both events are used across all the
    // transactions that follow.
    TOBUseGuard useExit(atExit), useController(atController);
    // The table below relies on this sender and holder; if either differed, its expected results
    // would mean nothing.
    ASSERT_EQ(atExit->GetSender(), Door->GetPhysicalExit());
    ASSERT_EQ(atExit->GetCardHolder(), anna);

    // Nothing chosen: everything passes.
    EXPECT_TRUE(Filter->IsAcceptEvent__(atExit));
    EXPECT_TRUE(Filter->IsAcceptEvent__(atController));

    // Each case makes one choice and states whether the exit event and the controller event pass.
    // The exit event's sender is the physical exit, yet it passes for the logical exit, the door
    // and the controller as well. The controller event passes only for the controller: it carries
    // no card number, so choosing a person rejects it.
    struct TCase {
        const char* What;
        std::function<void()> Choose;
        bool ExitEventPasses, ControllerEventPasses;
    } cases[] = {
        {"the door's logical exit", [&] { Filter->GetHardware()->Add(Door->GetExit()); }, true, false},
        {"the door's logical entrance", [&] { Filter->GetHardware()->Add(Door->GetEntrance()); }, false,
         false},
        {"the controller", [&] { Filter->GetHardware()->Add(Controller); }, true, true},
        {"the door", [&] { Filter->GetDoors()->Add(Door); }, true, false},
        {"Anna", [&] { Filter->GetCardHolders()->Add(anna); }, true, false},
        {"Bert", [&] { Filter->GetCardHolders()->Add(bert); }, false, false},
        {"the exit event's message", [&] { Filter->GetEventMessages()->Add(atExit->GetMsg()); }, true, false},
    };
    for (const TCase& c : cases) {
        Client->InTransaction([&] {
            // Clearing first keeps the cases independent; otherwise Anna's choice would still be
            // there when Bert's is tested.
            Filter->Clear();
            c.Choose();
        });
        EXPECT_EQ(Filter->IsAcceptEvent__(atExit), c.ExitEventPasses) << c.What;
        EXPECT_EQ(Filter->IsAcceptEvent__(atController), c.ControllerEventPasses) << c.What;
    }
}

TEST_F(HardwareEventFilterTest, TheEnumeratorReadsTheSelectedStoredEvents) {
    const double t0 = EncodeDate(2026, 3, 2) + 0.5;
    Client->InTransaction([&] {
        THardwareEvent::Create(Client->Storage, t0, Controller, 9, "", 0);
        THardwareEvent::Create(Client->Storage, t0 + 0.01, Controller, 8, "", 0);
        THardwareEvent::Create(Client->Storage, t0 + 2, Controller, 9, "", 0);
    });
    Client->InTransaction([&] { Filter->GetDoors()->Add(Door); });
    auto count = [&](THardwareEventFilter& filter, const TInterval& interval) {
        // The storage stays locked for the whole read; the enumerator is declared after the lock,
        // so it is destroyed before the lock is released.
        std::lock_guard lock(*Client->Storage);
        auto events = filter.GetEnumerator(interval);
        int32_t n = 0;
        while (events->MoveNext()) {
            // Compares the two ways of selecting: an event the enumerator lets through must pass
            // the single check. Events wrongly left out show up in the counts instead.
            EXPECT_TRUE(filter.IsAcceptEvent__(events->GetEvent()));
            ++n;
        }
        return n;
    };
    // The events at t0 and t0 + 0.01 lie inside the interval, the one at t0 + 2 outside, so 2 are
    // counted; an end at t0 + 3 takes in the third.
    EXPECT_EQ(count(*Filter, TInterval{t0 - 1, t0 + 1}), 2);
    EXPECT_EQ(count(*Filter, TInterval{t0 - 1, t0 + 3}), 3);
    Client->InTransaction([&] {
        Filter->Clear();
        Filter->GetHardware()->Add(Door->GetPhysicalExit());
    });
    // With only the exit chosen, the code 8 event drops out, and the second code 9 event is still
    // too late, which leaves the one at t0.
    EXPECT_EQ(count(*Filter, TInterval{t0 - 1, t0 + 1}), 1);
}

} // namespace
