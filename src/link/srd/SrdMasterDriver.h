#pragma once
// The master of a radio-bus ("SRD") installation: on Ethernet itself, it reaches its locks and readers by
// radio. Its memory image holds, after the full driver's header, the table of the sub-devices it serves
// and, for an antipassback master whose free-pass input is set, the reactions of that input (free pass
// on every door of the served controllers). An antipassback master also keeps the cards of its zone as
// extended card records, synchronised with the image as one block.
#include "link/srd/ApbDataCalculator.h"
#include "link/vexa/VexaFullDriver.h"

#include <cstdint>
#include <string>
#include <vector>

namespace kord {

struct TDriverTableRow;

// Offsets of the master's own header fields.
namespace SrdMasterHeader {
inline constexpr int32_t ApbCardRecords = 224;
inline constexpr int32_t SubDevices = 228;
inline constexpr int32_t SubDevicesCopy = 230;
inline constexpr int32_t ApbZones = 234;
inline constexpr int32_t Reactions = 242;
inline constexpr int32_t SubDevicesPointer = 295;
inline constexpr int32_t ReactionsPointer = 310;
} // namespace SrdMasterHeader

inline constexpr int32_t SrdMemorySize = 0x80000;
inline constexpr int32_t SrdMasterTableStart = 1280;
// The radio port of masters, hubs and slaves.
inline constexpr uint8_t SrdMedia = 4;
extern const char* const SSrdPortName;

// A sub-device record (94 bytes): serial, type code, name, flags and the antipassback zones.
namespace SrdSubDevice {
inline constexpr int32_t Size = 94;
inline constexpr int32_t TypeCode = 6;
inline constexpr int32_t NameLength = 8;
inline constexpr int32_t Name = 9;
inline constexpr int32_t MaxName = 80;
inline constexpr int32_t Flags = 89;
inline constexpr int32_t Zones = 90; // FromZone0, ToZone0, FromZone1, ToZone1
inline constexpr uint8_t FlagAntipassback = 1;
inline constexpr uint8_t FlagNotOneDoor = 2;
} // namespace SrdSubDevice

// A reaction record (44 bytes) of the free-pass input.
namespace SrdReaction {
inline constexpr int32_t Size = 44;
inline constexpr int32_t Event = 6;
inline constexpr int32_t InputNumber = 7;
inline constexpr int32_t TargetSerial = 15;
inline constexpr int32_t TargetKind = 21; // always 3
inline constexpr int32_t AccessPoint = 22;
inline constexpr int32_t Action = 23;
} // namespace SrdReaction

// Special commands of an antipassback master.
inline constexpr int32_t SpecialCommandApbReset = 6;
inline constexpr int32_t SpecialCommandApbStart = 7;
inline constexpr int32_t SpecialCommandApbStop = 8;

// The row of a model class in the driver table; EAssertionFailed when the table lacks it.
const TDriverTableRow& SrdDriverRow(const char* className);

class TSrdMasterDriver : public TVexaFullDriver {
public:
    explicit TSrdMasterDriver(const TDriverTableRow& row);

    // The cards of the last calculation: the driver serves every master of its type, one at a time.
    const TQhxAbrinMcCardExDynArray& GetCardRecords() const { return FCardRecords; }

    // "Ethernet" (medium 3, connected to the master) and "SRD" (medium 4).
    void CreatePorts(TDevice* device) override;
    TDevice* GetServiceDevice(TDevice* device) override { return device; }
    // The device on the radio port at the address.
    TDevice* GetSubDevice_2012(TDevice* device, int32_t busAddress) override;
    TControllerTableLimits GetMaximalCounts(TDevice*) override { return {}; }
    int32_t GetMaximalTemporaryCards(TDevice*) override { return 0; }
    void StoreString(TDevice*) override {}

    // With access, the sub-device and reaction tables and the antipassback header fields; the cards of the
    // zone are calculated on the way.
    void GenerateMemoryMap(TDevice* device, bool loadAccess) override;
    void SetTablesPlacement(TDevice* device, bool loadAccess, int32_t& cursor) override;
    // The image and (with access) the zone's card records as one block; then the loaded card count, the
    // synchronisation time and the loaded time zone are stored, and the clock is set.
    void Synchronize(TDevice* device, int32_t retryCount, bool generateEventIfFailed,
                     bool loadAccess) override;
    // On an antipassback master, the cards of the parameter as extended card records.
    void ActivateCards(TDevice* device, const TCardActivationParameter& parameter,
                       TCardOperationFinished finished, int32_t& count) override;
    bool DeactivateCard(TDevice* device, TCard* card, TCardOperationFinished finished) override;
    // Those of the full driver, and 6, 7 and 8 reset, start and stop the antipassback.
    void SpecialCommand(TDevice* device, int32_t commandCode, const std::vector<uint8_t>& data) override;

private:
    void StoreSubDevice(TVexaDriverSpecific& map, int32_t record, TDevice* device, uint8_t flags,
                        const TAPBControllerData* zones);

    TQhxAbrinMcCardExDynArray FCardRecords;
};

// "Tessor RC L", "Tessor RC A" (antipassback, no radio port of its own) and "Galvor-Rf-Lock".
class TIlvanDriver : public TSrdMasterDriver {
public:
    TIlvanDriver();
};

class TWendalDriver : public TSrdMasterDriver {
public:
    TWendalDriver();
    void CreatePorts(TDevice* device) override;
};

class TPelikDriver : public TSrdMasterDriver {
public:
    TPelikDriver();
};

} // namespace kord
