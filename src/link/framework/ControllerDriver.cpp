/*
 * Turns the log records of access controllers into event rows, converts model values to device
 * codes and back, and builds the access tables behind a controller's memory usage figures. A log
 * batch enters at GetLogReply, which decodes all its records first, then passes over the leading
 * ones already stored when the device is resuming, and finally drops duplicates. What survives
 * goes into the caller's TLogReply as rows and keys, while TRefusedLogEvents lets events of a
 * batch that failed to store through the duplicate filter once more. The encode methods and the
 * mode decoder share one static row table. Card activation and the end of a synchronisation write
 * their results back to the model in transactions of their own.
 */
#include "link/framework/ControllerDriver.h"

#include "core/database/OBClient.h"
#include "core/database/objects/OBTransaction.h"
#include "core/events/ADOEventCollection.h"
#include "core/events/CommonEvent.h"
#include "core/events/EventBatch.h"
#include "core/events/EventEnumerator.h"
#include "core/events/EventMessage.h"
#include "core/events/HardwareEvent.h"
#include "core/hardware/Controller.h"
#include "core/hardware/DeviceMemoryUsageObject.h"
#include "core/hardware/Output.h"
#include "core/hardware/PhysicalAccessPoint.h"
#include "core/hardware/Port.h"
#include "core/hardware/Reader.h"
#include "core/personnel/Card.h"
#include "core/personnel/CardHolder.h"
#include "core/settings/Settings.h"
#include "link/framework/CRCChecker.h"
#include "link/framework/DeviceDriverData.h"
#include "link/framework/DriverUnit.h"
#include "link/tables/DriverAccess.h"
#include "link/tables/PacketCard.h"
#include "link/wire/QhxConnectionManager.h"
#include "rtl/Exception.h"
#include "rtl/HexText.h"
#include "rtl/StringUtils.h"
#include "rtl/Trace.h"
#include "rtl/WindowNotifier.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <set>
#include <tuple>

