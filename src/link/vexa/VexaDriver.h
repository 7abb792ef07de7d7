#pragma once
// The memory-map family's driver base: the controller's whole configuration is built as one memory image
// (a header of counts, flags and table pointers, then the tables), whose marked bytes are uploaded
// through the connection manager. This base places the input and output tables and writes the header;
// the full variant adds the access tables, and the lite variant is a slave of a controller group.
#include "link/vexa/53Driver.h"

#include <cstdint>
#include <functional>
#include <span>
#include <string>

namespace kord {

class TController;
class TVexaDriverSpecific;

// Offsets of the memory header.
namespace VexaHeader {
inline constexpr int32_t CardCountCopy = 48;
inline constexpr int32_t ScheduledManagementsCopy = 62;
inline constexpr int32_t PermanentCards = 64;
inline constexpr int32_t DoorFlagsA = 75;
inline constexpr int32_t CardTouchToAlarm = 76;
inline constexpr int32_t PinEnterTime = 77;
inline constexpr int32_t OpenTime = 78; // of reader 0; reader 1's three bytes further
// An open time of 255 tells the controller that the open time is not controlled.
inline constexpr uint8_t OpenTimeUncontrolled = 255;
inline constexpr int32_t DoorFlagsB = 86;
inline constexpr int32_t Indication = 96;
inline constexpr int32_t IndicationChecksum = 111;
inline constexpr int32_t NameLength = 113;
inline constexpr int32_t Name = 114;
inline constexpr int32_t ConnectionLossMode = 194;
inline constexpr int32_t Flags = 195;
inline constexpr int32_t ReaderTypes = 196;
inline constexpr int32_t BuzzerTimeAlarm = 232;
inline constexpr int32_t BuzzerTimeBlocking = 233;
inline constexpr int32_t InputsPointer = 271;
inline constexpr int32_t OutputsPointer = 274;
// The indication checksum is the byte sum of its 15 bytes plus this.
inline constexpr uint8_t IndicationChecksumBase = 89;
} // namespace VexaHeader

inline constexpr int32_t VexaInputRecordSize = 2;
inline constexpr int32_t VexaOutputRecordSize = 8;

// Special command of the family: read the controller's whole memory.
inline constexpr int32_t SpecialCommandReadMemory = 4;

extern const char* const SSingleSidedDoorAntipassbackNotSupported;
// The header's one-byte values: a value beyond its byte fails the synchronisation instead of reaching the
// controller cut. Each "Cannot synchronize control panel "%s" - ...": the element's name, the value and the
// largest value the byte holds.
// "... access point "%s" has an open time of %s; controllers of this family hold 0 to %s"
extern const char* const SVexaOpenTimeOutOfRange;
// "... output "%s" has an impulse duration of %s; controllers of this family hold 0 to %s"
extern const char* const SVexaImpulseDurationOutOfRange;
// "... door "%s" has a PIN enter time of %s; controllers of this family hold 0 to %s"
extern const char* const SVexaPinEnterTimeOutOfRange;
// "... control panel "%s" raises the alarm after %s card touches; controllers of this family count 0 to %s"
extern const char* const SVexaCardTouchesOutOfRange;

class TVexaDriver : public T53Driver {
public:
    TVexaDriver(std::string name, int32_t typeCode, std::string typeName, int32_t memorySize);

    int32_t GetMemorySize() const { return FMemorySize; }
    int32_t GetTableStart() const { return FTableStart; }
    int32_t GetSectorSize() const { return FSectorSize; }

    // A memory image of the driver's memory size.
    TOBPersistent* CreateDriverSpecific(TOBStorage* storage) override;
    // The image built and uploaded (the upload's end reaches SynchronizationFinished). With load access
    // the image is then freed and the synchronisation time stored.
    void Synchronize(TDevice* device, int32_t retryCount, bool generateEventIfFailed,
                     bool loadAccess) override;
    // Those of every controller, and 4 reads the whole memory.
    void SpecialCommand(TDevice* device, int32_t commandCode, const std::vector<uint8_t>& data) override;
    void SetState(TDevice* device) override;
    // Uploads the name alone.
    void StoreString(TDevice* device) override;
    // Firmware up to 814 counts the objects of schedule kinds 1 and 4 from 1.
    int32_t GetCorrectedScheduleEventObjNum(TDevice* device, int32_t kind, int32_t objectNumber) override;

    virtual void GenerateMemoryMap(TDevice* device, bool loadAccess);
    // Places the tables from cursor on and writes their pointers; here the inputs and the outputs.
    virtual void SetTablesPlacement(TDevice* device, bool loadAccess, int32_t& cursor);
    virtual void UploadMemory(TDevice* device, int32_t retryCount,
                              std::function<void(TDevice*, bool)> finished);
    virtual void AfterMemoryUploaded(TDevice*) {}

    // The device's image; EInvalidCast for a device without one.
    static TVexaDriverSpecific& GetVexaMap(TDevice* device);
    // The pointer at pointerOffset := cursor (marked); cursor moves on by size.
    static void SetTableAddress(TVexaDriverSpecific& map, int32_t& cursor, int32_t size,
                                int32_t pointerOffset);
    // A device word or pointer written and marked.
    static void WriteWord(TVexaDriverSpecific& map, int32_t offset, uint32_t value);
    static void WritePointer(TVexaDriverSpecific& map, int32_t offset, uint32_t value);
    static int32_t EncodeCLMType(int32_t type) { return type >= 0 && type <= 3 ? type : 0; }
    // Full memory-map types from firmware 3.00 on (above 767), and firmware 2.50 and later of major 2.
    static bool IsSingleSidedDoorAntipassbackSupported(TDevice* device);

    void StoreName(TController* controller);
    void StoreDoors(TController* controller);
    void StoreGroups(TController* controller);
    void StoreConstants(TController* controller);
    void StoreInputs(TController* controller);
    void StoreOutputs(TController* controller);
    void StoreReaders(TController* controller);
    void StoreIndication(TController* controller);

protected:
    int32_t FMemorySize;
    int32_t FTableStart = 0;
    int32_t FSectorSize = 64;
};

} // namespace kord
