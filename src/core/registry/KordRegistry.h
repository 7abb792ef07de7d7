#pragma once
// The installation's machine-wide settings. They live in a text registry file in the style of a .reg
// file: one section per full key path below HKEY_LOCAL_MACHINE\SOFTWARE\Brennick\Tessornet\2.00, typed
// values ("text", dword:hex, hex:bytes). The file is reloaded whenever it changes, also when another
// process changed it.
#include "rtl/Exception.h"
#include "rtl/SecretBox.h"
#include "rtl/ThreadSafety.h"

#include <array>
#include <cstdint>
#include <filesystem>
#include <map>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace kord {

class TRegistryFileStore;
class TRegistryWatcher;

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

// The largest value, in bytes of its text or data, that is read or written; a larger one is a mistake
// (a pasted file, a runaway script), refused with one line instead of being carried into messages.
inline constexpr std::size_t MaxRegistryValueSize = 64 * 1024;

// A setting the file holds but this program cannot use: a line that looks like a setting and is not
// understood, a value of the wrong type or size, a secret in a file that others can read. Text is the
// whole message, with the file and the line; Name is the value's name, empty when the line could not
// be read far enough to know it.
struct TRegistryError {
    std::string Name;
    std::string Text;
    std::size_t Line = 0; // 1-based; 0 for the file as a whole
    bool operator==(const TRegistryError&) const = default;
};

// One complete load of the settings. Published as a whole and never changed afterwards, so a reader
// sees either the old or the new set, never a mix. Every stored value starts at its default; the
// defaults, types and limits are written once, in the table of stored values in KordRegistry.cpp.
struct TKordRegistryData {
    TKordRegistryData(); // every stored value at its default

    bool KeyOpen = false; // the registry file existed and was read

    bool NotifierDisabled;
    int DatabasePollTimeoutInSeconds;
    std::string DatabaseServer;
    std::string RemoteServer;
    bool DisableDuplicatedEventsInsertion;
    bool EnableDuplicatedEventsSelection;
    bool RegistrySoundEnabled;
    std::string DefaultLogin;
    std::string DefaultPassword;
    bool DebugWindow;
    int SamePersonEventTimeoutSeconds;
    std::string HostName;
    std::string SystemGUID; // "{XXXXXXXX-XXXX-XXXX-XXXX-XXXXXXXXXXXX}", empty when missing
    TSystemKey SystemKey{};
    bool EnableGlobalAntipassback;
    bool LastIntervalIncluded;
    TWTUndefinedIntervalProcessingMode WTUndefinedIntervalProcessingMode;
    bool HideAttendanceFinishAtEndOfPeriod;
    int TimeoutMultiplier;
    int TimeoutDivisor;
    int WatchDogTimeout;
    bool SaveEEPROMBackupEnabled;
    bool SaveMapAndAccessEnabled;
    int QhxConnectionManagerDebugLevel;
    int PinetronDvrDebugLevel;
    int DahuaDvrDebugLevel;
    int HikvisionDvrDebugLevel;
    int TecsarDvrDebugLevel;
    int RCIDvrDebugLevel;
    int NotificationManagerDebugLevel;
    int BitmapPixelFormat;
    bool PrintBadgeAsGraphicsEnabled;
    bool PrintTextAsGraphicsEnabled;
    bool FullSoundEnabled;
    int AddCardDefaultAction;
    int MaximalPhysicalId;
    bool GetEepromEnabled;
    bool GetFramEnabled;
    bool GetRamEnabled;
    std::string CsvDelimiter;
    std::string WebServerImgPath; // always ends with "/"
    std::string WebServerImgUrl;
    std::string GroupName;
    std::string PersonnelTxtDelimiter;
    int FontSizeCorrectionPercent;
    bool AccessDescriptionEnabled;
    bool DevLineDebugEnabled;
    bool SerialDeviceEnabled;
    bool TcpEnabled;
    bool PhotoverificationBackgroundAsEvent;
    int PhotoverificationBackgroundHighlight;
    bool WTDReportAttendanceSecondsEnabled;
    int WorktimeDetailReportMaskedDeviations;
    int LocalReaderOfflineIndication;
    int LocalReaderOnlineIndication;
    int LocalReaderPort;
    int EventWindowLastDays;

    std::map<int, std::string> Sounds;      // "Sounds": event code -> sound file
    std::map<int, std::string> IpAddresses; // "KordEthDrv": physical id -> IPv4 address text

    TRegistryValues Values; // every value of the key itself, for the on-demand readers
    // Every value of the subkeys, by subkey path ("BackupJob"), for the on-demand readers.
    std::map<std::string, TRegistryValues, TRegistryNameLess> Subkeys;

    std::vector<TRegistryError> Errors; // in the order of the file

    bool operator==(const TKordRegistryData&) const = default;
};

