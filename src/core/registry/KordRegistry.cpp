#include "core/registry/KordRegistry.h"

#include "core/database/base/OBCommon.h"
#include "rtl/AtomicFile.h"
#include "rtl/FileDescriptor.h"
#include "rtl/Reactor.h"
#include "rtl/StringUtils.h"
#include "rtl/Trace.h"

#include <algorithm>
#include <arpa/inet.h>
#include <cctype>
#include <cerrno>
#include <charconv>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <limits>
#include <optional>
#include <sys/file.h>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <type_traits>
#include <unistd.h>
#include <variant>

namespace kord {

namespace {

constexpr std::string_view SecretDefaultPassword = "DefaultPassword";
constexpr std::string_view DatabaseServerName = "DatabaseServer";
constexpr std::string_view SecretSystemKey = "SystemKey";
constexpr std::string_view SoundsSubkey = "Sounds";
constexpr std::string_view AddressesSubkey = "KordEthDrv";

char LowerAscii(char c) {
    return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}

bool SameName(std::string_view a, std::string_view b) {
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(),
                                              [](char x, char y) { return LowerAscii(x) == LowerAscii(y); });
}

bool StartsWithName(std::string_view text, std::string_view prefix) {
    return text.size() >= prefix.size() && SameName(text.substr(0, prefix.size()), prefix);
}

std::string ErrnoText(int error) {
    return std::strerror(error);
}

void TraceNotificationOff(int error) {
    char code[16];
    std::snprintf(code, sizeof code, "%.8x", static_cast<unsigned>(error));
    Trace(std::string("Registry notification is off. Code = ") + code, tlInformation);
}

template <typename TInt>
bool ParseWhole(std::string_view text, TInt& value, int base = 10) {
    if (text.empty()) return false;
    auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value, base);
    return ec == std::errc() && end == text.data() + text.size();
}

bool IsHexDigits(std::string_view text) {
    return std::all_of(text.begin(), text.end(),
                       [](char c) { return std::isxdigit(static_cast<unsigned char>(c)); });
}

// ---- The file format ------------------------------------------------------------------------------

// One logical entry of the file; a hex value may continue over several physical lines ending in "\".
struct TEntry {
    enum TKind {
        ekBlank,
        ekComment,
        ekSection,
        ekValue,
        ekBad
    } Kind = ekBad;
    std::size_t FirstLine = 0, LastLine = 0;
    std::string Section; // ekSection: the full key path
    std::string Name;    // ekValue; "" for the default value "@"
    TRegistryValue Value;
    // ekBad: whether the line was read as far as its name, and what is wrong with it.
    bool NameKnown = false;
    std::string Problem;
};

std::vector<std::string_view> SplitLines(std::string_view text) {
    std::vector<std::string_view> lines;
    while (!text.empty()) {
        auto end = text.find('\n');
        if (end == std::string_view::npos) {
            lines.push_back(text);
            break;
        }
        lines.push_back(text.substr(0, end));
        text.remove_prefix(end + 1);
    }
    return lines;
}

// Reads a quoted text at the start of s (which begins with '"'); only \" and \\ are escapes.
bool ParseQuoted(std::string_view& s, std::string& out) {
    out.clear();
    for (std::size_t i = 1; i < s.size(); ++i) {
        char c = s[i];
        if (c == '"') {
            s.remove_prefix(i + 1);
            return true;
        }
        if (c == '\\' && i + 1 < s.size() && (s[i + 1] == '"' || s[i + 1] == '\\')) c = s[++i];
        out += c;
    }
    return false;
}

bool ParseValue(std::string_view s, TRegistryValue& value) {
    if (!s.empty() && s.front() == '"') {
        std::string text;
        if (!ParseQuoted(s, text) || !StrTrim(s).empty()) return false;
        value = std::move(text);
        return true;
    }
    if (StartsWithName(s, "dword:")) {
        auto digits = StrTrim(s.substr(6));
        std::uint32_t number = 0;
        if (digits.size() > 8 || !IsHexDigits(digits) || !ParseWhole(digits, number, 16)) return false;
        value = number;
        return true;
    }
    if (StartsWithName(s, "hex:")) {
        std::vector<std::uint8_t> bytes;
        auto rest = s.substr(4);
        if (StrTrim(rest).empty()) {
            value = std::move(bytes);
            return true;
        }
        while (true) {
            auto comma = rest.find(',');
            auto item = StrTrim(rest.substr(0, comma));
            std::uint8_t byte = 0;
            if (item.size() > 2 || !IsHexDigits(item) || !ParseWhole(item, byte, 16)) return false;
            bytes.push_back(byte);
            if (comma == std::string_view::npos) break;
            rest.remove_prefix(comma + 1);
        }
        value = std::move(bytes);
        return true;
    }
    return false;
}

