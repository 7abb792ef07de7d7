/*
 * Answers questions about a device type code from one constant table, and converts numbers to and
 * from the bytes of a device's memory image. A code goes through FindDeviceType to its row, and
 * Has tests a flag bit there; the single-flag predicates are Has with the flag fixed, so a new
 * device needs a row with the right flags and counts rather than new code. An unknown code finds
 * no row, and every predicate then answers false. The word and pointer converters do not use the
 * table and come in pairs that undo each other.
 */
#include "rtl/DeviceTypes.h"

#include <algorithm>
#include <stdexcept>
#include <string>

namespace kord {

namespace {

// The WiFi-only rows spell out dtfWithGID and dtfE1 themselves, because Net would also mark them
// as Ethernet devices.
constexpr uint32_t Net = dtfWithGID | dtfE1 | dtfEthernet;
// The radio-bus locks: 42-bit readers and a hall sensor in the door.
constexpr uint32_t Lock =
    dtfReader42bitOnly | dtfHallSensor | dtfFixedReaderIndication | dtfIndependentTempCards;
// Devices without readers of their own: nothing to indicate.
constexpr uint32_t NoReaders = dtfFixedReaderIndication;
// The memory-map controllers with their access tables.
constexpr uint32_t FullMap = dtfVexaMap | dtfVexaFullMap;
// Goes only with rows of two access points, eight inputs and four outputs. Nothing checks the flag
// against the counts, so the two are kept in step by hand.
constexpr uint32_t Turnstile = dtfImpulseTurnstile;

// Code, type name, memory size, then readers, access points, inputs, outputs and fuses.
const std::vector<TDeviceTypeInfo> Table = {
    {2, "Kelmo-LN", 0, 1, 0, 0, 0, 0, dtfPhysicalId},
    {10, "Kelm-B5", 0x10000, 0, 0, 0, 0, 0, Net},
    {11, "Dravo62 Lite", 0x8000, 2, 2, 8, 4, 0, dtfPhysicalId | dtfCorraBusSlave | dtfVexaMap | Turnstile},
    {20, "Dravo62", 0x8000, 2, 2, 8, 4, 0, dtfPhysicalId | dtfCorraBusSlave | FullMap | Turnstile},
    {23, "Kelm-F6", 0x20000, 2, 2, 8, 4, 0, dtfPhysicalId | dtfCorraBusSlave | FullMap | Turnstile},
    {27, "Kelm-F6 + PSU", 0x20000, 2, 2, 8, 4, 4, dtfPhysicalId | FullMap | Turnstile},
    {30, "Kelm-F8", 0x20000, 2, 2, 8, 4, 0, dtfPhysicalId | dtfCorraBusSlave | FullMap | Turnstile},
    {73, "Tessor NX5", 0x20000, 1, 1, 1, 1, 0,
     dtfWithGID | dtfE1 | dtfSrdSlave | dtfApbSlave | Lock | dtfJorvel},
    {74, "Tessor HB E", 0x80000, 0, 0, 0, 0, 0, Net | dtfHub | NoReaders},
    {75, "Tessor HB W", 0x80000, 0, 0, 0, 0, 0, dtfWithGID | dtfE1 | dtfWiFi | dtfHub | NoReaders},
    {76, "Tessor RC L", 0x80000, 0, 0, 0, 0, 0, Net | dtfSrdMaster | dtfOnlyIP | NoReaders},
    {77, "Tessor NX55", 0x20000, 2, 2, 3, 3, 0,
     dtfWithGID | dtfE1 | dtfSrdSlave | dtfApbSlave | Lock | dtfKessa},
    {89, "Galvor-Net-Lock", 0x20000, 1, 1, 1, 0, 0, dtfWithGID | dtfE1 | dtfSrdSlave | Lock},
    {90, "Galvor-Hub-Ethernet", 0x80000, 0, 0, 0, 0, 0, Net | dtfHub | NoReaders},
    {91, "Galvor-Hub-WiFi", 0x80000, 0, 0, 0, 0, 0, dtfWithGID | dtfE1 | dtfWiFi | dtfHub | NoReaders},
    {92, "Galvor-Rf-Lock", 0x80000, 0, 0, 0, 0, 0, Net | dtfSrdMaster | dtfOnlyIP | NoReaders},
    {255, "Host", 0, 0, 0, 0, 0, 0, 0},
    {577, "Tessor NX1/NX3", 0x80000, 2, 2, 3, 1, 0, Net | dtfZorvan | dtfArveltMaster | dtfOnlyIP},
    {578, "Galvor-Net-Pro", 0x80000, 2, 2, 8, 4, 0, Net | Turnstile},
    {580, "GALVOR-K40", 66055, 2, 2, 4, 2, 0, Net | dtfArveltSlave},
    {581, "Kelm F8 IP", 0x80000, 2, 2, 8, 4, 0, Net | Turnstile},
    {582, "Galvor-Net-Combo", 0x80000, 2, 2, 3, 1, 0,
     Net | dtfWiFi | dtfZorvan | dtfArveltMaster | dtfOnlyIP},
    {584, "Tessor NX3", 0x80000, 2, 2, 3, 1, 0, Net | dtfZorvan | dtfArveltMaster | dtfOnlyIP},
    {585, "Tessor NX4", 0x80000, 2, 2, 8, 4, 0, Net | dtfOnlyIP | Turnstile},
    {586, "GALVOR-PK40", 66055, 2, 2, 0, 0, 0, Net | dtfArveltSlave},
    {587, "GALVOR-K80", 131591, 2, 2, 4, 2, 0, Net | dtfArveltSlave},
    {588, "Galvor-Net10 mod.2", 0x80000, 2, 2, 8, 4, 0, Net | Turnstile},
    {590, "Tessor RC A", 0x80000, 0, 0, 1, 0, 0, Net | dtfSrdMaster | dtfApbMaster | dtfOnlyIP | NoReaders},
    {592, "Tessor RLM", 0x20000, 0, 0, 0, 8, 0, dtfWithGID | dtfE1 | dtfElevatorSlave | NoReaders},
    {593, "Tessor petit 485", 0x20000, 1, 0, 0, 0, 0,
     dtfWithGID | dtfE1 | dtfElevatorSlave | dtfElevatorReader},
    {594, "Tessor WX485", 0x20000, 1, 0, 0, 0, 0, dtfWithGID | dtfE1 | dtfElevatorSlave | dtfElevatorReader},
    {598, "Tessor RC E", 0x80000, 1, 64, 0, 0, 0,
     Net | dtfElevatorMaster | dtfOnlyIP | FullMap | dtfUnlimitedSector},
    {600, "Galvor-Net-Base", 0x80000, 2, 2, 8, 4, 0, Net | Turnstile},
    {601, "Tessor NX4", 0x80000, 2, 2, 8, 4, 0, Net | dtfOnlyIP | Turnstile},
};

// A mask of several bits would answer true when just one of them is set, so callers pass a single
// flag. Has(75, dtfEthernet) is false: row 75 carries dtfWiFi without dtfEthernet.
bool Has(uint32_t typeCode, uint32_t flag) {
    const TDeviceTypeInfo* info = FindDeviceType(typeCode);
    return info != nullptr && (info->Flags & flag) != 0;
}

} // namespace

// Hands out the table itself, in row order, not a copy. It is filled during start-up, so
// initializers of globals in other files should not rely on it.
const std::vector<TDeviceTypeInfo>& DeviceTypes() {
    return Table;
}

// A linear scan where the first match wins: rows may stand in any order, but a second row with the
// same code would never be found. The pointer leads into the constant table, so it stays valid
// while the program runs and the caller never frees it.
const TDeviceTypeInfo* FindDeviceType(uint32_t typeCode) {
    // The 16-bit TypeCode is widened for the comparison and the argument is not narrowed, so 65546
    // (65536 + 10) matches nothing instead of passing for type 10.
    auto it = std::find_if(Table.begin(), Table.end(),
                           [typeCode](const TDeviceTypeInfo& i) { return i.TypeCode == typeCode; });
    return it == Table.end() ? nullptr : &*it;
}

bool IsDeviceTypeWithGID(uint32_t t) {
    return Has(t, dtfWithGID);
}
bool IsDeviceTypeE1(uint32_t t) {
    return Has(t, dtfE1);
}
bool IsDeviceTypeEthernet(uint32_t t) {
    return Has(t, dtfEthernet);
}
// Independent of the Ethernet flag: type 582 answers true to both, type 75 only to this one.
bool IsDeviceTypeWiFi(uint32_t t) {
    return Has(t, dtfWiFi);
}
bool IsDeviceTypeArveltMaster(uint32_t t) {
    return Has(t, dtfArveltMaster);
}
bool IsDeviceTypeArveltSlave(uint32_t t) {
    return Has(t, dtfArveltSlave);
}
bool IsDeviceTypeSrdMaster(uint32_t t) {
    return Has(t, dtfSrdMaster);
}
bool IsDeviceTypeSrdSlave(uint32_t t) {
    return Has(t, dtfSrdSlave);
}
bool IsDeviceTypeApbMaster(uint32_t t) {
    return Has(t, dtfApbMaster);
}
bool IsDeviceTypeApbSlave(uint32_t t) {
    return Has(t, dtfApbSlave);
}
bool IsDeviceTypeElevatorMaster(uint32_t t) {
    return Has(t, dtfElevatorMaster);
}
bool IsDeviceTypeElevatorSlave(uint32_t t) {
    return Has(t, dtfElevatorSlave);
}
// A reader is also flagged as a slave: types 593 and 594 answer true to both, while type 592 is a
// slave without a reader.
bool IsDeviceTypeElevatorReader(uint32_t t) {
    return Has(t, dtfElevatorReader);
}
bool IsDeviceTypeHub(uint32_t t) {
    return Has(t, dtfHub);
}
bool IsDeviceTypeZorvan(uint32_t t) {
    return Has(t, dtfZorvan);
}
bool IsDeviceTypeKessa(uint32_t t) {
    return Has(t, dtfKessa);
}
bool IsDeviceTypeJorvel(uint32_t t) {
    return Has(t, dtfJorvel);
}
bool IsDeviceTypeReader42bitOnly(uint32_t t) {
    return Has(t, dtfReader42bitOnly);
}
bool IsDeviceTypeWithHallSensor(uint32_t t) {
    return Has(t, dtfHallSensor);
}
bool IsDeviceTypeWithPhysicalId(uint32_t t) {
    return Has(t, dtfPhysicalId);
}
bool IsDeviceTypeOnlyIP(uint32_t t) {
    return Has(t, dtfOnlyIP);
}
bool IsDeviceTypeCorraBusSlave(uint32_t t) {
    return Has(t, dtfCorraBusSlave);
}

bool IsDeviceTypeVexaMap(uint32_t t) {
    return Has(t, dtfVexaMap);
}
// FullMap sets both map flags, so a type that answers true here also does for IsDeviceTypeVexaMap.
// The reverse fails for type 11, which has dtfVexaMap alone.
bool IsDeviceTypeVexaFullMap(uint32_t t) {
    return Has(t, dtfVexaFullMap);
}
bool IsDeviceTypeUnlimitedSectorSize(uint32_t t) {
    return Has(t, dtfUnlimitedSector);
}
// True does not mean that the device has readers: the hubs and other NoReaders rows carry the flag
// too, as do the locks.
bool IsDeviceTypeFixedReaderIndication(uint32_t t) {
    return Has(t, dtfFixedReaderIndication);
}
bool IsDeviceTypeHasIndependentTempCards(uint32_t t) {
    return Has(t, dtfIndependentTempCards);
}

bool IsDeviceTypeSupportImpulseControlledTurnstile(uint32_t t) {
    return Has(t, dtfImpulseTurnstile);
}

// Both conditions are needed. Type 598 has 64 access points but is an elevator master, so it is
// refused; type 90 has no elevator flag but no access points either. Type 578, with two access
// points and no elevator flag, is accepted.
bool IsDeviceTypeSupportFreeAccess(uint32_t t) {
    const TDeviceTypeInfo* info = FindDeviceType(t);
    return info != nullptr && info->AccessPoints > 0 &&
           (info->Flags & (dtfElevatorMaster | dtfElevatorSlave | dtfElevatorReader)) == 0;
}

TVexaWord IntToVexaWord(uint32_t value) {
    // Tested before the casts below, which would quietly turn 0x10000 into two zero bytes.
    if (value > VexaWordMaximum)
        throw std::out_of_range("Value " + std::to_string(value) + " does not fit a device word");
    // Each cast keeps the low eight bits of what it is given: 0x1234 becomes 0x34, 0x12.
    return {static_cast<uint8_t>(value), static_cast<uint8_t>(value >> 8)};
}

// The caller guarantees two readable bytes, since the pointer carries no length. The bytes 0x34,
// 0x12 give 0x34 | 0x1200, which is 0x1234 again.
uint32_t VexaWordToInt(const uint8_t* bytes) {
    return bytes[0] | static_cast<uint32_t>(bytes[1]) << 8;
}

TVexaPointer IntToVexaPointer(uint32_t value) {
    if (value > VexaPointerMaximum)
        throw std::out_of_range("Value " + std::to_string(value) + " does not fit a device pointer");
    // 66055 is 0x010207 and is stored as 0x07, 0x02, 0x01.
    return {static_cast<uint8_t>(value), static_cast<uint8_t>(value >> 8), static_cast<uint8_t>(value >> 16)};
}

// Needs three readable bytes. The low two are read as a word and the third is placed above them:
// 0x07, 0x02, 0x01 give 0x0207 | 0x10000, which is 66055.
uint32_t VexaPointerToInt(const uint8_t* bytes) {
    return VexaWordToInt(bytes) | static_cast<uint32_t>(bytes[2]) << 16;
}

} // namespace kord
