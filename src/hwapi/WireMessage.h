#pragma once
// The inner message of the controller wire protocol (PROTOCOL.md): what a datagram or a serial frame
// carries once its seal was verified. Little-endian throughout.
#include <array>
#include <cstdint>
#include <cstring>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace kord::qhx {

using TSerial = std::array<uint8_t, 6>;

enum TWireKind : uint8_t {
    wkRequest = 1,
    wkResponse = 2,
    wkPublish = 3,
    wkAcknowledge = 4,
    // "you named a session of mine that is not the present one": tells the sender the receiver's session
    wkSession = 5,
};

enum TWireCommand : uint8_t {
    wcPing = 1,
    wcTypeGet = 2,
    wcStateGet = 3,
    wcStateSet = 4,
    wcDateTimeSet = 5,
    wcReboot = 6,
    wcFactorySettings = 7,
    wcMemoryWrite = 8,
    wcMemoryRead = 9,
    wcLogGet = 10,
    wcLogClear = 11,
    wcFirmwareBegin = 12,
    wcFirmwareBlock = 13,
    wcFirmwareEnd = 14,
    wcTemporaryCardAdd = 15,
    wcTemporaryCardDelete = 16,
    wcCardExAdd = 17,
    wcCardExSynchronize = 18,
    wcAntipassback = 19,
    wcTableWrite = 20,
    wcConstantsSet = 21,
    wcChecksumGet = 22,
    // publishes (device to host)
    wcTypePublish = 0x40,
    wcStatePublish = 0x41,
    wcLogPublish = 0x42,
    wcAnnounce = 0x43,
};

// Response status codes.
enum TWireStatus : uint8_t {
    wsOk = 0,
    wsUnknownCommand = 1,
    wsBadArguments = 2,
    wsNotSupported = 3,
    wsRejected = 4,
    wsNoSuchDevice = 5,
};

// Table numbers of wcTableWrite.
enum TWireTable : uint8_t {
    wtCards = 1,
    wtHolidays = 2,
    wtTimezones = 3,
    wtWeekzones = 4,
    wtAccessForGroups = 5,
    wtShifts = 6,
    wtScheduledManagements = 7,
    wtLogicalGroups = 8,
    wtTimeStandard = 9,
};

constexpr std::size_t WireHeaderSize = 44;
constexpr std::size_t MaxDatagramSize = 1472; // one Ethernet frame's UDP payload
constexpr std::size_t MaxPayloadSize = 1400;  // leaves room for header and seal
constexpr std::size_t MemoryPageSize = 512;   // bytes per memory write or read request
constexpr std::size_t LogRecordSize = 80;
constexpr std::size_t SourceStateSize = 296;
constexpr std::size_t AnnounceSize = 104;
constexpr std::size_t MaxLogRecordsPerMessage = 16;
// The log records a device keeps in flight, unacknowledged: enough that a host storing what arrived does
// not leave the link idle meanwhile.
constexpr std::size_t LogRecordsInFlight = 2048;
constexpr std::size_t MaxStatesPerMessage = 4;

struct TWireMessage {
    uint8_t Kind = 0;
    uint8_t Command = 0;
    uint8_t BusId = 0;  // 0: the device itself; else the sub-device on its bus
    uint8_t Status = 0; // responses: TWireStatus; otherwise 0
    uint64_t Sequence = 0;
    uint64_t Acknowledge = 0; // responses and acknowledges: the sequence answered
    TSerial Serial{};         // requests: the addressed device; else the sending device
    // Each side draws a session number at its start. A receiver takes only what names its present one, so
    // nothing sent before its restart is taken after it.
    uint64_t SenderSession = 0;
    uint64_t ReceiverSession = 0; // 0: the sender does not know it yet
    std::vector<uint8_t> Payload;
};

std::vector<uint8_t> EncodeMessage(const TWireMessage& message);
// None when the bytes are not exactly one well-formed message.
std::optional<TWireMessage> DecodeMessage(std::span<const uint8_t> bytes);

// Little-endian writer and bounds-checked reader for payloads.
class TLeWriter {
public:
    std::vector<uint8_t> Bytes;
    TLeWriter& U8(uint8_t v) {
        Bytes.push_back(v);
        return *this;
    }
    TLeWriter& U16(uint16_t v) { return Raw(&v, 2); }
    TLeWriter& U32(uint32_t v) { return Raw(&v, 4); }
    TLeWriter& U64(uint64_t v) { return Raw(&v, 8); }
    TLeWriter& I64(int64_t v) { return Raw(&v, 8); }
    TLeWriter& Raw(const void* data, std::size_t size) {
        const auto* p = static_cast<const uint8_t*>(data);
        Bytes.insert(Bytes.end(), p, p + size);
        return *this;
    }
};

// Reads past the end set the failed flag and answer zeros; check Ok() once at the end.
class TLeReader {
public:
    explicit TLeReader(std::span<const uint8_t> bytes) : FBytes(bytes) {}
    uint8_t U8() {
        uint8_t v = 0;
        Raw(&v, 1);
        return v;
    }
    uint16_t U16() {
        uint16_t v = 0;
        Raw(&v, 2);
        return v;
    }
    uint32_t U32() {
        uint32_t v = 0;
        Raw(&v, 4);
        return v;
    }
    uint64_t U64() {
        uint64_t v = 0;
        Raw(&v, 8);
        return v;
    }
    int64_t I64() {
        int64_t v = 0;
        Raw(&v, 8);
        return v;
    }
    void Raw(void* out, std::size_t size) {
        if (FFailed || FBytes.size() - FPos < size) {
            FFailed = true;
            std::memset(out, 0, size);
            return;
        }
        std::memcpy(out, FBytes.data() + FPos, size);
        FPos += size;
    }
    std::span<const uint8_t> Take(std::size_t size) {
        if (FFailed || FBytes.size() - FPos < size) {
            FFailed = true;
            return {};
        }
        auto s = FBytes.subspan(FPos, size);
        FPos += size;
        return s;
    }
    std::size_t Remaining() const { return FFailed ? 0 : FBytes.size() - FPos; }
    bool Ok() const { return !FFailed; }
    bool AtEnd() const { return !FFailed && FPos == FBytes.size(); }

private:
    std::span<const uint8_t> FBytes;
    std::size_t FPos = 0;
    bool FFailed = false;
};

std::string SerialToText(const TSerial& serial);

// A sender's next sequence number: starts at the wall clock's microseconds, so a restarted sender keeps
// counting above everything it sent before and a receiver's replay window needs no reset.
uint64_t InitialSequence();

// A new random session number, never 0.
uint64_t NewSession();

} // namespace kord::qhx