std::size_t ValueSize(const TRegistryValue& value) {
    if (auto text = std::get_if<std::string>(&value)) return text->size();
    if (auto bytes = std::get_if<std::vector<std::uint8_t>>(&value)) return bytes->size();
    return sizeof(std::uint32_t);
}

void ParseLogicalLine(std::string_view line, TEntry& entry) {
    line = StrTrim(line);
    if (line.empty()) {
        entry.Kind = TEntry::ekBlank;
    } else if (line.front() == ';' || line.front() == '#') {
        entry.Kind = TEntry::ekComment;
    } else if (line.front() == '[' && line.back() == ']') {
        entry.Kind = TEntry::ekSection;
        entry.Section = StrTrim(line.substr(1, line.size() - 2));
    } else if (line.front() == '"' || line.front() == '@') {
        if (line.front() == '@') {
            entry.Name.clear();
            line.remove_prefix(1);
        } else if (!ParseQuoted(line, entry.Name)) {
            entry.Problem = "its name has no closing quote";
            return;
        }
        entry.NameKnown = true;
        line = StrTrim(line);
        if (line.empty() || line.front() != '=') {
            entry.Problem = "\"=\" and a value must follow the name";
            return;
        }
        if (!ParseValue(StrTrim(line.substr(1)), entry.Value)) {
            entry.Problem =
                "its value is not understood (a value is \"text\" in quotes, dword:<8 hex digits> "
                "or hex:<bytes>)";
            return;
        }
        if (ValueSize(entry.Value) > MaxRegistryValueSize) {
            entry.Problem = "its value is " + std::to_string(ValueSize(entry.Value)) +
                            " bytes long; at most " + std::to_string(MaxRegistryValueSize) + " are read";
            return;
        }
        entry.Kind = TEntry::ekValue;
    } else if (line.front() == '[' || line.find('=') != std::string_view::npos) {
        entry.Problem = "not understood (a setting is \"Name\"=value with the name in quotes)";
    }
}

std::vector<TEntry> ParseRegistryText(const std::vector<std::string_view>& lines) {
    std::vector<TEntry> entries;
    for (std::size_t i = 0; i < lines.size(); ++i) {
        TEntry entry;
        entry.FirstLine = i;
        std::string logical(StrTrim(lines[i]));
        bool comment = !logical.empty() && (logical.front() == ';' || logical.front() == '#');
        while (!comment && !logical.empty() && logical.back() == '\\' && i + 1 < lines.size()) {
            logical.pop_back();
            logical += StrTrim(lines[++i]);
        }
        entry.LastLine = i;
        ParseLogicalLine(logical, entry);
        entries.push_back(std::move(entry));
    }
    return entries;
}

// The subkey path of a section below the key ("" for the key itself), or nothing for other keys.
std::optional<std::string> SubkeyOfSection(std::string_view section) {
    std::string_view key = KordRegistryKey;
    if (SameName(section, key)) return std::string();
    if (section.size() > key.size() + 1 && StartsWithName(section, key) && section[key.size()] == '\\')
        return std::string(section.substr(key.size() + 1));
    return std::nullopt;
}

std::string Quote(std::string_view text) {
    std::string out = "\"";
    for (char c : text) {
        if (c == '"' || c == '\\') out += '\\';
        out += c;
    }
    return out + '"';
}

std::string FormatValue(const TRegistryValue& value) {
    if (auto text = std::get_if<std::string>(&value)) return Quote(*text);
    char buffer[16];
    if (auto number = std::get_if<std::uint32_t>(&value)) {
        std::snprintf(buffer, sizeof buffer, "dword:%08x", *number);
        return buffer;
    }
    std::string out = "hex:";
    const auto& bytes = std::get<std::vector<std::uint8_t>>(value);
    for (std::size_t i = 0; i < bytes.size(); ++i) {
        std::snprintf(buffer, sizeof buffer, i ? ",%02x" : "%02x", bytes[i]);
        out += buffer;
    }
    return out;
}

std::string FormatValueLine(std::string_view name, const TRegistryValue& value) {
    return (name.empty() ? std::string("@") : Quote(name)) + "=" + FormatValue(value);
}

