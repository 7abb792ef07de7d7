// The card activation and deactivation servers against Corra controllers played by the simulator: what
// each run loads and removes, its failed controllers, and runs that overlap.
#include "CardServerFixture.h"

#include "core/hardware/PhysicalDoor.h"

using namespace kord;
using namespace kord::test;

namespace {

using TFailures = std::vector<std::pair<TDevice*, TCallFailType>>;

// Stands in for the antipassback families, whose drivers load no temporary cards yet: it keeps the
// routines it is given, and the test reports them as a driver would.
class TApbFamilyDriver : public TControllerDriver {
public:
    // The type code is a parameter so that one class can play both the slave and the master
    // family.
    explicit TApbFamilyDriver(int32_t typeCode)
        : TControllerDriver("Tessornet_01 driver", typeCode, "Tessor") {
        FReadersCount = 2;
        FAccessPointsCount = 2;
    }
    TControllerTableLimits GetMaximalCounts(TDevice*) override { return {}; }
    TOBPersistent* CreateDriverSpecific(TOBStorage* storage) override {
        return TControllerDriverSpecific::Create(storage);
    }
    void CreatePorts(TDevice*) override {}
    // Each device serves itself, so a request for a slave is not passed on to another device by
    // this driver.
    TDevice* GetServiceDevice(TDevice* device) override { return device; }
    void SetState(TDevice*) override {}
    void StoreString(TDevice*) override {}
    // Answers nothing by itself: it reports how many cards it took and keeps one entry for each,
    // so two cards would give a count of 2 and two later reports. The routine is copied because
    // every entry needs its own.
    void ActivateCards(TDevice* device, const TCardActivationParameter& parameter,
                       TCardOperationFinished finished, int32_t& count) override {
        count = static_cast<int32_t>(parameter.GetCards().size());
        for (TCard* card : parameter.GetCards())
            Asked.push_back({device, card, finished});
    }
    bool DeactivateCard(TDevice* device, TCard* card, TCardOperationFinished finished) override {
        // The routine can be moved here, as there is a single card to report.
        Asked.push_back({device, card, std::move(finished)});
        return true;
    }
    struct TAsk {
        TDevice* Device;
        TCard* Card;
        TCardOperationFinished Finished;
    };
    // In the order of the calls, which the test compares with the devices it expects.
    std::vector<TAsk> Asked;
};

} // namespace

// Uses the same Activate call twice and changes just the card's type in between. The first run
// loads the card into three controllers; the second finds it defective and turns into three
// removals.
TEST_F(CardServerTest,
       ACardIsLoadedWhereItsAccessIsAndADefectiveCardIsRemovedFromEveryControllerAndLoadedNowhere) {
    ASSERT_NO_FATAL_FAILURE(AddCorras(3));
    TCard* card = AddHolderWithCard("Tessornet_01 holder", "0A0B0C0D0E", Controllers);

    TRunRecord load;
    ASSERT_TRUE(Activate({card}, load));
    // The answers come over UDP after Activate has returned, so the results can be read only once
    // the completion is in.
    ASSERT_TRUE(WaitFor([&] { return load.GetCompletions() > 0; }));
    EXPECT_TRUE(load.Success);
    EXPECT_EQ(load.Total, 3);
    EXPECT_EQ(load.Completed, 3);
    for (int sim : Sims)
        EXPECT_EQ(SimCards(sim), 1u);
    EXPECT_EQ(LoadedIn(card).size(), 3u);

    // The card keeps its holder and access, so the type alone makes the second run remove it.
    InTransaction(*Storage, [&] { card->SetCardType(ctDefective); });
    TRunRecord remove;
    ASSERT_TRUE(Activate({card}, remove));
    ASSERT_TRUE(WaitFor([&] { return remove.GetCompletions() > 0; }));
    EXPECT_TRUE(remove.Success);
    EXPECT_EQ(remove.Completed, 3);
    for (int sim : Sims) {
        EXPECT_EQ(SimCards(sim), 0u);
        // Still 1 from the first run: the second sent removals and no new load.
        EXPECT_EQ(SimRequests(sim, TemporaryCardsAdd), 1u);
    }
    EXPECT_TRUE(LoadedIn(card).empty());
    // Checked again at the end, so that a late second completion of the first run would be
    // noticed.
    EXPECT_EQ(load.GetCompletions(), 1);
    EXPECT_EQ(remove.GetCompletions(), 1);
}

