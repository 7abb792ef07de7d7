/*
 * Writes controllers, hosts, groups, checked devices and scheduled managements through one
 * database client and reads them back through another, so that values, references between objects
 * and changes made while loading are checked against the database. A typical test builds objects
 * in a transaction of client a, keeps them alive, then loads them by id in client b. The start-up
 * tests go through the root and its global collections instead, and must reset the root between
 * the two clients. Some tests also wait for one client's change to reach the other.
 */
#include "support/TestClient.h"
#include "support/WaitFor.h"

#include "TestControllerDriver.h"
#include "core/hardware/CheckedDevice.h"
#include "core/hardware/Controller.h"
#include "core/hardware/ControllerDoorGroup.h"
#include "core/hardware/ControllerGroup.h"
#include "core/hardware/DeviceMemoryUsageObject.h"
#include "core/hardware/DeviceScheduledManagement.h"
#include "core/hardware/Host.h"
#include "core/hardware/Input.h"
#include "core/hardware/PhysicalAccessPoint.h"
#include "core/hardware/Port.h"
#include "core/hardware/Reader.h"
#include "core/model/Root.h"
#include "core/time/DateTime.h"
#include "core/time/Schedule.h"

using namespace kord;
using namespace kord::test;

namespace {

class ControllerStorageTest : public StorageTest {
protected:
    // As a program starts: the root, which finds (or makes) the device collections.
    static void Start(TClient& client) {
        // Run in a transaction because the root may have to create the collections. It fills the
        // globals Devices, CheckedDevices and DeviceScheduledManagementSet from this client's
        // storage, so the client started last decides what they point to.
        client.InTransaction([&] { Root().Initialize(*client.Storage); });
    }