// The file text with the value set in the section, everything else kept as it was. The last
// occurrence of the value is replaced (it is the one that counts when reading); a new value goes after
// the last value of the first matching section; a missing section is appended.
std::string SetValueInText(std::string_view text, std::string_view section, std::string_view name,
                           const TRegistryValue& value) {
    auto lines = SplitLines(text);
    auto entries = ParseRegistryText(lines);
    std::optional<std::size_t> replaceFirst, replaceLast, insertAfter;
    bool inSection = false, sectionSeen = false;
    for (const auto& entry : entries) {
        if (entry.Kind == TEntry::ekSection) {
            inSection = SameName(entry.Section, section);
            if (inSection && !sectionSeen) insertAfter = entry.LastLine;
            if (!inSection && insertAfter) sectionSeen = true;
        } else if (inSection && entry.Kind == TEntry::ekValue) {
            if (SameName(entry.Name, name)) {
                replaceFirst = entry.FirstLine;
                replaceLast = entry.LastLine;
            }
            if (!sectionSeen) insertAfter = entry.LastLine;
        }
    }
    const std::string valueLine = FormatValueLine(name, value);
    std::string out;
    auto append = [&](std::string_view line) {
        out += line;
        out += '\n';
    };
    for (std::size_t i = 0; i < lines.size(); ++i) {
        if (replaceFirst && i >= *replaceFirst && i <= *replaceLast) {
            if (i == *replaceFirst) append(valueLine);
            continue;
        }
        append(lines[i]);
        if (!replaceFirst && insertAfter && i == *insertAfter) append(valueLine);
    }
    if (!replaceFirst && !insertAfter) {
        if (!out.empty() && !StrTrim(lines.back()).empty()) out += '\n';
        append("[" + std::string(section) + "]");
        append(valueLine);
    }
    return out;
}

// ---- Files ----------------------------------------------------------------------------------------

struct TFileContents {
    std::string Text;
    struct stat Stat {};
};

// The whole file; nothing when it does not exist; an exception text in error for other failures.
std::optional<TFileContents> ReadFile(const std::filesystem::path& fileName, std::string& error) {
    error.clear();
    const TFileDescriptor fd(open(fileName.c_str(), O_RDONLY | O_CLOEXEC));
    if (!fd) {
        if (errno != ENOENT) error = ErrnoText(errno);
        return std::nullopt;
    }
    TFileContents contents;
    if (fstat(fd.Get(), &contents.Stat) != 0) {
        error = ErrnoText(errno);
        return std::nullopt;
    }
    char buffer[8192];
    for (;;) {
        ssize_t count = read(fd.Get(), buffer, sizeof buffer);
        if (count < 0 && errno == EINTR) continue;
        if (count < 0) {
            error = ErrnoText(errno);
            return std::nullopt;
        }
        if (count == 0) break;
        contents.Text.append(buffer, static_cast<std::size_t>(count));
    }
    if (contents.Text.starts_with("\xEF\xBB\xBF")) contents.Text.erase(0, 3);
    return contents;
}

bool ReadableByOthers(const struct stat& st) {
    return (st.st_mode & (S_IRGRP | S_IROTH)) != 0;
}

// Replaces the file by a complete new one, keeping the owner of the one it replaces. Throws
// EKordRegistry.
void ReplaceFile(const std::filesystem::path& fileName, const std::string& text, mode_t mode,
                 const struct stat* previous) {
    std::optional<TFileOwner> owner;
    if (previous) owner = TFileOwner{previous->st_uid, previous->st_gid};
    try {
        WriteFileAtomically(fileName, text, mode, owner);
    } catch (const EFileWriteError& e) {
        throw EKordRegistry(ErrnoText(e.Error));
    }
}

bool HasLineBreak(std::string_view text) {
    return text.find_first_of(std::string_view("\r\n\0", 3)) != std::string_view::npos;
}

// ---- Values ---------------------------------------------------------------------------------------

bool ParseDecimalName(std::string_view name, int& number) {
    return ParseWhole(name, number);
}

bool ParseIpAddress(const std::string& text, std::uint32_t& address) {
    in_addr parsed{};
    if (inet_pton(AF_INET, text.c_str(), &parsed) != 1) return false;
    address = parsed.s_addr;
    return address != 0 && address != 0xFFFFFFFFu;
}

class TValueReader {
public:
    explicit TValueReader(const TRegistryValues& values) : FValues(values) {}