// The card is loaded in two of three controllers, so the removal has a total of 2 and the third
// controller must see no delete request.
TEST_F(CardServerTest, DeactivationRemovesTheCardFromTheControllersThatHoldItOnly) {
    ASSERT_NO_FATAL_FAILURE(AddCorras(3));
    TCard* card = AddHolderWithCard("Tessornet_01 holder", "0A0B0C0D0E", {Controllers[0], Controllers[1]});
    TRunRecord load;
    ASSERT_TRUE(Activate({card}, load));
    ASSERT_TRUE(WaitFor([&] { return load.GetCompletions() > 0; }));

    TRunRecord remove;
    ASSERT_TRUE(Deactivate({card}, remove));
    ASSERT_TRUE(WaitFor([&] { return remove.GetCompletions() > 0; }));
    EXPECT_TRUE(remove.Success);
    EXPECT_EQ(remove.Total, 2);
    // The counts are unsigned, so a sum of 0 means that both controllers are empty.
    EXPECT_EQ(SimCards(Sims[0]) + SimCards(Sims[1]), 0u);
    EXPECT_EQ(SimRequests(Sims[2], TemporaryCardsDelete), 0u);
    EXPECT_TRUE(LoadedIn(card).empty());
}

TEST_F(CardServerTest, WithEveryControllerDisabledTheRunCompletesAtOnceAsFailedWithOneRecordEach) {
    ASSERT_NO_FATAL_FAILURE(AddCorras(3));
    // the first holds the card and should not, the second should; the third has nothing to do
    TCard* card = AddHolderWithCard("Tessornet_01 holder", "0A0B0C0D0E", {Controllers[1]});
    // Sets the starting state by hand in the database, without a load. Controller 0 is listed as
    // holding the card but gives it no access, so it needs a removal; controller 1 gives access
    // but is not listed, so it needs a load.
    InTransaction(*Storage, [&] {
        card->ProvideLoadedControllers();
        card->GetLoadedControllers()->Add(Controllers[0]);
        for (TController* controller : Controllers)
            controller->SetEnabled(false);
    });

    TRunRecord run;
    ASSERT_TRUE(Activate({card}, run));
    // Read without waiting: with no controller to ask, the run has to complete inside the Activate
    // call.
    EXPECT_EQ(run.GetCompletions(), 1);
    EXPECT_FALSE(run.Success);
    // The comparison depends on order, with the removal's failure before the load's. Controller 2
    // is disabled as well but has no record, because nothing was due there.
    EXPECT_EQ(run.Failed, (TFailures{{Controllers[0], ccftDisabled}, {Controllers[1], ccftDisabled}}));
    for (int sim : Sims)
        EXPECT_EQ(SimRequests(sim, TemporaryCardsAdd) + SimRequests(sim, TemporaryCardsDelete), 0u);
}

// Drives a TCardServerRun directly, without any request to a controller, so that the order of the
// two failure reports is under the test's control.
TEST_F(CardServerTest, AControllerReportedSeveralTimesKeepsTheMostImportantKind) {
    ASSERT_NO_FATAL_FAILURE(AddCorras(1));
    struct TCase {
        TCallFailType First, Second, Kept;
    };
    // The first two cases swap the same pair, which shows that the rank decides and not the order:
    // a time-out outranks a full table both ways. The others show that disabled outranks a
    // time-out and that a plain failure outranks a full table.
    for (const TCase& c :
         {TCase{ccftTableFull, ccftTimeout, ccftTimeout}, TCase{ccftTimeout, ccftTableFull, ccftTimeout},
          TCase{ccftTimeout, ccftDisabled, ccftDisabled}, TCase{ccftFail, ccftTableFull, ccftFail}}) {
        TRunRecord record;
        auto run =
            std::make_shared<TCardServerRun>(Activation, true, record.Progress(), record.Complete(true));
        // Two reports are announced, so the run stays open after the first and completes with the
        // second, in spite of both naming one controller.
        run->AddExpected(2);
        run->EndStart();
        run->Report(Controllers[0], nullptr, false, c.First);
        EXPECT_EQ(record.GetCompletions(), 0);
        run->Report(Controllers[0], nullptr, false, c.Second);
        EXPECT_EQ(record.GetCompletions(), 1);
        EXPECT_FALSE(record.Success);
        // One entry and not two: the reports for the same controller are merged into the kept
        // kind.
        EXPECT_EQ(record.Failed, (TFailures{{Controllers[0], c.Kept}})) << c.First << " then " << c.Second;
    }
}

