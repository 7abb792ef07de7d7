#pragma once
// The settings the whole installation shares, one object per database reached through Settings: the
// installation's identity (its GUID and the 32-byte installation key that the controller service hands
// to the hardware library), the automatic synchronisation window, retry and antipassback switches,
// defaults for the operator program, visitors and video, the room that stands for "outside" and the
// notification settings. The installation key is kept sealed; see rtl/SecretBox.h.
#include "core/registry/KordRegistry.h"
#include "core/settings/NotificationSettings.h"

#include <cstdint>
#include <string>
#include <vector>

namespace kord {

class TOBField;
class TRoom;

// Declared with the readers; the settings only hold one.
enum TReaderType : uint32_t;

enum TDefaultVisitorPeriod : int32_t {
    dvp24Hours,
    dvpEndOfDay,
    dvpSpecifiedDateTime
};

// An installation key text or value that cannot be a key.
class ESystemKeyError : public Exception {
public:
    using Exception::Exception;
};
extern const char* const SInvalidSystemKeyText;
// The key as 64 upper-case hexadecimal digits, and back from 64 digits of either case (anything else
// raises ESystemKeyError).
std::string SystemKeyToText(const TSystemKey& key);
TSystemKey TextToSystemKey(const std::string& text);
extern const char* const SZeroSystemKey;

extern int32_t _Settings;
extern int32_t _Settings_SystemGUIDString;
extern int32_t _Settings_SystemKeyString;
extern int32_t _Settings_AutoSynchronizationEnabled;
extern int32_t _Settings_AutoSynchronizationStartTime;
extern int32_t _Settings_AutoSynchronizationTodayOnly;
extern int32_t _Settings_LastAutoSynchronizationTime;
extern int32_t _Settings_AutoSynchronizationFinishTime;
extern int32_t _Settings_AutoSynchronizationHostName;
extern int32_t _Settings_PersonnelFolderViewEnabled;
extern int32_t _Settings_HideReportRowNumbers;
extern int32_t _Settings_ComplexEventLookupEnabled;
extern int32_t _Settings_GlobalAntipassbackEnabled;
extern int32_t _Settings_GenerateEventIfSynchronizationRetryFailed;
extern int32_t _Settings_SynchronizationRetryEnabled;
extern int32_t _Settings_SynchronizationRetryCount;
extern int32_t _Settings_UseSimpleAccessEditor;
extern int32_t _Settings_EventListSize;
extern int32_t _Settings_GlobalAntipassbackPerimeterOnly;
extern int32_t _Settings_UseSimpleDoorsSelection;
extern int32_t _Settings_ShowCardsOfFilteredEmployees;
extern int32_t _Settings_DefaultVisitorPeriod;
extern int32_t _Settings_DefaultVisitorEndDateTime;
extern int32_t _Settings_JPEGCompressionQuality;
extern int32_t _Settings_BackdatedWorktimeExceptionsInputEnabled;
extern int32_t _Settings_HideOvertimeDuringBreak;
extern int32_t _Settings_PrintingControlEnabled;
extern int32_t _Settings_UserLoginField;
extern int32_t _Settings_VideoStorageDirectory;
extern int32_t _Settings_DefaultReaderType;
extern int32_t _Settings_UseCardNameFormatW26;
extern int32_t _Settings_NotificationSettings;
extern int32_t _Settings_TimeZone;
extern int32_t _Settings_PlaybackStartTimeOffset;
extern int32_t _Settings_ExternalTerritory;
extern int32_t _Settings_DvrTimeSynchronizationEnabled;

class TSettings : public TModelObject {
public:
    static void InitMetadata();

    const std::string& GetSystemGUIDString() const { return FSystemGUIDString; }
    void SetSystemGUIDString(const std::string& value);
    // The GUID's 16 bytes; a malformed text raises EKordRegistry.
    std::vector<uint8_t> GetSystemGUID() const { return ParseGuid(FSystemGUIDString); }
    // Takes the GUID of the registry again (a new one, written there first, when it has none).
    void SetSystemGUIDFromRegistry();

