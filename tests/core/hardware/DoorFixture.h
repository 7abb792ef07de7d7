#pragma once
// Controllers and the doors attached to them, in one memory storage with the root collections of
// devices and doors.
#include "support/ModelFixture.h"

#include "TestControllerDriver.h"
#include "core/hardware/Controller.h"
#include "core/hardware/Input.h"
#include "core/hardware/Output.h"
#include "core/hardware/PhysicalAccessPoint.h"
#include "core/hardware/PhysicalDoor.h"

#include <memory>
#include <string>

namespace kord::test {

// Type codes of the device-type table with the roles the tests need.
inline constexpr int32_t DravoType = 20;           // no special role
inline constexpr int32_t KessaType = 77;           // its doors take access points 0 and 1
inline constexpr int32_t ArveltSlaveType = 580;    // Arvelt slave
inline constexpr int32_t ElevatorMasterType = 598; // takes floors only

class DoorModelTest : public ModelTest {
protected:
    void SetUp() override {
        ModelTest::SetUp();
        InTransaction([&] {
            Devices = NewCollection<TDeviceSet>(false, _Device);
            Doors = NewCollection<TDoorSet>(true, _Door);
        });
    }
    void TearDown() override {
        Devices = nullptr;
        Doors = nullptr;
        ModelTest::TearDown();
    }

    static std::shared_ptr<TTestControllerDriver> Driver(int32_t typeCode, int32_t accessPoints = 2,
                                                         TControllerDriverOptions options = doPairedReaders) {
        auto driver = std::make_shared<TTestControllerDriver>(typeCode, "Tessornet_01 type " +
                                                                            std::to_string(typeCode));
        driver->AccessPoints = accessPoints;
        driver->Readers = accessPoints;
        driver->Options = options;
        return driver;
    }

    TController* AddController(const std::string& name, std::shared_ptr<TTestControllerDriver> driver) {
        TController* controller = nullptr;
        InTransaction(
            [&] { controller = TController::Create(Devices, name, driver, nullptr, 1, 1, 0x0105); });
        return controller;
    }

    TPhysicalDoor* AddDoor(const std::string& name, TDoorType type = dtOneSided,
                           TController* controller = nullptr) {
        TPhysicalDoor* door = nullptr;
        InTransaction([&] {
            door = TModelObject::Create<TPhysicalDoor>(Doors, name);
            door->SetDoorType(type);
            if (controller) door->SetController(controller);
        });
        return door;
    }

    // The indexes of the door's physical entrance and exit ("-" for none).
    static std::pair<std::string, std::string> Points(const TPhysicalDoor* door) {
        auto index = [](const TPhysicalAccessPoint* point) {
            return point ? std::to_string(point->GetDeviceIndex()) : std::string("-");
        };
        return {index(door->GetPhysicalEntrance()), index(door->GetPhysicalExit())};
    }
};

} // namespace kord::test
