/*
 * Loads a registry-style settings file into a read-only TKordRegistryData set, hands that set out
 * as a shared pointer and writes single values back to the file. A load parses the file, fills the
 * typed fields from the StoredValues table, collects errors and publishes the finished set by
 * swapping a pointer, so a reader keeps one consistent set while a reload runs. Loads and setters
 * run under FLock; FDataLock covers only the pointer. A successful write ends with a reload, so
 * later reads reflect the file. The last part seals and opens secrets and lists serial ports.
 */
#include "core/registry/KordRegistry.h"

#include "core/database/base/OBCommon.h"
#include "core/registry/RegistryFileStore.h"
#include "core/registry/RegistryParser.h"
#include "core/registry/RegistryWatcher.h"
#include "rtl/Trace.h"

#include <algorithm>
#include <arpa/inet.h>
#include <cstdio>
#include <cstdlib>
#include <limits>
#include <type_traits>
#include <variant>

namespace kord {

namespace {

// Names that the loader and the write path share are kept here, because both must agree on them: a
// secret renamed in one place alone would drop out of the other's check.
constexpr std::string_view SecretDefaultPassword = "DefaultPassword";
constexpr std::string_view DatabaseServerName = "DatabaseServer";
constexpr std::string_view SecretSystemKey = "SystemKey";
constexpr std::string_view SoundsSubkey = "Sounds";
constexpr std::string_view AddressesSubkey = "KordEthDrv";

// ---- Values ---------------------------------------------------------------------------------------

bool ParseDecimalName(std::string_view name, int& number) {
    return ParseRegistryNumber(name, number);
}

bool ParseIpAddress(const std::string& text, std::uint32_t& address) {
    in_addr parsed{};
    if (inet_pton(AF_INET, text.c_str(), &parsed) != 1) return false;
    address = parsed.s_addr;
    return address != 0 && address != 0xFFFFFFFFu;
}

// Typed reads over one value map, with no conversion between types: a dword asked for as a text
// counts as absent and gives the default. The reader holds a reference, so the data set that owns
// the map must outlive it.
class TValueReader {
public:
    explicit TValueReader(const TRegistryValues& values) : FValues(values) {}

