#pragma once
// The display texts several windows share: choice lists indexed by the value their user stores, the
// free-logic controller events, and single texts. The constants are the English source texts; DisplayText
// gives the translation of the running program.
#include <QtCore/QString>

#include <array>
#include <cstdint>

namespace kord {

// Translation context of every text here.
inline constexpr const char* DisplayStringsContext = "DisplayStrings";
// The translated text of a source text of this unit; an empty source stays empty.
QString DisplayText(const char* source);

extern const std::array<const char*, 3> FilterChoiceStrings;
extern const std::array<const char*, 4> DeviceConnectionStrings;
extern const std::array<const char*, 3> DeviceConflictStrings;
// Per element kind: the texts of its connected and its disconnected state.
extern const std::array<std::array<const char*, 2>, 5> ElementConnectionStrings;
extern const std::array<const char*, 7> InputKindStrings;
extern const std::array<const char*, 2> PluggedStrings;
extern const std::array<const char*, 3> ApertureTypeStrings;
extern const std::array<const char*, 10> WorktimeExceptionColumnStrings;
extern const std::array<const char*, 6> WorkingTerritoryColumnStrings;
extern const std::array<const char*, 9> EventObjectKindStrings;
extern const std::array<const char*, 4> ClmTypeStrings;
extern const std::array<const char*, 3> ClmScheduleStrings;
extern const std::array<const char*, 2> OutdatedIntervalUnitStrings;
extern const std::array<const char*, 10> IntervalStrings;
extern const std::array<int32_t, 10> IntervalMinutes;
extern const std::array<const char*, 3> ReaderTypeStrings;
extern const std::array<const char*, 9> ArveltOutputStrings;
extern const std::array<const char*, 2> ArveltActionStrings;

// A free-logic controller event. Codes are even: the lowest bit of a stored code selects the reader.
// A common event concerns the controller as a whole and keeps its code when reactions are copied
// between readers.
struct TArveltEvent {
    const char* Text;
    int32_t Code;
    bool Common;
};
extern const std::array<TArveltEvent, 18> ArveltEvents;

// The row of the event whose code is code without its reader bit; -1 when none is.
int32_t FindArveltEventIndex(int32_t code);
// That row's translated text; empty when there is none.
QString GetArveltEventText(int32_t code);
// The interval's name when the minutes are one of IntervalMinutes, else "<n> minutes".
QString FormatMinutes(int32_t minutes);

extern const char* const
    SConfirmSetDefaultAntipassbackReaction;        // "Confirm set default antipassback reaction"
extern const char* const SAccessPointRes;          // "Access point"
extern const char* const SAccessPointsRes;         // "Access points"
extern const char* const SForcedOpenedAlarmRes;    // "Alarm when door is forced opened"
extern const char* const STooLongAlarmRes;         // "Alarm when door is opened too long"
extern const char* const SUncontrolledDoorRes;     // " - uncontrolled door - "
extern const char* const SAssociatedDoorGroupRes;  // "Associated doors group"
extern const char* const SDoorRes;                 // "Door"
extern const char* const SDoorGroupsRes;           // "Doors groups"
extern const char* const SDoorTimeRes;             // "Door time"
extern const char* const SRoomRes;                 // "Room"
extern const char* const SRoomsRes;                // "Rooms"
extern const char* const SSensorRes;               // "Sensor"
extern const char* const SDoorsRes;                // "Doors"
extern const char* const SRoomGroupRes;            // "Room group"
extern const char* const SPleaseSelectAccessPoint; // "Please select access point"
extern const char* const SPleaseSelectRoom;        // "Please select room"
extern const char* const SPleaseSelectRoomComma;   // "Please, select room"
extern const char* const SAccessAlreadyExistsFmt;  // "Access for \"%s\" already exists. ..."
extern const char* const
    SAccessAlreadyDefinedForGroupFmt;              // "Access for \"%s\" already defined (for group ..."
extern const char* const SIncompatibleRegulations; // "Specified room, schedule and start date ..."
extern const char* const SInheritRoomsOf;          // "Inherit rooms of "
extern const char* const SNewDoor;                 // "New door"
extern const char* const SNewDoorGroup;            // "New doors group"
extern const char* const SNewDoorReport;           // "New door report"
extern const char* const SNewRoom;                 // "New room"
extern const char* const SNewRoomGroup;            // "New rooms group"
extern const char* const SAvailableRooms;          // "Available rooms"
extern const char* const SSelectedRooms;           // "Selected rooms"

// The about box's texts of the maker: its name, web address, technical support page and legal notice.
extern const char* const SMakerName;
extern const char* const SMakerWebAddress;
extern const char* const SSupportAddress;
extern const char* const SLegalNotice;

// The product's name for captions and error boxes.
QString GetProductName();
// What a list of controllers shows for "none": "<Disconnected>".
QString GetDisconnectedMark();

} // namespace kord
