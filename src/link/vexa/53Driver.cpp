/*
 * Sets up the single serial port as the link to the master, and finds the device that serves a
 * controller on another device's bus.
 */
#include "link/vexa/53Driver.h"

#include "core/hardware/Device.h"
#include "core/hardware/Port.h"

namespace kord {

const char* const S53SerialPortName = "RS232/485";

void T53Driver::CreatePorts(TDevice* device) {
    if (!device) return;
    CreatePortsByNames(device, {S53SerialPortName}, {1});
    if (TPort* port = device->GetPortByMedia(1)) port->SetConnectedToMaster(true);
}

TDevice* T53Driver::GetServiceDevice(TDevice* device) {
    TPort* port = device ? device->GetConnectedPort() : nullptr;
    // A null port fails the cast too, so an unconnected device serves itself.
    if (dynamic_cast<TDevicePort*>(port) && port->GetOwnerDevice()) return port->GetOwnerDevice();
    return device;
}

} // namespace kord
