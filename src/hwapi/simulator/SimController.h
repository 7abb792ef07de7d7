#pragma once
// One simulated controller: its memory image, cards, tables, firmware, clock, inputs, outputs and event
// log, and the execution of the wire protocol's commands on them.
#include "hwapi/WireMessage.h"

#include <array>
#include <cstdint>
#include <deque>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

namespace kord::qhx {

using TCardId = std::array<uint8_t, 5>;
using TLogRecordBytes = std::array<uint8_t, LogRecordSize>;

// Event codes the simulator writes to its log, as a controller writes them: the top byte marks an event
// record (a host takes no other record for an event), the low bytes are the controller's event code. The
// codes of a reader or door come in pairs: the even one at an even reader, the odd one (code + 1) at an odd
// reader, as the host tells a door's two sides apart.
constexpr uint32_t EventRecordMark = 0x1000000;
enum TSimEventCode : uint32_t {
    secAccessDenied = EventRecordMark | 2,     // unknown card; the other refusals in SimImageAccess.h
    secAccessGranted = EventRecordMark | 8,    // entry granted
    secDoorMainMode = EventRecordMark | 40,    // the door back to its normal working
    secDoorFreePass = EventRecordMark | 42,    // free pass
    secDoorBlocked = EventRecordMark | 44,     // blocked
    secDoorUnlocked = EventRecordMark | 46,    // unlocked by the host's command
    secFirmwareUpdated = EventRecordMark | 59, // aux: the new version, major and minor byte
    secInputNormal = EventRecordMark | 62,
    secInputShorted = EventRecordMark | 64,
    secRestart = EventRecordMark | 122,
};
// The code of a reader's pair for the reader of that index.
constexpr uint32_t ReaderEventCode(TSimEventCode code, int reader) {
    return code + static_cast<uint32_t>(reader & 1);
}

class TSimController {
public:
    TSimController(uint16_t typeCode, const TSerial& serial, uint8_t busId);

    // Executes a request's command; answer gets the reply payload.
    uint8_t Execute(uint8_t command, std::span<const uint8_t> payload, std::vector<uint8_t>& answer);

    // u16 count and source-state records: the device and its active inputs (at most four records).
    std::vector<uint8_t> StatePayload() const;
    std::vector<uint8_t> InputStatePayload(int input) const;
    std::vector<uint8_t> AnnouncePayload() const;
    // A card at a reader (numbered from 0), decided as the controller's family decides it and logged. A
    // memory-image controller decides from the tables its last load left in its memory: the card known,
    // valid, neither lost nor blocked, a right through that reader in a time zone of now (its local time)
    // and, where the door keeps antipassback, passing the right way. Other controllers grant a card they
    // hold (temporary, extended or card table).
    struct TCardResult {
        bool Granted = false;
        uint32_t Code = 0; // the logged event code
        int OpenSeconds = 0;
        std::vector<int> LockOutputs; // numbered from 1
    };
    TCardResult PresentCard(int reader, const TCardId& card);
    // A card at a reader while the controller is in card-registration mode: no decision and no log
    // record, the reader's state names the card.
    std::vector<uint8_t> RegisteredCardPayload(int reader, const TCardId& card) const;
    // A granted card's door unlocked for its open time, or locked again: its access point and lock
    // outputs change state. Answers the state records of what changed.
    std::vector<uint8_t> SetDoorUnlocked(int reader, const std::vector<int>& outputs, bool unlocked);
    // The device's clock in its local time: UTC moved by the local time rules it was loaded with, when
    // the host sets it in UTC.
    double LocalNow() const;
    // An input (numbered from 1) shorted or back to normal: a log record.
    void SetInput(int input, bool active);
    // The record of an access point (its reader's index) told a state by the host.
    void LogDoorCommand(uint32_t accessPoint, int state);
    void AddLog(uint32_t code, uint16_t aux, const TCardId* card = nullptr);
    // A log record as given (LogRecordSize bytes).
    void AddLogRecord(const std::vector<uint8_t>& record);
    // u64 first index, u8 count, (u8 more,) and the log records from index first on, at most max
    std::vector<uint8_t> LogPayload(uint64_t first, std::size_t max, bool withMore) const;
    void ConfirmLog(uint64_t upTo);
    TSimController* Slave(uint8_t busId);
    // the device's clock as days since 1899-12-30
    double Now() const;
    // The header of a memory-image controller as its firmware reads it: "name=... cards=N inputs=P
    // outputs=P readers=0xRR" (P the table pointers). Raises for a controller of another family.
    std::string VexaHeader() const;
    // An Arvelt controller's device address turned into its memory offset (false for a range outside
    // its regions); an address below the memory size, and any other controller's, is an offset already.
    bool DeviceAddressToOffset(uint32_t& address, std::size_t size) const;

    uint16_t TypeCode;
    TSerial Serial;
    uint8_t BusId;
    uint32_t Version = 0x0100;
    uint8_t Mode = 0; // a TQhxNativeMcState number, 0 normal
    std::vector<uint8_t> Memory;
    std::map<TCardId, std::vector<uint8_t>> TemporaryCards;
    std::map<TCardId, std::vector<uint8_t>> CardsEx;
    struct TTable {
        uint16_t Parameter1 = 0, Parameter2 = 0;
        std::vector<uint8_t> Bytes; // what arrived so far, from offset 0
        uint32_t Total = 0;         // the size the upload announced
    };
    std::map<std::pair<uint8_t, uint8_t>, TTable> Tables;
    // tables whose first byte reads changed whatever was written (a damaged memory)
    std::set<std::pair<uint8_t, uint8_t>> StuckTables;
    uint16_t Constants[12] = {};
    uint16_t ConstantMask = 0;
    std::vector<uint8_t> FirmwareImage;
    int64_t ClockOffsetMs = 0;
    bool ClockUtc = true;
    std::vector<bool> Inputs, Outputs;
    // states set by the host for access points and inputs: (source, source id) to a state number
    std::map<std::pair<uint8_t, uint32_t>, uint8_t> CommandedStates;
    int Antipassback = 0; // 0 stopped, 1 running; a reset clears the count below
    int AntipassbackResets = 0;
    // where the cards of a door with antipassback went last: true inside (an entry), false outside
    std::map<TCardId, bool> CardsInside;
    bool AntipassbackStopped = false; // told to stop: doors pass cards either way

    // access points unlocked by a granted card (their reader's index)
    std::set<int> UnlockedDoors;
    std::deque<TLogRecordBytes> Log;
    uint64_t LogFirst = 0; // index of Log.front()
    std::map<uint8_t, std::unique_ptr<TSimController>> Slaves;
    uint32_t Requests = 0;
    // requests taken, per command code
    std::map<uint8_t, uint32_t> CommandCounts;
    // every memory write request that carried bytes: its device address and size
    std::vector<std::pair<uint32_t, uint16_t>> MemoryWrites;
    uint64_t LogSentUpTo = 0; // log publishing: records below were sent and wait for their acknowledge
    uint64_t LogCheckedFirst = 0;

    static constexpr std::size_t LogCapacity = 200000;
};

} // namespace kord::qhx
