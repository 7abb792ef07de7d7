/*
 * Simulates a controller in memory. Execute applies a request's command and payload to the state
 * and fills the answer, while PresentCard, SetInput and SetDoorUnlocked play what happens at the
 * device itself; both sides work on the same memory, tables, outputs and log. The log is a queue
 * whose front record has the index LogFirst, so whoever drops a record must advance that number
 * too. Card decisions come from the memory image once one is loaded, before that from the
 * separately sent card lists. The methods take no lock, so calls from several threads need one
 * outside.
 */
#include "hwapi/simulator/SimController.h"

#include "hwapi/simulator/ArveltMemoryMap.h"
#include "hwapi/simulator/SimImageAccess.h"

#include "hwapi/QhxApi.h"
#include "rtl/DeviceTypes.h"
#include "rtl/Exception.h"
#include "rtl/Hash.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>

namespace kord::qhx {

namespace {

int64_t WallMs() {
    return std::chrono::duration_cast<std::chrono::milliseconds>(
               std::chrono::system_clock::now().time_since_epoch())
        .count();
}

// Builds a record in which States is a bit set with one bit per state number: state 10 sets bit 2
// of byte 1. The AssignedValues bit marks the States field as filled; the other fields stay zero.
TQhxNativeMcSourceState StateRecord(uint8_t source, uint32_t id, uint8_t state) {
    TQhxNativeMcSourceState r{};
    r.AssignedValues = 1u << qhxNativeMcSourceStateAssignedStates;
    r.Source = source;
    r.SourceId = id;
    r.States[state / 8] = static_cast<uint8_t>(1u << (state % 8));
    return r;
}

} // namespace

TSimController::TSimController(uint16_t typeCode, const TSerial& serial, uint8_t busId)
    : TypeCode(typeCode), Serial(serial), BusId(busId) {
    // An unknown type code still gives a working controller, with 32 KiB of memory, 4 inputs and 2
    // outputs. The memory starts as 0xFF, the same value a factory reset writes.
    const TDeviceTypeInfo* info = FindDeviceType(typeCode);
    Memory.assign(info && info->MemorySize > 0 ? info->MemorySize : 0x8000, 0xFF);
    Inputs.assign(info ? info->Inputs : 4, false);
    Outputs.assign(info ? info->Outputs : 2, false);
    LogFirst = InitialSequence(); // indexes keep rising across restarts of the simulator
}

double TSimController::Now() const {
    // Milliseconds become days counted from 1899-12-30, where 25569 is 1970-01-01; noon of that
    // day gives 25569.5. The offset set by wcDateTimeSet is added first, so this is the
    // controller's clock and not the host's.
    return static_cast<double>(WallMs() + ClockOffsetMs) / 86400000.0 + 25569.0;
}

// Null when no such sub-device exists. The map keeps ownership, so the pointer is good only while
// the entry stays.
TSimController* TSimController::Slave(uint8_t busId) {
    auto it = Slaves.find(busId);
    return it == Slaves.end() ? nullptr : it->second.get();
}

void TSimController::AddLog(uint32_t code, uint16_t aux, const TCardId* card) {
    // AssignedValues tells the reader which fields count, so the bus id and card id below set
    // their bit together with the value.
    TQhxNativeMcLogRecord r{};
    r.AssignedValues =
        static_cast<uint16_t>(1u << qhxNativeMcLogParameterAux | 1u << qhxNativeMcLogParameterSerial);
    r.Aux = aux;
    r.Code = code;
    r.DateTime = Now();
    std::memcpy(r.Serial, Serial.data(), 6);
    if (BusId != 0) {
        r.AssignedValues |= 1u << qhxNativeMcLogParameterBusId;
        r.BusId = BusId;
    }
    if (card != nullptr) {
        r.AssignedValues |= 1u << qhxNativeMcLogParameterCardId;
        std::memcpy(r.CardId, card->data(), 5);
    }
    TLogRecordBytes bytes;
    std::memcpy(bytes.data(), &r, sizeof r);
    Log.push_back(bytes);
    // When the log is full the oldest records give way. LogFirst rises with each one dropped, so
    // the remaining records keep their indexes.
    while (Log.size() > LogCapacity) {
        Log.pop_front();
        ++LogFirst;
    }
}

void TSimController::AddLogRecord(const std::vector<uint8_t>& record) {
    // A record shorter than the slot is padded with zeros and a longer one is cut, so the log
    // holds records of one size.
    TLogRecordBytes bytes{};
    std::memcpy(bytes.data(), record.data(), std::min(record.size(), bytes.size()));
    Log.push_back(bytes);
    while (Log.size() > LogCapacity) {
        Log.pop_front();
        ++LogFirst;
    }
}

std::vector<uint8_t> TSimController::LogPayload(uint64_t first, std::size_t max, bool withMore) const {
    // A start below LogFirst moves up to the oldest record still held, and the payload names the
    // start really used. With LogFirst 100 and 50 records, first 90 answers from 100, while first
    // 200 skips all 50 and answers a count of 0.
    uint64_t start = std::max(first, LogFirst);
    std::size_t skip = static_cast<std::size_t>(std::min<uint64_t>(start - LogFirst, Log.size()));
    std::size_t count = std::min({max, MaxLogRecordsPerMessage, Log.size() - skip});
    TLeWriter w;
    w.U64(start).U8(static_cast<uint8_t>(count));
    // Tells the host to ask again: with 50 records and a count of 16 the flag is 1.
    if (withMore) w.U8(skip + count < Log.size() ? 1 : 0);
    for (std::size_t i = 0; i < count; ++i)
        w.Raw(Log[skip + i].data(), LogRecordSize);
    return std::move(w.Bytes);
}

void TSimController::ConfirmLog(uint64_t upTo) {
    // upTo is exclusive: with LogFirst 100, confirming 103 drops 100 to 102. An older number drops
    // nothing, and one beyond the end stops at the empty log, so LogFirst cannot run ahead of the
    // next record's index.
    while (!Log.empty() && LogFirst < upTo) {
        Log.pop_front();
        ++LogFirst;
    }
}

// Reports at most MaxStatesPerMessage records in order of rank: the device, active inputs,
// commanded states, then unlocked doors. With five active inputs the device and the first three
// fill the message and no door appears.
std::vector<uint8_t> TSimController::StatePayload() const {
    std::vector<TQhxNativeMcSourceState> records;
    // A controller at work reports itself working on its own ("offline" from the host); Mode 0 is that
    // state here, and the other modes (virgin, loading, slave...) report as they are.
    records.push_back(
        StateRecord(qhxNativeMcSourceDevice, 0,
                    Mode == qhxNativeMcStateNormal ? uint8_t(qhxNativeMcStateDeviceOffline) : Mode));
    for (std::size_t i = 0; i < Inputs.size() && records.size() < MaxStatesPerMessage; ++i)
        if (Inputs[i])
            records.push_back(StateRecord(qhxNativeMcSourceInput, static_cast<uint32_t>(i + 1),
                                          qhxNativeMcStateInputShort));
    for (const auto& [source, state] : CommandedStates)
        if (state != qhxNativeMcStateNormal && records.size() < MaxStatesPerMessage)
            records.push_back(StateRecord(source.first, source.second, state));
    // A door with a commanded state is left out here even when that state is normal, so the
    // command outranks the unlocking and a door is not reported twice.
    for (int reader : UnlockedDoors)
        if (records.size() < MaxStatesPerMessage &&
            !CommandedStates.count({qhxNativeMcSourceAccessPoint, static_cast<uint32_t>(reader)}))
            records.push_back(StateRecord(qhxNativeMcSourceAccessPoint, static_cast<uint32_t>(reader),
                                          qhxNativeMcStateDoorOpen));
    TLeWriter w;
    w.U16(static_cast<uint16_t>(records.size())).Raw(records.data(), records.size() * sizeof records[0]);
    return std::move(w.Bytes);
}

// A state payload of one record that carries a card instead of a state: the card bit is set in
// AssignedValues and States stays zero.
std::vector<uint8_t> TSimController::RegisteredCardPayload(int reader, const TCardId& card) const {
    TQhxNativeMcSourceState r{};
    r.AssignedValues = 1u << qhxNativeMcSourceStateAssignedCardId;
    r.Source = qhxNativeMcSourceReader;
    r.SourceId = static_cast<uint32_t>(reader);
    std::memcpy(r.CardId, card.data(), card.size());
    return TLeWriter().U16(1).Raw(&r, sizeof r).Bytes;
}

// Inputs are numbered from 1, and the number is not checked here; the caller must keep it between
// 1 and Inputs.size().
std::vector<uint8_t> TSimController::InputStatePayload(int input) const {
    auto r = StateRecord(qhxNativeMcSourceInput, static_cast<uint32_t>(input),
                         Inputs[input - 1] ? qhxNativeMcStateInputShort : qhxNativeMcStateNormal);
    return TLeWriter().U16(1).Raw(&r, sizeof r).Bytes;
}

std::vector<uint8_t> TSimController::AnnouncePayload() const {
    TQhxNativeMcDeviceAnnounceParameters a{};
    a.AssignedValues = 1u << qhxNativeMcDeviceAnnounceName | 1u << qhxNativeMcDeviceAnnounceSerial |
                       1u << qhxNativeMcDeviceAnnounceTypeId | 1u << qhxNativeMcDeviceAnnounceVersion;
    const TDeviceTypeInfo* info = FindDeviceType(TypeCode);
    std::string name = info ? info->TypeName : "Controller";
    // A name longer than the field is cut, and one that fills it has no terminating zero, so a
    // reader must go by NameLength.
    a.NameLength = static_cast<uint8_t>(std::min<std::size_t>(name.size(), sizeof a.Name));
    std::memcpy(a.Name, name.data(), a.NameLength);
    std::memcpy(a.Serial, Serial.data(), 6);
    if (BusId != 0) {
        a.AssignedValues |= 1u << qhxNativeMcDeviceAnnounceBusId;
        a.BusId = BusId;
    }
    a.TypeId = TypeCode;
    a.Version = static_cast<uint16_t>(Version);
    return TLeWriter().Raw(&a, sizeof a).Bytes;
}

// Decides on a card at a reader, logs the outcome whether granted or not, and returns it. With a
// loaded image the decision takes the local time into account and may then be overturned by
// antipassback; without one, a card found in one of the lists is granted.
TSimController::TCardResult TSimController::PresentCard(int reader, const TCardId& card) {
    TCardResult result;
    const TSimImageAccess image(Memory);
    if (image.Loaded()) {
        const TSimImageAccess::TDecision decision = image.Decide(card, reader, LocalNow());
        result.Granted = decision.Granted;
        result.Code = decision.Code;
        // A door with antipassback lets a card in only when it is not inside already, and out only when
        // it is; a card never seen passes either way.
        const TSimImageAccess::TAntipassback antipassback = image.Antipassback();
        if (result.Granted && antipassback != TSimImageAccess::apbNone && !AntipassbackStopped &&
            !decision.AntipassbackExempt && (reader == 0 || reader == 1)) {
            // Reader 0 leads in and reader 1 leads out; CardsInside holds the side a card last
            // passed to. If a card enters twice through reader 0, the second try finds true ==
            // true: hard antipassback refuses it and leaves the map alone, while another mode
            // grants it and records the side again.
            const bool entering = reader == 0;
            const auto it = CardsInside.find(card);
            if (it != CardsInside.end() && it->second == entering &&
                antipassback == TSimImageAccess::apbHard) {
                result.Granted = false;
                result.Code = sccAntipassback;
            } else {
                CardsInside[card] = entering;
            }
        }
        // Asked again because antipassback may have withdrawn the grant; a refused card must not
        // be given lock outputs.
        if (result.Granted) {
            result.OpenSeconds = image.OpenTimeSeconds(reader);
            result.LockOutputs = image.LockOutputs(reader, static_cast<int>(Outputs.size()));
        }
    } else {
        bool known = TemporaryCards.count(card) > 0 || CardsEx.count(card) > 0;
        if (auto it = Tables.find({wtCards, 0}); !known && it != Tables.end())
            for (std::size_t i = 0; i + 24 <= it->second.Bytes.size(); i += 24)
                if (std::equal(card.begin(), card.end(),
                               it->second.Bytes.begin() + static_cast<std::ptrdiff_t>(i)))
                    known = true;
        result.Granted = known;
        result.Code = known ? sccGranted : sccUnknownCard;
        if (known) result.OpenSeconds = 5;
    }
    // The plain decision code turns into the reader's event code here, so the caller receives the
    // same code that the log holds.
    result.Code = ReaderEventCode(static_cast<TSimEventCode>(EventRecordMark | result.Code), reader);
    AddLog(result.Code, static_cast<uint16_t>(reader), &card);
    return result;
}

std::vector<uint8_t> TSimController::SetDoorUnlocked(int reader, const std::vector<int>& outputs,
                                                     bool unlocked) {
    std::vector<TQhxNativeMcSourceState> records;
    if (unlocked)
        UnlockedDoors.insert(reader);
    else
        UnlockedDoors.erase(reader);
    records.push_back(StateRecord(qhxNativeMcSourceAccessPoint, static_cast<uint32_t>(reader),
                                  unlocked ? qhxNativeMcStateDoorOpen : qhxNativeMcStateNormal));
    for (int output : outputs) {
        // Numbers without an output are skipped. The door's record comes first, so at most three
        // outputs are reported; further ones are still switched.
        if (output < 1 || output > static_cast<int>(Outputs.size())) continue;
        Outputs[output - 1] = unlocked;
        if (records.size() < MaxStatesPerMessage)
            records.push_back(StateRecord(qhxNativeMcSourceOutput, static_cast<uint32_t>(output),
                                          unlocked ? qhxNativeMcStateOutputOn : qhxNativeMcStateNormal));
    }
    TLeWriter w;
    w.U16(static_cast<uint16_t>(records.size())).Raw(records.data(), records.size() * sizeof records[0]);
    return std::move(w.Bytes);
}

double TSimController::LocalNow() const {
    const double now = Now();
    if (!ClockUtc) return now;
    // A clock set to UTC is converted by the image's rules; if the image gives no local time, the
    // UTC value is used as it is.
    return TSimImageAccess(Memory).LocalFromUtc(now).value_or(now);
}

void TSimController::LogDoorCommand(uint32_t accessPoint, int state) {
    // States other than the three named below are logged as a return to the main mode.
    TSimEventCode code = secDoorMainMode;
    if (state == qhxNativeMcStateDoorOpen)
        code = secDoorUnlocked;
    else if (state == qhxNativeMcStateDoorFreePass)
        code = secDoorFreePass;
    else if (state == qhxNativeMcStateDoorBlocked)
        code = secDoorBlocked;
    AddLog(ReaderEventCode(code, static_cast<int>(accessPoint)), static_cast<uint16_t>(accessPoint));
}

void TSimController::SetInput(int input, bool active) {
    // Input numbers start at 1 and are not checked here. Each call adds a log record, even when
    // the input already had that value.
    Inputs[input - 1] = active;
    AddLog(active ? secInputShorted : secInputNormal, static_cast<uint16_t>(input));
}

// Runs one request and returns its wire status. Fields must be read in wire order, and AtEnd()
// then refuses both a short and an overlong payload before the values are applied. Commands
// without data to return leave answer untouched, so the caller should pass it in empty. Unknown
// commands are counted too.
uint8_t TSimController::Execute(uint8_t command, std::span<const uint8_t> payload,
                                std::vector<uint8_t>& answer) {
    ++Requests;
    ++CommandCounts[command];
    TLeReader r(payload);
    switch (command) {
    case wcPing:
        return wsOk;
    case wcTypeGet:
        answer = TLeWriter().U16(TypeCode).U32(Version).Bytes;
        return wsOk;
    case wcStateGet:
        answer = StatePayload();
        return wsOk;
    case wcStateSet: {
        uint16_t count = r.U16();
        // If the records are cut short, Take gives an empty span; the AtEnd() check must stay
        // ahead of the loop that copies from it.
        auto bytes = r.Take(std::size_t(count) * SourceStateSize);
        if (!r.AtEnd()) return wsBadArguments;
        for (uint16_t i = 0; i < count; ++i) {
            TQhxNativeMcSourceState s;
            std::memcpy(&s, bytes.data() + i * SourceStateSize, sizeof s);
            if (s.Source == qhxNativeMcSourceDevice)
                for (int bit = 0; bit < 40; ++bit)
                    if (s.States[bit / 8] & (1u << (bit % 8))) Mode = static_cast<uint8_t>(bit);
            // doors and shunted inputs keep what they were told, until told otherwise
            if (s.Source == qhxNativeMcSourceAccessPoint || s.Source == qhxNativeMcSourceInput)
                for (int bit = 0; bit < 40; ++bit)
                    if (s.States[bit / 8] & (1u << (bit % 8))) {
                        CommandedStates[{s.Source, s.SourceId}] = static_cast<uint8_t>(bit);
                        if (s.Source == qhxNativeMcSourceAccessPoint) LogDoorCommand(s.SourceId, bit);
                    }
            if (s.Source == qhxNativeMcSourceOutput && s.SourceId >= 1 && s.SourceId <= Outputs.size())
                Outputs[s.SourceId - 1] =
                    (s.States[qhxNativeMcStateOutputOn / 8] >> (qhxNativeMcStateOutputOn % 8)) & 1;
        }
        return wsOk;
    }
    case wcDateTimeSet: {
        int64_t ms = r.I64();
        uint8_t utc = r.U8();
        if (!r.AtEnd()) return wsBadArguments;
        // Keeping the difference instead of the time lets the clock run on: a host 5000 ms ahead
        // gives an offset of 5000, which Now() adds at each call.
        ClockOffsetMs = ms - WallMs();
        ClockUtc = utc != 0;
        return wsOk;
    }
    case wcReboot:
        // A restart leaves memory, tables, card lists and the log as they are.
        Mode = 0;
        AddLog(secRestart, 0);
        return wsOk;
    case wcFactorySettings:
        // Erases the configuration, but the log, the firmware version and the clock offset stay.
        std::fill(Memory.begin(), Memory.end(), 0xFF);
        TemporaryCards.clear();
        CardsEx.clear();
        Tables.clear();
        ConstantMask = 0;
        Mode = qhxNativeMcStateDeviceVirgin;
        return wsOk;
    case wcMemoryWrite: {
        uint32_t address = r.U32();
        uint16_t size = r.U16();
        uint8_t state = r.U8();
        uint8_t flags = r.U8();
        auto data = r.Take(size);
        // Flag bit 0 says that a mask as long as the data follows; bit 1 sets the mode to state
        // before the write, and bit 2 returns it to 0 afterwards.
        auto mask = (flags & 1) ? r.Take(size) : std::span<const uint8_t>();
        // Taken before DeviceAddressToOffset overwrites address, so that MemoryWrites lists the
        // address the host named.
        const uint32_t deviceAddress = address;
        // The order matters: the address is translated first, and the last test then checks the
        // resulting offset against the memory.
        if (!r.AtEnd() || !DeviceAddressToOffset(address, size) || size > MemoryPageSize * 2 ||
            std::size_t(address) + size > Memory.size())
            return wsBadArguments;
        if (size > 0) MemoryWrites.push_back({deviceAddress, size});
        if (flags & 2) Mode = state;
        for (uint16_t i = 0; i < size; ++i) {
            uint8_t m = (flags & 1) ? mask[i] : 0xFF;
            uint8_t& cell = Memory[address + i];
            // Bits set in the mask come from the data and the rest stay: cell 0xF0, data 0x0F and
            // mask 0x3C give 0xC0 | 0x0C = 0xCC. Without a mask the byte is replaced.
            cell = static_cast<uint8_t>((cell & ~m) | (data[i] & m));
        }
        if (flags & 4) Mode = 0;
        return wsOk;
    }
    case wcMemoryRead: {
        uint32_t address = r.U32();
        uint16_t size = r.U16();
        if (!r.AtEnd() || !DeviceAddressToOffset(address, size) || size > 1024 ||
            std::size_t(address) + size > Memory.size())
            return wsBadArguments;
        answer.assign(Memory.begin() + address, Memory.begin() + address + size);
        return wsOk;
    }
    case wcLogGet: {
        uint64_t confirm = r.U64();
        uint8_t max = r.U8();
        if (!r.AtEnd()) return wsBadArguments;
        // Confirming comes first, so the answer starts at the first record the host does not have
        // yet. After receiving 100 to 115 it confirms 116 and gets 116 onward; if an answer is
        // lost, repeating the request returns the same records.
        ConfirmLog(confirm);
        answer = LogPayload(LogFirst, max, true);
        return wsOk;
    }
    case wcLogClear: {
        uint8_t state = r.U8();
        if (!r.AtEnd()) return wsBadArguments;
        // Confirms up to one past the last record, which empties the log but keeps its numbering:
        // later records do not reuse an index.
        ConfirmLog(LogFirst + Log.size());
        Mode = state;
        return wsOk;
    }
    case wcFirmwareBegin: {
        uint32_t total = r.U32();
        // Unused, but it has to be read for AtEnd() to hold.
        r.U16();
        if (!r.AtEnd() || total == 0 || total > (16u << 20)) return wsBadArguments;
        // The image has its full size from the start, so blocks may come in any order. A new begin
        // discards what an earlier one collected.
        FirmwareImage.assign(total, 0);
        Mode = qhxNativeMcStateDeviceFirmwareUpdate;
        return wsOk;
    }
    case wcFirmwareBlock: {
        uint32_t offset = r.U32();
        auto data = r.Take(r.Remaining());
        // The sum is formed in size_t so that an offset near the 32-bit limit does not wrap on a
        // 64-bit build. Before wcFirmwareBegin the image is empty, so a block with data is
        // refused.
        if (std::size_t(offset) + data.size() > FirmwareImage.size()) return wsBadArguments;
        std::copy(data.begin(), data.end(), FirmwareImage.begin() + offset);
        return wsOk;
    }
    case wcFirmwareEnd: {
        uint16_t crc = r.U16();
        if (!r.AtEnd() || FirmwareImage.empty()) return wsBadArguments;
        // A wrong checksum keeps the image and the update mode, so the host can resend blocks and
        // end again.
        if (TCRC16::GetInstanceStandard().CalculateThreadSafe(FirmwareImage.data(), FirmwareImage.size()) !=
            crc)
            return wsRejected;
        // an image that starts with "KFW1" names its version in the next four bytes; others count up
        if (FirmwareImage.size() >= 8 && std::memcmp(FirmwareImage.data(), "KFW1", 4) == 0)
            std::memcpy(&Version, FirmwareImage.data() + 4, 4);
        else
            ++Version;
        FirmwareImage.clear();
        Mode = 0;
        AddLog(secFirmwareUpdated, static_cast<uint16_t>(Version));
        return wsOk;
    }
    case wcTemporaryCardAdd: {
        uint16_t size = r.U16();
        uint16_t count = r.U16();
        auto bytes = r.Take(std::size_t(size) * count);
        // A record needs at least 40 bytes, of which the first five are the card id. The whole
        // record is stored under that id and replaces an earlier one.
        if (!r.AtEnd() || size < 40) return wsBadArguments;
        for (uint16_t i = 0; i < count; ++i) {
            TCardId id;
            std::copy_n(bytes.begin() + i * size, 5, id.begin());
            TemporaryCards[id].assign(bytes.begin() + i * size, bytes.begin() + (i + 1) * size);
        }
        return wsOk;
    }
    case wcTemporaryCardDelete: {
        uint16_t count = r.U16();
        auto bytes = r.Take(std::size_t(count) * 5);
        if (!r.AtEnd()) return wsBadArguments;
        for (uint16_t i = 0; i < count; ++i) {
            TCardId id;
            std::copy_n(bytes.begin() + i * 5, 5, id.begin());
            // An id that is not stored is passed over, so a repeated delete still answers wsOk.
            TemporaryCards.erase(id);
        }
        return wsOk;
    }
    case wcCardExAdd:
    case wcCardExSynchronize: {
        uint8_t flags = r.U8();
        uint16_t count = r.U16();
        auto bytes = r.Take(std::size_t(count) * 44);
        if (!r.AtEnd()) return wsBadArguments;
        // Bit 0 empties the list before the new cards go in. A payload of 1400 bytes holds at most
        // 31 records of 44 bytes, so a longer list sets the bit on its first message and leaves it
        // off the rest.
        if (command == wcCardExSynchronize && (flags & 1)) CardsEx.clear();
        for (uint16_t i = 0; i < count; ++i) {
            TCardId id;
            std::copy_n(bytes.begin() + i * 44, 5, id.begin());
            CardsEx[id].assign(bytes.begin() + i * 44, bytes.begin() + (i + 1) * 44);
        }
        return wsOk;
    }
    case wcAntipassback: {
        uint8_t op = r.U8();
        if (!r.AtEnd() || op > 2) return wsBadArguments;
        // 0 forgets on which side the cards are, 1 turns the checking on, and 2 stops it. Stopping
        // keeps CardsInside, so the recorded sides count again once checking resumes.
        if (op == 0) {
            ++AntipassbackResets;
            CardsInside.clear();
        } else {
            Antipassback = op == 1 ? 1 : 0;
            AntipassbackStopped = op == 2;
        }
        return wsOk;
    }
    case wcTableWrite: {
        uint8_t table = r.U8();
        uint8_t index = r.U8();
        uint16_t p1 = r.U16();
        uint16_t p2 = r.U16();
        uint32_t offset = r.U32();
        uint32_t total = r.U32();
        auto data = r.Take(r.Remaining());
        // the tables live in the controller's memory: none is larger, and all together fit in it
        if (!r.Ok() || table < wtCards || table > wtTimeStandard || total > Memory.size() ||
            std::size_t(offset) + data.size() > total)
            return wsBadArguments;
        auto key = std::make_pair(table, index);
        // Adds up the announced totals of the other tables, not the bytes received so far. This
        // table is left out because its new total takes the place of the old: with 32768 bytes of
        // memory and 30000 in the others, a total of 4000 is rejected.
        std::size_t others = 0;
        for (auto& [k, other] : Tables)
            if (k != key) others += other.Total;
        if (others + total > Memory.size()) return wsRejected;
        auto it = Tables.find(key);
        if (offset == 0) {
            // the bytes grow as they come; the total the request claims is not taken on trust
            it = Tables.insert_or_assign(key, TTable{p1, p2, {}, total}).first;
        }
        // Later parts must name the same total and may not leave a gap. After 1386 bytes an offset
        // of 1386 continues the table and a lower one overwrites, but 1400 is refused.
        if (it == Tables.end() || it->second.Total != total || offset > it->second.Bytes.size())
            return wsBadArguments;
        TTable& t = it->second;
        if (std::size_t(offset) + data.size() > t.Bytes.size()) t.Bytes.resize(offset + data.size());
        std::copy(data.begin(), data.end(), t.Bytes.begin() + offset);
        return wsOk;
    }
    case wcChecksumGet: {
        uint8_t what = r.U8();
        uint8_t index = r.U8();
        uint32_t address = r.U32();
        uint32_t size = r.U32();
        if (!r.AtEnd()) return wsBadArguments;
        std::span<const uint8_t> bytes;
        // 0 sums a range of the memory; other values are table numbers. The length goes back with
        // the sum, so the host can also tell a table that is incomplete.
        if (what == 0) {
            if (std::size_t(address) + size > Memory.size()) return wsBadArguments;
            bytes = std::span<const uint8_t>(Memory).subspan(address, size);
        } else {
            if (what < wtCards || what > wtTimeStandard) return wsBadArguments;
            // a table never loaded sums as empty
            if (auto it = Tables.find({what, index}); it != Tables.end()) bytes = it->second.Bytes;
            // Simulates a table that does not take its contents: the sum is computed over a copy
            // with a changed first byte, so the host sees a mismatch while the stored table stays
            // intact.
            if (StuckTables.count({what, index}) && !bytes.empty()) {
                std::vector<uint8_t> damaged(bytes.begin(), bytes.end());
                damaged[0] ^= 0x5A;
                const uint16_t sum =
                    TCRC16::GetInstanceStandard().CalculateThreadSafe(damaged.data(), damaged.size());
                answer = TLeWriter().U16(sum).U32(static_cast<uint32_t>(damaged.size())).Bytes;
                return wsOk;
            }
        }
        uint16_t crc =
            bytes.empty() ? 0 : TCRC16::GetInstanceStandard().CalculateThreadSafe(bytes.data(), bytes.size());
        answer = TLeWriter().U16(crc).U32(static_cast<uint32_t>(bytes.size())).Bytes;
        return wsOk;
    }
    case wcConstantsSet: {
        uint16_t mask = r.U16();
        uint16_t values[12];
        // The request carries 12 values whatever the mask says; mask 0x0005 stores the first and
        // third and keeps the others.
        for (uint16_t& v : values)
            v = r.U16();
        if (!r.AtEnd()) return wsBadArguments;
        for (int i = 0; i < 12; ++i)
            if (mask & (1u << i)) Constants[i] = values[i];
        ConstantMask |= mask;
        return wsOk;
    }
    default:
        return wsUnknownCommand;
    }
}

// Replaces address with its memory offset where a translation applies, and leaves it alone
// otherwise. True does not mean that the range fits: untranslated addresses and empty ranges pass
// too, so callers must still compare with Memory.size().
bool TSimController::DeviceAddressToOffset(uint32_t& address, std::size_t size) const {
    // below the regions the memory reads as one block from 0, as for any other controller
    if (size == 0 || !IsDeviceTypeArveltSlave(TypeCode) || address < Memory.size()) return true;
    const std::optional<std::size_t> offset = ArveltMemoryOffset(Memory.size(), address, size);
    if (!offset) return false;
    address = static_cast<uint32_t>(*offset);
    return true;
}

std::string TSimController::VexaHeader() const {
    // 320 bytes cover the fixed positions read below, so those need no further checks.
    if (!IsDeviceTypeVexaMap(TypeCode) || Memory.size() < 320)
        throw Exception("not a controller with a memory image");
    // a memory never written holds 0xFF: no name
    const std::size_t length = Memory[113] <= 80 ? Memory[113] : 0;
    char readers[8];
    std::snprintf(readers, sizeof readers, "0x%02X", Memory[196]);
    return "name=" +
           std::string(Memory.begin() + 114, Memory.begin() + 114 + static_cast<std::ptrdiff_t>(length)) +
           " cards=" + std::to_string(VexaWordToInt(&Memory[64])) +
           " inputs=" + std::to_string(VexaPointerToInt(&Memory[271])) +
           " outputs=" + std::to_string(VexaPointerToInt(&Memory[274])) + " readers=" + readers;
}

} // namespace kord::qhx
