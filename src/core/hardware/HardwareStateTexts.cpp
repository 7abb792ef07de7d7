/*
 * Turns hardware states, modes and usages into display texts, and some texts back into numbers.
 * The tables are indexed by the numeric value, so the order of their entries is the mapping in
 * both directions. A mode out of range reads as an empty text, while an unknown text becomes 0,
 * the same as the first entry. Door, elevator and floor texts are built from the mode and flags of
 * their access points. Serial numbers are converted between a typed form and a compact one.
 */
#include "core/hardware/HardwareStateTexts.h"

#include "core/hardware/Elevator.h"
#include "core/hardware/Input.h"
#include "core/hardware/Output.h"
#include "core/hardware/PhysicalAccessPoint.h"
#include "core/hardware/PhysicalDoor.h"

#include <algorithm>
#include <cctype>
#include <iterator>
#include <vector>

namespace kord {

// The position is the usage number, for example 8 for "Sensor and RTE". An entry inserted in the
// middle would shift the meaning of those after it.
const std::array<const char*, 19> InputUsageStrings = {"Unused",
                                                       "Sensor",
                                                       "RTE button",
                                                       "Free pass",
                                                       "Blocking",
                                                       "Accumulator",
                                                       "Power",
                                                       "Soft monitored",
                                                       "Sensor and RTE",
                                                       "Card container 75% full",
                                                       "Card container 100% full",
                                                       "Card container tamper",
                                                       "Accumulator and Power",
                                                       "Hall sensor",
                                                       "Turnstile sensors",
                                                       "Turnstile RTE buttons",
                                                       "Turnstile free pass and blocking",
                                                       "Turnstile LEDs",
                                                       "Tamper"};
const std::array<const char*, 11> OutputUsageStrings = {"Unused",
                                                        "Lock",
                                                        "Bell",
                                                        "Alarm",
                                                        "Tourniquet",
                                                        "Soft control",
                                                        "Card collector - pass",
                                                        "Card collector - put card into container",
                                                        "Card collector - return card",
                                                        "Turnstile: emergency exit",
                                                        "Turnstile: blocking"};
const std::array<const char*, 4> OutputWorkingModeStrings = {"Start-stop", "Impulse", "Trigger",
                                                             "Continuous"};
const std::array<const char*, 3> AntipassbackTypeStrings = {"Switched off", "General", "Soft"};
const std::array<const char*, 5> ControllerModeStrings = {"Virgin", "Loading", "Offline", "Enrollment",
                                                          "Slave"};
const std::array<const char*, 3> InputModeStrings = {"Normal", "Shorted", "Broken"};
const std::array<const char*, 2> FuseModeStrings = {"Normal", "Broken"};
const std::array<const char*, 2> AccessPointModeStrings = {"Closed", "Opened"};
// Indexed by bit number, not by value: bit 0 is "Blocked", bit 2 is "Alarm", so the flags value 5
// stands for both.
const std::array<const char*, 5> AccessPointStateStrings = {"Blocked", "Free pass", "Alarm", "PIN enabled",
                                                            "PIN disabled"};
const std::array<const char*, 2> OutputModeStrings = {"Off", "On"};
const std::array<const char*, 4> PrintReaderModeStrings = {"Waiting job", "Waiting card", "Printing job",
                                                           "Printing denied"};
const std::array<const char*, 12> ControllerIndicationModeStrings = {
    "Offline",     "Offline, PIN enabled", "Free pass",     "Blocked",
    "Alarm",       "Enrollment",           "Virgin",        "Loading",
    "Waiting PIN", "Access granted",       "Access denied", "Group access"};
const std::array<const char*, 11> DahuaLoginErrorStrings = {"Unknown error",
                                                            "Invalid password",
                                                            "Invalid user name",
                                                            "Login overtime",
                                                            "Account already used",
                                                            "Account locked",
                                                            "Account in black list",
                                                            "Insufficient resource or system busy",
                                                            "Additional connection failed",
                                                            "Main connection failed",
                                                            "Too many connections"};

const char* const STrouble = "Trouble";

namespace {

template <size_t N>
std::string TextOf(const std::array<const char*, N>& texts, int32_t value) {
    // A table of four texts answers 0 to 3; -1 and 4 give an empty string.
    return value >= 0 && static_cast<size_t>(value) < N ? texts[static_cast<size_t>(value)] : "";
}

template <size_t N>
int32_t IndexOfText(const std::array<const char*, N>& texts, const std::string& text) {
    // The match is exact, including case: among the input modes "Broken" gives 2, but "broken" is
    // not found and gives 0, just as "Normal" does.
    for (size_t i = 0; i < N; ++i)
        if (text == texts[i]) return static_cast<int32_t>(i);
    return 0;
}

std::string UsageDescription(const TModelObject* connected, const char* usage) {
    // An output used as "Lock" and connected to an object named "Gate" reads "Gate(Lock)". With
    // nothing connected the text is empty, whatever the usage.
    return connected ? connected->GetName() + "(" + usage + ")" : std::string();
}

} // namespace

std::string ConvertControllerStateToString(int32_t mode) {
    return TextOf(ControllerModeStrings, mode);
}

std::string ConvertAccessPointStateToString(int32_t mode, uint32_t stateFlags) {
    std::string text = TextOf(AccessPointModeStrings, mode);
    // Mode 1 with flags 5 reads "Opened, Blocked, Alarm". Bits beyond the five texts are ignored.
    for (size_t flag = 0; flag < AccessPointStateStrings.size(); ++flag)
        if (stateFlags & (1u << flag)) text += std::string(", ") + AccessPointStateStrings[flag];
    return text;
}

std::string ConvertOutputStateToString(int32_t mode, bool trouble) {
    std::string text = TextOf(OutputModeStrings, mode);
    // Mode 1 with trouble reads "On, Trouble".
    if (trouble) text += std::string(", ") + STrouble;
    return text;
}

std::string GetDoorStateString(const TPhysicalDoor& door) {
    std::string text;
    if (const TPhysicalAccessPoint* entrance = door.GetPhysicalEntrance())
        text = ConvertAccessPointStateToString(entrance->GetMode(), entrance->GetStates());
    // The separator is added with the exit, so a door that has only an entrance shows no trailing
    // slash. With both, the text looks like "Closed / Opened, Alarm".
    if (const TPhysicalAccessPoint* exit = door.GetPhysicalExit())
        text += " / " + ConvertAccessPointStateToString(exit->GetMode(), exit->GetStates());
    return text;
}

std::string GetElevatorStateString(const TElevator& elevator) {
    // The first floor's entrance speaks for the whole elevator, the same access point that
    // receives the floor selection timeout. Without floors or without an entrance the text is
    // empty.
    const TFloor* first = elevator.GetFloorCount() > 0 ? elevator.GetFloor(0) : nullptr;
    const TPhysicalAccessPoint* entrance = first ? first->GetPhysicalEntrance() : nullptr;
    return entrance && (entrance->GetStates() & apsAlarm) ? AccessPointStateStrings[2] : "";
}

std::string GetFloorStateString(const TFloor& floor) {
    const TPhysicalAccessPoint* entrance = floor.GetPhysicalEntrance();
    if (!entrance) return {};
    // Flag bits 1 and 0 read "Free pass" and "Blocked".
    if (entrance->GetStates() & apsFire) return AccessPointStateStrings[1];
    if (entrance->GetStates() & apsBurglary) return AccessPointStateStrings[0];
    return {};
}

// The usage is looked up before the connection is considered, so a value outside 0 to 18 throws
// std::out_of_range even for an unconnected input.
std::string GetInputUsageDescription(const TInput& input) {
    return UsageDescription(input.GetConnectedObject(),
                            InputUsageStrings.at(static_cast<size_t>(input.GetUsage())));
}

// As for inputs, the lookup is checked: a usage outside 0 to 10 throws, connected or not.
std::string GetOutputUsageDescription(const TOutput& output) {
    return UsageDescription(output.GetConnectedObject(),
                            OutputUsageStrings.at(static_cast<size_t>(output.GetUsage())));
}

// "Soft" gives 2; an unknown text gives 0, which reads "Switched off".
int32_t StrToAntipassbackType(const std::string& text) {
    return IndexOfText(AntipassbackTypeStrings, text);
}
int32_t StrToInputMode(const std::string& text) {
    return IndexOfText(InputModeStrings, text);
}
// "Tamper" gives 18, while an unknown text cannot be told from "Unused".
int32_t StrToInputUsage(const std::string& text) {
    return IndexOfText(InputUsageStrings, text);
}
int32_t StrToOutputMode(const std::string& text) {
    return IndexOfText(OutputModeStrings, text);
}
int32_t StrToOutputUsage(const std::string& text) {
    return IndexOfText(OutputUsageStrings, text);
}
// "Trigger" gives 2, and an unknown text falls back to 0, "Start-stop".
int32_t StrToOutputWorkingMode(const std::string& text) {
    return IndexOfText(OutputWorkingModeStrings, text);
}

// Cuts the text into pairs of hexadecimal digits and joins them in upper case, so
// "00-1a-2b-3c-4d-5e" becomes "001A2B3C4D5E". A malformed pair or a wrong total length gives an
// empty string.
std::string StrToSerialNumber(const std::string& text) {
    constexpr size_t SerialLength = 12;
    std::string compact;
    // Only the space character is removed; a tab left inside a pair fails the digit test below.
    std::copy_if(text.begin(), text.end(), std::back_inserter(compact), [](char c) { return c != ' '; });
    std::vector<std::string> pieces;
    // A dash takes precedence over a colon. In a text that mixes them the colon stays inside a
    // piece, which then fails the test for two hexadecimal digits.
    const char separator = compact.find('-') != std::string::npos   ? '-'
                           : compact.find(':') != std::string::npos ? ':'
                                                                    : '\0';
    if (separator) {
        size_t start = 0;
        // Two separators in a row produce an empty piece, and that makes the whole text invalid.
        for (size_t end; (end = compact.find(separator, start)) != std::string::npos; start = end + 1)
            pieces.push_back(compact.substr(start, end - start));
        // The piece after the last separator has no end mark of its own. A trailing separator
        // leaves it empty, so such a text is refused too.
        pieces.push_back(compact.substr(start));
    } else {
        // A last single character is dropped.
        for (size_t i = 0; i + 2 <= compact.size(); i += 2)
            pieces.push_back(compact.substr(i, 2));
    }
    std::string serial;
    for (const std::string& piece : pieces) {
        // The size is tested first, so both characters exist when they are read. The casts matter
        // because the character functions are undefined for negative values other than EOF.
        if (piece.size() != 2 || !std::isxdigit(static_cast<unsigned char>(piece[0])) ||
            !std::isxdigit(static_cast<unsigned char>(piece[1])))
            return {};
        for (char c : piece)
            serial += static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    }
    // Six pairs are required: five valid ones make only 10 characters and are refused.
    return serial.size() == SerialLength ? serial : std::string();
}

// Puts a colon between groups of two, so "001A2B3C4D5E" becomes "00:1A:2B:3C:4D:5E". Neither
// length nor digits are checked: "ABC" becomes "AB:C", and an empty text stays empty.
std::string SerialNumberToStr(const std::string& text) {
    std::string shown;
    for (size_t i = 0; i < text.size(); i += 2) {
        if (i > 0) shown += ':';
        shown += text.substr(i, 2);
    }
    return shown;
}

} // namespace kord
