// The device synchroniser's work on the model and the controllers: the automatic synchronisation window
// and order, and the blocking of the cards of a worktime exception while its interval lasts, against
// Corra controllers played by the simulator.
#include "CardServerFixture.h"
#include "ManualWakeClock.h"

#include "core/personnel/TimeRegistrationRule.h"
#include "core/settings/Settings.h"
#include "core/time/DateTime.h"
#include "link/managers/InternalDeviceSynchronizer.h"

using namespace kord;
using namespace kord::test;

namespace {

// Drives TInternalDeviceSynchronizer by hand: a test prepares the model and the manual clock,
// calls one step on its own thread and compares the model, the settings or the simulated
// controllers with what it expects. The fixture puts a synchronizer on top of CardServerTest and
// shares its clock with it. AddRule, StateOf and TypeOf wrap their model access in transactions.
// The blocking tests watch a rule's state together with the card's type and what the simulators
// hold.
constexpr double Hour = 1.0 / 24;
// Midnight as a count of days, so times are added as fractions: Day + 10 * Hour is 10:00, and Day
// - 1 + 12 * Hour is noon of the day before.
const double Day = EncodeDate(2026, 12, 16);

class InternalDeviceSynchronizerTest : public CardServerTest {
protected:
    void SetUp() override {
        CardServerTest::SetUp();
        // A skip or fatal failure in the base SetUp returns from that function alone, so it has to
        // be asked for here before anything is built on the base.
        if (IsSkipped() || HasFatalFailure()) return;
        StartSynchronizer();
    }
    void TearDown() override {
        // The synchronizer goes first, while the storage and the controllers of the base fixture
        // still exist.
        Synchronizer.reset();
        CardServerTest::TearDown();
    }
    // Its thread waits on the test's clock and never starts: the test runs the steps itself.
    void StartSynchronizer() {
        TInternalDeviceSynchronizer::TOptions options;
        // SetDateTime notifies no event and no test here calls Advance, so the thread's time
        // points stand still while the date that the steps read moves.
        options.Clock = Clock;
        Synchronizer = std::make_unique<TInternalDeviceSynchronizer>(options);
    }

    TTRRuleSingle* AddRule(const std::string& name, TInterval interval, TBlockHandlingState state,
                           TCardHolder* holder) {
        TTRRuleSingle* rule = nullptr;
        // One transaction covers the creation, interval, holder and state, so the rule is
        // committed complete. The state is set last, once the interval and holder it applies to
        // are in place.
        InTransaction(*Storage, [&] {
            rule = TModelObject::Create<TTRRuleSingle>(TimeRegistrationExceptions, name);
            rule->SetInterval(interval);
            rule->GetCardHolders()->Add(holder);
            rule->SetBlockHandlingState(state);
        });
        return rule;
    }
    template <class T, class Fn>
    T Read(Fn&& fn) {
        // The value is copied out of the transaction, so T needs a default value and the caller
        // holds a snapshot that later changes do not touch.
        T value{};
        InTransaction(*Storage, [&] { value = fn(); });
        return value;
    }
    TBlockHandlingState StateOf(TTRRuleSingle* rule) {
        return Read<TBlockHandlingState>([&] { return rule->GetBlockHandlingState(); });
    }
    TCardType TypeOf(TCard* card) {
        return Read<TCardType>([&] { return card->GetCardType(); });
    }

    // Starts at 10:00. It outlives a synchronizer that is reset, so one started later in the same
    // test goes on with the same clock.
    std::shared_ptr<TManualWakeClock> Clock = std::make_shared<TManualWakeClock>(Day + 10 * Hour);
    std::unique_ptr<TInternalDeviceSynchronizer> Synchronizer;
};

} // namespace