    bool Boolean(std::string_view name, bool defaultValue) const {
        auto number = Find<std::uint32_t>(name);
        return number ? *number != 0 : defaultValue;
    }
    int Integer(std::string_view name, int defaultValue) const {
        auto number = Find<std::uint32_t>(name);
        return number ? static_cast<int>(*number) : defaultValue;
    }
    std::string String(std::string_view name, std::string_view defaultValue) const {
        auto text = Find<std::string>(name);
        return text ? *text : std::string(defaultValue);
    }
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

using TRegistryKeys = std::map<std::string, TRegistryValues, TRegistryNameLess>;

// A name or text as a message quotes it: short, on one line.
std::string Clip(std::string_view text) {
    constexpr std::size_t Shown = 60;
    std::string out;
    for (char c : text.substr(0, Shown))
        out += (c == '\n' || c == '\r') ? ' ' : c;
    if (text.size() > Shown) out += "...";
    return out;
}

// The file read into its keys, with the line of every value of the key itself and what is wrong.
struct TParsedFile {
    TRegistryKeys Keys;
    std::map<std::string, std::size_t, TRegistryNameLess> Lines; // 1-based
    std::vector<TRegistryError> Errors;
};

TParsedFile ParseKeys(const std::filesystem::path& fileName, std::string_view text) {
    TParsedFile file;
    auto lines = SplitLines(text);
    TRegistryValues* current = nullptr;
    bool sectionSeen = false;
    auto where = [&](const TEntry& entry) {
        return "Registry file " + fileName.string() + ", line " + std::to_string(entry.FirstLine + 1) + ": ";
    };
    for (auto& entry : ParseRegistryText(lines)) {
        switch (entry.Kind) {
        case TEntry::ekSection: {
            sectionSeen = true;
            auto subkey = SubkeyOfSection(entry.Section);
            current = subkey ? &file.Keys[*subkey] : nullptr;
            break;
        }
        case TEntry::ekValue:
            if (current) {
                if (current == &file.Keys[""]) file.Lines.insert_or_assign(entry.Name, entry.FirstLine + 1);
                current->insert_or_assign(std::move(entry.Name), std::move(entry.Value));
            } else if (!sectionSeen) {
                file.Errors.push_back(
                    {entry.Name,
                     where(entry) + "\"" + Clip(entry.Name) +
                         "\" stands before any section; the settings belong below the line [" +
                         KordRegistryKey + "]",
                     entry.FirstLine + 1});
            }
            break;
        case TEntry::ekBad:
            if (entry.NameKnown || !entry.Problem.empty()) {
                const std::string what = entry.NameKnown ? "\"" + Clip(entry.Name) + "\": " : std::string();
                file.Errors.push_back({entry.NameKnown ? entry.Name : std::string(),
                                       where(entry) + what + entry.Problem, entry.FirstLine + 1});
            } else {
                Trace(where(entry) + "not understood. Ignored", tlInformation);
            }
            break;
        default:
            break;
        }
    }
    return file;
}

// ---- The stored values ----------------------------------------------------------------------------

// One stored value: its name, its field, its default and the range its number is clamped to. Booleans
// and integers are dwords in the file, texts are quoted.
struct TStoredValue {
    using TMember =
        std::variant<bool TKordRegistryData::*, int TKordRegistryData::*, std::string TKordRegistryData::*,
                     TWTUndefinedIntervalProcessingMode TKordRegistryData::*>;
    std::string_view Name;
    TMember Member;
    int Default = 0;                      // booleans and numbers
    std::string_view TextDefault;         // texts
    std::string (*DefaultOf)() = nullptr; // a text default known only at run time
    int Min = std::numeric_limits<int>::min();
    int Max = std::numeric_limits<int>::max();
};

using D = TKordRegistryData;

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

int Clamped(const TStoredValue& stored, std::uint32_t raw) {
    return std::clamp(static_cast<int>(raw), stored.Min, stored.Max);
}

// The field of one stored value: its default, or the value read from the file (clamped).
void AssignStoredValue(TKordRegistryData& data, const TStoredValue& stored, const TRegistryValue* value) {
    std::visit(
        [&](auto member) {
            using TField = std::remove_reference_t<decltype(data.*member)>;
            if constexpr (std::is_same_v<TField, std::string>) {
                auto text = value ? std::get_if<std::string>(value) : nullptr;
                data.*member = text               ? *text
                               : stored.DefaultOf ? stored.DefaultOf()
                                                  : std::string(stored.TextDefault);
            } else {
                auto number = value ? std::get_if<std::uint32_t>(value) : nullptr;
                const int v = number ? Clamped(stored, *number) : stored.Default;
                if constexpr (std::is_same_v<TField, bool>)
                    data.*member = v != 0;
                else
                    data.*member = static_cast<TField>(v);
            }
        },
        stored.Member);
}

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
    for (char c : source)
        lower += LowerAscii(c);
    if (lower.find("password=") != std::string::npos || lower.find("password =") != std::string::npos)
        return true;
    const auto scheme = lower.find("://");
    if (scheme == std::string::npos) return false;
    const std::string_view rest = std::string_view(lower).substr(scheme + 3);
    const std::string_view authority = rest.substr(0, rest.find_first_of("/?"));
    const auto at = authority.rfind('@');
    return at != std::string_view::npos && authority.substr(0, at).find(':') != std::string_view::npos;
}