    // The installation key; all zero (no key, to the hardware library) while none is stored. A stored
    // key that does not open raises ESecretError (naming the key file), one that is not 64 hexadecimal
    // digits ESystemKeyError: a damaged key is never taken for a shorter or zero one.
    TSystemKey GetSystemKey() const;
    bool HasSystemKey() const { return !FSystemKeyString.empty(); }
    // Nothing when the key is the one stored. An all-zero key is refused (ESystemKeyError).
    void SetSystemKey(const TSystemKey& key);
    // The key as 64 hexadecimal digits (either case); any other text is refused (ESystemKeyError).
    void SetSystemKeyText(const std::string& text);

    bool GetAutoSynchronizationEnabled() const { return FAutoSynchronizationEnabled; }
    void SetAutoSynchronizationEnabled(bool value);
    double GetAutoSynchronizationTime() const { return FAutoSynchronizationStartTime; }
    void SetAutoSynchronizationTime(double value);
    bool GetAutoSynchronizationTodayOnly() const { return FAutoSynchronizationTodayOnly; }
    void SetAutoSynchronizationTodayOnly(bool value);
    double GetLastAutoSynchronizationTime() const { return FLastAutoSynchronizationTime; }
    void SetLastAutoSynchronizationTime(double value);
    double GetAutoSynchronizationFinishTime() const { return FAutoSynchronizationFinishTime; }
    void SetAutoSynchronizationFinishTime(double value);
    const std::string& GetAutoSynchronizationHostName() const { return FAutoSynchronizationHostName; }
    void SetAutoSynchronizationHostName(const std::string& value);
    bool GetPersonnelFolderViewEnabled() const { return FPersonnelFolderViewEnabled; }
    void SetPersonnelFolderViewEnabled(bool value);
    bool GetHideReportRowNumbers() const { return FHideReportRowNumbers; }
    void SetHideReportRowNumbers(bool value);
    bool GetComplexEventLookupEnabled() const { return FComplexEventLookupEnabled; }
    void SetComplexEventLookupEnabled(bool value);
    bool GetGlobalAntipassbackEnabled() const { return FGlobalAntipassbackEnabled; }
    void SetGlobalAntipassbackEnabled(bool value);
    bool GetGenerateEventIfSynchronizationRetryFailed() const {
        return FGenerateEventIfSynchronizationRetryFailed;
    }
    void SetGenerateEventIfSynchronizationRetryFailed(bool value);
    bool GetSynchronizationRetryEnabled() const { return FSynchronizationRetryEnabled; }
    void SetSynchronizationRetryEnabled(bool value);
    int32_t GetSynchronizationRetryCount() const { return FSynchronizationRetryCount; }
    void SetSynchronizationRetryCount(int32_t value);
    bool GetUseSimpleAccessEditor() const { return FUseSimpleAccessEditor; }
    void SetUseSimpleAccessEditor(bool value);
    int32_t GetEventListSize() const { return FEventListSize; }
    void SetEventListSize(int32_t value);
    bool GetGlobalAntipassbackPerimeterOnly() const { return FGlobalAntipassbackPerimeterOnly; }
    void SetGlobalAntipassbackPerimeterOnly(bool value);
    bool GetUseSimpleDoorsSelection() const { return FUseSimpleDoorsSelection; }
    void SetUseSimpleDoorsSelection(bool value);
    bool GetShowCardsOfFilteredEmployees() const { return FShowCardsOfFilteredEmployees; }
    void SetShowCardsOfFilteredEmployees(bool value);
    TDefaultVisitorPeriod GetDefaultVisitorPeriod() const { return FDefaultVisitorPeriod; }
    void SetDefaultVisitorPeriod(TDefaultVisitorPeriod value);
    double GetDefaultVisitorEndDateTime() const { return FDefaultVisitorEndDateTime; }
    void SetDefaultVisitorEndDateTime(double value);
    int32_t GetJPEGCompressionQuality() const { return FJPEGCompressionQuality; }
    void SetJPEGCompressionQuality(int32_t value);
    bool GetBackdatedWorktimeExceptionsInputEnabled() const {
        return FBackdatedWorktimeExceptionsInputEnabled;
    }
    void SetBackdatedWorktimeExceptionsInputEnabled(bool value);
    bool GetHideOvertimeDuringBreak() const { return FHideOvertimeDuringBreak; }
    void SetHideOvertimeDuringBreak(bool value);
    bool GetPrintingControlEnabled() const { return FPrintingControlEnabled; }
    // Switching it on without a login field creates a text field "User login" (made unique) in Fields.
    void SetPrintingControlEnabled(bool value);
    // The user-defined field that holds a cardholder's login for printing control.
    TOBField* GetUserLoginField() const { return FUserLoginField; }
    const std::string& GetVideoStorageDirectory() const { return FVideoStorageDirectory; }
    void SetVideoStorageDirectory(const std::string& value);
    TReaderType GetDefaultReaderType() const { return FDefaultReaderType; }
    void SetDefaultReaderType(TReaderType value);
    bool GetUseCardNameFormatW26() const { return FUseCardNameFormatW26; }
    void SetUseCardNameFormatW26(bool value);
    TNotificationSettings* GetNotificationSettings() const { return FNotificationSettings; }
    const std::string& GetTimeZone() const { return FTimeZone; }
    void SetTimeZone(const std::string& value);
    int32_t GetPlaybackStartTimeOffset() const { return FPlaybackStartTimeOffset; }
    void SetPlaybackStartTimeOffset(int32_t value);
    // The room "outside".
    TRoom* GetExternalTerritory() const { return FExternalTerritory; }
    bool GetDvrTimeSynchronizationEnabled() const { return FDvrTimeSynchronizationEnabled; }
    void SetDvrTimeSynchronizationEnabled(bool value);

