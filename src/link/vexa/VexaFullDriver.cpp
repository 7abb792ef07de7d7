/*
 * Fills the controller's memory image with the access tables and looks after what surrounds its
 * upload: temporary cards, the memory backup and the diagnostic dumps. Generation runs in three
 * steps that cannot change places: the record counts go into the header, the placement turns these
 * counts into table pointers, and the table writers then fill the areas the pointers name. The
 * header of the image is thus the state that the steps share, and later steps read the counts and
 * pointers back from it. After the upload the loaded card count and time zone are stored in the
 * model, and the dumps are written if they are enabled.
 */
#include "link/vexa/VexaFullDriver.h"

#include "core/access/AccessPoint.h"
#include "core/access/AccessPointGroup.h"
#include "core/access/DoorGroup.h"
#include "core/database/objects/OBTransaction.h"
#include "core/events/FailedController.h"
#include "core/hardware/Controller.h"
#include "core/hardware/ControllerGroup.h"
#include "core/hardware/DeviceMemoryUsageObject.h"
#include "core/hardware/OMRemoteCall.h"
#include "core/hardware/PhysicalAccessPoint.h"
#include "core/hardware/PhysicalDoor.h"
#include "core/model/Comment.h"
#include "core/personnel/AccessGroup.h"
#include "core/personnel/Card.h"
#include "core/personnel/CardHolder.h"
#include "core/personnel/Visitor.h"
#include "core/registry/KordRegistry.h"
#include "core/time/DateTime.h"
#include "core/time/Schedule.h"
#include "core/time/TimeLine.h"
#include "link/framework/CRCChecker.h"
#include "link/framework/DeviceDriverData.h"
#include "link/framework/ECMUploadMemoryParameter.h"
#include "link/tables/CorraTables.h"
#include "link/tables/DeviceFileName.h"
#include "link/tables/DriverAccess.h"
#include "link/tables/PacketCard.h"
#include "link/wire/QhxConnectionManager.h"
#include "rtl/DeviceTypes.h"
#include "rtl/Exception.h"
#include "rtl/MiscServs.h"
#include "rtl/StringUtils.h"
#include "rtl/Trace.h"
#include "rtl/UndoOnFailure.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <cstdio>
#include <mutex>

