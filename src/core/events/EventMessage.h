#pragma once
// The event-message catalogue: what every controller event code means to an operator (name, colour,
// group, sound, confirmation, photo verification, antipassback reaction) and what kind of element sent
// it. Built-in entries are made at the first start and brought up to date at every start; the
// operator's own names, colours, sounds and reactions survive.
#include "core/model/ModelSet.h"

#include <array>
#include <cstdint>
#include <filesystem>
#include <string>
#include <unordered_map>

namespace kord {

class TEventMessageGroup;

extern int32_t _EventMessage;
extern int32_t _EventMessage_Code;
extern int32_t _EventMessage_Parent;
extern int32_t _EventMessage_Options;
extern int32_t _EventMessage_OriginalName;
extern int32_t _EventMessage_Color;
extern int32_t _EventMessage_Sound;
extern int32_t _EventMessage_ConfirmTimeSec;
extern int32_t _EventMessage_Photoverification;
extern int32_t _EventMessage_IgnoreConfirmation;
extern int32_t _EventMessage_AntipassbackReaction;
extern int32_t _EventMessageSet;

// What an event refers to; a set of them is stored in two bytes, bit = ordinal.
enum TCreateMessageOption : uint16_t {
    cmoIsCardContain = 0,
    cmoIsDoorContain,
    cmoIsInputContain,
    cmoIsOutputContain,
    cmoIsReaderContain,
    cmoIsFuseContain,
    cmoIsUserContain,
    cmoIsCameraContain,
    cmoIsFloorContain,
};
using TCreateMessageOptions = uint16_t;
constexpr TCreateMessageOptions MessageOption(TCreateMessageOption option) {
    return static_cast<TCreateMessageOptions>(1u << option);
}

enum TAntipassbackReaction : int32_t {
    arNone = 0,
    arCardPass,
    arCardAppearance,
    arCancelPass,
    arAreasMerging,
    arAreasUnmerging,
};
extern const std::array<std::string, 6> AntipassbackReactionStrings;
// The reaction whose text equals text; arNone for any other text.
TAntipassbackReaction StrToAntipassbackReaction(const std::string& text);

// Texts that the event decoding and the antipassback logic give to events they make themselves.
extern const std::string smAntipassback;
extern const std::string smTimedAntipassback;
extern const std::string smGAPBAccessDenied;
extern const std::string smGAPBUnknownCard;
extern const std::string smWrongPass;
extern const std::string smSoftAntipassback;
extern const std::string smDoorClosedInAlarm;
extern const std::string smForceOpen;
extern const std::string smOpenTooLong;
extern const std::string smStillClosed;
extern const std::string smAccessDeniedRoomOwnerAbsent;
extern const std::string smGapbServerLost;
extern const std::string smGapbServerRestore;
// Raised for a sound file that is not a file name inside the sounds folder.
extern const std::string sSoundFileOutsideFolder;

// The folder that event sounds are played from: "sounds" in the program-data folder.
std::filesystem::path EventSoundsFolder();
// Raises when the name is not empty and would leave the sounds folder (absolute, or climbing out).
void CheckSoundFileName(const std::string& name);
// The file to play for a stored sound name; empty for none or for a name that leaves the folder.
std::filesystem::path SoundFilePath(const std::string& name);

class TEventMessage : public TModelObject {
public:
    static void InitMetadata();

    // A new message in the set (its name made unique there); the original name is the name asked for.
    static TEventMessage* Create(TModelSet* set, const std::string& name, int32_t code,
                                 TCreateMessageOptions options);

