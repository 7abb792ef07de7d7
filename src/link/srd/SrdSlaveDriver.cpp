/*
 * Sets the capacities, captions and radio port of the slave controllers; the memory-map work
 * itself is inherited from the full driver. The base constructor gives the values of a one-door
 * slave, and the model constructors then replace those that differ.
 */
#include "link/srd/SrdSlaveDriver.h"

#include "core/hardware/Device.h"
#include "core/hardware/Port.h"
#include "link/framework/DriverTable.h"
#include "link/srd/SrdMasterDriver.h"

namespace kord {

TSrdSlaveDriver::TSrdSlaveDriver(const TDriverTableRow& row)
    : TVexaFullDriver(row.Description, row.TypeCode, row.TypeName, 0x20000) {
    FMaxTimezones = 255;
    FMaxWeekzones = 255;
    FMaxWeekzoneBytes = 8192;
    FMaxShifts = 255;
    FMaxHolidays = 255;
    FMaxCards = 3000;
    FTemporaryCardMaximalCount = 2000;
    FReadersCount = 1;
    FAccessPointsCount = 1;
    FInputsCount = 1;
    FOutputsCount = 0;
    FSectorSize = 256;
}

void TSrdSlaveDriver::CreatePorts(TDevice* device) {
    if (!device) return;
    CreatePortsByNames(device, {SSrdPortName}, {SrdMedia});
    if (TPort* port = device->GetPortByMedia(SrdMedia)) port->SetConnectedToMaster(true);
}

TJorvelDriver::TJorvelDriver() : TSrdSlaveDriver(SrdDriverRow("TJorvelDriver")) {
    FOutputsCount = 1;
    FOutputCaptions = {"Lock"};
}

TKessaDriver::TKessaDriver() : TSrdSlaveDriver(SrdDriverRow("TKessaDriver")) {
    // These assignments run after the base constructor and override its single reader, access
    // point and input. The captions are matched to inputs and outputs by index, so their order
    // matters.
    FReadersCount = 2;
    FAccessPointsCount = 2;
    FInputsCount = 3;
    FOutputsCount = 3;
    FInputCaptions = {"DC", "RTE", "EN"};
    FOutputCaptions = {"Relay1", "Relay2", "ALM"};
}

TNolarDriver::TNolarDriver() : TSrdSlaveDriver(SrdDriverRow("TNolarDriver")) {}

} // namespace kord