// Writers of the file in every process take turns: an advisory lock on "<file>.lock" beside it, held
// from reading the file to renaming the new one over it. (Not the file itself: it is replaced, and a
// lock on a replaced file guards nothing.)
class TWriterLock {
public:
    explicit TWriterLock(const std::filesystem::path& fileName) {
        const std::string name = fileName.string() + ".lock";
        FHandle.Reset(open(name.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0644));
        if (!FHandle) throw EKordRegistry("cannot open the lock file " + name + ": " + ErrnoText(errno));
        while (flock(FHandle.Get(), LOCK_EX) != 0) {
            if (errno == EINTR) continue;
            throw EKordRegistry("cannot lock " + name + ": " + ErrnoText(errno));
        }
    }

private:
    TFileDescriptor FHandle;
};

} // namespace

std::string FormatGuid(const std::vector<std::uint8_t>& b) {
    char text[40];
    std::snprintf(text, sizeof text, "{%02X%02X%02X%02X-%02X%02X-%02X%02X-%02X%02X-%02X%02X%02X%02X%02X%02X}",
                  b[3], b[2], b[1], b[0], b[5], b[4], b[7], b[6], b[8], b[9], b[10], b[11], b[12], b[13],
                  b[14], b[15]);
    return text;
}

std::vector<std::uint8_t> ParseGuid(std::string_view text) {
    auto invalid = [&] { return EKordRegistry("'" + std::string(text) + "' is not a valid GUID value"); };
    if (text.size() != 38 || text.front() != '{' || text.back() != '}') throw invalid();
    for (std::size_t i : {9u, 14u, 19u, 24u})
        if (text[i] != '-') throw invalid();
    std::string hex;
    for (std::size_t i = 1; i < 37; ++i)
        if (i != 9 && i != 14 && i != 19 && i != 24) hex += text[i];
    if (!IsHexDigits(hex)) throw invalid();
    std::vector<std::uint8_t> bytes(16);
    for (std::size_t i = 0; i < 16; ++i)
        ParseWhole(std::string_view(hex).substr(2 * i, 2), bytes[i], 16);
    std::reverse(bytes.begin(), bytes.begin() + 4);
    std::reverse(bytes.begin() + 4, bytes.begin() + 6);
    std::reverse(bytes.begin() + 6, bytes.begin() + 8);
    return bytes;
}

TKordRegistryData::TKordRegistryData() {
    for (const auto& stored : StoredValues)
        AssignStoredValue(*this, stored, nullptr);
}

bool TRegistryNameLess::operator()(std::string_view a, std::string_view b) const {
    return std::lexicographical_compare(a.begin(), a.end(), b.begin(), b.end(),
                                        [](char x, char y) { return LowerAscii(x) < LowerAscii(y); });
}

std::filesystem::path DefaultKordRegistryFileName() {
    if (const char* name = std::getenv("KORD_REGISTRY"); name && *name) return name;
    const std::filesystem::path system("/etc/kord/registry.ini");
    std::error_code ec;
    if (std::filesystem::exists(system, ec)) return system;
    if (const char* xdg = std::getenv("XDG_CONFIG_HOME"); xdg && *xdg == '/')
        return std::filesystem::path(xdg) / "kord" / "registry.ini";
    if (const char* home = std::getenv("HOME"); home && *home)
        return std::filesystem::path(home) / ".config" / "kord" / "registry.ini";
    return system;
}

TKordRegistry::TKordRegistry() : TKordRegistry(DefaultKordRegistryFileName()) {}

