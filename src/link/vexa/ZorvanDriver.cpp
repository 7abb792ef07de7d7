#include "link/vexa/ZorvanDriver.h"

#include "core/hardware/Device.h"
#include "core/hardware/Port.h"

namespace kord {

namespace zorvan_driver {
namespace {} // namespace
} // namespace zorvan_driver

TZorvanBaseDriver::TZorvanBaseDriver(const TDriverTableRow& row)
    : TCaptionedDriver(ModelCaptions::Zorvan, row.Description, row.TypeCode, row.TypeName, 0x80000) {
    FInputsCount = 3;
    FOutputsCount = 1;
    FMaxTimezones = 255;
    FMaxWeekzoneBytes = 8192;
    FMaxWeekzones = 255;
    FMaxShifts = 255;
    FMaxHolidays = 255;
    FMaxCards = 31768;
    FTableStart = 1280;
    FSectorSize = 0;
    FNoCapacityCheck = true;
    FPermanentCardsOnly = true;
}

void TZorvanBaseDriver::CreatePorts(TDevice* device) {
    if (!device) return;
    CreatePortsByNames(device, {SEthernetPortName}, {ModelEthernetMedia});
    if (TPort* port = device->GetPortByMedia(ModelEthernetMedia)) port->SetConnectedToMaster(true);
}

int32_t TZorvanBaseDriver::GetMaximalCards(TDevice* device) {
    return FirmwareCardLimit(device, FMaxCards);
}

TZorvanDriver::TZorvanDriver() : TZorvanBaseDriver(ModelDriverRow("TZorvanDriver")) {}

TBriscaDriver::TBriscaDriver() : TZorvanBaseDriver(ModelDriverRow("TBriscaDriver")) {}

TYaldenDriver::TYaldenDriver() : TZorvanBaseDriver(ModelDriverRow("TYaldenDriver")) {}

} // namespace kord