namespace kord {

// CheckCapacity fills the four places in this order: the controller's name, the permanent cards
// plus the temporary card records given room, the driver's card limit, and the event records that
// still fit behind the tables.
const char* const SVexaTooManyCardsUsed =
    "Cannot synchronize control panel \"%s\" - too many cards used\r\nUsed cards count - %s\r\nMaximal cards "
    "count - %s\r\nMaximal events count - %s\r\n";

namespace vexa_full_driver {
namespace {

// Reads a two-byte count back from the image, so that placement, capacity check and table writers
// work with the very number that stands in the header.
int32_t ReadWord(TVexaDriverSpecific& map, int32_t offset) {
    return static_cast<int32_t>(VexaWordToInt(map.GetMemoryMap(offset)));
}

// Pointers take three bytes in the image, against two for a word.
int32_t ReadPointer(TVexaDriverSpecific& map, int32_t offset) {
    return static_cast<int32_t>(VexaPointerToInt(map.GetMemoryMap(offset)));
}

// 1 January of the present year, 00:00 UTC, in milliseconds since 1970.
int64_t StartOfYearUtcMs() {
    using namespace std::chrono;
    // The year is taken in UTC, not in the controller's time zone. Any moment of 2025 gives
    // 1735689600000, the first millisecond of that year.
    const year_month_day today{floor<days>(system_clock::now())};
    const sys_days start{today.year() / January / 1};
    return duration_cast<milliseconds>(start.time_since_epoch()).count();
}

// A table writer's output: the image from the table's pointer to its end, and the bytes written marked.
template <class TWriter>
void StoreTable(TVexaDriverSpecific& map, int32_t pointerOffset, int32_t count, TWriter&& writer) {
    // an empty table writes nothing (an empty week-zone list has not even a block size)
    if (count <= 0) return;
    // The pointer must have been written by the placement before a writer runs. A pointer of 0 or
    // one beyond the image ends the call with nothing written or marked.
    const int32_t table = ReadPointer(map, pointerOffset);
    if (table <= 0 || table >= map.GetMemorySize()) return;
    // The span reaches to the end of the image, not to the end of this table, so its length does
    // not stop a writer from running into the next table. What keeps tables apart is that the
    // writer's count equals the count the placement reserved room for.
    const std::span<uint8_t> dest(map.GetMemoryMap(table),
                                  static_cast<std::size_t>(map.GetMemorySize() - table));
    const std::size_t written = writer(dest);
    // Only marked bytes are uploaded, so the marking follows the length the writer reports and not
    // the room reserved for the table.
    if (written > 0) map.MarkMemoryAsUsed(table, static_cast<int32_t>(written), 1);
}

// Writes the bytes as an owner-only file of the owner-only dump folder.
void SaveDump(const TDevice* device, double moment, std::string_view suffix, std::span<const uint8_t> bytes) {
    // The permissions are replaced at every dump, which also narrows a folder that already existed
    // with wider rights. The file name is made from device, moment and suffix, so dumps of one
    // synchronisation differ in the suffix alone.
    const std::filesystem::path folder = TVexaFullDriver::GetDumpFolder();
    std::filesystem::create_directories(folder);
    std::filesystem::permissions(folder, std::filesystem::perms::owner_all,
                                 std::filesystem::perm_options::replace);
    WriteOwnerOnlyFile(folder / MakeFileNameForDevice(device, moment, suffix),
                       std::string(bytes.begin(), bytes.end()));
}

} // namespace
} // namespace vexa_full_driver

// The limits of 255 for scheduled managements and holidays are the largest counts their one-byte
// header fields can hold.
TVexaFullDriver::TVexaFullDriver(std::string name, int32_t typeCode, std::string typeName, int32_t memorySize)
    : TVexaDriver(std::move(name), typeCode, std::move(typeName), memorySize) {
    FTemporaryCardMaximalCount = 400;
    FMaxScheduledManagements = 255;
    FMaxHolidays = 255;
    FTableStart = 512;
}

int32_t TVexaFullDriver::GetMaximalCards(TDevice*) {
    return FMaxCards;
}

// The limit comes from the controller itself and not from the driver; a device that is no
// controller has room for none.
int32_t TVexaFullDriver::GetMaximalTemporaryCards(TDevice* device) {
    auto* controller = dynamic_cast<TController*>(device);
    return controller ? controller->GetMaximalTemporaryCardCount() : 0;
}

// The count comes from the image and not from the model, so it tells what was built for the
// controller even if cards were added to the model since. The device must still have its image, as
// GetVexaMap throws without one.
void TVexaFullDriver::UpdateLoadedCardCount(TDevice* device) {
    auto* controller = dynamic_cast<TController*>(device);
    if (!controller) return;
    controller->SetLoadedCardCount(
        vexa_full_driver::ReadWord(GetVexaMap(device), VexaHeader::PermanentCards));
}

// These are the plain limits, without the multiplier that MakeDriverAccess applies for unlimited
// access. Days and intervals stop at 255 because the header keeps each of them in one byte.
TControllerTableLimits TVexaFullDriver::GetMaximalCounts(TDevice* device) {
    TControllerTableLimits limits;
    limits.TimeZones = FMaxTimezones;
    limits.WeekZones = FMaxWeekzones;
    limits.DaysPerWeekZone = 255;
    limits.IntervalsPerDay = 255;
    limits.Shifts = FMaxShifts;
    limits.Cards = GetMaximalCards(device);
    limits.TemporaryCards = GetMaximalTemporaryCards(device);
    limits.ScheduledManagements = FMaxScheduledManagements;
    limits.Holidays = FMaxHolidays;
    return limits;
}

// The antipassback configuration is ignored in this family, and no card selection is passed on, so
// the access data is not narrowed to certain cards.
std::unique_ptr<TDriverAccess> TVexaFullDriver::CreateDriverAccess(TDevice* device,
                                                                   TAntipassbackConfiguration*,
                                                                   bool unlimited, bool leaveModelUnchanged) {
    return MakeDriverAccess(device, unlimited, leaveModelUnchanged, nullptr);
}

// Every table limit is scaled by the same multiplier: with a multiplier of 10, a limit of 255
// holidays becomes 2550. The result is null for a device that is no controller, so callers have to
// test it.
std::unique_ptr<TDriverAccess> TVexaFullDriver::MakeDriverAccess(TDevice* device, bool unlimited,
                                                                 bool leaveModelUnchanged,
                                                                 const std::vector<TCard*>* onlyCards) {
    auto* controller = dynamic_cast<TController*>(device);
    if (!controller) return nullptr;
    const int32_t m = GetUnlimitedMultiplier(unlimited);
    return std::make_unique<TDriverAccess>(controller, nullptr, FMaxTimezones * m, FMaxWeekzones * m,
                                           FMaxWeekzoneBytes * m, FMaxShifts * m, GetMaximalCards(device) * m,
                                           GetMaximalTemporaryCards(device) * m, FMaxScheduledManagements * m,
                                           FMaxHolidays * m, NeedReverseCardSorting(device),
                                           leaveModelUnchanged, FPermanentCardsOnly, onlyCards);
}

void TVexaFullDriver::CalculateMemoryUsage(TDevice* device, TDeviceMemoryUsageObject* usage) {
    TVexaDriver::CalculateMemoryUsage(device, usage);
    // the temporary card records take their room out of the card memory
    if (!FPermanentCardsOnly) CorrectCardUsage(device, usage);
}

// Reboot and factory settings go straight to the connection manager's commands. Any other code,
// the reading of the whole memory among them, is left to the base.
void TVexaFullDriver::SpecialCommand(TDevice* device, int32_t commandCode, const std::vector<uint8_t>& data) {
    if (commandCode == SpecialCommandReboot) {
        RequiredQhxConnectionManager().Commands().RebootDevice(device);
        return;
    }
    if (commandCode == SpecialCommandFactorySettings) {
        RequiredQhxConnectionManager().Commands().SetFactorySettings(device);
        return;
    }
    TVexaDriver::SpecialCommand(device, commandCode, data);
}

void TVexaFullDriver::ActivateCards(TDevice* device, const TCardActivationParameter& parameter,
                                    TCardOperationFinished finished, int32_t& count) {
    AddTemporaryCards(device, parameter, std::move(finished), count);
}

// The return value tells whether the request was taken on, not whether the card was deleted; that
// outcome arrives through finished. A device that is its own service device, or has none, is
// handled directly, and otherwise the driver of the service device decides.
bool TVexaFullDriver::DeactivateCard(TDevice* device, TCard* card, TCardOperationFinished finished) {
    TDevice* service = device->GetServiceDevice();
    if (!service || service == device) {
        RequiredQhxConnectionManager().Tables().DeleteTemporaryCards(device, {card}, std::move(finished));
        return true;
    }
    TControllerDriver* serviceDriver = GetControllerDriver(service);
    if (serviceDriver == this) {
        // a controller of this family cannot delete the temporary cards of one behind it
        if (finished) finished(device, card, false, ccftFail);
        return true;
    }
    // Without a controller driver for the service device the result is false and finished is not
    // called, so the caller must not wait for it.
    return serviceDriver ? serviceDriver->DeactivateCard(device, card, std::move(finished)) : false;
}

// Gathers the cards of all visitors in the personnel list, without looking at whether they have
// access on this device. No completion callback is given and the count is dropped, so the caller
// learns nothing of the result.
void TVexaFullDriver::ActivateAllTemoraryCards(TDevice* device) {
    std::vector<TCard*> cards;
    for (int32_t i = 0; Personnel && i < Personnel->GetCount(); ++i) {
        auto* visitor = dynamic_cast<TVisitor*>(Personnel->GetCardHolder(i));
        TCardSet* set = visitor ? visitor->GetCards() : nullptr;
        for (int32_t c = 0; set && c < set->GetCount(); ++c)
            cards.push_back(set->GetCard(c));
    }
    if (cards.empty()) return;
    int32_t count = 0;
    ActivateCards(device, TCardActivationParameter(cards, true), {}, count);
}

// The version is the major number times 256 plus the minor one, so the ranges are 2.01 to 2.17 and
// 2.50 to 2.59, both ends included. Version 530, which is 2.18, is outside them.
bool TVexaFullDriver::LosesTemporaryCardsOnUpload(int32_t version) {
    return (version >= 513 && version <= 529) || (version >= 562 && version <= 571);
}

std::filesystem::path TVexaFullDriver::GetDumpFolder() {
    return TQhxTableUploads::GetMemoryDumpFolder();
}

// Finds both card tables through the pointers and counts inside the image itself, so it works on a
// memory read from the device as well as on a freshly built map. The image may be shorter than its
// header claims, hence the bounds checks before each access.
void TVexaFullDriver::BlankCardPins(std::span<uint8_t> image) {
    const auto size = static_cast<int64_t>(image.size());
    // A field that does not lie fully within the image reads as 0. As a count or a pointer, 0
    // makes the blanking loop do nothing.
    auto word = [&](int32_t offset) -> int64_t {
        return offset + 2 <= size ? static_cast<int64_t>(VexaWordToInt(image.data() + offset)) : 0;
    };
    auto pointer = [&](int32_t offset) -> int64_t {
        return offset + 3 <= size ? static_cast<int64_t>(VexaPointerToInt(image.data() + offset)) : 0;
    };
    auto blank = [&](int64_t table, int64_t records, int64_t recordSize) {
        for (int64_t r = 0; table > 0 && r < records; ++r) {
            // The PIN takes bytes 5 to 7 of a record in both tables. With a table at 1000 the
            // first record's PIN lies at 1005 to 1007, and each further one lies a record size
            // higher.
            const int64_t pin = table + r * recordSize + 5;
            // Records lie at rising addresses, so once one PIN passes the end, the following ones
            // do too and the loop can stop.
            if (pin + 3 > size) return;
            std::fill_n(image.begin() + pin, 3, uint8_t{0xFF});
        }
    };
    blank(pointer(VexaFullHeader::CardsPointer), word(VexaHeader::PermanentCards),
          static_cast<int64_t>(CardRecordSize));
    // The number of records given room is used here, not the number of temporary cards in the
    // access data, so the whole reserved table is covered.
    blank(pointer(VexaFullHeader::TemporaryCardsPointer), word(VexaFullHeader::TemporaryCardRecords),
          static_cast<int64_t>(TemporaryCardRecordSize));
}

// A sector size of 0 is passed for the device types without a sector limit; the others are read
// with the driver's sector size.
void TVexaFullDriver::SaveEEPROMBackup(TDevice* device, double moment) {
    const uint32_t sectorSize = IsDeviceTypeUnlimitedSectorSize(static_cast<uint32_t>(GetTypeCode()))
                                    ? 0
                                    : static_cast<uint32_t>(FSectorSize);
    // The read is queued before the upload and holds the device as the upload does, so it sees the
    // memory as it was.
    RequiredQhxConnectionManager().Tables().GetEEPROM(device, static_cast<uint32_t>(FMemorySize), sectorSize,
                                                      EEPROMBackupSaver(device, moment));
}

std::function<void(TECMUploadMemoryParameter&, bool)>
TVexaFullDriver::EEPROMBackupSaver(TDevice* device, double moment) const {
    // The read ends after this function has returned, so the moment is captured by value and the
    // file keeps the time of the synchronisation that asked for it. Driver and device are held as
    // bare pointers and have to outlive the read.
    return [this, device, moment](TECMUploadMemoryParameter& read, bool success) {
        // only a read that succeeded becomes the backup
        if (!success) {
            Trace("Cannot save EEPROM: the memory could not be read", tlError);
            return;
        }
        try {
            std::vector<uint8_t> bytes;
            for (const TECMMemoryBlock& block : read.GetBlocks())
                bytes.insert(bytes.end(), block.Data.begin(), block.Data.end());
            // The blanking must come before the bytes are written to disk, and it needs all blocks
            // joined, because the header's pointers count from the start of the memory.
            BlankSecrets(bytes);
            vexa_full_driver::SaveDump(device, moment, "eeprom", bytes);
        } catch (...) {
            // The exception ends here, so a full disk or a missing right costs the backup but does
            // not reach the code that reports the end of the read.
            TraceException("Cannot save EEPROM");
        }
    };
}

// With load access the order is backup, upload, date; without it there is no backup. The moment is
// stored before anything else because AfterMemoryUploaded reads it later to name its dumps, which
// gives the backup and the dumps of one run the same time.
void TVexaFullDriver::Synchronize(TDevice* device, int32_t retryCount, bool generateEventIfFailed,
                                  bool loadAccess) {
    const double moment = NowDateTime();
    FLastSynchronizationMoment = moment;
    // The clock is set only on a controller that is its own service device. One reached through
    // another device gets no SetDate from here.
    const bool ownService = device->GetServiceDevice() == device;
    if (!loadAccess) {
        TVexaDriver::Synchronize(device, retryCount, generateEventIfFailed, false);
        if (ownService) SetDate(device);
        return;
    }
    if (KordRegistry().Data()->SaveEEPROMBackupEnabled) {
        // The backup is an extra: if it cannot even be queued, this is traced and the
        // synchronisation goes on.
        try {
            SaveEEPROMBackup(device, moment);
        } catch (...) {
            TraceException("Cannot save EEPROM");
        }
    }
    {
        // Covers both the synchronisation and the setting of the date. If either throws, for
        // instance because CheckCapacity found too many cards, the fail event is generated when
        // the caller asked for it, and the exception still goes up to the caller.
        TUndoOnFailure undoOnFailure([&] {
            if (generateEventIfFailed) TCRCSynchronizer::GenerateFailEvent(device);
        });
        TVexaDriver::Synchronize(device, retryCount, generateEventIfFailed, true);
        if (ownService) SetDate(device);
    }
}

// Writes the counts, lets the base generate the rest, then fills the tables. A count written after
// the base call would miss the placement, and a table written before it would have no valid
// pointer. Without load access, or for a device that is no controller, only the base's part is
// done.
void TVexaFullDriver::GenerateMemoryMap(TDevice* device, bool loadAccess) {
    auto* controller = dynamic_cast<TController*>(device);
    if (!loadAccess || !controller) {
        TVexaDriver::GenerateMemoryMap(device, loadAccess);
        return;
    }
    using namespace VexaFullHeader;
    TVexaDriverSpecific& map = GetVexaMap(device);
    const auto type = static_cast<uint32_t>(GetTypeCode());
    // The two kinds of master get no access data, so access stays null for them and the blocks
    // below that need it are skipped.
    const bool withAccess = !IsDeviceTypeApbMaster(type) && !IsDeviceTypeSrdMaster(type);
    const bool e1 = IsDeviceTypeE1(type);
    // Taken once and used both for counting the time rules and for writing them. Two readings of
    // the clock around New Year could give different years, and the number of rules might no
    // longer fit the room placed for them.
    const int64_t startOfYear = vexa_full_driver::StartOfYearUtcMs();

    std::unique_ptr<TDriverAccess> access;
    if (withAccess) access = CreateDriverAccess(device, nullptr, false, false);
    if (access) access->CheckShiftRecords();
    // Set to 0 first so that the field is defined for the masters too; it is marked for upload
    // whether or not there is access data.
    WriteWord(map, TemporaryCardsInAccess, 0);
    if (access) {
        TWeekzoneList& weekzones = access->GetWeekzoneList();
        map.SetMemoryMapBytes(DaysPerWeekZone, static_cast<uint8_t>(weekzones.GetDaysPerWeek()));
        map.SetMemoryMapBytes(IntervalsPerDay, static_cast<uint8_t>(weekzones.GetIntervalsPerDay()));
        WriteWord(map, VexaHeader::PermanentCards, static_cast<uint32_t>(access->GetCardList().GetCount()));
        WriteWord(map, Shifts, static_cast<uint32_t>(access->GetShiftCount()));
        WriteWord(map, WeekZoneBlocks, static_cast<uint32_t>(weekzones.GetElementaryBlocksCount()));
        map.SetMemoryMapBytes(TimeZones, static_cast<uint8_t>(access->GetTimezoneList().GetCount()));
        WriteWord(map, TemporaryCardsInAccess,
                  static_cast<uint32_t>(access->GetTemporaryCardList().GetCount()));
        map.SetMemoryMapBytes(ScheduledManagements,
                              static_cast<uint8_t>(access->GetScheduledManagementCount()));
        // Size and count of 0 give the reserved table no room in the placement, though its pointer
        // is still written.
        map.SetMemoryMapBytes(ReservedRecordSize, 0);
        map.SetMemoryMapBytes(ReservedRecords, 0);
        map.SetMemoryMapBytes(Holidays, static_cast<uint8_t>(access->GetHolidayCount()));
        // The connection loss mode belongs to the controller group, so a controller without a
        // parent group keeps the byte as it is. EncodeCLMType turns types outside 0 to 3 into 0.
        if (TControllerGroup* group = controller->GetParentGroup())
            map.SetMemoryMapBytes(
                VexaHeader::ConnectionLossMode,
                static_cast<uint8_t>(EncodeCLMType(static_cast<int32_t>(group->GetCLMType()))));
        const int32_t floors = controller->FloorCount();
        map.SetMemoryMapBytes(Floors, static_cast<uint8_t>(floors));
        // Without floors the row count is 0, which gives the floor table no room. With 8 floors
        // and 20 rows the placement reserves 8 * 20 = 160 bytes.
        map.SetMemoryMapBytes(
            FloorAccessRows,
            static_cast<uint8_t>(floors > 0 ? access->GetShiftList().GetFloorAccessCount() : 0));
        map.MarkMemoryAsUsed(Floors, 2, 1);
        map.MarkMemoryAsUsed(DaysPerWeekZone, 2, 1);
        // One range runs from the permanent card count up to the time zone count; the added 1
        // takes in that last byte.
        map.MarkMemoryAsUsed(VexaHeader::PermanentCards, TimeZones - VexaHeader::PermanentCards + 1, 1);
        map.MarkMemoryAsUsed(ScheduledManagements, 1, 1);
    }
    map.MarkMemoryAsUsed(TemporaryCardsInAccess, 2, 1);
    if (e1) {
        // With no list to fill, the call only yields the number of rules. StoreLocalTimeRules
        // makes the same call again with a list once the table has its place.
        const int32_t rules =
            TQhxTableUploads::SetLocalTimeRules(controller->GetTimeZone(), nullptr, 0, startOfYear);
        WriteWord(map, LocalTimeRules, static_cast<uint32_t>(rules));
        map.SetMemoryMapBytes(HasLocalTimeRules, rules > 0 ? 1 : 0);
        map.MarkMemoryAsUsed(LocalTimeRules, 3, 1);
    }
    // From here on the pointers in the header are valid, and the counts above must no longer
    // change.
    TVexaDriver::GenerateMemoryMap(device, true);
    if (access) {
        StoreFreeAccess(controller, *access);
        StoreGAPBFlags(controller, *access);
        StoreCards(controller, *access);
        StoreTempCards(controller, *access);
        StoreTimezones(controller, *access);
        StoreWeekzones(controller, *access);
        StoreShifts(controller, *access);
        StoreFloorAccess(controller, *access);
        StoreHolidays(controller, *access);
        StoreScheduledManagement(controller, *access);
    }
    // Stands outside the access block because the time rules do not depend on access data: a
    // master of an E1 type gets them as well.
    if (e1) StoreLocalTimeRules(controller, startOfYear);
}

// Each SetTableAddress call stores the cursor as the table's pointer and moves it on by the
// table's size, so the order of the calls is the order in memory. The sizes come from the counts
// in the header, which must be written by then. The base's input and output tables come first.
void TVexaFullDriver::SetTablesPlacement(TDevice* device, bool loadAccess, int32_t& cursor) {
    TVexaDriver::SetTablesPlacement(device, loadAccess, cursor);
    if (!loadAccess) return;
    using namespace VexaFullHeader;
    using vexa_full_driver::ReadWord;
    TVexaDriverSpecific& map = GetVexaMap(device);
    const auto type = static_cast<uint32_t>(GetTypeCode());
    auto byteAt = [&](int32_t offset) { return static_cast<int32_t>(map.GetMemoryMapBytes(offset)); };
    if (IsDeviceTypeE1(type)) {
        SetTableAddress(map, cursor, ReadWord(map, LocalTimeRules) * VexaLocalTimeRuleSize,
                        LocalTimeRulesPointer);
        // The flag is 0 or 1, so the rule header gets room for exactly one record or for none.
        SetTableAddress(map, cursor, byteAt(HasLocalTimeRules) * VexaLocalTimeRuleHeaderSize,
                        LocalTimeRuleHeaderPointer);
    }
    if (!IsDeviceTypeApbMaster(type)) {
        WritePointer(map, UnusedPointer277, 0);
        WritePointer(map, UnusedPointer280, 0);
        WriteWord(map, Unused57, 0);
        SetTableAddress(map, cursor, byteAt(ReservedRecords) * byteAt(ReservedRecordSize), ReservedPointer);
        SetTableAddress(map, cursor, byteAt(Holidays) * static_cast<int32_t>(HolidayRecordSize),
                        HolidaysPointer);
        SetTableAddress(map, cursor, byteAt(TimeZones) * static_cast<int32_t>(TimezoneRecordSize),
                        TimeZonesPointer);
        // The size in bytes is blocks times intervals times days. For 10 blocks, 4 intervals and 7
        // days it is 280, and a cursor at 1000 moves on to 1280.
        SetTableAddress(map, cursor,
                        ReadWord(map, WeekZoneBlocks) * byteAt(IntervalsPerDay) * byteAt(DaysPerWeekZone),
                        WeekZonesPointer);
        // Both doors get room for the full number of shifts. This also holds with floors, where
        // StoreShifts leaves the second table unwritten.
        SetTableAddress(map, cursor, ReadWord(map, Shifts) * VexaShiftRecordSize, Door0ShiftsPointer);
        SetTableAddress(map, cursor, ReadWord(map, Shifts) * VexaShiftRecordSize, Door1ShiftsPointer);
        SetTableAddress(map, cursor, byteAt(Floors) * byteAt(FloorAccessRows), FloorAccessPointer);
        SetTableAddress(map, cursor, byteAt(ScheduledManagements) * VexaScheduledManagementRecordSize,
                        ScheduledManagementsPointer);
        auto* controller = dynamic_cast<TController*>(device);
        // Room is reserved for the controller's maximum of temporary cards, not for those present
        // in the access data. The header keeps both numbers in separate fields.
        WriteWord(map, TemporaryCardRecords,
                  static_cast<uint32_t>(controller ? controller->GetMaximalTemporaryCardCount() : 0));
        SetTableAddress(map, cursor,
                        ReadWord(map, TemporaryCardRecords) * static_cast<int32_t>(TemporaryCardRecordSize),
                        TemporaryCardsPointer);
        // Rounds the cursor up to the next multiple of the alignment. With an alignment of 64, for
        // example, 1000 becomes 1024 while 1024 stays. The card table is the last one, so the
        // cursor behind it marks where the tables end.
        cursor = (cursor + VexaCardTableAlignment - 1) / VexaCardTableAlignment * VexaCardTableAlignment;
        SetTableAddress(map, cursor,
                        ReadWord(map, VexaHeader::PermanentCards) * static_cast<int32_t>(CardRecordSize),
                        CardsPointer);
        // The header holds these counts twice. The copies are taken from the first fields here, so
        // both agree as long as nobody changes a count after the placement.
        map.SetMemoryMapBytes(ReservedRecordsCopy, map.GetMemoryMapBytes(ReservedRecords));
        map.SetMemoryMapBytes(HolidaysCopy, map.GetMemoryMapBytes(Holidays));
        map.SetMemoryMapBytes(TimeZonesCopy, map.GetMemoryMapBytes(TimeZones));
        WriteWord(map, WeekZoneBlocksCopy, static_cast<uint32_t>(ReadWord(map, WeekZoneBlocks)));
        WriteWord(map, ShiftsCopy, static_cast<uint32_t>(ReadWord(map, Shifts)));
        map.SetMemoryMapBytes(VexaHeader::ScheduledManagementsCopy,
                              map.GetMemoryMapBytes(ScheduledManagements));
        WriteWord(map, VexaHeader::CardCountCopy,
                  static_cast<uint32_t>(ReadWord(map, VexaHeader::PermanentCards)));
    }
    // Must follow the last table, because the check takes everything from the cursor to the end of
    // the memory as room for events.
    if (!FNoCapacityCheck) CheckCapacity(dynamic_cast<TController*>(device), cursor);
    // The range ends with the word at Unused57, hence the added 2. AfterMemoryUploaded tests the
    // mark on the card count copy to see whether access tables were uploaded, so that byte must be
    // marked here and left unmarked in an upload without access.
    map.MarkMemoryAsUsed(VexaHeader::CardCountCopy, Unused57 + 2 - VexaHeader::CardCountCopy, 1);
    map.MarkMemoryAsUsed(TemporaryCardRecords, 2, 1);
    map.MarkMemoryAsUsed(VexaHeader::ScheduledManagementsCopy, 1, 1);
    // Marks the pointers as one range; the added 3 covers the three bytes of the last one.
    map.MarkMemoryAsUsed(ReservedPointer, LocalTimeRuleHeaderPointer + 3 - ReservedPointer, 1);
    map.MarkMemoryAsUsed(FloorAccessPointer, 3, 1);
}

// Demands room for at least one event record per card, counting permanent cards and all reserved
// temporary records. With 65536 bytes of memory, the cursor at 50000 and records of 16 bytes,
// 15536 / 16 = 971 events fit: 971 cards pass and 972 throw.
void TVexaFullDriver::CheckCapacity(TController* controller, int32_t cursor) {
    if (!controller) return;
    TVexaDriverSpecific& map = GetVexaMap(controller);
    const int64_t used = vexa_full_driver::ReadWord(map, VexaHeader::PermanentCards) +
                         vexa_full_driver::ReadWord(map, VexaFullHeader::TemporaryCardRecords);
    // The lower bound of 1 keeps a driver with no event record size set from dividing by zero.
    const int64_t recordSize = std::max(FEventRecordSize, 1);
    // Tables that run past the memory would give a negative number; it becomes 0, so the message
    // never shows a count below zero.
    const int64_t freeEvents = std::max<int64_t>(0, (int64_t{FMemorySize} - cursor) / recordSize);
    if (freeEvents >= used) return;
    throw EOMRemoteCallFailure(StrFormat(SVexaTooManyCardsUsed, {controller->GetName(), std::to_string(used),
                                                                 std::to_string(GetMaximalCards(controller)),
                                                                 std::to_string(freeEvents)}));
}

// Only slave types carry this byte. Bit 0 is set if the controller has an antipassback master and
// bit 1 if access is denied on connection loss, so both together give 3.
void TVexaFullDriver::StoreGAPBFlags(TController* controller, TDriverAccess&) {
    if (!IsDeviceTypeApbSlave(static_cast<uint32_t>(GetTypeCode()))) return;
    TVexaDriverSpecific& map = GetVexaMap(controller);
    uint8_t flags = controller->GetApbMaster() ? 1 : 0;
    if (controller->GetApbClmAccessDenied()) flags |= 2;
    map.SetMemoryMapBytes(VexaFullHeader::ApbSlaveFlags, flags);
}

// The writers from here on take their count from the same access object that gave the header its
// counts. Passing another one could write more records than the placement made room for.
void TVexaFullDriver::StoreCards(TController* controller, TDriverAccess& access) {
    const int32_t count = access.GetCardList().GetCount();
    vexa_full_driver::StoreTable(
        GetVexaMap(controller), VexaFullHeader::CardsPointer, count,
        [&](std::span<uint8_t> dest) { return access.PrepareSetCardsPacket(dest, 0, count); });
}

// Writes the temporary cards that are present. Reserved records beyond them are neither written
// nor marked by this call.
void TVexaFullDriver::StoreTempCards(TController* controller, TDriverAccess& access) {
    const int32_t count = access.GetTemporaryCardList().GetCount();
    vexa_full_driver::StoreTable(
        GetVexaMap(controller), VexaFullHeader::TemporaryCardsPointer, count,
        [&](std::span<uint8_t> dest) { return access.PrepareSetTempCardsPacket(dest, 0, count); });
}

void TVexaFullDriver::StoreTimezones(TController* controller, TDriverAccess& access) {
    const int32_t count = access.GetTimezoneList().GetCount();
    vexa_full_driver::StoreTable(
        GetVexaMap(controller), VexaFullHeader::TimeZonesPointer, count,
        [&](std::span<uint8_t> dest) { return access.PrepareSetTimezonesPacket(dest, 0, count); });
}

// Counts elementary blocks and not week zones, because the placement sized the table in blocks.
void TVexaFullDriver::StoreWeekzones(TController* controller, TDriverAccess& access) {
    const int32_t count = access.GetWeekzoneList().GetElementaryBlocksCount();
    vexa_full_driver::StoreTable(
        GetVexaMap(controller), VexaFullHeader::WeekZonesPointer, count,
        [&](std::span<uint8_t> dest) { return access.PrepareSetWeekzonesPacket(dest, 0, count); });
}

// Both tables are written from the same list of shifts; the writer's second argument selects the
// door.
void TVexaFullDriver::StoreShifts(TController* controller, TDriverAccess& access) {
    TVexaDriverSpecific& map = GetVexaMap(controller);
    const int32_t count = access.GetShiftCount();
    vexa_full_driver::StoreTable(
        map, VexaFullHeader::Door0ShiftsPointer, count,
        [&](std::span<uint8_t> dest) { return access.PrepareSetShiftsPacketInMemory(dest, 0, 0, count); });
    // with floors the second door's shifts give way to the floor access
    if (controller->FloorCount() > 0) return;
    vexa_full_driver::StoreTable(
        map, VexaFullHeader::Door1ShiftsPointer, count,
        [&](std::span<uint8_t> dest) { return access.PrepareSetShiftsPacketInMemory(dest, 1, 0, count); });
}

void TVexaFullDriver::StoreFloorAccess(TController* controller, TDriverAccess& access) {
    if (controller->FloorCount() <= 0) return;
    // the rows the placement made room for (scheduled states have no floor row)
    const int32_t rows = access.GetShiftList().GetFloorAccessCount();
    vexa_full_driver::StoreTable(
        GetVexaMap(controller), VexaFullHeader::FloorAccessPointer, rows,
        [&](std::span<uint8_t> dest) { return access.PrepareSetAccessForFloorsPacket(dest, 0, rows); });
}

void TVexaFullDriver::StoreHolidays(TController* controller, TDriverAccess& access) {
    const int32_t count = access.GetHolidayCount();
    vexa_full_driver::StoreTable(
        GetVexaMap(controller), VexaFullHeader::HolidaysPointer, count,
        [&](std::span<uint8_t> dest) { return access.PrepareSetHolidaysPacket(dest, 0, count); });
}

void TVexaFullDriver::StoreScheduledManagement(TController* controller, TDriverAccess& access) {
    const int32_t count = access.GetScheduledManagementCount();
    vexa_full_driver::StoreTable(
        GetVexaMap(controller), VexaFullHeader::ScheduledManagementsPointer, count,
        [&](std::span<uint8_t> dest) { return access.PrepareSetScheduledManagementPacket(dest, 0, count); });
}

void TVexaFullDriver::StoreLocalTimeRules(TController* controller, int64_t startOfYearUtcMs) {
    using namespace VexaFullHeader;
    TVexaDriverSpecific& map = GetVexaMap(controller);
    // The count is read back from the header instead of being worked out again, since the room was
    // reserved for that number.
    const int32_t count = vexa_full_driver::ReadWord(map, LocalTimeRules);
    // With no rules the placement gave neither the table nor its header any room, so writing the
    // header bytes would hit whatever table comes next.
    if (count == 0) return;
    std::vector<TTimeStandardRule> rules;
    TQhxTableUploads::SetLocalTimeRules(controller->GetTimeZone(), &rules, count, startOfYearUtcMs);
    // the table was placed for count rules: never more are written
    rules.resize(std::min(rules.size(), static_cast<std::size_t>(count)));
    const std::vector<uint8_t> records = PackTimeStandardRules(rules);
    const int32_t table = vexa_full_driver::ReadPointer(map, LocalTimeRulesPointer);
    // The whole table is cleared first, so that slots stay zero if the second call yields fewer
    // rules than the first one counted.
    map.FillMemory(table, count * VexaLocalTimeRuleSize, 0);
    map.WriteMemory(table, records);
    const int32_t header = vexa_full_driver::ReadPointer(map, LocalTimeRuleHeaderPointer);
    // The rule header keeps the count in a single byte, so a larger count is written as 255.
    map.SetMemoryMapBytes(header, static_cast<uint8_t>(std::min(count, 255)));
    map.SetMemoryMapBytes(header + 1, 0);
    map.SetMemoryMapBytes(header + 2, 0);
    map.SetMemoryMapBytes(LocalTimeRulesPad, 0);
}

// Needs the device's image to be still present, as both the test for access tables and the dumps
// read it. The temporary cards are activated again first, then the model is updated, and the dumps
// come last.
void TVexaFullDriver::AfterMemoryUploaded(TDevice* device) {
    auto* controller = dynamic_cast<TController*>(device);
    if (!controller) return;
    // a controller that holds no temporary cards has none to lose (and its single-card loads are no reload)
    if (LosesTemporaryCardsOnUpload(device->GetVersion()) && GetMaximalTemporaryCards(device) > 0)
        ActivateAllTemoraryCards(device);
    // Only an upload with the access tables (their placement marks the header's card count copy) changes
    // what the controller holds: after one without, the cards and time rules loaded before stay.
    if (GetVexaMap(device).GetMemoryUsage(VexaHeader::CardCountCopy)[0] != 0) {
        // Card count and time zone are stored in one transaction, so the model does not end up
        // with the new value of one and the old value of the other.
        TOBTransactionScope transaction(*device->GetStorage());
        UpdateLoadedCardCount(device);
        controller->SetLoadedTimeZone(controller->GetTimeZone());
        transaction.Commit();
    }
    if (!KordRegistry().Data()->SaveMapAndAccessEnabled) return;
    try {
        TVexaDriverSpecific& map = GetVexaMap(device);
        const double moment = FLastSynchronizationMoment.load();
        const auto size = static_cast<std::size_t>(map.GetMemorySize());
        // Works on a copy, because blanking the PINs must not change the image that belongs to the
        // device.
        std::vector<uint8_t> image(map.GetMemoryHeader(), map.GetMemoryHeader() + size);
        BlankSecrets(image);
        vexa_full_driver::SaveDump(device, moment, "map", image);
        // The usage map has one byte for each byte of the image, so the two files can be compared
        // offset by offset.
        vexa_full_driver::SaveDump(device, moment, "usage",
                                   std::span<const uint8_t>(map.GetMemoryUsage(0), size));
        const std::string text = MakeAccessDump(controller);
        vexa_full_driver::SaveDump(device, moment, "access",
                                   std::span(reinterpret_cast<const uint8_t*>(text.data()), text.size()));
    } catch (...) {
        // The upload is already done at this point, so a dump that fails is only traced and does
        // not turn the synchronisation into a failure.
        TraceException("Cannot save map and access");
    }
}

namespace vexa_full_driver {
namespace {

// The door groups holding the point, outermost first, joined by "/".
std::string DoorGroupPath(TAccessPoint* point) {
    // Climbs from the point outwards: it looks for a door group whose entrance or exit side
    // contains the current item, notes the name and goes on with that side. If several groups
    // contain the item, the first in the list wins. A point in Lab, inside Floor 2, inside
    // Building is collected in that order.
    std::vector<std::string> names;
    TAccessPoint* current = point;
    // a group nests at most once per door group: the bound keeps a broken model from looping
    for (int32_t depth = 0; current && DoorGroups && depth < DoorGroups->GetCount(); ++depth) {
        TAccessPoint* found = nullptr;
        for (int32_t i = 0; !found && i < DoorGroups->GetCount(); ++i) {
            TDoorGroup* group = DoorGroups->GetGroup(i);
            for (TAccessPointGroup* side : {group->GetEntrance(), group->GetExit()})
                if (!found && side && side->GetChildren() && side->GetChildren()->IsContain(current)) {
                    found = side;
                    names.push_back(group->GetName());
                }
        }
        current = found;
    }
    std::string path;
    // The names were gathered from the inside out, so they are joined backwards: Lab, Floor 2,
    // Building becomes "Building/Floor 2/Lab". A point in no group gives an empty text.
    for (auto it = names.rbegin(); it != names.rend(); ++it)
        path += (path.empty() ? "" : "/") + *it;
    return path;
}

std::string TimeOfDayText(double fraction) {
    // The fraction is part of a day of 1440 minutes: 0.3125 gives 450 and thus 07:30, and 1.0
    // gives 24:00. Rounding keeps a value just below a full minute from showing the minute before.
    const auto minutes = static_cast<int32_t>(std::llround(fraction * 1440.0));
    char text[24];
    std::snprintf(text, sizeof text, "%2.2d:%2.2d", minutes / 60, minutes % 60);
    return text;
}

// The days are numbered from 1 and stand on lines of their own within one pair of brackets, as in
// "(Day 1: 08:00-12:00, 13:00-17:00". A day without a time line shows its number alone.
std::string ScheduleLine(int32_t index, const TSchedule& schedule) {
    TTimelineSet* days = schedule.GetDayIntervals();
    const int32_t dayCount = days ? days->GetCount() : 0;
    std::string intervals = "(";
    for (int32_t d = 0; d < dayCount; ++d) {
        if (d > 0) intervals += "\n";
        intervals += "Day " + std::to_string(d + 1) + ": ";
        const TTimeLine* line = days->GetTimeLine(d);
        for (int32_t i = 0; line && i < line->GetCount(); ++i) {
            const TInterval& interval = line->GetIntervals(i);
            if (i > 0) intervals += ", ";
            intervals += TimeOfDayText(interval.Start) + "-" + TimeOfDayText(interval.Finish);
        }
    }
    intervals += ")";
    const std::string period = schedule.GetIsWeek() ? "Weekly" : std::to_string(schedule.GetPeriod());
    return StrFormat("---- Schedule #%s (Name = %s, Period = %s, Intervals = %s)",
                     {std::to_string(index), schedule.GetName(), period, intervals});
}

std::string CardLine(int32_t index, TController* controller, TCard* card) {
    TCardHolder* holder = card->GetCardHolder();
    std::string flags;
    if (card->GetDisalarm()) flags += "D";
    if (card->GetSecurity()) flags += "S";
    if (card->GetVIP()) flags += "V";
    if (card->GetCanChangeDayNightForCLM()) flags += "C";
    // The room owner is not a property of the card alone: SetRoomOwnerFlag works it out for this
    // controller and sets a bit in a flag byte, of which only 0x10 is looked at. Without a holder
    // the question is not asked.
    uint8_t ownerFlags = 0;
    if (holder) SetRoomOwnerFlag(controller, card, ownerFlags);
    if (ownerFlags & 0x10) flags += "O";
    std::string expired = "Never";
    // A visitor's period of validity takes precedence over the card's own expiry date. "Never"
    // stays only if the holder is no visitor and the card's expiry is not in use.
    if (auto* visitor = dynamic_cast<TVisitor*>(holder))
        expired = "(" + FormatDateTime("yyyy-mm-dd hh:nn", visitor->GetValidFrom()) + " - " +
                  FormatDateTime("yyyy-mm-dd hh:nn", visitor->GetExpires()) + ")";
    else if (card->GetIsExpiredUsed())
        expired = FormatDate("yyyy-mm-dd", card->GetExpired());
    const auto type = static_cast<std::size_t>(card->GetCardType());
    // A type beyond the table of names is shown as its number instead of reading past the table's
    // end.
    const std::string typeText = type < CardTypeStrings.size() ? CardTypeStrings[type] : std::to_string(type);
    TAccessGroup* access = holder ? holder->GetAccess() : nullptr;
    return StrFormat(
        "---- Card #%s (Name = %s, Code = %s, Type = %s, Flags = %s, Expired = %s, CardHolder = %s, "
        "Access = %s)",
        {std::to_string(index), card->GetName(), card->GetCardCode(), typeText, flags, expired,
         holder ? holder->GetName() : "nil", access ? access->GetName() : "nil"});
}

// Compares names only. The sort is not a stable one, so objects with equal names may come in any
// order.
bool ByName(const TModelObject* a, const TModelObject* b) {
    return a->GetName() < b->GetName();
}

} // namespace
} // namespace vexa_full_driver

// Narrows the model down to what concerns this controller in steps that build on each other: its
// logical access points, the access groups that give access to at least one of them, and the cards
// whose holders have one of these groups. The schedules are not narrowed and are listed in full.
std::string TVexaFullDriver::MakeAccessDump(TController* controller) {
    using namespace vexa_full_driver;
    std::vector<std::string> lines;
    std::vector<TAccessPoint*> logicalPoints;
    for (int32_t i = 0; i < controller->GetAccessPointsCount(); ++i) {
        TPhysicalAccessPoint* point = controller->GetAccessPoints(i);
        TPhysicalDoor* door = point ? point->GetPhysicalDoor() : nullptr;
        // A physical point without a logical counterpart still gets its line, with "nil" as the
        // name, so the numbering follows the controller's own points.
        TAccessPoint* logical = door ? door->GetCorrespondAccessPoint(point) : nullptr;
        if (logical) logicalPoints.push_back(logical);
        lines.push_back(StrFormat("---- Access point #%s (Name = %s, Groups = %s)",
                                  {std::to_string(i), logical ? logical->GetName() : "nil",
                                   logical ? DoorGroupPath(logical) : ""}));
    }
    for (int32_t i = 0; Schedules && i < Schedules->GetCount(); ++i)
        lines.push_back(ScheduleLine(i, *Schedules->GetSchedule(i)));

    std::vector<TAccessGroup*> groups;
    for (int32_t i = 0; Accesses && i < Accesses->GetCount(); ++i) {
        TAccessGroup* group = Accesses->GetAccessGroup(i);
        if (std::any_of(logicalPoints.begin(), logicalPoints.end(), [&](TAccessPoint* point) {
                return group->GetAccessForAccessPoint(point) != nullptr;
            }))
            groups.push_back(group);
    }
    std::sort(groups.begin(), groups.end(), ByName);
    for (TAccessGroup* group : groups)
        lines.push_back("---- Access group \"" + group->GetName() + "\": \n" + group->GetDescription());

    std::vector<TCard*> cards;
    for (int32_t i = 0; Cards && i < Cards->GetCount(); ++i) {
        TCard* card = Cards->GetCard(i);
        TCardHolder* holder = card->GetCardHolder();
        // Cards without a holder are left out, and so are those whose holder has no access group,
        // because the list of groups holds no null entry.
        if (holder && std::find(groups.begin(), groups.end(), holder->GetAccess()) != groups.end())
            cards.push_back(card);
    }
    std::sort(cards.begin(), cards.end(), ByName);
    // The number shown is the card's place in this list sorted by name, not its record number in
    // the controller's card table.
    for (std::size_t i = 0; i < cards.size(); ++i)
        lines.push_back(CardLine(static_cast<int32_t>(i), controller, cards[i]));

    std::string text;
    for (const std::string& line : lines)
        text += line + "\n";
    return text;
}

} // namespace kord