    bool Boolean(std::string_view name, bool defaultValue) const {
        auto number = Find<std::uint32_t>(name);
        return number ? *number != 0 : defaultValue;
    }
    int Integer(std::string_view name, int defaultValue) const {
        auto number = Find<std::uint32_t>(name);
        // A dword above 0x7FFFFFFF comes out negative: 0xFFFFFFFF reads as -1, the same pattern
        // SetInteger stores for -1.
        return number ? static_cast<int>(*number) : defaultValue;
    }
    std::string String(std::string_view name, std::string_view defaultValue) const {
        auto text = Find<std::string>(name);
        return text ? *text : std::string(defaultValue);
    }
    // Points into the map instead of copying; null when the name is absent or holds another type.
    const std::vector<std::uint8_t>* Binary(std::string_view name) const {
        return Find<std::vector<std::uint8_t>>(name);
    }

private:
    template <typename T>
    const T* Find(std::string_view name) const {
        auto it = FValues.find(name);
        return it == FValues.end() ? nullptr : std::get_if<T>(&it->second);
    }
    const TRegistryValues& FValues;
};

// ---- The stored values ----------------------------------------------------------------------------

// One stored value: its name, its field, its default and the range its number is clamped to. Booleans
// and integers are dwords in the file, texts are quoted.
struct TStoredValue {
    using TMember =
        std::variant<bool TKordRegistryData::*, int TKordRegistryData::*, std::string TKordRegistryData::*,
                     TWTUndefinedIntervalProcessingMode TKordRegistryData::*>;
    std::string_view Name;
    // The type of this pointer decides how the value is read: a string field takes a text, the
    // other three kinds take a dword. A field of a further type needs its own alternative here.
    TMember Member;
    int Default = 0;                      // booleans and numbers
    std::string_view TextDefault;         // texts
    std::string (*DefaultOf)() = nullptr; // a text default known only at run time
    // The limits apply to numbers read from the file, not to Default, so a default has to lie
    // within them by itself.
    int Min = std::numeric_limits<int>::min();
    int Max = std::numeric_limits<int>::max();
};

using D = TKordRegistryData;

// The default is held as 1 or 0 so that flags and numbers can share the Default field.
constexpr TStoredValue Flag(std::string_view name, bool D::*member, bool value) {
    return {name, member, value ? 1 : 0, {}, nullptr};
}
constexpr TStoredValue Number(std::string_view name, int D::*member, int value,
                              int min = std::numeric_limits<int>::min(),
                              int max = std::numeric_limits<int>::max()) {
    return {name, member, value, {}, nullptr, min, max};
}
constexpr TStoredValue Text(std::string_view name, std::string D::*member, std::string_view value = {},
                            std::string (*valueOf)() = nullptr) {
    return {name, member, 0, value, valueOf};
}

// In the order they are read. "SystemGUID" and "SystemKey", raw bytes, are read after these.
const TStoredValue StoredValues[] = {
    Flag("NotifierDisabled", &D::NotifierDisabled, true),
    Number("DatabasePollTimeoutInSeconds", &D::DatabasePollTimeoutInSeconds, 1, 0),
    Text(DatabaseServerName, &D::DatabaseServer),
    Text("RemoteServer", &D::RemoteServer),
    Flag("DisableDuplicatedEventsInsertion", &D::DisableDuplicatedEventsInsertion, true),
    Flag("EnableDuplicatedEventsSelection", &D::EnableDuplicatedEventsSelection, false),
    Flag("RegistrySoundEnabled", &D::RegistrySoundEnabled, false),
    Text("DefaultLogin", &D::DefaultLogin),
    Text(SecretDefaultPassword, &D::DefaultPassword),
    Flag("DebugWindow", &D::DebugWindow, false),
    Number("SamePersonEventTimeoutSeconds", &D::SamePersonEventTimeoutSeconds, 0),
    Text("HostName", &D::HostName),
    Flag("EnableGlobalAntipassback", &D::EnableGlobalAntipassback, false),
    Flag("LastIntervalIncluded", &D::LastIntervalIncluded, false),
    {"WTUndefinedIntervalProcessingMode",
     &D::WTUndefinedIntervalProcessingMode,
     uipmNone,
     {},
     nullptr,
     uipmNone,
     uipmSmart},
    Flag("HideAttendanceFinishAtEndOfPeriod", &D::HideAttendanceFinishAtEndOfPeriod, false),
    Number("TimeoutMultiplier", &D::TimeoutMultiplier, 1),
    Number("TimeoutDivisor", &D::TimeoutDivisor, 1),
    Number("WatchDogTimeout", &D::WatchDogTimeout, 0),
    Flag("SaveEEPROMBackupEnabled", &D::SaveEEPROMBackupEnabled, false),
    Flag("SaveMapAndAccessEnabled", &D::SaveMapAndAccessEnabled, false),
    Number("QhxConnectionManagerDebugLevel", &D::QhxConnectionManagerDebugLevel, 0),
    Number("PinetronDvrDebugLevel", &D::PinetronDvrDebugLevel, 0),
    Number("DahuaDvrDebugLevel", &D::DahuaDvrDebugLevel, 0),
    Number("HikvisionDvrDebugLevel", &D::HikvisionDvrDebugLevel, 0),
    Number("TecsarDvrDebugLevel", &D::TecsarDvrDebugLevel, 0),
    Number("RCIDvrDebugLevel", &D::RCIDvrDebugLevel, 0),
    Number("NotificationManagerDebugLevel", &D::NotificationManagerDebugLevel, 0),
    Number("BitmapPixelFormat", &D::BitmapPixelFormat, 0),
    Flag("PrintBadgeAsGraphicsEnabled", &D::PrintBadgeAsGraphicsEnabled, false),
    Flag("PrintTextAsGraphicsEnabled", &D::PrintTextAsGraphicsEnabled, false),
    Flag("FullSoundEnabled", &D::FullSoundEnabled, false),
    Number("AddCardDefaultAction", &D::AddCardDefaultAction, 0),
    Number("MaximalPhysicalId", &D::MaximalPhysicalId, 63, 0, 63),
    Flag("GetEepromEnabled", &D::GetEepromEnabled, true),
    Flag("GetFramEnabled", &D::GetFramEnabled, false),
    Flag("GetRamEnabled", &D::GetRamEnabled, false),
    Text("CsvDelimiter", &D::CsvDelimiter, ","),
    // A folder that always ends with a separator, so file names can be appended directly.
    Text("WebServerImgPath", &D::WebServerImgPath, "/"),
    Text("WebServerImgUrl", &D::WebServerImgUrl),
    Text("GroupName", &D::GroupName, {}, &GetApplicationUsersGroupFullName),
    Text("PersonnelTxtDelimiter", &D::PersonnelTxtDelimiter, "\t"),
    Number("FontSizeCorrectionPercent", &D::FontSizeCorrectionPercent, 100, 10, 200),
    Flag("AccessDescriptionEnabled", &D::AccessDescriptionEnabled, false),
    Flag("DevLineDebugEnabled", &D::DevLineDebugEnabled, false),
    Flag("SerialDeviceEnabled", &D::SerialDeviceEnabled, false),
    Flag("TcpEnabled", &D::TcpEnabled, false),
    Flag("PhotoverificationBackgroundAsEvent", &D::PhotoverificationBackgroundAsEvent, false),
    Number("PhotoverificationBackgroundHighlight", &D::PhotoverificationBackgroundHighlight, 1, 0, 100),
    Flag("WTDReportAttendanceSecondsEnabled", &D::WTDReportAttendanceSecondsEnabled, false),
    Number("WorktimeDetailReportMaskedDeviations", &D::WorktimeDetailReportMaskedDeviations, 0),
    Number("LocalReaderOfflineIndication", &D::LocalReaderOfflineIndication, 8192),
    Number("LocalReaderOnlineIndication", &D::LocalReaderOnlineIndication, 32768),
    Number("LocalReaderPort", &D::LocalReaderPort, 0),
    Number("EventWindowLastDays", &D::EventWindowLastDays, 0),
};

// The dword is taken as signed before it is clamped. With the limits 0 to 63 of MaximalPhysicalId,
// 100 becomes 63, while 0xFFFFFFFF is -1 and becomes 0.
int Clamped(const TStoredValue& stored, std::uint32_t raw) {
    return std::clamp(static_cast<int>(raw), stored.Min, stored.Max);
}

// The field of one stored value: its default, or the value read from the file (clamped).
void AssignStoredValue(TKordRegistryData& data, const TStoredValue& stored, const TRegistryValue* value) {
    // The visitor is compiled once for each kind of member pointer, so the branches on the field
    // type are settled at compile time and one table can fill fields of different types.
    std::visit(
        [&](auto member) {
            using TField = std::remove_reference_t<decltype(data.*member)>;
            if constexpr (std::is_same_v<TField, std::string>) {
                auto text = value ? std::get_if<std::string>(value) : nullptr;
                // A text in the file wins, even an empty one. Otherwise DefaultOf goes before
                // TextDefault, and it is called only when it is needed.
                data.*member = text               ? *text
                               : stored.DefaultOf ? stored.DefaultOf()
                                                  : std::string(stored.TextDefault);
            } else {
                auto number = value ? std::get_if<std::uint32_t>(value) : nullptr;
                // A value of another type gives a null pointer here and so falls back to the
                // default. For the enum field the clamp also keeps the cast below within uipmNone
                // to uipmSmart.
                const int v = number ? Clamped(stored, *number) : stored.Default;
                if constexpr (std::is_same_v<TField, bool>)
                    data.*member = v != 0;
                else
                    data.*member = static_cast<TField>(v);
            }
        },
        stored.Member);
}

// Tells from the field's type whether the file must hold a quoted text, so the table needs no
// separate type column.
bool IsText(const TStoredValue& stored) {
    return std::holds_alternative<std::string D::*>(stored.Member);
}

const char* TypeName(const TRegistryValue& value) {
    if (std::holds_alternative<std::string>(value)) return "a text";
    if (std::holds_alternative<std::uint32_t>(value)) return "a dword";
    return "binary data";
}

// A PostgreSQL connection string that carries a password: "user:password@" in a URI, or a password
// keyword (key=value form or URI parameter).
bool HoldsPassword(std::string_view source) {
    std::string lower;
    // Only A to Z are folded, by hand, so the result does not depend on the locale.
    for (char c : source)
        lower += c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
    if (lower.find("password=") != std::string::npos || lower.find("password =") != std::string::npos)
        return true;
    // The keyword search above has covered the key=value form; what remains is a password inside a
    // URI, and without "://" there is none.
    const auto scheme = lower.find("://");
    if (scheme == std::string::npos) return false;
    const std::string_view rest = std::string_view(lower).substr(scheme + 3);
    // The authority ends at the first "/" or "?", so an "@" in the path or the parameters is not
    // taken for the end of the user part.
    const std::string_view authority = rest.substr(0, rest.find_first_of("/?"));
    // The last "@" is used because a password may contain one itself. "u:p@h" has a colon before
    // it and counts as holding a password, "u@h:5432" has its colon after it and does not.
    const auto at = authority.rfind('@');
    return at != std::string_view::npos && authority.substr(0, at).find(':') != std::string_view::npos;
}

} // namespace

// Needs at least 16 bytes. The first three groups are stored with their low byte first, so bytes
// 78 56 34 12 are printed as 12345678, while the last two groups keep the byte order. The text
// takes 38 characters and a terminator, which fits the 40-byte buffer.
std::string FormatGuid(const std::vector<std::uint8_t>& b) {
    char text[40];
    std::snprintf(text, sizeof text, "{%02X%02X%02X%02X-%02X%02X-%02X%02X-%02X%02X-%02X%02X%02X%02X%02X%02X}",
                  b[3], b[2], b[1], b[0], b[5], b[4], b[7], b[6], b[8], b[9], b[10], b[11], b[12], b[13],
                  b[14], b[15]);
    return text;
}

// The inverse of FormatGuid: takes exactly the 38-character form with braces and dashes and throws
// EKordRegistry for anything else, so a caller gets 16 bytes or an exception.
std::vector<std::uint8_t> ParseGuid(std::string_view text) {
    auto invalid = [&] { return EKordRegistry("'" + std::string(text) + "' is not a valid GUID value"); };
    if (text.size() != 38 || text.front() != '{' || text.back() != '}') throw invalid();
    // With "{" at index 0, groups of 8, 4, 4, 4 and 12 digits put the dashes at 9, 14, 19 and 24.
    for (std::size_t i : {9u, 14u, 19u, 24u})
        if (text[i] != '-') throw invalid();
    std::string hex;
    // Dropping the braces and the four dashes leaves 32 digits, two for each of the 16 bytes.
    for (std::size_t i = 1; i < 37; ++i)
        if (i != 9 && i != 14 && i != 19 && i != 24) hex += text[i];
    // The digits are checked before the conversion because the loop below does not look at the
    // result of ParseRegistryNumber.
    if (!IsRegistryHexDigits(hex)) throw invalid();
    std::vector<std::uint8_t> bytes(16);
    for (std::size_t i = 0; i < 16; ++i)
        ParseRegistryNumber(std::string_view(hex).substr(2 * i, 2), bytes[i], 16);
    // The text shows the first three groups high byte first; reversing 4, 2 and 2 bytes restores
    // the stored order that FormatGuid expects.
    std::reverse(bytes.begin(), bytes.begin() + 4);
    std::reverse(bytes.begin() + 4, bytes.begin() + 6);
    std::reverse(bytes.begin() + 6, bytes.begin() + 8);
    return bytes;
}

// Passing no value gives each field in the table its default, so a fresh set is usable before any
// file has been read.
TKordRegistryData::TKordRegistryData() {
    for (const auto& stored : StoredValues)
        AssignStoredValue(*this, stored, nullptr);
}

// The order of precedence is a non-empty KORD_REGISTRY, an existing system file, the user's
// configuration folder, the home folder and at last the system path even though it does not exist.
// The user locations are returned without checking that a file is there.
std::filesystem::path DefaultKordRegistryFileName() {
    if (const char* name = std::getenv("KORD_REGISTRY"); name && *name) return name;
    const std::filesystem::path system("/etc/kord/registry.ini");
    std::error_code ec;
    // The error code overload does not throw; a path that cannot be examined counts as missing and
    // the search goes on.
    if (std::filesystem::exists(system, ec)) return system;
    // The XDG rules have relative paths ignored, so only one that starts with "/" is taken.
    if (const char* xdg = std::getenv("XDG_CONFIG_HOME"); xdg && *xdg == '/')
        return std::filesystem::path(xdg) / "kord" / "registry.ini";
    if (const char* home = std::getenv("HOME"); home && *home)
        return std::filesystem::path(home) / ".config" / "kord" / "registry.ini";
    return system;
}

TKordRegistry::TKordRegistry() : TKordRegistry(DefaultKordRegistryFileName()) {}

// The parameter is moved into FFileName first, so the store and the watcher must be built from the
// member, and FFileName must be declared before both. FData starts with a default set because the
// first load already asks Data() for the previous one.
TKordRegistry::TKordRegistry(std::filesystem::path fileName)
    : FFileName(std::move(fileName)), FData(std::make_shared<const TKordRegistryData>()),
      FStore(std::make_unique<TRegistryFileStore>(FFileName)),
      FWatcher(std::make_unique<TRegistryWatcher>(FFileName, [this] { KordKeyChanged(); })) {
    OpenKordKey();
}

// The watcher is destroyed explicitly and first, because its callback uses the store, the data and
// the locks, which must still exist while it runs.
TKordRegistry::~TKordRegistry() {
    // Waits for a reload that runs now on the reactor thread.
    FWatcher.reset();
}

// The returned pointer keeps its set alive, so a caller that needs several values to match should
// take it once and read them all from it.
std::shared_ptr<const TKordRegistryData> TKordRegistry::Data() const {
    TLockGuard lock(FDataLock);
    return FData;
}

void TKordRegistry::Publish(std::shared_ptr<const TKordRegistryData> data) {
    {
        TLockGuard lock(FDataLock);
        FData.swap(data);
    }
    // The old set, if this was its last user, is freed outside the lock.
}

// FLock is held over both steps, so a change reported as soon as the watcher is armed waits until
// the first load is complete.
void TKordRegistry::OpenKordKey() {
    TLockGuard lock(FLock);
    LoadRegistryData();
    FWatcher->Arm();
}

// On the reactor thread.
void TKordRegistry::KordKeyChanged() {
    TLockGuard lock(FLock);
    LoadRegistryData();
}

// Once loaded, a file that vanishes keeps the current set: editors that save
// by moving the old file away would otherwise flip every value to its default for a moment. A file that
// cannot be read keeps it too, and is an error.
void TKordRegistry::LoadRegistryData() {
    // The caller holds FLock, so no other load or setter can replace this set before the new one
    // is published.
    const auto previous = Data();
    auto data = std::make_shared<TKordRegistryData>();
    auto& d = *data;
    // Unlike the table fields, which go back to their defaults, the key is carried over: if the
    // file has no SystemKey, one of the wrong length or one refused as a secret, the key held so
    // far stays in force.
    d.SystemKey = previous->SystemKey;
    TParsedRegistry file;
    std::string error;
    bool readableByOthers = false;
    std::optional<TRegistryFileContents> contents;
    // Three outcomes follow: contents, an error text, or neither, which stands for a missing file.
    // Only EKordRegistry is turned into an error text; other exceptions leave this method before
    // anything is published.
    try {
        contents = FStore->Read();
    } catch (const EKordRegistry& e) {
        error = e.what();
    }
    if (contents) {
        d.KeyOpen = true;
        file = ParseRegistry(FFileName, contents->Text);
        readableByOthers = contents->ReadableByOthers;
    } else if (!error.empty()) {
        if (previous->KeyOpen) {
            Trace("Registry file " + FFileName.string() + " cannot be read: " + error, tlError);
            return;
        }
        file.Errors.push_back({"", "Registry file " + FFileName.string() + " cannot be read: " + error, 0});
    } else if (previous->KeyOpen) {
        return;
    }

    // The indexing creates an empty root section when there is none, so the code below also works
    // for a missing or unreadable file.
    auto& values = file.Keys[""];
    auto lineOf = [&](std::string_view name) {
        auto line = file.Lines.find(name);
        return line == file.Lines.end() ? std::size_t(0) : line->second;
    };
    auto where = [&](std::string_view name) {
        const std::size_t line = lineOf(name);
        return "Registry file " + FFileName.string() + (line ? ", line " + std::to_string(line) : "") + ": ";
    };
    // Secrets count only in a file that its owner alone can read.
    if (readableByOthers) {
        auto secret = [&](std::string_view name, const std::string& why) {
            file.Errors.push_back(
                {std::string(name),
                 where(name) + why +
                     ", which is honoured only from a file readable by its owner alone (chmod "
                     "600 " +
                     FFileName.string() + ")",
                 lineOf(name)});
            // Removing the value from the map, not just skipping it, hides it both from the typed
            // field and from the Get methods, which read the same map. The name must be present,
            // as find() would otherwise give end() to erase.
            values.erase(values.find(name));
        };
        for (auto name : {SecretDefaultPassword, SecretSystemKey})
            if (values.contains(name)) secret(name, "\"" + std::string(name) + "\" is a secret");
        // A server text without a password is kept whatever the file's permissions; only one that
        // carries a password is dropped.
        if (auto it = values.find(DatabaseServerName); it != values.end()) {
            auto text = std::get_if<std::string>(&it->second);
            if (text && HoldsPassword(*text))
                secret(DatabaseServerName, "\"DatabaseServer\" holds a password");
        }
    }
    auto wrongType = [&](std::string_view name, const TRegistryValue& value, const std::string& expected) {
        file.Errors.push_back(
            {std::string(name),
             where(name) + "\"" + std::string(name) + "\" must be " + expected + ", not " + TypeName(value),
             lineOf(name)});
    };
    for (const auto& stored : StoredValues) {
        auto it = values.find(stored.Name);
        const TRegistryValue* value = it == values.end() ? nullptr : &it->second;
        // A text where a dword belongs, or a dword where a text belongs, is reported and then
        // handled as absent, so one bad entry costs only its own setting.
        if (value && std::holds_alternative<std::string>(*value) != IsText(stored)) {
            wrongType(stored.Name, *value,
                      IsText(stored) ? "a text in quotes (\"...\")" : "a dword (dword:00000001)");
            value = nullptr;
        }
        AssignStoredValue(d, stored, value);
    }
    // Runs after the table has filled the field, since the file may give the folder without its
    // separator: "/srv/img" becomes "/srv/img/" and an empty text becomes "/".
    if (!d.WebServerImgPath.ends_with('/')) d.WebServerImgPath += '/';
    // A missing value is no error and gives null; one that is not binary or not exactly of the
    // wanted size is reported and gives null too. The pointer leads into the map, so it has to be
    // used before the values are moved out below.
    auto binary = [&](std::string_view name, std::size_t size) -> const std::vector<std::uint8_t>* {
        auto it = values.find(name);
        if (it == values.end()) return nullptr;
        auto bytes = std::get_if<std::vector<std::uint8_t>>(&it->second);
        if (!bytes || bytes->size() != size) {
            wrongType(name, it->second, "binary data of " + std::to_string(size) + " bytes (hex:..)");
            return nullptr;
        }
        return bytes;
    };
    if (auto guid = binary("SystemGUID", 16)) d.SystemGUID = FormatGuid(*guid);
    if (auto key = binary(SecretSystemKey, d.SystemKey.size()))
        std::copy(key->begin(), key->end(), d.SystemKey.begin());

    if (auto it = file.Keys.find(SoundsSubkey); it != file.Keys.end()) {
        for (const auto& [name, value] : it->second) {
            int code = 0;
            auto soundFile = std::get_if<std::string>(&value);
            // Names that are not numbers and values that are not texts are passed over without an
            // error.
            if (soundFile && ParseDecimalName(name, code)) d.Sounds[code] = *soundFile;
        }
    }
    if (auto it = file.Keys.find(AddressesSubkey); it != file.Keys.end()) {
        for (const auto& [name, value] : it->second) {
            int id = 0;
            if (!ParseDecimalName(name, id)) continue;
            auto text = std::get_if<std::string>(&value);
            std::uint32_t address = 0;
            // The parsed address serves only as a check; the text is what is kept, and
            // GetIpAddressByPhysicalId parses it again. A refused entry is traced but does not
            // enter Errors.
            if (text && ParseIpAddress(*text, address)) {
                d.IpAddresses[id] = *text;
            } else {
                Trace("Incorrect IP Address " + ClipRegistryText(text ? *text : FormatRegistryValue(value)) +
                          ". Ignored",
                      tlInformation);
            }
        }
    }
    // The maps are moved only now because all the lookups above read from them. The root section
    // becomes Values, and the loop leaves out its empty name so that it does not reappear as a
    // subkey.
    d.Values = std::move(values);
    for (auto& [subkey, subkeyValues] : file.Keys)
        if (!subkey.empty()) d.Subkeys.emplace(subkey, std::move(subkeyValues));
    d.Errors = std::move(file.Errors);
    // Errors were gathered in the order of the checks and are put into file order here. The sort
    // is stable, so errors on the same line keep their order and an unchanged file yields an equal
    // list for the comparison below.
    std::stable_sort(d.Errors.begin(), d.Errors.end(),
                     [](const TRegistryError& a, const TRegistryError& b) { return a.Line < b.Line; });
    // Reported once per change of the file, not at every reload of an unchanged one.
    if (d.Errors != previous->Errors)
        for (const auto& e : d.Errors)
            Trace(e.Text, tlError);
    Publish(std::move(data));
}

// Reads the stored value, not the typed field, so the default comes from the caller and the limits
// of the table do not apply. The local pointer keeps the map alive while the reader refers to it.
bool TKordRegistry::GetBoolean(std::string_view name, bool defaultValue) const {
    auto data = Data();
    return TValueReader(data->Values).Boolean(name, defaultValue);
}

int TKordRegistry::GetInteger(std::string_view name, int defaultValue) const {
    auto data = Data();
    return TValueReader(data->Values).Integer(name, defaultValue);
}

std::string TKordRegistry::GetString(std::string_view name, std::string_view defaultValue) const {
    auto data = Data();
    return TValueReader(data->Values).String(name, defaultValue);
}

namespace {

// Outer backslashes are ignored, so "\Sounds\" finds "Sounds". An empty subkey finds nothing,
// because the root values are not among the subkeys; the overloads without a subkey read those.
const TRegistryValues* FindSubkey(const TKordRegistryData& data, std::string_view subkey) {
    while (subkey.starts_with('\\'))
        subkey.remove_prefix(1);
    while (subkey.ends_with('\\'))
        subkey.remove_suffix(1);
    auto it = data.Subkeys.find(subkey);
    return it == data.Subkeys.end() ? nullptr : &it->second;
}

} // namespace

int TKordRegistry::GetInteger(std::string_view subkey, std::string_view name, int defaultValue) const {
    auto data = Data();
    auto values = FindSubkey(*data, subkey);
    return values ? TValueReader(*values).Integer(name, defaultValue) : defaultValue;
}

std::string TKordRegistry::GetString(std::string_view subkey, std::string_view name,
                                     std::string_view defaultValue) const {
    auto data = Data();
    auto values = FindSubkey(*data, subkey);
    return values ? TValueReader(*values).String(name, defaultValue) : std::string(defaultValue);
}

// Returns a copy, since the set may be freed once the local pointer is gone. Absent, of another
// type and stored empty all look the same to the caller: an empty vector.
std::vector<std::uint8_t> TKordRegistry::GetBinaryData(std::string_view name) const {
    auto data = Data();
    auto bytes = TValueReader(data->Values).Binary(name);
    return bytes ? *bytes : std::vector<std::uint8_t>();
}

// The caller must hold FLock, as the setters here do; the method does not take it itself. It
// returns false, after tracing the reason, when the value is refused or the store throws. An empty
// subkey means the root section.
bool TKordRegistry::WriteValue(std::string_view subkey, std::string_view name, const TRegistryValue& value) {
    while (subkey.starts_with('\\'))
        subkey.remove_prefix(1);
    while (subkey.ends_with('\\'))
        subkey.remove_suffix(1);
    const std::string what =
        "Registry value \"" + ClipRegistryText(name) + "\" not written to " + FFileName.string();
    auto text = std::get_if<std::string>(&value);
    // The file is read line by line, so a break in any of the three texts would end the entry
    // early and turn the rest into lines of its own.
    if (RegistryTextHasLineBreak(subkey) || RegistryTextHasLineBreak(name) ||
        (text && RegistryTextHasLineBreak(*text))) {
        Trace(what + ": line breaks cannot be stored", tlError);
        return false;
    }
    if (RegistryValueSize(value) > MaxRegistryValueSize || name.size() > MaxRegistryValueSize) {
        Trace(what + ": the value is " + std::to_string(RegistryValueSize(value)) + " bytes long; at most " +
                  std::to_string(MaxRegistryValueSize) + " are stored",
              tlError);
        return false;
    }
    // The same three cases the loader treats as secrets: the two fixed names and a server text
    // with a password. They count only in the root section, so a value of the same name in a
    // subkey is written as an ordinary one.
    const bool secret =
        subkey.empty() &&
        (SameRegistryName(name, SecretDefaultPassword) || SameRegistryName(name, SecretSystemKey) ||
         (SameRegistryName(name, DatabaseServerName) && text && HoldsPassword(*text)));
    std::string section = KordRegistryKey;
    if (!subkey.empty()) section += "\\" + std::string(subkey);
    try {
        FStore->Write(section, name, value, secret);
    } catch (const std::exception& e) {
        Trace(what + ": " + e.what(), tlError);
        return false;
    }
    // The set is rebuilt from the file, so the value passes through the same limits and checks as
    // one edited by hand. After a failed write this point is not reached and the current set
    // stays.
    LoadRegistryData();
    FWatcher->Arm();
    return true;
}

// The general setters publish nothing beforehand: when the write fails, readers go on seeing the
// old value. SetStoredValue behaves differently.
bool TKordRegistry::SetBoolean(std::string_view subkey, std::string_view name, bool value) {
    TLockGuard lock(FLock);
    return WriteValue(subkey, name, std::uint32_t(value ? 1 : 0));
}

bool TKordRegistry::SetInteger(std::string_view subkey, std::string_view name, int value) {
    TLockGuard lock(FLock);
    // The bit pattern is kept, so -1 is stored as 0xFFFFFFFF and Integer turns it back into -1.
    return WriteValue(subkey, name, static_cast<std::uint32_t>(value));
}

bool TKordRegistry::SetString(std::string_view subkey, std::string_view name, std::string_view value) {
    TLockGuard lock(FLock);
    return WriteValue(subkey, name, std::string(value));
}

bool TKordRegistry::SetBinaryData(std::string_view subkey, std::string_view name,
                                  std::span<const std::uint8_t> value) {
    TLockGuard lock(FLock);
    return WriteValue(subkey, name, std::vector<std::uint8_t>(value.begin(), value.end()));
}

// The field first (so this process goes on with the new value even when the file cannot be written),
// then the file.
template <typename TField, typename TValue>
bool TKordRegistry::SetStoredValue(TField TKordRegistryData::*field, std::string_view name,
                                   const TValue& value) {
    // The lock spans the read, the copy, the publishing and the write, so two setters cannot start
    // from the same set and lose one of the changes.
    TLockGuard lock(FLock);
    auto current = Data();
    // An unchanged value does not touch the file and counts as success.
    if ((*current).*field == value) return true;
    // Published sets are shared with readers and must not change, so the new value goes into a
    // copy.
    auto data = std::make_shared<TKordRegistryData>(*current);
    (*data).*field = value;
    Publish(std::move(data));
    // The field type picks the stored form: flags and numbers become dwords, strings a text and a
    // byte container such as the system key binary data. The name given must be the one the loader
    // uses for this field, or the reload after the write would put the field back to its default.
    if constexpr (std::is_same_v<TField, bool>)
        return WriteValue("", name, std::uint32_t(value ? 1 : 0));
    else if constexpr (std::is_same_v<TField, int>)
        return WriteValue("", name, static_cast<std::uint32_t>(value));
    else if constexpr (std::is_same_v<TField, std::string>)
        return WriteValue("", name, std::string(value));
    else
        return WriteValue("", name, std::vector<std::uint8_t>(value.begin(), value.end()));
}

bool TKordRegistry::SetAddCardDefaultAction(int value) {
    return SetStoredValue(&TKordRegistryData::AddCardDefaultAction, "AddCardDefaultAction", value);
}

bool TKordRegistry::SetEventWindowLastDays(int value) {
    return SetStoredValue(&TKordRegistryData::EventWindowLastDays, "EventWindowLastDays", value);
}

bool TKordRegistry::SetLocalReaderPort(int value) {
    return SetStoredValue(&TKordRegistryData::LocalReaderPort, "LocalReaderPort", value);
}

bool TKordRegistry::SetLocalReaderOfflineIndication(int value) {
    return SetStoredValue(&TKordRegistryData::LocalReaderOfflineIndication, "LocalReaderOfflineIndication",
                          value);
}

bool TKordRegistry::SetLocalReaderOnlineIndication(int value) {
    return SetStoredValue(&TKordRegistryData::LocalReaderOnlineIndication, "LocalReaderOnlineIndication",
                          value);
}

bool TKordRegistry::SetSoundsEnabled(bool value) {
    return SetStoredValue(&TKordRegistryData::RegistrySoundEnabled, "RegistrySoundEnabled", value);
}

bool TKordRegistry::SetHostName(std::string_view value) {
    // The view is copied into a string because SetStoredValue needs the field's own type for the
    // assignment.
    return SetStoredValue(&TKordRegistryData::HostName, "HostName", std::string(value));
}

// Does not go through SetStoredValue because the field is a text while the file holds 16 raw
// bytes. An invalid text throws from ParseGuid before the lock is taken and before anything
// changes.
bool TKordRegistry::SetSystemGUID(std::string_view text) {
    auto bytes = ParseGuid(text);
    TLockGuard lock(FLock);
    auto current = Data();
    auto guid = FormatGuid(bytes);
    // The reformatted text is compared, not the caller's, because the field holds what FormatGuid
    // produces, with upper-case digits.
    if (current->SystemGUID == guid) return true;
    auto data = std::make_shared<TKordRegistryData>(*current);
    data->SystemGUID = guid;
    Publish(std::move(data));
    return WriteValue("", "SystemGUID", bytes);
}

// The loader accepts the key only with the exact length of the field, which the parameter type
// guarantees here. WriteValue recognises the name and marks the write as a secret.
bool TKordRegistry::SetSystemKey(const TSystemKey& key) {
    return SetStoredValue(&TKordRegistryData::SystemKey, SecretSystemKey, key);
}

std::string TKordRegistry::GetSoundByCode(int code) const {
    auto data = Data();
    auto it = data->Sounds.find(code);
    return it == data->Sounds.end() ? std::string() : it->second;
}

bool TKordRegistry::SetSoundByCode(int code, std::string_view file) {
    TLockGuard lock(FLock);
    auto current = Data();
    auto it = current->Sounds.find(code);
    // Nothing is written when the stored name is already this one, or when an empty name is given
    // for a code that has no entry. An empty name for an existing entry is stored as an empty
    // text, so the entry remains.
    if (it != current->Sounds.end() ? it->second == file : file.empty()) return true;
    auto data = std::make_shared<TKordRegistryData>(*current);
    data->Sounds[code] = file;
    Publish(std::move(data));
    // The code becomes a decimal value name, such as "12", which the loader parses back into the
    // map key.
    return WriteValue(SoundsSubkey, std::to_string(code), std::string(file));
}

// An id without an entry gives an empty text, which does not parse, so it ends in 0xFFFFFFFF like
// any other failure. A valid result is in network byte order.
std::uint32_t TKordRegistry::GetIpAddressByPhysicalId(int id) const {
    auto text = GetIpAddressStrByPhysicalId(id);
    std::uint32_t address = 0;
    return ParseIpAddress(text, address) ? address : 0xFFFFFFFFu;
}

std::string TKordRegistry::GetIpAddressStrByPhysicalId(int id) const {
    auto data = Data();
    auto it = data->IpAddresses.find(id);
    return it == data->IpAddresses.end() ? std::string() : it->second;
}

namespace {

TKordRegistry& CreateKordRegistry() {
    // Set before the registry is built, because its constructor already loads the file and may
    // trace errors.
    TTracer::GetInstance().SetProgramDataSubdir("Brennick\\Zel");
    static TKordRegistry registry;
    return registry;
}

// Numbers inside names compare by value: ttyS2 before ttyS10.
bool NaturalLess(const std::string& a, const std::string& b) {
    std::size_t i = 0, j = 0;
    auto digit = [](char c) { return c >= '0' && c <= '9'; };
    while (i < a.size() && j < b.size()) {
        if (digit(a[i]) && digit(b[j])) {
            std::size_t ei = i, ej = j;
            while (ei < a.size() && digit(a[ei]))
                ++ei;
            while (ej < b.size() && digit(b[ej]))
                ++ej;
            // Runs of digits are compared as text, so their length cannot overflow a number type.
            // Without leading zeros the longer run is the larger number: for ttyS2 and ttyS10 the
            // lengths 1 and 2 decide. Equal lengths compare digit by digit. At least one digit is
            // kept, so "00" becomes "0".
            auto na = std::string_view(a).substr(i, ei - i), nb = std::string_view(b).substr(j, ej - j);
            while (na.size() > 1 && na.front() == '0')
                na.remove_prefix(1);
            while (nb.size() > 1 && nb.front() == '0')
                nb.remove_prefix(1);
            if (na.size() != nb.size()) return na.size() < nb.size();
            if (na != nb) return na < nb;
            i = ei;
            j = ej;
        } else {
            if (a[i] != b[j]) return a[i] < b[j];
            ++i;
            ++j;
        }
    }
    // At least one name is used up here, so the one with characters left comes second: "ttyS"
    // before "ttyS1". Names that differ only in leading zeros, such as "ttyS02" and "ttyS2", count
    // as equal.
    return a.size() - i < b.size() - j;
}

} // namespace

std::filesystem::path TKordRegistry::GetSecretKeyFileName() const {
    if (const char* file = std::getenv("KORD_SECRET_KEY_FILE"); file && *file) return file;
    // Beside the registry file, not in the data folder: that one falls back to a folder of each user,
    // while every program of the installation reads this registry file.
    return FFileName.parent_path() / "secret.key";
}

// The box is built on first use and again when the key file name changes; createWhenMissing
// matters only at those moments. A caller holds its own shared pointer, so a box that is replaced
// lives on until its last user is done. If building one throws, the earlier box stays in place.
std::shared_ptr<const TSecretBox> TKordRegistry::GetSecretBox(bool createWhenMissing) {
    const std::filesystem::path file = GetSecretKeyFileName();
    TLockGuard lock(FSecretLock);
    if (!FSecretBox || FSecretBox->GetKeyFile() != file)
        FSecretBox = std::make_shared<const TSecretBox>(file, createWhenMissing ? TMissingKeyFile::Create
                                                                                : TMissingKeyFile::Refuse);
    return FSecretBox;
}

// An empty text stays empty without touching the key file, and OpenSecret does the same in return,
// so an unset secret needs no key.
std::string SealSecret(std::string_view plain) {
    if (plain.empty()) return {};
    return KordRegistry().GetSecretBox()->Seal(plain);
}

// Differs from SealSecret in asking for a missing key file to be created. It has that effect only
// while no box for this file is cached.
std::string SealFirstSecret(std::string_view plain) {
    if (plain.empty()) return {};
    return KordRegistry().GetSecretBox(true)->Seal(plain);
}

std::string OpenSecret(std::string_view sealed) {
    if (sealed.empty()) return {};
    return KordRegistry().GetSecretBox()->Open(sealed);
}

// The registry is created at the first call, and the language guarantees that threads calling at
// the same time wait for that one initialisation. The reference is static as well, so the tracer
// setup is not repeated.
TKordRegistry& KordRegistry() {
    static TKordRegistry& registry = CreateKordRegistry();
    return registry;
}

std::vector<std::string> SerialPortNames(const std::filesystem::path& devFolder) {
    std::vector<std::string> names;
    std::error_code ec;
    // With the error code, a folder that cannot be opened gives an empty loop and so an empty list
    // instead of an exception.
    for (const auto& entry : std::filesystem::directory_iterator(devFolder, ec)) {
        auto name = entry.path().filename().string();
        for (std::string_view prefix : {"ttyS", "ttyUSB", "ttyACM"}) {
            // Directories are left out. An entry whose type cannot be determined counts as no
            // directory and stays in the list.
            if (name.starts_with(prefix) && !entry.is_directory(ec)) {
                names.push_back(entry.path().string());
                break;
            }
        }
    }
    // Directory order is unspecified, so the paths are sorted. They share the same folder part,
    // which leaves the device name to decide.
    std::sort(names.begin(), names.end(), NaturalLess);
    return names;
}

} // namespace kord
