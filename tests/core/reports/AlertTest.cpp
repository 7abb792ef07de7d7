// The alert objects and the workstation's stored alert settings, on real databases.
#include "EventModelFixture.h"

#include "core/descriptors/HardwareEventDescriptor.h"
#include "core/descriptors/TableDescriptor.h"
#include "core/events/HardwareEvent.h"
#include "core/graphics/PersistentFont.h"
#include "core/hardware/PhysicalAccessPoint.h"
#include "core/personnel/CardHolder.h"
#include "core/personnel/Person.h"
#include "core/reports/Alert.h"
#include "core/reports/AlertConfiguration.h"
#include "core/reports/DesktopConfiguration.h"
#include "core/reports/HardwareEventFilter.h"
#include "core/time/DateTime.h"
#include "rtl/MiscServs.h"

#include <memory>
#include <sstream>
#include <vector>

using namespace kord;
using namespace kord::test;

namespace {

// Every test starts with a door, a cardholder and her card in the database, made in one
// transaction, and adds its own events through NewEvent. The guards in Held keep those events
// usable after their transaction has ended. The globals such as AlertConfiguration are used
// directly, so a test that starts a second client resets the root first and then reads that
// client's objects.
class AlertTest : public EventModelTest {
protected:
    void SetUp() override {
        EventModelTest::SetUp();
        // A skip or a fatal failure in the base SetUp only returns from that function. Without
        // this check the lines below would go on with a fixture that may be half made.
        if (IsSkipped() || HasFatalFailure()) return;
        Client->InTransaction([&] {
            Door = AddTwoSidedDoor("Main door");
            Anna = TCardHolder::Create<TPerson>(Personnel, "Anna", nullptr);
            // An event with the code 0000012345 resolves to Anna through this card, while
            // 0000099999, used further down, belongs to no card and so has no cardholder.
            TCard::Create(Cards, "Tessornet_01 card", "0000012345")->SetCardHolder(Anna);
        });
    }

    void TearDown() override {
        // The guards refer to events of the client's storage. As members they would otherwise last
        // until the fixture is destroyed, which is after the base TearDown.
        Held.clear();
        EventModelTest::TearDown();
    }

    // A new event from the controller, held for the test.
    THardwareEvent* NewEvent(double at, int32_t code, const std::string& cardCode) {
        THardwareEvent* event = nullptr;
        Client->InTransaction(
            [&] { event = THardwareEvent::Create(Client->Storage, at, Controller, code, cardCode, 0); });
        // The guard is taken once the transaction is over, and from then on the plain pointer
        // returned may be used until TearDown.
        Held.push_back(std::make_unique<TOBUseGuard>(event));
        return event;
    }

    // Whether the transaction recorded any change of an object.
    bool InTransactionChanges(const std::function<void()>& fn) {
        // The running list belongs to the open transaction, so it is read inside the lambda, right
        // after fn, and only the answer is carried out.
        bool changed = false;
        Client->InTransaction([&] {
            fn();
            changed = !Client->Storage->GetTransaction().GetRunningList().IsEmpty();
        });
        return changed;
    }

    TPhysicalDoor* Door = nullptr;
    TCardHolder* Anna = nullptr;
    std::vector<std::unique_ptr<TOBUseGuard>> Held;
    // Noon on 2 March 2026: whole days count the date and 0.5 adds half a day, which the alert
    // texts show as 02.03.26 12:00:00.
    const double T0 = EncodeDate(2026, 3, 2) + 0.5;
};

// Splits at line feeds. An empty text gives no lines, and a line feed at the very end adds no
// empty last line, so the count is that of the written lines.
std::vector<std::string> Lines(const std::string& text) {
    std::vector<std::string> lines;
    std::stringstream in(text);
    for (std::string line; std::getline(in, line);)
        lines.push_back(line);
    return lines;
}

} // namespace

