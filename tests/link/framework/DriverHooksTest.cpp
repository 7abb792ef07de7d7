/*
 * Calls the hooks that the driver framework gives its connection manager and checks what they do
 * to the controller, the stored events and the view of another client. StartDriverUnit installs
 * the hooks in a THookKeeper, and the tests call them through Manager.Hooks in the manager's
 * place. Events are read back from the database, not from memory. The fixture connects the client
 * before it sets up the root and the event log, and takes these down before it disconnects.
 */
#include "support/TestClient.h"

#include "core/access/DoorGroup.h"
#include "core/access/RoomGroup.h"
#include "core/database/OBClient.h"
#include "core/database/storage/OBDatabaseAttributes.h"
#include "core/events/ADOEventCollection.h"
#include "core/events/ADOEventLogStorage.h"
#include "core/events/CardHolderLocation.h"
#include "core/events/EventMessage.h"
#include "core/events/HardwareEvent.h"
#include "core/fields/OBField.h"
#include "core/hardware/Controller.h"
#include "core/model/Root.h"
#include "core/personnel/Card.h"
#include "core/personnel/Personnel.h"
#include "core/settings/Settings.h"
#include "core/time/Schedule.h"
#include "link/framework/DeviceDriver.h"
#include "link/framework/DeviceDriverData.h"
#include "link/framework/DriverConnection.h"
#include "link/framework/DriverSet.h"
#include "link/framework/DriverTable.h"
#include "link/framework/DriverUnit.h"

#include <algorithm>
#include <utility>
#include <vector>

using namespace kord;
using namespace kord::test;

namespace {

// Stands in for the connection manager: keeps the hooks the framework installs.
class THookKeeper : public IDriverConnection {
public:
    bool InquiryDevice(TDevice*, bool) override { return false; }
    void SetDeviceDateTime(TDevice*) override {}
    void SetDeviceTimeSynchronization(TDevice*, bool) override {}
    bool ElementCommand(TDevice*, TModelObject*, TPhysicalDoorCommand, TObjectId) override { return false; }
    // Kept in a public member so that a test can call a single hook directly.
    void SetHooks(TDriverConnectionHooks hooks) override { Hooks = std::move(hooks); }
    TDriverConnectionHooks Hooks;
};

// The database client connected with the model's collections and the event log, the drivers started on
// a stand-in connection manager, and a controller "Tessornet_01" that the manager has a handle for.
class DriverHooksTest : public StorageTest {
protected:
    // The base SetUp may skip the test or fail, and then nothing is started here. The drivers are
    // registered before the controller is added, since AddNewDevice needs a driver for type 585.
    void SetUp() override {
        StorageTest::SetUp();
        if (IsSkipped() || HasFatalFailure()) return;
        StartDriverUnit(&Manager);
        RegisterStaticDrivers(*Drivers);
        LendKeptModelSchema(ConnectionString());
        DatabaseClient().Connect("tester", "secret", ConnectionString());
        Storage = &DatabaseClient().GetStorage();
        InTransaction(*Storage, [&] {
            Root().Initialize(*Storage);
            // The event log takes an ADO storage; the cast to a reference throws std::bad_cast for
            // another kind.
            ADOEventLogStorage().Initialize(dynamic_cast<TOBADOStorage&>(*Storage));
            Controller = TDeviceDriver::AddNewDevice(585, "Tessornet_01", nullptr, 1);
            // The handle must not be 0, because a device with handle 0 loses its connection
            // without an event.
            dynamic_cast<TDeviceDriverSpecific*>(Controller->GetDriverSpecificInfo())->SetNativeHandle(7);
        });
    }
    // GoogleTest also calls this when SetUp has skipped or failed, so it must cope with a fixture
    // that was only partly built. The test that disconnects by itself has already finalized the
    // log and reset the root, so both calls may come a second time, and Disconnect depends on
    // GetConnected.
    void TearDown() override {
        Held.clear();
        ADOEventLogStorage().Finalize();
        Root().Reset();
        Devices = nullptr;
        Cards = nullptr;
        NameField = nullptr;
        if (DatabaseClient().GetConnected()) DatabaseClient().Disconnect();
        EndDriverUnit();
        StorageTest::TearDown();
    }

    // The stored events, oldest first: message code and comment.
    std::vector<std::pair<int32_t, std::string>> StoredEvents() {
        std::vector<std::pair<int32_t, std::string>> events;
        InTransaction(*Storage, [&] {
            auto found = EventCollection->FindEventsByDateTime(TimeUniversum, 0);
            while (found->MoveNext()) {
                // Keeps each event object alive beyond the transaction, until Held is cleared.
                Held.emplace_back(found->GetEvent());
                events.emplace_back(found->GetEvent()->GetCode(), found->GetEvent()->GetComment());
            }
        });
        // Pairs sort by code and then by comment, so {65, ""} comes before {66, ""} in whatever
        // order they were found.
        std::sort(events.begin(), events.end());
        return events;
    }
    int64_t EstimatedSize() { return ADOEventLogStorage().GetWritingLog().GetEstimatedSize(); }
    // The estimate stays as the events make it, not as the database file's size is read again.
    void HoldSizeReload() { ADOEventLogStorage().SetLastSizeCheck(CurrentDateTime()); }

