/*
 * Keeps the installation-wide settings as one model object, reached through the global Settings
 * pointer. At startup InitializeSettings registers the fields, then takes the stored object or
 * creates one, whose DoCreate fills in the GUID, the sealed system key, the defaults and two
 * dependent objects. After that a changed value passes through SetField and DoChange, while
 * construction writes the members directly. The system GUID is shared with the registry file, and
 * the system key goes from bytes to hex digits to sealed text and back again when read.
 */
#include "core/settings/Settings.h"

#include "core/access/Room.h"
#include "core/fields/OBField.h"
#include "core/fields/OBStringField.h"
#include "core/model/ModelSet.h"
#include "core/model/ModelStrings.h"
#include "core/model/Root.h"
#include "core/registry/KordRegistry.h"
#include "core/time/DateTime.h"
#include "rtl/HexText.h"
#include "rtl/MiscServs.h"
#include "rtl/SecretBox.h"
#include "rtl/Trace.h"

#include <algorithm>

namespace kord {

// Thrown for a wrong length as well as for a character that is not a hexadecimal digit; the
// all-zero key has its own text because its digits are valid.
const char* const SInvalidSystemKeyText = "The installation key must be 64 hexadecimal digits";
const char* const SZeroSystemKey = "The installation key must not be all zero";

// The field ids stand at -1 until InitMetadata hands them to the registration, so setters and
// collection lookups that use them must run after it.
int32_t _Settings = -1;
int32_t _Settings_SystemGUIDString = -1;
int32_t _Settings_SystemKeyString = -1;
int32_t _Settings_AutoSynchronizationEnabled = -1;
int32_t _Settings_AutoSynchronizationStartTime = -1;
int32_t _Settings_AutoSynchronizationTodayOnly = -1;
int32_t _Settings_LastAutoSynchronizationTime = -1;
int32_t _Settings_AutoSynchronizationFinishTime = -1;
int32_t _Settings_AutoSynchronizationHostName = -1;
int32_t _Settings_PersonnelFolderViewEnabled = -1;
int32_t _Settings_HideReportRowNumbers = -1;
int32_t _Settings_ComplexEventLookupEnabled = -1;
int32_t _Settings_GlobalAntipassbackEnabled = -1;
int32_t _Settings_GenerateEventIfSynchronizationRetryFailed = -1;
int32_t _Settings_SynchronizationRetryEnabled = -1;
int32_t _Settings_SynchronizationRetryCount = -1;
int32_t _Settings_UseSimpleAccessEditor = -1;
int32_t _Settings_EventListSize = -1;
int32_t _Settings_GlobalAntipassbackPerimeterOnly = -1;
int32_t _Settings_UseSimpleDoorsSelection = -1;
int32_t _Settings_ShowCardsOfFilteredEmployees = -1;
int32_t _Settings_DefaultVisitorPeriod = -1;
int32_t _Settings_DefaultVisitorEndDateTime = -1;
int32_t _Settings_JPEGCompressionQuality = -1;
int32_t _Settings_BackdatedWorktimeExceptionsInputEnabled = -1;
int32_t _Settings_HideOvertimeDuringBreak = -1;
int32_t _Settings_PrintingControlEnabled = -1;
int32_t _Settings_UserLoginField = -1;
int32_t _Settings_VideoStorageDirectory = -1;
int32_t _Settings_DefaultReaderType = -1;
int32_t _Settings_UseCardNameFormatW26 = -1;
int32_t _Settings_NotificationSettings = -1;
int32_t _Settings_TimeZone = -1;
int32_t _Settings_PlaybackStartTimeOffset = -1;
int32_t _Settings_ExternalTerritory = -1;
int32_t _Settings_DvrTimeSynchronizationEnabled = -1;

// Null until InitializeSettings has run, and null again once the clean-up callback below has been
// called; code that runs outside that span must not dereference it.
TSettings* Settings = nullptr;

static TAutoInitMetadata<TSettings> SettingsMetadata;
// The clean-up callback only clears the pointer. It does not destroy the settings object, which
// belongs to its root collection.
static TRootInitialization SettingsInitialization(InitializeSettings, [] { Settings = nullptr; });

namespace {

const char* const SettingsName = "KORD settings";
const char* const NotificationSettingsName = "KORD Notification Settings";

// Gives 0 to 15, or -1 for any other character, so the caller must test the sign before combining
// digits. Both cases are accepted: 'b' and 'B' each give 11.
int HexDigit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

bool IsZero(const TSystemKey& key) {
    return std::all_of(key.begin(), key.end(), [](uint8_t byte) { return byte == 0; });
}

// A fresh key from the operating system's random source; never all zero, which means "no key" to the
// hardware library.
TSystemKey NewSystemKey() {
    TSystemKey key{};
    // The test comes after the draw, so at least one draw is made, and another follows only if
    // every byte came out zero.
    do
        RandomBytes(key.data(), key.size());
    while (IsZero(key));
    return key;
}

// A random (version 4) GUID.
std::string NewGuidText() {
    // Of the 128 random bits, six are overwritten below to mark the version and the variant,
    // leaving 122 random ones.
    std::vector<uint8_t> bytes(16);
    RandomBytes(bytes.data(), bytes.size());
    // In the Windows memory layout the third group of a GUID is stored low byte first, so its
    // leading digit, the version, is the high half of byte 7. A random 0xAB becomes 0x4B.
    bytes[7] = static_cast<uint8_t>((bytes[7] & 0x0F) | 0x40);
    // The two top bits are set to binary 10, the standard variant, and the other six stay random:
    // 0xFF becomes 0xBF, and 0x00 becomes 0x80.
    bytes[8] = static_cast<uint8_t>((bytes[8] & 0x3F) | 0x80);
    return FormatGuid(bytes);
}

} // namespace

// The result is the plain key, two digits for each byte. Inside this class it is passed straight
// to a sealing function and never stored as it is.
std::string SystemKeyToText(const TSystemKey& key) {
    return HexEncode(key);
}

// The inverse of SystemKeyToText. It checks the form only: 64 zeros parse without error here and
// are refused later by SetSystemKey.
TSystemKey TextToSystemKey(const std::string& text) {
    TSystemKey key{};
    // Checked before the loop, which reads two characters for each key byte and relies on the text
    // being exactly that long. Spaces, dashes or a prefix are not stripped, so they make the text
    // invalid.
    if (text.size() != key.size() * 2) throw ESystemKeyError(SInvalidSystemKeyText);
    for (std::size_t i = 0; i < key.size(); ++i) {
        const int high = HexDigit(text[2 * i]);
        const int low = HexDigit(text[2 * i + 1]);
        // Both digits are tested before they are combined, since a -1 would otherwise spread its
        // bits over the whole byte.
        if (high < 0 || low < 0) throw ESystemKeyError(SInvalidSystemKeyText);
        // The first digit of a pair is the high half: "4f" gives 4 and 15, and 4 * 16 + 15 = 79,
        // or 0x4F.
        key[i] = static_cast<uint8_t>(high << 4 | low);
    }
    return key;
}

// Ties each field id to its member and its registered name. A new setting needs an id above, a
// member and an entry here whose kind suits the member's type. The name is a separate string, so
// renaming a member does not change the name it is registered under.
void TSettings::InitMetadata() {
    using T = TSettings;
    RegisterModelClass<T, TModelObject>(_Settings, "TSettings")
        .String(_Settings_SystemGUIDString, &T::FSystemGUIDString, "FSystemGUIDString")
        // Sealed: longer than the 64 digits it holds.
        .Text(_Settings_SystemKeyString, &T::FSystemKeyString, "FSystemKeyString")
        .Boolean(_Settings_AutoSynchronizationEnabled, &T::FAutoSynchronizationEnabled,
                 "FAutoSynchronizationEnabled")
        .DateTime(_Settings_AutoSynchronizationStartTime, &T::FAutoSynchronizationStartTime,
                  "FAutoSynchronizationStartTime")
        .Boolean(_Settings_AutoSynchronizationTodayOnly, &T::FAutoSynchronizationTodayOnly,
                 "FAutoSynchronizationTodayOnly")
        .DateTime(_Settings_LastAutoSynchronizationTime, &T::FLastAutoSynchronizationTime,
                  "FLastAutoSynchronizationTime")
        .DateTime(_Settings_AutoSynchronizationFinishTime, &T::FAutoSynchronizationFinishTime,
                  "FAutoSynchronizationFinishTime")
        .String(_Settings_AutoSynchronizationHostName, &T::FAutoSynchronizationHostName,
                "FAutoSynchronizationHostName")
        .Boolean(_Settings_PersonnelFolderViewEnabled, &T::FPersonnelFolderViewEnabled,
                 "FPersonnelFolderViewEnabled")
        .Boolean(_Settings_HideReportRowNumbers, &T::FHideReportRowNumbers, "FHideReportRowNumbers")
        .Boolean(_Settings_ComplexEventLookupEnabled, &T::FComplexEventLookupEnabled,
                 "FComplexEventLookupEnabled")
        .Boolean(_Settings_GlobalAntipassbackEnabled, &T::FGlobalAntipassbackEnabled,
                 "FGlobalAntipassbackEnabled")
        .Boolean(_Settings_GenerateEventIfSynchronizationRetryFailed,
                 &T::FGenerateEventIfSynchronizationRetryFailed, "FGenerateEventIfSynchronizationRetryFailed")
        .Boolean(_Settings_SynchronizationRetryEnabled, &T::FSynchronizationRetryEnabled,
                 "FSynchronizationRetryEnabled")
        .Integer(_Settings_SynchronizationRetryCount, &T::FSynchronizationRetryCount,
                 "FSynchronizationRetryCount")
        .Boolean(_Settings_UseSimpleAccessEditor, &T::FUseSimpleAccessEditor, "FUseSimpleAccessEditor")
        .Integer(_Settings_EventListSize, &T::FEventListSize, "FEventListSize")
        .Boolean(_Settings_GlobalAntipassbackPerimeterOnly, &T::FGlobalAntipassbackPerimeterOnly,
                 "FGlobalAntipassbackPerimeterOnly")
        .Boolean(_Settings_UseSimpleDoorsSelection, &T::FUseSimpleDoorsSelection, "FUseSimpleDoorsSelection")
        .Boolean(_Settings_ShowCardsOfFilteredEmployees, &T::FShowCardsOfFilteredEmployees,
                 "FShowCardsOfFilteredEmployees")
        .Integer(_Settings_DefaultVisitorPeriod, &T::FDefaultVisitorPeriod, "FDefaultVisitorPeriod")
        .DateTime(_Settings_DefaultVisitorEndDateTime, &T::FDefaultVisitorEndDateTime,
                  "FDefaultVisitorEndDateTime")
        .Integer(_Settings_JPEGCompressionQuality, &T::FJPEGCompressionQuality, "FJPEGCompressionQuality")
        .Boolean(_Settings_BackdatedWorktimeExceptionsInputEnabled,
                 &T::FBackdatedWorktimeExceptionsInputEnabled, "FBackdatedWorktimeExceptionsInputEnabled")
        .Boolean(_Settings_HideOvertimeDuringBreak, &T::FHideOvertimeDuringBreak, "FHideOvertimeDuringBreak")
        .Boolean(_Settings_PrintingControlEnabled, &T::FPrintingControlEnabled, "FPrintingControlEnabled")
        .Object<TOBField>(_Settings_UserLoginField, &T::FUserLoginField, "FUserLoginField")
        .String(_Settings_VideoStorageDirectory, &T::FVideoStorageDirectory, "FVideoStorageDirectory")
        .Integer(_Settings_DefaultReaderType, &T::FDefaultReaderType, "FDefaultReaderType")
        .Boolean(_Settings_UseCardNameFormatW26, &T::FUseCardNameFormatW26, "FUseCardNameFormatW26")
        .Object<TNotificationSettings>(_Settings_NotificationSettings, &T::FNotificationSettings,
                                       "FNotificationSettings")
        .String(_Settings_TimeZone, &T::FTimeZone, "FTimeZone")
        .Integer(_Settings_PlaybackStartTimeOffset, &T::FPlaybackStartTimeOffset, "FPlaybackStartTimeOffset")
        .Object<TRoom>(_Settings_ExternalTerritory, &T::FExternalTerritory, "FExternalTerritory")
        .Boolean(_Settings_DvrTimeSynchronizationEnabled, &T::FDvrTimeSynchronizationEnabled,
                 "FDvrTimeSynchronizationEnabled");
}

// Fills a new settings object. The GUID and the key are kept if already present, while the other
// values are assigned unconditionally.
void TSettings::DoCreate(TModelSet* set, const std::string& name) {
    TModelObject::DoCreate(set, name);
    // Under construction: the fields are set without change records.
    InitializeSystemGUID();
    if (FSystemKeyString.empty()) {
        // The registry's key when the installation has one (its controllers know it), else a new one.
        TSystemKey key = KordRegistry().Data()->SystemKey;
        // An all-zero key in the registry counts as no key. The new key is not written back to the
        // registry here; it is kept only in the sealed field.
        if (IsZero(key)) key = NewSystemKey();
        // The first secret of a new database: the installation's key file is made here when missing.
        FSystemKeyString = SealFirstSecret(SystemKeyToText(key));
    }
    // The computer on which the settings are created becomes the initial host for automatic
    // synchronization.
    FAutoSynchronizationHostName = GetHostName();
    // The same default that InitializeSettings puts in place of a stored zero.
    FEventListSize = 100;
    // Worked out once, from the day of creation; nothing here moves it forward when the month
    // ends.
    FDefaultVisitorEndDateTime = EndOfTheMonth(Today());
    // Assigned directly, unlike in InitializeNotificationSettings, because an object under
    // construction makes no change records.
    FNotificationSettings = NewNotificationSettings();
    FExternalTerritory = NewExternalTerritory();
}

// Destroys the two dependent objects together with the settings. Each may be absent, or may
// already be in destruction, in which case a second Destroy call is avoided. The user login field
// is left alone: it was created in the shared Fields collection, not for this object alone.
void TSettings::DoDestroy() {
    TModelObject::DoDestroy();
    if (FNotificationSettings && FNotificationSettings->GetState() != osDestruction)
        FNotificationSettings->Destroy();
    if (FExternalTerritory && FExternalTerritory->GetState() != osDestruction) FExternalTerritory->Destroy();
}

// Takes the GUID from the registry, first generating one if the registry has none. A GUID already
// in the field wins, so calling this again changes nothing. The member is assigned directly,
// without a change record; callers outside construction have to arrange one, as
// SetSystemGUIDFromRegistry does.
void TSettings::InitializeSystemGUID() {
    if (!FSystemGUIDString.empty()) return;
    TKordRegistry& registry = KordRegistry();
    // The new GUID is generated only when the registry's is empty, because the right side of && is
    // not evaluated otherwise. A failed write is traced and does not stop the start.
    if (registry.Data()->SystemGUID.empty() && !registry.SetSystemGUID(NewGuidText()))
        Trace("The new system GUID could not be written to the registry file", tlError);
    FSystemGUIDString = registry.Data()->SystemGUID;
}

// Replaces the stored GUID by the registry's and records the change. The field is emptied so that
// InitializeSystemGUID does not return early.
void TSettings::SetSystemGUIDFromRegistry() {
    std::string previous = FSystemGUIDString;
    FSystemGUIDString.clear();
    InitializeSystemGUID();
    // After the swap the field holds its old value again and previous holds the registry's GUID.
    // The setter therefore sees a real difference, from old to new; without the swap it would
    // compare the new value with itself and announce nothing.
    std::swap(previous, FSystemGUIDString);
    SetSystemGUIDString(previous);
}

// Opens the sealed text on each call and keeps no plain copy in the object. Expect ESecretError
// when the text cannot be opened and ESystemKeyError when the opened text is not a valid key.
TSystemKey TSettings::GetSystemKey() const {
    // With no key stored the result is all zero bytes, a value that SetSystemKey never stores.
    if (FSystemKeyString.empty()) return {};
    // A key that does not open says so (naming the key file), never that its digits were wrong.
    return TextToSystemKey(OpenSecret(FSystemKeyString));
}

// Seals and stores a new key, unless it equals the current one. The comparison is made on the
// opened key, so an unchanged key is not sealed again and causes no change record.
void TSettings::SetSystemKey(const TSystemKey& key) {
    if (IsZero(key)) throw ESystemKeyError(SZeroSystemKey);
    if (!FSystemKeyString.empty()) {
        try {
            if (GetSystemKey() == key) return;
        } catch (const ESystemKeyError&) {
            // A damaged stored key is replaced.
        } catch (const ESecretKeyMissing&) {
            // A missing key file says nothing about the stored key, which may open again once the
            // file is back, so it is not overwritten and the caller gets the error. This handler
            // must stay ahead of the ESecretError one, as handlers are tried in order.
            throw;
        } catch (const ESecretError&) {
            // So is one sealed under another key file.
        }
    }
    // Reached when no key is stored, when the stored one differs, or when it could not be read for
    // one of the reasons swallowed above.
    Set(_Settings_SystemKeyString, FSystemKeyString, SealSecret(SystemKeyToText(key)));
}

// Parsing comes first, so malformed text throws before the stored key is looked at or changed.
void TSettings::SetSystemKeyText(const std::string& text) {
    SetSystemKey(TextToSystemKey(text));
}

// Lets SameDateTime decide whether a date has changed, so that values it treats as equal cause no
// change record.
void TSettings::SetDateTime(int32_t fieldId, double& member, double value) {
    if (SameDateTime(member, value)) return;
    Set(fieldId, member, value);
}

void TSettings::SetSystemGUIDString(const std::string& value) {
    Set(_Settings_SystemGUIDString, FSystemGUIDString, value);
}
void TSettings::SetAutoSynchronizationEnabled(bool value) {
    Set(_Settings_AutoSynchronizationEnabled, FAutoSynchronizationEnabled, value);
}
void TSettings::SetAutoSynchronizationTime(double value) {
    SetDateTime(_Settings_AutoSynchronizationStartTime, FAutoSynchronizationStartTime, value);
}
void TSettings::SetAutoSynchronizationTodayOnly(bool value) {
    Set(_Settings_AutoSynchronizationTodayOnly, FAutoSynchronizationTodayOnly, value);
}
void TSettings::SetLastAutoSynchronizationTime(double value) {
    SetDateTime(_Settings_LastAutoSynchronizationTime, FLastAutoSynchronizationTime, value);
}
void TSettings::SetAutoSynchronizationFinishTime(double value) {
    SetDateTime(_Settings_AutoSynchronizationFinishTime, FAutoSynchronizationFinishTime, value);
}
void TSettings::SetAutoSynchronizationHostName(const std::string& value) {
    Set(_Settings_AutoSynchronizationHostName, FAutoSynchronizationHostName, value);
}
void TSettings::SetPersonnelFolderViewEnabled(bool value) {
    Set(_Settings_PersonnelFolderViewEnabled, FPersonnelFolderViewEnabled, value);
}
void TSettings::SetHideReportRowNumbers(bool value) {
    Set(_Settings_HideReportRowNumbers, FHideReportRowNumbers, value);
}
void TSettings::SetComplexEventLookupEnabled(bool value) {
    Set(_Settings_ComplexEventLookupEnabled, FComplexEventLookupEnabled, value);
}
void TSettings::SetGlobalAntipassbackEnabled(bool value) {
    Set(_Settings_GlobalAntipassbackEnabled, FGlobalAntipassbackEnabled, value);
}
void TSettings::SetGenerateEventIfSynchronizationRetryFailed(bool value) {
    Set(_Settings_GenerateEventIfSynchronizationRetryFailed, FGenerateEventIfSynchronizationRetryFailed,
        value);
}
void TSettings::SetSynchronizationRetryEnabled(bool value) {
    Set(_Settings_SynchronizationRetryEnabled, FSynchronizationRetryEnabled, value);
}
void TSettings::SetSynchronizationRetryCount(int32_t value) {
    Set(_Settings_SynchronizationRetryCount, FSynchronizationRetryCount, value);
}
void TSettings::SetUseSimpleAccessEditor(bool value) {
    Set(_Settings_UseSimpleAccessEditor, FUseSimpleAccessEditor, value);
}
// Zero is accepted here, but does not last: the next InitializeSettings turns it into 100.
void TSettings::SetEventListSize(int32_t value) {
    Set(_Settings_EventListSize, FEventListSize, value);
}
void TSettings::SetGlobalAntipassbackPerimeterOnly(bool value) {
    Set(_Settings_GlobalAntipassbackPerimeterOnly, FGlobalAntipassbackPerimeterOnly, value);
}
void TSettings::SetUseSimpleDoorsSelection(bool value) {
    Set(_Settings_UseSimpleDoorsSelection, FUseSimpleDoorsSelection, value);
}
void TSettings::SetShowCardsOfFilteredEmployees(bool value) {
    Set(_Settings_ShowCardsOfFilteredEmployees, FShowCardsOfFilteredEmployees, value);
}
void TSettings::SetDefaultVisitorPeriod(TDefaultVisitorPeriod value) {
    Set(_Settings_DefaultVisitorPeriod, FDefaultVisitorPeriod, value);
}
void TSettings::SetDefaultVisitorEndDateTime(double value) {
    SetDateTime(_Settings_DefaultVisitorEndDateTime, FDefaultVisitorEndDateTime, value);
}
void TSettings::SetJPEGCompressionQuality(int32_t value) {
    Set(_Settings_JPEGCompressionQuality, FJPEGCompressionQuality, value);
}
void TSettings::SetBackdatedWorktimeExceptionsInputEnabled(bool value) {
    Set(_Settings_BackdatedWorktimeExceptionsInputEnabled, FBackdatedWorktimeExceptionsInputEnabled, value);
}
void TSettings::SetHideOvertimeDuringBreak(bool value) {
    Set(_Settings_HideOvertimeDuringBreak, FHideOvertimeDuringBreak, value);
}
void TSettings::SetVideoStorageDirectory(const std::string& value) {
    Set(_Settings_VideoStorageDirectory, FVideoStorageDirectory, value);
}
void TSettings::SetDefaultReaderType(TReaderType value) {
    Set(_Settings_DefaultReaderType, FDefaultReaderType, value);
}
void TSettings::SetUseCardNameFormatW26(bool value) {
    Set(_Settings_UseCardNameFormatW26, FUseCardNameFormatW26, value);
}
void TSettings::SetTimeZone(const std::string& value) {
    Set(_Settings_TimeZone, FTimeZone, value);
}
void TSettings::SetPlaybackStartTimeOffset(int32_t value) {
    Set(_Settings_PlaybackStartTimeOffset, FPlaybackStartTimeOffset, value);
}
void TSettings::SetDvrTimeSynchronizationEnabled(bool value) {
    Set(_Settings_DvrTimeSynchronizationEnabled, FDvrTimeSynchronizationEnabled, value);
}

// Switching the control on also makes sure there is a field for user logins. Switching it off
// keeps that field, so switching it on again reuses the same one.
void TSettings::SetPrintingControlEnabled(bool value) {
    // Leaves before the lock is taken, since DoChange below is called unconditionally and would
    // announce a change that did not happen.
    if (value == FPrintingControlEnabled) return;
    // Both changes go out as one announcement.
    TNotificationLock<TSettings> hold(*this);
    SetField(_Settings_PrintingControlEnabled, FPrintingControlEnabled, value);
    if (value && !FUserLoginField) {
        // The default name may already be taken by another field, so a unique one is derived from
        // it. The Fields collection must exist by this point.
        const std::string name = Fields->MakeUniqueName(ModelString(sUserLoginFieldDefaultName));
        // The cast gives SetField the same pointer type as the member, which can hold any kind of
        // TOBField and not just a string field.
        SetField(_Settings_UserLoginField, FUserLoginField,
                 static_cast<TOBField*>(TModelObject::Create<TOBStringField>(Fields, name)));
    }
    DoChange(nmChanged);
}

// Only creates the object, in the same storage as the settings. Assigning it, and recording that
// when needed, is left to the caller, which lets DoCreate and InitializeNotificationSettings share
// it.
TNotificationSettings* TSettings::NewNotificationSettings() {
    return TModelObject::CreateInStorage<TNotificationSettings>(GetStorage(), NotificationSettingsName);
}

TRoom* TSettings::NewExternalTerritory() {
    return TModelObject::CreateInStorage<TRoom>(GetStorage(), ModelString(sOutsideTagged));
}

// For a settings object that has no notification settings yet. An object already referenced would
// be replaced without being destroyed, so check for null first, as InitializeSettings does.
void TSettings::InitializeNotificationSettings() {
    // Called while the member still holds its old value; the assignment must stay between this
    // call and DoChange.
    BeforeChange(_Settings_NotificationSettings);
    FNotificationSettings = NewNotificationSettings();
    DoChange(nmChanged);
}

// Follows the same pattern and has the same precondition as InitializeNotificationSettings: the
// reference should be null beforehand.
void TSettings::CreateExternalTerritory() {
    BeforeChange(_Settings_ExternalTerritory);
    FExternalTerritory = NewExternalTerritory();
    DoChange(nmChanged);
}

// Runs once the model's root is available. The metadata must be registered first, because the
// collection is looked up by the id that registration supplies.
void InitializeSettings() {
    TSettings::InitMetadata();
    TModelSet* collection = ProvideRootCollection<TModelSet>(
        _Settings, [] { return TModelSet::Create(nullptr, _Settings, false); });
    // An empty collection means a new database, and creation runs DoCreate. Otherwise the first
    // item is taken as the settings, and any further items are ignored.
    if (collection->GetCount() == 0)
        Settings = TModelObject::Create<TSettings>(collection, SettingsName);
    else
        Settings = collection->GetItemsAs<TSettings>(0);
    // These three steps complete a stored object that lacks the values. A newly created one has
    // them from DoCreate, so nothing happens for it. They use the recording methods, so the
    // additions count as ordinary changes.
    if (Settings->GetEventListSize() == 0) Settings->SetEventListSize(100);
    if (!Settings->GetNotificationSettings()) Settings->InitializeNotificationSettings();
    if (!Settings->GetExternalTerritory()) Settings->CreateExternalTerritory();
}

} // namespace kord