// The card is listed as loaded in a controller but has no holder. The run still succeeds,
// completes within the call and sends no delete request.
TEST_F(CardServerTest, DeactivationOfACardWithoutHolderAsksNoController) {
    ASSERT_NO_FATAL_FAILURE(AddCorras(1));
    TCard* card = nullptr;
    InTransaction(*Storage, [&] {
        card = TCard::Create(Cards, "Tessornet_01 spare card", "0A0B0C0D0F");
        card->SetCardType(ctEnabled);
        card->ProvideLoadedControllers();
        card->GetLoadedControllers()->Add(Controllers[0]);
    });
    TRunRecord run;
    ASSERT_TRUE(Deactivate({card}, run));
    EXPECT_EQ(run.GetCompletions(), 1);
    EXPECT_TRUE(run.Success);
    EXPECT_EQ(SimRequests(Sims[0], TemporaryCardsDelete), 0u);
}

TEST_F(CardServerTest, ASilentControllerEndsByTimeOutAndItsRunCompletesFailed) {
    ASSERT_NO_FATAL_FAILURE(AddCorras(2));
    TCard* card = AddHolderWithCard("Tessornet_01 holder", "0A0B0C0D0E", Controllers);
    // Silenced after AddCorras, which needs an answering controller to reach the connected state.
    ASSERT_EQ(Sim.Execute("drop " + std::to_string(Sims[1]) + " 100"), "ok");

    TRunRecord run;
    ASSERT_TRUE(Activate({card}, run));
    ASSERT_TRUE(WaitFor([&] { return run.GetCompletions() > 0; }));
    EXPECT_FALSE(run.Success);
    // Counts the controllers that are finished with, not those that succeeded: one load and one
    // time-out make 2.
    EXPECT_EQ(run.Completed, 2);
    EXPECT_EQ(run.Failed, (TFailures{{Controllers[1], ccftTimeout}}));
    EXPECT_EQ(SimCards(Sims[0]), 1u);
    // The controller that timed out is not entered as holding the card, so the database matches
    // what was confirmed.
    EXPECT_EQ(LoadedIn(card), (std::vector<TDevice*>{Controllers[0]}));
}

