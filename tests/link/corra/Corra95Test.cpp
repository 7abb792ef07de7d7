// A Corra controller (type 10) played by the simulator over loopback UDP, with the database client
// connected and the whole model: its load is one task block of table commands whose tables equal the
// access data, and the checksum synchroniser is given the sums of what was sent.
#include "link/wire/QhxSimulatorFixture.h"

#include "core/database/OBClient.h"
#include "core/database/objects/ClassDefinitions.h"
#include "core/hardware/Controller.h"
#include "core/hardware/ControllerDoorGroup.h"
#include "core/hardware/ControllerGroup.h"
#include "core/hardware/DeviceMemoryUsageObject.h"
#include "core/hardware/HandledElement.h"
#include "core/hardware/Host.h"
#include "core/hardware/OMRemoteCall.h"
#include "core/hardware/PhysicalDoor.h"
#include "core/hardware/Port.h"
#include "core/hardware/Reader.h"
#include "core/model/Root.h"
#include "core/personnel/Access.h"
#include "core/personnel/AccessGroup.h"
#include "core/personnel/Card.h"
#include "core/personnel/CardHolder.h"
#include "core/personnel/Person.h"
#include "core/personnel/Visitor.h"
#include "core/time/DateTime.h"
#include "core/time/Schedule.h"
#include "core/time/TimeLine.h"
#include "hwapi/simulator/Simulator.h"
#include "link/corra/95Driver.h"
#include "link/corra/CorraDriver.h"
#include "link/framework/DeviceDriverData.h"
#include "link/framework/DriverSet.h"
#include "link/framework/DriverTable.h"
#include "link/framework/DriverUnit.h"
#include "link/tables/DriverAccess.h"
#include "link/vexa/DalviDriver.h"
#include "link/wire/QhxConnectionManager.h"
#include "rtl/Trace.h"
#include "support/SqlFixture.h"
#include "support/WaitFor.h"

#include <future>

using namespace kord;
using namespace kord::test;

namespace {

// The Corra model with a quick checksum check, and passes enough for ten seconds: an answer lost on a
// loaded machine is asked for again rather than failing the check (which loads the controller again).
class TTestCorraDriver : public TCorraDriver {
public:
    TTestCorraDriver() { FCRCOptions = {std::chrono::milliseconds(50), 200}; }
    void SetMaxCards(int32_t cards) { FMaxCards = cards; }
};

class Corra95Test : public QhxClientTest {
protected:
    void InstallDrivers() override {
        // The tests read a mode request from the controller's queue: the element-state hook would take
        // it off as soon as the simulator answers it.
        Manager->SetControllerHooks({});
        Driver = TDeviceDriver::Create<TTestCorraDriver>(Drivers);
        LiteDriver = TDeviceDriver::Create<TDalviDriver>(Drivers);
    }
    std::vector<std::string> HostPortNames() const override { return {"Ethernet", "COM1"}; }