// This workstation's desktop has the default alert settings, and another client reads the same.
TEST_F(AlertTest, ANewWorkstationHasTheDefaultAlertSettings) {
    ASSERT_NE(DesktopConfiguration, nullptr);
    ASSERT_NE(AlertConfiguration, nullptr);
    EXPECT_EQ(AlertConfiguration, DesktopConfiguration->GetAlertConfiguration());

    // The root is reset and filled again from a second client, so that everything checked from
    // here on was read from the database and not left in the memory of the first client. The
    // storage comparison below proves the switch.
    Root().Reset();
    TClient other(OwnDatabase());
    other.InTransaction([&] { Root().Initialize(*other.Storage); });
    ASSERT_NE(AlertConfiguration, nullptr);
    EXPECT_EQ(AlertConfiguration->GetStorage(), other.Storage);
    EXPECT_EQ(DesktopConfiguration->GetName(), GetGGWorkstationName());
    EXPECT_FALSE(AlertConfiguration->GetEnabled());
    // Timeouts are fractions of a day: 60.0 / 86400 is one minute.
    EXPECT_DOUBLE_EQ(AlertConfiguration->GetTimeout(), 60.0 / 86400);
    ASSERT_NE(AlertConfiguration->GetFont(), nullptr);
    EXPECT_EQ(AlertConfiguration->GetFont()->GetFont().Size, 24);
    EXPECT_EQ(AlertConfiguration->GetFont()->GetFont().Color, 0x0000FF);

    THardwareEventFilter* filter = AlertConfiguration->GetFilter();
    ASSERT_NE(filter, nullptr);
    EXPECT_EQ(filter->GetName(), "Alert filter");
    TEventMessageSet* messages = filter->GetEventMessages();
    ASSERT_EQ(messages->GetCount(), 19);
    // The unknown message takes index 0, so the 18 codes below sit at 1 to 18 and make up the 19
    // messages with it. Index 3, for example, is codes[2], code 32. The order counts too: 68 comes
    // last although it is not the highest.
    EXPECT_EQ(messages->GetEventMessage(0), UnknownMessage);
    const std::vector<int32_t> codes = {72, 30, 32, 38, 42, 44, 50, 65,  67,
                                        69, 78, 79, 81, 86, 88, 90, 112, 68};
    for (size_t i = 0; i < codes.size(); ++i)
        EXPECT_EQ(messages->GetEventMessage(static_cast<int32_t>(i + 1))->GetCode(), codes[i]) << i;
    EXPECT_EQ(messages->GetEventMessage(3)->GetName(), "Door forced open");
    EXPECT_EQ(filter->GetCardHolders()->GetCount(), 0);
    EXPECT_EQ(filter->GetHardware()->GetCount(), 0);

    TTableDescriptor* table = AlertConfiguration->GetTableDescriptor();
    ASSERT_NE(table, nullptr);
    EXPECT_EQ(table->GetName(), "Alert descriptor");
    ASSERT_NE(table->GetRowDescriptor(), nullptr);
    EXPECT_EQ(table->GetRowDescriptor()->GetName(), "Alert descriptor");
    TDataDescriptorSet* columns = table->GetVisibleColumns();
    ASSERT_EQ(columns->GetCount(), 8);
    TDataDescriptor* row = table->GetRowDescriptor();
    // The columns are compared as pointers, so they must be descriptors from this row's own tree
    // and not equal copies. For the card, cardholder and visitor the column is the first child
    // below the item, not the item itself.
    const std::vector<TDataDescriptor*> expected = {row->GetChild(heiDateTime),
                                                    row->GetChild(heiMessage),
                                                    row->GetChild(heiPlace),
                                                    row->GetChild(heiCard)->GetChild(0),
                                                    row->GetChild(heiCardCode),
                                                    row->GetChild(heiCardHolder)->GetChild(0),
                                                    row->GetChild(heiVisitor)->GetChild(0),
                                                    row->GetChild(heiDevice)};
    for (int32_t i = 0; i < 8; ++i)
        EXPECT_EQ(columns->GetDataDescriptor(i), expected[static_cast<size_t>(i)]) << i;
    // These three columns are children, yet their heading must read like that of the item above
    // them, as in column 3, which shows "Card".
    for (int32_t item : {heiCard, heiCardHolder, heiVisitor})
        EXPECT_EQ(row->GetChild(item)->GetChild(0)->GetCaption(), row->GetChild(item)->GetCaption()) << item;
    EXPECT_EQ(columns->GetDataDescriptor(3)->GetCaption(), "Card");
}

