#pragma once
// The driver framework started for a test, over a memory storage with the root collection of devices;
// "SerialDeviceEnabled" as the test sets it, false again afterwards.
#include "support/ModelFixture.h"

#include "core/hardware/Device.h"
#include "core/hardware/Port.h"
#include "core/registry/KordRegistry.h"
#include "link/framework/DeviceDriver.h"
#include "link/framework/DriverSet.h"
#include "link/framework/DriverTable.h"
#include "link/framework/DriverUnit.h"

#include <string>
#include <vector>

namespace kord::test {

class DriverModelTest : public ModelTest {
protected:
    void SetUp() override {
        ModelTest::SetUp();
        InTransaction([&] { Devices = NewCollection<TDeviceSet>(false, _Device); });
        StartDriverUnit();
    }
    void TearDown() override {
        SetSerialDeviceEnabled(false);
        EndDriverUnit();
        Devices = nullptr;
        ModelTest::TearDown();
    }

    static void SetSerialDeviceEnabled(bool value) {
        ASSERT_TRUE(KordRegistry().SetBoolean("", "SerialDeviceEnabled", value));
        ASSERT_EQ(KordRegistry().Data()->SerialDeviceEnabled, value);
    }
    // The framework started again, on a new registry.
    static void RestartDriverUnit() {
        EndDriverUnit();
        StartDriverUnit();
    }
    static void RegisterAllDrivers() {
        RegisterStaticDrivers(*Drivers);
        RegisterHostDrivers(*Drivers);
    }

    static std::vector<std::string> PortNames(const TDevice* device) {
        std::vector<std::string> names;
        for (int32_t i = 0; i < device->GetPorts()->GetCount(); ++i)
            names.push_back(device->GetPorts()->GetPorts(i)->GetName());
        return names;
    }
};

} // namespace kord::test
