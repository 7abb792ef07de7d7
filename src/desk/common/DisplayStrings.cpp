/*
 * Holds the desktop's fixed interface texts as untranslated source strings and turns them into the
 * current language only when they are asked for. The tables and single constants are plain C
 * strings, and DisplayText does the lookup. The event and interval functions first find a table
 * position from a number, then pass the text at that position through DisplayText. A text's
 * position in its table therefore matters as much as its wording.
 */
#include "desk/common/DisplayStrings.h"

#include "core/model/ModelStrings.h"

#include <QtCore/QCoreApplication>

// QT_TRANSLATE_NOOP leaves just the literal, so the tables can be built before any
// QCoreApplication or translator exists. The context named here is dropped at compile time; the
// lookup uses DisplayStringsContext, and the two must agree for translations to be found.
#define KORD_TEXT(text) QT_TRANSLATE_NOOP("DisplayStrings", text)

namespace kord {

// A text with no translation comes back as its source wording. The lookup runs on each call, so a
// string obtained before a language change keeps the old language until it is asked for again.
QString DisplayText(const char* source) {
    // Null and blank table entries become an empty QString without a translator lookup.
    if (!source || !*source) return {};
    return QCoreApplication::translate(DisplayStringsContext, source);
}

// The blank entry holds its place: without it "Custom..." would move from index 2 to 1.
const std::array<const char*, 3> FilterChoiceStrings = {KORD_TEXT("All"), "", KORD_TEXT("Custom...")};
const std::array<const char*, 4> DeviceConnectionStrings = {KORD_TEXT("Connected"), "",
                                                            KORD_TEXT("Plugged to"), KORD_TEXT("Unplugged")};
const std::array<const char*, 3> DeviceConflictStrings = {
    KORD_TEXT("Conflicts of name"), KORD_TEXT("Conflicts of address"), KORD_TEXT("Conflicts of type")};
// The first index picks the row and the second the state, connected first. Row 0 has a blank for
// its second state, so [0][1] shows nothing while [4][1] shows "Unplugged from".
const std::array<std::array<const char*, 2>, 5> ElementConnectionStrings = {{
    {KORD_TEXT("Connected"), ""},
    {KORD_TEXT("Plugged"), KORD_TEXT("Unplugged")},
    {KORD_TEXT("Plugged"), KORD_TEXT("Unplugged")},
    {KORD_TEXT("Plugged"), KORD_TEXT("Unplugged")},
    {KORD_TEXT("Plugged to"), KORD_TEXT("Unplugged from")},
}};
// The blank at index 5 keeps "Reader" at 6.
const std::array<const char*, 7> InputKindStrings = {KORD_TEXT("All"),      KORD_TEXT("Sensor"),
                                                     KORD_TEXT("RTE"),      KORD_TEXT("Free pass"),
                                                     KORD_TEXT("Blocking"), "",
                                                     KORD_TEXT("Reader")};
// The positive state comes first here, the reverse of ArveltActionStrings, where index 0 is "Turn
// off".
const std::array<const char*, 2> PluggedStrings = {KORD_TEXT("Plugged"), KORD_TEXT("Unplugged")};
const std::array<const char*, 3> ApertureTypeStrings = {KORD_TEXT("- none -"), KORD_TEXT("- window -"),
                                                        KORD_TEXT("- uncontrolled door -")};
const std::array<const char*, 10> WorktimeExceptionColumnStrings = {
    KORD_TEXT("#"),         KORD_TEXT("Employee"), KORD_TEXT("Exception name"), KORD_TEXT("From date"),
    KORD_TEXT("From time"), KORD_TEXT("To date"),  KORD_TEXT("To time"),        KORD_TEXT("Room"),
    KORD_TEXT("Tax"),       KORD_TEXT("Subject")};
const std::array<const char*, 6> WorkingTerritoryColumnStrings = {
    KORD_TEXT("#"),          KORD_TEXT("Room"), KORD_TEXT("Schedule"),
    KORD_TEXT("Start date"), KORD_TEXT("Tax"),  KORD_TEXT("Subject")};
// The size is written out, so an extra text does not compile, but a missing one leaves a null
// pointer at the end, which DisplayText shows as empty.
const std::array<const char*, 9> EventObjectKindStrings = {
    KORD_TEXT("Card"), KORD_TEXT("Door"), KORD_TEXT("Input"),        KORD_TEXT("Output"), KORD_TEXT("Reader"),
    KORD_TEXT("Fuse"), KORD_TEXT("User"), KORD_TEXT("Video camera"), KORD_TEXT("Level")};
const std::array<const char*, 4> ClmTypeStrings = {KORD_TEXT("Deny all"), KORD_TEXT("Allow all"),
                                                   KORD_TEXT("Allow last known cards"),
                                                   KORD_TEXT("Allow preloaded cards")};
const std::array<const char*, 3> ClmScheduleStrings = {KORD_TEXT("Never"), KORD_TEXT("Day only"),
                                                       KORD_TEXT("Always")};
const std::array<const char*, 2> OutdatedIntervalUnitStrings = {KORD_TEXT("Days"), KORD_TEXT("Months")};
const std::array<const char*, 10> IntervalStrings = {
    KORD_TEXT("Never"),     KORD_TEXT("Daily"),   KORD_TEXT("10 hours"),   KORD_TEXT("5 hours"),
    KORD_TEXT("2 hours"),   KORD_TEXT("1 hour"),  KORD_TEXT("30 minutes"), KORD_TEXT("10 minutes"),
    KORD_TEXT("5 minutes"), KORD_TEXT("1 minute")};
// Runs parallel to IntervalStrings: index 5 is 60 here and "1 hour" there. A change to one table
// needs the same change at the same position in the other, or FormatMinutes names the wrong
// interval.
const std::array<int32_t, 10> IntervalMinutes = {0, 1440, 600, 300, 120, 60, 30, 10, 5, 1};
const std::array<const char*, 3> ReaderTypeStrings = {KORD_TEXT("42 bit reader"), KORD_TEXT("26 bit reader"),
                                                      KORD_TEXT("Automatic")};
const std::array<const char*, 9> ArveltOutputStrings = {
    KORD_TEXT("Relay 1"),    KORD_TEXT("Relay 2"),    KORD_TEXT("K5.5"),
    KORD_TEXT("K6.5"),       KORD_TEXT("K4.1"),       KORD_TEXT("K4.3"),
    KORD_TEXT("K5.6 (LED)"), KORD_TEXT("K6.6 (LED)"), KORD_TEXT("Emergency unlocking")};
const std::array<const char*, 2> ArveltActionStrings = {KORD_TEXT("Turn off"), KORD_TEXT("Turn on")};

// Codes are even because FindArveltEventIndex clears the lowest bit before comparing; an entry
// with an odd code could not be found. The order is not by code (20 stands before 18), so the
// search cannot be a binary one.
const std::array<TArveltEvent, 18> ArveltEvents = {{
    {KORD_TEXT("RTE button pressed"), 0, false},
    {KORD_TEXT("Access denied. Card is unknown"), 2, false},
    {KORD_TEXT("Access granted"), 4, false},
    {KORD_TEXT("Access denied"), 6, false},
    {KORD_TEXT("Unlocked by PC operator"), 8, false},
    {KORD_TEXT("Access denied. Door is locked"), 10, false},
    {KORD_TEXT("Door forced open"), 12, false},
    {KORD_TEXT("Door is opened too long"), 14, false},
    {KORD_TEXT("Passage took place"), 16, false},
    {KORD_TEXT("Restart"), 20, true},
    {KORD_TEXT("Alarm"), 18, false},
    {KORD_TEXT("Sticking of button"), 22, false},
    {KORD_TEXT("AntiPassBack: access denied"), 26, false},
    {KORD_TEXT("Door remained closed"), 40, false},
    {KORD_TEXT("Door closed"), 42, false},
    {KORD_TEXT("Sticking of DATA0"), 52, false},
    {KORD_TEXT("Sticking of DATA1"), 54, false},
    {KORD_TEXT("Guest access granted"), 56, false},
}};

// Codes that differ only in the lowest bit share an entry: 12 and 13 both become 12 and give index
// 6, "Door forced open". A code without an entry, such as 24, gives -1.
int32_t FindArveltEventIndex(int32_t code) {
    const int32_t event = code & ~1;
    for (std::size_t i = 0; i < ArveltEvents.size(); ++i)
        if (ArveltEvents[i].Code == event) return static_cast<int32_t>(i);
    return -1;
}

QString GetArveltEventText(int32_t code) {
    const int32_t index = FindArveltEventIndex(code);
    // The sign is tested before indexing, as -1 would read outside the table. An unknown code
    // gives an empty string.
    return index < 0 ? QString() : DisplayText(ArveltEvents[index].Text);
}

// Exact matches take their wording from the table: 0 gives "Never", 1440 "Daily" and 60 "1 hour".
// Other values are spelled out, so 45 gives "45 minutes".
QString FormatMinutes(int32_t minutes) {
    for (std::size_t i = 0; i < IntervalMinutes.size(); ++i)
        if (IntervalMinutes[i] == minutes) return DisplayText(IntervalStrings[i]);
    // The number goes in after translation, so the lookup key stays the same for every value and a
    // translation may put %1 where its grammar needs it. The singular does not reach this line,
    // since 1 is in the table.
    return DisplayText(KORD_TEXT("%1 minutes")).arg(minutes);
}

// These constants are source texts too and show in the operator's language only after DisplayText.
const char* const SConfirmSetDefaultAntipassbackReaction =
    KORD_TEXT("Confirm set default antipassback reaction");
const char* const SAccessPointRes = KORD_TEXT("Access point");
const char* const SAccessPointsRes = KORD_TEXT("Access points");
const char* const SForcedOpenedAlarmRes = KORD_TEXT("Alarm when door is forced opened");
const char* const STooLongAlarmRes = KORD_TEXT("Alarm when door is opened too long");
// The outer spaces are part of the lookup key, so this text needs its own translation apart from
// the one in ApertureTypeStrings.
const char* const SUncontrolledDoorRes = KORD_TEXT(" - uncontrolled door - ");
const char* const SAssociatedDoorGroupRes = KORD_TEXT("Associated doors group");
const char* const SDoorRes = KORD_TEXT("Door");
const char* const SDoorGroupsRes = KORD_TEXT("Doors groups");
const char* const SDoorTimeRes = KORD_TEXT("Door time");
const char* const SRoomRes = KORD_TEXT("Room");
const char* const SRoomsRes = KORD_TEXT("Rooms");
const char* const SSensorRes = KORD_TEXT("Sensor");
const char* const SDoorsRes = KORD_TEXT("Doors");
const char* const SRoomGroupRes = KORD_TEXT("Room group");
const char* const SPleaseSelectAccessPoint = KORD_TEXT("Please select access point");
const char* const SPleaseSelectRoom = KORD_TEXT("Please select room");
const char* const SPleaseSelectRoomComma = KORD_TEXT("Please, select room");
const char* const SAccessAlreadyExistsFmt =
    KORD_TEXT("Access for \"%1\" already exists. Please select another access point");
// Translate before filling in the names, otherwise the key no longer matches. Passing both names
// in one arg call keeps a "%2" inside the first name from being taken for the second placeholder.
const char* const SAccessAlreadyDefinedForGroupFmt =
    KORD_TEXT("Access for \"%1\" already defined (for group \"%2\"). Please select another access point");
const char* const SIncompatibleRegulations =
    KORD_TEXT("Specified room, schedule and start date are incompatible with existing regulations. Please "
              "specify another ones");
// The trailing space belongs to the key and leaves room for what follows.
const char* const SInheritRoomsOf = KORD_TEXT("Inherit rooms of ");
const char* const SNewDoor = KORD_TEXT("New door");
const char* const SNewDoorGroup = KORD_TEXT("New doors group");
const char* const SNewDoorReport = KORD_TEXT("New door report");
const char* const SNewRoom = KORD_TEXT("New room");
const char* const SNewRoomGroup = KORD_TEXT("New rooms group");
const char* const SAvailableRooms = KORD_TEXT("Available rooms");
const char* const SSelectedRooms = KORD_TEXT("Selected rooms");

// The maker's name and the two addresses carry no translation mark, unlike the legal notice after
// them.
const char* const SMakerName = sCompanyName;
const char* const SMakerWebAddress = "https://www.brennick.example/";
const char* const SSupportAddress = "https://www.brennick.example/support/";
const char* const SLegalNotice = KORD_TEXT("Copyright © Brennick. All rights reserved.");

QString GetProductName() {
    return QString::fromUtf8(sProductName);
}

// The brackets are added around the finished text, so they are not part of its wording. The text
// comes from ModelString and does not pass through DisplayText.
QString GetDisconnectedMark() {
    return QStringLiteral("<") + QString::fromUtf8(ModelString(sDisconnected)) + QStringLiteral(">");
}

} // namespace kord

#undef KORD_TEXT