// A GUID's 16 bytes in the usual layout (the first three groups little-endian) and its text in braces,
// "{XXXXXXXX-XXXX-XXXX-XXXX-XXXXXXXXXXXX}". ParseGuid raises EKordRegistry for a text that is not one.
std::string FormatGuid(const std::vector<std::uint8_t>& bytes);
std::vector<std::uint8_t> ParseGuid(std::string_view text);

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
    // atomically, then reload. Writers in every process take turns by an advisory lock on the file
    // "<name>.lock" beside it and change the file as it is under that lock, so no write loses another.
    // False (traced) when nothing could be written, also for a value above MaxRegistryValueSize.
    [[nodiscard]] bool SetBoolean(std::string_view subkey, std::string_view name, bool value);
    [[nodiscard]] bool SetInteger(std::string_view subkey, std::string_view name, int value);
    [[nodiscard]] bool SetString(std::string_view subkey, std::string_view name, std::string_view value);
    [[nodiscard]] bool SetBinaryData(std::string_view subkey, std::string_view name,
                                     std::span<const std::uint8_t> value);

    // Setters of stored values: each writes only when the value differs from the current one. False
    // when the file could not be written (the value still changes for this process).
    [[nodiscard]] bool SetAddCardDefaultAction(int value);
    [[nodiscard]] bool SetEventWindowLastDays(int value);
    [[nodiscard]] bool SetLocalReaderPort(int value);
    [[nodiscard]] bool SetLocalReaderOfflineIndication(int value);
    [[nodiscard]] bool SetLocalReaderOnlineIndication(int value);
    [[nodiscard]] bool SetSoundsEnabled(bool value); // "RegistrySoundEnabled"
    [[nodiscard]] bool SetHostName(std::string_view value);
    // text must be a GUID in braces, else EKordRegistry.
    [[nodiscard]] bool SetSystemGUID(std::string_view text);
    [[nodiscard]] bool SetSystemKey(const TSystemKey& key);

    std::string GetSoundByCode(int code) const; // empty when none
    [[nodiscard]] bool SetSoundByCode(int code, std::string_view file);
    // The address as a 32-bit number in network byte order, 0xFFFFFFFF (-1) when none.
    std::uint32_t GetIpAddressByPhysicalId(int id) const;
    std::string GetIpAddressStrByPhysicalId(int id) const; // empty when none

    // The installation's one secret key file, which every program of the installation uses whoever
    // runs it: $KORD_SECRET_KEY_FILE, else "secret.key" beside this registry file.
    std::filesystem::path GetSecretKeyFileName() const;
    // The key of that file, read once per process. A missing file is created only when createWhenMissing
    // (a new database's first secret); otherwise it raises ESecretKeyMissing, which names the file and
    // says how to restore it.
    std::shared_ptr<const TSecretBox> GetSecretBox(bool createWhenMissing = false);

private:
    void LoadRegistryData() REQUIRES(FLock);
    void KordKeyChanged() EXCLUDES(FLock);
    void Publish(std::shared_ptr<const TKordRegistryData> data) EXCLUDES(FDataLock);
    bool WriteValue(std::string_view subkey, std::string_view name, const TRegistryValue& value)
        REQUIRES(FLock);
    template <typename TField, typename TValue>
    bool SetStoredValue(TField TKordRegistryData::*field, std::string_view name, const TValue& value)
        EXCLUDES(FLock);

    const std::filesystem::path FFileName;
    mutable TMutex FLock ACQUIRED_BEFORE(FDataLock); // serialises loading and writing
    // Guards only the swap and the copy of the pointer. (libstdc++ 12's std::atomic<std::shared_ptr>
    // releases its internal lock after a load with relaxed ordering, which is a data race.)
    mutable TMutex FDataLock;
    std::shared_ptr<const TKordRegistryData> FData GUARDED_BY(FDataLock);
    std::unique_ptr<TRegistryFileStore> FStore;
    TMutex FSecretLock;
    std::shared_ptr<const TSecretBox> FSecretBox GUARDED_BY(FSecretLock);
    // Last: destroyed first, so no reload runs while the members it uses go.
    std::unique_ptr<TRegistryWatcher> FWatcher;
};

// The process-wide settings, loaded on first use (after the trace folder is set to "Brennick\Zel").
TKordRegistry& KordRegistry();

// Seal and open with the installation's key (KordRegistry().GetSecretBox()). SealFirstSecret may create
// the key file when it is missing: only a new database's first secret is sealed that way.
std::string SealSecret(std::string_view plain);
std::string SealFirstSecret(std::string_view plain);
std::string OpenSecret(std::string_view sealed);

// The serial ports of this computer: the existing ttyS*, ttyUSB* and ttyACM* devices of devFolder, in
// natural order (ttyS2 before ttyS10).
std::vector<std::string> SerialPortNames(const std::filesystem::path& devFolder = "/dev");

} // namespace kord
