/*
 * Tests the conversions between hardware values and their display texts, and the normal form of
 * serial numbers. These are plain functions, so no model or storage is set up. State words become
 * text in one direction only here, while usages and modes are looked up by exact text and give
 * their index.
 */
#include "core/hardware/HardwareStateTexts.h"

#include <gtest/gtest.h>

using namespace kord;

namespace {

TEST(HardwareStateTextsTest, StateWordsReadAsTheirModeFollowedByTheirFlags) {
    // Flags by their bit: blocked 0, free pass 1, alarm 2, PIN enabled 3, PIN disabled 4.
    struct TCase {
        int32_t Mode;
        uint32_t Flags;
        const char* Text;
    };
    // Flags follow the mode in bit order: 0b101 has bits 0 and 2 set, which reads as Blocked, then
    // Alarm.
    for (const TCase& c : {TCase{0, 0, "Closed"}, TCase{0, 0b101, "Closed, Blocked, Alarm"},
                           TCase{1, 0b1010, "Opened, Free pass, PIN enabled"},
                           TCase{1, 0b11111, "Opened, Blocked, Free pass, Alarm, PIN enabled, PIN disabled"}})
        EXPECT_EQ(ConvertAccessPointStateToString(c.Mode, c.Flags), c.Text);
    EXPECT_EQ(ConvertOutputStateToString(1, true), "On, Trouble");
    EXPECT_EQ(ConvertOutputStateToString(0, false), "Off");
    EXPECT_EQ(ConvertControllerStateToString(3), "Enrollment");
    // A value without a text gives an empty string instead of an error.
    EXPECT_EQ(ConvertControllerStateToString(9), "");
}

TEST(HardwareStateTextsTest, TextsTurnBackIntoTheirValuesOnlyWhenTheyMatchExactly) {
    EXPECT_EQ(StrToInputUsage("Sensor"), 1);
    // Case counts, and a text that is not found gives 0. That is also the index of the first text,
    // so 0 alone does not tell a miss from a match.
    EXPECT_EQ(StrToInputUsage("sensor"), 0);
    EXPECT_EQ(StrToInputUsage("Tamper"), 18);
    EXPECT_EQ(StrToOutputUsage("Turnstile: blocking"), 10);
    EXPECT_EQ(StrToOutputWorkingMode("Continuous"), 3);
    EXPECT_EQ(StrToOutputMode("On"), 1);
    EXPECT_EQ(StrToInputMode("Broken"), 2);
    EXPECT_EQ(StrToAntipassbackType("Soft"), 2);
    EXPECT_EQ(StrToAntipassbackType("Hard"), 0);
    // Every text reads back as its own index.
    for (size_t i = 0; i < InputUsageStrings.size(); ++i)
        EXPECT_EQ(StrToInputUsage(InputUsageStrings[i]), static_cast<int32_t>(i));
    for (size_t i = 0; i < OutputUsageStrings.size(); ++i)
        EXPECT_EQ(StrToOutputUsage(OutputUsageStrings[i]), static_cast<int32_t>(i));
}

TEST(HardwareStateTextsTest, SerialNumbersAreStoredAsTwelveHexDigitsAndShownWithColons) {
    // Separators must be of one kind and stand between pairs of digits; mixed or misplaced ones
    // give an empty result, as do a non-hex digit and a wrong number of groups. Without
    // separators, digits beyond the twelfth are cut off, so a trailing 7 is dropped.
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"00-1a-2b-3c-4d-5e", "001A2B3C4D5E"},
        {"00:1A:2B:3C:4D:5E", "001A2B3C4D5E"},
        {"001a2b3c4d5e", "001A2B3C4D5E"},
        {"00 1A 2B 3C 4D 5E", "001A2B3C4D5E"},
        {"001a2b3c4d5e7", "001A2B3C4D5E"},
        {"00-1A-2B-3C-4D-5G", ""},
        {"1A-2B", ""},
        {"00-1A-2B-3C-4D-5E-6F", ""},
        {"0-01A-2B-3C-4D-5E", ""},
        {"", ""},
        {"00:1A-2B:3C-4D:5E", ""},
    };
    for (const auto& [text, stored] : cases)
        EXPECT_EQ(StrToSerialNumber(text), stored) << text;
    EXPECT_EQ(SerialNumberToStr("001A2B3C4D5E"), "00:1A:2B:3C:4D:5E");
    EXPECT_EQ(SerialNumberToStr(""), "");
}

} // namespace
