#pragma once
// The access tables of a type-10 (Corra) controller as the native table tasks take them: the native
// records and one parameter object per table, copied from the driver access object on the caller's
// thread so that the manager's thread never reads the model.
#include <array>
#include <cstdint>
#include <string>
#include <vector>

namespace kord {

class TController;
class TDevice;
class TDriverAccess;

// The controllers of this family.
inline constexpr int32_t CorraTypeCode = 10;

// Sizes of the native records (little-endian, packed).
inline constexpr std::size_t CorraCardRecordSize = 24;
inline constexpr std::size_t CorraHolidayRecordSize = 2;
inline constexpr std::size_t CorraTimezoneRecordSize = 4;
inline constexpr std::size_t CorraShiftRecordSize = 6;
inline constexpr std::size_t CorraScheduledManagementRecordSize = 8;
inline constexpr std::size_t CorraGroupAssignmentRecordSize = 2;
inline constexpr std::size_t CorraTimeStandardRuleSize = 7;
// At most this many time-standard rules are sent.
inline constexpr int32_t CorraMaximalTimeStandardRules = 100;
// A card packet's month that stands for "no expiry".
inline constexpr uint8_t CorraNoExpiryMonth = 15;

// The table numbers of the table tasks, as the controller's checksum get takes them.
enum TCorraTable : uint8_t {
    ctbCards = 1,
    ctbHolidays = 2,
    ctbTimezones = 3,
    ctbWeekzones = 4,
    ctbAccessForGroups = 5,
    ctbShifts = 6,
    ctbScheduledManagements = 7,
    ctbLogicalGroupAssignments = 8,
    ctbTimeStandardRules = 9
};

// The checksum of a table as it was sent, to compare with what the controller holds.
struct TCorraTableSum {
    uint8_t Table = 0;
    uint8_t Index = 0;
    uint16_t Checksum = 0;
};
using TCorraTableSums = std::vector<TCorraTableSum>;

// One change of a time zone's offsets: minutes since 2000-01-01 00:00 UTC, the daylight part and the
// whole offset from UTC in minutes.
struct TTimeStandardRule {
    uint32_t Start = 0;
    uint8_t FirstOffset = 0;
    int16_t SecondOffset = 0;
};

// The 7-byte native records of the rules.
std::vector<uint8_t> PackTimeStandardRules(const std::vector<TTimeStandardRule>& rules);

// The 24-byte record of a 14-byte card packet: card id and PIN as they are, the expiry as a date-time
// (8 bytes, 0 for none: a packet month of 15), shift index and flags.
std::array<uint8_t, CorraCardRecordSize> MakeCorraCardRecord(const uint8_t* packet14);

// Each parameter holds its device and the records of one table.
struct TCorraTableParameter {
    TDevice* Device = nullptr;
    std::vector<uint8_t> Records;
    int32_t Count = 0;
};

TCorraTableParameter MakeSetCardsParameter(TDevice* device, TDriverAccess& access);
TCorraTableParameter MakeSetHolidaysParameter(TDevice* device, TDriverAccess& access);
TCorraTableParameter MakeSetTimezonesParameter(TDevice* device, TDriverAccess& access);
// Count: the elementary blocks; BlockSize: time zones per day x days per week.
struct TSetWeekzonesParameter : TCorraTableParameter {
    int32_t BlockSize = 0;
};
TSetWeekzonesParameter MakeSetWeekzonesParameter(TDevice* device, TDriverAccess& access);
// Count: the further groups; the records hold one byte per group and card.
TCorraTableParameter MakeSetAccessForGroupsParameter(TDevice* device, TDriverAccess& access);
// One record list per shift table.
std::vector<TCorraTableParameter> MakeSetShiftsParameters(TDevice* device, TDriverAccess& access);
// Empty unless the device has a port of medium 2.
TCorraTableParameter MakeSetScheduledManagementsParameter(TDevice* device, TDriverAccess& access);
// The assignment of every controller with a parent group on the device's port of medium 2.
TCorraTableParameter MakeLogicalGroupAssignmentParameter(TDevice* device);

// The twelve constants in the order the task sets them.
enum TCorraConstant : uint8_t {
    ccCardIdLength,
    ccCardGroupsCount,
    ccCardTriesCount,
    ccCardsCount,
    ccDaysPerWeek,
    ccFacilityCodesCount,
    ccFlags,
    ccLogicalGroupsCount,
    ccSchedulesCount,
    ccTemporaryCardsCount,
    ccTimezonesPerDay,
    ccWeekzonesCount
};
struct TSetConstantsParameter {
    TDevice* Device = nullptr;
    std::array<uint16_t, 12> Values{};
};
TSetConstantsParameter MakeSetConstantsParameter(TDevice* device, TDriverAccess& access,
                                                 bool reverseCardSorting);

} // namespace kord