TKordRegistry::TKordRegistry(std::filesystem::path fileName)
    : FFileName(std::move(fileName)), FData(std::make_shared<const TKordRegistryData>()) {
    FInotify.Reset(inotify_init1(IN_NONBLOCK | IN_CLOEXEC));
    if (!FInotify) TraceNotificationOff(errno);
    try {
        if (FInotify) {
            FReaction = std::make_unique<TEventReaction>(
                TReactor::GetInstance(), [this] { KordKeyChanged(); }, FInotify.Get());
            FReaction->SetActive(true);
        }
        OpenKordKey();
    } catch (...) {
        // The reaction goes before the descriptor it watches.
        FReaction.reset();
        throw;
    }
}

TKordRegistry::~TKordRegistry() {
    // Waits for a reload that runs now on the reactor thread, before the descriptor it reads closes.
    FReaction.reset();
}

std::shared_ptr<const TKordRegistryData> TKordRegistry::Data() const {
    std::lock_guard lock(FDataLock);
    return FData;
}

void TKordRegistry::Publish(std::shared_ptr<const TKordRegistryData> data) {
    {
        std::lock_guard lock(FDataLock);
        FData.swap(data);
    }
    // The old set, if this was its last user, is freed outside the lock.
}

void TKordRegistry::OpenKordKey() {
    std::lock_guard lock(FLock);
    LoadRegistryData();
    ArmWatch();
}

// Called with FLock held.
void TKordRegistry::ArmWatch() {
    if (!FInotify || FWatch >= 0) return;
    auto folder = FFileName.parent_path();
    if (folder.empty()) folder = ".";
    // The folder, not the file: editors and our own writer replace the file by renaming a new one over
    // it, and a file created later by another process must be seen too.
    FWatch = inotify_add_watch(FInotify.Get(), folder.c_str(),
                               IN_CLOSE_WRITE | IN_MOVED_TO | IN_ATTRIB | IN_MOVE_SELF | IN_ONLYDIR);
    if (FWatch < 0 && errno != ENOENT) TraceNotificationOff(errno);
}

// On the reactor thread.
void TKordRegistry::KordKeyChanged() {
    std::lock_guard lock(FLock);
    const std::string name = FFileName.filename().string();
    bool changed = false;
    alignas(inotify_event) char buffer[4096];
    for (;;) {
        ssize_t count = read(FInotify.Get(), buffer, sizeof buffer);
        if (count < 0 && errno == EINTR) continue;
        if (count <= 0) break;
        for (char* p = buffer; p < buffer + count;) {
            auto* event = reinterpret_cast<inotify_event*>(p);
            p += sizeof(inotify_event) + event->len;
            if (event->mask & IN_Q_OVERFLOW) {
                changed = true;
            } else if (event->wd == FWatch && (event->mask & (IN_IGNORED | IN_MOVE_SELF))) {
                // The folder went away or moved: watch it again when it is back (at the latest when we
                // write the file ourselves).
                if (event->mask & IN_MOVE_SELF) inotify_rm_watch(FInotify.Get(), FWatch);
                FWatch = -1;
                changed = true;
            } else if (event->wd == FWatch && event->len > 0 && name == event->name) {
                changed = true;
            }
        }
    }
    if (!changed) return;
    LoadRegistryData();
    ArmWatch();
}