namespace kord {

const char* const SCannotActivateUnusedCard = "Cannot activate unused card";
const char* const SSeveralCardHolders = "Card activation for several cardholders cannot be done by one call";

namespace {

constexpr int32_t ControllerSelfBusAddress = 127;
// Compared with the code after its top byte is cut off and after a scheduled item may have
// replaced it.
constexpr int32_t FirmwareVersionReportCode = 59;

// A record carries a bit set telling which of its optional fields are filled in. DecodeLogRecord
// tests the bit before it reads a serial, bus address, account, card, aux or scheduled item; the
// code and the time are read without a test.
bool LogBit(const TQhxNativeMcLogRecord& record, int bit) {
    return (record.AssignedValues >> bit) & 1u;
}

std::string SerialText(const uint8_t (&serial)[6]) {
    return HexEncode(serial);
}

// Depth-first search that stops at the first controller with the serial, since found ends every
// loop once set. The depth limit keeps a device graph with a cycle from recursing without end: the
// start is depth 0 and devices deeper than 16 are not looked at. Devices that are no controllers
// are not matched themselves, but their ports are still searched.
void FindBehind(TDevice* device, const std::string& serial, TDevice*& found, int depth) {
    if (found || !device || depth > 16) return;
    if (dynamic_cast<TController*>(device) && device->GetSerial() == serial) {
        found = device;
        return;
    }
    TPortSet* ports = device->GetPorts();
    for (int32_t i = 0; ports && i < ports->GetCount() && !found; ++i) {
        TPort* port = ports->GetPorts(i);
        TDeviceSet* below = port ? port->GetDevices() : nullptr;
        for (int32_t j = 0; below && j < below->GetCount() && !found; ++j)
            if (TDevice* child = below->GetDevice(j); child && child != device)
                FindBehind(child, serial, found, depth + 1);
    }
}

// The row TEventBatch::Add would make, with the record's comment.
TEventBatchRow MakeEventRow(const TDecodedLogRecord& decoded) {
    // The source matters as well as the code: the decoding may name a sender and a reader for it,
    // and the reader then takes part in finding the card.
    const TDecodedEvent event =
        THardwareEvent::DecodeCodeToMessage(decoded.Source, decoded.Code, decoded.Aux);
    // A code without a message raises instead of giving a row without one, which ends GetLogReply
    // for the whole batch.
    if (!event.Message) throw Exception(StrFormat(SUnknownCode, {std::to_string(decoded.Code)}));
    TEventBatchRow row;
    row.DateTime = decoded.DateTime;
    row.Device = decoded.Source;
    row.Message = event.Message;
    row.Sender = event.Sender;
    row.CardCode = decoded.CardCode;
    row.Card = THardwareEvent::FindCard(decoded.CardCode, event.Reader);
    // A card code that matches no card still gives a row; it keeps the code as text, with no card
    // and no holder.
    row.CardHolder = row.Card ? row.Card->GetCardHolder() : nullptr;
    row.Comment = decoded.Comment;
    row.Code = decoded.Code;
    return row;
}

} // namespace

// Built once, on the first call. Controller modes have separate rows for each direction because
// the two are not mirror images: cmOffline encodes as 17, yet 17 has no decode row and reaches
// cmOffline through the decoder's default, while 0 decodes to cmLoading, which has no encode row.
const std::vector<TControllerEncodingRow>& ControllerEncodings() {
    static const std::vector<TControllerEncodingRow> rows = {
        {ceControllerMode, cmVirgin, 15},
        {ceControllerMode, cmOffline, 17},
        {ceControllerMode, cmRegister, 1},
        {ceControllerMode, cmSlave, 20},
        {ceControllerModeDecode, cmLoading, 0},
        {ceControllerModeDecode, cmRegister, 1},
        {ceControllerModeDecode, cmVirgin, 15},
        {ceControllerModeDecode, cmSlave, 20},
        {ceAccessPointMode, apmClosed, 2},
        {ceAccessPointMode, apmOpened, 1},
        {ceInputUsage, 1, 18},
        {ceInputUsage, 2, 19},
        {ceInputUsage, 3, 20},
        {ceInputUsage, 4, 21},
        {ceInputUsage, 5, 23},
        {ceInputUsage, 6, 24},
        {ceInputUsage, 7, 22},
        {ceInputUsage, 8, 29},
        {ceInputUsage, 9, 32},
        {ceInputUsage, 10, 33},
        {ceInputUsage, 11, 34},
        {ceInputUsage, 12, 35},
        {ceInputUsage, 13, 41},
        {ceInputUsage, 18, 44},
        {ceOutputUsage, 1, 1},
        {ceOutputUsage, 2, 2},
        {ceOutputUsage, 3, 3},
        {ceOutputUsage, 4, 4},
        {ceOutputUsage, 5, 10},
        {ceOutputUsage, 6, 14},
        {ceOutputUsage, 7, 12},
        {ceOutputUsage, 8, 13},
        {ceOutputWorkingMode, 0, 1},
        {ceOutputWorkingMode, 1, 2},
        {ceOutputWorkingMode, 2, 3},
        {ceOutputWorkingMode, 3, 4},
        {ceReaderType, rt42Bit, 0},
        {ceReaderType, rt26Bit, 1},
        {ceReaderType, rtAutomatic, 3},
    };
    return rows;
}

// The first matching row wins, so a model value must occur once per kind. The result 0 does not
// prove that a row is lacking: rt42Bit encodes as 0 through its own row, and input usage 14 gives
// 0 because it has none.
int32_t EncodeControllerValue(TControllerEncoding kind, int32_t model) {
    for (const TControllerEncodingRow& row : ControllerEncodings())
        if (row.Kind == kind && row.Model == model) return row.Device;
    return 0;
}

// ---- card activation ----

TCardActivationParameter::TCardActivationParameter(const std::vector<TCard*>& cards,
                                                   bool severalHoldersAllowed)
    : FCards(cards) {
    auto fail = [](const std::string& text) { throw EAssertionFailed("Assertion failure: " + text); };
    if (FCards.empty()) fail("no cards");
    // The first card decides the holder for the whole parameter, so a null first card is reported
    // the same way as a card without holder.
    FCardHolder = FCards.front() ? FCards.front()->GetCardHolder() : nullptr;
    if (!FCardHolder) fail(SCannotActivateUnusedCard);
    // With several holders allowed the other cards are not looked at: they may be null or belong
    // to anyone, and the holder and access group remain those of the first card.
    if (!severalHoldersAllowed)
        for (TCard* card : FCards)
            if (!card || card->GetCardHolder() != FCardHolder) fail(SSeveralCardHolders);
    // May be null for a holder without an access group; AddTemporaryCards then starts nothing and
    // reports a count of 0.
    FAccess = FCardHolder->GetAccess();
}

// The group is needed only to make the call; callers of this method get the period alone.
void TCardActivationParameter::GetCardParameters(const TCard* card, double& start, double& end) {
    TAccessGroup* group = nullptr;
    GetCardActivationParameters(card, group, start, end);
}

void TCardActivationHandlerParameter::UpdateLoadedControllers(TController* controller) {
    // The locks are taken before the transaction and, being declared first, are released after it
    // has ended, on a raise as well.
    TWindowNotifierLock notifications;
    TDatabaseClientLock client;
    // Without the client lock the method returns quietly and no card is changed, so a return does
    // not prove that the update happened.
    if (!client.Locked()) return;
    TOBTransactionScope transaction(DatabaseClient().GetStorage());
    // a failure rolls the scope back and reaches the caller
    for (TCard* card : FCards) {
        if (!card) continue;
        // Comes before the set is read; a card that still has no set afterwards is skipped.
        card->ProvideLoadedControllers();
        TDeviceSet* loaded = card->GetLoadedControllers();
        if (!loaded) continue;
        // Membership is tested first, so running the handler twice for the same controller leaves
        // the same set: no second entry is added and nothing absent is deleted.
        if (FDeactivation && loaded->IsContain(controller))
            loaded->Delete(controller);
        else if (!FDeactivation && !loaded->IsContain(controller))
            loaded->Add(controller);
    }
    // The changes to all cards are committed together; leaving the scope earlier through an
    // exception keeps none of them.
    transaction.Commit();
}

// ---- the driver ----

TControllerDriver::TControllerDriver(std::string name, int32_t typeCode, std::string typeName)
    : TDeviceDriver(std::move(name), typeCode, std::move(typeName)) {}

// For a device that is not null this gives no null, so the "ID=" comment in DecodeLogRecord
// appears only where a derived driver looks the address up and finds nothing.
TDevice* TControllerDriver::GetSubDevice_2012(TDevice* device, int32_t) {
    return device;
}

TDevice* TControllerDriver::GetSubDevice(TDevice* device, uint8_t media, int32_t busAddress) {
    // Tested before the port lookup, so the self address works for any media, even one the device
    // has no port for.
    if (busAddress == ControllerSelfBusAddress) return device;
    TPort* port = device ? device->GetPortByMedia(media) : nullptr;
    TDeviceSet* devices = port ? port->GetDevices() : nullptr;
    if (!devices) return nullptr;
    TDevice* disabled = nullptr;
    for (int32_t i = 0; i < devices->GetCount(); ++i) {
        TDevice* candidate = devices->GetDevice(i);
        if (!candidate || candidate->GetSlavePhysicalId() != busAddress) continue;
        if (candidate->GetEnabled()) return candidate;
        // Overwritten by each further disabled match. With a disabled A, a disabled B and an
        // enabled C at one address the result is C; without C it is B.
        disabled = candidate;
    }
    return disabled;
}

TDevice* TControllerDriver::FindControllerBehind(TDevice* device, const std::string& serial) {
    TDevice* found = nullptr;
    FindBehind(device, serial, found, 0);
    return found;
}

// The source is settled first, because the scheduled item and the version request both use it.
// When the result is false, decoded is left as the caller passed it.
bool TControllerDriver::DecodeLogRecord(const TQhxNativeMcLogRecord& record, TDevice* device,
                                        TDecodedLogRecord& decoded,
                                        const std::function<double(double)>& localTime) {
    // The top byte is the record's kind and the lower three bytes are the code: 0x0100003B passes
    // with code 59, while 0x0200003B is refused.
    if ((record.Code >> 24) != 1) return false;
    decoded = {};
    decoded.Code = static_cast<int32_t>(record.Code & 0xFFFFFF);
    TDevice* source = nullptr;
    // A serial takes precedence over any address in the record, and below it a bus address takes
    // precedence over an account.
    if (LogBit(record, qhxNativeMcLogParameterSerial)) {
        const std::string serial = SerialText(record.Serial);
        source = FindControllerBehind(device, serial);
        if (!source) decoded.Comment = "Serial=" + serial;
    } else if (LogBit(record, qhxNativeMcLogParameterAccount) ||
               LogBit(record, qhxNativeMcLogParameterBusId)) {
        const int32_t address = LogBit(record, qhxNativeMcLogParameterBusId)
                                    ? record.BusId
                                    : static_cast<int32_t>(record.Account);
        source = GetSubDevice_2012(device, address);
        if (!source) decoded.Comment = "ID=" + std::to_string(address);
    }
    // An unknown source does not lose the event: it is booked on the reporting device, and the
    // comment set above keeps the serial or address that could not be found.
    if (!source) source = device;
    decoded.Source = source;
    if (LogBit(record, qhxNativeMcLogParameterCardId)) decoded.CardCode = EncodeCard(record.CardId);
    if (LogBit(record, qhxNativeMcLogParameterAux)) decoded.Aux = record.Aux;
    // Must follow the plain aux and code, since it replaces both. Item type 2 with action 1 gives
    // the code 126 + 512 + 65536 = 66174, and the object number is corrected for the source found
    // above.
    if (LogBit(record, qhxNativeMcLogParameterScheduledItem)) {
        decoded.Aux =
            GetCorrectedScheduleEventObjNum(source, record.ScheduledItemType, record.ScheduledItemId);
        decoded.Code = EncodeScheduleEvent(record.ScheduledItemType, record.ScheduledItemAction);
    }
    if (decoded.Code == FirmwareVersionReportCode) {
        char version[32];
        // The major number is in the second byte and the minor in the lowest: aux 0x0203 gives
        // "v2.3". The longest text, "v255.255", fits the buffer easily.
        std::snprintf(version, sizeof version, "v%d.%d", (decoded.Aux >> 8) & 0xFF, decoded.Aux & 0xFF);
        // The comment may already hold the serial or address of an unknown source, so the version
        // is joined to it and does not replace it.
        decoded.Comment = StrAddHead(decoded.Comment, ", ", version);
        // The report also makes the sessions ask the source for its type and version; under any
        // other kind of connection manager, or none, only the comment remains.
        if (auto* manager = dynamic_cast<TQhxConnectionManager*>(QhxConnectionManager()))
            manager->Sessions().RequestDeviceTypeAndVersion(source);
    }
    decoded.DateTime = localTime ? localTime(record.DateTime) : record.DateTime;
    return true;
}

// One call uses up one entry. An event refused twice is held twice and can pass twice.
bool TRefusedLogEvents::Take(const TEventRecord& record) {
    for (auto it = FRecords.begin(); it != FRecords.end(); ++it)
        if (SameEventRecord(*it, record)) {
            FRecords.erase(it);
            return true;
        }
    return false;
}

// When the list grows past its capacity the oldest entries go first: 4090 held and 10 added make
// 4100, so the first 4 are erased. An erased event no longer gets past the duplicate filter when
// it is offered again.
void TRefusedLogEvents::Add(const std::vector<TEventRecord>& records) {
    FRecords.insert(FRecords.end(), records.begin(), records.end());
    if (FRecords.size() > Capacity)
        FRecords.erase(FRecords.begin(),
                       FRecords.begin() + static_cast<std::ptrdiff_t>(FRecords.size() - Capacity));
}

namespace {

// What tells two events apart in the log: the time to the millisecond, the device, the message, the
// sender, the card code and the comment.
using TStoredEventKey =
    std::tuple<int64_t, const TDevice*, const TEventMessage*, const TModelObject*, std::string, std::string>;

// Times are doubles counted in days, so half a day is 43200000. Rounding to whole milliseconds
// lets a stored time and a freshly decoded one compare equal despite tiny differences in the
// fraction.
int64_t EventMilliseconds(double dateTime) {
    return std::llround(dateTime * 86400000.0);
}

// The fields and their order must match the emplace in StoredEventKeys; a field built differently
// in one of them would make stored events look new.
TStoredEventKey StoredKeyOf(const TEventBatchRow& row) {
    return {EventMilliseconds(row.DateTime), row.Device, row.Message, row.Sender, row.CardCode, row.Comment};
}

// The keys of the stored events from `from` to `to`.
std::set<TStoredEventKey> StoredEventKeys(double from, double to) {
    std::set<TStoredEventKey> keys;
    // Without a collection nothing counts as stored, so a resuming device's records go straight on
    // to the duplicate filter.
    if (!EventCollection) return keys;
    // The search is widened by one millisecond at both ends, so that events whose times differ
    // from the bounds only by rounding are still found. Extra events do no harm, as the keys are
    // compared exactly afterwards.
    const double margin = 1.0 / 86400000.0;
    auto events = EventCollection->FindEventsByDateTime(TInterval{from - margin, to + margin}, 0);
    while (events->MoveNext())
        if (const THardwareEvent* event = events->GetEvent())
            keys.emplace(EventMilliseconds(event->GetDateTime()), event->GetDevice(), event->GetMsg(),
                         event->GetSender(), event->GetCardCode(), event->GetComment());
    return keys;
}

} // namespace

void TControllerDriver::GetLogReply(const TQhxNativeMcLogRecord* records, int32_t count, TDevice* device,
                                    TLogReply& reply) {
    // Every record received is counted, including those left out below as no events, stored
    // already or duplicates, so that the commit covers the whole batch.
    reply.Commit.SetRecordCount(static_cast<uint32_t>(count));
    // Decoding is a pass of its own because the lookup of stored events needs the earliest and the
    // latest time of the batch before the first record is judged.
    std::vector<TDecodedLogRecord> decodedRecords;
    decodedRecords.reserve(static_cast<size_t>(std::max(count, 0)));
    for (int32_t i = 0; i < count; ++i) {
        TDecodedLogRecord decoded;
        if (DecodeLogRecord(records[i], device, decoded, reply.LocalTime))
            decodedRecords.push_back(std::move(decoded));
    }
    std::set<TStoredEventKey> stored;
    // The log is searched only while resuming. The records are not assumed to be in time order,
    // hence the search for both extremes instead of taking the first and last record.
    if (reply.Resuming && !decodedRecords.empty()) {
        const auto [first, last] = std::minmax_element(
            decodedRecords.begin(), decodedRecords.end(),
            [](const TDecodedLogRecord& a, const TDecodedLogRecord& b) { return a.DateTime < b.DateTime; });
        stored = StoredEventKeys(first->DateTime, last->DateTime);
    }
    for (TDecodedLogRecord& decoded : decodedRecords) {
        const TEventRecord key{decoded.DateTime, decoded.Source, decoded.Code, decoded.CardCode, decoded.Aux};
        // Only the unbroken run of stored records at the front is passed over. If A and B are
        // stored and C is not, A and B are skipped, C sets Resumed, and D goes to the duplicate
        // filter without being compared with the log. Resumed stays set in the reply, so the
        // caller can carry it over to the next batch.
        if (reply.Resuming && !reply.Resumed) {
            if (stored.contains(StoredKeyOf(MakeEventRow(decoded)))) {
                // a refused batch whose commit had arrived: its events are no longer owed
                if (reply.Refused) reply.Refused->Take(key);
                continue;
            }
            reply.Resumed = true;
        }
        // Asked for each record that gets here, before the refused list is consulted, because the
        // question itself makes the filter remember the event. Take runs only for a record the
        // filter calls a duplicate.
        const bool unique = THardwareEvent::IsUniqueEvent(decoded.DateTime, decoded.Source, decoded.Code,
                                                          decoded.CardCode, decoded.Aux);
        // the filter remembers what it saw, also of a batch that could not be stored
        if (!unique && !(reply.Refused && reply.Refused->Take(key))) continue;
        // The row is made before the key is added, so a raise for an unknown code leaves no key
        // without its row. Both lists must stay in step, since the keys are what a caller can hand
        // to TRefusedLogEvents::Add if the batch is not stored.
        reply.Events.Add(MakeEventRow(decoded));
        reply.Keys.push_back(key);
    }
}

std::unique_ptr<TAntipassbackConfiguration> TControllerDriver::CreateAPB() {
    return nullptr;
}

std::unique_ptr<TDriverAccess>
TControllerDriver::CreateDriverAccess(TDevice* device, TAntipassbackConfiguration* configuration,
                                      bool unlimited, bool leaveModelUnchanged) {
    const TControllerTableLimits limits = GetMaximalCounts(device);
    // Unlimited means three times the limits, not boundless tables: a limit of 1000 cards becomes
    // 3000. The interval limit is the product of days and intervals, so 8 days of 4 intervals give
    // 32, or 96 when unlimited.
    const int32_t factor = GetUnlimitedMultiplier(unlimited);
    return std::make_unique<TDriverAccess>(
        dynamic_cast<TController*>(device), configuration, limits.TimeZones * factor,
        limits.WeekZones * factor, limits.DaysPerWeekZone * limits.IntervalsPerDay * factor,
        limits.Shifts * factor, limits.Cards * factor, limits.TemporaryCards * factor,
        limits.ScheduledManagements * factor, limits.Holidays * factor, NeedReverseCardSorting(device),
        leaveModelUnchanged, false);
}

bool TControllerDriver::NeedReverseCardSorting(TDevice* device) {
    auto* controller = dynamic_cast<TController*>(device);
    if (!controller) return false;
    const int bits = TReader::GetMinimalBitness(controller->GetConnectedReaderTypes());
    // The bound is the width of rt42Bit. A result of 0 or less from the readers counts as no known
    // width and leaves the normal order.
    return bits > 0 && bits < SignificantCardBitsForReaderType[rt42Bit];
}

TDevice* TControllerDriver::CreateDevice(const std::string& name, TPort* port, int32_t address,
                                         int32_t logicalId, int32_t version) {
    // The driver's own object is created first, in the storage of the device list, because the
    // controller takes it as an argument.
    TOBPersistent* specific = CreateDriverSpecific(Devices ? Devices->GetStorage() : nullptr);
    return TController::Create(Devices, name, GetInterface(), port, address, logicalId, version, specific);
}

void TControllerDriver::UpdateDeviceVersion(TDevice* device, int32_t version) {
    if (!device) return;
    // The call sets all connection parameters at once, so the current port, address and logical
    // identifier are passed back to change the version alone.
    device->UpdateConnectionParameters(device->GetConnectedPort(), device->GetSlavePhysicalId(),
                                       device->GetLogicalId(), version);
}

void TControllerDriver::SpecialCommand(TDevice* device, int32_t commandCode,
                                       const std::vector<uint8_t>& data) {
    if (commandCode == SpecialCommandReadWholeLog) {
        // The command counts as handled even when the device is served by another one or no
        // fitting connection manager runs: nothing is read, and the base driver is not asked.
        if (device && device->GetServiceDevice() == device)
            if (auto* manager = dynamic_cast<TQhxConnectionManager*>(QhxConnectionManager()))
                manager->Commands().GetLogEntire(device);
        return;
    }
    TDeviceDriver::SpecialCommand(device, commandCode, data);
}

void TControllerDriver::CalculateMemoryUsage(TDevice* device, TDeviceMemoryUsageObject* usage) {
    if (!usage || !dynamic_cast<TController*>(device)) return;
    const TControllerTableLimits limits = GetMaximalCounts(device);
    // The access object gets a bare pointer to the configuration, so the configuration is declared
    // first and thereby outlives it.
    std::unique_ptr<TAntipassbackConfiguration> configuration = CreateAPB();
    // Built with the tripled limits so that the usage can show an overrun: 1200 cards against a
    // limit of 1000 are reported as (1000, 1200) and not cut off at 1000.
    std::unique_ptr<TDriverAccess> access = CreateDriverAccess(device, configuration.get(), true, true);
    TWeekzoneList& weekzones = access->GetWeekzoneList();
    usage->SetTimezonesUsage({limits.TimeZones, access->GetTimezoneList().GetCount()});
    usage->SetWeekzonesUsage({limits.WeekZones, weekzones.GetCount()});
    usage->SetDaysPerWeekzoneUsage({limits.DaysPerWeekZone, weekzones.GetDaysPerWeek()});
    usage->SetIntervalsPerDayUsage({limits.IntervalsPerDay, weekzones.GetIntervalsPerDay()});
    usage->SetShiftsUsage({limits.Shifts, access->GetShiftCount()});
    usage->SetCardsUsage({limits.Cards, access->GetCardList().GetCount()});
    usage->SetTempCardsUsage({limits.TemporaryCards, access->GetTemporaryCardList().GetCount()});
    usage->SetScheduledManagementsUsage({limits.ScheduledManagements, access->GetScheduledManagementCount()});
    usage->SetHolidaysUsage({limits.Holidays, access->GetHolidayCount()});
}

// Needs the usage filled by CalculateMemoryUsage, whose used count it keeps. With 1000 cards of
// which 50 are temporary the limit becomes 950; it is worked out from the driver's limits each
// time, so a second call changes nothing.
void TControllerDriver::CorrectCardUsage(TDevice* device, TDeviceMemoryUsageObject* usage) {
    if (!usage || !dynamic_cast<TController*>(device)) return;
    const TControllerTableLimits limits = GetMaximalCounts(device);
    usage->SetCardsUsage({limits.Cards - limits.TemporaryCards, usage->GetCardsUsage().Used});
}

void TControllerDriver::AddTemporaryCards(TDevice* device, const TCardActivationParameter& parameter,
                                          TCardOperationFinished finished, int32_t& count) {
    // A count of 0 tells the caller to expect no report, as finished is not called then. Otherwise
    // the count is set before the cards are handed over, so it is already right if a report
    // arrives during the call.
    count = 0;
    if (!parameter.GetAccess() || parameter.GetCards().empty()) return;
    count = static_cast<int32_t>(parameter.GetCards().size());
    RequiredQhxConnectionManager().Tables().AddTemporaryCards(device, parameter.GetCards(),
                                                              std::move(finished));
}

int32_t TControllerDriver::EncodeControllerMode(int32_t mode) {
    return EncodeControllerValue(ceControllerMode, mode);
}

// Uses the decode rows only. A code without one, such as 17, gives cmOffline.
int32_t TControllerDriver::DecodeControllerMode(int32_t code) {
    for (const TControllerEncodingRow& row : ControllerEncodings())
        if (row.Kind == ceControllerModeDecode && row.Device == code) return row.Model;
    return cmOffline;
}

int32_t TControllerDriver::EncodeAccessPointMode(int32_t mode) {
    return EncodeControllerValue(ceAccessPointMode, mode);
}

// The mode hangs on one bit, so a value without it reads as opened. 0x22 gives closed with
// burglary, and 0x50 gives opened with fire and alarm; the flags are independent and can come
// together.
void TControllerDriver::DecodeAccessPointState(uint8_t value, int32_t& mode, uint32_t& states) {
    mode = (value & 2) ? apmClosed : apmOpened;
    states = 0;
    if (value & 0x20) states |= apsBurglary;
    if (value & 0x10) states |= apsFire;
    if (value & 0x40) states |= apsAlarm;
}

// Only the two lowest bits count: 3 is on with trouble, 2 is off with trouble. A caller with two
// outputs in one byte has to shift the upper one down first.
void TControllerDriver::DecodeOutputState(uint8_t nibble, int32_t& mode, uint32_t& states) {
    mode = (nibble & 1) ? omOn : omOff;
    states = (nibble & 2) ? osTrouble : 0;
}

// Usages 14 to 17 have no row and give 0, while 18 gives 44.
int32_t TControllerDriver::EncodeInputUsage(int32_t usage) {
    return EncodeControllerValue(ceInputUsage, usage);
}
int32_t TControllerDriver::EncodeOutputUsage(int32_t usage) {
    return EncodeControllerValue(ceOutputUsage, usage);
}
int32_t TControllerDriver::EncodeOutputWorkingMode(int32_t mode) {
    return EncodeControllerValue(ceOutputWorkingMode, mode);
}
int32_t TControllerDriver::EncodeReaderType(int32_t type) {
    return EncodeControllerValue(ceReaderType, type);
}

void TControllerDriver::RollbackLog(TDevice* device) {
    if (!device || device->GetServiceDevice() != device) throw Exception(SIncorrectCall);
}

// The final cast gives null for a driver of another family, so callers need one null test for no
// device, no driver and the wrong kind of driver.
TControllerDriver* GetControllerDriver(TDevice* device) {
    if (!device || !device->GetDriver()) return nullptr;
    return dynamic_cast<TControllerDriver*>(GetDriverObject(device->GetDriver().get()));
}

void SynchronizationFinished(TDevice* device, bool success) {
    // Asked before anything else runs: the reason belongs to the job whose handler this is.
    std::string reason;
    if (!success) {
        auto* manager = dynamic_cast<TQhxConnectionManager*>(QhxConnectionManager());
        reason = manager ? manager->GetFailureReason(device) : std::string("No connection manager runs");
        Trace("Synchronization failed: " + reason, tlError);
    }
    // Done outside the transaction below and before the availability check, so the event does not
    // depend on either.
    if (!success && Settings && Settings->GetGenerateEventIfSynchronizationRetryFailed())
        TCRCSynchronizer::GenerateFailEvent(device);
    RunInHookTransaction(
        [&] {
            // Checked inside the transaction, next to the changes it guards: a device that fails
            // it keeps its busy value and its failure mark.
            if (!CheckDeviceAvailability(device)) return;
            UpdateBusyValue(device, success, reason);
            // Written on success too, which clears the mark of an earlier failure.
            device->SetLastSynchronizationFailure(!success);
        },
        "Get State Exception");
}

} // namespace kord
