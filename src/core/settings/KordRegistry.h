#pragma once
// The installation's machine-wide settings. They live in a text registry file in the style of a .reg
// file: one section per full key path below HKEY_LOCAL_MACHINE\SOFTWARE\Brennick\Tessornet\2.00, typed
// values ("text", dword:hex, hex:bytes). The file is reloaded whenever it changes, also when another
// process changed it.
#include "rtl/Exception.h"

#include <array>
#include <cstdint>
#include <filesystem>
#include <map>
#include <memory>
#include <mutex>
#include <span>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace kord {

class TEventReaction;

inline constexpr const char* KordRegistryKey = "HKEY_LOCAL_MACHINE\\SOFTWARE\\Brennick\\Tessornet\\2.00";

class EKordRegistry : public Exception {
public:
    using Exception::Exception;
};

enum TWTUndefinedIntervalProcessingMode : int {
    uipmNone,
    uipmSimple,
    uipmSmart
};

// One typed value of the registry file: text, dword or binary.
using TRegistryValue = std::variant<std::string, std::uint32_t, std::vector<std::uint8_t>>;

// Registry names compare like the Windows registry's: without regard to letter case.
struct TRegistryNameLess {
    using is_transparent = void;
    bool operator()(std::string_view a, std::string_view b) const;
};
using TRegistryValues = std::map<std::string, TRegistryValue, TRegistryNameLess>;

using TSystemKey = std::array<std::uint8_t, 32>;

// One complete load of the settings. Published as a whole and never changed afterwards, so a reader
// sees either the old or the new set, never a mix.
struct TKordRegistryData {
    bool KeyOpen = false; // the registry file existed and was read

    bool NotifierDisabled = true;
    int DatabasePollTimeoutInSeconds = 1;
    std::string DatabaseServer;
    std::string RemoteServer;
    bool DisableDuplicatedEventsInsertion = true;
    bool EnableDuplicatedEventsSelection = false;
    bool RegistrySoundEnabled = false;
    std::string DefaultLogin;
    std::string DefaultPassword;
    bool DebugWindow = false;
    int SamePersonEventTimeoutSeconds = 0;
    std::string HostName;
    std::string SystemGUID; // "{XXXXXXXX-XXXX-XXXX-XXXX-XXXXXXXXXXXX}", empty when missing
    TSystemKey SystemKey{};
    bool EnableGlobalAntipassback = false;
    bool LastIntervalIncluded = false;
    TWTUndefinedIntervalProcessingMode WTUndefinedIntervalProcessingMode = uipmNone;
    bool HideAttendanceFinishAtEndOfPeriod = false;
    int TimeoutMultiplier = 1;
    int TimeoutDivisor = 1;
    int WatchDogTimeout = 0;
    bool SaveEEPROMBackupEnabled = false;
    bool SaveMapAndAccessEnabled = false;
    int QhxConnectionManagerDebugLevel = 0;
    int PinetronDvrDebugLevel = 0;
    int DahuaDvrDebugLevel = 0;
    int HikvisionDvrDebugLevel = 0;
    int TecsarDvrDebugLevel = 0;
    int RCIDvrDebugLevel = 0;
    int NotificationManagerDebugLevel = 0;
    int BitmapPixelFormat = 0;
    bool PrintBadgeAsGraphicsEnabled = false;
    bool PrintTextAsGraphicsEnabled = false;
    bool FullSoundEnabled = false;
    int AddCardDefaultAction = 0;
    int MaximalPhysicalId = 63;
    bool GetEepromEnabled = true;
    bool GetFramEnabled = false;
    bool GetRamEnabled = false;
    std::string CsvDelimiter = ",";
    std::string WebServerImgPath = "/"; // always ends with "/"
    std::string WebServerImgUrl;
    std::string GroupName; // default: GetApplicationUsersGroupFullName()
    std::string PersonnelTxtDelimiter = "\t";
    int FontSizeCorrectionPercent = 100;
    bool AccessDescriptionEnabled = false;
    bool DevLineDebugEnabled = false;
    bool SerialDeviceEnabled = false;
    bool TcpEnabled = false;
    bool PhotoverificationBackgroundAsEvent = false;
    int PhotoverificationBackgroundHighlight = 1;
    bool WTDReportAttendanceSecondsEnabled = false;
    int WorktimeDetailReportMaskedDeviations = 0;
    int LocalReaderOfflineIndication = 8192;
    int LocalReaderOnlineIndication = 32768;
    int LocalReaderPort = 0;
    int EventWindowLastDays = 0;

    std::map<int, std::string> Sounds;      // "Sounds": event code -> sound file
    std::map<int, std::string> IpAddresses; // "KordEthDrv": physical id -> IPv4 address text