TEST_F(InternalDeviceSynchronizerTest,
       TheAutomaticSynchronisationRunsOncePerWindowAndTodayOnlySwitchesItOff) {
    InTransaction(*Storage, [&] {
        Settings->SetAutoSynchronizationEnabled(true);
        Settings->SetAutoSynchronizationHostName("(service)");
        // The window runs from 22:00 to 02:00: a finish earlier than the start means that it ends
        // on the following day.
        Settings->SetAutoSynchronizationTime(22 * Hour);
        Settings->SetAutoSynchronizationFinishTime(2 * Hour);
        // Yesterday noon lies before the window that opens at 22:00 on Day, so that window still
        // has its run to come.
        Settings->SetLastAutoSynchronizationTime(Day - 1 + 12 * Hour);
        Settings->SetAutoSynchronizationTodayOnly(false);
    });
    const auto last = [&] { return Read<double>([] { return Settings->GetLastAutoSynchronizationTime(); }); };
    struct TStep {
        double Now;
        double Last; // after the step
    };
    // A run is due when now lies in a window and the last run came before that window began. At
    // 01:00 on Day + 1 the window is the one opened at 22:00 on Day, and the run at 23:00 already
    // used it. At 01:00 on Day + 2 the window opened at 22:00 on Day + 1, so a new run is due.
    for (const TStep& step :
         {TStep{Day + 12 * Hour, Day - 1 + 12 * Hour},      // outside the window
          TStep{Day + 23 * Hour, Day + 23 * Hour},          // in it
          TStep{Day + 1 + 1 * Hour, Day + 23 * Hour},       // the same window again
          TStep{Day + 1 + 1.5 * Hour, Day + 23 * Hour},     //
          TStep{Day + 2 + 1 * Hour, Day + 2 + 1 * Hour}}) { // the next night, after midnight
        Clock->SetDateTime(step.Now);
        Synchronizer->RunAutomaticSynchronization();
        // The tolerance of 1e-7 days is about 9 ms. The offset from Day is printed to tell which
        // step failed.
        EXPECT_NEAR(last(), step.Last, 1e-7) << step.Now - Day;
    }
    EXPECT_TRUE(Read<bool>([] { return Settings->GetAutoSynchronizationEnabled(); }));

    // With this flag the next run still takes place, and then clears the enabled setting.
    InTransaction(*Storage, [&] { Settings->SetAutoSynchronizationTodayOnly(true); });
    Clock->SetDateTime(Day + 2 + 23 * Hour);
    Synchronizer->RunAutomaticSynchronization();
    EXPECT_NEAR(last(), Day + 2 + 23 * Hour, 1e-7);
    EXPECT_FALSE(Read<bool>([] { return Settings->GetAutoSynchronizationEnabled(); }));
    // off: the next night passes
    Clock->SetDateTime(Day + 3 + 23 * Hour);
    Synchronizer->RunAutomaticSynchronization();
    EXPECT_NEAR(last(), Day + 2 + 23 * Hour, 1e-7);
}

TEST_F(InternalDeviceSynchronizerTest, RootControllersComeEachFollowedByItsEnabledChildren) {
    std::map<std::string, TController*> c;
    InTransaction(*Storage, [&] {
        const auto add = [&](const std::string& name, TPort* port) {
            auto* controller = dynamic_cast<TController*>(Driver->CreateDevice(name, port, 1, 0, 0x0220));
            // The ports must exist before a child is added, because the children below hang on a
            // port looked up in their parent.
            Driver->CreatePorts(controller);
            c[name] = controller;
        };
        add("Tessornet_01", Ethernet());
        add("Tessornet_02", Ethernet());
        add("Tessornet_03", Ethernet());
        // The children are created after the three roots, so plain creation order would put
        // Tessornet_03 before the first child. The expected order can come only from grouping by
        // parent.
        add("Tessornet_01 child", c["Tessornet_01"]->GetPortByMedia(2));
        add("Tessornet_03 child", c["Tessornet_03"]->GetPortByMedia(2));
        add("Tessornet_03 disabled child", c["Tessornet_03"]->GetPortByMedia(2));
        // One disabled root and one disabled child: each must drop out, while the enabled sibling
        // of the disabled child stays.
        c["Tessornet_02"]->SetEnabled(false);
        c["Tessornet_03 disabled child"]->SetEnabled(false);
    });
    std::vector<TDevice*> order;
    InTransaction(*Storage, [&] { order = TInternalDeviceSynchronizer::SelectAutoSynchronizationDevices(); });
    EXPECT_EQ(order, (std::vector<TDevice*>{c["Tessornet_01"], c["Tessornet_01 child"], c["Tessornet_03"],
                                            c["Tessornet_03 child"]}));
}

TEST_F(InternalDeviceSynchronizerTest, ARuleWhoseIntervalHasNotBegunOrHasEndedIsNotBlocked) {
    ASSERT_NO_FATAL_FAILURE(AddCorras(1));
    TCard* card = AddHolderWithCard("Tessornet_01 holder", "0A0B0C0D0E", Controllers);
    TCardHolder* holder = card->GetCardHolder();
    // The clock shows 10:00 on Day: this rule begins 14 hours later, and the next one ended 34
    // hours earlier.
    TTRRuleSingle* later = AddRule("Tessornet_01 later", {Day + 1, Day + 2}, bhsBlockCardsRequired, holder);
    TTRRuleSingle* past = AddRule("Tessornet_01 past", {Day - 2, Day - 1}, bhsBlockCardsRequired, holder);
    Synchronizer->ProcessCardsBlockingForWorktimeExceptions();
    EXPECT_EQ(StateOf(later), bhsBlockCardsRequired);
    // A rule that is already over keeps its state too; the step does not move it on to bhsIgnore.
    EXPECT_EQ(StateOf(past), bhsBlockCardsRequired);
    EXPECT_EQ(TypeOf(card), ctEnabled);
    EXPECT_EQ(SimRequests(Sims[0], TemporaryCardsDelete), 0u);
}

