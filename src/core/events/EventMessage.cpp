/*
 * Keeps the catalogue that maps controller event codes to message objects, and fills it from a
 * built-in table at start-up. InitializeEventMessages finds or makes the two root collections,
 * MessageGroups and Messages, and CreateDefaultEventMessages then walks the table and makes or
 * refreshes one message per entry. Code elsewhere reaches a message through the global Messages
 * set by its code, which a lazily built index answers. Changes to a message go through setters
 * that write the field by its metadata id and then notify. Sounds live either in the message or in
 * the workstation registry, depending on one switch, and their names are held to the sounds
 * folder.
 */
#include "core/events/EventMessage.h"

#include "core/events/EventMessageGroup.h"
#include "core/model/ModelStrings.h"
#include "core/model/Root.h"
#include "core/registry/KordRegistry.h"
#include "rtl/Exception.h"
#include "rtl/Trace.h"

#include <algorithm>
#include <cstdio>
#include <iterator>

namespace kord {

// The metadata ids start at -1 and are handed to the registration in the InitMetadata methods. The
// setters pass the same ids to SetField, so registration has to come before a field is set through
// them.
int32_t _EventMessage = -1;
int32_t _EventMessage_Code = -1;
int32_t _EventMessage_Parent = -1;
int32_t _EventMessage_Options = -1;
int32_t _EventMessage_OriginalName = -1;
int32_t _EventMessage_Color = -1;
int32_t _EventMessage_Sound = -1;
int32_t _EventMessage_ConfirmTimeSec = -1;
int32_t _EventMessage_Photoverification = -1;
int32_t _EventMessage_IgnoreConfirmation = -1;
int32_t _EventMessage_AntipassbackReaction = -1;
int32_t _EventMessageSet = -1;

TEventMessageSet* Messages = nullptr;
TEventMessage* UnknownMessage = nullptr;
bool IsTranslationEnabled = false;

// The position of a text is the ordinal of its TAntipassbackReaction value, so the order here must
// match the enum: "Card appearance" stands at 2, which is arCardAppearance.
const std::array<std::string, 6> AntipassbackReactionStrings = {
    "None", "Card pass", "Card appearance", "Cancel last pass", "Areas merging", "Areas unmerging"};

const std::string smAntipassback = "Antipassback";
const std::string smTimedAntipassback = "Timed antipassback";
const std::string smGAPBAccessDenied = "Global antipassback. Access denied";
const std::string smGAPBUnknownCard = "Global antipassback. Unknown card";
const std::string smWrongPass = "Global antipassback. Wrong pass";
const std::string smSoftAntipassback = "WARNING: antipassback violation";
const std::string smDoorClosedInAlarm = "Door closed in alarm";
const std::string smForceOpen = "Door forced open";
const std::string smOpenTooLong = "Door opened too long";
const std::string smStillClosed = "Door remained closed";
const std::string smAccessDeniedRoomOwnerAbsent = "Access denied - room owner is absent";
const std::string smGapbServerLost = "Global antipassback server connection lost";
const std::string smGapbServerRestore = "Global antipassback server connection is up";
const std::string sSoundFileOutsideFolder = "The sound file must be a file of the sounds folder";

static TAutoInitMetadata<TEventMessage> EventMessageMetadata;
static TAutoInitMetadata<TEventMessageSet> EventMessageSetMetadata;
// Pairs the start-up function with a teardown that only forgets the global pointers and destroys
// nothing itself. AddGrantingEventMessages tests Messages for null, so it does nothing after the
// teardown.
static TRootInitialization EventMessagesInitialization(InitializeEventMessages, [] {
    Messages = nullptr;
    MessageGroups = nullptr;
    UnknownMessage = nullptr;
});

// The comparison is exact, including case. "Cancel last pass" is found at distance 3 and becomes
// arCancelPass, while "cancel last pass" is not found and becomes arNone.
TAntipassbackReaction StrToAntipassbackReaction(const std::string& text) {
    const auto it = std::find(AntipassbackReactionStrings.begin(), AntipassbackReactionStrings.end(), text);
    return it == AntipassbackReactionStrings.end()
               ? arNone
               : static_cast<TAntipassbackReaction>(std::distance(AntipassbackReactionStrings.begin(), it));
}

// ---- sounds ----

std::filesystem::path EventSoundsFolder() {
    return ProgramDataFolder() / "sounds";
}

// Judges the name by its text alone and does not look at the disk, so a file that does not exist
// can still pass. Normalizing first lets harmless detours through: "a/../b.wav" becomes "b.wav"
// and stays, while "a/../../b.wav" becomes "../b.wav" and is refused.
static bool StaysInSoundsFolder(const std::string& name) {
    const std::filesystem::path path(name);
    // A rooted name has to go first, because joining a path with an absolute one replaces the
    // folder instead of extending it.
    if (path.has_root_path()) return false;
    const std::filesystem::path normal = path.lexically_normal();
    // After normalization, ".." parts that cannot be cancelled stand at the front, so testing the
    // first part is enough. A result of "." names the folder itself, not a file in it. Subfolders
    // such as "doors/open.wav" are accepted.
    return !normal.empty() && *normal.begin() != ".." && normal != ".";
}

// An empty name passes because it means that no sound is set.
void CheckSoundFileName(const std::string& name) {
    if (!name.empty() && !StaysInSoundsFolder(name)) throw Exception(sSoundFileOutsideFolder);
}

// The reading side of the rule: a stored name that breaks it is traced and treated as no sound,
// where CheckSoundFileName would throw. An empty result therefore has two causes, and a caller
// that must tell them apart also has to look at the name, as LoadSoundSettingsFromLocalRegistry
// does.
std::filesystem::path SoundFilePath(const std::string& name) {
    if (name.empty()) return {};
    if (!StaysInSoundsFolder(name)) {
        Trace(sSoundFileOutsideFolder + ": " + name);
        return {};
    }
    return EventSoundsFolder() / std::filesystem::path(name).lexically_normal();
}

// ---- TEventMessage ----

void TEventMessage::InitMetadata() {
    // The group class is registered first because the FParent field below refers to it. Both
    // Create methods and InitializeEventMessages run this method, so the registration has to
    // tolerate being repeated.
    TEventMessageGroup::InitMetadata();
    RegisterModelClass<TEventMessage, TModelObject>(_EventMessage, "TEventMessage")
        .Integer(_EventMessage_Code, &TEventMessage::FCode, "FCode")
        .Indexed()
        .Object<TEventMessageGroup>(_EventMessage_Parent, &TEventMessage::FParent, "FParent")
        .Word(_EventMessage_Options, &TEventMessage::FOptions, "FOptions")
        .String(_EventMessage_OriginalName, &TEventMessage::FOriginalName, "FOriginalName")
        .Integer(_EventMessage_Color, &TEventMessage::FColor, "FColor")
        .String(_EventMessage_Sound, &TEventMessage::FSound, "FSound")
        .Integer(_EventMessage_ConfirmTimeSec, &TEventMessage::FConfirmTimeSec, "FConfirmTimeSec")
        .Boolean(_EventMessage_Photoverification, &TEventMessage::FPhotoverification, "FPhotoverification")
        .Boolean(_EventMessage_IgnoreConfirmation, &TEventMessage::FIgnoreConfirmation, "FIgnoreConfirmation")
        .Integer(_EventMessage_AntipassbackReaction, &TEventMessage::FAntipassbackReaction,
                 "FAntipassbackReaction");
}

TEventMessage* TEventMessage::Create(TModelSet* set, const std::string& name, int32_t code,
                                     TCreateMessageOptions options) {
    InitMetadata();
    // Without a set there is nothing to be unique in, so the name is used as given.
    const std::string unique = set ? set->MakeUniqueName(name) : name;
    auto* message = TModelObject::Create<TEventMessage>(set, unique);
    // The fields are written directly rather than through the setters, so filling a new message
    // sends no nmChanged from here. The set was passed to Create before the code is known: an
    // index built in between would file the message under the default code 0, a case
    // GetEventMessageByCode copes with.
    message->SetField(_EventMessage_Code, message->FCode, code);
    message->SetField(_EventMessage_Options, message->FOptions, options);
    // Keeps the requested name, not the unique one. If the two differ, SetOriginalName later
    // treats the name as the operator's own and leaves it alone.
    message->SetField(_EventMessage_OriginalName, message->FOriginalName, name);
    return message;
}

// The pattern shared by the plain setters: SetField stores the value under its metadata id, and
// listeners get nmChanged only when it returns true.
void TEventMessage::SetColor(int32_t value) {
    if (SetField(_EventMessage_Color, FColor, value)) DoChange(nmChanged);
}

void TEventMessage::SetPhotoverification(bool value) {
    if (SetField(_EventMessage_Photoverification, FPhotoverification, value)) DoChange(nmChanged);
}

void TEventMessage::SetIgnoreConfirmation(bool value) {
    if (SetField(_EventMessage_IgnoreConfirmation, FIgnoreConfirmation, value)) DoChange(nmChanged);
}

void TEventMessage::SetOptions(TCreateMessageOptions value) {
    if (SetField(_EventMessage_Options, FOptions, value)) DoChange(nmChanged);
}

void TEventMessage::SetAntipassbackReaction(TAntipassbackReaction value) {
    if (SetField(_EventMessage_AntipassbackReaction, FAntipassbackReaction, value)) DoChange(nmChanged);
}

void TEventMessage::AssignParent(TEventMessageGroup* group) {
    if (SetField(_EventMessage_Parent, FParent, group)) DoChange(nmChanged);
}

// Keeps both sides of the link in step: the message's FParent and the children set of the group.
// Asking for the present parent returns at once, so applying the catalogue again at each start
// does not take messages out of their groups and put them back.
void TEventMessage::SetParent(TEventMessageGroup* group) {
    if (group == FParent) return;
    TEventMessageGroup* old = FParent;
    // The old link is cleared before the message leaves the old children set, so at the time of
    // Delete the message no longer names that group as its parent.
    AssignParent(nullptr);
    if (old && old->GetChildren()) old->GetChildren()->Delete(this);
    AssignParent(group);
    // The parent is already assigned here. The IsContain test keeps the message from being added
    // twice when it is already among the children.
    if (group && group->GetChildren() && !group->GetChildren()->IsContain(this))
        group->GetChildren()->Add(this);
}

void TEventMessage::SetOriginalName(const std::string& text) {
    if (text == FOriginalName) return;
    // A name of the operator's own stays; one still equal to the built-in name follows it.
    if (GetName() == FOriginalName) {
        // The owner may be something other than a set, in which case the text is taken unchanged.
        // Within a set, a unique variant is made only if another item already holds the text.
        auto* set = dynamic_cast<TModelSet*>(GetOwner());
        SetName(set && set->GetItemByName(text) ? set->MakeUniqueName(text) : text);
    }
    if (SetField(_EventMessage_OriginalName, FOriginalName, text)) DoChange(nmChanged);
}

// The value is clamped before it is compared and stored: -5 becomes 0 and 5000 becomes 3600.
// Out-of-range input is adjusted silently instead of raising an error.
void TEventMessage::SetConfirmTimeSec(int32_t value) {
    if (SetField(_EventMessage_ConfirmTimeSec, FConfirmTimeSec, std::clamp(value, 0, 3600)))
        DoChange(nmChanged);
}

// Writes the message's own field whatever the registry switch says. The check runs first, so a
// refused name throws and leaves the previous sound in place.
void TEventMessage::SetSoundToField(const std::string& file) {
    CheckSoundFileName(file);
    if (SetField(_EventMessage_Sound, FSound, file)) DoChange(nmChanged);
}

namespace {

// The registry answers false (and has traced why) when it could not write the file: the operator must
// learn that the sound setting was not kept.
void CheckSoundSettingWritten(bool written) {
    if (!written)
        throw EKordRegistry("The sound settings cannot be written to " +
                            KordRegistry().GetFileName().string());
}

} // namespace

bool TEventMessage::GetRegistrySoundEnabled() {
    return KordRegistry().Data()->RegistrySoundEnabled;
}

void TEventMessage::SetRegistrySoundEnabled(bool value) {
    CheckSoundSettingWritten(KordRegistry().SetSoundsEnabled(value));
}

// With the switch on, the stored FSound is ignored, even when the registry has no sound for the
// code. Use GetSoundField to read the stored value regardless of the switch.
std::string TEventMessage::GetSound() const {
    return GetRegistrySoundEnabled() ? KordRegistry().GetSoundByCode(FCode) : FSound;
}

// Writes to the same place that GetSound reads from. In registry mode FSound stays as it was and
// no nmChanged is sent from here; a refused name throws before the registry is touched, and a
// failed write throws afterwards.
void TEventMessage::SetSound(const std::string& file) {
    if (GetRegistrySoundEnabled()) {
        CheckSoundFileName(file);
        CheckSoundSettingWritten(KordRegistry().SetSoundByCode(FCode, file));
    } else {
        SetSoundToField(file);
    }
}

// ---- TEventMessageSet ----

void TEventMessageSet::InitMetadata() {
    RegisterClass<TEventMessageSet, TModelSet>(_EventMessageSet, "TEventMessageSet");
}

TEventMessageSet* TEventMessageSet::Create(TModelObject* owner, bool uniqueNames) {
    // Must run first: the next line passes _EventMessage as the class of the items, and that id is
    // -1 until it is registered.
    TEventMessage::InitMetadata();
    return TModelSet::Create<TEventMessageSet>(owner, _EventMessage, uniqueNames);
}

// Rebuilds the whole map from the items. emplace does not replace an existing key, so when two
// messages share a code the one with the lower index is kept, which is also the one the walk in
// GetEventMessageByCode would meet first.
void TEventMessageSet::BuildCodeIndex() const {
    FCodeIndex.clear();
    for (int32_t i = 0; i < GetCount(); ++i)
        if (TEventMessage* message = GetEventMessage(i)) FCodeIndex.emplace(message->GetCode(), message);
    // Remembers which state of the items the map describes. Adding or removing an item is noticed
    // through this version, but a change of a message's code is not a change of the items, which
    // is why lookups check the code again. The members are mutable because lookups are const and
    // still rebuild the map.
    FCodeIndexVersion = GetItemsVersion();
    FCodeIndexBuilt = true;
}

TEventMessage* TEventMessageSet::GetEventMessageByCode(int32_t code) const {
    // The separate flag is needed for the first lookup, as the stored version starts at 0 and
    // could equal the version of a set that has not changed yet.
    if (!FCodeIndexBuilt || FCodeIndexVersion != GetItemsVersion()) BuildCodeIndex();
    // A hit counts only if the message still has that code. One indexed under 0 before its real
    // code 65 was set would otherwise be returned for code 0.
    if (auto it = FCodeIndex.find(code); it != FCodeIndex.end() && it->second->GetCode() == code)
        return it->second;
    // A message whose code was set after the index was built (a load fills an object's fields after it
    // joined the set) is found by walking the items, and the index follows.
    for (int32_t i = 0; i < GetCount(); ++i)
        if (TEventMessage* message = GetEventMessage(i); message && message->GetCode() == code) {
            BuildCodeIndex();
            return message;
        }
    // A code the set does not have costs a walk over the items on each lookup, because misses are
    // not remembered.
    return nullptr;
}

// The code alone decides whether an entry exists; the name plays no part. Colour and photo
// verification are set only on a new message, so what the operator chose for an existing one
// survives the next start.
TEventMessage* TEventMessageSet::CreateMessage(int32_t code, const std::string& name,
                                               TCreateMessageOptions options, TEventMessageGroup* group,
                                               int32_t color, bool photoverification) {
    TEventMessage* message = GetEventMessageByCode(code);
    if (!message) {
        message = TEventMessage::Create(this, name, code, options);
        message->SetColor(color);
        message->SetPhotoverification(photoverification);
    } else if (IsTranslationEnabled) {
        message->SetOriginalName(name);
    }
    // Applied to new and existing messages alike, so options edited on a built-in message return
    // to the table's value at the next start.
    message->SetOptions(options);
    // A null group means the entry prescribes none, so an existing message stays in whatever group
    // it is in instead of being taken out.
    if (group) message->SetParent(group);
    return message;
}

void TEventMessageSet::AddGrantingEventMessages() {
    if (!Messages) return;
    // The choice is a fixed list of codes, not the "Access grant" group: that group also holds
    // events such as 60, "Relay switched on", which are not in the list. Codes missing from the
    // catalogue and messages already in this set are skipped, so repeating the call adds nothing.
    for (int32_t code : {8, 9, 20, 34, 46, 100})
        if (TEventMessage* message = Messages->GetEventMessageByCode(code); message && !IsContain(message))
            Add(message);
}

void TEventMessageSet::LoadSoundSettingsFromLocalRegistry() {
    const TKordRegistry& registry = KordRegistry();
    for (int32_t i = 0; i < GetCount(); ++i) {
        TEventMessage* message = GetEventMessage(i);
        const std::string sound = registry.GetSoundByCode(message->GetCode());
        // An empty path for a non-empty name means that the name leaves the sounds folder. It is
        // skipped because SetSoundToField would throw and end the loop with the remaining messages
        // uncopied. An empty name is not skipped: it clears the message's stored sound.
        if (SoundFilePath(sound).empty() && !sound.empty()) continue;
        message->SetSoundToField(sound);
    }
}

void TEventMessageSet::SaveSoundSettingsToLocalRegistry() {
    TKordRegistry& registry = KordRegistry();
    for (int32_t i = 0; i < GetCount(); ++i) {
        TEventMessage* message = GetEventMessage(i);
        // Reads the stored field rather than GetSound, which would answer from the registry itself
        // when the switch is on. The first failed write throws, so messages after it are not
        // written, while earlier writes are not undone.
        CheckSoundSettingWritten(registry.SetSoundByCode(message->GetCode(), message->GetSoundField()));
    }
}

// ---- the built-in catalogue ----

namespace {

// From gAccessGrant on, the values index both GroupNames and the groups vector in
// CreateDefaultEventMessages: gAlarms is 3 and GroupNames[3] is "Alarms". A new group needs an
// entry at the same position in both lists. gNone is -1 and must be tested for before indexing.
enum TGroupIndex : int32_t {
    gNone = -1,
    gAccessGrant,
    gAccessDenial,
    gInputs,
    gAlarms,
    gTroubles,
    gLoading,
    gCardsRegistration,
    gBySchedule,
    gSoftware,
};

const char* const GroupNames[] = {
    "Access grant",   "Access denial",          "Inputs state change", "Alarms",
    "Troubles",       "Control panels loading", "Cards registration",  "Hardware control by schedule",
    "Software events"};

// Red is in the lowest byte and blue in the highest, the reverse of the usual RRGGBB notation.
// Fuchsia is red and blue together, and the literal colours in the table follow the same order.
constexpr int32_t clBlack = 0x000000;
constexpr int32_t clRed = 0x0000FF;
constexpr int32_t clGreen = 0x008000;
constexpr int32_t clBlue = 0xFF0000;
constexpr int32_t clFuchsia = 0xFF00FF;

constexpr TCreateMessageOptions oNone = 0;
// Each option is one bit at its ordinal: card is 1, door is 2 and reader is 16, so oCardDoor is 3
// and oCardReader is 17. Floor has ordinal 8 and gives 256, which no longer fits in one byte.
constexpr TCreateMessageOptions oCard = MessageOption(cmoIsCardContain);
constexpr TCreateMessageOptions oDoor = MessageOption(cmoIsDoorContain);
constexpr TCreateMessageOptions oInput = MessageOption(cmoIsInputContain);
constexpr TCreateMessageOptions oOutput = MessageOption(cmoIsOutputContain);
constexpr TCreateMessageOptions oReader = MessageOption(cmoIsReaderContain);
constexpr TCreateMessageOptions oFuse = MessageOption(cmoIsFuseContain);
constexpr TCreateMessageOptions oUser = MessageOption(cmoIsUserContain);
constexpr TCreateMessageOptions oFloor = MessageOption(cmoIsFloorContain);
constexpr TCreateMessageOptions oCardDoor = oCard | oDoor;
constexpr TCreateMessageOptions oCardReader = oCard | oReader;

// One row of the built-in table. Code identifies the message across starts, so changing it in a
// row makes a new message and leaves the old one behind. Options and Group are applied at every
// start, Color and Photo only when the message is made.
struct TBuiltInMessage {
    int32_t Code;
    const char* Name;
    TGroupIndex Group;
    TCreateMessageOptions Options;
    int32_t Color;
    bool Photo;
};

// These two codes are named because their texts hold a "%s" that CreateDefaultEventMessages must
// fill in with the product name.
constexpr int32_t ApplicationStartedCode = 0x1000001;
constexpr int32_t ApplicationStoppedCode = 0x1000002;
constexpr int32_t RteButtonCode = 34;
const char* const RteButtonText = "RTE button pressed. Access granted";

// In the order they are made.
const TBuiltInMessage BuiltInMessages[] = {
    {UnknownMessageCode, "Unknown event", gNone, oNone, clBlack, false},
    {0, "New card enrolled", gCardsRegistration, oCardReader, clBlack, false},
    {2, "Unknown card. Access denied", gAccessDenial, oCardDoor, clRed, true},
    {4, "Lost card detected. Access denied", gAccessDenial, oCardDoor, clFuchsia, true},
    {6, "Blocked card detected. Access denied", gAccessDenial, oCardDoor, clFuchsia, true},
    {8, "Entry granted", gAccessGrant, oCardDoor, clBlue, true},
    {9, "Exit granted", gAccessGrant, oCardDoor, clBlue, true},
    {98, "Entry occurred", gAccessGrant, oCardDoor, clBlack, true},
    {99, "Exit occurred", gAccessGrant, oCardDoor, clBlack, true},
    {10, "Entry denied", gAccessDenial, oCardDoor, clRed, true},
    {11, "Exit denied", gAccessDenial, oCardDoor, clRed, true},
    {12, "Antipassback", gAccessDenial, oCardDoor, clRed, true},
    {14, "Timed antipassback", gAccessDenial, oCardDoor, clRed, true},
    {16, "ALARM state. Access denied", gAccessDenial, oCardDoor, clBlack, true},
    {18, "BLOCKED mode. Access denied", gAccessDenial, oCardDoor, clBlack, true},
    {20, "BLOCKED mode. Access granted", gAccessGrant, oCardDoor, clBlack, true},
    {22, "ALARM state end", gAlarms, oCardDoor, clGreen, false},
    {24, "Card period of validity expires. Access denied", gAccessDenial, oCardDoor, clBlack, true},
    {26, "Invalid PIN entered", gAccessDenial, oCardDoor, clRed, true},
    {28, "Time-out at PIN entering", gAccessDenial, oCardDoor, clBlack, true},
    {30, "ALARM state start", gAlarms, oDoor, clRed, true},
    {32, "Door forced open", gAlarms, oDoor, clRed, true},
    {RteButtonCode, RteButtonText, gAccessGrant, oDoor, clBlue, false},
    {36, "Door remained closed", gAccessGrant, oDoor, clFuchsia, false},
    {38, "Door opened too long", gAlarms, oDoor, clRed, true},
    {52, "Door closed in alarm", gAlarms, oDoor, clGreen, true},
    {40, "Main mode", gAlarms, oDoor, clGreen, false},
    {42, "Free pass mode", gAlarms, oDoor, 0x4080FF, true},
    {44, "Blocked mode", gAlarms, oDoor, clFuchsia, true},
    {46, "Unlocked by PC operator", gAccessGrant, oDoor, clGreen, false},
    {48, "Locked by PC operator", gAccessGrant, oDoor, clGreen, false},
    {50, "Card attempts. ALARM state", gAlarms, oDoor, clFuchsia, true},
    {148, "Gate opened", gAccessGrant, oDoor, clGreen, false},
    {149, "Gate closed", gAccessGrant, oDoor, clGreen, false},
    {60, "Relay switched on", gAccessGrant, oOutput, clBlack, false},
    {61, "Relay switched off", gAccessGrant, oOutput, clBlack, false},
    {62, "Input is in NORMAL state", gInputs, oInput, clGreen, false},
    {63, "Input is in BROKEN state", gInputs, oInput, clFuchsia, false},
    {64, "Input SHORTED", gInputs, oInput, clFuchsia, false},
    {157, "Level button pressed", gAccessGrant, oFloor, clBlue, true},
    {160, "Level main mode", gAlarms, oFloor, clGreen, false},
    {158, "Level free pass mode", gAlarms, oFloor, 0x4080FF, true},
    {159, "Level blocked mode", gAlarms, oFloor, clFuchsia, true},
    {161, "Level unlocked by PC operator", gAccessGrant, oFloor, clGreen, false},
    {162, "Level unlocked by input", gAccessGrant, oFloor, clBlue, false},
    {65, "Control panel connection lost", gTroubles, oNone, clFuchsia, true},
    {66, "Control panel connection is up", gTroubles, oNone, clGreen, false},
    {141, "Card container is empty", gTroubles, oNone, clGreen, true},
    {19341, "Card container is 75% full", gTroubles, oNone, clFuchsia, true},
    {25741, "Card container is 100% full", gTroubles, oNone, clRed, true},
    {67, "Output trouble", gTroubles, oOutput, clFuchsia, true},
    {68, "Detected new controller", gNone, oNone, clBlack, false},
    {59, "Firmware updated", gNone, oNone, clBlack, false},
    {69, "Fuse is broken", gTroubles, oFuse, clFuchsia, true},
    {70, "Card is not valid", gAccessDenial, oCardDoor, clBlack, true},
    {54, "Pass count exhausted", gAccessDenial, oCardDoor, clBlack, true},
    {56, "Access denied - room owner is absent", gAccessDenial, oCardDoor, clBlack, true},
    {72, "Restart after power restoral", gTroubles, oNone, clGreen, false},
    {73, "Date/time changed", gLoading, oNone, clGreen, false},
    {74, "Holidays changed", gLoading, oNone, clGreen, false},
    {75, "Week schedule changed", gLoading, oNone, clGreen, false},
    {76, "Time zones changed", gLoading, oNone, clGreen, false},
    {77, "Cards list changed", gLoading, oNone, clGreen, false},
    {125, "Hardware control schedule changed", gLoading, oNone, clGreen, false},
    {78, "Control panel reset", gTroubles, oNone, clFuchsia, false},
    {79, "Mains power fail", gTroubles, oNone, clFuchsia, true},
    {80, "Mains power restoral", gTroubles, oNone, clGreen, false},
    {81, "Low battery", gTroubles, oNone, clFuchsia, true},
    {82, "Battery restored", gTroubles, oNone, clGreen, false},
    {83, "Cards enrollment start", gCardsRegistration, oNone, clGreen, false},
    {84, "Cards enrollment end", gCardsRegistration, oNone, clGreen, false},
    {85, "New mode operation start", gLoading, oNone, clGreen, false},
    {86, "Internal communication lost", gTroubles, oNone, clFuchsia, true},
    {87, "Internal communication restored", gTroubles, oNone, clGreen, false},
    {88, "Control panel tamper alarm", gTroubles, oNone, clFuchsia, true},
    {89, "Control panel tamper restored", gTroubles, oNone, clGreen, false},
    {142, "Card container tamper alarm", gTroubles, oNone, clFuchsia, true},
    {143, "Card container tamper restored", gTroubles, oNone, clGreen, false},
    {146, "Global antipassback server connection lost", gTroubles, oNone, clFuchsia, true},
    {147, "Global antipassback server connection is up", gTroubles, oNone, clGreen, false},
    {90, "Reader trouble", gTroubles, oReader, clFuchsia, true},
    {92, "Reader restored", gTroubles, oReader, clGreen, false},
    {94, "Card Touch Sensor on reader trouble", gTroubles, oReader, clFuchsia, true},
    {96, "Card Touch Sensor on reader restored", gTroubles, oReader, clGreen, false},
    {151, "RTE contact trouble", gTroubles, oReader, clFuchsia, true},
    {152, "RTE contact restored", gTroubles, oReader, clGreen, false},
    {130, "Global antipassback. Wrong pass", gAccessDenial, oCardDoor, clRed, true},
    {100, "WARNING: antipassback violation", gAccessGrant, oCardDoor, clRed, true},
    {106, "Global antipassback. Access denied", gAccessDenial, oCardDoor, clRed, true},
    {109, "Time-out during group access", gAccessDenial, oCardDoor, clRed, true},
    {112, "Alarm under duress", gAlarms, oCardDoor, clFuchsia, true},
    {114, "Group access denied", gAccessDenial, oCardDoor, clRed, true},
    {116, "Group access for members of same group denied", gAccessDenial, oCardDoor, clRed, true},
    {150, "Global antipassback. Unknown card", gAccessDenial, oCard, clRed, true},
    {118, "Night mode started", gLoading, oCard, clGreen, false},
    {119, "Day mode started", gLoading, oCard, clGreen, false},
    {120, "Start program mode", gLoading, oCard, clGreen, false},
    {121, "Leave program mode", gLoading, oCard, clGreen, false},
    {108, "Card has been placed into container", gAccessDenial, oCard, clBlack, true},
    {122, "Control panel restart", gLoading, oNone, clFuchsia, false},
    {123, "Non-weekly schedules changed", gLoading, oNone, clGreen, false},
    {124, "Routing table changed", gLoading, oNone, clGreen, false},
    {196990, "Door free pass mode by schedule", gBySchedule, oDoor, 0x4080FF, true},
    {262526, "Door blocked mode by schedule", gBySchedule, oDoor, clFuchsia, true},
    {328062, "Door main mode by schedule", gBySchedule, oDoor, clGreen, false},
    {393598, "Free access enabled by schedule", gBySchedule, oDoor, 0x4080C0, true},
    {459134, "Free access disabled by schedule", gBySchedule, oDoor, clGreen, true},
    {66686, "PIN-code enabled by schedule", gBySchedule, oDoor, clBlack, false},
    {132222, "PIN-code disabled by schedule", gBySchedule, oDoor, clGreen, false},
    {0x100000D, "Remote control enabled", gSoftware, oDoor, clBlack, false},
    {0x100000C, "Remote control disabled", gSoftware, oDoor, clGreen, false},
    {0x100000E, "Remote control shunting error", gSoftware, oDoor, clFuchsia, false},
    {393854, "Input shunted by schedule", gBySchedule, oInput, clFuchsia, false},
    {459390, "Input supervision restored by schedule", gBySchedule, oInput, clGreen, false},
    {66430, "Output activated by schedule", gBySchedule, oOutput, clBlack, false},
    {131966, "Output deactivated by schedule", gBySchedule, oOutput, clGreen, false},
    {394366, "Reader masked by schedule", gBySchedule, oReader, clBlack, false},
    {459902, "Reader unmasked by schedule", gBySchedule, oReader, clGreen, false},
    {0x1000005, "Synchronization failed", gTroubles, oNone, clFuchsia, false},
    {ApplicationStartedCode, "\"%s\" application started", gSoftware, oNone, clBlack, false},
    {ApplicationStoppedCode, "\"%s\" application stopped", gSoftware, oNone, clBlack, false},
    {0x1000009, "Firmware update completed", gSoftware, oNone, clBlack, false},
    {0x100000A, "Firmware update failed", gSoftware, oNone, clBlack, false},
    {0x100000B, "Location changed", gSoftware, oNone, clBlack, false},
    {0x1000003, "Operator login", gSoftware, oUser, clBlack, false},
    {0x1000004, "Operator logout", gSoftware, oUser, clBlack, false},
    {0x1000006, "Printing denied - unknown card", gSoftware, oReader, clRed, false},
    {0x1000007, "Printing denied - no jobs for this card holder", gSoftware, oReader, clRed, false},
    {0x1000008, "Printing granted", gSoftware, oReader, clBlue, false},
};

// Looks for the group by name, then by position, and makes it last. If the group at position 3 was
// renamed from "Alarms" to "Alerts", the name is not found, but 3 is below the count, so the
// renamed group is reused instead of a second one being made. This relies on the groups standing
// in the order of GroupNames.
TEventMessageGroup* ProvideMessageGroup(int32_t index, const std::string& name) {
    if (auto* group = dynamic_cast<TEventMessageGroup*>(MessageGroups->GetItemByName(name))) return group;
    if (index < MessageGroups->GetCount()) {
        TEventMessageGroup* group = MessageGroups->GetEventMessageGroup(index);
        // The new name is forced on the group only under translation; otherwise a renamed group
        // keeps the operator's name.
        if (IsTranslationEnabled) group->SetName(name);
        return group;
    }
    return TModelObject::Create<TEventMessageGroup>(MessageGroups, name);
}

// The text must contain "%s", as both application entries do. It is cut out by position, two
// characters long, and not passed to a printf function, so percent signs in the product name have
// no effect.
std::string ApplicationMessageName(const char* format) {
    const std::string text(format);
    const auto at = text.find("%s");
    return text.substr(0, at) + sProductName + text.substr(at + 2);
}

// The built-in text of message 34 changed since the message was last updated.
void UpdateRteMessageName() {
    if (TEventMessage* message = Messages->GetEventMessageByCode(RteButtonCode))
        message->SetOriginalName(RteButtonText);
}

} // namespace

// Needs MessageGroups and Messages to be set already. It can run again on a filled catalogue,
// because groups and messages are looked up before they are made.
void CreateDefaultEventMessages() {
    std::vector<TEventMessageGroup*> groups;
    // The groups are collected in the order of TGroupIndex, so that entry.Group can index the
    // vector directly.
    for (int32_t i = 0; i < static_cast<int32_t>(std::size(GroupNames)); ++i)
        groups.push_back(ProvideMessageGroup(i, GroupNames[i]));

    const std::string productName = sProductName;
    // With an empty product name the application entries are still made the first time, but
    // skipped once the started message exists. The answer is worked out before the loop because
    // the loop itself creates that message: tested per entry, a first start with an empty name
    // would make the started message and then skip the stopped one.
    const bool withApplication =
        !Messages->GetEventMessageByCode(ApplicationStartedCode) || !productName.empty();
    for (const TBuiltInMessage& entry : BuiltInMessages) {
        const bool application = entry.Code == ApplicationStartedCode || entry.Code == ApplicationStoppedCode;
        if (application && !withApplication) continue;
        const std::string name = application ? ApplicationMessageName(entry.Name) : entry.Name;
        TEventMessage* message = Messages->CreateMessage(entry.Code, name, entry.Options,
                                                         entry.Group == gNone ? nullptr : groups[entry.Group],
                                                         entry.Color, entry.Photo);
        // Set whether the message was just made or found, so the pointer is valid after each
        // start.
        if (entry.Code == UnknownMessageCode) UnknownMessage = message;
    }

    UpdateRteMessageName();

    // Only translation removes groups left without children. The walk goes from the last index
    // down, so a destroyed group leaving the set does not shift the ones still to be visited.
    if (IsTranslationEnabled)
        for (int32_t i = MessageGroups->GetCount() - 1; i >= 0; --i)
            if (TEventMessageGroup* group = MessageGroups->GetEventMessageGroup(i);
                group && group->GetChildren()->GetCount() == 0)
                group->Destroy();
}

// Overwrites the reaction of every message in the set, so it suits only a new catalogue; on an
// existing one it would discard the operator's choices.
void InitializeAntipassbackReaction() {
    for (int32_t i = 0; i < Messages->GetCount(); ++i) {
        TEventMessage* message = Messages->GetEventMessage(i);
        switch (message->GetCode()) {
        // These four codes are entries of the "Access grant" group, where the holder is let
        // through, so the card counts as having passed.
        case 8:
        case 9:
        case 20:
        case 100:
            message->SetAntipassbackReaction(arCardPass);
            break;
        // These codes are refusals from the "Access denial" group: the card was presented, but no
        // pass was granted.
        case 4:
        case 6:
        case 10:
        case 16:
        case 18:
        case 24:
        case 26:
        case 28:
            message->SetAntipassbackReaction(arCardAppearance);
            break;
        // "Door remained closed": the reaction takes back the last pass, since the door was not
        // opened.
        case 36:
            message->SetAntipassbackReaction(arCancelPass);
            break;
        // Codes not listed above get arNone, including 98 and 99, "Entry occurred" and "Exit
        // occurred".
        default:
            message->SetAntipassbackReaction(arNone);
            break;
        }
    }
}

void InitializeEventMessages() {
    TEventMessage::InitMetadata();
    // Both collections must be in place before CreateDefaultEventMessages, which uses the two
    // globals without testing them. The lambdas supply a new collection without an owner.
    MessageGroups = ProvideRootCollection<TEventMessageGroupSet>(
        _EventMessageGroup, [] { return TEventMessageGroupSet::Create(nullptr, true); });
    Messages = ProvideRootCollection<TEventMessageSet>(
        _EventMessage, [] { return TEventMessageSet::Create(nullptr, true); });
    // Must be read before the catalogue is filled, since afterwards the count is above zero even
    // on a first start. It is what limits the default reactions to a new catalogue.
    const bool wasEmpty = Messages->GetCount() == 0;
    CreateDefaultEventMessages();
    if (wasEmpty) InitializeAntipassbackReaction();
}

} // namespace kord
