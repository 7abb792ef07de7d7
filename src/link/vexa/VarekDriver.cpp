#include "link/vexa/VarekDriver.h"

#include "core/hardware/Device.h"
#include "core/hardware/Port.h"

namespace kord {

namespace varek_driver {
namespace {

constexpr const char* BusPortName = "RS485";

} // namespace
} // namespace varek_driver

TVarekBaseDriver::TVarekBaseDriver(const TDriverTableRow& row, bool ethernetOnly)
    : TCaptionedDriver(ModelCaptions::Varek, row.Description, row.TypeCode, row.TypeName, 0x80000),
      FEthernetOnly(ethernetOnly) {
    FMaxTimezones = 255;
    FMaxWeekzoneBytes = 8192;
    FMaxWeekzones = 255;
    FMaxShifts = 255;
    FMaxHolidays = 255;
    FMaxCards = 31768;
    FTemporaryCardMaximalCount = IpFamilyTemporaryCards;
    FTableStart = 1280;
    FSectorSize = 0;
    FNoCapacityCheck = true;
    FPermanentCardsOnly = true;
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
    const TPort* own = device->GetConnectedPort();
    const uint8_t media = own && own->GetName() == SEthernetPortName ? ModelEthernetMedia : ModelBusMedia;
    if (TPort* port = device->GetPortByMedia(media)) port->SetConnectedToMaster(true);
}

TDevice* TVarekBaseDriver::GetSubDevice_2012(TDevice* device, int32_t busAddress) {
    return GetSubDevice(device, ModelBusMedia, busAddress);
}

int32_t TVarekBaseDriver::GetMaximalCards(TDevice* device) {
    return FirmwareCardLimit(device, FMaxCards);
}

TVarekDriver::TVarekDriver() : TVarekBaseDriver(ModelDriverRow("TVarekDriver"), false) {}

TGalvorNet10PDriver::TGalvorNet10PDriver() : TVarekBaseDriver(ModelDriverRow("TGalvorNet10PDriver"), false) {}

TGalvorNet10M3Driver::TGalvorNet10M3Driver()
    : TVarekBaseDriver(ModelDriverRow("TGalvorNet10M3Driver"), false) {}

TUstelDriver::TUstelDriver() : TVarekBaseDriver(ModelDriverRow("TUstelDriver"), false) {}

TCendraDriver::TCendraDriver() : TVarekBaseDriver(ModelDriverRow("TCendraDriver"), true) {}

TTessorNX41Driver::TTessorNX41Driver() : TVarekBaseDriver(ModelDriverRow("TTessorNX41Driver"), true) {}

} // namespace kord