    // The globals outlive the test body, whose local clients are gone by now. They are cleared so
    // that the next test does not start with pointers into the storage of a finished client.
    void TearDown() override {
        Root().Reset();
        Devices = nullptr;
        CheckedDevices = nullptr;
        DeviceScheduledManagementSet = nullptr;
        StorageTest::TearDown();
    }
};

TEST_F(ControllerStorageTest, AStoredControllerComesBackWithItsElementsAndAnUpgradedIndication) {
    auto driver = std::make_shared<TTestControllerDriver>(20, "Dravo62");
    TClient a(ConnectionString());
    TController *blank = nullptr, *older = nullptr;
    TDeviceMemoryUsageObject* usage = nullptr;
    TCheckedDevice* found = nullptr;
    a.InTransaction([&] {
        blank = TController::Create(nullptr, "Tessornet_01", driver, nullptr, 1, 1, 0x0105);
        // This controller is created with neither an owning set nor a port, so it is given its
        // storage by hand. Controllers made in Devices or on a port of a stored host are not given
        // one this way.
        blank->SetStorage(a.Storage);
        // All zeros is one of the two indications that loading replaces; the second client must
        // read DefaultIndication for it.
        blank->SetIndication(ZeroIndication);
        blank->SetBuzzerTimeAlarm(7);
        blank->SetPassageCounterUpperLimit(60000);
        blank->SetTimeZone("Europe/Tallinn");
        older = TController::Create(nullptr, "Tessornet_02", driver, nullptr, 2, 2, 0x0105);
        older->SetStorage(a.Storage);
        TControllerIndication indication = DefaultIndication;
        // A partly filled indication: entry 0 holds a value of its own, while entries 10 and 11
        // are zero. Loading must fill the two zeros from the defaults and leave the 0x11 alone.
        indication[0] = 0x11;
        indication[10] = 0;
        indication[11] = 0;
        older->SetIndication(indication);
        usage = TModelObject::Create<TDeviceMemoryUsageObject>(nullptr, "Tessornet_01 memory");
        usage->SetStorage(a.Storage);
        usage->SetDevice(blank);
        usage->SetWeekzonesUsage(MakeResourceUsageRecord(255, 3));
        found =
            TCheckedDevice::Create(a.Storage, 20, 0x0105, "Dravo62", nullptr, 9, "Tessornet_03", blank, true);
        found->SetSerial("0A0B0C0D0E0F");
    });
    TKeepAlive keepBlank(blank), keepOlder(older), keepUsage(usage), keepFound(found);
    // The writing client still holds the zeros after the save, which shows that the upgrade
    // belongs to loading and not to the setter or the save.
    EXPECT_EQ(blank->GetIndication(), ZeroIndication);

    TClient b(ConnectionString());
    TController *loadedBlank = nullptr, *loadedOlder = nullptr;
    TDeviceMemoryUsageObject* loadedUsage = nullptr;
    TCheckedDevice* loadedFound = nullptr;
    b.InTransaction([&] {
        loadedBlank = b.Storage->GetObjectAs<TController>(blank->GetObjectId());
        loadedOlder = b.Storage->GetObjectAs<TController>(older->GetObjectId());
        loadedUsage = b.Storage->GetObjectAs<TDeviceMemoryUsageObject>(usage->GetObjectId());
        loadedFound = b.Storage->GetObjectAs<TCheckedDevice>(found->GetObjectId());
    });
    ASSERT_NE(loadedBlank, nullptr);
    ASSERT_NE(loadedOlder, nullptr);
    TKeepAlive keepLoadedBlank(loadedBlank), keepLoadedOlder(loadedOlder);
    EXPECT_EQ(loadedBlank->GetIndication(), DefaultIndication);
    // The expected result is the default with entry 0 replaced: entries 10 and 11 are back at
    // their defaults, and 0x11 has survived.
    TControllerIndication upgraded = DefaultIndication;
    upgraded[0] = 0x11;
    EXPECT_EQ(loadedOlder->GetIndication(), upgraded);
    EXPECT_EQ(loadedBlank->GetBuzzerTimeAlarm(), 7);
    EXPECT_EQ(loadedBlank->GetPassageCounterUpperLimit(), 60000);
    EXPECT_EQ(loadedBlank->GetTimeZone(), "Europe/Tallinn");
    EXPECT_EQ(loadedBlank->GetPhysicalMaximalTemporaryCardCount(), 2000);
    ASSERT_EQ(loadedBlank->GetReadersCount(), 2);
    EXPECT_EQ(loadedBlank->GetReaders(1)->GetName(), "Reader #2");
    EXPECT_EQ(loadedBlank->GetReaders(1)->GetCaption(), "Reader caption 1");
    // Comparing pointers works here because both sides were loaded by client b. Objects of
    // different clients have to be compared by id.
    EXPECT_EQ(loadedBlank->GetReaders(1)->GetAccessPoint(), loadedBlank->GetAccessPoints(1));
    EXPECT_EQ(loadedBlank->GetAccessPoints(1)->GetName(), "B");
    // The loaded element sets are fixed as well.
    b.InTransaction([&] {
        TModelSet* readers = loadedBlank->GetReaderSet();
        // The offered reader belongs to the other controller. Add reports the refusal by returning
        // false and does not throw, so the transaction still commits, and the count stays at 2.
        EXPECT_FALSE(readers->Add(loadedOlder->GetReaders(0)));
    });
    EXPECT_EQ(loadedBlank->GetReadersCount(), 2);

    ASSERT_NE(loadedUsage, nullptr);
    TKeepAlive keepLoadedUsage(loadedUsage);
    // The reference must lead to the controller object that b has already loaded, not to a second
    // copy of it.
    EXPECT_EQ(loadedUsage->GetDevice(), loadedBlank);
    EXPECT_EQ(loadedUsage->GetWeekzonesUsage(), MakeResourceUsageRecord(255, 3));
    ASSERT_NE(loadedFound, nullptr);
    TKeepAlive keepLoadedFound(loadedFound);
    EXPECT_EQ(loadedFound->GetCorrespondDevice(), loadedBlank);
    EXPECT_EQ(loadedFound->GetSerial(), "0A0B0C0D0E0F");
    EXPECT_EQ(loadedFound->GetSlavePhysicalId(), 9);
    // This is the true passed as the last argument of TCheckedDevice::Create.
    EXPECT_TRUE(loadedFound->GetShouldCreate());
}

// A model whose maxima of temporary cards have a floor is made with it, so that another client loading
// the controller in a transaction writes nothing: the first client's change of the controller meanwhile
// (the controller service's state reports) meets no change of the loader's.
TEST_F(ControllerStorageTest, AControllerWithATemporaryCardFloorIsMadeWithItAndLoadingItWritesNothing) {
    auto driver = std::make_shared<TTestControllerDriver>(577, "Tessor NX1/NX3");
    // Below the floor on purpose: the driver offers 500, and the controller is made with 1000 as
    // both its physical and its settable maximum.
    driver->TemporaryCards = 500;
    TClient a(ConnectionString()), b(ConnectionString());
    TController* made = nullptr;
    a.InTransaction([&] {
        made = TController::Create(nullptr, "Tessornet_01", driver, nullptr, 1, 1, 0x0105);
        made->SetStorage(a.Storage);
    });
    TKeepAlive keepMade(made);
    EXPECT_EQ(made->GetPhysicalMaximalTemporaryCardCount(), 1000);
    EXPECT_EQ(made->GetMaximalTemporaryCardCount(), 1000);

    TController* loaded = nullptr;
    b.InTransaction([&] {
        loaded = b.Storage->GetObjectAs<TController>(made->GetObjectId());
        // A failed ASSERT leaves just the lambda it stands in, not the test, so the pointer is
        // checked again after the transaction.
        ASSERT_NE(loaded, nullptr);
        // Nested on purpose: a commits its change while b's transaction, which has loaded the same
        // controller, is still open. Moved after b's transaction, the two would no longer overlap
        // and the test would prove nothing about loading.
        a.InTransaction([&] { made->SetBuzzerTimeAlarm(9); });
    });
    ASSERT_NE(loaded, nullptr);
    TKeepAlive keepLoaded(loaded);
    EXPECT_EQ(loaded->GetPhysicalMaximalTemporaryCardCount(), 1000);
    EXPECT_EQ(loaded->GetMaximalTemporaryCardCount(), 1000);
    // The change reaches b some time after a has committed, so the value is polled, with b's
    // storage locked for each read.
    EXPECT_TRUE(WaitFor([&] {
        std::lock_guard lock(*b.Storage);
        return loaded->GetBuzzerTimeAlarm() == 9;
    }));
}

TEST_F(ControllerStorageTest, AHostWithItsPortsAndAGroupedControllerTreeComesBack) {
    auto masterDriver = std::make_shared<TTestControllerDriver>(20, "Dravo62");
    // Group support gives the master its default group, and the grouped-only option makes the
    // member go into that group as soon as it is created on the master's port.
    masterDriver->Options = doSupportGroups;
    auto memberDriver = std::make_shared<TTestControllerDriver>(77, "Tessor NX55");
    memberDriver->Options = doGroupedOnly;
    TClient a(ConnectionString());
    THost* host = nullptr;
    TController *master = nullptr, *member = nullptr;
    a.InTransaction([&] {
        // The tree is host, Ethernet port, master, RS 485 port, member. It is built from the top
        // down because each Create takes the parent or port made just before it.
        host = THost::Create(nullptr, "Tessornet_01 host", nullptr, nullptr, 0, 0, 2);
        host->SetStorage(a.Storage);
        TPort* network = TEthernetPort::Create(host, "Ethernet");
        master = TController::Create(nullptr, "Tessornet_01", masterDriver, network, 1, 1, 0x0105);
        TPort* bus = TDevicePort::Create(master, "RS 485", 1);
        member = TController::Create(nullptr, "Tessornet_02", memberDriver, bus, 2, 2, 0x0105);
        // A mode the group editor no longer offers is still stored and loaded as it is.
        master->GetDefaultGroup()->SetCLMType(cgClmPreloaded);
    });
    TKeepAlive keepHost(host), keepMaster(master), keepMember(member);
    ASSERT_EQ(member->GetParentGroup(), master->GetDefaultGroup());

    // Loaded outside any transaction (a look-up on demand), the group reads the same.
    {
        TClient reader(ConnectionString());
        auto* group = reader.Storage->GetObjectAs<TControllerGroup>(master->GetDefaultGroup()->GetObjectId());
        ASSERT_NE(group, nullptr);
        TKeepAlive keepGroup(group);
        EXPECT_EQ(group->GetCLMType(), cgClmPreloaded);
    }

    TClient b(ConnectionString());
    TController* loaded = nullptr;
    // The member is the single object asked for by id. Its master, the groups, the door group and
    // the host are then reached from it through its references, which tests that loading follows
    // them up the tree.
    b.InTransaction([&] { loaded = b.Storage->GetObjectAs<TController>(member->GetObjectId()); });
    ASSERT_NE(loaded, nullptr);
    TKeepAlive keepLoaded(loaded);
    auto* loadedMaster = dynamic_cast<TController*>(loaded->GetParentDevice());
    ASSERT_NE(loadedMaster, nullptr);
    ASSERT_NE(loadedMaster->GetDefaultGroup(), nullptr);
    EXPECT_EQ(loaded->GetParentGroup(), loadedMaster->GetDefaultGroup());
    EXPECT_TRUE(loadedMaster->GetDefaultGroup()->GetIsDefault());
    EXPECT_EQ(loadedMaster->GetDefaultGroup()->GetCLMType(), cgClmPreloaded);
    EXPECT_EQ(loadedMaster->GetDefaultGroup()->GetEngineerCode(), BuiltInEngineerCode);
    // The membership is checked from both ends: the member names the group, and the group's set of
    // child controllers contains the member.
    EXPECT_TRUE(loadedMaster->GetDefaultGroup()->GetChildControllers()->IsContain(loaded));
    TControllerDoorGroup* doors = loadedMaster->GetDefaultGroup()->GetControllerDoorGroup();
    ASSERT_NE(doors, nullptr);
    EXPECT_EQ(doors->GetName(), "Doors of \"Default group\"");
    EXPECT_EQ(doors->GetControllerGroup(), loadedMaster->GetDefaultGroup());
    EXPECT_EQ(doors->GetExit()->GetName(), "Exit of Doors of \"Default group\"");
    auto* loadedHost = dynamic_cast<THost*>(loadedMaster->GetParentDevice());
    ASSERT_NE(loadedHost, nullptr);
    EXPECT_NE(dynamic_cast<TEthernetPort*>(loadedMaster->GetConnectedPort()), nullptr);
    EXPECT_EQ(dynamic_cast<TDevicePort*>(loaded->GetConnectedPort())->GetMedia(), 1);

    // Moving the member below the host in the second client takes it out of its group there.
    b.InTransaction(
        [&] { loaded->UpdateConnectionParameters(loadedMaster->GetConnectedPort(), 3, 3, 0x0105); });
    // The new port belongs to the host, which is no controller and has no groups. A grouped-only
    // controller cannot work there, so it is disabled as well as taken out of its group.
    EXPECT_EQ(loaded->GetParentGroup(), nullptr);
    EXPECT_FALSE(loaded->GetEnabled());
    // The first client did not make this change and learns of it later, so the test waits until
    // its own copy of the member shows both effects.
    EXPECT_TRUE(WaitInStorage(*a.Storage,
                              [&] { return member->GetParentGroup() == nullptr && !member->GetEnabled(); }));
}

TEST_F(ControllerStorageTest, StartUpFindsTheDeviceCollectionsAndGivesGroupsWithoutCodesTheDefaults) {
    auto driver = std::make_shared<TTestControllerDriver>(20, "Dravo62");
    driver->Options = doSupportGroups;
    TClient a(ConnectionString());
    TController* controller = nullptr;
    // Must come before the transaction below, which creates the controller in Devices and adds to
    // CheckedDevices.
    Start(a);
    a.InTransaction([&] {
        ASSERT_NE(Devices, nullptr);
        ASSERT_NE(CheckedDevices, nullptr);
        controller = TController::Create(Devices, "Tessornet_01", driver, nullptr, 1, 1, 0x0105);
        controller->GetDefaultGroup()->SetEngineerCode("");
        // A code of its own, which start-up must not overwrite when it fills in the engineer code.
        controller->GetDefaultGroup()->SetChiefCode("4444");
        CheckedDevices->Add(TCheckedDevice::Create(a.Storage, 20, 0x0105, "Dravo62", nullptr, 9,
                                                   "Tessornet_02", nullptr, true));
    });
    TKeepAlive keep(controller);
    EXPECT_FALSE(IsBuiltInGroupCodeInUse());
    // The root and the global collections still belong to client a. Without the reset, starting b
    // would not show that the collections are found in the database.
    Root().Reset();

    TClient b(ConnectionString());
    Start(b);
    ASSERT_EQ(Devices->GetCount(), 1);
    auto* loaded = dynamic_cast<TController*>(Devices->GetDevice(0));
    ASSERT_NE(loaded, nullptr);
    EXPECT_EQ(loaded->GetDefaultGroup()->GetEngineerCode(), BuiltInEngineerCode);
    EXPECT_EQ(loaded->GetDefaultGroup()->GetChiefCode(), "4444");
    // Start-up has given the group the built-in engineer code, so the answer turns from false to
    // true, although the chief code is still 4444.
    EXPECT_TRUE(IsBuiltInGroupCodeInUse());
    ASSERT_EQ(CheckedDevices->GetCount(), 1);
    EXPECT_EQ(CheckedDevices->GetCheckedDevices(0)->GetName(), "Tessornet_02");
}

TEST_F(ControllerStorageTest, AScheduledManagementIsFoundAtStartUpAndAWeekScheduleStartsOnASunday) {
    auto driver = std::make_shared<TTestControllerDriver>(20, "Dravo62");
    TClient a(ConnectionString());
    Start(a);
    // Wednesday 2026-12-09 08:00.
    const double wednesday = EncodeDate(2026, 12, 9) + 8.0 / 24;
    TController* controller = nullptr;
    TSchedule* week = nullptr;
    a.InTransaction([&] {
        ASSERT_NE(DeviceScheduledManagementSet, nullptr);
        controller = TController::Create(Devices, "Tessornet_01", driver, nullptr, 1, 1, 0x0105);
        week = TModelObject::Create<TSchedule>(nullptr, "Office week");
        week->SetStorage(a.Storage);
        week->SetIsWeek(true);
        auto* rule =
            TModelObject::Create<TDeviceScheduledManagement>(DeviceScheduledManagementSet, "Lobby open");
        // The rule refers to the controller's first input, so the device element has to be found
        // again through the controller's stored elements.
        rule->SetDeviceElement(controller->GetInputs(0));
        rule->SetSchedule(week);
        rule->SetHardwareStateNormal(7);
        rule->SetHardwareStateScheduled(6);
        rule->SetStartDate(wednesday);
    });
    TKeepAlive keepController(controller), keepWeek(week);
    Root().Reset();

    TClient b(ConnectionString());
    Start(b);
    ASSERT_EQ(DeviceScheduledManagementSet->GetCount(), 1);
    TDeviceScheduledManagement* rule = DeviceScheduledManagementSet->GetDeviceScheduledManagement(0);
    EXPECT_EQ(rule->GetName(), "Lobby open");
    // The inputs are separate objects in the two clients, so their ids are compared and not their
    // pointers.
    b.InTransaction([&] {
        ASSERT_NE(rule->GetDeviceElement(), nullptr);
        EXPECT_EQ(rule->GetDeviceElement()->GetObjectId(), controller->GetInputs(0)->GetObjectId());
    });
    EXPECT_EQ(rule->GetHardwareStateNormal(), 7);
    EXPECT_EQ(rule->GetHardwareStateScheduled(), 6);
    // The stored date is still the Wednesday that was set. The move to a Sunday is worked out when
    // GetStartDate is called: 9 December becomes 13 December, four days on, with 08:00 kept.
    EXPECT_TRUE(SameDateTime(rule->GetStoredStartDate(), wednesday));
    // The following Sunday at the same time of day.
    EXPECT_TRUE(SameDateTime(rule->GetStartDate(), EncodeDate(2026, 12, 13) + 8.0 / 24));

    b.InTransaction([&] { rule->SetStartDate(EncodeDate(2026, 12, 13) + 8.0 / 24); });
    // A start that already falls on a Sunday stays where it is and is not pushed on by a week.
    EXPECT_TRUE(SameDateTime(rule->GetStartDate(), EncodeDate(2026, 12, 13) + 8.0 / 24));
    // Only a week schedule moves the start.
    b.InTransaction([&] {
        rule->SetStartDate(wednesday);
        rule->GetSchedule()->SetIsWeek(false);
    });
    EXPECT_TRUE(SameDateTime(rule->GetStartDate(), wednesday));
    b.InTransaction([&] { rule->SetSchedule(nullptr); });
    // With no schedule there is no week to align to, so the stored Wednesday is returned as it is.
    EXPECT_TRUE(SameDateTime(rule->GetStartDate(), wednesday));
}

} // namespace