    // The Corra controller of the simulator under the host's Ethernet port, activated and heard, with a
    // lite controller of its default group on its RS-485 bus holding a one-sided door.
    TController* AddCorra(uint8_t serial, int32_t version, int& sim) {
        sim =
            Sim.AddController(CorraTypeCode, {0x4B, 0, 0, 0, serial, 0x01}, false, SimulatorInstallationKey);
        // the controller reports its firmware when it is activated
        Sim.Inspect(sim, 0, [&](qhx::TSimController& c) { c.Version = static_cast<uint32_t>(version); });
        TController* corra = nullptr;
        InTransaction(*Storage, [&] {
            const std::string suffix = std::to_string(serial);
            corra = dynamic_cast<TController*>(
                Driver->CreateDevice("Tessornet_01 " + suffix, HostPort("Ethernet"), 0, 0, version));
            Driver->CreatePorts(corra);
            char text[13];
            std::snprintf(text, sizeof text, "4B000000%02X01", serial);
            corra->SetSerial(text);
            corra->SetInquiryPeriod(5000);
            corra->SetTimeZone("Europe/Berlin");
            auto* lite = dynamic_cast<TController*>(
                LiteDriver->CreateDevice("Tessornet_02 " + suffix, corra->GetPortByMedia(2), 3, 0, 0x0320));
            LiteDriver->CreatePorts(lite);
            lite->SetParentGroup(corra->GetDefaultGroup());
            Door = TModelObject::Create<TPhysicalDoor>(Doors, "Tessornet_02 door " + suffix);
            Door->SetController(lite);
        });
        Corra = corra;
        return Connect(corra, sim) ? corra : nullptr;
    }
    // A holder whose access group grants the door's entrance in office hours, with an enabled card; a
    // visitor's card is a temporary one.
    TCard* AddHolderWithCard(const std::string& name, const std::string& code, bool visitor = false) {
        TCard* card = nullptr;
        InTransaction(*Storage, [&] {
            auto* schedule = TModelObject::Create<TSchedule>(Schedules, name + " hours");
            schedule->SetPeriod(1);
            schedule->GetDayIntervals()->GetTimeLine(0)->AddInterval(TInterval{8.0 / 24, 17.0 / 24});
            TCardHolder* person =
                visitor ? static_cast<TCardHolder*>(TCardHolder::Create<TVisitor>(Personnel, name, nullptr))
                        : TCardHolder::Create<TPerson>(Personnel, name, nullptr);
            auto* access = TModelObject::Create<TAccess>(person->GetAccess()->GetAccesses(), std::string());
            // the cards of a Corra controller come with its groups' doors
            access->SetAccessPoint(Corra->GetDefaultGroup()->GetControllerDoorGroup()->GetEntrance());
            access->SetSchedule(schedule);
            card = TCard::Create(Cards, name + " card", code);
            card->SetCardType(ctEnabled);
            card->SetCardHolder(person);
        });
        return card;
    }

    // What the controller holds.
    std::map<std::pair<uint8_t, uint8_t>, std::vector<uint8_t>> SimTables(int sim) {
        std::map<std::pair<uint8_t, uint8_t>, std::vector<uint8_t>> tables;
        Sim.Inspect(sim, 0, [&](qhx::TSimController& c) {
            for (const auto& [key, table] : c.Tables)
                tables[key] = table.Bytes;
        });
        return tables;
    }
    uint32_t SimCount(int sim, uint8_t command) {
        uint32_t count = 0;
        Sim.Inspect(sim, 0, [&](qhx::TSimController& c) { count = c.CommandCounts[command]; });
        return count;
    }
    std::array<uint16_t, 12> SimConstants(int sim) {
        std::array<uint16_t, 12> constants{};
        Sim.Inspect(sim, 0, [&](qhx::TSimController& c) {
            std::copy(c.Constants, c.Constants + 12, constants.begin());
        });
        return constants;
    }
    // The access data as the controller is loaded with it, the model left alone. Read under the model's
    // locks, as the manager's hooks write the controller meanwhile.
    std::unique_ptr<TDriverAccess> Expected(TController* corra) {
        std::unique_ptr<TDriverAccess> access;
        DoInTransaction(
            [&] {
                std::unique_ptr<TAntipassbackConfiguration> apb = Driver->CreateAPB();
                access = Driver->CreateDriverAccess(corra, apb.get(), false, true);
            },
            "test", true);
        return access;
    }
    // The mode last requested of the controller.
    static TControllerMode RequestedMode(const TController* controller) {
        const auto& queue = controller->GetStateQueue();
        return queue.empty() ? controller->GetMode() : TController::DecodeMode(queue.back());
    }
    void Synchronize(TController* corra, int32_t retries = 0) {
        InTransaction(*Storage, [&] { Driver->Synchronize(corra, retries, false, true); });
    }

