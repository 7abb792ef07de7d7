#pragma once
// The common base of the memory-map controllers: a controller's one serial port, and the device through
// which a controller on another device's bus is reached.
#include "link/framework/ControllerDriver.h"

namespace kord {

extern const char* const S53SerialPortName;

class T53Driver : public TControllerDriver {
public:
    using TControllerDriver::TControllerDriver;

    // "RS232/485" (media 1), the port connected to the master.
    void CreatePorts(TDevice* device) override;
    // The owner of the device port the device is connected to (the device is a bus slave), else the
    // device itself.
    TDevice* GetServiceDevice(TDevice* device) override;
};

} // namespace kord
