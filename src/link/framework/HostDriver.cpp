/*
 * Represents the computer as a device whose ports come from the serial port map plus one network
 * port.
 */
#include "link/framework/HostDriver.h"

#include "core/hardware/Host.h"
#include "core/registry/KordRegistry.h"
#include "rtl/Trace.h"

namespace kord {

namespace {

constexpr int32_t HostDeviceTypeCode = 255;

} // namespace

// Delegates with the usual Linux folders; the other constructor lets a caller substitute its own.
THostDriver::THostDriver() : THostDriver("/sys/class/tty", "/dev") {}

THostDriver::THostDriver(std::filesystem::path ttyClassFolder, std::filesystem::path deviceFolder)
    : TDeviceDriver("Host driver", HostDeviceTypeCode, "Host"),
      FSerialPorts(KordRegistry(), std::move(ttyClassFolder), std::move(deviceFolder)) {
    // The host is this computer: nothing to activate.
    SetNoInquiry(true);
}

TDevice* THostDriver::CreateDevice(const std::string& name, TPort* port, int32_t address, int32_t logicalId,
                                   int32_t version) {
    return THost::Create(Devices, name, GetInterface(), port, address, logicalId, version);
}

void THostDriver::CreatePorts(TDevice* host) {
    std::vector<std::string> names = FSerialPorts.GetPortNames();
    // Appended after the serial names, so the network port is requested even on a computer with no
    // serial ports.
    names.push_back(SEthernetPortName);
    CreatePortsByNames(host, names, {});
}

void THostDriver::StoreString(TDevice* host) {
    // A failed write is traced and not raised, so the caller carries on and is not told.
    if (!KordRegistry().SetHostName(host->GetName()))
        Trace("Cannot write the host name into the registry file", tlError);
}

} // namespace kord