// Called with FLock held. Once loaded, a file that vanishes keeps the current set: editors that save
// by moving the old file away would otherwise flip every value to its default for a moment. A file that
// cannot be read keeps it too, and is an error.
void TKordRegistry::LoadRegistryData() {
    const auto previous = Data();
    auto data = std::make_shared<TKordRegistryData>();
    auto& d = *data;
    d.SystemKey = previous->SystemKey;
    TParsedFile file;
    std::string error;
    bool readableByOthers = false;
    if (auto contents = ReadFile(FFileName, error)) {
        d.KeyOpen = true;
        file = ParseKeys(FFileName, contents->Text);
        readableByOthers = ReadableByOthers(contents->Stat);
    } else if (!error.empty()) {
        if (previous->KeyOpen) {
            Trace("Registry file " + FFileName.string() + " cannot be read: " + error, tlError);
            return;
        }
        file.Errors.push_back({"", "Registry file " + FFileName.string() + " cannot be read: " + error, 0});
    } else if (previous->KeyOpen) {
        return;
    }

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
            values.erase(values.find(name));
        };
        for (auto name : {SecretDefaultPassword, SecretSystemKey})
            if (values.contains(name)) secret(name, "\"" + std::string(name) + "\" is a secret");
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
        if (value && std::holds_alternative<std::string>(*value) != IsText(stored)) {
            wrongType(stored.Name, *value,
                      IsText(stored) ? "a text in quotes (\"...\")" : "a dword (dword:00000001)");
            value = nullptr;
        }
        AssignStoredValue(d, stored, value);
    }
    if (!d.WebServerImgPath.ends_with('/')) d.WebServerImgPath += '/';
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
            if (soundFile && ParseDecimalName(name, code)) d.Sounds[code] = *soundFile;
        }
    }
    if (auto it = file.Keys.find(AddressesSubkey); it != file.Keys.end()) {
        for (const auto& [name, value] : it->second) {
            int id = 0;
            if (!ParseDecimalName(name, id)) continue;
            auto text = std::get_if<std::string>(&value);
            std::uint32_t address = 0;
            if (text && ParseIpAddress(*text, address)) {
                d.IpAddresses[id] = *text;
            } else {
                Trace("Incorrect IP Address " + Clip(text ? *text : FormatValue(value)) + ". Ignored",
                      tlInformation);
            }
        }
    }
    d.Values = std::move(values);
    for (auto& [subkey, subkeyValues] : file.Keys)
        if (!subkey.empty()) d.Subkeys.emplace(subkey, std::move(subkeyValues));
    d.Errors = std::move(file.Errors);
    std::stable_sort(d.Errors.begin(), d.Errors.end(),
                     [](const TRegistryError& a, const TRegistryError& b) { return a.Line < b.Line; });
    // Reported once per change of the file, not at every reload of an unchanged one.
    if (d.Errors != previous->Errors)
        for (const auto& e : d.Errors)
            Trace(e.Text, tlError);
    Publish(std::move(data));
}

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

std::vector<std::uint8_t> TKordRegistry::GetBinaryData(std::string_view name) const {
    auto data = Data();
    auto bytes = TValueReader(data->Values).Binary(name);
    return bytes ? *bytes : std::vector<std::uint8_t>();
}

// Called with FLock held.
bool TKordRegistry::WriteValue(std::string_view subkey, std::string_view name, const TRegistryValue& value) {
    while (subkey.starts_with('\\'))
        subkey.remove_prefix(1);
    while (subkey.ends_with('\\'))
        subkey.remove_suffix(1);
    const std::string what = "Registry value \"" + Clip(name) + "\" not written to " + FFileName.string();
    auto text = std::get_if<std::string>(&value);
    if (HasLineBreak(subkey) || HasLineBreak(name) || (text && HasLineBreak(*text))) {
        Trace(what + ": line breaks cannot be stored", tlError);
        return false;
    }
    if (ValueSize(value) > MaxRegistryValueSize || name.size() > MaxRegistryValueSize) {
        Trace(what + ": the value is " + std::to_string(ValueSize(value)) + " bytes long; at most " +
                  std::to_string(MaxRegistryValueSize) + " are stored",
              tlError);
        return false;
    }
    const bool secret =
        subkey.empty() && (SameName(name, SecretDefaultPassword) || SameName(name, SecretSystemKey) ||
                           (SameName(name, DatabaseServerName) && text && HoldsPassword(*text)));
    try {
        auto folder = FFileName.parent_path();
        if (!folder.empty()) std::filesystem::create_directories(folder);
        TWriterLock writers(FFileName);
        std::string error;
        auto contents = ReadFile(FFileName, error);
        // A file that exists but cannot be read is never replaced: its other values would be lost.
        if (!error.empty()) throw EKordRegistry(error);
        if (contents && secret && ReadableByOthers(contents->Stat))
            throw EKordRegistry("the file is readable by others");
        std::string section = KordRegistryKey;
        if (!subkey.empty()) section += "\\" + std::string(subkey);
        auto newText = SetValueInText(contents ? contents->Text : std::string(), section, name, value);
        mode_t mode = contents ? (contents->Stat.st_mode & 07777) : (secret ? 0600 : 0644);
        ReplaceFile(FFileName, newText, mode, contents ? &contents->Stat : nullptr);
    } catch (const std::exception& e) {
        Trace(what + ": " + e.what(), tlError);
        return false;
    }
    LoadRegistryData();
    ArmWatch();
    return true;
}

bool TKordRegistry::SetBoolean(std::string_view subkey, std::string_view name, bool value) {
    std::lock_guard lock(FLock);
    return WriteValue(subkey, name, std::uint32_t(value ? 1 : 0));
}

bool TKordRegistry::SetInteger(std::string_view subkey, std::string_view name, int value) {
    std::lock_guard lock(FLock);
    return WriteValue(subkey, name, static_cast<std::uint32_t>(value));
}

