/*
 * Builds a controller's configuration as a byte image kept with the device and sends the marked
 * bytes to the controller. Synchronize runs the whole path: it initialises the image, has
 * GenerateMemoryMap place the tables and call the Store methods, then passes image and mask to the
 * connection manager. The table pointers must be in the header before StoreInputs and StoreOutputs
 * read them back, and StoreDoors must clear the door flags before those two add their bits. A
 * value too large for its byte throws while the image is built, before anything is uploaded.
 */
#include "link/vexa/VexaDriver.h"

#include "core/access/Room.h"
#include "core/database/objects/OBTransaction.h"
#include "core/hardware/Controller.h"
#include "core/hardware/ControllerGroup.h"
#include "core/hardware/Input.h"
#include "core/hardware/OMRemoteCall.h"
#include "core/hardware/Output.h"
#include "core/hardware/PhysicalAccessPoint.h"
#include "core/hardware/PhysicalDoor.h"
#include "core/hardware/Reader.h"
#include "core/model/Comment.h"
#include "link/framework/DeviceDriverData.h"
#include "link/tables/PacketCard.h"
#include "link/wire/QhxConnectionManager.h"
#include "rtl/DeviceTypes.h"
#include "rtl/Exception.h"
#include "rtl/Hash.h"
#include "rtl/StringUtils.h"
#include "rtl/Trace.h"

#include <algorithm>
#include <cstdio>

