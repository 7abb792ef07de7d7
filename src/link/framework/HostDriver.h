#pragma once
// The driver of the computer itself: the host, with a port for each of its serial ports and one for its
// network, under which controllers are placed. The host's name is kept in the registry settings.
#include "link/framework/DeviceDriver.h"
#include "link/wire/SerialPortMap.h"

#include <filesystem>

namespace kord {

class THostDriver : public TDeviceDriver {
public:
    // On this computer's serial ports and the process's registry settings.
    THostDriver();
    // On the ports of a tty class folder and device folder of the caller's.
    THostDriver(std::filesystem::path ttyClassFolder, std::filesystem::path deviceFolder);

    // The host has no driver-specific object.
    TOBPersistent* CreateDriverSpecific(TOBStorage*) override { return nullptr; }
    TDevice* CreateDevice(const std::string& name, TPort* port, int32_t address, int32_t logicalId,
                          int32_t version) override;
    // A local port for each serial port present (named as the port map names it) and for "Ethernet";
    // existing ports stay.
    void CreatePorts(TDevice* host) override;
    TDevice* GetServiceDevice(TDevice* device) override { return device; }
    void SetState(TDevice*) override {}
    // Writes the host's name into the registry settings.
    void StoreString(TDevice* host) override;

    TSerialPortMap& GetSerialPorts() { return FSerialPorts; }

private:
    TSerialPortMap FSerialPorts;
};

} // namespace kord
