/*
 * Tests controllers and their elements, groups and door groups in a single storage, with a test
 * driver supplying the counts, names and options. The fixture sets up the global device, door and
 * door group collections, and Add creates a controller either in Devices or on a new port of a
 * parent. From there the tests change one side of a relation in a transaction and check what
 * follows on the other: members moving between groups, doors joining door groups, inputs changing
 * hands with an antipassback master. The type code given to the driver selects the special
 * behaviour of a model.
 */
#include "support/ModelFixture.h"

#include "TestControllerDriver.h"
#include "core/hardware/Controller.h"
#include "core/hardware/ControllerDoorGroup.h"
#include "core/hardware/ControllerGroup.h"
#include "core/hardware/ControllerLoadedElement.h"
#include "core/hardware/Fuse.h"
#include "core/hardware/Input.h"
#include "core/hardware/Output.h"
#include "core/hardware/PhysicalAccessPoint.h"
#include "core/hardware/PhysicalDoor.h"
#include "core/hardware/Port.h"
#include "core/hardware/Reader.h"
#include "core/registry/KordRegistry.h"

using namespace kord;
using namespace kord::test;

namespace {

// Type codes of the device-type table with the roles the tests need.
constexpr int32_t Kessa = 77;           // antipassback slave, 42-bit readers only
constexpr int32_t RadioMaster = 590;    // antipassback master
constexpr int32_t ElevatorMaster = 598; // lettered readers
constexpr int32_t Dravo = 20;           // no special role
constexpr int32_t Arvelt = 580;         // Arvelt slave
constexpr int32_t PortedModel = 578;    // gets its own RS 485 and Ethernet ports

class ControllerTest : public ModelTest {
protected:
    // The collections must exist before the first Add: top-level controllers are created in
    // Devices, and the door group that comes with a controller group is owned by DoorGroups.
    void SetUp() override {
        ModelTest::SetUp();
        InTransaction([&] {
            Devices = NewCollection<TDeviceSet>(false, _Device);
            Doors = NewCollection<TDoorSet>(true, _Door);
            DoorGroups = NewCollection<TDoorGroupSet>(true, _DoorGroup);
        });
    }
    // The collections are globals, so they are cleared before the base class takes its storage
    // down, and no pointer to them is left for the next test.
    void TearDown() override {
        Devices = nullptr;
        Doors = nullptr;
        DoorGroups = nullptr;
        ModelTest::TearDown();
    }

    // Returns a new driver on each call, so a test can change its counts or options without
    // affecting other controllers. Changes meant to shape a controller's elements or groups must
    // be made before Add, which reads them while creating it.
    std::shared_ptr<TTestControllerDriver> Driver(int32_t typeCode) {
        return std::make_shared<TTestControllerDriver>(typeCode,
                                                       "Tessornet_01 type " + std::to_string(typeCode));
    }

    // A controller of the driver, on a new "RS 485" port of the parent (none: top level in Devices).
    TController* Add(const std::string& name, std::shared_ptr<TTestControllerDriver> driver,
                     TDevice* parent = nullptr) {
        TController* controller = nullptr;
        InTransaction([&] {
            // The port is created first because the controller is attached to it in its own
            // creation. A controller with a parent is passed no set and so does not appear in
            // Devices, which matters to code that walks that collection.
            TPort* port = parent ? TPort::Create(parent, "RS 485") : nullptr;
            controller = TController::Create(parent ? nullptr : Devices, name, driver, port, 1, 1, 0x0105);
        });
        return controller;
    }

