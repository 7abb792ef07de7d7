#pragma once
// The access tables of a memory-image controller, read from its memory as its firmware reads them: the
// header's counts and table pointers, the card records, the shifts of each door, the week zones, time
// zones, holidays and local time rules, the door flags and the outputs. It decides a card shown at a
// reader from what the last load left there, and from nothing else.
#include <array>
#include <cstdint>
#include <optional>
#include <vector>

namespace kord::qhx {

// Controller event codes of a card decision (the even code of a reader pair).
enum TSimCardCode : uint32_t {
    sccUnknownCard = 2,
    sccLostCard = 4,
    sccBlockedCard = 6,
    sccGranted = 8,
    sccDenied = 10, // no access through this reader now: no right there, or outside its time zones
    sccAntipassback = 12,
    sccExpired = 24,
    sccNotValid = 70, // a disabled or defective card
};

class TSimImageAccess {
public:
    // memory: the controller's whole memory, kept by reference while this object lives.
    explicit TSimImageAccess(const std::vector<uint8_t>& memory);

    // The header of an access load is there: its table pointers lie inside the memory.
    bool Loaded() const { return FLoaded; }
    // The permanent and temporary card records of the load.
    std::size_t CardCount() const;

    struct TDecision {
        uint32_t Code = sccUnknownCard; // an even code; the controller adds 1 at an odd reader
        bool Granted = false;
        // a card whose record exempts it from antipassback
        bool AntipassbackExempt = false;
    };
    // The decision for a card at a reader (from 0) at the controller's local time (days since
    // 1899-12-30), antipassback left to the caller.
    TDecision Decide(const std::array<uint8_t, 5>& card, int reader, double localNow) const;

    // The first door's antipassback: none, hard (a pass the wrong way is refused) or soft.
    enum TAntipassback {
        apbNone,
        apbHard,
        apbSoft
    };
    TAntipassback Antipassback() const;
    // How long reader's door stays unlocked after a granted card, in seconds (5 when not set).
    int OpenTimeSeconds(int reader) const;
    // The lock outputs (numbered from 1) of reader's door.
    std::vector<int> LockOutputs(int reader, int outputCount) const;
    // Local time from UTC by the local time rules loaded with the tables; none when there are none.
    std::optional<double> LocalFromUtc(double utcNow) const;

private:
    uint32_t Word(std::size_t offset) const;
    uint32_t Pointer(std::size_t offset) const;
    // A table of count records of size bytes at the pointer's offset; none when it does not fit.
    const uint8_t* Table(std::size_t pointerOffset, std::size_t count, std::size_t size) const;
    bool ShiftAllows(uint8_t shift, int door, double localNow) const;
    bool IsHoliday(double localNow) const;

    const std::vector<uint8_t>& FMemory;
    bool FLoaded = false;
};

} // namespace kord::qhx
