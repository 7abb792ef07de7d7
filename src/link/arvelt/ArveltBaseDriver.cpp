/*
 * Builds, sends and tracks the memory of two-reader controllers: two banks of card entries, each
 * with a small time-zone table, followed by a block of parameters. A full load generates an image
 * of all this and uploads the marked bytes; when the upload ends, what was sent is folded into a
 * stored copy of both banks. Adding or removing single cards searches and edits that copy and
 * sends only the changed entries, so it needs a full load to have succeeded first. A failed upload
 * drops the copy, which forces the next full load. A two-sided door lets one card list run from
 * bank 0 on into bank 1, unless the banks are split by barrier confirmation.
 */
#include "link/arvelt/ArveltBaseDriver.h"

#include "core/events/FailedController.h"
#include "core/hardware/ArveltReaction.h"
#include "core/hardware/Blob.h"
#include "core/hardware/Controller.h"
#include "core/hardware/OMRemoteCall.h"
#include "core/hardware/Output.h"
#include "core/hardware/PhysicalAccessPoint.h"
#include "core/hardware/PhysicalDoor.h"
#include "core/hardware/Reader.h"
#include "core/personnel/Card.h"
#include "core/time/DateTime.h"
#include "link/framework/DeviceDriverData.h"
#include "link/framework/DriverTable.h"
#include "link/framework/DriverUnit.h"
#include "link/tables/DriverAccess.h"
#include "link/tables/PacketCard.h"
#include "link/tables/TableLimits.h"
#include "rtl/DeviceTypes.h"
#include "rtl/Exception.h"
#include "rtl/StringUtils.h"
#include "rtl/Trace.h"

#include <algorithm>
#include <memory>

