/*
 * Pins the desktop program's display texts to exact wording by comparing each one, converted to
 * UTF-8, with a literal. The interval formatter and the event lookup run through tables of inputs,
 * including values that have no name or no entry. The event table itself is then walked to check
 * the properties that the lookup by code depends on.
 */
#include "desk/common/DisplayStrings.h"

#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

using namespace kord;

TEST(DisplayStringsTest, FormatMinutesNamesKnownIntervalsAndCountsTheRest) {
    // Exact names win first, and whole hours are worded as such: 600 gives "10 hours". The last
    // three cases show the fallback, which prints the plain number: 2880 is not turned into two
    // days, and a negative value keeps its sign.
    const std::vector<std::pair<int32_t, std::string>> cases = {
        {1440, "Daily"},   {0, "Never"},       {60, "1 hour"},     {1, "1 minute"},
        {600, "10 hours"}, {45, "45 minutes"}, {-5, "-5 minutes"}, {2880, "2880 minutes"},
    };
    for (const auto& [minutes, text] : cases)
        EXPECT_EQ(FormatMinutes(minutes).toStdString(), text) << minutes;
}

TEST(DisplayStringsTest, AFreeLogicEventIsFoundWithEitherReaderBit) {
    // The lowest bit of a code does not affect the match, so 20 and 21 both give index 9. An
    // unknown code gives index -1 and an empty text, not an error.
    const std::vector<std::tuple<int32_t, int32_t, std::string>> cases = {
        {21, 9, "Restart"},
        {20, 9, "Restart"},
        {19, 10, "Alarm"},
        {0, 0, "RTE button pressed"},
        {57, 17, "Guest access granted"},
        {24, -1, ""},
        {-1, -1, ""},
        {1000, -1, ""},
    };
    for (const auto& [code, index, text] : cases) {
        EXPECT_EQ(FindArveltEventIndex(code), index) << code;
        EXPECT_EQ(GetArveltEventText(code).toStdString(), text) << code;
    }
    // Codes are even and distinct, and only the restart concerns the whole controller.
    std::set<int32_t> codes;
    for (const TArveltEvent& event : ArveltEvents) {
        EXPECT_EQ(event.Code % 2, 0) << event.Text;
        // insert reports false in second for a code already in the set, so a duplicate fails here
        // with its text.
        EXPECT_TRUE(codes.insert(event.Code).second) << event.Text;
        EXPECT_EQ(event.Common, std::string(event.Text) == "Restart") << event.Text;
    }
    ASSERT_EQ(IntervalStrings.size(), IntervalMinutes.size());
    EXPECT_TRUE(DisplayText(FilterChoiceStrings[1]).isEmpty());
}

TEST(DisplayStringsTest, SingleTextsReadAsTheOperatorSeesThem) {
    // Spaces at either end are part of the expected text, as in "Inherit rooms of ", which is
    // meant to be followed by a name. The arg call fills the placeholders in order, person first
    // and group second.
    const std::vector<std::pair<QString, std::string>> cases = {
        {GetDisconnectedMark(), "<Disconnected>"},
        {GetProductName(), "Tessor Net"},
        {DisplayText(SMakerName), "Brennick"},
        {DisplayText(SLegalNotice), "Copyright \u00a9 Brennick. All rights reserved."},
        {DisplayText(SConfirmSetDefaultAntipassbackReaction), "Confirm set default antipassback reaction"},
        {DisplayText(SUncontrolledDoorRes), " - uncontrolled door - "},
        {DisplayText(SAssociatedDoorGroupRes), "Associated doors group"},
        {DisplayText(SPleaseSelectRoomComma), "Please, select room"},
        {DisplayText(SAccessAlreadyDefinedForGroupFmt).arg("Anna", "Office"),
         "Access for \"Anna\" already defined (for group \"Office\"). Please select another access point"},
        {DisplayText(SInheritRoomsOf), "Inherit rooms of "},
        {DisplayText(SNewDoorGroup), "New doors group"},
        {DisplayText(SSelectedRooms), "Selected rooms"},
    };
    for (const auto& [text, expected] : cases)
        EXPECT_EQ(text.toStdString(), expected);
}
