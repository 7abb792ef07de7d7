#pragma once
// Time zones as a controller holds them: distinct spans of a day, numbered by their place in one
// sorted table. Week zones name them by that number, so the table stays sorted and unique.
#include "core/model/Interval.h"

#include <array>
#include <cstdint>
#include <span>
#include <vector>

namespace kord {

class TController;

// "Cannot synchronize control panel "%s" - configuration exceeds control panel timezones limits (%s)"
extern const char* const STimezonesLimitExceeded;

// The controller's 4-byte record: start hour and minute, finish hour and minute. A finish at the end of
// the day is 24:00.
struct TTimezone {
    std::array<uint8_t, 4> Bytes{};

    // Seconds and milliseconds are dropped.
    static TTimezone FromInterval(const TInterval& interval);
    friend auto operator<=>(const TTimezone&, const TTimezone&) = default;
};

// Numbers 0..254: the byte 0xFF means "no time zone" in a week zone.
inline constexpr int32_t TimezoneTableCapacity = 255;

class TTimezoneList {
public:
    explicit TTimezoneList(TController* controller) : FController(controller) {}

    // The index of the interval's time zone, added when absent.
    int32_t Add(const TInterval& interval) { return Add(TTimezone::FromInterval(interval)); }
    // The index of the record, inserted in order when absent; a new record in a full list raises
    // EOMRemoteCallFailure with the time-zone limit text (a present one is always accepted).
    int32_t Add(const TTimezone& timezone);
    // Binary search: true and the index when found, else false and the index to insert at.
    bool Position(const TTimezone& timezone, int32_t& index) const;
    int32_t IndexOf(const TTimezone& timezone) const;
    // Raise "Invalid index" outside 0..Count-1.
    void Delete(int32_t index);
    const TTimezone& GetTimezones(int32_t index) const;

    int32_t GetCount() const { return static_cast<int32_t>(FRecords.size()); }
    int32_t GetMaximumCount() const { return FMaximumCount; }
    // Cuts the list when it holds more.
    void SetMaximumCount(int32_t count);
    TController* GetController() const { return FController; }
    // A memory-usage report sizes tables beyond what the one-byte numbers reach: the list then takes up to
    // its maximum, and a number above 254 is counted but written nowhere.
    bool GetBeyondByteCounted() const { return FBeyondByteCounted; }
    void SetBeyondByteCounted(bool value) { FBeyondByteCounted = value; }

    // Copies the records, 4 bytes each; answers the bytes written. A destination too small raises.
    std::size_t GenerateTimezones(std::span<uint8_t> dest) const;

private:
    void CheckIndex(int32_t index) const;

    TController* FController;
    std::vector<TTimezone> FRecords;
    int32_t FMaximumCount = TimezoneTableCapacity;
    bool FBeyondByteCounted = false;
};

} // namespace kord
