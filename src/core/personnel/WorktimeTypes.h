#pragma once
// The catalogue of time-registration and worktime-deviation types that the time-and-attendance
// engines compute with, the subjects of time-registration rules, their operator texts and the
// conversions between type sets and the texts that reports and filters store.
#include <array>
#include <bitset>
#include <cstdint>
#include <string>
#include <string_view>

namespace kord {

enum TTimeRegistrationType : uint8_t {
    rtStayingIn,
    rtStayingOut,
    rtRequirement,
    rtSatisfiedRequirement,
    rtUnsatisfiedRequirement,
    rtReasonedUnsatisfiedRequirement,
    rtUnreasonedUnsatisfiedRequirement,
    rtComingLater,
    rtAbsence,
    rtLeavingEarly,
    rtTruancy,
    rtExceeding,
    rtReasonedExceeding,
    rtUnreasonedExceeding,
    rtComingEarly,
    rtLeavingLater,
    rtOvertime
};
inline constexpr size_t TimeRegistrationTypeCount = 17;
using TTimeRegistrationTypes = std::bitset<TimeRegistrationTypeCount>;

inline constexpr std::array<const char*, TimeRegistrationTypeCount> TimeRegistrationTypeStrings = {
    "Staying-in",
    "Staying-out",
    "Requirement",
    "Satisfied requirement",
    "Unsatisfied requirement",
    "Reasoned unsatisfied requirement",
    "Unreasoned unsatisfied requirement",
    "Coming late",
    "Absence",
    "Leaving early",
    "Truancy",
    "Exceeding of requirement",
    "Reasoned exceeding",
    "Unreasoned exceeding",
    "Coming early",
    "Leaving late",
    "Overtime work"};

inline constexpr std::array<const char*, TimeRegistrationTypeCount> TimeRegistrationTypeShortStrings = {
    "In",       "Out",       "Req.",      "Sat.Req.", "Unsat.Req.", "Rsn.Unsat.Req.", "Unrsn.Unsat.Req.",
    "Com.lat.", "Abs.",      "Leav.ear.", "Tru.",     "Exceed.",    "Rsn.Exceed.",    "Unrsn.Exceed.",
    "Com.Ear.", "Leav.Lat.", "Over."};

// The parent of each type; a type that is its own parent is a root.
inline constexpr std::array<TTimeRegistrationType, TimeRegistrationTypeCount> TimeRegistrationTypeHierarchy =
    {rtStayingIn,
     rtStayingOut,
     rtRequirement,
     rtSatisfiedRequirement,
     rtUnsatisfiedRequirement,
     rtUnsatisfiedRequirement,
     rtUnsatisfiedRequirement,
     rtUnreasonedUnsatisfiedRequirement,
     rtUnreasonedUnsatisfiedRequirement,
     rtUnreasonedUnsatisfiedRequirement,
     rtUnreasonedUnsatisfiedRequirement,
     rtExceeding,
     rtExceeding,
     rtExceeding,
     rtUnreasonedExceeding,
     rtUnreasonedExceeding,
     rtUnreasonedExceeding};

enum TWorktimeDeviationType : uint8_t {
    wdEarlyComing,
    wdLateComing,
    wdAbsence,
    wdEarlyLeaving,
    wdLateLeaving
};
inline constexpr size_t WorktimeDeviationTypeCount = 5;
using TWorktimeDeviationTypes = std::bitset<WorktimeDeviationTypeCount>;

inline constexpr std::array<const char*, WorktimeDeviationTypeCount> WorktimeDeviationTypeStrings = {
    "Early coming", "Late coming", "Absence", "Early leaving", "Late leaving"};

// What a time-registration rule asks of the holder in its room (stored as 4 bytes).
enum TTimeRegistrationSubject : int32_t {
    trsRequiredStayingIn,
    trsReasonedStayingIn,
    trsReasonedStayingOut,
    trsBreak
};
inline constexpr size_t TimeRegistrationSubjectCount = 4;

inline constexpr std::array<const char*, TimeRegistrationSubjectCount> TimeRegistrationSubjectStrings = {
    "Obligatory presence", "Legal presence", "Legal absence", "Break"};

// The type whose display string is exactly the text; rtStayingIn for any other text.
TTimeRegistrationType StrToTimeRegistrationType(std::string_view text);
bool ValidateTimeRegistrationTypeString(std::string_view text);
// "[" + the display strings of the members in value order joined by ", " + "]".
std::string TimeRegistrationTypesToString(const TTimeRegistrationTypes& types);
// The set a bracketed list names; a token that names no type is passed over, a text without both
// brackets gives the empty set.
TTimeRegistrationTypes StrToTimeRegistrationTypes(std::string_view text);

// The same over the deviation types (wdEarlyComing for an unknown text).
TWorktimeDeviationType StrToWorktimeDeviationType(std::string_view text);
bool ValidateWorktimeDeviationTypeString(std::string_view text);
std::string WorktimeDeviationTypesToString(const TWorktimeDeviationTypes& types);
TWorktimeDeviationTypes StrToWorktimeDeviationTypes(std::string_view text);

// The subject whose display string is the text; trsRequiredStayingIn for any other text.
TTimeRegistrationSubject StrToTRSubject(std::string_view text);
// The rate with two decimals ("%2.2f").
std::string TimeRegistrationTaxToStr(double tax);

} // namespace kord