TEST_F(InternalDeviceSynchronizerTest, AnExceptionBlocksItsHoldersCardsForItsIntervalAcrossARestart) {
    ASSERT_NO_FATAL_FAILURE(AddCorras(2));
    TCard* card = AddHolderWithCard("Tessornet_01 holder", "0A0B0C0D0E", Controllers);
    TCardHolder* holder = card->GetCardHolder();
    TCard* operatorBlocked = nullptr;
    InTransaction(*Storage, [&] {
        // This card has the same holder but is blocked beforehand. It must stay off the rule's
        // list, or the end of the interval would enable it.
        operatorBlocked = TCard::Create(Cards, "Tessornet_01 holder's old card", "0A0B0C0D1E");
        operatorBlocked->SetCardType(ctBlocked);
        operatorBlocked->SetCardHolder(holder);
    });
    TRunRecord load;
    ASSERT_TRUE(Activate({card}, load));
    ASSERT_TRUE(WaitFor([&] { return load.GetCompletions() > 0; }));
    // One card on each of two controllers makes 2; the card blocked beforehand was not activated.
    ASSERT_EQ(SimCards(Sims[0]) + SimCards(Sims[1]), 2u);

    TTRRuleSingle* rule =
        AddRule("Tessornet_01 leave", {Day + 9 * Hour, Day + 11 * Hour}, bhsBlockCardsRequired, holder);
    Synchronizer->ProcessCardsBlockingForWorktimeExceptions();
    // The state is polled because it may change after the step has returned.
    ASSERT_TRUE(WaitFor([&] { return StateOf(rule) == bhsUnblockCardsRequired; }));
    EXPECT_EQ(TypeOf(card), ctBlocked);
    EXPECT_EQ(SimCards(Sims[0]) + SimCards(Sims[1]), 0u);
    EXPECT_TRUE(LoadedIn(card).empty());
    // the record of what the rule blocked is in the database
    {
        // A second client loads its own copy of the rule, so this checks what was committed and
        // not the objects in the service's memory.
        TClient other(ConnectionString());
        other.InTransaction([&] {
            TTRRuleSingle* stored = other.LoadIn(rule);
            // A fatal assertion leaves the lambda at once, which keeps the lines below from using
            // a null list.
            ASSERT_NE(stored->GetBlockedCards(), nullptr);
            ASSERT_EQ(stored->GetBlockedCards()->GetCount(), 1);
            EXPECT_EQ(stored->GetBlockedCards()->GetCard(0)->GetObjectId(), card->GetObjectId());
            EXPECT_EQ(stored->GetBlockHandlingState(), bhsUnblockCardsRequired);
        });
    }
    // still within the interval: nothing moves
    Synchronizer->ProcessCardsBlockingForWorktimeExceptions();
    EXPECT_EQ(StateOf(rule), bhsUnblockCardsRequired);

    // the service starts again
    Synchronizer.reset();
    StopServers();
    StartServers();
    // The new synchronizer has seen none of the earlier steps, so what to unblock has to come from
    // the rule itself.
    StartSynchronizer();
    // 12:00 is past the rule's end at 11:00, so the next step unblocks.
    Clock->SetDateTime(Day + 12 * Hour);
    Synchronizer->ProcessCardsBlockingForWorktimeExceptions();
    EXPECT_EQ(StateOf(rule), bhsIgnore);
    EXPECT_EQ(TypeOf(card), ctEnabled);
    EXPECT_EQ(TypeOf(operatorBlocked), ctBlocked);
    ASSERT_TRUE(WaitFor([&] { return LoadedIn(card).size() == 2; }));
    EXPECT_EQ(SimCards(Sims[0]), 1u);
    EXPECT_EQ(SimCards(Sims[1]), 1u);
    // The list is emptied along with the unblocking, so the rule no longer claims the card.
    EXPECT_EQ(Read<int32_t>([&] { return rule->GetBlockedCards()->GetCount(); }), 0);
}