    int32_t GetCode() const { return FCode; }
    TEventMessageGroup* GetParent() const { return FParent; }
    TCreateMessageOptions GetOptions() const { return FOptions; }
    bool HasOption(TCreateMessageOption option) const { return (FOptions & MessageOption(option)) != 0; }
    const std::string& GetOriginalName() const { return FOriginalName; }
    int32_t GetColor() const { return FColor; }
    const std::string& GetSoundField() const { return FSound; }
    int32_t GetConfirmTimeSec() const { return FConfirmTimeSec; }
    bool GetPhotoverification() const { return FPhotoverification; }
    bool GetIgnoreConfirmation() const { return FIgnoreConfirmation; }
    TAntipassbackReaction GetAntipassbackReaction() const { return FAntipassbackReaction; }
    // The window in which a second event makes a complex event with this one.
    int32_t GetComplexEventLookupInterval() const {
        return FConfirmTimeSec == 0 ? 3601 : FConfirmTimeSec + 1;
    }

    void SetColor(int32_t value);
    void SetPhotoverification(bool value);
    void SetIgnoreConfirmation(bool value);
    void SetOptions(TCreateMessageOptions value);
    void SetAntipassbackReaction(TAntipassbackReaction value);
    // Moves the message from its group's children to the new group's (none: out of every group).
    void SetParent(TEventMessageGroup* group);
    // A message still named after its original name follows the new one.
    void SetOriginalName(const std::string& text);
    // Clamped to 0..3600.
    void SetConfirmTimeSec(int32_t value);
    void SetSoundToField(const std::string& file);

    // The workstation's switch: sounds kept in its own registry instead of the database.
    static bool GetRegistrySoundEnabled();
    static void SetRegistrySoundEnabled(bool value);
    // The sound of this workstation: its registry's for the code when the switch is on, else the field.
    std::string GetSound() const;
    void SetSound(const std::string& file);

private:
    friend class TEventMessageGroup;
    // From the group's children hook: the parent alone, the children set already changed.
    void AssignParent(TEventMessageGroup* group);

    int32_t FCode = 0;
    TEventMessageGroup* FParent = nullptr;
    TCreateMessageOptions FOptions = 0;
    std::string FOriginalName;
    int32_t FColor = 0;
    std::string FSound;
    int32_t FConfirmTimeSec = 0;
    bool FPhotoverification = false;
    bool FIgnoreConfirmation = false;
    TAntipassbackReaction FAntipassbackReaction = arNone;
};

class TEventMessageSet : public TModelSet {
public:
    static void InitMetadata();
    static TEventMessageSet* Create(TModelObject* owner, bool uniqueNames);

    TEventMessage* GetEventMessage(int32_t index) const { return GetItemsAs<TEventMessage>(index); }
    // None when the set has no message of the code.
    TEventMessage* GetEventMessageByCode(int32_t code) const;
    // The catalogue's step for one built-in entry: made when missing (with colour and photo
    // verification), options and group applied again either way.
    TEventMessage* CreateMessage(int32_t code, const std::string& name, TCreateMessageOptions options,
                                 TEventMessageGroup* group, int32_t color, bool photoverification);
    // Adds every message of the catalogue whose event grants a pass.
    void AddGrantingEventMessages();
    // Copy between the messages' stored sounds and this workstation's registry (the sounds switch
    // changed). Names that leave the sounds folder are not copied.
    void LoadSoundSettingsFromLocalRegistry();
    void SaveSoundSettingsToLocalRegistry();

private:
    // The messages by code (the first of a code), built from the items and built again after they
    // change: every stored controller record looks its message up.
    void BuildCodeIndex() const;
    mutable std::unordered_map<int32_t, TEventMessage*> FCodeIndex;
    mutable uint64_t FCodeIndexVersion = 0;
    mutable bool FCodeIndexBuilt = false;
};

extern TEventMessageSet* Messages;
// The catalogue's entry for codes it does not know.
extern TEventMessage* UnknownMessage;
// Whether built-in names are translated; nothing in the system switches it on.
extern bool IsTranslationEnabled;
constexpr int32_t UnknownMessageCode = 0x7FFFFFFF;

// Finds or makes the message groups and messages, brings the built-in catalogue up to date, and gives
// a new catalogue its default antipassback reactions. Registered with the root.
void InitializeEventMessages();
void CreateDefaultEventMessages();
void InitializeAntipassbackReaction();

} // namespace kord
