#pragma once
// A database with the model's collections, the event log and one controller "Tessornet_01" with two
// readers, for the tests that select and report events.
#include "support/TestClient.h"

#include "../hardware/TestControllerDriver.h"
#include "core/access/Door.h"
#include "core/access/DoorGroup.h"
#include "core/access/Room.h"
#include "core/access/RoomGroup.h"
#include "core/events/ADOEventLogStorage.h"
#include "core/events/CardHolderLocation.h"
#include "core/events/EventMessage.h"
#include "core/fields/OBField.h"
#include "core/hardware/Controller.h"
#include "core/hardware/PhysicalDoor.h"
#include "core/model/Root.h"
#include "core/personnel/Card.h"
#include "core/personnel/Personnel.h"
#include "core/settings/Settings.h"
#include "core/time/Schedule.h"

#include <memory>

namespace kord::test {

class EventModelTest : public StorageTest {
protected:
    void SetUp() override {
        StorageTest::SetUp();
        if (IsSkipped() || HasFatalFailure()) return;
        Client = std::make_unique<TClient>(OwnDatabase());
        Client->InTransaction([&] {
            Root().Initialize(*Client->Storage);
            // The event log serves the storage it was given first; a test's storage is its own.
            ADOEventLogStorage().Initialize(*Client->Storage);
        });
        auto driver = std::make_shared<TTestControllerDriver>(20, "Dravo62");
        driver->Readers = 2;
        driver->AccessPoints = 2;
        ConfigureDriver(*driver);
        Client->InTransaction([&] {
            Controller = TController::Create(Devices, "Tessornet_01", driver, nullptr, 1, 1, 0x0105);
        });
    }

    void TearDown() override {
        ADOEventLogStorage().Finalize();
        Client.reset();
        Root().Reset();
        Devices = nullptr;
        Cards = nullptr;
        NameField = nullptr;
        StorageTest::TearDown();
    }

    // The controller's elements beyond its two readers and access points.
    virtual void ConfigureDriver(TTestControllerDriver&) {}

    // A two-sided door on the controller: its entrance at the first reader, its exit at the second.
    // Inside a transaction.
    TPhysicalDoor* AddTwoSidedDoor(const std::string& name) {
        auto* door = TModelObject::Create<TPhysicalDoor>(Doors, name);
        door->SetDoorType(dtTwoSided);
        door->SetController(Controller);
        return door;
    }

    std::unique_ptr<TClient> Client;
    TController* Controller = nullptr;
};

} // namespace kord::test