// The timeout stays within one second and 23:59:59; the value it has already records no change.
TEST_F(AlertTest, TheTimeoutIsKeptWithinASecondAndADay) {
    // 0 and -1 rise to one second, 1 and 3 drop to 86399 seconds, which is 23:59:59, and 0.25, six
    // hours, passes unchanged. The 0.25 has to stay last, because the checks after the loop count
    // on it being the stored value.
    struct TCase {
        double Value;
        double Stored;
    } cases[] = {
        {0, 1.0 / 86400}, {-1, 1.0 / 86400}, {1, 86399.0 / 86400}, {3, 86399.0 / 86400}, {0.25, 0.25},
    };
    for (const TCase& c : cases) {
        Client->InTransaction([&] { AlertConfiguration->SetTimeout(c.Value); });
        EXPECT_DOUBLE_EQ(AlertConfiguration->GetTimeout(), c.Stored) << c.Value;
    }
    // At this point 0.25 is stored and Enabled still has its default of false, so setting either
    // again records nothing. Only the switch to true is a real change.
    EXPECT_FALSE(InTransactionChanges([&] { AlertConfiguration->SetTimeout(0.25); }));
    EXPECT_FALSE(InTransactionChanges([&] { AlertConfiguration->SetEnabled(false); }));
    EXPECT_TRUE(InTransactionChanges([&] { AlertConfiguration->SetEnabled(true); }));

    // A second client loads the object from the database, so the values come from what was
    // committed and not from the first client's object.
    TClient other(OwnDatabase());
    auto* stored = other.LoadIn(AlertConfiguration);
    ASSERT_NE(stored, nullptr);
    EXPECT_DOUBLE_EQ(stored->GetTimeout(), 0.25);
    EXPECT_TRUE(stored->GetEnabled());
}

// Alerts are equal by cardholder and sender; an event without a sender stands for its device.
TEST_F(AlertTest, AlertsAreEqualBySenderAndCardHolder) {
    THardwareEvent* tamper = NewEvent(T0, 88, "");
    THardwareEvent* tamperAgain = NewEvent(T0 + 0.01, 88, "");
    THardwareEvent* annaAtExit = NewEvent(T0, 9, "0000012345");
    THardwareEvent* annaAtExitAgain = NewEvent(T0 + 0.02, 9, "0000012345");
    THardwareEvent* unknownAtExit = NewEvent(T0, 9, "0000099999");
    // The cases below rest on these facts: code 88 without a card leaves the event with no sender,
    // code 9 gives it the door's exit, and the unknown card gives no cardholder.
    ASSERT_EQ(tamper->GetSender(), nullptr);
    ASSERT_EQ(annaAtExit->GetSender(), Door->GetPhysicalExit());
    ASSERT_EQ(unknownAtExit->GetSender(), Door->GetPhysicalExit());
    ASSERT_EQ(unknownAtExit->GetCardHolder(), nullptr);

    TAlert first(tamper, "");
    // The event has no sender, so the alert answers with the controller that reported it.
    EXPECT_EQ(first.GetSender(), Controller);
    EXPECT_DOUBLE_EQ(first.GetDateTime(), T0);
    struct TCase {
        const char* What;
        THardwareEvent* Left;
        THardwareEvent* Right;
        bool Equal;
    } cases[] = {
        {"two events of the device without sender", tamper, tamperAgain, true},
        {"Anna twice at the exit", annaAtExit, annaAtExitAgain, true},
        {"Anna and nobody at the exit", annaAtExit, unknownAtExit, false},
        {"the exit and the device", unknownAtExit, tamper, false},
    };
    for (const TCase& c : cases) {
        // The two alerts of a pair have different texts, and the equal pairs also differ in time,
        // so neither may count in the comparison. It is asked both ways round because equality
        // must be symmetric.
        TAlert left(c.Left, "left"), right(c.Right, "right");
        EXPECT_EQ(left.IsEqual(right), c.Equal) << c.What;
        EXPECT_EQ(right.IsEqual(left), c.Equal) << c.What;
    }
}