    TRegistryValues Values; // every value of the key itself, for the on-demand readers
    // Every value of the subkeys, by subkey path ("BackupJob"), for the on-demand readers.
    std::map<std::string, TRegistryValues, TRegistryNameLess> Subkeys;

    bool operator==(const TKordRegistryData&) const = default;
};

// $KORD_REGISTRY, else /etc/kord/registry.ini when it exists, else $XDG_CONFIG_HOME/kord/registry.ini
// (~/.config/kord/registry.ini).
std::filesystem::path DefaultKordRegistryFileName();

class TKordRegistry {
public:
    TKordRegistry(); // on DefaultKordRegistryFileName()
    explicit TKordRegistry(std::filesystem::path fileName);
    ~TKordRegistry();
    TKordRegistry(const TKordRegistry&) = delete;
    TKordRegistry& operator=(const TKordRegistry&) = delete;

    const std::filesystem::path& GetFileName() const { return FFileName; }

    // The current settings; hold the pointer for as long as a consistent set is needed.
    std::shared_ptr<const TKordRegistryData> Data() const;

    // Loads the file now and starts watching its folder when it is not watched yet.
    void OpenKordKey();

    // On-demand readers of one value of the key: the default when the value is missing or of
    // another type. Booleans and integers are dwords.
    bool GetBoolean(std::string_view name, bool defaultValue) const;
    int GetInteger(std::string_view name, int defaultValue) const;
    std::string GetString(std::string_view name, std::string_view defaultValue) const;
    std::vector<std::uint8_t> GetBinaryData(std::string_view name) const; // empty when missing
    // The same for a value of a subkey.
    int GetInteger(std::string_view subkey, std::string_view name, int defaultValue) const;
    std::string GetString(std::string_view subkey, std::string_view name,
                          std::string_view defaultValue) const;

    // Write one value into the key, or into its subkey when subkey is not empty, by replacing the file
    // atomically, then reload. False (traced) when nothing could be written.
    bool SetBoolean(std::string_view subkey, std::string_view name, bool value);
    bool SetInteger(std::string_view subkey, std::string_view name, int value);
    bool SetString(std::string_view subkey, std::string_view name, std::string_view value);
    bool SetBinaryData(std::string_view subkey, std::string_view name, std::span<const std::uint8_t> value);

    // Setters of stored values: each writes only when the value differs from the current one.
    void SetAddCardDefaultAction(int value);
    void SetEventWindowLastDays(int value);
    void SetLocalReaderPort(int value);
    void SetLocalReaderOfflineIndication(int value);
    void SetLocalReaderOnlineIndication(int value);
    void SetSoundsEnabled(bool value); // "RegistrySoundEnabled"
    void SetHostName(std::string_view value);
    // text must be a GUID in braces, else EKordRegistry.
    void SetSystemGUID(std::string_view text);
    void SetSystemKey(const TSystemKey& key);

    std::string GetSoundByCode(int code) const; // empty when none
    void SetSoundByCode(int code, std::string_view file);
    // The address as a 32-bit number in network byte order, 0xFFFFFFFF (-1) when none.
    std::uint32_t GetIpAddressByPhysicalId(int id) const;
    std::string GetIpAddressStrByPhysicalId(int id) const; // empty when none

private:
    void LoadRegistryData();
    void ArmWatch();
    void KordKeyChanged();
    void Publish(std::shared_ptr<const TKordRegistryData> data);
    bool WriteValue(std::string_view subkey, std::string_view name, const TRegistryValue& value);
    template <typename TField, typename TValue>
    void SetStoredValue(TField TKordRegistryData::*field, std::string_view name, const TValue& value);

    const std::filesystem::path FFileName;
    mutable std::mutex FLock; // serialises loading and writing
    // Guards only the swap and the copy of the pointer. (libstdc++ 12's std::atomic<std::shared_ptr>
    // releases its internal lock after a load with relaxed ordering, which is a data race.)
    mutable std::mutex FDataLock;
    std::shared_ptr<const TKordRegistryData> FData;
    int FInotify = -1;
    int FWatch = -1;
    std::unique_ptr<TEventReaction> FReaction;
};

// The process-wide settings, loaded on first use (after the trace folder is set to "Brennick\Zel").
TKordRegistry& KordRegistry();

// The serial ports of this computer: the existing ttyS*, ttyUSB* and ttyACM* devices of devFolder, in
// natural order (ttyS2 before ttyS10).
std::vector<std::string> SerialPortNames(const std::filesystem::path& devFolder = "/dev");

} // namespace kord
