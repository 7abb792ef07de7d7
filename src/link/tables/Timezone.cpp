/*
 * Keeps distinct four-byte time intervals in sorted order and copies them out as a table. Add and
 * IndexOf both search through Position, which relies on that order. A record's number is its
 * place, so an insert or a delete shifts the numbers behind it; numbers returned by Add hold only
 * until the next such change.
 */
#include "link/tables/Timezone.h"

#include "core/model/ModelStrings.h"
#include "link/tables/TableLimits.h"
#include "rtl/Exception.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace kord {

const char* const STimezonesLimitExceeded =
    "Cannot synchronize control panel \"%s\" - configuration exceeds control panel timezones limits (%s)\r\n";

namespace {

// Hours (whole days count 24 each) and minutes of a time of day, to the millisecond so that 17:00
// stored as a fraction does not come out as 16:59.
void TimezoneSplitTimeOfDay(double time, uint8_t& hours, uint8_t& minutes) {
    // 17:00 is 17/24 of a day, giving 61200000 ms, 1020 minutes and so 17 and 0. A finish of 1.0
    // gives 24 and 0. Seconds are dropped, and negative times count as 0.
    const auto milliseconds = static_cast<int64_t>(std::llround(time * 86400000.0));
    const int64_t totalMinutes = std::max<int64_t>(milliseconds, 0) / 60000;
    hours = static_cast<uint8_t>(totalMinutes / 60);
    minutes = static_cast<uint8_t>(totalMinutes % 60);
}

} // namespace

TTimezone TTimezone::FromInterval(const TInterval& interval) {
    TTimezone timezone;
    TimezoneSplitTimeOfDay(interval.Start, timezone.Bytes[0], timezone.Bytes[1]);
    TimezoneSplitTimeOfDay(interval.Finish, timezone.Bytes[2], timezone.Bytes[3]);
    return timezone;
}

int32_t TTimezoneList::Add(const TTimezone& timezone) {
    int32_t index = 0;
    // A known interval is answered before the limit is checked, so a full list still accepts it.
    if (Position(timezone, index)) return index;
    const int32_t limit = FBeyondByteCounted ? FMaximumCount : std::min(FMaximumCount, TimezoneTableCapacity);
    if (GetCount() >= limit) RaiseTableLimit(STimezonesLimitExceeded, FController, limit);
    FRecords.insert(FRecords.begin() + index, timezone);
    return index;
}

// When the record is missing, index is where it must be inserted to keep the order.
bool TTimezoneList::Position(const TTimezone& timezone, int32_t& index) const {
    auto it = std::lower_bound(FRecords.begin(), FRecords.end(), timezone);
    index = static_cast<int32_t>(it - FRecords.begin());
    return it != FRecords.end() && *it == timezone;
}

int32_t TTimezoneList::IndexOf(const TTimezone& timezone) const {
    int32_t index = 0;
    return Position(timezone, index) ? index : -1;
}

void TTimezoneList::CheckIndex(int32_t index) const {
    if (index < 0 || index >= GetCount()) throw Exception(ModelString(seInvalidIndex));
}

void TTimezoneList::Delete(int32_t index) {
    CheckIndex(index);
    FRecords.erase(FRecords.begin() + index);
}

const TTimezone& TTimezoneList::GetTimezones(int32_t index) const {
    CheckIndex(index);
    return FRecords[static_cast<std::size_t>(index)];
}

void TTimezoneList::SetMaximumCount(int32_t count) {
    FMaximumCount = std::max(count, 0);
    // The records cut off are the last in sort order, not the latest added.
    if (GetCount() > FMaximumCount) FRecords.resize(static_cast<std::size_t>(FMaximumCount));
}

// Returns the bytes written; the destination beyond them is left as it was.
std::size_t TTimezoneList::GenerateTimezones(std::span<uint8_t> dest) const {
    const std::size_t size = FRecords.size() * sizeof(TTimezone::Bytes);
    CheckTableSize(dest, size);
    for (std::size_t i = 0; i < FRecords.size(); ++i)
        std::memcpy(dest.data() + i * 4, FRecords[i].Bytes.data(), 4);
    return size;
}

} // namespace kord