bool TKordRegistry::SetString(std::string_view subkey, std::string_view name, std::string_view value) {
    std::lock_guard lock(FLock);
    return WriteValue(subkey, name, std::string(value));
}

bool TKordRegistry::SetBinaryData(std::string_view subkey, std::string_view name,
                                  std::span<const std::uint8_t> value) {
    std::lock_guard lock(FLock);
    return WriteValue(subkey, name, std::vector<std::uint8_t>(value.begin(), value.end()));
}

// The field first (so this process goes on with the new value even when the file cannot be written),
// then the file.
template <typename TField, typename TValue>
bool TKordRegistry::SetStoredValue(TField TKordRegistryData::*field, std::string_view name,
                                   const TValue& value) {
    std::lock_guard lock(FLock);
    auto current = Data();
    if ((*current).*field == value) return true;
    auto data = std::make_shared<TKordRegistryData>(*current);
    (*data).*field = value;
    Publish(std::move(data));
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
    return SetStoredValue(&TKordRegistryData::HostName, "HostName", std::string(value));
}

bool TKordRegistry::SetSystemGUID(std::string_view text) {
    auto bytes = ParseGuid(text);
    std::lock_guard lock(FLock);
    auto current = Data();
    auto guid = FormatGuid(bytes);
    if (current->SystemGUID == guid) return true;
    auto data = std::make_shared<TKordRegistryData>(*current);
    data->SystemGUID = guid;
    Publish(std::move(data));
    return WriteValue("", "SystemGUID", bytes);
}

bool TKordRegistry::SetSystemKey(const TSystemKey& key) {
    return SetStoredValue(&TKordRegistryData::SystemKey, SecretSystemKey, key);
}

std::string TKordRegistry::GetSoundByCode(int code) const {
    auto data = Data();
    auto it = data->Sounds.find(code);
    return it == data->Sounds.end() ? std::string() : it->second;
}

bool TKordRegistry::SetSoundByCode(int code, std::string_view file) {
    std::lock_guard lock(FLock);
    auto current = Data();
    auto it = current->Sounds.find(code);
    if (it != current->Sounds.end() ? it->second == file : file.empty()) return true;
    auto data = std::make_shared<TKordRegistryData>(*current);
    data->Sounds[code] = file;
    Publish(std::move(data));
    return WriteValue(SoundsSubkey, std::to_string(code), std::string(file));
}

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
    return a.size() - i < b.size() - j;
}

} // namespace

std::filesystem::path TKordRegistry::GetSecretKeyFileName() const {
    if (const char* file = std::getenv("KORD_SECRET_KEY_FILE"); file && *file) return file;
    // Beside the registry file, not in the data folder: that one falls back to a folder of each user,
    // while every program of the installation reads this registry file.
    return FFileName.parent_path() / "secret.key";
}

std::shared_ptr<const TSecretBox> TKordRegistry::GetSecretBox(bool createWhenMissing) {
    const std::filesystem::path file = GetSecretKeyFileName();
    std::lock_guard<std::mutex> lock(FSecretLock);
    if (!FSecretBox || FSecretBox->GetKeyFile() != file)
        FSecretBox = std::make_shared<const TSecretBox>(file, createWhenMissing ? TMissingKeyFile::Create
                                                                                : TMissingKeyFile::Refuse);
    return FSecretBox;
}

std::string SealSecret(std::string_view plain) {
    if (plain.empty()) return {};
    return KordRegistry().GetSecretBox()->Seal(plain);
}

std::string SealFirstSecret(std::string_view plain) {
    if (plain.empty()) return {};
    return KordRegistry().GetSecretBox(true)->Seal(plain);
}

std::string OpenSecret(std::string_view sealed) {
    if (sealed.empty()) return {};
    return KordRegistry().GetSecretBox()->Open(sealed);
}

TKordRegistry& KordRegistry() {
    static TKordRegistry& registry = CreateKordRegistry();
    return registry;
}

std::vector<std::string> SerialPortNames(const std::filesystem::path& devFolder) {
    std::vector<std::string> names;
    std::error_code ec;
    for (const auto& entry : std::filesystem::directory_iterator(devFolder, ec)) {
        auto name = entry.path().filename().string();
        for (std::string_view prefix : {"ttyS", "ttyUSB", "ttyACM"}) {
            if (name.starts_with(prefix) && !entry.is_directory(ec)) {
                names.push_back(entry.path().string());
                break;
            }
        }
    }
    std::sort(names.begin(), names.end(), NaturalLess);
    return names;
}

} // namespace kord
