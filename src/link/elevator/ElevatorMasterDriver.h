#pragma once
// The elevator master: a full memory-map controller on Ethernet whose 64 access points are the floors
// of its elevator. Its image also lists the modules on its RS-485 bus (relay modules and the readers in
// the car) by serial, type and bus id, so that it can reach them; the modules themselves hold nothing.
#include "link/framework/ModelDriver.h"
#include "link/vexa/VexaFullDriver.h"

#include <vector>

namespace kord {

// Offsets of the master's header fields that list its bus devices.
namespace ElevatorMasterHeader {
inline constexpr int32_t BusDeviceCount = 241;
inline constexpr int32_t BusDevicesPointer = 307;
} // namespace ElevatorMasterHeader

// A bus-device record: serial (6 bytes), type code (device word), slave physical id (byte).
inline constexpr int32_t ElevatorBusDeviceRecordSize = 9;
// The table keeps this many bytes per bus device, more than a record takes.
inline constexpr int32_t ElevatorBusDeviceSlotSize = 94;
inline constexpr int32_t ElevatorMasterFloors = 64;

class TElevatorMasterDriver : public TModelDriver<TVexaFullDriver> {
public:
    TElevatorMasterDriver();

    // "Ethernet" (media 3), connected to the master, and the bus "RS 485" (media 1).
    void CreatePorts(TDevice* device) override;
    // The device on the bus at the address.
    TDevice* GetSubDevice_2012(TDevice* device, int32_t busAddress) override;
    // The controller takes 1000 temporary cards; the bus devices are counted in the header and listed
    // after the full map.
    void GenerateMemoryMap(TDevice* device, bool loadAccess) override;
    // The bus-device table first, then the tables of the full map.
    void SetTablesPlacement(TDevice* device, bool loadAccess, int32_t& cursor) override;
    // The records of the bus devices, in port and device order, at the table's address; a master
    // without bus devices writes nothing there (the next table starts at that address).
    virtual void StoreSubdevices(TDevice* device);

    // The devices on the master's device ports whose serial is a device serial (12 hexadecimal digits),
    // in port and device order; a device with any other serial cannot be addressed and is left out.
    static std::vector<TDevice*> AddressableBusDevices(TDevice* master);
};

} // namespace kord