// The default text: the time, then the message, the cardholder and the sender, without separators for
// what the event lacks.
TEST_F(AlertTest, TheDefaultTextLeavesOutMissingNames) {
    THardwareEvent* tamper = NewEvent(T0, 88, "");
    THardwareEvent* annaAtExit = NewEvent(T0, 9, "0000012345");
    THardwareEvent* unknownAtExit = NewEvent(T0, 9, "0000099999");
    const std::string time = "02.03.26 12:00:00";
    const std::string exit = Door->GetPhysicalExit()->GetName();
    // With an empty name the expected texts below would end in a bare separator and test the wrong
    // thing.
    ASSERT_FALSE(exit.empty());

    // The alert's sender falls back to the controller, but the text does not: only the time and
    // the message remain here.
    EXPECT_EQ(TAlert(tamper, "").GetCaption(), time + " / " + tamper->GetMsg()->GetName());
    EXPECT_EQ(TAlert(annaAtExit, "").GetCaption(),
              time + " / " + annaAtExit->GetMsg()->GetName() + " / Anna / " + exit);
    EXPECT_EQ(TAlert(unknownAtExit, "").GetCaption(),
              time + " / " + unknownAtExit->GetMsg()->GetName() + " / " + exit);
    // A text given to the alert replaces the default whole, time included.
    EXPECT_EQ(TAlert(tamper, "Tamper at Tessornet_01").GetCaption(), "Tamper at Tessornet_01");
}

// Confirming writes a line of its own below the event's comment: confirming twice keeps the earlier text
// and both lines.
TEST_F(AlertTest, ConfirmingKeepsTheEarlierCommentAndAddsALine) {
    THardwareEvent* tamper = NewEvent(T0, 88, "");
    Client->InTransaction([&] { tamper->SetComment("Cover opened by the installer"); });
    TAlert alert(tamper, "");
    Client->InTransaction([&] { alert.Confirm(); });
    Client->InTransaction([&] { alert.Confirm(); });
    // An alert without an event has no comment to write to. Confirm must simply return, here even
    // outside a transaction.
    TAlert(nullptr, "").Confirm();

    THardwareEvent* stored = tamper;
    const std::vector<std::string> lines = Lines(stored->GetComment());
    ASSERT_EQ(lines.size(), 3u) << stored->GetComment();
    EXPECT_EQ(lines[0], "Cover opened by the installer");
    // The time of confirming differs from run to run, so only the fixed beginning is compared, and
    // then the length, which the two-digit parts of the time keep constant.
    for (size_t i : {1u, 2u}) {
        EXPECT_EQ(lines[i].rfind("Alert is confirmed by user tester - ", 0), 0u) << lines[i];
        EXPECT_EQ(lines[i].size(),
                  std::string("Alert is confirmed by user tester - 02.03.26 12:00:00").size());
    }
}

// A second start on the same database and workstation finds the desktop and writes nothing; a desktop
// stored without alert settings gets them, and the global points to them.
TEST_F(AlertTest, StartingAgainWritesNothingAndADesktopWithoutAlertsGetsThem) {
    // The pointer is kept for its object id. It belongs to the fixture's own client, which lives
    // on while the global moves to other clients.
    TAlertConfiguration* first = AlertConfiguration;
    Root().Reset();
    {
        TClient again(OwnDatabase());
        // Starts as true, so the check fails if the transaction never gets as far as reading the
        // list.
        bool changed = true;
        again.InTransaction([&] {
            Root().Initialize(*again.Storage);
            changed = !again.Storage->GetTransaction().GetRunningList().IsEmpty();
        });
        EXPECT_FALSE(changed);
        EXPECT_EQ(DesktopConfigurations->GetCount(), 1);
        ASSERT_NE(AlertConfiguration, nullptr);
        EXPECT_EQ(AlertConfiguration->GetObjectId(), first->GetObjectId());
        // The globals point to objects of this client, which ends with the block, so they are
        // released while it still exists.
        Root().Reset();
        // What a desktop stored before alerts existed looks like.
        again.Storage->GetConnection().Execute(
            "UPDATE \"DesktopConfiguration\" SET \"AlertConfiguration\" = NULL");
    }
    // This start finds the desktop with an empty reference. The desktop count must stay 1, so it
    // is completed in place, and the new object id shows that its alert settings were made anew.
    TClient later(OwnDatabase());
    later.InTransaction([&] { Root().Initialize(*later.Storage); });
    ASSERT_NE(DesktopConfiguration, nullptr);
    EXPECT_EQ(DesktopConfigurations->GetCount(), 1);
    ASSERT_NE(DesktopConfiguration->GetAlertConfiguration(), nullptr);
    EXPECT_EQ(AlertConfiguration, DesktopConfiguration->GetAlertConfiguration());
    EXPECT_NE(AlertConfiguration->GetObjectId(), first->GetObjectId());
    // The settings made for an old desktop are the full defaults, with the same 19 messages a new
    // workstation gets.
    EXPECT_EQ(AlertConfiguration->GetFilter()->GetEventMessages()->GetCount(), 19);
}
