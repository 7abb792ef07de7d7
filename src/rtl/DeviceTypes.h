#pragma once
// The device-type table shared by the drivers, the native hardware library and the controller simulator:
// the predicates on device type codes, the element counts a device of each type has, and the flags the
// rules for placing a new device under a port read.
#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace kord {

struct TDeviceTypeInfo {
    uint16_t TypeCode;
    const char* TypeName;
    uint32_t MemorySize; // bytes of the controller's memory image; 0 for devices without one
    uint8_t Readers;
    uint8_t AccessPoints;
    uint8_t Inputs;
    uint8_t Outputs;
    uint8_t Fuses;
    uint32_t Flags; // TDeviceTypeFlag bits
};

enum TDeviceTypeFlag : uint32_t {
    dtfWithGID = 1u << 0, // addressed by a 6-byte serial
    dtfE1 = 1u << 1,      // speaks the enciphered E1 transport
    dtfEthernet = 1u << 2,
    dtfWiFi = 1u << 3,
    dtfArveltMaster = 1u << 4,
    dtfArveltSlave = 1u << 5,
    dtfSrdMaster = 1u << 6,
    dtfSrdSlave = 1u << 7,
    dtfApbMaster = 1u << 8,
    dtfApbSlave = 1u << 9,
    dtfElevatorMaster = 1u << 10,
    dtfElevatorSlave = 1u << 11,
    dtfElevatorReader = 1u << 12,
    dtfHub = 1u << 13,
    dtfZorvan = 1u << 14,
    dtfKessa = 1u << 15,
    dtfJorvel = 1u << 16,
    dtfReader42bitOnly = 1u << 17,       // its readers report 42-bit codes only
    dtfHallSensor = 1u << 18,            // takes a hall sensor as door sensor
    dtfPhysicalId = 1u << 19,            // addressed on its bus by a one-byte physical identifier
    dtfOnlyIP = 1u << 20,                // reached over IP only: under the host, only on its Ethernet port
    dtfCorraBusSlave = 1u << 21,         // may sit on the RS-485 bus of a Corra controller
    dtfVexaMap = 1u << 22,               // keeps its configuration as one memory image (the Vexa family)
    dtfVexaFullMap = 1u << 23,           // a Vexa image with the access tables, not only the door header
    dtfUnlimitedSector = 1u << 24,       // writes its memory in pieces of any size
    dtfFixedReaderIndication = 1u << 25, // its readers' light and beep cannot be configured
    dtfIndependentTempCards = 1u << 26,  // counts its temporary cards itself; no maximum is loaded
    dtfImpulseTurnstile = 1u << 27,      // drives a turnstile by impulses: the eight inputs and four
                                         // outputs the turnstile wiring takes, on two access points
};

// The entry of a type code, or none for an unknown code.
const TDeviceTypeInfo* FindDeviceType(uint32_t typeCode);
const std::vector<TDeviceTypeInfo>& DeviceTypes();

bool IsDeviceTypeWithGID(uint32_t typeCode);
bool IsDeviceTypeE1(uint32_t typeCode);
bool IsDeviceTypeEthernet(uint32_t typeCode);
bool IsDeviceTypeWiFi(uint32_t typeCode);
bool IsDeviceTypeArveltMaster(uint32_t typeCode);
bool IsDeviceTypeArveltSlave(uint32_t typeCode);
bool IsDeviceTypeSrdMaster(uint32_t typeCode);
bool IsDeviceTypeSrdSlave(uint32_t typeCode);
bool IsDeviceTypeApbMaster(uint32_t typeCode);
bool IsDeviceTypeApbSlave(uint32_t typeCode);
bool IsDeviceTypeElevatorMaster(uint32_t typeCode);
bool IsDeviceTypeElevatorSlave(uint32_t typeCode);
bool IsDeviceTypeElevatorReader(uint32_t typeCode);
bool IsDeviceTypeHub(uint32_t typeCode);
bool IsDeviceTypeZorvan(uint32_t typeCode);
bool IsDeviceTypeKessa(uint32_t typeCode);
bool IsDeviceTypeJorvel(uint32_t typeCode);
bool IsDeviceTypeReader42bitOnly(uint32_t typeCode);
bool IsDeviceTypeWithHallSensor(uint32_t typeCode);
bool IsDeviceTypeWithPhysicalId(uint32_t typeCode);
bool IsDeviceTypeOnlyIP(uint32_t typeCode);
bool IsDeviceTypeCorraBusSlave(uint32_t typeCode);
bool IsDeviceTypeVexaMap(uint32_t typeCode);
bool IsDeviceTypeVexaFullMap(uint32_t typeCode);
bool IsDeviceTypeUnlimitedSectorSize(uint32_t typeCode);
bool IsDeviceTypeFixedReaderIndication(uint32_t typeCode);
bool IsDeviceTypeHasIndependentTempCards(uint32_t typeCode);
bool IsDeviceTypeSupportImpulseControlledTurnstile(uint32_t typeCode);
// A controller that can hold its separate room open on a schedule: a known type with access points of
// its own that does not serve elevator floors.
bool IsDeviceTypeSupportFreeAccess(uint32_t typeCode);

// The memory image of the Vexa family: a 16-bit device word and a 3-byte device pointer (a 16-bit part
// at the pointer's offset and an 8-bit part after it, one 24-bit number), both least significant byte
// first. A value that does not fit raises std::out_of_range rather than losing its high bits.
using TVexaWord = std::array<uint8_t, 2>;
using TVexaPointer = std::array<uint8_t, 3>;
inline constexpr uint32_t VexaWordMaximum = 0xFFFF;
inline constexpr uint32_t VexaPointerMaximum = 0xFFFFFF;
TVexaWord IntToVexaWord(uint32_t value);
uint32_t VexaWordToInt(const uint8_t* bytes);
TVexaPointer IntToVexaPointer(uint32_t value);
uint32_t VexaPointerToInt(const uint8_t* bytes);

} // namespace kord
