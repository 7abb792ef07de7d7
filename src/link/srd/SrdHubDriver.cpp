/*
 * Gives the hub types one shared driver, built on the general controller driver; the concrete
 * classes differ only in the name by which they ask for their driver table row. Ports and
 * sub-devices are found by medium, and service calls can be directed to the device a hub hangs on.
 */
#include "link/srd/SrdHubDriver.h"

#include "core/hardware/Device.h"
#include "core/hardware/Port.h"
#include "link/framework/DeviceDriverData.h"
#include "link/framework/DriverTable.h"
#include "link/srd/SrdMasterDriver.h"

namespace kord {

TSrdHubDriver::TSrdHubDriver(const TDriverTableRow& row)
    : TControllerDriver(row.Description, row.TypeCode, row.TypeName) {}

TOBPersistent* TSrdHubDriver::CreateDriverSpecific(TOBStorage* storage) {
    return TVexaDriverSpecific::Create(storage, SrdMemorySize);
}

void TSrdHubDriver::CreatePorts(TDevice* device) {
    if (!device) return;
    CreatePortsByNames(device, {SEthernetPortName}, {3});
    // Looks for the same medium number that the line above creates the port with; the two must
    // agree.
    if (TPort* port = device->GetPortByMedia(3)) port->SetConnectedToMaster(true);
}

TDevice* TSrdHubDriver::GetServiceDevice(TDevice* device) {
    TPort* port = device ? device->GetConnectedPort() : nullptr;
    // A null port fails the cast too, so an unconnected hub, or a null device, is returned as it
    // came.
    if (dynamic_cast<TDevicePort*>(port) && port->GetOwnerDevice()) return port->GetOwnerDevice();
    return device;
}

TDevice* TSrdHubDriver::GetSubDevice_2012(TDevice* device, int32_t busAddress) {
    return GetSubDevice(device, SrdMedia, busAddress);
}

TLunetDriver::TLunetDriver() : TSrdHubDriver(SrdDriverRow("TLunetDriver")) {}
TRovanDriver::TRovanDriver() : TSrdHubDriver(SrdDriverRow("TRovanDriver")) {}
TMorvaDriver::TMorvaDriver() : TSrdHubDriver(SrdDriverRow("TMorvaDriver")) {}
TOlvarDriver::TOlvarDriver() : TSrdHubDriver(SrdDriverRow("TOlvarDriver")) {}

} // namespace kord
