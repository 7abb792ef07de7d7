/*
 * Answers card questions from the raw bytes of a controller's memory. The constructor judges the
 * header once, and the other methods read the memory anew on each call, so an object built before
 * a load keeps its old verdict on whether tables are there. Decide finds the card's record, lets
 * its flags and dates refuse it, and leaves the last word to ShiftAllows, which goes from the
 * door's shift slot to a week-zone block and on to time zones. Every table is reached through
 * Table, which yields null for one that does not fit.
 */
#include "hwapi/simulator/SimImageAccess.h"

#include "rtl/DeviceTypes.h"

#include <algorithm>
#include <cmath>

namespace kord::qhx {

namespace {

// Where the memory-image family keeps its header's counts, flags and table pointers.
constexpr std::size_t DaysPerWeekZone = 59, IntervalsPerDay = 60, PermanentCards = 64, Holidays = 68,
                      TimeZones = 73, DoorFlagsA = 75, OpenTime = 78, TemporaryCardsInAccess = 226,
                      LocalTimeRules = 235;
constexpr std::size_t HolidaysPointer = 259, WeekZonesPointer = 262, Door0ShiftsPointer = 265,
                      Door1ShiftsPointer = 268, OutputsPointer = 274, TimeZonesPointer = 283,
                      CardsPointer = 286, TemporaryCardsPointer = 292, LocalTimeRulesPointer = 298;
constexpr std::size_t CardSize = 14, TemporaryCardSize = 25, ShiftSlotSize = 8, ShiftsPerDoor = 255,
                      OutputSize = 8, LocalTimeRuleSize = 7;
constexpr uint8_t LockOutputUsage = 1;
// 1 January 2000 in days since 1899-12-30: the base of the year bytes and of the local time rules.
constexpr double Year2000 = 36526.0;

struct TDate {
    int Year, Month, Day;
};

// Days since 1899-12-30 of a civil date, and back (the proleptic Gregorian calendar).
int64_t DaysOf(int year, int month, int day) {
    // The year is counted from March, so a leap day falls at its end and needs no special case.
    // For 1 January 2000 the year becomes 1999, era 4, yoe 399, doy 306 and doe 146037, which
    // gives 36526, the value of Year2000.
    year -= month <= 2;
    const int64_t era = (year >= 0 ? year : year - 399) / 400;
    const int64_t yoe = year - era * 400;
    const int64_t doy = (153 * (month + (month > 2 ? -3 : 9)) + 2) / 5 + day - 1;
    const int64_t doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    return era * 146097 + doe - 719468 + 25569;
}

TDate DateOf(int64_t days) {
    // The shifts of DaysOf undone, so both functions must keep the same constants.
    const int64_t z = days - 25569 + 719468;
    const int64_t era = (z >= 0 ? z : z - 146096) / 146097;
    const int64_t doe = z - era * 146097;
    const int64_t yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
    const int64_t doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
    const int64_t mp = (5 * doy + 2) / 153;
    const int day = static_cast<int>(doy - (153 * mp + 2) / 5 + 1);
    const int month = static_cast<int>(mp < 10 ? mp + 3 : mp - 9);
    // January and February end a year counted from March, so they belong to the next civil year.
    return {static_cast<int>(yoe + era * 400 + (month <= 2)), month, day};
}

// A date written as year minus 2000, month, day; none for a month that no date has.
std::optional<int64_t> StoredDate(const uint8_t* bytes) {
    if (bytes[1] < 1 || bytes[1] > 12 || bytes[2] < 1 || bytes[2] > 31) return std::nullopt;
    return DaysOf(2000 + bytes[0], bytes[1], bytes[2]);
}

} // namespace

// The size test must stay first: the local time rules pointer is the furthest header field read,
// and Word and Pointer check no bounds themselves. Tables not tested here, such as holidays or
// temporary cards, are checked by Table when used.
TSimImageAccess::TSimImageAccess(const std::vector<uint8_t>& memory) : FMemory(memory) {
    // a memory never loaded holds 0xFF, whose pointers lie far beyond it
    FLoaded = FMemory.size() > LocalTimeRulesPointer + 3 && FMemory[DaysPerWeekZone] != 0xFF &&
              FMemory[IntervalsPerDay] != 0xFF && Pointer(CardsPointer) < FMemory.size() &&
              Pointer(Door0ShiftsPointer) < FMemory.size() && Pointer(TimeZonesPointer) < FMemory.size() &&
              Pointer(WeekZonesPointer) < FMemory.size();
}

std::size_t TSimImageAccess::CardCount() const {
    return FLoaded ? Word(PermanentCards) + Word(TemporaryCardsInAccess) : 0;
}

uint32_t TSimImageAccess::Word(std::size_t offset) const {
    return VexaWordToInt(&FMemory[offset]);
}

uint32_t TSimImageAccess::Pointer(std::size_t offset) const {
    return VexaPointerToInt(&FMemory[offset]);
}

const uint8_t* TSimImageAccess::Table(std::size_t pointerOffset, std::size_t count, std::size_t size) const {
    const std::size_t at = Pointer(pointerOffset);
    // The start is tested first because the unsigned subtraction would wrap for a pointer beyond
    // the memory. With 1000 bytes and a pointer of 900, seven records of 14 bytes fit (98) and
    // eight (112) do not.
    if (at >= FMemory.size() || count * size > FMemory.size() - at) return nullptr;
    return FMemory.data() + at;
}

TSimImageAccess::TDecision TSimImageAccess::Decide(const std::array<uint8_t, 5>& card, int reader,
                                                   double localNow) const {
    TDecision decision;
    if (!FLoaded) return decision;
    const uint8_t* record = nullptr;
    bool temporary = false;
    // The first match wins, so a later duplicate is ignored; a table that does not fit counts as
    // holding no card.
    const auto find = [&](std::size_t pointer, std::size_t count, std::size_t size) {
        const uint8_t* table = Table(pointer, count, size);
        for (std::size_t i = 0; table && !record && i < count; ++i)
            if (std::equal(card.begin(), card.end(), table + i * size)) record = table + i * size;
    };
    find(CardsPointer, Word(PermanentCards), CardSize);
    // Temporary cards are searched only when no permanent record matches, so a card in both tables
    // follows its permanent one.
    if (!record) {
        find(TemporaryCardsPointer, Word(TemporaryCardsInAccess), TemporaryCardSize);
        temporary = record != nullptr;
    }
    if (!record) return decision;
    const uint8_t flags1 = record[12], flags2 = record[13];
    // Set before the refusals, so a refused card's decision carries it too.
    decision.AntipassbackExempt = (flags2 & 0x08) != 0;
    const auto today = static_cast<int64_t>(std::floor(localNow));
    uint32_t refusal = 0;
    // The order picks the code when several flags are set: 0x07 is reported as lost, not blocked,
    // and 0x06 as not valid.
    if ((flags1 & 0x01) == 0) {
        refusal = sccNotValid;
    } else if (flags1 & 0x04) {
        refusal = sccLostCard;
    } else if (flags1 & 0x02) {
        refusal = sccBlockedCard;
    } else if (temporary) {
        // a visitor's card: from its start of validity to its end (month 0: none)
        const auto at = [&](const uint8_t* date, const uint8_t* time) -> std::optional<double> {
            const auto day = StoredDate(date);
            if (!day) return std::nullopt;
            return static_cast<double>(*day) + (time[0] * 60 + time[1]) / 1440.0;
        };
        const auto from = at(record + 16, record + 19), until = at(record + 8, record + 14);
        // A missing bound leaves that side open. The start minute already counts as valid, the end
        // minute no longer does.
        if ((from && localNow < *from) || (until && localNow >= *until)) refusal = sccExpired;
    } else if (record[9] != 15) {
        // valid through its expiry day
        const auto expiry = StoredDate(record + 8);
        if (!expiry || today > *expiry) refusal = sccExpired;
    }
    if (refusal != 0) {
        decision.Code = refusal;
        return decision;
    }
    decision.Code = sccDenied;
    if (record[11] != 0xFF && ShiftAllows(record[11], reader, localNow)) {
        decision.Code = sccGranted;
        decision.Granted = true;
    }
    return decision;
}

bool TSimImageAccess::IsHoliday(double localNow) const {
    const std::size_t count = FMemory[Holidays];
    const uint8_t* table = Table(HolidaysPointer, count, 2);
    const TDate date = DateOf(static_cast<int64_t>(std::floor(localNow)));
    // Entries hold a day and a month but no year, so a holiday returns every year.
    for (std::size_t i = 0; table && i < count; ++i)
        if (table[i * 2] == date.Day && table[i * 2 + 1] == date.Month) return true;
    return false;
}

bool TSimImageAccess::ShiftAllows(uint8_t shift, int door, double localNow) const {
    if (door < 0 || door > 1 || shift >= ShiftsPerDoor) return false;
    const uint8_t* shifts =
        Table(door == 0 ? Door0ShiftsPointer : Door1ShiftsPointer, std::size_t(shift) + 1, ShiftSlotSize);
    if (!shifts) return false;
    // year, month, day the cycle starts; flags (1: a holiday column); loaded days; first week-zone block
    const uint8_t* s = shifts + std::size_t(shift) * ShiftSlotSize;
    const auto start = StoredDate(s);
    const int days = s[4];
    if (!start || s[5] == 0xFF || days == 0) return false;
    const auto today = static_cast<int64_t>(std::floor(localNow));
    // Besides refusing days before the cycle, this keeps the remainder below from going negative.
    if (today < *start) return false;
    // The holiday column follows the cycle's own: with 7 loaded days, the ninth day after the
    // start uses column 2, a holiday column 7.
    const int column = (s[3] & 1) && IsHoliday(localNow) ? days : static_cast<int>((today - *start) % days);
    const int dpw = FMemory[DaysPerWeekZone], ipd = FMemory[IntervalsPerDay];
    if (dpw == 0 || ipd == 0) return false;
    // Columns beyond one block's width run on into the next block: at 7 days per block, column 9
    // is column 2 of the second block.
    const std::size_t block = std::size_t(s[5]) + std::size_t(column / dpw);
    const uint8_t* weekZones = Table(WeekZonesPointer, (block + 1) * ipd, std::size_t(dpw));
    const std::size_t zoneCount = FMemory[TimeZones];
    const uint8_t* zones = Table(TimeZonesPointer, zoneCount, 4);
    if (!weekZones || !zones) return false;
    // The small addition keeps a whole minute, stored as a fraction of a day, from rounding down
    // to the one before.
    const int minute = static_cast<int>(std::floor((localNow - std::floor(localNow)) * 1440.0 + 1e-6));
    for (int row = 0; row < ipd; ++row) {
        // With 4 intervals and 7 days per block, block 2, row 1 and column 9 read byte (2 * 4 + 1)
        // * 7 + 2 = 65.
        const uint8_t zone = weekZones[(block * ipd + std::size_t(row)) * dpw + std::size_t(column % dpw)];
        if (zone == 0xFF || zone >= zoneCount) continue;
        const uint8_t* z = zones + std::size_t(zone) * 4;
        // One matching row is enough. The end is exclusive: 08:00 to 17:00 covers minutes 480 to
        // 1019, and an end of 24:00 includes the day's last minute.
        if (minute >= z[0] * 60 + z[1] && minute < z[2] * 60 + z[3]) return true;
    }
    return false;
}

TSimImageAccess::TAntipassback TSimImageAccess::Antipassback() const {
    if (!FLoaded) return apbNone;
    const uint8_t flags = FMemory[DoorFlagsA];
    // Bit 0x10 matters only with 0x02 set: 0x12 is soft, 0x02 hard, 0x10 alone none.
    return (flags & 0x02) == 0 ? apbNone : (flags & 0x10) ? apbSoft : apbHard;
}

int TSimImageAccess::OpenTimeSeconds(int reader) const {
    if (!FLoaded || reader < 0 || reader > 1) return 5;
    const uint8_t seconds = FMemory[OpenTime + 3 * std::size_t(reader)];
    return seconds == 0xFF || seconds == 0 ? 5 : seconds;
}

std::vector<int> TSimImageAccess::LockOutputs(int reader, int outputCount) const {
    std::vector<int> outputs;
    const uint8_t* table = FMemory.size() > OutputsPointer + 3
                               ? Table(OutputsPointer, std::size_t(std::max(outputCount, 0)), OutputSize)
                               : nullptr;
    for (int i = 0; table && i < outputCount; ++i)
        if (table[i * OutputSize] == LockOutputUsage && table[i * OutputSize + 1] == reader)
            outputs.push_back(i + 1);
    return outputs;
}

std::optional<double> TSimImageAccess::LocalFromUtc(double utcNow) const {
    if (!FLoaded) return std::nullopt;
    const std::size_t count = Word(LocalTimeRules);
    const uint8_t* rules = count > 0 ? Table(LocalTimeRulesPointer, count, LocalTimeRuleSize) : nullptr;
    if (!rules) return std::nullopt;
    // each rule: from this minute since 2000 (UTC) on, local time is UTC plus its offset in minutes
    const double minutes = (utcNow - Year2000) * 1440.0;
    std::optional<int> offset;
    for (std::size_t i = 0; i < count; ++i) {
        const uint8_t* r = rules + i * LocalTimeRuleSize;
        const uint32_t from = r[0] | r[1] << 8 | r[2] << 16 | uint32_t(r[3]) << 24;
        // The rules must be in ascending order, as the search stops at the first one still to
        // come; the last one passed holds. Before the first rule there is no offset, hence no
        // local time.
        if (from > minutes) break;
        // The cast keeps the sign: bytes 0xC4 0xFF are 65476 unsigned, but an offset of -60
        // minutes.
        offset = static_cast<int16_t>(r[5] | r[6] << 8);
    }
    if (!offset) return std::nullopt;
    return utcNow + *offset / 1440.0;
}

} // namespace kord::qhx