    THookKeeper Manager;
    TOBStorage* Storage = nullptr;
    TDevice* Controller = nullptr;
    std::vector<TKeepAlive> Held;
};

TEST_F(DriverHooksTest, ConnectionReportsGiveTheirEventsOnceAndOnlyOnAChange) {
    ASSERT_TRUE(Manager.Hooks.OnDeviceConnectionState);
    EXPECT_EQ(QhxConnectionManager(), &Manager);

    Manager.Hooks.OnDeviceConnectionState(Controller, dcsLost);
    EXPECT_EQ(Controller->GetInquiredState(), isDisconnected);
    EXPECT_EQ(StoredEvents(), (std::vector<std::pair<int32_t, std::string>>{{65, ""}}));

    // Lost again: nothing changes.
    Manager.Hooks.OnDeviceConnectionState(Controller, dcsLost);
    EXPECT_EQ(StoredEvents().size(), 1u);

    // One event is stored already, so a single further event must raise the estimate by exactly
    // one EventSizeEstimate; counting it twice would add two.
    HoldSizeReload();
    const int64_t size = EstimatedSize();
    Manager.Hooks.OnDeviceConnectionState(Controller, dcsRestored);
    EXPECT_EQ(StoredEvents(), (std::vector<std::pair<int32_t, std::string>>{{65, ""}, {66, ""}}));
    EXPECT_EQ(EstimatedSize(), size + TADOEventLog::EventSizeEstimate);

    // An undetermined report on a connected device makes its state unknown, with no event.
    InTransaction(*Storage, [&] { Controller->SetInquiredState(isNormal); });
    Manager.Hooks.OnDeviceConnectionState(Controller, 0);
    EXPECT_EQ(Controller->GetInquiredState(), isUnknown);
    EXPECT_EQ(StoredEvents().size(), 2u);

    // A device without a handle in the manager loses its connection silently.
    InTransaction(*Storage, [&] {
        dynamic_cast<TDeviceDriverSpecific*>(Controller->GetDriverSpecificInfo())->SetNativeHandle(0);
    });
    Manager.Hooks.OnDeviceConnectionState(Controller, dcsLost);
    // The state still goes from unknown to disconnected; only the event is left out, so the count
    // stays at 2.
    EXPECT_EQ(Controller->GetInquiredState(), isDisconnected);
    EXPECT_EQ(StoredEvents().size(), 2u);
}

TEST_F(DriverHooksTest, ADeviceOfAnotherTypeIsDisabledAndEveryClientSeesIt) {
    Manager.Hooks.OnDeviceTypeAndVersion(Controller, 585, 0x0601);
    EXPECT_TRUE(Controller->GetEnabled());
    EXPECT_EQ(Controller->GetActualTypeCode(), 585);

    // The controller was created as type 585, so a report of 601 is a mismatch: the reported code
    // is kept as the actual type and the controller is disabled.
    Manager.Hooks.OnDeviceTypeAndVersion(Controller, 601, 0x0601);
    EXPECT_FALSE(Controller->GetEnabled());
    EXPECT_EQ(Controller->GetActualTypeCode(), 601);
    TClient other(ConnectionString());
    // The other client loads its own copy from the database, which proves that the hook stored the
    // change and did not just set it in memory.
    other.InTransaction([&] {
        TDevice* seen = other.LoadIn(Controller);
        ASSERT_NE(seen, nullptr);
        TKeepAlive keep(seen);
        EXPECT_FALSE(seen->GetEnabled());
        EXPECT_EQ(seen->GetActualTypeCode(), 601);
    });
}

TEST_F(DriverHooksTest, FirmwareResultsAreEventsWithTheManagersTextCountedOnce) {
    // The log's first part comes with the first event.
    Manager.Hooks.OnFirmwareUpdated(Controller, true, "v3.20");
    HoldSizeReload();
    const int64_t size = EstimatedSize();
    // The code tells success (0x1000009) from failure (0x100000A), and the manager's text becomes
    // the event's comment.
    Manager.Hooks.OnFirmwareUpdated(Controller, false, "Checksum error");
    EXPECT_EQ(StoredEvents(), (std::vector<std::pair<int32_t, std::string>>{{0x1000009, "v3.20"},
                                                                            {0x100000A, "Checksum error"}}));
    EXPECT_EQ(EstimatedSize(), size + TADOEventLog::EventSizeEstimate);
}

TEST_F(DriverHooksTest, HooksLeaveADeletedDeviceAndADisconnectedClientAlone) {
    TDevice* deleted = nullptr;
    InTransaction(*Storage, [&] {
        deleted = TDeviceDriver::AddNewDevice(585, "Tessornet_02", nullptr, 2);
        // Holds the object after Destroy, so that the pointer can still be passed to the check and
        // the hook, which must recognise the device as deleted.
        Held.emplace_back(deleted);
        deleted->Destroy();
    });
    EXPECT_FALSE(CheckDeviceAvailability(deleted));
    EXPECT_TRUE(CheckDeviceAvailability(Controller));
    Manager.Hooks.OnFirmwareUpdated(deleted, true, "v3.20");
    EXPECT_TRUE(StoredEvents().empty());

    // The same order as in TearDown: held objects, event log and root are let go before the client
    // disconnects.
    Held.clear();
    ADOEventLogStorage().Finalize();
    Root().Reset();
    Devices = nullptr;
    DatabaseClient().Disconnect();
    // Nothing to do, nothing raised.
    Manager.Hooks.OnDeviceConnectionState(nullptr, dcsLost);
    Manager.Hooks.OnFirmwareUpdated(nullptr, true, "v3.20");
    // Without a connection the call reports false and does not throw.
    EXPECT_FALSE(AddToEvents(nullptr));
}

} // namespace