// The runs share controller 1: the first covers 0 and 1, the second 1 and 2. Each must count its
// own two controllers, and the time-out of controller 2 must not appear in the first run's
// failures.
TEST_F(CardServerTest, TwoOverlappingRunsEachCompleteOnceWithTheirOwnCountsAndFailures) {
    ASSERT_NO_FATAL_FAILURE(AddCorras(3));
    TCard* first = AddHolderWithCard("Tessornet_01 holder", "0A0B0C0D0E", {Controllers[0], Controllers[1]});
    TCard* second = AddHolderWithCard("Tessornet_02 holder", "0A0B0C0D1E", {Controllers[1], Controllers[2]});
    // the first run is still waiting for its answers when the second starts; the second's third
    // controller never answers
    for (int sim : {Sims[0], Sims[1]})
        ASSERT_EQ(Sim.Execute("delay " + std::to_string(sim) + " 200"), "ok");
    ASSERT_EQ(Sim.Execute("drop " + std::to_string(Sims[2]) + " 100"), "ok");

    TRunRecord a, b;
    ASSERT_TRUE(Activate({first}, a));
    ASSERT_TRUE(Activate({second}, b));
    // A condition of the test itself: had the first run ended already, the checks below would say
    // nothing about overlapping.
    ASSERT_EQ(a.GetCompletions(), 0) << "the runs did not overlap";
    EXPECT_EQ(Activation->GetOutstandingRuns(), 2);
    // Waits for both, as the second run ends later, by time-out.
    ASSERT_TRUE(WaitFor([&] { return a.GetCompletions() > 0 && b.GetCompletions() > 0; }));

    EXPECT_TRUE(a.Success);
    EXPECT_EQ(a.Total, 2);
    EXPECT_EQ(a.Completed, 2);
    EXPECT_TRUE(a.Failed.empty());
    EXPECT_FALSE(b.Success);
    EXPECT_EQ(b.Total, 2);
    EXPECT_EQ(b.Completed, 2);
    EXPECT_EQ(b.Failed, (TFailures{{Controllers[2], ccftTimeout}}));
    EXPECT_EQ(a.GetCompletions(), 1);
    EXPECT_EQ(b.GetCompletions(), 1);
    EXPECT_EQ(Activation->GetOutstandingRuns(), 0);
}

// Both slaves need their shared master to learn of the card, so asking per slave would give four
// requests; the run has to make three.
TEST_F(CardServerTest, TwoControllersSharingAnAntipassbackMasterAskItOnce) {
    // a driver set of these two families alone, no built-in driver taking their types
    EndDriverUnit();
    StartDriverUnit(Manager.get());
    auto slaves = TDeviceDriver::Create<TApbFamilyDriver>(Drivers, 77);
    auto masters = TDeviceDriver::Create<TApbFamilyDriver>(Drivers, 590);
    TController *master = nullptr, *first = nullptr, *second = nullptr;
    InTransaction(*Storage, [&] {
        master =
            dynamic_cast<TController*>(masters->CreateDevice("Tessornet_01 RC A", Ethernet(), 0, 0, 0x0100));
        first =
            dynamic_cast<TController*>(slaves->CreateDevice("Tessornet_01 NX55", Ethernet(), 1, 1, 0x0100));
        second =
            dynamic_cast<TController*>(slaves->CreateDevice("Tessornet_02 NX55", Ethernet(), 2, 2, 0x0100));
        // Each slave gets the master and also a door with antipassback, so that the master matters
        // for it.
        for (TController* slave : {first, second}) {
            slave->SetApbMaster(master);
            auto* door = TModelObject::Create<TPhysicalDoor>(Doors, slave->GetName() + " door");
            door->SetController(slave);
            door->SetAntipassback(apbSoft);
        }
    });
    // Confirms that the setup above makes the master count as used before the run relies on it.
    ASSERT_TRUE(first->GetIsApbMasterUsed());
    TCard* card = AddHolderWithCard("Tessornet_01 holder", "0A0B0C0D0E", {first, second});

    TRunRecord run;
    ASSERT_TRUE(Activate({card}, run));
    std::vector<TDevice*> asked;
    // Gathered by driver, slaves before master, so the expected list is grouped that way and does
    // not show when the master was asked.
    for (const auto& ask : slaves->Asked)
        asked.push_back(ask.Device);
    for (const auto& ask : masters->Asked)
        asked.push_back(ask.Device);
    EXPECT_EQ(asked, (std::vector<TDevice*>{first, second, master}));
    // the master comes with the first of them
    ASSERT_EQ(masters->Asked.size(), 1u);
    // Plays the drivers' answers by hand. The run stays open until the last of the three reports,
    // so it completes within this loop.
    for (auto* driver : {slaves.get(), masters.get()})
        for (auto& ask : driver->Asked)
            ask.Finished(ask.Device, ask.Card, true, ccftNone);
    EXPECT_EQ(run.GetCompletions(), 1);
    EXPECT_TRUE(run.Success);
    EXPECT_EQ(run.Completed, 3);
    // the kept routines hold the run, which holds the devices, which hold these drivers
    for (auto* driver : {slaves.get(), masters.get()})
        driver->Asked.clear();
}