namespace kord {

// Only traced by StoreDoors, so a controller without this support is still synchronised.
const char* const SSingleSidedDoorAntipassbackNotSupported =
    "Warning: Controller %s (ID=0x%s, Type=%s, Version=%s) does not support single-sided door antipassback";
// This text and the three below are filled by HeaderByte, whose arguments come in a fixed order:
// controller, element, value, largest value. A changed text has to keep that order.
const char* const SVexaOpenTimeOutOfRange =
    "Cannot synchronize control panel \"%s\" - access point \"%s\" has an open time of %s; controllers of "
    "this family hold 0 to %s\r\n";
const char* const SVexaImpulseDurationOutOfRange =
    "Cannot synchronize control panel \"%s\" - output \"%s\" has an impulse duration of %s; controllers of "
    "this family hold 0 to %s\r\n";
const char* const SVexaPinEnterTimeOutOfRange =
    "Cannot synchronize control panel \"%s\" - door \"%s\" has a PIN enter time of %s; controllers of this "
    "family hold 0 to %s\r\n";
const char* const SVexaCardTouchesOutOfRange =
    "Cannot synchronize control panel \"%s\" - control panel \"%s\" raises the alarm after %s card touches; "
    "controllers of this family count 0 to %s\r\n";

namespace vexa_driver {
namespace {

// Null when the current manager is of another class; SetState and SpecialCommand then do nothing.
TQhxConnectionManager* Manager() {
    return dynamic_cast<TQhxConnectionManager*>(QhxConnectionManager());
}

// The index of the reader serving the access point; 0 without one.
uint8_t ReaderIndexOf(const TPhysicalAccessPoint* point) {
    const TReader* reader = point ? point->GetReader() : nullptr;
    // An index below 1 is also stored as 0, the same byte as for a missing reader.
    return reader && reader->GetDeviceIndex() > 0 ? static_cast<uint8_t>(reader->GetDeviceIndex()) : 0;
}

// The access point an element is wired to, or for a door its physical entrance.
TPhysicalAccessPoint* PointOrEntrance(TModelObject* object) {
    if (auto* point = dynamic_cast<TPhysicalAccessPoint*>(object)) return point;
    if (auto* door = dynamic_cast<TPhysicalDoor*>(object)) return door->GetPhysicalEntrance();
    return nullptr;
}

// False for null and for an element wired to an access point: only wiring to the door itself
// counts.
bool IsTwoSidedDoor(const TModelObject* object) {
    const auto* door = dynamic_cast<const TPhysicalDoor*>(object);
    return door && door->GetDoorType() == dtTwoSided;
}

// The record's usage byte: a free-pass (fire) or blocking (burglary) contact wired to an access point
// tells the controller whether it is the contact of reader 0's point.
uint8_t InputUsageByte(const TController* controller, const TInput* input, TInputUsage usage) {
    const TModelObject* connected = input->GetConnectedObject();
    // Without a connected object, with the controller itself connected, or without readers, there
    // is no point to compare, and the usage gets its ordinary code below. A fire contact on reader
    // 0's point gives 25, on another object 26.
    if ((usage == iuFire || usage == iuBurglary) && connected && connected != controller &&
        controller->GetReadersCount() > 0) {
        const bool own = connected == controller->GetReaders(0)->GetAccessPoint();
        if (usage == iuFire) return own ? 25 : 26;
        return own ? 27 : 28;
    }
    return static_cast<uint8_t>(TControllerDriver::EncodeInputUsage(static_cast<int32_t>(usage)));
}

constexpr int32_t LargestByte = 255;

// The value as its one-byte field holds it; a value outside 0..largest fails the synchronisation, naming the
// controller and the element.
uint8_t HeaderByte(const char* text, const TController* controller, const std::string& element, int32_t value,
                   int32_t largest) {
    // Both ends are allowed: with 255 as the largest, 255 passes and 256 throws. Without this test
    // the cast would turn 256 into 0 and the controller would silently get a wrong setting.
    if (value < 0 || value > largest)
        throw EOMRemoteCallFailure(StrFormat(
            text, {controller->GetName(), element, std::to_string(value), std::to_string(largest)}));
    return static_cast<uint8_t>(value);
}

// Keeps the byte's other bits, so the byte must have been set to a known value earlier in the same
// run.
void SetBit(TVexaDriverSpecific& map, int32_t offset, int bit) {
    map.SetMemoryMapBytes(offset, static_cast<uint8_t>(map.GetMemoryMapBytes(offset) | (1u << bit)));
}

} // namespace
} // namespace vexa_driver

// The memory size is kept because it determines both the image CreateDriverSpecific makes and the
// length SpecialCommand reads back. The counts are defaults that derived drivers can change; the
// input and output tables are sized from them, not from the elements a controller really has.
TVexaDriver::TVexaDriver(std::string name, int32_t typeCode, std::string typeName, int32_t memorySize)
    : T53Driver(std::move(name), typeCode, std::move(typeName)), FMemorySize(memorySize) {
    FInputsCount = 8;
    FReadersCount = 2;
    FAccessPointsCount = 2;
    FOutputsCount = 4;
    FInputUsages = 0xFFF;
    FOutputUsages = 0x1FF;
    FNameLengthLimit = 80;
    FEventRecordSize = 8;
    FOptions = 5;
}

TOBPersistent* TVexaDriver::CreateDriverSpecific(TOBStorage* storage) {
    return TVexaDriverSpecific::Create(storage, FMemorySize);
}

// Throws for a null device as well as for one whose driver data is of another class, so callers
// can use the reference without a test.
TVexaDriverSpecific& TVexaDriver::GetVexaMap(TDevice* device) {
    auto* map = device ? dynamic_cast<TVexaDriverSpecific*>(device->GetDriverSpecificInfo()) : nullptr;
    if (!map) throw EInvalidCast("The device has no memory image");
    return *map;
}

// The pointer gets the cursor's value before it moves on. With a cursor of 1280 and a size of 64,
// the pointer is 1280 and the next table starts at 1344.
void TVexaDriver::SetTableAddress(TVexaDriverSpecific& map, int32_t& cursor, int32_t size,
                                  int32_t pointerOffset) {
    WritePointer(map, pointerOffset, static_cast<uint32_t>(cursor));
    cursor += size;
}

void TVexaDriver::WriteWord(TVexaDriverSpecific& map, int32_t offset, uint32_t value) {
    const TVexaWord word = IntToVexaWord(value);
    map.WriteMemory(offset, word);
}

// Uses the controller's own pointer format; reading such a field back takes VexaPointerToInt, as
// StoreInputs and StoreOutputs do.
void TVexaDriver::WritePointer(TVexaDriverSpecific& map, int32_t offset, uint32_t value) {
    const TVexaPointer pointer = IntToVexaPointer(value);
    map.WriteMemory(offset, pointer);
}

bool TVexaDriver::IsSingleSidedDoorAntipassbackSupported(TDevice* device) {
    if (!device || !IsDeviceTypeVexaFullMap(static_cast<uint32_t>(device->GetTypeCode()))) return false;
    const int32_t version = device->GetVersion();
    // The high byte is the major version, the low byte the minor. 767 is 0x2FF, so everything from
    // 3.0 on passes; within major version 2 the minor must be at least 50: 2.49 fails, 2.50
    // passes.
    return version > 767 || ((version >> 8) == 2 && (version & 0xFF) > 49);
}

int32_t TVexaDriver::GetCorrectedScheduleEventObjNum(TDevice* device, int32_t kind, int32_t objectNumber) {
    // 814 is 0x32E, version 3.46. Up to that version, kinds 1 and 4 count objects from zero, so
    // object 5 becomes 4. In all other cases, a null device included, the number is cut to its low
    // byte.
    if (device && device->GetVersion() <= 814 && (kind == 1 || kind == 4)) return objectNumber - 1;
    return objectNumber & 0xFF;
}

// Without loadAccess the image stays allocated and the synchronisation time is left as it was,
// since the access tables were not part of the run.
void TVexaDriver::Synchronize(TDevice* device, int32_t retryCount, bool, bool loadAccess) {
    TVexaDriverSpecific& map = GetVexaMap(device);
    map.InitMemory();
    // Must be complete before the upload: an out-of-range setting throws here, and the controller
    // keeps its present memory.
    GenerateMemoryMap(device, loadAccess);
    UploadMemory(device, retryCount, SynchronizationFinished);
    AfterMemoryUploaded(device);
    if (!loadAccess) return;
    // The image is released only after AfterMemoryUploaded, which may still need it.
    map.FreeMemory();
    TOBTransactionScope transaction(*device->GetStorage());
    device->SetLastSynchronizationTime(NowDateTime());
    transaction.Commit();
}

void TVexaDriver::UploadMemory(TDevice* device, int32_t retryCount,
                               std::function<void(TDevice*, bool)> finished) {
    TVexaDriverSpecific& map = GetVexaMap(device);
    TQhxConnectionManager* manager = &RequiredQhxConnectionManager();
    // A sector size of 0 means the upload is not bound to sectors. The type code asked is the
    // driver's, not the device's.
    const uint32_t sectorSize = IsDeviceTypeUnlimitedSectorSize(static_cast<uint32_t>(GetTypeCode()))
                                    ? 0
                                    : static_cast<uint32_t>(FSectorSize);
    // The library's mask selects bits: a marked byte is written whole.
    const uint8_t* usage = map.GetMemoryUsage(0);
    // Has one byte for each byte of the image, so mask and image share the same offsets.
    std::vector<uint8_t> mask(static_cast<std::size_t>(map.GetMemorySize()));
    std::transform(usage, usage + mask.size(), mask.begin(), [](uint8_t used) { return used ? 0xFF : 0x00; });
    manager->Tables().UploadMemory(device, map.GetMemoryHeader(), mask.data(),
                                   static_cast<uint32_t>(mask.size()), sectorSize, retryCount,
                                   std::move(finished));
}

// Sends the name without a full synchronisation. The image is initialised first and only StoreName
// fills it, so no doors, inputs or other settings are generated. The empty callback means nobody
// is told of the end.
void TVexaDriver::StoreString(TDevice* device) {
    auto* controller = dynamic_cast<TController*>(device);
    if (!controller) return;
    GetVexaMap(device).InitMemory();
    StoreName(controller);
    UploadMemory(device, 0, {});
}

void TVexaDriver::SetState(TDevice* device) {
    if (TQhxConnectionManager* manager = vexa_driver::Manager()) manager->Commands().SetDeviceState(device);
}

void TVexaDriver::SpecialCommand(TDevice* device, int32_t commandCode, const std::vector<uint8_t>& data) {
    // The read covers the model's whole memory, from the size given to the constructor. Other
    // codes go to the base driver.
    if (commandCode == SpecialCommandReadMemory) {
        if (TQhxConnectionManager* manager = vexa_driver::Manager())
            manager->Tables().GetEEPROM(device, static_cast<uint32_t>(FMemorySize),
                                        static_cast<uint32_t>(FSectorSize));
        return;
    }
    T53Driver::SpecialCommand(device, commandCode, data);
}

// Fills the image in a fixed order: flags, table pointers, then the controller's settings. Derived
// drivers add tables through SetTablesPlacement.
void TVexaDriver::GenerateMemoryMap(TDevice* device, bool loadAccess) {
    TVexaDriverSpecific& map = GetVexaMap(device);
    const bool apbMaster = IsDeviceTypeApbMaster(static_cast<uint32_t>(GetTypeCode()));
    // Cleared before the tables are placed, because later steps only add bits to this byte, such
    // as the card sorting bit in StoreReaders.
    if (!apbMaster) map.SetMemoryMapBytes(VexaHeader::Flags, 0);
    int32_t cursor = FTableStart;
    SetTablesPlacement(device, loadAccess, cursor);
    // These types get the tables alone; none of the header settings below are written for them.
    if (apbMaster) return;
    auto* controller = dynamic_cast<TController*>(device);
    if (!controller) return;
    StoreName(controller);
    StoreDoors(controller);
    StoreGroups(controller);
    StoreConstants(controller);
    StoreInputs(controller);
    StoreOutputs(controller);
    StoreReaders(controller);
    StoreIndication(controller);
    // Modes 0 and 1 are stored as they are and modes from 2 up become 0. A controller outside a
    // group leaves the byte untouched.
    if (TControllerGroup* group = controller->GetParentGroup()) {
        const int32_t mode = static_cast<int32_t>(group->GetCLMType());
        map.SetMemoryMapBytes(VexaHeader::ConnectionLossMode, static_cast<uint8_t>(mode < 2 ? mode : 0));
    }
}

// The outputs table follows the inputs table without a gap. The cursor is passed by reference, so
// on return it stands at the first free byte, where an override can go on placing tables.
void TVexaDriver::SetTablesPlacement(TDevice* device, bool, int32_t& cursor) {
    TVexaDriverSpecific& map = GetVexaMap(device);
    SetTableAddress(map, cursor, FInputsCount * VexaInputRecordSize, VexaHeader::InputsPointer);
    SetTableAddress(map, cursor, FOutputsCount * VexaOutputRecordSize, VexaHeader::OutputsPointer);
}

void TVexaDriver::StoreName(TController* controller) {
    TVexaDriverSpecific& map = GetVexaMap(controller);
    // The controller shows the name's UTF-8 bytes: a long name loses whole characters at its end.
    const std::string_view name =
        StrLeftBytes(controller->GetName(), static_cast<std::size_t>(std::clamp(FNameLengthLimit, 0, 255)));
    // Counts bytes, not characters, and comes from the shortened name, so it agrees with the bytes
    // written next. The clamp to 255 above keeps it within this one-byte field.
    map.SetMemoryMapBytes(VexaHeader::NameLength, static_cast<uint8_t>(name.size()));
    map.WriteMemory(VexaHeader::Name, std::span(reinterpret_cast<const uint8_t*>(name.data()), name.size()));
}

void TVexaDriver::StoreDoors(TController* controller) {
    using namespace vexa_driver;
    TVexaDriverSpecific& map = GetVexaMap(controller);
    // Start values for both readers, so a missing reader or access point leaves no alarm or door
    // bit set and its open time uncontrolled. StoreInputs and StoreOutputs later add bits 3 and 5
    // to DoorFlagsA.
    map.SetMemoryMapBytes(VexaHeader::DoorFlagsA, 0);
    map.SetMemoryMapBytes(VexaHeader::DoorFlagsB, 0);
    map.SetMemoryMapBytes(VexaHeader::OpenTime, VexaHeader::OpenTimeUncontrolled);
    map.SetMemoryMapBytes(VexaHeader::OpenTime + 3, VexaHeader::OpenTimeUncontrolled);
    // The header has room for two readers: each flag has two neighbouring bits, and the open times
    // are three bytes apart.
    const int32_t readers = std::min(controller->GetReadersCount(), 2);
    for (int32_t r = 0; r < readers; ++r) {
        TPhysicalAccessPoint* point = controller->GetReaders(r)->GetAccessPoint();
        if (!point) continue;
        // The uncontrolled mark is itself a value of this byte, so a real open time may be at most
        // one less; otherwise it would be taken for the mark.
        map.SetMemoryMapBytes(VexaHeader::OpenTime + 3 * r,
                              point->GetIsControlOpenTime()
                                  ? HeaderByte(SVexaOpenTimeOutOfRange, controller, point->GetName(),
                                               point->GetOpenTime(), VexaHeader::OpenTimeUncontrolled - 1)
                                  : VexaHeader::OpenTimeUncontrolled);
        // Reader 0 uses bit 6 and reader 1 bit 7.
        if (point->GetTooLongAlarmDisabled()) SetBit(map, VexaHeader::DoorFlagsA, 6 + r);
        if (point->GetForcedOpenedAlarmDisabled()) SetBit(map, VexaHeader::DoorFlagsB, r);
        if (TPhysicalDoor* door = point->GetPhysicalDoor()) {
            if (door->GetQuickPassEnabled()) SetBit(map, VexaHeader::DoorFlagsB, 2 + r);
            // One bit serves both readers: a turnstile at either sets it.
            if (door->GetIsTurnstile()) SetBit(map, VexaHeader::DoorFlagsB, 7);
        }
    }
    // Exactly one of bits 4 and 5 is set for a separate room: 4 when reader 0's logical access
    // point is among the room's entrances, 5 when it is not or cannot be found.
    if (TRoom* room = GetSeparateRoom(controller); room && readers > 0) {
        TPhysicalAccessPoint* point = controller->GetReaders(0)->GetAccessPoint();
        TPhysicalDoor* door = point ? point->GetPhysicalDoor() : nullptr;
        TAccessPoint* logical = door ? door->GetCorrespondAccessPoint(point) : nullptr;
        const bool inward = logical && room->GetEntrances() && room->GetEntrances()->IsContain(logical);
        SetBit(map, VexaHeader::DoorFlagsB, inward ? 4 : 5);
    }
    uint8_t pinEnterTime = 0;
    // Only the first door sets sidedness, antipassback and PIN time; without a door these stay
    // zero.
    if (TPhysicalDoor* door = controller->GetDoorsCount() > 0 ? controller->GetDoor(0) : nullptr) {
        const bool twoSided = door->GetDoorType() == dtTwoSided;
        if (!twoSided) SetBit(map, VexaHeader::DoorFlagsA, 0);
        const TAntipassbackType antipassback = door->GetAntipassback();
        // Two-sided doors take any antipassback type, single-sided ones only with firmware that
        // supports it. Common sets bit 1 and soft sets bits 1 and 4, so a single-sided soft door,
        // with bit 0 from above, adds up to 0x13.
        if (twoSided || antipassback == apbNone || IsSingleSidedDoorAntipassbackSupported(controller)) {
            if (antipassback == apbCommon || antipassback == apbSoft) SetBit(map, VexaHeader::DoorFlagsA, 1);
            if (antipassback == apbSoft) SetBit(map, VexaHeader::DoorFlagsA, 4);
        } else {
            // Two hex digits and the terminator fit, since the id is masked to one byte: 10 is
            // shown as 0a.
            char id[8];
            std::snprintf(id, sizeof id, "%2.2x",
                          static_cast<unsigned>(controller->GetSlavePhysicalId()) & 0xFF);
            Trace(StrFormat(SSingleSidedDoorAntipassbackNotSupported,
                            {controller->GetName(), id, GetTypeName(), controller->GetVersionString()}),
                  tlInformation);
        }
        pinEnterTime = HeaderByte(SVexaPinEnterTimeOutOfRange, controller, door->GetName(),
                                  door->GetPinEnterTime(), LargestByte);
    }
    map.SetMemoryMapBytes(VexaHeader::PinEnterTime, pinEnterTime);
}

// Zeroes bytes 79 to 80 and 82 to 83, whatever the controller's group; byte 81 is left alone.
void TVexaDriver::StoreGroups(TController* controller) {
    TVexaDriverSpecific& map = GetVexaMap(controller);
    map.FillMemory(79, 2, 0);
    map.FillMemory(82, 2, 0);
}

void TVexaDriver::StoreConstants(TController* controller) {
    using namespace vexa_driver;
    TVexaDriverSpecific& map = GetVexaMap(controller);
    // A disabled check is stored as 0, and the configured count is then not range-checked.
    map.SetMemoryMapBytes(VexaHeader::CardTouchToAlarm,
                          controller->GetIsCardTouchCheck()
                              ? HeaderByte(SVexaCardTouchesOutOfRange, controller, controller->GetName(),
                                           controller->GetCardTouchToAlarm(), LargestByte)
                              : 0);
}

void TVexaDriver::StoreInputs(TController* controller) {
    using namespace vexa_driver;
    TVexaDriverSpecific& map = GetVexaMap(controller);
    // The address comes from the header, not from a constant, because SetTablesPlacement decides
    // where the table lies.
    const int32_t table = static_cast<int32_t>(VexaPointerToInt(map.GetMemoryMap(VexaHeader::InputsPointer)));
    // Clears the full table, so records past the controller's own inputs stay zero, as does the
    // reader byte of inputs that serve no access point.
    map.FillMemory(table, FInputsCount * VexaInputRecordSize, 0);
    const int32_t inputs = std::min(controller->GetInputsCount(), FInputsCount);
    for (int32_t i = 0; i < inputs; ++i) {
        TInput* input = controller->GetInputs(i);
        const TInputUsage usage = input->GetUsage();
        TModelObject* connected = input->GetConnectedObject();
        const int32_t record = table + i * VexaInputRecordSize;
        map.SetMemoryMapBytes(record, InputUsageByte(controller, input, usage));
        TPhysicalAccessPoint* served = nullptr;
        // Which wiring counts depends on the usage: a sensor may be wired to a point or a door, a
        // request-to-exit contact only to a point. A hall sensor on a two-sided door gets no
        // reader, while an ordinary sensor there gets the entrance's.
        if (usage == iuSensor)
            served = PointOrEntrance(connected);
        else if (usage == iuRTE || usage == iuSensorAndRTE)
            served = dynamic_cast<TPhysicalAccessPoint*>(connected);
        else if (usage == iuHallSensor && !IsTwoSidedDoor(connected))
            served = PointOrEntrance(connected);
        if (served) map.SetMemoryMapBytes(record + 1, ReaderIndexOf(served));
        // One flag for the whole controller, set as soon as any sensor is wired to a two-sided
        // door.
        if ((usage == iuSensor || usage == iuHallSensor) && IsTwoSidedDoor(connected))
            SetBit(map, VexaHeader::DoorFlagsA, 3);
    }
}

void TVexaDriver::StoreOutputs(TController* controller) {
    using namespace vexa_driver;
    TVexaDriverSpecific& map = GetVexaMap(controller);
    const int32_t table =
        static_cast<int32_t>(VexaPointerToInt(map.GetMemoryMap(VexaHeader::OutputsPointer)));
    // Unused trailing records and the bytes skipped below rely on this clearing.
    map.FillMemory(table, FOutputsCount * VexaOutputRecordSize, 0);
    const int32_t outputs = std::min(controller->GetOutputsCount(), FOutputsCount);
    for (int32_t i = 0; i < outputs; ++i) {
        TOutput* output = controller->GetOutputs(i);
        const TOutputUsage usage = output->GetUsage();
        TModelObject* connected = output->GetConnectedObject();
        const int32_t record = table + i * VexaOutputRecordSize;
        map.SetMemoryMapBytes(record, static_cast<uint8_t>(EncodeOutputUsage(static_cast<int32_t>(usage))));
        // Only locks and card collector outputs name a reader; for the others byte 1 stays 0.
        if (usage == ouLock || usage == ouCardCollectorPass || usage == ouCardCollectorGetCard ||
            usage == ouCardCollectorReturnCard)
            map.SetMemoryMapBytes(record + 1, ReaderIndexOf(PointOrEntrance(connected)));
        if (usage != ouUnused) {
            const TOutputWorkingMode mode = output->GetWorkingMode();
            map.SetMemoryMapBytes(record + 3,
                                  static_cast<uint8_t>(EncodeOutputWorkingMode(static_cast<int32_t>(mode))));
            // Only these two modes use the duration, so in other modes an oversized one does not
            // stop the synchronisation.
            if (mode == owmStartStop || mode == owmImpulse)
                map.SetMemoryMapBytes(record + 2, HeaderByte(SVexaImpulseDurationOutOfRange, controller,
                                                             output->GetName(), output->GetImpulseDuration(),
                                                             LargestByte));
        }
        if (usage == ouLock && IsTwoSidedDoor(connected)) SetBit(map, VexaHeader::DoorFlagsA, 5);
    }
}

void TVexaDriver::StoreReaders(TController* controller) {
    TVexaDriverSpecific& map = GetVexaMap(controller);
    // Done before the reader count is tested, so the sorting bit is set even for a controller
    // without readers.
    if (NeedReverseCardSorting(controller)) vexa_driver::SetBit(map, VexaHeader::Flags, 0);
    const int32_t readers = controller->GetReadersCount();
    if (readers < 1) return;
    // Both codes share one byte, reader 0 in the low half and reader 1 in the high half: codes 3
    // and 2 give 0x23. Each code must fit in four bits.
    int32_t code = EncodeReaderType(static_cast<int32_t>(controller->GetReaders(0)->GetReaderType()));
    if (readers >= 2)
        code |= EncodeReaderType(static_cast<int32_t>(controller->GetReaders(1)->GetReaderType())) << 4;
    map.SetMemoryMapBytes(VexaHeader::ReaderTypes, static_cast<uint8_t>(code));
}

void TVexaDriver::StoreIndication(TController* controller) {
    TVexaDriverSpecific& map = GetVexaMap(controller);
    // The block is zeroed first, so bytes the indication does not fill count as 0 in the checksum.
    map.FillMemory(VexaHeader::Indication, 15, 0);
    const TControllerIndication indication = controller->GetIndication();
    map.WriteMemory(VexaHeader::Indication, indication);
    // Has to follow the write, as it sums the 15 bytes now in the image. The base is added
    // afterwards and the result is cut to one byte.
    const uint8_t sum =
        TChecksum8::GetInstance().CalculateThreadSafe(map.GetMemoryMap(VexaHeader::Indication), 15);
    map.SetMemoryMapBytes(VexaHeader::IndicationChecksum,
                          static_cast<uint8_t>(sum + VexaHeader::IndicationChecksumBase));
    map.SetMemoryMapBytes(VexaHeader::BuzzerTimeAlarm, controller->GetBuzzerTimeAlarm());
    map.SetMemoryMapBytes(VexaHeader::BuzzerTimeBlocking, controller->GetBuzzerTimeBlocking());
}

} // namespace kord
