/*
 * Gives the modules on an elevator's bus a common driver that takes its element counts from the
 * device type table and leaves the traffic to the owner of the port they hang on. The three models
 * differ only in the table row that their constructors look up by name and pass to the shared
 * base.
 */
#include "link/elevator/ElevatorSlaveDriver.h"

#include "core/hardware/Device.h"
#include "core/hardware/Port.h"
#include "link/framework/DeviceDriverData.h"
#include "link/framework/ModelDriver.h"
#include "link/wire/QhxConnectionManager.h"
#include "rtl/DeviceTypes.h"

namespace kord {

const char* const SElevatorSlavePortName = "RS 485";

namespace elevator_slave_driver {
namespace {

constexpr int32_t ElevatorSlaveMemorySize = 0x80000;
constexpr uint8_t ElevatorSlavePortMedia = 2;

} // namespace
} // namespace elevator_slave_driver

TElevatorSlaveDriver::TElevatorSlaveDriver(const TDriverTableRow& row)
    : TControllerDriver(row.Description, row.TypeCode, row.TypeName) {
    // For a type code that is not in the table, the counts stay as the base class set them.
    if (const TDeviceTypeInfo* type = FindDeviceType(static_cast<uint32_t>(row.TypeCode))) {
        FReadersCount = type->Readers;
        FAccessPointsCount = type->AccessPoints;
        FInputsCount = type->Inputs;
        FOutputsCount = type->Outputs;
        FFusesCount = type->Fuses;
    }
}

TOBPersistent* TElevatorSlaveDriver::CreateDriverSpecific(TOBStorage* storage) {
    return TVexaDriverSpecific::Create(storage, elevator_slave_driver::ElevatorSlaveMemorySize);
}

void TElevatorSlaveDriver::CreatePorts(TDevice* device) {
    if (!device) return;
    CreatePortsByNames(device, {SElevatorSlavePortName}, {elevator_slave_driver::ElevatorSlavePortMedia});
    // Looked up by the same media number that the port was created with, so the two uses must stay
    // equal.
    if (TPort* port = device->GetPortByMedia(elevator_slave_driver::ElevatorSlavePortMedia))
        port->SetConnectedToMaster(true);
}

TDevice* TElevatorSlaveDriver::GetServiceDevice(TDevice* device) {
    TPort* port = device ? device->GetConnectedPort() : nullptr;
    // The cast of a null port gives null as well, so a module without a connection, or on a port
    // that is not a device port, serves itself. A null device comes back as null.
    if (dynamic_cast<TDevicePort*>(port) && port->GetOwnerDevice()) return port->GetOwnerDevice();
    return device;
}

void TElevatorSlaveDriver::SetState(TDevice* device) {
    // Without a connection manager of this kind the state is not sent and no error is raised.
    if (auto* manager = dynamic_cast<TQhxConnectionManager*>(QhxConnectionManager()))
        manager->Commands().SetDeviceState(device);
}

// The name must match a row of the model table, since the base constructor reads its description,
// type code and type name from that row.
TElevatorRelayModuleDriver::TElevatorRelayModuleDriver()
    : TElevatorSlaveDriver(ModelDriverRow("TElevatorRelayModuleDriver")) {}

TElevatorReaderMiniDriver::TElevatorReaderMiniDriver()
    : TElevatorSlaveDriver(ModelDriverRow("TElevatorReaderMiniDriver")) {}

TElevatorReaderWiegandDriver::TElevatorReaderWiegandDriver()
    : TElevatorSlaveDriver(ModelDriverRow("TElevatorReaderWiegandDriver")) {}

} // namespace kord