    // A new notification-settings object (recorded).
    void InitializeNotificationSettings();
    // A new outside room (recorded).
    void CreateExternalTerritory();

protected:
    void DoCreate(TModelSet* set, const std::string& name) override;
    void DoDestroy() override;

private:
    template <class T, class V>
    void Set(int32_t fieldId, T& member, V&& value) {
        if (SetField(fieldId, member, std::forward<V>(value))) DoChange(nmChanged);
    }
    void SetDateTime(int32_t fieldId, double& member, double value);
    void InitializeSystemGUID();
    TNotificationSettings* NewNotificationSettings();
    TRoom* NewExternalTerritory();

    std::string FSystemGUIDString;
    std::string FSystemKeyString; // sealed 64 upper-case hexadecimal digits
    bool FAutoSynchronizationEnabled = false;
    double FAutoSynchronizationStartTime = 0;
    bool FAutoSynchronizationTodayOnly = false;
    double FLastAutoSynchronizationTime = 0;
    double FAutoSynchronizationFinishTime = 0;
    std::string FAutoSynchronizationHostName;
    bool FPersonnelFolderViewEnabled = false;
    bool FHideReportRowNumbers = false;
    bool FComplexEventLookupEnabled = false;
    bool FGlobalAntipassbackEnabled = false;
    bool FGenerateEventIfSynchronizationRetryFailed = false;
    bool FSynchronizationRetryEnabled = false;
    int32_t FSynchronizationRetryCount = 0;
    bool FUseSimpleAccessEditor = false;
    int32_t FEventListSize = 0;
    bool FGlobalAntipassbackPerimeterOnly = false;
    bool FUseSimpleDoorsSelection = false;
    bool FShowCardsOfFilteredEmployees = false;
    TDefaultVisitorPeriod FDefaultVisitorPeriod = dvp24Hours;
    double FDefaultVisitorEndDateTime = 0;
    int32_t FJPEGCompressionQuality = 0;
    bool FBackdatedWorktimeExceptionsInputEnabled = false;
    bool FHideOvertimeDuringBreak = false;
    bool FPrintingControlEnabled = false;
    TOBField* FUserLoginField = nullptr;
    std::string FVideoStorageDirectory;
    TReaderType FDefaultReaderType{}; // rt42Bit
    bool FUseCardNameFormatW26 = false;
    TNotificationSettings* FNotificationSettings = nullptr;
    std::string FTimeZone;
    int32_t FPlaybackStartTimeOffset = 0;
    TRoom* FExternalTerritory = nullptr;
    bool FDvrTimeSynchronizationEnabled = false;
};

// The database's settings object; none before the root is initialised.
extern TSettings* Settings;
// Finds or creates the settings collection and its one settings object, and mends a loaded one (an
// event list size of 0, missing notification settings or outside room). Registered with the root.
void InitializeSettings();

} // namespace kord
