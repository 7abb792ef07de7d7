/*
 * Implements one base driver for the whole family; the models differ only in the class name they
 * pass and in whether they have a bus port. That flag decides which ports CreatePorts makes and
 * which one leads to the master.
 */
#include "link/vexa/VarekDriver.h"

#include "core/hardware/Device.h"
#include "core/hardware/Port.h"

namespace kord {

namespace varek_driver {
namespace {

constexpr const char* BusPortName = "RS485";

} // namespace
} // namespace varek_driver

// The class name selects the model's row, while caption, limits and the 512 KiB memory size are
// common to all models.
TVarekBaseDriver::TVarekBaseDriver(const char* className, bool ethernetOnly)
    : TModelDriver(className, ModelCaptions::Varek, {255, 8192, 255, 255, 255, 31768}, 0x80000),
      FEthernetOnly(ethernetOnly) {
    FTemporaryCardMaximalCount = IpFamilyTemporaryCards;
    UseIPTableLayout();
}

void TVarekBaseDriver::CreatePorts(TDevice* device) {
    if (!device) return;
    if (FEthernetOnly) {
        CreatePortsByNames(device, {SEthernetPortName}, {ModelEthernetMedia});
        if (TPort* port = device->GetPortByMedia(ModelEthernetMedia)) port->SetConnectedToMaster(true);
        return;
    }
    CreatePortsByNames(device, {varek_driver::BusPortName, SEthernetPortName},
                       {ModelBusMedia, ModelEthernetMedia});
    // An unconnected controller, or one connected through a port of another name, gets the bus
    // port as its link to the master.
    const TPort* own = device->GetConnectedPort();
    const uint8_t media = own && own->GetName() == SEthernetPortName ? ModelEthernetMedia : ModelBusMedia;
    if (TPort* port = device->GetPortByMedia(media)) port->SetConnectedToMaster(true);
}

TDevice* TVarekBaseDriver::GetSubDevice_2012(TDevice* device, int32_t busAddress) {
    return GetSubDevice(device, ModelBusMedia, busAddress);
}

// FMaxCards is the upper figure; the device's firmware can lower it.
int32_t TVarekBaseDriver::GetMaximalCards(TDevice* device) {
    return FirmwareCardLimit(device, FMaxCards);
}

TVarekDriver::TVarekDriver() : TVarekBaseDriver("TVarekDriver", false) {}

TGalvorNet10PDriver::TGalvorNet10PDriver() : TVarekBaseDriver("TGalvorNet10PDriver", false) {}

TGalvorNet10M3Driver::TGalvorNet10M3Driver() : TVarekBaseDriver("TGalvorNet10M3Driver", false) {}

TUstelDriver::TUstelDriver() : TVarekBaseDriver("TUstelDriver", false) {}

TCendraDriver::TCendraDriver() : TVarekBaseDriver("TCendraDriver", true) {}

TTessorNX41Driver::TTessorNX41Driver() : TVarekBaseDriver("TTessorNX41Driver", true) {}

} // namespace kord