    TController* Corra = nullptr;
    TPhysicalDoor* Door = nullptr;
    std::shared_ptr<TTestCorraDriver> Driver;
    std::shared_ptr<TDalviDriver> LiteDriver;
};

constexpr uint8_t ConstantsSet = 21;
constexpr uint8_t ChecksumGet = 22;
constexpr uint8_t LogClear = 11;

TEST(CorraTablesTest, ACardRecordTakesItsPacketAndAMonthOf15MeansNoExpiry) {
    const uint8_t dated[14] = {1, 2, 3, 4, 5, 0x12, 0x34, 0x56, 26, 12, 31, 7, 0x40, 0x02};
    const auto record = MakeCorraCardRecord(dated);
    EXPECT_EQ(std::vector<uint8_t>(record.begin(), record.begin() + 8),
              std::vector<uint8_t>(dated, dated + 8));
    double expiry = 0;
    std::memcpy(&expiry, record.data() + 8, 8);
    EXPECT_EQ(expiry, EncodeDate(2026, 12, 31));
    EXPECT_EQ(record[16], 7);
    EXPECT_EQ(record[17], 0x40);
    EXPECT_EQ(record[18], 0x02);
    EXPECT_EQ(std::vector<uint8_t>(record.begin() + 19, record.end()), std::vector<uint8_t>(5, 0));

    uint8_t open[14] = {1, 2, 3, 4, 5, 0, 0, 0, 0, CorraNoExpiryMonth, 0, 255, 0, 0};
    const auto unlimited = MakeCorraCardRecord(open);
    EXPECT_EQ(std::vector<uint8_t>(unlimited.begin() + 8, unlimited.begin() + 16),
              std::vector<uint8_t>(8, 0));
}

TEST(CorraTablesTest, TimeRulesFollowTheZonesIntervalsFromTheStart) {
    const int64_t from1971 = QcxApiDateTime_FromParts(1971, 1, 1, 0, 0, 0, 0).Value;
    const int32_t available = TQhxTableUploads::SetLocalTimeRules("Europe/Berlin", nullptr, 0, from1971);
    EXPECT_GT(available, 100);
    std::vector<TTimeStandardRule> rules;
    EXPECT_EQ(TQhxTableUploads::SetLocalTimeRules("Europe/Berlin", &rules, 100, from1971), 100);
    ASSERT_EQ(rules.size(), 100u);
    // Berlin keeps UTC+1 until 1980: the first rule is the interval in force then
    EXPECT_EQ(rules[0].SecondOffset, 60);
    EXPECT_EQ(rules[0].FirstOffset, 0);
    // its summer time: one more hour, 60 minutes of it daylight
    EXPECT_EQ(rules[1].SecondOffset, 120);
    EXPECT_EQ(rules[1].FirstOffset, 60);
    // 1980-04-06 01:00 UTC in minutes since 2000 (before it: negative, kept at 0)
    EXPECT_EQ(rules[1].Start, 0u);
    const int64_t from2026 = QcxApiDateTime_FromParts(2026, 1, 1, 0, 0, 0, 0).Value;
    rules.clear();
    ASSERT_GT(TQhxTableUploads::SetLocalTimeRules("Europe/Berlin", &rules, 2, from2026), 0);
    // 2026-03-29 01:00 UTC
    EXPECT_EQ(rules[1].Start, static_cast<uint32_t>((QcxApiDateTime_FromParts(2026, 3, 29, 1, 0, 0, 0).Value -
                                                     QcxApiDateTime_FromParts(2000, 1, 1, 0, 0, 0, 0).Value) /
                                                    60000));
    EXPECT_EQ(TQhxTableUploads::SetLocalTimeRules("Mars/Olympus", nullptr, 0, from2026), 0);
    EXPECT_EQ(TQhxTableUploads::SetLocalTimeRules("", nullptr, 0, from2026), 0);
}

TEST_F(Corra95Test, TheLoadIsOneJobWhoseTablesEqualTheAccessData) {
    int sim = 0;
    TController* corra = AddCorra(0x61, 0x0300, sim);
    ASSERT_NE(corra, nullptr);
    AddHolderWithCard("Tessornet_01 holder", "0A0B0C0D0E");
    AddHolderWithCard("Tessornet_02 holder", "0A0B0C0D1E");
    // a 26-bit reader in the group: the cards go in reverse order
    InTransaction(*Storage, [&] { Door->GetController()->GetReaders(0)->SetReaderType(rt26Bit); });
    ASSERT_TRUE(T95Driver::IsReverseCardSortingRequired(corra));
    const std::unique_ptr<TDriverAccess> expected = Expected(corra);
    ASSERT_EQ(expected->GetCardList().GetCount(), 2);
    ASSERT_TRUE(expected->GetCardList().GetReverseSorting());
    ASSERT_GT(expected->GetWeekzoneList().GetElementaryBlocksCount(), 0);

    TTraceCapture trace;
    TTracer::GetInstance().SetDebugLevel("QhxConnectionManager", 1);
    Synchronize(corra);
    EXPECT_EQ(RequestedMode(corra), cmOffline);
    EXPECT_EQ(corra->GetLoadedCardCount(), 2);
    EXPECT_EQ(corra->GetLoadedTimeZone(), "Europe/Berlin");
    ASSERT_TRUE(WaitFor([&] { return SimTables(sim).count({ctbTimeStandardRules, 0}) == 1; }));
    TTracer::GetInstance().SetDebugLevel("QhxConnectionManager", 0);

    const auto tables = SimTables(sim);
    EXPECT_EQ(tables.at({ctbCards, 0}), MakeSetCardsParameter(corra, *expected).Records);
    EXPECT_EQ(tables.at({ctbTimezones, 0}), MakeSetTimezonesParameter(corra, *expected).Records);
    EXPECT_EQ(tables.at({ctbWeekzones, 0}), MakeSetWeekzonesParameter(corra, *expected).Records);
    const auto shifts = MakeSetShiftsParameters(corra, *expected);
    ASSERT_FALSE(shifts.empty());
    for (std::size_t i = 0; i < shifts.size(); ++i)
        EXPECT_EQ(tables.at({ctbShifts, static_cast<uint8_t>(i)}), shifts[i].Records) << i;
    // the lite controller's group on the bus
    EXPECT_EQ(
        tables.at({ctbLogicalGroupAssignments, 0}),
        (std::vector<uint8_t>{3, static_cast<uint8_t>(corra->GetDefaultGroup()->GetControllerIndex())}));
    EXPECT_EQ(tables.at({ctbTimeStandardRules, 0}).size() % CorraTimeStandardRuleSize, 0u);
    EXPECT_FALSE(tables.at({ctbTimeStandardRules, 0}).empty());
    // no holidays, no further groups: no tables for them
    EXPECT_EQ(tables.count({ctbHolidays, 0}), 0u);
    EXPECT_EQ(tables.count({ctbAccessForGroups, 0}), 0u);
    EXPECT_EQ(SimConstants(sim), MakeSetConstantsParameter(corra, *expected, true).Values);
    EXPECT_EQ(SimConstants(sim)[ccFlags], 1);
    EXPECT_EQ(SimConstants(sim)[ccCardsCount], 2);
    EXPECT_EQ(SimCount(sim, LogClear), 1u);
    // one block, one job
    const std::string text = trace.Text();
    std::size_t blocks = 0;
    for (std::size_t at = text.find("QhxApiMcTaskBlock_Create("); at != std::string::npos;
         at = text.find("QhxApiMcTaskBlock_Create(", at + 1))
        ++blocks;
    EXPECT_EQ(blocks, 1u) << text;
}

TEST_F(Corra95Test, WithoutCardsNoWeekZonesAndAZoneWithoutRulesSendsNoTablesForThem) {
    int sim = 0;
    TController* corra = AddCorra(0x62, 0x0300, sim);
    ASSERT_NE(corra, nullptr);
    for (const std::string zone : {"", "Mars/Olympus"}) {
        InTransaction(*Storage, [&] { corra->SetTimeZone(zone); });
        const uint32_t before = SimCount(sim, ConstantsSet);
        Synchronize(corra);
        ASSERT_TRUE(WaitFor([&] { return SimCount(sim, ConstantsSet) == before + 1; })) << zone;
        // the clock is the block's last task
        ASSERT_TRUE(WaitFor([&] { return SimCount(sim, 5) > 0; }));
        const auto tables = SimTables(sim);
        EXPECT_EQ(tables.count({ctbWeekzones, 0}), 0u);
        EXPECT_EQ(tables.count({ctbCards, 0}), 0u);
        EXPECT_EQ(tables.count({ctbTimeStandardRules, 0}), 0u) << zone;
    }
    // a zone with more changes than a controller takes from the start: 100 of them
    InTransaction(*Storage, [&] { corra->SetTimeZone("Europe/Berlin"); });
    Manager->Tables().SetTimeStandardRules(corra, nullptr,
                                           QcxApiDateTime_FromParts(1971, 1, 1, 0, 0, 0, 0).Value);
    ASSERT_TRUE(WaitFor([&] { return SimTables(sim).count({ctbTimeStandardRules, 0}) == 1; }));
    EXPECT_EQ(SimTables(sim).at({ctbTimeStandardRules, 0}).size(), 100 * CorraTimeStandardRuleSize);
}

TEST_F(Corra95Test, WithoutLoadAccessOrPastALimitNothingIsSentAndTheModeReturnsToOffline) {
    int sim = 0;
    TController* corra = AddCorra(0x63, 0x0300, sim);
    ASSERT_NE(corra, nullptr);
    AddHolderWithCard("Tessornet_01 holder", "0A0B0C0D0E");
    AddHolderWithCard("Tessornet_02 holder", "0A0B0C0D1E");
    InTransaction(*Storage, [&] { Driver->Synchronize(corra, 0, false, false); });
    Driver->SetMaxCards(1);
    ASSERT_NE(RequestedMode(corra), cmOffline);
    // the caller's transaction rolls back; the controller is asked to go offline all the same
    EXPECT_THROW(Synchronize(corra), EOMRemoteCallFailure);
    EXPECT_EQ(RequestedMode(corra), cmOffline);
    // a later call in the same queue shows that nothing was sent before it
    Manager->Tables().SetTimeStandardRules(corra);
    ASSERT_TRUE(WaitFor([&] { return SimTables(sim).count({ctbTimeStandardRules, 0}) == 1; }));
    EXPECT_EQ(SimTables(sim).size(), 1u);
    EXPECT_EQ(SimCount(sim, ConstantsSet), 0u);
    EXPECT_EQ(SimCount(sim, LogClear), 0u);
}

TEST_F(Corra95Test, TheChecksumSynchroniserComesFromFirmware544OnAndFindsTheSumsOfWhatWasSent) {
    for (const int32_t version : {543, 544}) {
        SCOPED_TRACE(version);
        int sim = 0;
        TController* corra = AddCorra(static_cast<uint8_t>(0x64 + version - 543), version, sim);
        ASSERT_NE(corra, nullptr);
        AddHolderWithCard("Tessornet_01 holder " + std::to_string(version),
                          "0A0B0C0D" + std::to_string(version - 500));
        Synchronize(corra, 3);
        ASSERT_TRUE(WaitFor([&] { return SimCount(sim, 5) > 0; }));
        if (version == 543) {
            // several query periods: no checksum is asked for
            std::this_thread::sleep_for(std::chrono::milliseconds(300));
            EXPECT_EQ(SimCount(sim, ChecksumGet), 0u);
            continue;
        }
        // every table sent is asked for, each found equal: nothing is loaded again
        const std::size_t tables = SimTables(sim).size();
        ASSERT_TRUE(WaitFor([&] { return SimCount(sim, ChecksumGet) >= tables; }))
            << tables << " " << Sim.Execute("show " + std::to_string(sim));
        // (a pass that misses an answer asks again; a differing sum would load the controller again)
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        EXPECT_EQ(SimCount(sim, ConstantsSet), 1u);
    }
}

TEST_F(Corra95Test, TheMastersPortFollowsTheControllersOwnConnection) {
    TController* ethernet = nullptr;
    TController* serial = nullptr;
    InTransaction(*Storage, [&] {
        ethernet =
            dynamic_cast<TController*>(Driver->CreateDevice("Tessornet_01", HostPort("Ethernet"), 0, 0, 0));
        Driver->CreatePorts(ethernet);
        serial = dynamic_cast<TController*>(Driver->CreateDevice("Tessornet_02", HostPort("COM1"), 1, 0, 0));
        Driver->CreatePorts(serial);
    });
    auto connected = [](TController* controller) {
        std::vector<std::string> names;
        for (int32_t i = 0; i < controller->GetPorts()->GetCount(); ++i)
            if (controller->GetPorts()->GetPorts(i)->GetConnectedToMaster())
                names.push_back(controller->GetPorts()->GetPorts(i)->GetName());
        return names;
    };
    EXPECT_EQ(connected(ethernet), std::vector<std::string>{"Ethernet"});
    EXPECT_EQ(connected(serial), std::vector<std::string>{"RS 232/485"});
    EXPECT_EQ(ethernet->GetPorts()->GetCount(), 3);
}

// A visitor's card is temporary: it rides in the load's one block, and a card activation or
// deactivation afterwards sends that card alone and reports the controller's answer.
TEST_F(Corra95Test, TemporaryCardsRideInTheLoadsBlockAndAreActivatedAndDeactivatedAlone) {
    int sim = 0;
    TController* corra = AddCorra(0x62, 0x0300, sim);
    ASSERT_NE(corra, nullptr);
    AddHolderWithCard("Tessornet_01 holder", "0A0B0C0D0E");
    TCard* guest = AddHolderWithCard("Tessornet_01 visitor", "0A0B0C0D2E", true);
    ASSERT_EQ(Expected(corra)->GetTemporaryCardList().GetCount(), 1);
    auto temporaryCards = [&] {
        std::size_t count = 0;
        Sim.Inspect(sim, 0, [&](qhx::TSimController& c) { count = c.TemporaryCards.size(); });
        return count;
    };

    TTraceCapture trace;
    TTracer::GetInstance().SetDebugLevel("QhxConnectionManager", 1);
    Synchronize(corra);
    ASSERT_TRUE(WaitFor([&] { return SimTables(sim).count({ctbTimeStandardRules, 0}) == 1; }));
    TTracer::GetInstance().SetDebugLevel("QhxConnectionManager", 0);
    EXPECT_EQ(temporaryCards(), 1u);
    const std::string text = trace.Text();
    const std::size_t first = text.find("QhxApiMcTaskBlock_Create(");
    ASSERT_NE(first, std::string::npos);
    EXPECT_EQ(text.find("QhxApiMcTaskBlock_Create(", first + 1), std::string::npos) << text;

    auto answered = std::make_shared<std::promise<bool>>();
    auto answer = answered->get_future();
    ASSERT_TRUE(
        Driver->DeactivateCard(corra, guest, [answered](TDevice*, TCard*, bool success, TCallFailType) {
            answered->set_value(success);
        }));
    ASSERT_EQ(answer.wait_for(std::chrono::seconds(10)), std::future_status::ready);
    EXPECT_TRUE(answer.get());
    EXPECT_EQ(temporaryCards(), 0u);

    answered = std::make_shared<std::promise<bool>>();
    answer = answered->get_future();
    int32_t count = 0;
    InTransaction(*Storage, [&] {
        Driver->ActivateCards(
            corra, TCardActivationParameter({guest}, false),
            [answered](TDevice*, TCard*, bool success, TCallFailType) { answered->set_value(success); },
            count);
    });
    EXPECT_EQ(count, 1);
    ASSERT_EQ(answer.wait_for(std::chrono::seconds(10)), std::future_status::ready);
    EXPECT_TRUE(answer.get());
    EXPECT_EQ(temporaryCards(), 1u);
}

// What the operator is shown of the cards: the temporary cards keep their places in the card table.
TEST_F(Corra95Test, TheCardUsageLeavesTheTemporaryCardsTheirPlaces) {
    int sim = 0;
    TController* corra = AddCorra(0x63, 0x0300, sim);
    ASSERT_NE(corra, nullptr);
    AddHolderWithCard("Tessornet_01 holder", "0A0B0C0D0E");
    AddHolderWithCard("Tessornet_02 holder", "0A0B0C0D1E");
    const TControllerTableLimits limits = Driver->GetMaximalCounts(corra);
    ASSERT_GT(limits.TemporaryCards, 0);
    TDeviceMemoryUsageObject* usage = nullptr;
    InTransaction(*Storage, [&] {
        auto* usages =
            TModelSet::Create<TDeviceMemoryUsageObjectSet>(nullptr, _DeviceMemoryUsageObject, false);
        usages->SetStorage(Storage);
        usage = TModelObject::Create<TDeviceMemoryUsageObject>(usages, "Tessornet_01 memory");
        usage->SetDevice(corra);
        Driver->CalculateMemoryUsage(corra, usage);
    });
    EXPECT_EQ(usage->GetCardsUsage(), MakeResourceUsageRecord(limits.Cards - limits.TemporaryCards, 2));
    EXPECT_EQ(usage->GetTempCardsUsage(), MakeResourceUsageRecord(limits.TemporaryCards, 0));
}

// The shift record counts a schedule's cycle in one byte: a longer cycle (stored by an older version; the
// editors refuse it now) fails the load before any command goes out, and the memory usage still counts;
// the longest cycle the byte holds arrives whole.
TEST_F(Corra95Test, ACycleLongerThanTheShiftRecordHoldsIsRefusedBeforeAnythingIsSent) {
    int sim = 0;
    TController* corra = AddCorra(0x64, 0x0300, sim);
    ASSERT_NE(corra, nullptr);
    TCard* card = AddHolderWithCard("Tessornet_01 holder", "0A0B0C0D0E");
    TSchedule* hours =
        card->GetCardHolder()->GetAccess()->GetAccesses()->GetItemsAs<TAccess>(0)->GetSchedule();
    for (const int32_t days : {256, 365}) {
        SCOPED_TRACE(days);
        InTransaction(*Storage, [&] {
            SetFieldValue(*hours, _Schedule_Period, days);
            while (hours->GetDayIntervals()->GetCount() < days)
                TModelObject::Create<TTimeLine>(hours->GetDayIntervals(), std::string());
        });
        std::string failure;
        try {
            Synchronize(corra);
        } catch (const EOMRemoteCallFailure& refused) {
            failure = refused.what();
        }
        EXPECT_EQ(failure, "Cannot synchronize control panel \"" + corra->GetName() +
                               "\" - schedule \"Tessornet_01 holder hours\" has " + std::to_string(days) +
                               " days; controllers of this family hold at most 255\r\n");
        InTransaction(*Storage, [&] {
            auto* usages =
                TModelSet::Create<TDeviceMemoryUsageObjectSet>(nullptr, _DeviceMemoryUsageObject, false);
            usages->SetStorage(Storage);
            auto* usage = TModelObject::Create<TDeviceMemoryUsageObject>(usages, "Tessornet_01 memory");
            usage->SetDevice(corra);
            Driver->CalculateMemoryUsage(corra, usage);
            EXPECT_EQ(usage->GetCardsUsage().Used, 1);
            EXPECT_EQ(usage->GetShiftsUsage().Used, 1);
        });
    }
    // a later call in the same queue shows that nothing was sent before it
    Manager->Tables().SetTimeStandardRules(corra);
    ASSERT_TRUE(WaitFor([&] { return SimTables(sim).count({ctbTimeStandardRules, 0}) == 1; }));
    EXPECT_EQ(SimTables(sim).size(), 1u);
    EXPECT_EQ(SimCount(sim, ConstantsSet), 0u);
    EXPECT_EQ(SimCount(sim, LogClear), 0u);

    InTransaction(*Storage, [&] { hours->SetPeriod(MaxSchedulePeriod); });
    Synchronize(corra);
    ASSERT_TRUE(WaitFor([&] { return SimTables(sim).count({ctbShifts, 0}) == 1; }));
    const std::vector<uint8_t> shifts = SimTables(sim).at({ctbShifts, 0});
    ASSERT_EQ(shifts.size(), 6u);
    EXPECT_EQ(shifts[4], MaxSchedulePeriod);
    EXPECT_EQ(shifts[5], 0);
}

} // namespace
