/*
 * Builds the elevator master's memory image and adds a table of the devices on its bus.
 * GenerateMemoryMap first stores the device count, the placement step reads that count to reserve
 * room and set the table's pointer, and StoreSubdevices finally follows the pointer to write the
 * records. Each step depends on what the one before left in the image, so their order must be
 * kept.
 */
#include "link/elevator/ElevatorMasterDriver.h"

#include "core/hardware/Controller.h"
#include "core/hardware/Port.h"
#include "link/framework/DeviceDriverData.h"
#include "link/framework/ModelDriver.h"
#include "link/wire/QhxConnectionManager.h"
#include "rtl/DeviceTypes.h"

#include <algorithm>
#include <span>

namespace kord {

namespace elevator_master_driver {
namespace {

constexpr const char* BusPortName = "RS 485";
constexpr int32_t MasterTemporaryCards = 1000;

} // namespace
} // namespace elevator_master_driver

TElevatorMasterDriver::TElevatorMasterDriver()
    : TModelDriver("TElevatorMasterDriver", NoCaptions, {255, 8192, 255, 255, 255, 31768}, 0x80000) {
    FReadersCount = 1;
    FAccessPointsCount = ElevatorMasterFloors;
    FInputsCount = 0;
    FOutputsCount = 0;
    FTemporaryCardMaximalCount = elevator_master_driver::MasterTemporaryCards;
    // Called once the counts above are set.
    UseIPTableLayout();
}

void TElevatorMasterDriver::CreatePorts(TDevice* device) {
    if (!device) return;
    CreatePortsByNames(device, {SEthernetPortName, elevator_master_driver::BusPortName},
                       {ModelEthernetMedia, ModelBusMedia});
    if (TPort* port = device->GetPortByMedia(ModelEthernetMedia)) port->SetConnectedToMaster(true);
}

TDevice* TElevatorMasterDriver::GetSubDevice_2012(TDevice* device, int32_t busAddress) {
    return GetSubDevice(device, ModelBusMedia, busAddress);
}

std::vector<TDevice*> TElevatorMasterDriver::AddressableBusDevices(TDevice* master) {
    std::vector<TDevice*> found;
    TPortSet* ports = master ? master->GetPorts() : nullptr;
    for (int32_t i = 0; ports && i < ports->GetCount(); ++i) {
        // Ports of another kind give null here, which also leaves the device set null and skips
        // the inner loop.
        auto* port = dynamic_cast<TDevicePort*>(ports->GetPorts(i));
        TDeviceSet* devices = port ? port->GetDevices() : nullptr;
        for (int32_t j = 0; devices && j < devices->GetCount(); ++j) {
            TQhxNativeMdDeviceSerial serial{};
            // The parsed serial serves only as a test here; StoreSubdevices parses it again when
            // it writes the record.
            if (TDevice* device = devices->GetDevice(j);
                device && TryStrToQhxNativeMdDeviceSerial(device->GetSerial(), serial))
                found.push_back(device);
        }
    }
    return found;
}

void TElevatorMasterDriver::GenerateMemoryMap(TDevice* device, bool loadAccess) {
    if (auto* controller = dynamic_cast<TController*>(device))
        controller->SetMaximalTemporaryCardCount(elevator_master_driver::MasterTemporaryCards);
    TVexaDriverSpecific& map = GetVexaMap(device);
    // The count is a byte: a bus holds fewer devices than that anyway.
    const std::size_t count = std::min<std::size_t>(AddressableBusDevices(device).size(), 255);
    // Has to be in the image before the base generates the map, since SetTablesPlacement sizes the
    // table from it. With 300 devices the stored count is 255.
    map.SetMemoryMapBytes(ElevatorMasterHeader::BusDeviceCount, static_cast<uint8_t>(count));
    TModelDriver::GenerateMemoryMap(device, loadAccess);
    StoreSubdevices(device);
}

void TElevatorMasterDriver::SetTablesPlacement(TDevice* device, bool loadAccess, int32_t& cursor) {
    TVexaDriverSpecific& map = GetVexaMap(device);
    // Three devices reserve 3 * 94 = 282 bytes, of which their records fill 27. A count of 0
    // reserves nothing.
    SetTableAddress(map, cursor,
                    map.GetMemoryMapBytes(ElevatorMasterHeader::BusDeviceCount) * ElevatorBusDeviceSlotSize,
                    ElevatorMasterHeader::BusDevicesPointer);
    TModelDriver::SetTablesPlacement(device, loadAccess, cursor);
}

void TElevatorMasterDriver::StoreSubdevices(TDevice* device) {
    TVexaDriverSpecific& map = GetVexaMap(device);
    // The placement step must have set this pointer already.
    int32_t address =
        static_cast<int32_t>(VexaPointerToInt(map.GetMemoryMap(ElevatorMasterHeader::BusDevicesPointer)));
    // Collected anew, so the list may differ from the one that was counted; the smaller number
    // decides how many records are written.
    const std::vector<TDevice*> busDevices = AddressableBusDevices(device);
    // never past the table placed for the counted devices
    const std::size_t count =
        std::min<std::size_t>(busDevices.size(), map.GetMemoryMapBytes(ElevatorMasterHeader::BusDeviceCount));
    // Without devices the table has no room: the first record's bytes belong to the next table.
    if (count > 0) map.FillMemory(address, ElevatorBusDeviceRecordSize, 0);
    for (TDevice* busDevice : std::span(busDevices).first(count)) {
        TQhxNativeMdDeviceSerial serial{};
        // The result needs no test, because the list holds only devices whose serial was parsed
        // successfully.
        TryStrToQhxNativeMdDeviceSerial(busDevice->GetSerial(), serial);
        map.WriteMemory(address, serial.Bytes);
        // The serial fills bytes 0 to 5, the type code bytes 6 and 7, and the slave id byte 8.
        WriteWord(map, address + 6, static_cast<uint32_t>(busDevice->GetTypeCode()));
        map.SetMemoryMapBytes(address + 8, static_cast<uint8_t>(busDevice->GetSlavePhysicalId()));
        // Records follow each other without gaps: the step is the record size of 9, not the 94
        // reserved per device, so the third record starts at offset 18.
        address += ElevatorBusDeviceRecordSize;
    }
}

} // namespace kord