namespace kord {

const char* const SArveltAccessDiffers =
    "Cannot synchronize control panel \"%s\" - access is different for entrance and exit\r\n";
const char* const SArveltSchedulesNotSupported =
    "Cannot synchronize control panel \"%s\" - schedules is not supported\r\n";
const char* const SArveltPinIgnored =
    "Control panel \"%s\" does not support PIN timeout in polling mode. PIN codes ignored.";

namespace arvelt_driver {
namespace {

constexpr int32_t K80TypeCode = 587;
// A reaction with this output index drives no numbered output; GenerateMemoryMapWithoutAccess
// gives it a coding of its own, and only for K80TypeCode.
constexpr int32_t ReactionOutputSpecial = 8;
constexpr int32_t TimezoneCount = 14;
// Caps the shifts read for a door. GenerateBank skips a card whose shift index lies beyond the
// access bits built from them.
constexpr int32_t ShiftSlots = 255;
constexpr const char* SensorCaption = "Sensor";

// Raises instead of returning null because the constructor reads the row's fields while it
// initialises its base class, where there is no place for a check.
const TDriverTableRow& RowOf(const char* className) {
    const TDriverTableRow* row = FindDriverTableRow(className);
    if (!row) throw EAssertionFailed(std::string("No driver table row for ") + className);
    return *row;
}

// Saturates instead of wrapping: 300 becomes 255, where a plain cast would give 44, and a negative
// time becomes 0.
uint8_t Clamp255(int32_t value) {
    return static_cast<uint8_t>(std::clamp(value, 0, 255));
}

// Puts the tens in the high half and the units in the low half: 45 becomes 0x45. Holds for 0 to
// 99; from 100 on the high half is no longer a decimal digit.
uint8_t Bcd(uint8_t value) {
    return static_cast<uint8_t>((value / 10) << 4 | value % 10);
}

// Monday 1 .. Sunday 7.
int32_t IsoDayOfWeek(double date) {
    // DayOfWeek counts from Sunday as 1: Sunday gives (1 + 5) % 7 + 1 = 7 and Monday gives (2 + 5)
    // % 7 + 1 = 1.
    return (DayOfWeek(date) + 5) % 7 + 1;
}

// Rotates within seven bits, bit 0 being Monday: Sunday, 0x40, goes round to 0x01. The mask for
// the whole week, 0x7F, stays as it is, which GenerateBank relies on for one-day periods.
uint8_t NextDayBit(uint8_t bit) {
    return static_cast<uint8_t>(((bit << 1) | (bit >> 6)) & 0x7F);
}

// A shift record as the driver reads it: the controller never takes the record itself but the access
// bits built from it, so its day count and first block stay whole (the blocks reach past 255).
struct TArveltShift {
    // False when the slot has no shift or the shift no weekzone. GenerateBank also clears it for
    // holiday shifts; such a record gets no access bits, and cards on it are left out.
    bool Written = false;
    double StartDate = 0;
    bool Holidays = false;
    // Length of the cycle in days, counted from StartDate; GenerateBank accepts only 1 and 7.
    int32_t Period = 0;
    // Index of the weekzone's first block in the bytes that GenerateWeekzones fills.
    int32_t FirstBlock = 0;
    // Lets GenerateBank compare the shift records of both doors as whole vectors.
    bool operator==(const TArveltShift&) const = default;
};

// A missing item or weekzone is no error: the default record comes back with Written false.
TArveltShift ShiftOf(const TShiftItem* item) {
    TArveltShift shift;
    const TWeekzone* weekzone = item ? item->GetWeekzone() : nullptr;
    if (!weekzone) return shift;
    shift.Written = true;
    shift.StartDate = item->GetStartDate();
    shift.Holidays = weekzone->GetIsHolidays();
    shift.Period = weekzone->GetRealDayCountWithoutHoliday();
    shift.FirstBlock = weekzone->GetWeekzoneIndex();
    return shift;
}

// The text must hold one %s for the controller's name; a null controller gives an empty name.
// ActivateCards catches this exception type and reports the table as full.
[[noreturn]] void RaiseForController(const char* text, const TController* controller) {
    throw EOMRemoteCallFailure(StrFormat(text, {controller ? controller->GetName() : std::string()}));
}

// The marked-byte mask of the image as the library takes it: a marked byte is written whole.
std::vector<uint8_t> UploadMask(TVexaDriverSpecific& map) {
    // The usage bytes run parallel to the image, so an offset into the mask is the same offset
    // into the image. UploadMemory depends on this when it cuts both into blocks.
    const uint8_t* usage = map.GetMemoryUsage(0);
    std::vector<uint8_t> mask(static_cast<std::size_t>(map.GetMemorySize()));
    std::transform(usage, usage + mask.size(), mask.begin(), [](uint8_t used) { return used ? 0xFF : 0x00; });
    return mask;
}

// Frees the image a single-card operation generated, whatever happens.
struct TImageRelease {
    TVexaDriverSpecific& Map;
    ~TImageRelease() { Map.FreeMemory(); }
};

} // namespace
} // namespace arvelt_driver

// ---- card iterator ----

TArveltCardIterator::TArveltCardIterator(std::span<uint8_t> banks, int32_t stride, int32_t usedSize,
                                         bool runOn, const TArveltKey& key, int32_t firstBank)
    : FBanks(banks), FStride(stride), FUsedSize(usedSize), FRunOn(runOn), FKey(key), FBank(firstBank) {
    // Next and GetEntryBytes compute offsets without further checks, so both banks must fit here.
    // The product is taken in 64 bits so that a large stride cannot overflow the comparison.
    if (static_cast<int64_t>(banks.size()) < 2LL * stride || usedSize > stride || firstBank < 0 ||
        firstBank > 1)
        throw EAssertionFailed("The card iterator needs both banks of the controller");
}

// The pointer is stored high byte first and marks the first byte after the last entry, counted
// from the start of its bank.
int32_t TArveltCardIterator::GetEndPointer(std::span<const uint8_t> banks, int32_t stride, int32_t usedSize,
                                           int32_t bank) {
    const std::size_t at = static_cast<std::size_t>(bank * stride + Arvelt::EndPointer);
    const int32_t value = banks[at] << 8 | banks[at + 1];
    // a pointer the controller could not have written is read as far as whole entries reach
    const int32_t inside = std::clamp(value, Arvelt::FirstEntry, usedSize);
    // Rounds down to a whole entry: with eight-byte entries, a pointer 20 bytes past FirstEntry
    // counts as 16. Two bytes of 0xFF are first clamped to the used size, so such a bank is read
    // as full.
    return inside - (inside - Arvelt::FirstEntry) % Arvelt::EntrySize;
}

// Changes the bytes only. In a generated image they must also be marked as used, which
// GenerateBanks does, or the upload leaves them out.
void TArveltCardIterator::SetEndPointer(std::span<uint8_t> banks, int32_t stride, int32_t bank,
                                        int32_t value) {
    const std::size_t at = static_cast<std::size_t>(bank * stride + Arvelt::EndPointer);
    banks[at] = static_cast<uint8_t>(value >> 8);
    banks[at + 1] = static_cast<uint8_t>(value);
}

// Valid only after Next has returned true, as FEntry is negative before that. The span views the
// caller's buffer, so writing to it changes the bank itself.
std::span<uint8_t> TArveltCardIterator::GetEntryBytes() const {
    return FBanks.subspan(static_cast<std::size_t>(FBank * FStride + FEntry), Arvelt::EntrySize);
}

// Finds the next entry with the key, going on behind the last one found, so repeated calls visit
// duplicates too. Searching for the empty key looks for a free slot and may change the buffer:
// when no free entry is left but the bank has room, the bank grows by one entry and its end
// pointer moves.
bool TArveltCardIterator::Next() {
    const bool empty = FKey == ArveltEmptyKey;
    for (;;) {
        const int32_t end = GetEndPointer(FBanks, FStride, FUsedSize, FBank);
        const int32_t start = FEntry < 0 ? Arvelt::FirstEntry : FEntry + Arvelt::EntrySize;
        for (int32_t entry = start; entry + Arvelt::EntrySize <= end; entry += Arvelt::EntrySize) {
            const uint8_t* bytes = FBanks.data() + FBank * FStride + entry;
            // Only the key is compared. The flags and access bits behind it play no part, so a
            // card is found whatever rights it has.
            if (std::equal(FKey.begin(), FKey.end(), bytes)) {
                FEntry = entry;
                return true;
            }
        }
        if (empty && end + Arvelt::EntrySize <= FUsedSize) {
            // room after the last entry: the bank grows by one empty entry
            std::fill_n(FBanks.begin() + FBank * FStride + end, Arvelt::EntrySize, Arvelt::EmptyByte);
            SetEndPointer(FBanks, FStride, FBank, end + Arvelt::EntrySize);
            FEntry = end;
            return true;
        }
        // Bank 1 is tried only when run-on is set and bank 0 has nothing more to give. For the
        // empty key this fills bank 0 before bank 1, the same order in which GenerateBank writes
        // cards.
        if (!FRunOn || FBank == 1) return false;
        FBank = 1;
        FEntry = -1;
    }
}

// ---- driver ----

TArveltBaseDriver::TArveltBaseDriver(const char* className, int32_t bankUsedSize, int32_t bankStride,
                                     int32_t cardLimit)
    : TVexaFullDriver(arvelt_driver::RowOf(className).Description, arvelt_driver::RowOf(className).TypeCode,
                      arvelt_driver::RowOf(className).TypeName, 2 * bankStride + Arvelt::ParameterBytes),
      FBankUsedSize(bankUsedSize), FBankStride(bankStride), FCardLimit(cardLimit) {
    // The image passed to the base class holds bank 0, bank 1 and then the parameters. Readers and
    // outputs come in twos because GenerateMemoryMapWithoutAccess uses one index for bank, reader
    // and output alike.
    FReadersCount = 2;
    FAccessPointsCount = 2;
    FInputsCount = 2;
    FOutputsCount = 2;
    FSectorSize = static_cast<int32_t>(Arvelt::SectorSize);
    // Matches TimezoneCount; GenerateBank ignores any time-zone index at or above that.
    FMaxTimezones = 14;
    FMaxWeekzones = 1792;
    FMaxWeekzoneBytes = 16384;
    FMaxShifts = 256;
    // Holidays have no place in the time-zone table, and GenerateBank gives shifts with holidays
    // no access.
    FMaxHolidays = 0;
    FMaxCards = cardLimit;
}

// Readers are set to the 26-bit type because MakeCardKey takes the card code in that form. A
// device that is not a controller is returned as the base class made it.
TDevice* TArveltBaseDriver::CreateDevice(const std::string& name, TPort* port, int32_t address,
                                         int32_t logicalId, int32_t version) {
    TDevice* device = TVexaFullDriver::CreateDevice(name, port, address, logicalId, version);
    if (auto* controller = dynamic_cast<TController*>(device))
        for (int32_t r = 0; r < std::min(controller->GetReadersCount(), 2); ++r)
            controller->GetReaders(r)->SetReaderType(rt26Bit);
    return device;
}

// Inputs count from 0 but their captions from 1, so index 1 reads "Sensor 2". An index outside 0
// and 1 gives an empty caption.
std::string TArveltBaseDriver::GetInputCaption(int32_t index) const {
    if (index < 0 || index > 1) return {};
    return std::string(arvelt_driver::SensorCaption) + " " + std::to_string(index + 1);
}

std::string TArveltBaseDriver::GetOutputCaption(int32_t index) const {
    if (index == 0) return "K9.1-3 NC/COM/NO";
    if (index == 1) return "K9.4-6 NC/COM/NO";
    return {};
}

// Looks at reader 0 only and follows its access point to the door. Null means that there is no
// reader, no access point, no door or a door of another type; callers use the result as a yes or
// no as well.
TPhysicalDoor* TArveltBaseDriver::GetTwoSidedDoor(TController* controller) {
    if (!controller || controller->GetReadersCount() < 1) return nullptr;
    TPhysicalAccessPoint* point = controller->GetReaders(0)->GetAccessPoint();
    TPhysicalDoor* door = point ? point->GetPhysicalDoor() : nullptr;
    return door && door->GetDoorType() == dtTwoSided ? door : nullptr;
}

// True when both banks form one card list. The whole card limit then applies to that list;
// otherwise each bank has half the limit and a list of its own.
bool TArveltBaseDriver::Overflows(TController* controller) const {
    return !FSplitByBarrierConfirmation && GetTwoSidedDoor(controller) != nullptr;
}

// The last six digits of the code fill bytes 3 to 5, and bytes 0 to 2 stay zero: of a code ending
// in AB34CD only those digits count, so codes that differ further left share a key. A null card or
// a shorter code leaves the whole key zero.
TArveltKey TArveltBaseDriver::MakeCardKey(const TCard* card) {
    TArveltKey key{};
    const std::string code = card ? card->GetCardCodeForReaderType(rt26Bit) : std::string();
    if (code.size() < 6) return key;
    HexToByteArray(std::string_view(code).substr(code.size() - 6), std::span(key).subspan(3), 2);
    return key;
}

// Byte 0 holds the weekdays with Monday in bit 0. Weekdays 0x1F with the bytes 8, 30, 17, 45 give
// 1F 08 30 17 45 00 00 00, Monday to Friday. An entry whose weekdays are 0 counts as unused in
// ActivateCards.
std::array<uint8_t, Arvelt::EntrySize>
TArveltBaseDriver::MakeTimezoneEntry(uint8_t weekdays, std::span<const uint8_t, 4> timezone) {
    using arvelt_driver::Bcd;
    return {weekdays, Bcd(timezone[0]), Bcd(timezone[1]), Bcd(timezone[2]), Bcd(timezone[3]), 0, 0, 0};
}

// Without loadAccess the end pointers are not generated, so UploadMemory does not regard the image
// as whole and a missing copy is not created from it.
void TArveltBaseDriver::GenerateMemoryMap(TDevice* device, bool loadAccess) {
    // The controllers have no memory header: the full driver's header writers would land in bank 0.
    GenerateMemoryMapWithoutAccess(device);
    if (loadAccess) GenerateMemoryMapWithAccess(device);
}

void TArveltBaseDriver::GenerateMemoryMapWithoutAccess(TDevice* device) {
    using namespace arvelt_driver;
    auto* controller = dynamic_cast<TController*>(device);
    if (!controller) return;
    TVexaDriverSpecific& map = GetVexaMap(device);
    const int32_t parameters = 2 * FBankStride;
    // Written as 0 first, so that switching reactions off, or removing the last one, also reaches
    // the controller.
    map.SetMemoryMapBytes(parameters + Arvelt::ReactionsEnabled, 0);
    TModelSet* reactions = controller->GetReactions();
    if (controller->GetReactionsEnabled() && reactions && reactions->GetCount() > 0) {
        map.SetMemoryMapBytes(parameters + Arvelt::ReactionsEnabled, 1);
        // Gives each event a default before the reactions are filled in; events without a reaction
        // keep 255 as action and 0 as time.
        map.FillMemory(parameters + Arvelt::ReactionActions, Arvelt::ReactionEvents, 255);
        map.FillMemory(parameters + Arvelt::ReactionTimes, Arvelt::ReactionEvents, 0);
        for (int32_t i = 0; i < reactions->GetCount(); ++i) {
            const auto* reaction = reactions->GetItemsAs<TArveltReaction>(i);
            if (!reaction) continue;
            const int32_t event = reaction->GetEventIndex();
            // The event index is an offset into both tables, so one outside them must be dropped.
            // Of two reactions to the same event, the later one wins.
            if (event < 0 || event >= Arvelt::ReactionEvents) continue;
            // The action byte joins the output number, 8, and 16 for a nonzero action: output 1
            // with an action gives 1 | 8 | 16 = 25, output 0 without one gives 8.
            if (reaction->GetOutputIndex() != ReactionOutputSpecial) {
                map.SetMemoryMapBytes(parameters + Arvelt::ReactionActions + event,
                                      static_cast<uint8_t>(reaction->GetOutputIndex() | 8 |
                                                           (reaction->GetActionIndex() != 0 ? 16 : 0)));
                map.SetMemoryMapBytes(parameters + Arvelt::ReactionTimes + event,
                                      Clamp255(reaction->GetTime()));
            } else if (device->GetTypeCode() == K80TypeCode) {
                // Here the time byte carries the choice of action instead of a duration. Other
                // device types keep the defaults for a reaction with this output.
                map.SetMemoryMapBytes(parameters + Arvelt::ReactionActions + event, 115);
                map.SetMemoryMapBytes(parameters + Arvelt::ReactionTimes + event,
                                      reaction->GetActionIndex() != 0 ? 85 : 170);
            }
        }
    }
    // With the split, the banks separate cards by barrier confirmation and not by side, so the
    // per-side door settings below are not written.
    if (FSplitByBarrierConfirmation) return;
    const int32_t readers = std::min(controller->GetReadersCount(), 2);
    for (int32_t b = 0; b < readers; ++b) {
        const int32_t side = b * FBankStride;
        // The zeros come first because the loop may go on early: a reader without a door, or a
        // time that is not controlled, then leaves its setting at 0 and not at an earlier value.
        map.SetMemoryMapBytes(side + Arvelt::RelayImpulse, 0);
        map.SetMemoryMapBytes(side + Arvelt::OpenTime, 0);
        map.SetMemoryMapBytes(side + Arvelt::ClosingTime, 0);
        map.SetMemoryMapBytes(side + Arvelt::SideMarker, 1);
        map.SetMemoryMapBytes(parameters + Arvelt::RelayTimeout, 0);
        TPhysicalAccessPoint* point = controller->GetReaders(b)->GetAccessPoint();
        if (!point || !point->GetPhysicalDoor()) continue;
        if (point->GetIsControlOpenTime())
            map.SetMemoryMapBytes(side + Arvelt::OpenTime, Clamp255(point->GetOpenTime()));
        if (point->GetIsControlClosingTime())
            map.SetMemoryMapBytes(side + Arvelt::ClosingTime, Clamp255(point->GetClosingTime()));
        if (b >= controller->GetOutputsCount()) continue;
        const TOutput* output = controller->GetOutputs(b);
        // The impulse is taken only from an output used as a lock; any other use leaves it at 0.
        if (output->GetUsage() == ouLock)
            map.SetMemoryMapBytes(side + Arvelt::RelayImpulse, Clamp255(output->GetImpulseDuration()));
        map.SetMemoryMapBytes(parameters + Arvelt::RelayTimeout, Clamp255(output->GetRelayTimeout()));
    }
}

void TArveltBaseDriver::GenerateMemoryMapWithAccess(TDevice* device) {
    auto* controller = dynamic_cast<TController*>(device);
    if (!controller) return;
    // Temporary cards share the banks with the permanent ones and differ only by FlagTemporary, so
    // they get no number of places of their own.
    if (controller->GetMaximalTemporaryCardCount() != 0) controller->SetMaximalTemporaryCardCount(0);
    // Must be reset before GenerateBanks, because GenerateBank adds its cards to this count for
    // each bank it writes.
    controller->SetLoadedCardCount(0);
    std::unique_ptr<TDriverAccess> access = CreateDriverAccess(device, nullptr, false, false);
    GenerateBanks(controller, *access, true);
}

// Serves both the full load and ActivateCards. The latter passes countLoaded as false, so that a
// few cards do not change the controller's number of loaded cards. The map's memory must be
// initialised beforehand.
void TArveltBaseDriver::GenerateBanks(TController* controller, TDriverAccess& access, bool countLoaded) {
    using namespace arvelt_driver;
    TVexaDriverSpecific& map = GetVexaMap(controller);
    TPhysicalDoor* twoSided = GetTwoSidedDoor(controller);
    const bool antipassback = twoSided && twoSided->GetAntipassback() != apbNone;
    const bool overflow = Overflows(controller);

    TWeekzoneList& weekzones = access.GetWeekzoneList();
    if (weekzones.GetIntervalsPerDay() > Arvelt::TimezoneEntries)
        RaiseTableLimit(STimezonesLimitExceeded, controller, Arvelt::TimezoneEntries);
    // A byte of 0xFF means no time zone, so blocks that are not filled give no access. The lower
    // bound of 0 keeps a negative count from turning into a huge size.
    std::vector<uint8_t> weekzoneBytes(
        static_cast<std::size_t>(std::max(weekzones.GetElementaryBlocksCount(), 0)) *
            static_cast<std::size_t>(std::max(weekzones.GetBlockSize(), 0)),
        0xFF);
    const double today = Today();
    // The start date is the Sunday before the current Monday: on a Wednesday 3 days are taken off,
    // on a Sunday 7.
    weekzones.GenerateWeekzones(today - IsoDayOfWeek(today), weekzoneBytes);

    const std::span<uint8_t> image(map.GetMemoryMap(0), static_cast<std::size_t>(2 * FBankStride));
    // Both banks start out empty, which matters for bank 1 when one list fits into bank 0: nothing
    // sets its pointer later. SetEndPointer writes straight into the bytes, so they are marked
    // here to be uploaded.
    for (int32_t b = 0; b < 2; ++b) {
        TArveltCardIterator::SetEndPointer(image, FBankStride, b, Arvelt::FirstEntry);
        map.MarkMemoryAsUsed(b * FBankStride + Arvelt::EndPointer, 2, 1);
    }
    std::vector<uint8_t> bits;
    int32_t cursorBank = 0;
    int32_t cursor = Arvelt::FirstEntry;
    for (int32_t c = 0; c < 2; ++c) {
        // Separate lists start at the top of their own bank. With overflow there is one call only,
        // which moves the cursor from bank 0 into bank 1 itself.
        if (!overflow) {
            cursorBank = c;
            cursor = Arvelt::FirstEntry;
        }
        GenerateBank(controller, access, weekzoneBytes, c, overflow, antipassback, countLoaded, bits,
                     cursorBank, cursor);
        // The access bits of the cards in bank 1 number the entries of bank 0's table, so bank 1
        // needs the same table. With overflow the first call has already placed the cards of both
        // banks.
        if (c == 0 && (twoSided || FSplitByBarrierConfirmation)) {
            map.WriteMemory(FBankStride + Arvelt::TimezoneTable,
                            std::span<const uint8_t>(map.GetMemoryMap(Arvelt::TimezoneTable),
                                                     Arvelt::TimezoneEntries * Arvelt::EntrySize));
            if (overflow) break;
        }
    }
    map.SetMemoryMapBytes(2 * FBankStride + Arvelt::Antipassback, antipassback ? Arvelt::AntipassbackOn : 0);
}

// Turns the shifts of one door into a time-zone table and one access byte per shift, then writes
// the cards with those bytes. The bits are passed in by reference because bank 1 reuses those of
// bank 0 whenever it takes over bank 0's table. The cursor goes back to the caller the same way.
void TArveltBaseDriver::GenerateBank(TController* controller, TDriverAccess& access,
                                     std::span<const uint8_t> weekzoneBytes, int32_t bank, bool overflow,
                                     bool antipassback, bool countLoaded, std::vector<uint8_t>& bits,
                                     int32_t& cursorBank, int32_t& cursor) {
    using namespace arvelt_driver;
    TVexaDriverSpecific& map = GetVexaMap(controller);
    const bool twoSided = GetTwoSidedDoor(controller) != nullptr;
    const int32_t shifts = std::min(access.GetShiftList().GetCount(), ShiftSlots);
    auto prepare = [&](int32_t doorIndex) {
        std::vector<TArveltShift> records(static_cast<std::size_t>(shifts));
        for (int32_t s = 0; s < shifts; ++s)
            records[static_cast<std::size_t>(s)] = ShiftOf(access.GetShiftRecordItem(doorIndex, s));
        return records;
    };
    std::vector<TArveltShift> records = prepare(bank);
    // One list serves entrance and exit alike, so the shifts of both doors must agree. They are
    // compared before holiday shifts are cleared below, so a difference in the holiday setting
    // counts too.
    if (bank == 0 && overflow && records != prepare(1)) RaiseForController(SArveltAccessDiffers, controller);
    if (bank == 0 || !twoSided) {
        for (TArveltShift& record : records) {
            // a shift with holidays gives no access here
            if (record.Holidays) record.Written = false;
            // A table entry knows only weekdays. A cycle of one day or of seven repeats with the
            // week; one of three days would fall on other weekdays each week and cannot be
            // expressed.
            if (record.Written && record.Period != 1 && record.Period != 7)
                RaiseForController(SArveltSchedulesNotSupported, controller);
        }
    }
    if (bank == 0 || (!twoSided && !FSplitByBarrierConfirmation)) {
        // Each shift's access as (time zone, weekdays) pairs, each distinct pair one table entry.
        TWeekzoneList& weekzones = access.GetWeekzoneList();
        const int32_t perDay = weekzones.GetIntervalsPerDay();
        const int32_t days = weekzones.GetDaysPerWeek();
        const TTimezoneList& timezones = access.GetTimezoneList();
        std::vector<std::pair<int32_t, uint8_t>> entries;
        // One byte per shift, where bit j grants the times of table entry j. A shift whose byte
        // stays 0 gives no access.
        bits.assign(static_cast<std::size_t>(shifts), 0);
        for (int32_t s = 0; s < shifts; ++s) {
            const TArveltShift& record = records[static_cast<std::size_t>(s)];
            if (!record.Written) continue;
            const int32_t period = record.Period, firstBlock = record.FirstBlock;
            std::array<uint8_t, TimezoneCount> used{};
            // A one-day period holds on all weekdays. A seven-day period starts at the weekday of
            // its start date: Wednesday is 1 << 2 = 0x04, and the next day moves on to 0x08.
            uint8_t dayBit = period == 1 ? uint8_t{0x7F}
                                         : static_cast<uint8_t>(1u << (IsoDayOfWeek(record.StartDate) - 1));
            // The test for days keeps the division and remainder below from dividing by zero.
            for (int32_t d = 0; d < period && days > 0; ++d) {
                const int32_t block = firstBlock + d / days, column = d % days;
                for (int32_t k = 0; k < perDay; ++k) {
                    // The bytes lie row by row, one row per interval and one column per day. With
                    // 4 intervals and 7 days, block 2, interval 1 and column 3 give (2 * 4 + 1) *
                    // 7 + 3 = 66.
                    const std::size_t at = static_cast<std::size_t>((block * perDay + k) * days + column);
                    if (at >= weekzoneBytes.size()) continue;
                    const uint8_t timezone = weekzoneBytes[at];
                    // Collects the weekdays on which each time zone applies, so one zone used on
                    // several days needs one entry and not several.
                    if (timezone != 255 && timezone < TimezoneCount) used[timezone] |= dayBit;
                }
                dayBit = NextDayBit(dayBit);
            }
            for (int32_t t = 0; t < TimezoneCount; ++t) {
                if (used[static_cast<std::size_t>(t)] == 0) continue;
                const std::pair<int32_t, uint8_t> pair{t, used[static_cast<std::size_t>(t)]};
                // Equal pairs are shared between shifts. Zone 2 on Monday to Friday and zone 5 on
                // Saturday are the pairs (2, 0x1F) and (5, 0x20); as entries 0 and 1 they give the
                // shift the bits 0x03.
                auto it = std::find(entries.begin(), entries.end(), pair);
                if (it == entries.end()) {
                    // Checked before the insertion, so an entry's number stays within the table
                    // and its bit within the access byte.
                    if (static_cast<int32_t>(entries.size()) == Arvelt::TimezoneEntries)
                        RaiseTableLimit(STimezonesLimitExceeded, controller, Arvelt::TimezoneEntries);
                    it = entries.insert(entries.end(), pair);
                }
                bits[static_cast<std::size_t>(s)] |= static_cast<uint8_t>(1u << (it - entries.begin()));
            }
        }
        // Entries left over stay zero and are written as well, so none from an earlier load
        // remains in force.
        std::array<uint8_t, Arvelt::TimezoneEntries * Arvelt::EntrySize> table{};
        for (std::size_t j = 0; j < entries.size(); ++j) {
            const auto entry = MakeTimezoneEntry(
                entries[j].second,
                std::span<const uint8_t, 4>(timezones.GetTimezones(entries[j].first).Bytes));
            std::copy(entry.begin(), entry.end(),
                      table.begin() + static_cast<std::ptrdiff_t>(j * Arvelt::EntrySize));
        }
        map.WriteMemory(bank * FBankStride + Arvelt::TimezoneTable, table);
    } else {
        map.WriteMemory(bank * FBankStride + Arvelt::TimezoneTable,
                        std::span<const uint8_t>(map.GetMemoryMap(Arvelt::TimezoneTable),
                                                 Arvelt::TimezoneEntries * Arvelt::EntrySize));
    }

    // Two passes over the permanent, then the temporary cards: the first counts, the second writes.
    const int32_t limit = overflow ? FCardLimit : FCardLimit / 2;
    // Counts the cards of both lists that pass the tests below for this bank. Both passes apply
    // the same tests, so the second writes as many as the first counted.
    int32_t count = 0;
    bool pinPlaced = false;
    for (int32_t pass = 0; pass < 2; ++pass) {
        for (TddCardList* list : {&access.GetCardList(), &access.GetTemporaryCardList()}) {
            const bool temporary = list == &access.GetTemporaryCardList();
            for (int32_t i = 0; i < list->GetCount(); ++i) {
                const TddCard* dd = list->GetCards(i);
                TCard* card = dd->GetCard();
                const TShift* shift = dd->GetShift();
                if (!card || !shift) continue;
                // Cards that need confirmation at the barrier go to bank 1, all others to bank 0.
                if (FSplitByBarrierConfirmation && (card->GetConfirmationOfOpeningBarrier() ? 1 : 0) != bank)
                    continue;
                const int32_t s = shift->GetShiftListIndex();
                // A card whose shift gives no access is left out and uses up no place. This also
                // keeps the index within the bits.
                if (s < 0 || s >= static_cast<int32_t>(bits.size()) || bits[static_cast<std::size_t>(s)] == 0)
                    continue;
                if (pass == 0) {
                    ++count;
                    continue;
                }
                // Checks the bytes of the bank, apart from the card limit tested after the first
                // pass. Only a list that may overflow and is still in bank 0 can go on.
                if (cursor + Arvelt::EntrySize > FBankUsedSize) {
                    if (!overflow || cursorBank == 1)
                        throw EOMRemoteCallFailure(
                            StrFormat(SPermanentCardsLimitExceeded,
                                      {controller->GetName(), std::to_string(count), std::to_string(limit)}));
                    // Bank 0 must be closed before the cursor moves: the pointer written at the
                    // end of this method goes only to the bank where the last card landed.
                    TArveltCardIterator::SetEndPointer(std::span(map.GetMemoryMap(0), 2 * FBankStride),
                                                       FBankStride, 0, cursor);
                    cursorBank = 1;
                    cursor = Arvelt::FirstEntry;
                }
                const TArveltKey key = MakeCardKey(card);
                uint8_t accessBits = bits[static_cast<std::size_t>(s)];
                // VIP comes first and the blocked state second, so a blocked or lost VIP card ends
                // with no access. Its entry is still stored, with 0 as access byte.
                if (card->GetVIP()) accessBits = Arvelt::AlwaysAccess;
                if (card->GetCardType() == ctBlocked || card->GetCardType() == ctLost) accessBits = 0;
                // Antipassback can be switched off for a single card; the temporary flag follows
                // from the list in which the card was found.
                const uint8_t flags = static_cast<uint8_t>(
                    (antipassback && !card->GetAntipassbackDisabled() ? Arvelt::FlagAntipassback : 0) |
                    (temporary ? Arvelt::FlagTemporary : 0));
                const std::array<uint8_t, Arvelt::EntrySize> entry = {key[0], key[1], key[2], key[3],
                                                                      key[4], key[5], flags,  accessBits};
                map.WriteMemory(cursorBank * FBankStride + cursor, entry);
                cursor += Arvelt::EntrySize;
                if (card->HasPIN()) pinPlaced = true;
            }
        }
        if (pass == 0) {
            if (count > limit)
                throw EOMRemoteCallFailure(
                    StrFormat(SPermanentCardsLimitExceeded,
                              {controller->GetName(), std::to_string(count), std::to_string(limit)}));
            if (countLoaded) controller->SetLoadedCardCount(controller->GetLoadedCardCount() + count);
        }
    }
    // Traced once per call, not once per card.
    if (pinPlaced) Trace(StrFormat(SArveltPinIgnored, {controller->GetName()}), tlInformation);
    TArveltCardIterator::SetEndPointer(std::span(map.GetMemoryMap(0), 2 * FBankStride), FBankStride,
                                       cursorBank, cursor);
}

// Cuts the generated image into blocks, each pairing an offset in the image with an address in the
// controller. The settings go first, then the banks without their end pointers, then the pointers.
// The mask decides which bytes are written, so settings that were not generated stay unmarked.
void TArveltBaseDriver::UploadMemory(TDevice* device, int32_t retryCount,
                                     std::function<void(TDevice*, bool)> finished) {
    using namespace arvelt_driver;
    TVexaDriverSpecific& map = GetVexaMap(device);
    TQhxConnectionManager& manager = RequiredQhxConnectionManager();
    auto parameter = std::make_shared<TECMUploadMemoryParameterArvelt>(device, retryCount, Arvelt::PageSize);
    std::vector<uint8_t> mask = UploadMask(map);
    const uint8_t* image = map.GetMemoryHeader();
    const int32_t parameters = 2 * FBankStride;
    auto add = [&](int32_t offset, uint32_t address, int32_t size) {
        parameter->AddBlock(image + offset, mask.data() + offset, address, static_cast<uint32_t>(size),
                            Arvelt::SectorSize);
    };
    add(parameters + Arvelt::ReactionsEnabled, Arvelt::ReactionsEnabledAddress, 1);
    add(parameters + Arvelt::RelayTimeout, Arvelt::RelayTimeoutAddress, 1);
    add(parameters + Arvelt::ReactionActions, Arvelt::ReactionActionsAddress, Arvelt::ReactionEvents);
    add(parameters + Arvelt::ReactionTimes, Arvelt::ReactionTimesAddress, Arvelt::ReactionEvents);
    add(parameters + Arvelt::Antipassback, Arvelt::AntipassbackAddress, 1);
    // The end pointers go last: the entries they point over must be there first.
    std::array<std::array<uint8_t, 2>, 2> pointerMask{};
    for (int32_t b = 0; b < 2; ++b) {
        // Clears the pointers' marks while the banks are added, so these blocks leave them out.
        // The marks are saved first and put back below, as the pointers' own blocks need them.
        uint8_t* at = mask.data() + b * FBankStride + Arvelt::EndPointer;
        pointerMask[static_cast<std::size_t>(b)] = {at[0], at[1]};
        at[0] = at[1] = 0;
    }
    for (int32_t b = 0; b < 2; ++b)
        add(b * FBankStride, ArveltBankAddresses[static_cast<std::size_t>(b)], FBankUsedSize);
    for (int32_t b = 0; b < 2; ++b) {
        uint8_t* at = mask.data() + b * FBankStride + Arvelt::EndPointer;
        at[0] = pointerMask[static_cast<std::size_t>(b)][0];
        at[1] = pointerMask[static_cast<std::size_t>(b)][1];
    }
    // Stays true only if the pointers of both banks were generated, that is, if the image includes
    // the access data. UploadCompleted starts a new copy only from such an image.
    parameter->WholeImage = true;
    for (int32_t b = 0; b < 2; ++b) {
        const int32_t offset = b * FBankStride + Arvelt::EndPointer;
        parameter->WholeImage = parameter->WholeImage && mask[static_cast<std::size_t>(offset)] != 0 &&
                                mask[static_cast<std::size_t>(offset + 1)] != 0;
        add(offset, ArveltBankAddresses[static_cast<std::size_t>(b)] + Arvelt::EndPointer, 2);
    }
    add(parameters + Arvelt::PassageLimits, Arvelt::PassageLimitsAddress, 4);
    parameter->OnFinished = std::move(finished);
    // The callback runs when the upload ends and holds a bare pointer to the driver, which must
    // live until then.
    parameter->OnJobFinished = [this](TECMUploadMemoryParameter& sender, bool success) {
        UploadCompleted(sender, success);
    };
    manager.Tables().UploadMemoryEx(std::move(parameter));
}

std::vector<uint8_t> TArveltBaseDriver::GetBanksCopy(TDevice* device) const {
    auto* specific =
        device ? dynamic_cast<TControllerDriverSpecific*>(device->GetDriverSpecificInfo()) : nullptr;
    TByteDynArray copy;
    if (specific) specific->GetBlobData(copy);
    // A copy of another size was not stored for this bank layout and would put later offsets out
    // of range. It counts as no copy, and callers then ask for a full load.
    if (copy.size() != static_cast<std::size_t>(2 * FBankStride)) copy.clear();
    return copy;
}

// Replaces the whole stored copy; a device without driver data is silently left alone.
void TArveltBaseDriver::StoreCopy(TDevice* device, const std::vector<uint8_t>& copy) {
    auto* specific =
        device ? dynamic_cast<TControllerDriverSpecific*>(device->GetDriverSpecificInfo()) : nullptr;
    if (specific) TBlob::SetFieldBlobData(*specific, _ControllerDriverSpecific_BlobId, copy);
}

void TArveltBaseDriver::ActivateCards(TDevice* device, const TCardActivationParameter& parameter,
                                      TCardOperationFinished finished, int32_t& count) {
    ActivateCards(device, parameter, count, std::move(finished));
}

// Grants or withdraws the given cards by changing single entries. On return, count is the number
// of results the handler gets: those reported at once and, if an upload was queued, the one from
// UploadCompleted. A device that is no controller gives 0 and no report.
void TArveltBaseDriver::ActivateCards(TDevice* device, const TCardActivationParameter& parameter,
                                      int32_t& count, TTemporaryCardHandler handler) {
    using namespace arvelt_driver;
    count = 0;
    auto report = [&](TCard* card, bool success, TCallFailType kind) {
        // Counted even without a handler, so the number does not depend on whether one was passed.
        ++count;
        if (handler) handler(device, card, success, kind);
    };
    auto* controller = dynamic_cast<TController*>(device);
    if (!controller) return;
    // before anything changes: the copy must not take entries that are never sent
    TQhxConnectionManager& manager = RequiredQhxConnectionManager();
    std::vector<uint8_t> copy = GetBanksCopy(device);
    if (copy.empty()) {
        report(nullptr, false, ccftUploadRequired);
        return;
    }
    TVexaDriverSpecific& map = GetVexaMap(device);
    map.InitMemory();
    // Declared right after the memory is set up, so each return below frees it, including the one
    // after a failure.
    TImageRelease release{map};
    try {
        // The controller's whole time-zone tables, but only these cards: their entries are those a full
        // load would write, at a cost that does not grow with the site.
        std::unique_ptr<TDriverAccess> access = MakeDriverAccess(device, false, false, &parameter.GetCards());
        GenerateBanks(controller, *access, false);
    } catch (const EOMRemoteCallFailure& failure) {
        // The configuration no longer fits the controller: a full load will say why.
        Trace(failure.what(), tlError);
        report(nullptr, false, ccftTableFull);
        return;
    }
    // Both banks lie at the start of the map, and GetBanksCopy returns exactly their size or
    // nothing, so offsets fit image and copy alike.
    const std::span<uint8_t> image(map.GetMemoryMap(0), copy.size());
    const bool overflow = Overflows(controller);
    // With overflow one search from bank 0 runs on into bank 1, so starting a second one there
    // would treat the card twice.
    const std::vector<int32_t> banks = overflow ? std::vector<int32_t>{0} : std::vector<int32_t>{0, 1};

    // The bits of the new time-zone entries as the copy's table numbers them (-1: the copy lacks it).
    std::array<std::array<int32_t, Arvelt::TimezoneEntries>, 2> bitMap{};
    for (int32_t b : banks) {
        auto& bankMap = bitMap[static_cast<std::size_t>(b)];
        bankMap.fill(-1);
        for (int32_t j = 0; j < Arvelt::TimezoneEntries; ++j) {
            const uint8_t* entry =
                image.data() + b * FBankStride + Arvelt::TimezoneTable + j * Arvelt::EntrySize;
            // No weekdays means an unused entry; its number stays at -1.
            if (entry[0] == 0) continue;
            // The image numbers its entries afresh and may not agree with the controller. If entry
            // 0 of the image equals entry 3 of the copy, a card's access bits 0x01 are sent as
            // 0x08.
            for (int32_t k = 0; k < Arvelt::TimezoneEntries; ++k)
                if (std::equal(entry, entry + Arvelt::EntrySize,
                               copy.data() + b * FBankStride + Arvelt::TimezoneTable +
                                   k * Arvelt::EntrySize)) {
                    bankMap[static_cast<std::size_t>(j)] = k;
                    break;
                }
        }
    }
    auto mapBits = [&](int32_t bank, uint8_t bits) -> uint8_t {
        // This value is a mark of its own and not a set of entry numbers, so it must not be
        // translated.
        if (bits == Arvelt::AlwaysAccess) return bits;
        uint8_t mapped = 0;
        for (int32_t j = 0; j < Arvelt::TimezoneEntries; ++j) {
            if ((bits & (1u << j)) == 0) continue;
            const int32_t k = bitMap[static_cast<std::size_t>(bank)][static_cast<std::size_t>(j)];
            // One missing entry voids the whole result, so that a card never gets only part of its
            // times. The caller sees nonzero bits turn into 0 and asks for a full load.
            if (k < 0) return 0;
            mapped = static_cast<uint8_t>(mapped | (1u << k));
        }
        return mapped;
    };

    const std::span<uint8_t> banksCopy(copy);
    // Kept to see later which banks have grown, since a search for a free slot may move the end
    // pointer in the copy.
    std::array<int32_t, 2> endsBefore{};
    for (int32_t b = 0; b < 2; ++b)
        endsBefore[static_cast<std::size_t>(b)] =
            TArveltCardIterator::GetEndPointer(banksCopy, FBankStride, FBankUsedSize, b);
    auto upload = std::make_shared<TECMUploadMemoryParameterArvelt>(device, Arvelt::SingleEntryRetries,
                                                                    Arvelt::PageSize);
    const std::array<uint8_t, Arvelt::EntrySize> fullMask = {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF};
    for (TCard* card : parameter.GetCards()) {
        const TArveltKey key = MakeCardKey(card);
        for (int32_t b : banks) {
            std::array<uint8_t, Arvelt::EntrySize> entry{};
            uint32_t address = 0;
            TArveltCardIterator inImage(image, FBankStride, FBankUsedSize, overflow, key, b);
            TArveltCardIterator inCopy(banksCopy, FBankStride, FBankUsedSize, overflow, key, b);
            // The image holds only the cards passed in, so a hit means that this card has access
            // in this bank and its entry must be written. No hit means that an entry it may still
            // have must go.
            if (inImage.Next()) {
                const std::span<uint8_t> generated = inImage.GetEntryBytes();
                std::copy(generated.begin(), generated.end(), entry.begin());
                const uint8_t mapped = mapBits(b, entry[7]);
                if (entry[7] != 0 && mapped == 0) {
                    report(nullptr, false, ccftUploadRequired);
                    continue;
                }
                entry[7] = mapped;
                // An entry the card already has is overwritten in place, which avoids duplicates.
                // Only otherwise is a free slot taken, or one added at the end.
                TArveltCardIterator slot = inCopy;
                if (!slot.Next()) {
                    slot = TArveltCardIterator(banksCopy, FBankStride, FBankUsedSize, overflow,
                                               ArveltEmptyKey, b);
                    if (!slot.Next()) {
                        report(nullptr, false, ccftTableFull);
                        continue;
                    }
                }
                std::copy(entry.begin(), entry.end(), slot.GetEntryBytes().begin());
                address = slot.GetAddress();
            } else {
                // The card has no access and no entry here, so there is nothing to send or report.
                if (!inCopy.Next()) continue;
                // A cleared entry matches the empty key, so the next card can take its slot. The
                // end pointer stays where it is.
                entry.fill(Arvelt::EmptyByte);
                std::copy(entry.begin(), entry.end(), inCopy.GetEntryBytes().begin());
                address = inCopy.GetAddress();
            }
            upload->AddBlock(entry.data(), fullMask.data(), address, Arvelt::EntrySize, Arvelt::SectorSize);
            // Success here means that the entry is prepared. It is reported for each bank, so a
            // card with entries in both banks counts twice; whether the upload succeeded follows
            // later from UploadCompleted.
            report(card, true, ccftNone);
        }
    }
    // Comes after all entries, so the controller's pointer never covers a slot that has not been
    // sent. A bank that did not grow needs no block.
    for (int32_t b = 0; b < 2; ++b) {
        if (TArveltCardIterator::GetEndPointer(banksCopy, FBankStride, FBankUsedSize, b) ==
            endsBefore[static_cast<std::size_t>(b)])
            continue;
        upload->AddBlock(copy.data() + b * FBankStride + Arvelt::EndPointer, fullMask.data(),
                         ArveltBankAddresses[static_cast<std::size_t>(b)] + Arvelt::EndPointer, 2,
                         Arvelt::SectorSize);
    }
    if (upload->GetBlocks().empty()) return;
    // The copy takes the entries now: a load queued after this one finds their slots taken. A failed
    // upload drops the copy (UploadCompleted), and the controller is then loaded in full.
    StoreCopy(device, copy);
    upload->Handler = std::move(handler);
    upload->OnJobFinished = [this](TECMUploadMemoryParameter& sender, bool success) {
        UploadCompleted(sender, success);
    };
    // Stands for the result that UploadCompleted gives the handler once the upload has ended.
    ++count;
    manager.Tables().UploadMemoryEx(std::move(upload));
}

// Clears the card's entries in both banks. True means that the handler, if there is one, gets a
// result, at once when no copy exists and otherwise after the upload; false means that the copy
// holds no entry for the card and nothing was sent.
bool TArveltBaseDriver::DeactivateCard(TDevice* device, TCard* card, TTemporaryCardHandler handler) {
    using namespace arvelt_driver;
    TQhxConnectionManager& manager = RequiredQhxConnectionManager();
    std::vector<uint8_t> copy = GetBanksCopy(device);
    if (copy.empty()) {
        if (handler) handler(device, card, false, ccftUploadRequired);
        return true;
    }
    auto upload = std::make_shared<TECMUploadMemoryParameterArvelt>(device, Arvelt::SingleEntryRetries,
                                                                    Arvelt::PageSize);
    const std::array<uint8_t, Arvelt::EntrySize> empty = {0x55, 0x55, 0x55, 0x55, 0x55, 0x55, 0x55, 0x55};
    const std::array<uint8_t, Arvelt::EntrySize> fullMask = {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF};
    // Run-on is set whatever the bank layout, so the search goes through bank 1 after bank 0. The
    // entries are changed in the copy itself.
    TArveltCardIterator entries(copy, FBankStride, FBankUsedSize, true, MakeCardKey(card));
    // Clearing an entry does not disturb the search, which goes on behind it. All duplicates are
    // removed, and the freed slots can be used again by ActivateCards.
    while (entries.Next()) {
        std::copy(empty.begin(), empty.end(), entries.GetEntryBytes().begin());
        upload->AddBlock(empty.data(), fullMask.data(), entries.GetAddress(), Arvelt::EntrySize,
                         Arvelt::SectorSize);
    }
    // Nothing to remove: no operation was started, and no result will come.
    if (upload->GetBlocks().empty()) return false;
    // Stored before the upload is queued, so that a later operation already sees the slots as
    // free.
    StoreCopy(device, copy);
    // Passed on to the handler by UploadCompleted, so the caller learns which card the result
    // belongs to.
    upload->Card = card;
    upload->Handler = std::move(handler);
    upload->OnJobFinished = [this](TECMUploadMemoryParameter& sender, bool success) {
        UploadCompleted(sender, success);
    };
    manager.Tables().UploadMemoryEx(std::move(upload));
    return true;
}

// Brings the stored copy in line with the upload's outcome and then calls the handler. The full
// load, ActivateCards and DeactivateCard all end here.
void TArveltBaseDriver::UploadCompleted(TECMUploadMemoryParameter& parameter, bool success) {
    auto* arvelt = dynamic_cast<TECMUploadMemoryParameterArvelt*>(&parameter);
    TDevice* device = parameter.GetDevice();
    RunInHookTransaction(
        [&] {
            // The device may have become unavailable while the upload was running. The copy is
            // then left alone, but the handler below is still called.
            if (!CheckDeviceAvailability(device)) return;
            auto* specific = dynamic_cast<TControllerDriverSpecific*>(device->GetDriverSpecificInfo());
            if (!specific) return;
            if (!success) {
                // The copy took the entries when the upload was queued; what the controller holds is
                // now unknown, so single cards wait for a full load.
                if (arvelt) specific->SetBlobId(EmptyObjectId);
                return;
            }
            std::vector<uint8_t> copy = GetBanksCopy(device);
            if (copy.empty()) {
                // Only an image with both end pointers tells the whole banks; single entries do not.
                if (!arvelt || !arvelt->WholeImage) return;
                // Bytes that the upload did not send stay 0xFF. The end pointers are among those
                // sent, so the filler behind the last entry is not read as cards.
                copy.assign(static_cast<std::size_t>(2 * FBankStride), 0xFF);
            }
            // Bytes that were not sent keep their old value. After a load with fewer cards, old
            // entries may remain behind the new end pointer, where TArveltCardIterator does not
            // look.
            for (const TECMMemoryBlock& block : parameter.GetBlocks()) {
                if (block.Data.empty()) continue;
                for (std::size_t b = 0; b < ArveltBankAddresses.size(); ++b) {
                    const uint32_t base = ArveltBankAddresses[b];
                    // A block belongs to the bank in which it starts. Blocks with settings start
                    // in neither and are passed over, since the copy holds the banks only.
                    if (block.Address < base || block.Address >= base + static_cast<uint32_t>(FBankUsedSize))
                        continue;
                    for (uint32_t i = 0; i < block.Size && i < block.Data.size(); ++i) {
                        // The place within the bank is the same in controller and copy; only the
                        // start differs. With a block 0x100 past the base, byte 2 goes to 0x102
                        // past the bank's start in the copy.
                        const uint32_t inBank = block.Address - base + i;
                        if (inBank >= static_cast<uint32_t>(FBankUsedSize)) break;
                        // A masked byte was not written, so the controller still holds its earlier
                        // value and so must the copy.
                        if (!block.Mask.empty() && block.Mask[i] == 0) continue;
                        copy[b * static_cast<std::size_t>(FBankStride) + inBank] = block.Data[i];
                    }
                }
            }
            TBlob::SetFieldBlobData(*specific, _ControllerDriverSpecific_BlobId, std::move(copy));
        },
        "Saving device memory map error");
    // Reported after the copy is stored: the handler takes the locks and a transaction of its own.
    if (arvelt && arvelt->Handler) arvelt->Handler(device, arvelt->Card, success, ccftFail);
}

// Handles only the command to read memory and leaves all others to the base class. Without a
// connection manager of the expected kind it returns without starting a read.
void TArveltBaseDriver::SpecialCommand(TDevice* device, int32_t commandCode,
                                       const std::vector<uint8_t>& data) {
    if (commandCode != SpecialCommandReadMemory) {
        TVexaFullDriver::SpecialCommand(device, commandCode, data);
        return;
    }
    auto* manager = dynamic_cast<TQhxConnectionManager*>(QhxConnectionManager());
    if (!manager) return;
    manager->Tables().GetEEPROMEx(MakeMemoryRead(device));
}

// Lists what a read covers: both banks over their full stride and each settings area. The blocks
// carry neither data nor mask, as they only name the places to read. SpecialCommand and
// SaveEEPROMBackup share it, so a new settings area added here reaches both.
std::shared_ptr<TECMUploadMemoryParameter> TArveltBaseDriver::MakeMemoryRead(TDevice* device) const {
    auto read = std::make_shared<TECMUploadMemoryParameter>(device, Arvelt::SingleEntryRetries);
    const auto stride = static_cast<uint32_t>(FBankStride);
    for (const auto& [address, size] :
         {std::pair{ArveltBankAddresses[0], stride}, std::pair{ArveltBankAddresses[1], stride},
          std::pair{Arvelt::AntipassbackAddress, 1u}, std::pair{Arvelt::ReactionsEnabledAddress, 1u},
          std::pair{Arvelt::RelayTimeoutAddress, 1u}, std::pair{Arvelt::ReactionActionsAddress, 256u},
          std::pair{Arvelt::ReactionTimesAddress, 256u}, std::pair{Arvelt::PassageLimitsAddress, 4u}})
        read->AddBlock(nullptr, nullptr, address, size, Arvelt::SectorSize);
    return read;
}

void TArveltBaseDriver::SaveEEPROMBackup(TDevice* device, double moment) {
    // address 0 lies outside these controllers' memory: the backup reads their own regions
    std::shared_ptr<TECMUploadMemoryParameter> read = MakeMemoryRead(device);
    // The saver must be in place before the read is handed over, as the results come to it when
    // the read ends.
    read->OnJobFinished = EEPROMBackupSaver(device, moment);
    RequiredQhxConnectionManager().Tables().GetEEPROMEx(std::move(read));
}

} // namespace kord
