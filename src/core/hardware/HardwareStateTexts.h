#pragma once
// The display texts of the hardware enumerations (usages, modes and states), the readings of state
// words as texts, the texts back to values, and the two forms of a device serial number: stored as 12
// upper-case hexadecimal digits, shown with ":" between the bytes.
//
// The arrays are indexed by the enumeration's value. Element classes whose enumerations live with them
// pass their values as numbers here, so this unit needs none of their headers.
#include <array>
#include <cstdint>
#include <string>

namespace kord {

class TInput;
class TOutput;
class TPhysicalDoor;
class TElevator;
class TFloor;

extern const std::array<const char*, 19> InputUsageStrings;
extern const std::array<const char*, 11> OutputUsageStrings;
extern const std::array<const char*, 4> OutputWorkingModeStrings;
extern const std::array<const char*, 3> AntipassbackTypeStrings;
extern const std::array<const char*, 5> ControllerModeStrings;
extern const std::array<const char*, 3> InputModeStrings;
extern const std::array<const char*, 2> FuseModeStrings;
extern const std::array<const char*, 2> AccessPointModeStrings;
extern const std::array<const char*, 5> AccessPointStateStrings;
extern const std::array<const char*, 2> OutputModeStrings;
extern const std::array<const char*, 4> PrintReaderModeStrings;
extern const std::array<const char*, 12> ControllerIndicationModeStrings;
// Fixed texts for the traces of one video-recorder driver; not translated.
extern const std::array<const char*, 11> DahuaLoginErrorStrings;

extern const char* const STrouble;

// The mode's text; empty for a value outside the array.
std::string ConvertControllerStateToString(int32_t mode);
// The mode's text, then ", " and the text of each set flag (bit n is AccessPointStateStrings[n]).
std::string ConvertAccessPointStateToString(int32_t mode, uint32_t stateFlags);
// The mode's text, then ", Trouble" when the trouble flag is set.
std::string ConvertOutputStateToString(int32_t mode, bool trouble);

// The entrance's state text (when the door has one), then " / " and the exit's when it has one.
std::string GetDoorStateString(const TPhysicalDoor& door);
// "Alarm" when the entrance of the elevator's first floor has the alarm flag; else empty.
std::string GetElevatorStateString(const TElevator& elevator);
// "Free pass" when the floor's entrance has that flag, else "Blocked" when it has that one; else empty.
std::string GetFloorStateString(const TFloor& floor);

// "Name(usage)" of the object the element is wired to; empty when it is wired to none.
std::string GetInputUsageDescription(const TInput& input);
std::string GetOutputUsageDescription(const TOutput& output);

// The index of the first text of the array that equals text exactly (case matters); 0 when none does.
int32_t StrToAntipassbackType(const std::string& text);
int32_t StrToInputMode(const std::string& text);
int32_t StrToInputUsage(const std::string& text);
int32_t StrToOutputMode(const std::string& text);
int32_t StrToOutputUsage(const std::string& text);
int32_t StrToOutputWorkingMode(const std::string& text);

// The stored form of a serial number typed as "00-1a-2b-3c-4d-5e", "00:1A:2B:3C:4D:5E" or
// "001a2b3c4d5e" (blanks ignored): 12 upper-case hexadecimal digits, else empty.
std::string StrToSerialNumber(const std::string& text);
// "00:1A:2B:3C:4D:5E" for "001A2B3C4D5E"; empty stays empty.
std::string SerialNumberToStr(const std::string& text);

} // namespace kord
