#pragma once
// The serial enrolment reader on the computer (type 2): a local reader on a serial port of the host at
// bus address 125, connected only while it enrols cards, so that the port is free the rest of the time.
#include "link/framework/DeviceDriver.h"

namespace kord {

inline constexpr int32_t BelvoBusAddress = 125;
extern const char* const SBelvoPortName;

class TBelvoDriver : public TDeviceDriver {
public:
    TBelvoDriver();

    TOBPersistent* CreateDriverSpecific(TOBStorage* storage) override;
    // The reader is at bus address 125 whatever address is given.
    TDevice* CreateDevice(const std::string& name, TPort* port, int32_t address, int32_t logicalId,
                          int32_t version) override;
    // "RS232", a local port, connected to the master.
    void CreatePorts(TDevice* device) override;
    TDevice* GetServiceDevice(TDevice* device) override { return device; }
    // The reader is activated before it is sent to enrolment, and deactivated after it is sent back to
    // operation.
    void SetState(TDevice* device) override;
    void StoreString(TDevice*) override {}
};

} // namespace kord
