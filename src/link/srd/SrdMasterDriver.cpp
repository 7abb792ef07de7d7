/*
 * Builds and uploads the memory image of a radio-bus master and handles its antipassback cards and
 * commands. Synchronize initialises the image and calls GenerateMemoryMap, which writes the table
 * counts into the header, runs the full driver's generation, and then fills the sub-device and
 * reaction records at the addresses in the header pointers. SetTablesPlacement sizes both tables
 * from those counts, so they must be written first. FCardRecords carries the calculated cards from
 * GenerateMemoryMap to Synchronize, and ActivateCards overwrites it too. The model classes at the
 * end differ in their driver table row and, for one, in its ports.
 */
#include "link/srd/SrdMasterDriver.h"

#include "core/database/objects/OBTransaction.h"
#include "core/hardware/Controller.h"
#include "core/hardware/Input.h"
#include "core/hardware/PhysicalAccessPoint.h"
#include "core/hardware/Port.h"
#include "core/model/Comment.h"
#include "core/personnel/Card.h"
#include "link/framework/DeviceDriverData.h"
#include "link/framework/DriverTable.h"
#include "link/framework/ECMUploadMemoryParameter.h"
#include "link/wire/QhxConnectionManager.h"
#include "rtl/DeviceTypes.h"
#include "rtl/Exception.h"
#include "rtl/StringUtils.h"

#include <algorithm>
#include <unordered_set>