    static std::vector<std::string> ElementNames(TModelSet* set) { return Names(*set); }
    static std::vector<std::string> Captions(TModelSet* set) {
        std::vector<std::string> captions;
        for (int32_t i = 0; i < set->GetCount(); ++i)
            captions.push_back(set->GetItemsAs<TDeviceElement>(i)->GetCaption());
        return captions;
    }
};

using TStrings = std::vector<std::string>;

TEST_F(ControllerTest, ElementsTakeTheDriversCountsNamesAndCaptions) {
    // The driver is left at its defaults: two readers, three inputs, two outputs, one fuse and two
    // access points.
    auto driver = Driver(Dravo);
    TController* controller = Add("Tessornet_01", driver);
    EXPECT_EQ(ElementNames(controller->GetReaderSet()), (TStrings{"Reader #1", "Reader #2"}));
    EXPECT_EQ(Captions(controller->GetReaderSet()), (TStrings{"Reader caption 0", "Reader caption 1"}));
    EXPECT_EQ(ElementNames(controller->GetInputSet()), (TStrings{"Input #1", "Input #2", "Input #3"}));
    EXPECT_EQ(Captions(controller->GetInputSet()), (TStrings{"DC", "RTE", "EN"}));
    EXPECT_EQ(Captions(controller->GetOutputSet()), (TStrings{"Relay1", "Relay2"}));
    EXPECT_EQ(ElementNames(controller->GetFuseSet()), (TStrings{"Fuse #1"}));
    EXPECT_EQ(Captions(controller->GetFuseSet()), (TStrings{""}));
    EXPECT_EQ(ElementNames(controller->GetAccessPointSet()), (TStrings{"A", "B"}));
    EXPECT_EQ(Captions(controller->GetAccessPointSet()), (TStrings{"", ""}));
    for (int32_t i = 0; i < 3; ++i) {
        EXPECT_EQ(controller->GetInputs(i)->GetDevice(), controller);
        EXPECT_EQ(controller->GetInputs(i)->GetDeviceIndex(), i);
    }
    EXPECT_EQ(controller->GetOptions(), doPairedReaders);
    EXPECT_EQ(controller->GetCardTouchToAlarm(), 1);
    EXPECT_EQ(controller->GetPhysicalMaximalTemporaryCardCount(), 2000);
    // The settable maximum starts out equal to the physical one.
    EXPECT_EQ(controller->GetMaximalTemporaryCardCount(), 2000);
    EXPECT_EQ(controller->GetIndication(), DefaultIndication);
    // The driver's options do not include group support, so there is no group set at all, not an
    // empty one.
    EXPECT_EQ(controller->GetGroups(), nullptr);
    EXPECT_EQ(controller->GetReactions(), nullptr);
    ASSERT_NE(controller->GetDoors(), nullptr);
    EXPECT_EQ(controller->GetAccessPoints(0)->GetOpenTime(), 20);
    EXPECT_EQ(controller->GetAccessPoints(0)->GetClosingTime(), 10);

    // The element sets are fixed: another reader is refused.
    TReader* stray = nullptr;
    InTransaction([&] {
        stray = TModelObject::Create<TReader>(nullptr, "Reader #3");
        EXPECT_FALSE(controller->GetReaderSet()->Add(stray));
    });
    EXPECT_EQ(controller->GetReadersCount(), 2);
    // The refused reader was created without an owner and no set has taken it, so the test has to
    // free it.
    TOBPersistent::FreeDetached(stray);

    // An elevator master letters its readers; an Arvelt slave counts door times in tenths and keeps its
    // first two inputs for itself.
    TController* elevator = Add("Tessornet_01 lift", Driver(ElevatorMaster));
    EXPECT_EQ(ElementNames(elevator->GetReaderSet()), (TStrings{"Reader A", "Reader B"}));
    TController* arvelt = Add("Tessornet_01 K40", Driver(Arvelt));
    // The same times as above in tenths: 20 becomes 200 for opening, and 10 becomes 100 for
    // closing.
    EXPECT_EQ(arvelt->GetAccessPoints(1)->GetOpenTime(), 200);
    EXPECT_EQ(arvelt->GetAccessPoints(1)->GetClosingTime(), 100);
    ASSERT_NE(arvelt->GetReactions(), nullptr);
    EXPECT_EQ(arvelt->GetInputs(0)->GetStoredUsage(), iuSoftMonitored);
    // A reserved input is connected to its own controller. The third input shows where the
    // reservation ends.
    EXPECT_EQ(arvelt->GetInputs(1)->GetConnectedObject(), arvelt);
    EXPECT_EQ(arvelt->GetInputs(2)->GetStoredUsage(), iuUnused);
}

TEST_F(ControllerTest, ReadersPairWithTheAccessPointsOfTheirIndexOnly) {
    struct Case {
        int32_t Readers, AccessPoints;
        TStrings PointNames;
        int32_t Paired;
    };
    // The number of pairs is the smaller of the two counts: four readers with two points give two
    // pairs, and so do two readers with four points. In that second case the points beyond the
    // readers are named "@" and not by the next letters.
    const std::vector<Case> cases = {
        {4, 2, {"A", "B"}, 2},
        {2, 4, {"A", "B", "@", "@"}, 2},
        {1, 1, {"A"}, 1},
    };
    for (const Case& c : cases) {
        auto driver = Driver(Kessa);
        driver->Readers = c.Readers;
        driver->AccessPoints = c.AccessPoints;
        TController* controller = Add("Tessornet_01", driver);
        SCOPED_TRACE(std::to_string(c.Readers) + " readers, " + std::to_string(c.AccessPoints) +
                     " access points");
        EXPECT_EQ(ElementNames(controller->GetAccessPointSet()), c.PointNames);
        for (int32_t i = 0; i < c.Readers; ++i) {
            TReader* reader = controller->GetReaders(i);
            // Readers past the last pair must have no access point, so null is the expected value
            // for them.
            TPhysicalAccessPoint* expected = i < c.Paired ? controller->GetAccessPoints(i) : nullptr;
            EXPECT_EQ(reader->GetAccessPoint(), expected);
            if (expected) {
                EXPECT_EQ(expected->GetReader(), reader);
            }
            EXPECT_EQ(reader->GetReaderType(), rt42Bit);
        }
        // The same rule from the other side: access points past the last pair have no reader.
        for (int32_t i = c.Paired; i < c.AccessPoints; ++i)
            EXPECT_EQ(controller->GetAccessPoints(i)->GetReader(), nullptr);
    }
}

TEST_F(ControllerTest, SettersKeepTheirLimits) {
    TController* controller = Add("Tessornet_01", Driver(Dravo));
    // Values outside 1 to 255 are moved to the nearer limit: 0 and -5 become 1, while 256 and 300
    // become 255.
    const std::vector<std::pair<int32_t, int32_t>> touches = {
        {0, 1}, {-5, 1}, {300, 255}, {256, 255}, {7, 7}};
    for (const auto& [given, stored] : touches) {
        InTransaction([&] { controller->SetCardTouchToAlarm(given); });
        EXPECT_EQ(controller->GetCardTouchToAlarm(), stored) << given;
    }
    InTransaction([&] {
        // The physical maximum is 2000, so 2001 does not get through. The -1 is ignored and not
        // raised to a lower limit, which is why 2000 is still there afterwards.
        controller->SetMaximalTemporaryCardCount(2001);
        controller->SetMaximalTemporaryCardCount(-1);
    });
    EXPECT_EQ(controller->GetMaximalTemporaryCardCount(), 2000);
    InTransaction([&] { controller->SetMaximalTemporaryCardCount(1500); });
    EXPECT_EQ(controller->GetMaximalTemporaryCardCount(), 1500);

    TAnnouncements announcements;
    // Setting the value it already has is no change and must announce nothing.
    InTransaction([&] { controller->SetIndication(DefaultIndication); });
    EXPECT_TRUE(announcements.Of(controller).empty());
    TControllerIndication indication = DefaultIndication;
    // IndicationModePosition gives the mode's place in the array, which is 11 here, as the next
    // check confirms.
    indication[IndicationModePosition[cimNormalWithPIN]] = 0x11;
    InTransaction([&] { controller->SetIndication(indication); });
    EXPECT_EQ(controller->GetIndication()[11], 0x11);
    EXPECT_EQ(announcements.Of(controller), (TKinds{nmChanged}));
}

TEST_F(ControllerTest, BatteryAndSignalAreRecordedWhenWorseOrAfterTenMinutes) {
    TController* controller = Add("Tessornet_01", Driver(Dravo));
    double now = 46000.5;
    // The clock is captured by reference, so changing now moves the controller's time. The value
    // is in days, and a minute is therefore 1/1440.
    controller->SetClock([&now] { return now; });
    const double minute = 1.0 / 1440;

    InTransaction([&] { controller->UpdateBatteryLevel(cblNormal, 1200); });
    EXPECT_EQ(controller->GetBatteryVoltage(), 1200);
    EXPECT_EQ(controller->GetBatteryLevel(), cblNormal);
    // Steady or rising: only after ten minutes, counted either way.
    now += 9 * minute;
    InTransaction([&] { controller->UpdateBatteryLevel(cblNormal, 1250); });
    // Nine minutes after the first record a rise from 1200 to 1250 is still too early, so 1200
    // stays.
    EXPECT_EQ(controller->GetBatteryVoltage(), 1200);
    // Two more minutes make eleven since the last record. The refused update did not restart the
    // count, otherwise this one would be refused too.
    now += 2 * minute;
    InTransaction([&] { controller->UpdateBatteryLevel(cblNormal, 1250); });
    EXPECT_EQ(controller->GetBatteryVoltage(), 1250);
    // The clock is set back by eleven minutes. The distance counts in both directions, so a clock
    // moved backwards does not block records until it has caught up.
    now -= 11 * minute;
    InTransaction([&] { controller->UpdateBatteryLevel(cblNormal, 1260); });
    EXPECT_EQ(controller->GetBatteryVoltage(), 1260);
    // Falling, or a new level: at once.
    InTransaction([&] { controller->UpdateBatteryLevel(cblNormal, 1259); });
    // A drop of a single unit is enough, with no time passed at all.
    EXPECT_EQ(controller->GetBatteryVoltage(), 1259);
    InTransaction([&] { controller->UpdateBatteryLevel(cblLow, 1300); });
    // The voltage rose, which alone would have to wait, but the level went from normal to low, so
    // both values are recorded.
    EXPECT_EQ(controller->GetBatteryVoltage(), 1300);
    EXPECT_EQ(controller->GetBatteryLevel(), cblLow);

    // The strength comes from the signed low byte of the first level.
    const std::vector<std::pair<int8_t, TControllerSignalStrength>> strengths = {
        {-91, cssWeek}, {-90, cssNormal}, {-76, cssNormal}, {-75, cssGood}, {-20, cssGood}};
    // The pairs sit on the borders: -91 is still cssWeek, -90 to -76 is normal, and good begins at
    // -75. The cast hands over -91 as 165, so the controller has to read the byte as signed again
    // to find the strength.
    for (const auto& [low, strength] : strengths) {
        InTransaction([&] { controller->UpdateSignalStrength(static_cast<uint8_t>(low), 0); });
        EXPECT_EQ(controller->GetSignalStrength(), strength) << int(low);
    }
    // Packs two signed bytes into one level, the first in the low byte and the second above it.
    // For -50 and -10 these are 0xCE and 0xF6, giving 0xF6CE. The casts to unsigned keep a
    // negative first byte from spreading its sign over the second.
    const auto level = [](int8_t low, int8_t second) {
        return static_cast<int32_t>(static_cast<uint8_t>(low) | (static_cast<uint8_t>(second) << 8));
    };
    // Moves past the ten-minute limit, so that the next pair is recorded and becomes the one the
    // following updates are compared with.
    now += 20 * minute;
    InTransaction([&] { controller->UpdateSignalStrength(level(-50, -10), level(-60, -10)); });
    EXPECT_EQ(controller->GetSignalLevel1(), level(-50, -10));
    // Same strength, better levels, within ten minutes: kept.
    InTransaction([&] { controller->UpdateSignalStrength(level(-40, -20), level(-55, -10)); });
    EXPECT_EQ(controller->GetSignalLevel1(), level(-50, -10));
    // A weaker second channel or a higher second byte: recorded at once.
    InTransaction([&] { controller->UpdateSignalStrength(level(-40, -20), level(-61, -10)); });
    // The second level's low byte fell from -60 to -61, which counts as worse even though the
    // first level had improved.
    EXPECT_EQ(controller->GetSignalLevel2(), level(-61, -10));
    // For the second byte a higher value is the worse one: -5 is recorded at once, though the low
    // byte is unchanged.
    InTransaction([&] { controller->UpdateSignalStrength(level(-40, -5), level(-61, -10)); });
    EXPECT_EQ(controller->GetSignalLevel1(), level(-40, -5));
}

TEST_F(ControllerTest, AGroupedOnlyControllerLivesInItsParentsDefaultGroup) {
    auto masterDriver = Driver(Dravo);
    masterDriver->Options = doSupportGroups;
    TController* master = Add("Tessornet_01 master", masterDriver);
    // Shares the master's driver but has a default group of its own, which serves below as the
    // foreign group.
    TController* other = Add("Tessornet_01 other", masterDriver);
    ASSERT_NE(master->GetGroups(), nullptr);
    TControllerGroup* defaultGroup = master->GetDefaultGroup();
    ASSERT_NE(defaultGroup, nullptr);
    EXPECT_EQ(defaultGroup->GetName(), "Default group");
    EXPECT_TRUE(defaultGroup->GetIsDefault());
    EXPECT_EQ(defaultGroup->GetControllerIndex(), 0);

    auto memberDriver = Driver(Kessa);
    memberDriver->Options = doGroupedOnly;
    TController* member = Add("Tessornet_01 member", memberDriver, master);
    // Nobody put the member into the group. Creating it on the master's port with the grouped-only
    // option was enough.
    EXPECT_EQ(member->GetParentGroup(), defaultGroup);
    EXPECT_TRUE(defaultGroup->GetChildControllers()->IsContain(member));
    EXPECT_TRUE(member->GetEnabled());

    // A group of another controller is refused and nothing changes.
    EXPECT_EQ(MessageOf([&] { InTransaction([&] { member->SetParentGroup(other->GetDefaultGroup()); }); }),
              "Cannot set specified group");
    // The refusal is an exception, and the member is still in its old group after the transaction
    // has failed.
    EXPECT_EQ(member->GetParentGroup(), defaultGroup);

    // Moved below a controller without groups, it cannot work: detached and disabled.
    auto plain = Driver(Dravo);
    TController* plainController = Add("Tessornet_01 plain", plain);
    InTransaction([&] {
        // The plain controller's driver keeps its default options, so there is no default group
        // the member could move into.
        TPort* port = TPort::Create(plainController, "RS 485");
        member->UpdateConnectionParameters(port, 2, 2, 0x0105);
    });
    EXPECT_EQ(member->GetParentGroup(), nullptr);
    EXPECT_FALSE(defaultGroup->GetChildControllers()->IsContain(member));
    // The requested port is not kept either, so the member ends up attached to nothing.
    EXPECT_EQ(member->GetConnectedPort(), nullptr);
    EXPECT_FALSE(member->GetEnabled());

    // A controller that may work alone stays where it is put.
    auto freeDriver = Driver(Kessa);
    TController* standalone = Add("Tessornet_01 standalone", freeDriver, master);
    // The parent does have a default group, but without the grouped-only option a controller is
    // not placed in it.
    EXPECT_EQ(standalone->GetParentGroup(), nullptr);
    EXPECT_TRUE(standalone->GetEnabled());
    EXPECT_NE(standalone->GetConnectedPort(), nullptr);
}

TEST_F(ControllerTest, GroupsAreNumberedWithoutGapsAndTheDefaultGroupStays) {
    auto driver = Driver(Dravo);
    driver->Options = doSupportGroups;
    TController* controller = Add("Tessornet_01", driver);
    TControllerGroup *second = nullptr, *third = nullptr;
    InTransaction([&] {
        second = TControllerGroup::Create(controller, "Floor 2");
        third = TControllerGroup::Create(controller, "Floor 2");
    });
    // Group names are made unique by a suffix, so the second "Floor 2" becomes "Floor 2[1]". The
    // default group holds index 0, which leaves 1 and 2 for these two.
    EXPECT_EQ(third->GetName(), "Floor 2[1]");
    EXPECT_EQ(second->GetControllerIndex(), 1);
    EXPECT_EQ(third->GetControllerIndex(), 2);
    EXPECT_EQ(controller->GetGroupByControllerIndex(2), third);
    EXPECT_EQ(second->GetEngineerCode(), BuiltInEngineerCode);
    EXPECT_EQ(second->GetChiefCode(), BuiltInChiefCode);
    EXPECT_TRUE(second->UsesBuiltInCodes());

    InTransaction([&] { second->Destroy(); });
    // With index 1 free, the group after it moves down from 2 to 1. Code must not keep a group's
    // index across a deletion.
    EXPECT_EQ(third->GetControllerIndex(), 1);
    EXPECT_EQ(controller->GetGroups()->GetCount(), 2);

    TControllerGroup* defaultGroup = controller->GetDefaultGroup();
    EXPECT_EQ(MessageOf([&] { InTransaction([&] { defaultGroup->Destroy(); }); }),
              "Cannot delete default group");
    // The default group and the third group are left; the refused deletion has taken nothing away.
    EXPECT_EQ(controller->GetGroups()->GetCount(), 2);
    EXPECT_EQ(MessageOf([&] { TControllerGroup::Create(nullptr, "Floor 3"); }),
              "Control panel must be specified");

    // The installation's own codes replace the factory ones for new groups.
    ASSERT_TRUE(KordRegistry().SetString("", "DefaultEngineerCode", "4711"));
    ASSERT_TRUE(KordRegistry().SetString("", "DefaultChiefCode", "5822"));
    TControllerGroup* fourth = nullptr;
    InTransaction([&] { fourth = TControllerGroup::Create(controller, "Floor 4"); });
    // Put back before the results are checked, so that the changed codes apply to this one group
    // and not to groups made later.
    ASSERT_TRUE(KordRegistry().SetString("", "DefaultEngineerCode", BuiltInEngineerCode));
    ASSERT_TRUE(KordRegistry().SetString("", "DefaultChiefCode", BuiltInChiefCode));
    EXPECT_EQ(fourth->GetEngineerCode(), "4711");
    EXPECT_EQ(fourth->GetChiefCode(), "5822");
    EXPECT_FALSE(fourth->UsesBuiltInCodes());
}

TEST_F(ControllerTest, AnAntipassbackSlaveTakesOnlyAMasterAndItsFreePassInputFollows) {
    TController* first = Add("Tessornet_01 RC A", Driver(RadioMaster));
    TController* second = Add("Tessornet_01 RC A 2", Driver(RadioMaster));
    TController* plain = Add("Tessornet_01 plain", Driver(Dravo));
    TController* slave = Add("Tessornet_01 NX55", Driver(Kessa));

    // A master of the wrong type is ignored without an exception, so the test looks at the stored
    // value and not at a message.
    InTransaction([&] { slave->SetApbMaster(plain); });
    EXPECT_EQ(slave->GetApbMaster(), nullptr);
    // The other half of the rule: a valid master is offered, but this controller is no
    // antipassback slave.
    InTransaction([&] { plain->SetApbMaster(first); });
    EXPECT_EQ(plain->GetApbMaster(), nullptr);

    InTransaction([&] { slave->SetApbMaster(first); });
    EXPECT_EQ(slave->GetApbMaster(), first);
    // Only an input of one of its own slaves can switch a master's free pass.
    InTransaction([&] { second->SetFreePassInput(slave->GetInputs(2)); });
    EXPECT_EQ(second->GetFreePassInput(), nullptr);
    InTransaction([&] { first->SetFreePassInput(slave->GetInputs(2)); });
    EXPECT_EQ(first->GetFreePassInput(), slave->GetInputs(2));
    EXPECT_EQ(slave->GetInputs(2)->GetStoredUsage(), iuSoftMonitored);
    // Accepting the input also reserves it, and it is connected to the slave that carries it, not
    // to the master it serves.
    EXPECT_EQ(slave->GetInputs(2)->GetConnectedObject(), slave);

    // Changing the master takes the free pass input along: the first master loses it, and the
    // second receives the very input it was refused before.
    InTransaction([&] { slave->SetApbMaster(second); });
    EXPECT_EQ(first->GetFreePassInput(), nullptr);
    EXPECT_EQ(second->GetFreePassInput(), slave->GetInputs(2));
    InTransaction([&] { slave->SetApbMaster(nullptr); });
    // Without a master the slave's input serves nobody, so the former master must let go of it.
    EXPECT_EQ(second->GetFreePassInput(), nullptr);
}

TEST_F(ControllerTest, ReaderTypesInUseIncludeTheGroupMembers) {
    auto masterDriver = Driver(Dravo);
    masterDriver->Options = doSupportGroups;
    TController* master = Add("Tessornet_01 master", masterDriver);
    auto memberDriver = Driver(Dravo);
    memberDriver->Options = doGroupedOnly;
    TController* member = Add("Tessornet_01 member", memberDriver, master);
    EXPECT_EQ(master->GetConnectedReaderTypes(), ReaderTypeBit(rt42Bit));
    InTransaction([&] { member->GetReaders(1)->SetReaderType(rt26Bit); });
    // A change on the member's reader shows up in the master's types, which join its own readers
    // with those of its group members.
    EXPECT_EQ(master->GetConnectedReaderTypes(), ReaderTypeBit(rt42Bit) | ReaderTypeBit(rt26Bit));
    EXPECT_EQ(member->GetConnectedReaderTypes(), ReaderTypeBit(rt42Bit) | ReaderTypeBit(rt26Bit));
    // The member hangs below the master, not in Devices: only the master's readers are available.
    EXPECT_EQ(TReader::GetAvailableReaderTypes(), ReaderTypeBit(rt42Bit));
    InTransaction([&] { master->GetReaders(0)->SetReaderType(rtAutomatic); });
    // The master's first reader was changed and its second is still of the 42-bit type, so both
    // bits are set.
    EXPECT_EQ(TReader::GetAvailableReaderTypes(), ReaderTypeBit(rt42Bit) | ReaderTypeBit(rtAutomatic));

    // A 26-bit type counts as 24 bits and a 42-bit type as 40, so the two together range from 24
    // to 40. The automatic type counts as 40 at both ends, and an empty set of types gives 0.
    const std::vector<std::tuple<TReaderTypes, int, int>> bitnesses = {
        {0, 0, 0},
        {ReaderTypeBit(rt26Bit), 24, 24},
        {ReaderTypeBit(rt42Bit) | ReaderTypeBit(rt26Bit), 24, 40},
        {ReaderTypeBit(rtAutomatic), 40, 40},
    };
    for (const auto& [types, minimal, maximal] : bitnesses) {
        EXPECT_EQ(TReader::GetMinimalBitness(types), minimal) << types;
        EXPECT_EQ(TReader::GetMaximalBitness(types), maximal) << types;
    }
}

TEST_F(ControllerTest, APortedModelGetsItsPortsAndTemporaryCardsWhenItsPortsChange) {
    auto driver = Driver(PortedModel);
    // Below the floor this model has for temporary cards, so both maxima are expected at 1000 and
    // not at 500.
    driver->TemporaryCards = 500;
    TController* controller = Add("Tessornet_01 Net-Pro", driver);
    // Reports a change of the ports field by hand, with no port added, to set off the step that
    // creates the model's own ports.
    InTransaction([&] { controller->FieldChanged(_Device_Ports); });
    TPortSet* ports = controller->GetPorts();
    ASSERT_EQ(ports->GetCount(), 2);
    EXPECT_EQ(ports->GetPorts(0)->GetName(), "RS 485");
    // Both ports are of the device port type and are told apart by their media: 1 for RS 485 and 3
    // for Ethernet.
    EXPECT_EQ(dynamic_cast<TDevicePort*>(ports->GetPorts(0))->GetMedia(), 1);
    EXPECT_EQ(ports->GetPorts(1)->GetName(), "Ethernet");
    EXPECT_EQ(dynamic_cast<TDevicePort*>(ports->GetPorts(1))->GetMedia(), 3);
    EXPECT_EQ(controller->GetPhysicalMaximalTemporaryCardCount(), 1000);
    EXPECT_EQ(controller->GetMaximalTemporaryCardCount(), 1000);
    // Applied again, nothing more is made.
    InTransaction([&] { controller->FieldChanged(_Device_Ports); });
    EXPECT_EQ(ports->GetCount(), 2);
}

TEST_F(ControllerTest, UpgradeControllersFillsAMissingTemporaryCardMaximum) {
    auto driver = Driver(Dravo);
    driver->TemporaryCards = 0;
    TController* controller = Add("Tessornet_01", driver);
    EXPECT_EQ(controller->GetPhysicalMaximalTemporaryCardCount(), 0);
    // The controller holds the same driver object, so a number changed here is what the upgrade
    // finds when it asks the driver.
    driver->TemporaryCards = 3000;
    InTransaction([&] { UpgradeControllers(); });
    EXPECT_EQ(controller->GetPhysicalMaximalTemporaryCardCount(), 3000);
    driver->TemporaryCards = 4000;
    InTransaction([&] { UpgradeControllers(); });
    // The upgrade fills a maximum of 0 and leaves others alone: 3000 stays, though the driver now
    // offers 4000. Running it again is therefore harmless to values already set.
    EXPECT_EQ(controller->GetPhysicalMaximalTemporaryCardCount(), 3000);
}

TEST_F(ControllerTest, AGroupsDoorGroupFollowsItsNameAndIsFreedWithIt) {
    auto driver = Driver(Dravo);
    driver->Options = doSupportGroups;
    TController* controller = Add("Tessornet_01", driver);
    TDoorGroup* taken = nullptr;
    TControllerGroup *first = nullptr, *second = nullptr;
    InTransaction([&] {
        // Takes the name in advance that the second group's door group would get, to force a clash
        // among the door groups.
        taken = TModelObject::Create<TDoorGroup>(DoorGroups, "Doors of \"Floor 2[1]\"");
        first = TControllerGroup::Create(controller, "Floor 2");
        second = TControllerGroup::Create(controller, "Floor 2");
    });
    TControllerDoorGroup* doors = first->GetControllerDoorGroup();
    ASSERT_NE(doors, nullptr);
    EXPECT_EQ(doors->GetName(), "Doors of \"Floor 2\"");
    EXPECT_EQ(doors->GetControllerGroup(), first);
    EXPECT_EQ(doors->GetOwner(), DoorGroups);
    // The caption adds the controller's name, since groups of different controllers may have the
    // same name.
    EXPECT_EQ(doors->GetCaption(), "Doors of \"Floor 2\" of Tessornet_01");
    EXPECT_EQ(doors->GetEntrance()->GetName(), "Entrance of Doors of \"Floor 2\"");
    // The unique group name, made unique again among all door groups.
    EXPECT_EQ(second->GetControllerDoorGroup()->GetName(), "Doors of \"Floor 2[1]\"[1]");

    // Renamed, the door group and both its points follow, whatever the points were called.
    InTransaction([&] {
        // The exit is renamed by hand first, to show that renaming the group overwrites such a
        // name too.
        doors->GetExit()->SetName("Staff way out");
        first->SetName("Lobby");
    });
    EXPECT_EQ(doors->GetName(), "Doors of \"Lobby\"");
    EXPECT_EQ(doors->GetEntrance()->GetName(), "Entrance of Doors of \"Lobby\"");
    EXPECT_EQ(doors->GetExit()->GetName(), "Exit of Doors of \"Lobby\"");

    // Without a group the caption is the plain name.
    EXPECT_EQ(taken->GetName(), "Doors of \"Floor 2[1]\"");
    InTransaction([&] { second->Destroy(); });
    // The second group's door group went with it. The entry "Floor 2[1]" still listed is the plain
    // door group made at the start, which has no controller group.
    EXPECT_EQ(Names(*DoorGroups),
              (TStrings{"Doors of \"Default group\"", "Doors of \"Floor 2[1]\"", "Doors of \"Lobby\""}));
}

TEST_F(ControllerTest, AMembersDoorsJoinAndLeaveTheGroupsDoorGroup) {
    auto masterDriver = Driver(Dravo);
    masterDriver->Options = doSupportGroups;
    TController* master = Add("Tessornet_01 master", masterDriver);
    auto memberDriver = Driver(Dravo);
    memberDriver->Readers = 4;
    memberDriver->AccessPoints = 4;
    // Without the grouped-only option the member is not placed in the default group on creation,
    // so the test can attach doors first and add it to a group afterwards.
    memberDriver->Options = 0;
    TController* member = Add("Tessornet_01 member", memberDriver, master);
    TPhysicalDoor *front = nullptr, *back = nullptr, *side = nullptr;
    TControllerGroup* floor = nullptr;
    InTransaction([&] {
        front = TModelObject::Create<TPhysicalDoor>(Doors, "Front");
        back = TModelObject::Create<TPhysicalDoor>(Doors, "Back");
        // Makes the two doors differ: later on, a two-sided door has both its entrance and its
        // exit linked to the door group, while the other has its entrance alone.
        back->SetDoorType(dtTwoSided);
        member->GetDoors()->Add(front);
        member->GetDoors()->Add(back);
        floor = TControllerGroup::Create(master, "Floor 1");
    });
    // Attaching a door to the member's door set must have given it the controller, because the
    // door follows that controller into the group.
    ASSERT_EQ(front->GetController(), member);
    ASSERT_EQ(back->GetController(), member);
    TControllerDoorGroup* doors = floor->GetControllerDoorGroup();

    // Adding to the group's set is the counterpart of SetParentGroup: it sets the member's parent
    // group and brings in the doors the member already has.
    InTransaction([&] { floor->GetChildControllers()->Add(member); });
    EXPECT_EQ(member->GetParentGroup(), floor);
    EXPECT_EQ(front->GetParentGroup(), doors);
    EXPECT_EQ(back->GetParentGroup(), doors);
    EXPECT_EQ(Names(*doors->GetChildren()), (TStrings{"Front", "Back"}));
    EXPECT_EQ(Names(*doors->GetEntrance()->GetLinkedAccessPoints()),
              (TStrings{"Entrance of Front", "Entrance of Back"}));
    EXPECT_EQ(Names(*doors->GetExit()->GetLinkedAccessPoints()), (TStrings{"Exit of Back"}));

    // A door attached to a member joins too; detached, it leaves.
    InTransaction([&] {
        side = TModelObject::Create<TPhysicalDoor>(Doors, "Side");
        member->GetDoors()->Add(side);
    });
    EXPECT_EQ(side->GetParentGroup(), doors);
    InTransaction([&] { member->GetDoors()->Delete(side); });
    // The member itself is still in the group; the door leaves because it is no longer attached to
    // that controller.
    EXPECT_EQ(side->GetParentGroup(), nullptr);

    // Moved to the default group, the doors move along.
    InTransaction([&] { member->SetParentGroup(master->GetDefaultGroup()); });
    EXPECT_EQ(front->GetParentGroup(), master->GetDefaultGroup()->GetControllerDoorGroup());
    // The old door group must be emptied as well, so that no door is listed in two door groups.
    EXPECT_EQ(doors->GetChildren()->GetCount(), 0);

    // Taking the member out of the set clears its parent group, and its doors leave the door group
    // with it.
    InTransaction([&] { master->GetDefaultGroup()->GetChildControllers()->Delete(member); });
    EXPECT_EQ(member->GetParentGroup(), nullptr);
    EXPECT_EQ(front->GetParentGroup(), nullptr);
    EXPECT_EQ(back->GetParentGroup(), nullptr);
}

TEST_F(ControllerTest, AGroupIsAnIndirectMemberThroughItsController) {
    auto masterDriver = Driver(Dravo);
    masterDriver->Options = doSupportGroups;
    TController* master = Add("Tessornet_01 master", masterDriver);
    TControllerGroup* group = master->GetDefaultGroup();
    TModelSet* selection = nullptr;
    InTransaction([&] { selection = NewCollection(false); });
    EXPECT_FALSE(group->IsIndirectMemberOf(selection));
    // No collection at all counts as not being a member.
    EXPECT_FALSE(group->IsIndirectMemberOf(nullptr));
    InTransaction([&] { selection->Add(group); });
    EXPECT_TRUE(group->IsIndirectMemberOf(selection));
    InTransaction([&] {
        // The group is removed before its controller is added, so the last check can succeed
        // through the controller alone.
        selection->Delete(group);
        selection->Add(master);
    });
    EXPECT_TRUE(group->IsIndirectMemberOf(selection));
}

TEST_F(ControllerTest, LoadedElementsAreCopiedAndDeletedPerController) {
    TController* first = Add("Tessornet_01 A", Driver(Dravo));
    TController* second = Add("Tessornet_01 B", Driver(Dravo));
    TOBShortSet *source = nullptr, *destination = nullptr;
    InTransaction([&] {
        source = TOBShortSet::Create(Storage.get(), _ControllerLoadedElement);
        source->SetSharedObjects(false);
        destination = TOBShortSet::Create(Storage.get(), _ControllerLoadedElement);
        destination->SetSharedObjects(false);
        // The last two arguments are the group index and the index, as the checks on the copy
        // show. The second controller's element stands between the other two to test that copying
        // skips it.
        source->Add(TControllerLoadedElement::Create(Storage.get(), first, 0, 4));
        source->Add(TControllerLoadedElement::Create(Storage.get(), second, 1, 9));
        source->Add(TControllerLoadedElement::Create(Storage.get(), first, 2, 5));
    });
    int32_t copied = 0;
    InTransaction(
        [&] { copied = TControllerLoadedElement::CopyElementsForController(first, *source, *destination); });
    EXPECT_EQ(copied, 2);
    ASSERT_EQ(destination->GetCount(), 2);
    // The copies keep their order but close the gap: position 1 here is a copy of the element at
    // position 2 in the source.
    const auto* copy = destination->GetItemsAs<TControllerLoadedElement>(1);
    EXPECT_EQ(copy->GetController(), first);
    EXPECT_EQ(copy->GetGroupIndex(), 2);
    EXPECT_EQ(copy->GetIndex(), 5);
    // The copy is an object of its own, so deleting from the source later cannot take it away.
    EXPECT_NE(copy, source->GetItems(2));
    EXPECT_TRUE(TControllerLoadedElement::HasElementsForController(first, *destination));
    EXPECT_FALSE(TControllerLoadedElement::HasElementsForController(second, *destination));

    // Deleting one controller's elements leaves the others'; without a controller every one goes.
    InTransaction([&] { TControllerLoadedElement::DeleteElementsForController(second, *source); });
    EXPECT_EQ(source->GetCount(), 2);
    EXPECT_FALSE(TControllerLoadedElement::HasElementsForController(second, *source));
    InTransaction([&] { TControllerLoadedElement::DeleteElementsForController(nullptr, *source); });
    EXPECT_EQ(source->GetCount(), 0);
    // Emptying the source leaves both copies in the destination.
    EXPECT_EQ(destination->GetCount(), 2);
}

} // namespace
