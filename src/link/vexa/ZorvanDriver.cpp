/*
 * Sets up the Zorvan family: the base constructor fixes the limits, the input and output counts
 * and the table layout, and the three models differ only in the class name they hand to it.
 */
#include "link/vexa/ZorvanDriver.h"

#include "core/hardware/Device.h"
#include "core/hardware/Port.h"

namespace kord {

namespace zorvan_driver {
namespace {} // namespace
} // namespace zorvan_driver

TZorvanBaseDriver::TZorvanBaseDriver(const char* className)
    : TModelDriver(className, ModelCaptions::Zorvan, {255, 8192, 255, 255, 255, 31768}, 0x80000) {
    FInputsCount = 3;
    FOutputsCount = 1;
    UseIPTableLayout();
}

void TZorvanBaseDriver::CreatePorts(TDevice* device) {
    if (!device) return;
    CreatePortsByNames(device, {SEthernetPortName}, {ModelEthernetMedia});
    // The mark goes on the port found by its media; without such a port nothing is marked.
    if (TPort* port = device->GetPortByMedia(ModelEthernetMedia)) port->SetConnectedToMaster(true);
}

int32_t TZorvanBaseDriver::GetMaximalCards(TDevice* device) {
    return FirmwareCardLimit(device, FMaxCards);
}

TZorvanDriver::TZorvanDriver() : TZorvanBaseDriver("TZorvanDriver") {}

TBriscaDriver::TBriscaDriver() : TZorvanBaseDriver("TBriscaDriver") {}

TYaldenDriver::TYaldenDriver() : TZorvanBaseDriver("TYaldenDriver") {}

} // namespace kord