namespace kord {

const char* const SSrdPortName = "SRD";

// The model constructors call this while initialising their base class, so a missing row throws
// before a driver object exists.
const TDriverTableRow& SrdDriverRow(const char* className) {
    const TDriverTableRow* row = FindDriverTableRow(className);
    if (!row) throw EAssertionFailed(std::string("The driver table has no row of ") + className);
    return *row;
}

namespace srd_master_driver {
namespace {

// Every device on every port of the master with a valid serial.
std::vector<TDevice*> DirectSubDevices(TDevice* master) {
    std::vector<TDevice*> devices;
    // A scratch target: the parsed bytes are dropped and just the success of the parse counts. A
    // device left out here is missing from both the sub-device count and the records, so the two
    // stay equal.
    TDeviceSerialBytes serial{};
    TPortSet* ports = master->GetPorts();
    for (int32_t p = 0; ports && p < ports->GetCount(); ++p) {
        TDeviceSet* set = ports->GetPorts(p)->GetDevices();
        for (int32_t d = 0; set && d < set->GetCount(); ++d)
            if (TDevice* device = set->GetDevice(d);
                device && TryParseDeviceSerial(device->GetSerial(), serial))
                devices.push_back(device);
    }
    return devices;
}

// The access points of the controller that belong to a physical door.
std::vector<TPhysicalAccessPoint*> DoorAccessPoints(TDevice* device) {
    std::vector<TPhysicalAccessPoint*> points;
    // For a device that is no controller the cast gives null, the loop does not run and the list
    // is empty, so such a device adds no reactions.
    auto* controller = dynamic_cast<TController*>(device);
    for (int32_t i = 0; controller && i < controller->GetAccessPointsCount(); ++i)
        if (TPhysicalAccessPoint* point = controller->GetAccessPoints(i); point && point->GetPhysicalDoor())
            points.push_back(point);
    return points;
}

// A device that is no controller also answers true, as does a controller with no door or with two.
bool IsNotOneDoor(TDevice* device) {
    auto* controller = dynamic_cast<TController*>(device);
    return !controller || controller->GetDoorsCount() != 1;
}

// The free-pass input's events and what each makes the served doors do (the firmware's codes).
constexpr struct { uint8_t Event, Action; } FreePassReactions[] = {{63, 7}, {64, 7}, {62, 9}};

} // namespace
} // namespace srd_master_driver

TSrdMasterDriver::TSrdMasterDriver(const TDriverTableRow& row)
    : TVexaFullDriver(row.Description, row.TypeCode, row.TypeName, SrdMemorySize) {
    FReadersCount = 0;
    FAccessPointsCount = 0;
    FInputsCount = 0;
    FOutputsCount = 0;
    FMaxTimezones = 0;
    FMaxWeekzones = 0;
    FMaxWeekzoneBytes = 0;
    FMaxShifts = 0;
    FMaxHolidays = 0;
    FMaxCards = 0;
    FMaxScheduledManagements = 0;
    FTemporaryCardMaximalCount = 0;
    // The tables begin at byte 1280, beyond the header fields named in SrdMasterHeader, the last
    // of which starts at 310.
    FTableStart = SrdMasterTableStart;
    FSectorSize = 0;
    // The card records live in the master's own card memory, not beside the event log.
    FNoCapacityCheck = true;
}

void TSrdMasterDriver::CreatePorts(TDevice* device) {
    if (!device) return;
    CreatePortsByNames(device, {SEthernetPortName, SSrdPortName}, {3, SrdMedia});
    // Only the Ethernet port leads up to the master side. The SRD port leads down to the
    // sub-devices and is left unflagged here; the slaves flag theirs.
    if (TPort* port = device->GetPortByMedia(3)) port->SetConnectedToMaster(true);
}

TDevice* TSrdMasterDriver::GetSubDevice_2012(TDevice* device, int32_t busAddress) {
    return GetSubDevice(device, SrdMedia, busAddress);
}

// Fills one 94-byte record: serial at 0, type code at 6, name length at 8, name at 9 to 88, flags
// at 89, zones at 90 to 93. The caller advances the record address. Null zones give four zero
// bytes, used for devices outside the antipassback configuration.
void TSrdMasterDriver::StoreSubDevice(TVexaDriverSpecific& map, int32_t record, TDevice* device,
                                      uint8_t flags, const TAPBControllerData* zones) {
    using namespace SrdSubDevice;
    TDeviceSerialBytes serial{};
    TryParseDeviceSerial(device->GetSerial(), serial);
    map.WriteMemory(record, serial);
    WriteWord(map, record + TypeCode, static_cast<uint32_t>(device->GetTypeCode()) & 0xFFFF);
    // The name's UTF-8 bytes, whole characters only, as in the master's own header.
    const std::string_view name = StrLeftBytes(device->GetName(), MaxName);
    map.SetMemoryMapBytes(record + NameLength, static_cast<uint8_t>(name.size()));
    // The whole 80-byte field is cleared before the name goes in, so a 5-byte name is followed by
    // 75 zeros and its length byte holds 5.
    map.FillMemory(record + Name, MaxName, 0);
    map.WriteMemory(record + Name, std::span(reinterpret_cast<const uint8_t*>(name.data()), name.size()));
    map.SetMemoryMapBytes(record + Flags, flags);
    map.SetMemoryMapBytes(record + Zones, zones ? zones->FromZone0 : 0);
    map.SetMemoryMapBytes(record + Zones + 1, zones ? zones->ToZone0 : 0);
    map.SetMemoryMapBytes(record + Zones + 2, zones ? zones->FromZone1 : 0);
    map.SetMemoryMapBytes(record + Zones + 3, zones ? zones->ToZone1 : 0);
}

// Works in two passes around the full driver's generation: first the counts, then the records.
// Both passes must select the same devices and access points, or the records would not fit the
// space reserved for them. Without access, or for a device that is no controller, the full driver
// does everything.
void TSrdMasterDriver::GenerateMemoryMap(TDevice* device, bool loadAccess) {
    auto* master = dynamic_cast<TController*>(device);
    if (!loadAccess || !master) {
        TVexaFullDriver::GenerateMemoryMap(device, loadAccess);
        return;
    }
    using namespace srd_master_driver;
    using namespace SrdMasterHeader;
    TVexaDriverSpecific& map = GetVexaMap(device);
    WriteWord(map, ApbCardRecords, 0);
    // Four bytes from 228 cover both words of the sub-device count, the one at 228 and its copy at
    // 230.
    map.MarkMemoryAsUsed(SubDevices, 4, 1);
    map.SetMemoryMapBytes(ApbZones, 0);

    const std::vector<TDevice*> direct = DirectSubDevices(master);
    TApbDataCalculator calculator(master);
    std::vector<TCard*> cards;
    for (int32_t i = 0; Cards && i < Cards->GetCount(); ++i)
        cards.push_back(Cards->GetCard(i));
    calculator.Calculate(cards);
    const TAntipassbackConfiguration& configuration = calculator.GetConfiguration();
    const bool withMinihosts = configuration.GetMinihosts().GetCount() > 0;
    const std::vector<TController*>& apbControllers = calculator.GetZoneControllers();
    if (withMinihosts) {
        map.SetMemoryMapBytes(ApbZones,
                              static_cast<uint8_t>(configuration.GetMinihosts().GetItem(0)->GetZoneCount()));
        WriteWord(map, ApbCardRecords, static_cast<uint32_t>(calculator.GetCapacity()));
    }

    // Direct devices and zone controllers are added without removing overlaps, because a
    // controller in both lists gets two records, a plain one and one with its zones. With 3 direct
    // devices, 2 zone controllers and 1 further served controller the count is 6.
    auto subDevices = static_cast<int32_t>(direct.size() + apbControllers.size());
    TInput* freePass =
        IsDeviceTypeApbMaster(static_cast<uint32_t>(GetTypeCode())) ? master->GetFreePassInput() : nullptr;
    std::vector<TDevice*> served;
    // Holds the devices already counted above. The same set decides below which served controllers
    // still need a record, which keeps the count and the records in step.
    std::unordered_set<const TDevice*> written(direct.begin(), direct.end());
    written.insert(apbControllers.begin(), apbControllers.end());
    if (freePass) {
        // Keeps a device from being served twice, which would double its reactions. The direct
        // devices come first, then the controllers that name this master as their antipassback
        // master.
        std::unordered_set<const TDevice*> seen;
        for (TDevice* sub : direct)
            if (seen.insert(sub).second) served.push_back(sub);
        for (int32_t i = 0; Devices && i < Devices->GetCount(); ++i) {
            auto* controller = dynamic_cast<TController*>(Devices->GetDevice(i));
            if (!controller || controller->GetApbMaster() != master || !seen.insert(controller).second)
                continue;
            served.push_back(controller);
            if (!written.contains(controller)) ++subDevices;
        }
        std::size_t points = 0;
        for (TDevice* controller : served)
            points += DoorAccessPoints(controller).size();
        // The 3 is the number of rows in FreePassReactions and has to change with it, since it
        // sizes the table. Two controllers with 1 and 2 door access points give 9 reactions, or
        // 396 bytes.
        WriteWord(map, Reactions, static_cast<uint32_t>(3 * points));
    }
    WriteWord(map, SubDevices, static_cast<uint32_t>(subDevices));
    WriteWord(map, SubDevicesCopy, static_cast<uint32_t>(subDevices));

    // Must stand between the counts above and the pointers read below: the placement of the tables
    // needs the counts, and the records need the placed addresses.
    TVexaFullDriver::GenerateMemoryMap(device, true);

    int32_t record = static_cast<int32_t>(VexaPointerToInt(map.GetMemoryMap(SubDevicesPointer)));
    for (TDevice* sub : direct) {
        StoreSubDevice(map, record, sub, 0, nullptr);
        record += SrdSubDevice::Size;
    }
    if (withMinihosts)
        for (TController* controller : apbControllers) {
            uint8_t flags = SrdSubDevice::FlagAntipassback;
            if (IsNotOneDoor(controller)) flags |= SrdSubDevice::FlagNotOneDoor;
            StoreSubDevice(map, record, controller, flags,
                           &configuration.GetControllerData().GetItemByController(controller));
            record += SrdSubDevice::Size;
        }
    // Kept in the driver so that Synchronize can attach the records to the upload and store their
    // number.
    FCardRecords = calculator.GetCardRecords();
    // Last come the served controllers that neither loop above has written. They get no zones, and
    // without a free-pass input the list is empty.
    for (TDevice* controller : served)
        if (!written.contains(controller)) {
            StoreSubDevice(map, record, controller,
                           IsNotOneDoor(controller) ? SrdSubDevice::FlagNotOneDoor : 0, nullptr);
            record += SrdSubDevice::Size;
        }
    if (!freePass) return;

    TDeviceSerialBytes inputSerial{};
    TryParseDeviceSerial(freePass->GetDevice() ? freePass->GetDevice()->GetSerial() : std::string(),
                         inputSerial);
    record = static_cast<int32_t>(VexaPointerToInt(map.GetMemoryMap(ReactionsPointer)));
    for (TDevice* controller : served) {
        TDeviceSerialBytes target{};
        TryParseDeviceSerial(controller->GetSerial(), target);
        for (TPhysicalAccessPoint* point : DoorAccessPoints(controller))
            for (const auto& reaction : FreePassReactions) {
                using namespace SrdReaction;
                map.FillMemory(record, Size, 0);
                map.WriteMemory(record, inputSerial);
                map.SetMemoryMapBytes(record + Event, reaction.Event);
                // The input is numbered from one, so device index 0 is stored as 1, while the
                // access point below keeps its index unchanged.
                map.SetMemoryMapBytes(record + InputNumber,
                                      static_cast<uint8_t>(freePass->GetDeviceIndex() + 1));
                map.WriteMemory(record + TargetSerial, target);
                map.SetMemoryMapBytes(record + TargetKind, 3);
                map.SetMemoryMapBytes(record + AccessPoint, static_cast<uint8_t>(point->GetDeviceIndex()));
                map.SetMemoryMapBytes(record + Action, reaction.Action);
                record += Size;
            }
    }
}

// Adds the two master tables after those of the full driver, sub-devices first. The sizes come
// from the counts in the header: 6 sub-devices take 6 * 94 = 564 bytes and 9 reactions take 9 * 44
// = 396.
void TSrdMasterDriver::SetTablesPlacement(TDevice* device, bool loadAccess, int32_t& cursor) {
    TVexaFullDriver::SetTablesPlacement(device, loadAccess, cursor);
    if (!loadAccess) return;
    using namespace SrdMasterHeader;
    TVexaDriverSpecific& map = GetVexaMap(device);
    const auto count = [&](int32_t offset) {
        return static_cast<int32_t>(VexaWordToInt(map.GetMemoryMap(offset)));
    };
    SetTableAddress(map, cursor, count(SubDevices) * SrdSubDevice::Size, SubDevicesPointer);
    SetTableAddress(map, cursor, count(Reactions) * SrdReaction::Size, ReactionsPointer);
}

void TSrdMasterDriver::Synchronize(TDevice* device, int32_t retryCount, bool, bool loadAccess) {
    TVexaDriverSpecific& map = GetVexaMap(device);
    TQhxConnectionManager& manager = RequiredQhxConnectionManager();
    FLastSynchronizationMoment = NowDateTime();
    // The image has to be initialised before generation, because the upload mask below is derived
    // from the bytes marked as used.
    map.InitMemory();
    GenerateMemoryMap(device, loadAccess);
    auto parameter = std::make_shared<TECMUploadMemoryParameter>(device, retryCount);
    parameter->OnFinished = SynchronizationFinished;
    // The library's mask selects bits: a marked byte is written whole.
    const uint8_t* usage = map.GetMemoryUsage(0);
    std::vector<uint8_t> mask(static_cast<std::size_t>(map.GetMemorySize()));
    std::transform(usage, usage + mask.size(), mask.begin(), [](uint8_t used) { return used ? 0xFF : 0x00; });
    parameter->AddBlock(map.GetMemoryHeader(), mask.data(), 0, static_cast<uint32_t>(mask.size()), 0);
    // The records are this master's only when this synchronisation calculated them: the driver serves
    // every master of its type.
    const std::size_t records = loadAccess ? FCardRecords.size() : 0;
    if (loadAccess) parameter->ApbCards = CardExRecordBytes(FCardRecords);
    manager.Tables().UploadMemoryEx(std::move(parameter));
    // The header and usage addresses used above belong to the image, so it is released after the
    // block has been added and the upload call made.
    map.FreeMemory();
    {
        TOBTransactionScope transaction(*device->GetStorage());
        if (auto* controller = dynamic_cast<TController*>(device)) {
            // Without access no cards were sent, so the count stored earlier stays.
            if (loadAccess) controller->SetLoadedCardCount(static_cast<int32_t>(records));
            controller->SetLoadedTimeZone(controller->GetTimeZone());
        }
        device->SetLastSynchronizationTime(NowDateTime());
        transaction.Commit();
    }
    // The clock is set after the transaction has closed, and just for a device that is its own
    // service device.
    if (device->GetServiceDevice() == device) SetDate(device);
}

// Calculates records for the given cards alone and sends them without touching the memory image.
// The count is zeroed first, so each early return reports 0, and finished is not called on those
// paths. Otherwise it is the number of calculated records, which need not equal the number of
// cards passed.
void TSrdMasterDriver::ActivateCards(TDevice* device, const TCardActivationParameter& parameter,
                                     TCardOperationFinished finished, int32_t& count) {
    count = 0;
    auto* master = dynamic_cast<TController*>(device);
    if (!master || !parameter.GetAccess() || parameter.GetCards().empty() ||
        !IsDeviceTypeApbMaster(static_cast<uint32_t>(device->GetTypeCode())))
        return;
    TApbDataCalculator calculator(master);
    calculator.Calculate(parameter.GetCards());
    FCardRecords = calculator.GetCardRecords();
    count = static_cast<int32_t>(FCardRecords.size());
    if (count == 0) return;
    RequiredQhxConnectionManager().Tables().UploadCardsToApbMaster(
        [](QhxHandle command, const uint8_t* records, int32_t recordCount) {
            return QhxApiAbrinMcTaskCardExAddEx_Create(command, records, recordCount);
        },
        device, std::move(finished), CardExRecordBytes(FCardRecords), parameter.GetCards());
}

// Goes through the temporary card deletion with a list of one card. The result is true in each
// case; the outcome is left to the callback.
bool TSrdMasterDriver::DeactivateCard(TDevice* device, TCard* card, TCardOperationFinished finished) {
    RequiredQhxConnectionManager().Tables().DeleteTemporaryCards(device, {card}, std::move(finished));
    return true;
}

void TSrdMasterDriver::SpecialCommand(TDevice* device, int32_t commandCode,
                                      const std::vector<uint8_t>& data) {
    TVexaFullDriver::SpecialCommand(device, commandCode, data);
    // Stays null for codes other than 6, 7 and 8, and then nothing follows the full driver's
    // handling, which runs first for every code.
    QhxHandle (*creator)(QhxHandle) = nullptr;
    if (commandCode == SpecialCommandApbReset) creator = QhxApiAbrinMcTaskAntipassbackReset_Create;
    if (commandCode == SpecialCommandApbStart) creator = QhxApiAbrinMcTaskAntipassbackStart_Create;
    if (commandCode == SpecialCommandApbStop) creator = QhxApiAbrinMcTaskAntipassbackStop_Create;
    if (creator) RequiredQhxConnectionManager().Commands().ApbCommand(device, creator);
}

TIlvanDriver::TIlvanDriver() : TSrdMasterDriver(SrdDriverRow("TIlvanDriver")) {}

TWendalDriver::TWendalDriver() : TSrdMasterDriver(SrdDriverRow("TWendalDriver")) {}

void TWendalDriver::CreatePorts(TDevice* device) {
    if (!device) return;
    // This model gets Ethernet alone, without the SRD port that the base class would create.
    CreatePortsByNames(device, {SEthernetPortName}, {3});
    if (TPort* port = device->GetPortByMedia(3)) port->SetConnectedToMaster(true);
}

TPelikDriver::TPelikDriver() : TSrdMasterDriver(SrdDriverRow("TPelikDriver")) {}

} // namespace kord
