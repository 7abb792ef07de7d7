/*
 * Serves settings from a text file of sections and typed values, as immutable sets that readers
 * share by pointer. A load parses the file into keys, fills the typed fields and publishes the
 * complete new set under FDataLock. Loads and writes are serialised by FLock, which is taken
 * before FDataLock; the internal helpers that load, write or arm the watch expect it to be held
 * already. The typed setters publish a changed copy first and then rewrite the file, whereas the
 * general ones write the file and rely on the reload that follows. An inotify watch on the file's
 * folder brings in changes made by other processes.
 */
#include "core/settings/KordRegistry.h"

#include "core/database/base/OBCommon.h"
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
#include <optional>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <type_traits>
#include <unistd.h>

namespace kord {

namespace {

constexpr std::string_view SecretDefaultPassword = "DefaultPassword";
constexpr std::string_view SecretSystemKey = "SystemKey";
constexpr std::string_view SoundsSubkey = "Sounds";
constexpr std::string_view AddressesSubkey = "KordEthDrv";

// Independent of the locale; bytes outside A to Z, including those of UTF-8 letters, stay as they
// are.
char LowerAscii(char c) {
    return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}

// The sizes are compared first because this form of std::equal assumes b is at least as long as a.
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

// The code is written as eight hex digits, so errno 24 appears as 00000018.
void TraceNotificationOff(int error) {
    char code[16];
    std::snprintf(code, sizeof code, "%.8x", static_cast<unsigned>(error));
    Trace(std::string("Registry notification is off. Code = ") + code, tlInformation);
}

// Succeeds only if the number fills the whole text and fits the type. After "12a" the value
// already holds 12 although the result is false, so callers must test the result before using it.
template <typename TInt>
bool ParseWhole(std::string_view text, TInt& value, int base = 10) {
    if (text.empty()) return false;
    auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value, base);
    return ec == std::errc() && end == text.data() + text.size();
}

// True for an empty text too; callers that need at least one digit depend on ParseWhole refusing
// it.
bool IsHexDigits(std::string_view text) {
    return std::all_of(text.begin(), text.end(),
                       [](char c) { return std::isxdigit(static_cast<unsigned char>(c)); });
}

// ---- The file format ------------------------------------------------------------------------------

// One logical entry of the file; a hex value may continue over several physical lines ending in "\".
struct TEntry {
    // An entry starts as ekBad and gets another kind only once its line has been understood, so an
    // early return in the parser leaves it bad.
    enum TKind {
        ekBlank,
        ekComment,
        ekSection,
        ekValue,
        ekBad
    } Kind = ekBad;
    // Zero-based physical lines, both inclusive; SetValueInText uses them to replace a value that
    // spans several lines.
    std::size_t FirstLine = 0, LastLine = 0;
    std::string Section; // ekSection: the full key path
    std::string Name;    // ekValue; "" for the default value "@"
    TRegistryValue Value;
};

// The results are views into text, which must outlive them. A final line feed adds no empty line:
// "a\nb\n" gives two lines. A carriage return stays in its line, so untouched lines can be written
// back with it.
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
            // Leaves s just behind the closing quote, where the caller goes on with "=" or checks
            // that nothing follows.
            s.remove_prefix(i + 1);
            return true;
        }
        // A backslash before another character is kept as it is, so an unescaped "C:\temp" still
        // reads as C:\temp.
        if (c == '\\' && i + 1 < s.size() && (s[i + 1] == '"' || s[i + 1] == '\\')) c = s[++i];
        out += c;
    }
    // No closing quote: s is unchanged, but out already holds the text read so far.
    return false;
}

// Recognises a quoted text, "dword:" and "hex:". Other prefixes, such as "hex(2):", give false,
// and the entry is then reported and ignored on loading.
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
        // At most eight digits are accepted, leading zeros included: "dword:1f" gives 31, while
        // nine digits are refused even if the number would fit.
        if (digits.size() > 8 || !IsHexDigits(digits) || !ParseWhole(digits, number, 16)) return false;
        value = number;
        return true;
    }
    if (StartsWithName(s, "hex:")) {
        std::vector<std::uint8_t> bytes;
        auto rest = s.substr(4);
        // An empty list is a valid value of no bytes; the loop below would refuse its empty first
        // item.
        if (StrTrim(rest).empty()) {
            value = std::move(bytes);
            return true;
        }
        while (true) {
            auto comma = rest.find(',');
            auto item = StrTrim(rest.substr(0, comma));
            std::uint8_t byte = 0;
            // "0a,ff" gives the bytes 10 and 255. A trailing comma leaves an empty last item,
            // which ParseWhole refuses, so the whole value is bad.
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

void ParseLogicalLine(std::string_view line, TEntry& entry) {
    line = StrTrim(line);
    if (line.empty()) {
        entry.Kind = TEntry::ekBlank;
    } else if (line.front() == ';' || line.front() == '#') {
        entry.Kind = TEntry::ekComment;
    } else if (line.front() == '[' && line.back() == ']') {
        entry.Kind = TEntry::ekSection;
        // A line that begins with "[" and ends with "]" has at least two characters, so the
        // subtraction cannot wrap; "[]" gives an empty path.
        entry.Section = StrTrim(line.substr(1, line.size() - 2));
    } else if (line.front() == '"' || line.front() == '@') {
        if (line.front() == '@') {
            // The default value is held under the empty name, which FormatValueLine turns back
            // into "@".
            entry.Name.clear();
            line.remove_prefix(1);
        } else if (!ParseQuoted(line, entry.Name)) {
            return;
        }
        line = StrTrim(line);
        if (line.empty() || line.front() != '=') return;
        if (ParseValue(StrTrim(line.substr(1)), entry.Value)) entry.Kind = TEntry::ekValue;
    }
}

std::vector<TEntry> ParseRegistryText(const std::vector<std::string_view>& lines) {
    std::vector<TEntry> entries;
    for (std::size_t i = 0; i < lines.size(); ++i) {
        TEntry entry;
        entry.FirstLine = i;
        std::string logical(StrTrim(lines[i]));
        // A comment is never continued; one ending in a backslash would otherwise swallow the
        // value or section on the next line.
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
    // The size test comes first so that the index of the separator is valid. For a key K,
    // "K\Sounds" gives "Sounds", while "K\" and "KX" are treated as other keys.
    if (section.size() > key.size() + 1 && StartsWithName(section, key) && section[key.size()] == '\\')
        return std::string(section.substr(key.size() + 1));
    return std::nullopt;
}

// The counterpart of ParseQuoted: exactly the two characters it unescapes are escaped here, so a
// text comes back unchanged.
std::string Quote(std::string_view text) {
    std::string out = "\"";
    for (char c : text) {
        if (c == '"' || c == '\\') out += '\\';
        out += c;
    }
    return out + '"';
}

// Writes the forms ParseValue reads: 31 becomes dword:0000001f, and the bytes 1 and 255 become
// hex:01,ff. Bytes go on one line however many there are. The buffer holds the longest number
// form, 14 characters and the terminator.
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
    // The replace pair marks the last occurrence of the value in any matching section. insertAfter
    // is the line a new value would follow and is used only when nothing is replaced.
    std::optional<std::size_t> replaceFirst, replaceLast, insertAfter;
    bool inSection = false, sectionSeen = false;
    for (const auto& entry : entries) {
        if (entry.Kind == TEntry::ekSection) {
            inSection = SameName(entry.Section, section);
            // The header line is the insertion point until a value follows, so a section without
            // values still receives its first one.
            if (inSection && !sectionSeen) insertAfter = entry.LastLine;
            // Set when another section begins after the first match. From then on insertAfter
            // stays fixed, but a repeated section is still searched for the value to replace.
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
        // The new line takes the place of the first physical line and the others are dropped;
        // leftover continuation lines of an old hex value would otherwise be read as bad entries.
        if (replaceFirst && i >= *replaceFirst && i <= *replaceLast) {
            if (i == *replaceFirst) append(valueLine);
            continue;
        }
        append(lines[i]);
        if (!replaceFirst && insertAfter && i == *insertAfter) append(valueLine);
    }
    if (!replaceFirst && !insertAfter) {
        // A blank line separates the new section from what precedes it, unless the text already
        // ends in one. A non-empty out means that lines is not empty, so back() is valid.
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
    int fd = open(fileName.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        if (errno != ENOENT) error = ErrnoText(errno);
        return std::nullopt;
    }
    TFileContents contents;
    // Taken from the open descriptor rather than the path, so the mode belongs to the very file
    // being read even if another one is renamed over it meanwhile.
    if (fstat(fd, &contents.Stat) != 0) {
        // The text is made before close, which may change errno.
        error = ErrnoText(errno);
        close(fd);
        return std::nullopt;
    }
    char buffer[8192];
    for (;;) {
        ssize_t count = read(fd, buffer, sizeof buffer);
        if (count < 0 && errno == EINTR) continue;
        if (count < 0) {
            error = ErrnoText(errno);
            close(fd);
            return std::nullopt;
        }
        if (count == 0) break;
        contents.Text.append(buffer, static_cast<std::size_t>(count));
    }
    close(fd);
    // A UTF-8 byte-order mark would become part of the first line, and a section header there
    // would no longer begin with "[". It is also absent when the text is written back.
    if (contents.Text.starts_with("\xEF\xBB\xBF")) contents.Text.erase(0, 3);
    return contents;
}

bool ReadableByOthers(const struct stat& st) {
    return (st.st_mode & (S_IRGRP | S_IROTH)) != 0;
}

// Replaces the file by a complete new one so that no reader, in this process or another, ever reads a
// half-written file. Throws EKordRegistry.
void ReplaceFile(const std::filesystem::path& fileName, const std::string& text, mode_t mode,
                 const struct stat* previous) {
    auto folder = fileName.parent_path();
    if (folder.empty()) folder = ".";
    // The temporary file lies in the same folder because rename cannot move a file across file
    // systems. The leading dot and the random suffix give it a name that the folder watch does not
    // take for the registry file.
    std::string temporary = (folder / ("." + fileName.filename().string() + ".XXXXXX")).string();
    int fd = mkostemp(temporary.data(), O_CLOEXEC);
    if (fd < 0) throw EKordRegistry(ErrnoText(errno));
    // The error comes in as an argument, so it was read from errno before close and unlink could
    // change it.
    auto fail = [&](int error) {
        close(fd);
        unlink(temporary.c_str());
        throw EKordRegistry(ErrnoText(error));
    };
    // The mode is set before anything is written, so a secret is never readable by others.
    if (fchmod(fd, mode) != 0) fail(errno);
    if (previous && (previous->st_uid != geteuid() || previous->st_gid != getegid())) {
        // Keeping the owner works for root; anyone else keeps the file under their own name.
        [[maybe_unused]] int ignored = fchown(fd, previous->st_uid, previous->st_gid);
    }
    std::size_t written = 0;
    while (written < text.size()) {
        ssize_t count = write(fd, text.data() + written, text.size() - written);
        if (count < 0 && errno == EINTR) continue;
        if (count < 0) fail(errno);
        // write may take only part of the data; the loop goes on from where it stopped.
        written += static_cast<std::size_t>(count);
    }
    // The contents must reach the disk before the rename; otherwise a power failure could leave
    // the final name on an empty or partial file.
    if (fsync(fd) != 0) fail(errno);
    // fail is not used here because it would close the descriptor a second time, and by then the
    // number might belong to another thread's file.
    if (close(fd) != 0) {
        int error = errno;
        unlink(temporary.c_str());
        throw EKordRegistry(ErrnoText(error));
    }
    if (rename(temporary.c_str(), fileName.c_str()) != 0) {
        int error = errno;
        unlink(temporary.c_str());
        throw EKordRegistry(ErrnoText(error));
    }
    // The rename itself becomes durable with the folder.
    if (int dir = open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC); dir >= 0) {
        // The result is not checked, since the new file is already in place and there is nothing
        // left to undo.
        fsync(dir);
        close(dir);
    }
}

bool HasLineBreak(std::string_view text) {
    // The explicit length 3 keeps the null character in the search set; taken as a plain C string,
    // the set would end before it.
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

// Needs at least 16 bytes, which callers must make sure of. The first three groups are stored low
// byte first, so bytes 78 56 34 12 print as 12345678. The text is 38 characters and fits the
// buffer with its terminator.
std::string FormatGuid(const std::vector<std::uint8_t>& b) {
    char text[40];
    std::snprintf(text, sizeof text, "{%02X%02X%02X%02X-%02X%02X-%02X%02X-%02X%02X-%02X%02X%02X%02X%02X%02X}",
                  b[3], b[2], b[1], b[0], b[5], b[4], b[7], b[6], b[8], b[9], b[10], b[11], b[12], b[13],
                  b[14], b[15]);
    return text;
}

// The 16 bytes of a GUID in braces, in the usual layout: the first three groups little-endian.
std::vector<std::uint8_t> ParseGuid(std::string_view text) {
    auto invalid = [&] { return EKordRegistry("'" + std::string(text) + "' is not a valid GUID value"); };
    // 38 is 32 hex digits, four hyphens and two braces; checking the length first makes the fixed
    // positions below valid.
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
    // Reverses what FormatGuid does, so parsing and formatting again gives the same GUID in upper
    // case.
    std::reverse(bytes.begin(), bytes.begin() + 4);
    std::reverse(bytes.begin() + 4, bytes.begin() + 6);
    std::reverse(bytes.begin() + 6, bytes.begin() + 8);
    return bytes;
}

// A value stored with another type counts as absent and gives the default, so a port written as a
// quoted text is not converted. The reader only refers to the values, so whoever uses it must keep
// their set alive.
class TValueReader {
public:
    explicit TValueReader(const TRegistryValues& values) : FValues(values) {}

    bool Boolean(std::string_view name, bool defaultValue) const {
        auto number = Find<std::uint32_t>(name);
        return number ? *number != 0 : defaultValue;
    }
    int Integer(std::string_view name, int defaultValue) const {
        auto number = Find<std::uint32_t>(name);
        // dword:ffffffff reads as -1, the reverse of the conversion made when an integer is
        // written.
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

TRegistryKeys ParseKeys(const std::filesystem::path& fileName, std::string_view text) {
    TRegistryKeys keys;
    auto lines = SplitLines(text);
    TRegistryValues* current = nullptr;
    for (auto& entry : ParseRegistryText(lines)) {
        switch (entry.Kind) {
        case TEntry::ekSection: {
            auto subkey = SubkeyOfSection(entry.Section);
            // The pointer stays valid while further keys are added, because std::map does not move
            // its elements. It is null for other keys and before the first section, and their
            // values are dropped.
            current = subkey ? &keys[*subkey] : nullptr;
            break;
        }
        case TEntry::ekValue:
            // A later occurrence wins, even from a repeated section; SetValueInText replaces the
            // last one for the same reason.
            if (current) current->insert_or_assign(std::move(entry.Name), std::move(entry.Value));
            break;
        case TEntry::ekBad:
            // FirstLine counts from zero, whereas the message counts lines as an editor does.
            Trace("Registry file " + fileName.string() + " line " + std::to_string(entry.FirstLine + 1) +
                      " not understood. Ignored",
                  tlInformation);
            break;
        default:
            break;
        }
    }
    return keys;
}

} // namespace

// Uses the same folding as SameName, so two names are equivalent in the maps exactly when SameName
// finds them equal.
bool TRegistryNameLess::operator()(std::string_view a, std::string_view b) const {
    return std::lexicographical_compare(a.begin(), a.end(), b.begin(), b.end(),
                                        [](char x, char y) { return LowerAscii(x) < LowerAscii(y); });
}

std::filesystem::path DefaultKordRegistryFileName() {
    // A non-empty variable wins even if its file does not exist yet. The system file counts only
    // if it exists, then come the user's configuration folders, and the system path is the last
    // resort when neither variable is usable.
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
    // Must be non-blocking: KordKeyChanged reads until nothing is left, and a blocking read would
    // then hold up the reactor thread with FLock taken.
    FInotify = inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
    if (FInotify < 0) TraceNotificationOff(errno);
    try {
        if (FInotify >= 0) {
            FReaction = std::make_unique<TEventReaction>(
                TReactor::GetInstance(), [this] { KordKeyChanged(); }, FInotify);
            FReaction->SetActive(true);
        }
        OpenKordKey();
    } catch (...) {
        // The destructor does not run for a constructor that throws, so the reaction and then its
        // descriptor are released here.
        FReaction.reset();
        if (FInotify >= 0) close(FInotify);
        throw;
    }
}

TKordRegistry::~TKordRegistry() {
    // Waits for a reload that runs now on the reactor thread.
    FReaction.reset();
    // Only after the reaction is gone, since its handler reads from this descriptor.
    if (FInotify >= 0) close(FInotify);
}

// The returned pointer keeps its set alive and unchanged while later sets are published. Values
// that must belong together should be read through one such pointer, as two calls may return
// different sets.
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
    // Does nothing while a watch exists, so each load and write can simply call it to restore a
    // lost one.
    if (FInotify < 0 || FWatch >= 0) return;
    auto folder = FFileName.parent_path();
    if (folder.empty()) folder = ".";
    // The folder, not the file: editors and our own writer replace the file by renaming a new one over
    // it, and a file created later by another process must be seen too.
    FWatch = inotify_add_watch(FInotify, folder.c_str(),
                               IN_CLOSE_WRITE | IN_MOVED_TO | IN_ATTRIB | IN_MOVE_SELF | IN_ONLYDIR);
    // A missing folder is not reported, because WriteValue creates it and then calls this again.
    if (FWatch < 0 && errno != ENOENT) TraceNotificationOff(errno);
}

// On the reactor thread.
void TKordRegistry::KordKeyChanged() {
    std::lock_guard lock(FLock);
    const std::string name = FFileName.filename().string();
    bool changed = false;
    // Aligned because the bytes are read in place as inotify_event structures.
    alignas(inotify_event) char buffer[4096];
    for (;;) {
        ssize_t count = read(FInotify, buffer, sizeof buffer);
        if (count < 0 && errno == EINTR) continue;
        // Normally the end of the queue, reported as an error by the non-blocking descriptor.
        // Reading everything first turns a burst of events into one reload.
        if (count <= 0) break;
        for (char* p = buffer; p < buffer + count;) {
            auto* event = reinterpret_cast<inotify_event*>(p);
            // Events differ in length: the name follows the fixed part, and len includes its
            // padding.
            p += sizeof(inotify_event) + event->len;
            if (event->mask & IN_Q_OVERFLOW) {
                // The queue overflowed and events were lost, so the file is assumed to be among
                // them.
                changed = true;
            } else if (event->wd == FWatch && (event->mask & (IN_IGNORED | IN_MOVE_SELF))) {
                // The folder went away or moved: watch it again when it is back (at the latest when we
                // write the file ourselves).
                if (event->mask & IN_MOVE_SELF) inotify_rm_watch(FInotify, FWatch);
                // With FWatch at -1, the IN_IGNORED event that follows the removal of the watch no
                // longer matches and is skipped.
                FWatch = -1;
                changed = true;
            } else if (event->wd == FWatch && event->len > 0 && name == event->name) {
                // Only the file's own name counts, so the temporary files that ReplaceFile creates
                // beside it cause no reload.
                changed = true;
            }
        }
    }
    if (!changed) return;
    LoadRegistryData();
    ArmWatch();
}

// Called with FLock held. Once loaded, a file that vanishes or cannot be read keeps the current set:
// editors that save by moving the old file away would otherwise flip every value to its default for a
// moment.
void TKordRegistry::LoadRegistryData() {
    const auto previous = Data();
    auto data = std::make_shared<TKordRegistryData>();
    // Unlike the other fields, the system key is carried over: if the file holds no usable key,
    // the one in use stays instead of falling back to a default.
    data->SystemKey = previous->SystemKey;
    TRegistryKeys keys;
    std::string error;
    if (auto contents = ReadFile(FFileName, error)) {
        data->KeyOpen = true;
        keys = ParseKeys(FFileName, contents->Text);
        // Creates an empty set when the file has no section for the key itself, so the steps below
        // need no special case.
        auto& values = keys[""];
        if (ReadableByOthers(contents->Stat)) {
            std::string ignored;
            for (auto secret : {SecretDefaultPassword, SecretSystemKey}) {
                auto it = values.find(secret);
                if (it == values.end()) continue;
                // Removed from the values themselves, so that neither the typed fields below nor
                // the getters by name can return them.
                values.erase(it);
                ignored += (ignored.empty() ? "" : ", ") + std::string(secret);
            }
            if (!ignored.empty())
                Trace("Registry file " + FFileName.string() + ": " + ignored +
                          " ignored because the file is readable by others",
                      tlInformation);
        }
    } else {
        if (!error.empty())
            Trace("Registry file " + FFileName.string() + " cannot be read: " + error, tlError);
        // While no earlier load has set KeyOpen, execution goes on with no keys at all and
        // publishes the defaults.
        if (previous->KeyOpen) return;
    }

    auto& d = *data;
    d.Values = std::move(keys[""]);
    // Copied rather than moved, because the sounds and addresses are still read from keys further
    // down. The key's own values, just moved out, are skipped.
    for (auto& [subkey, values] : keys)
        if (!subkey.empty()) d.Subkeys.emplace(subkey, values);
    TValueReader r(d.Values);
    d.NotifierDisabled = r.Boolean("NotifierDisabled", true);
    // A negative number becomes 0.
    d.DatabasePollTimeoutInSeconds = std::max(0, r.Integer("DatabasePollTimeoutInSeconds", 1));
    d.DatabaseServer = r.String("DatabaseServer", "");
    d.RemoteServer = r.String("RemoteServer", "");
    d.DisableDuplicatedEventsInsertion = r.Boolean("DisableDuplicatedEventsInsertion", true);
    d.EnableDuplicatedEventsSelection = r.Boolean("EnableDuplicatedEventsSelection", false);
    d.RegistrySoundEnabled = r.Boolean("RegistrySoundEnabled", false);
    d.DefaultLogin = r.String("DefaultLogin", "");
    d.DefaultPassword = r.String(SecretDefaultPassword, "");
    d.DebugWindow = r.Boolean("DebugWindow", false);
    d.SamePersonEventTimeoutSeconds = r.Integer("SamePersonEventTimeoutSeconds", 0);
    d.HostName = r.String("HostName", "");
    // A value of any size other than 16 bytes is ignored, since FormatGuid reads exactly that
    // many.
    if (auto guid = r.Binary("SystemGUID"); guid && guid->size() == 16) d.SystemGUID = FormatGuid(*guid);
    if (auto key = r.Binary(SecretSystemKey); key && key->size() == d.SystemKey.size())
        std::copy(key->begin(), key->end(), d.SystemKey.begin());
    d.EnableGlobalAntipassback = r.Boolean("EnableGlobalAntipassback", false);
    d.LastIntervalIncluded = r.Boolean("LastIntervalIncluded", false);
    // Limited before the cast, so a number outside the range gives uipmNone or uipmSmart and not
    // an undeclared mode.
    d.WTUndefinedIntervalProcessingMode = static_cast<TWTUndefinedIntervalProcessingMode>(
        std::clamp(r.Integer("WTUndefinedIntervalProcessingMode", 0), int(uipmNone), int(uipmSmart)));
    d.HideAttendanceFinishAtEndOfPeriod = r.Boolean("HideAttendanceFinishAtEndOfPeriod", false);
    d.TimeoutMultiplier = r.Integer("TimeoutMultiplier", 1);
    d.TimeoutDivisor = r.Integer("TimeoutDivisor", 1);
    d.WatchDogTimeout = r.Integer("WatchDogTimeout", 0);
    d.SaveEEPROMBackupEnabled = r.Boolean("SaveEEPROMBackupEnabled", false);
    d.SaveMapAndAccessEnabled = r.Boolean("SaveMapAndAccessEnabled", false);
    d.QhxConnectionManagerDebugLevel = r.Integer("QhxConnectionManagerDebugLevel", 0);
    d.PinetronDvrDebugLevel = r.Integer("PinetronDvrDebugLevel", 0);
    d.DahuaDvrDebugLevel = r.Integer("DahuaDvrDebugLevel", 0);
    d.HikvisionDvrDebugLevel = r.Integer("HikvisionDvrDebugLevel", 0);
    d.TecsarDvrDebugLevel = r.Integer("TecsarDvrDebugLevel", 0);
    d.RCIDvrDebugLevel = r.Integer("RCIDvrDebugLevel", 0);
    d.NotificationManagerDebugLevel = r.Integer("NotificationManagerDebugLevel", 0);
    d.BitmapPixelFormat = r.Integer("BitmapPixelFormat", 0);
    d.PrintBadgeAsGraphicsEnabled = r.Boolean("PrintBadgeAsGraphicsEnabled", false);
    d.PrintTextAsGraphicsEnabled = r.Boolean("PrintTextAsGraphicsEnabled", false);
    d.FullSoundEnabled = r.Boolean("FullSoundEnabled", false);
    d.AddCardDefaultAction = r.Integer("AddCardDefaultAction", 0);
    d.MaximalPhysicalId = std::clamp(r.Integer("MaximalPhysicalId", 63), 0, 63);
    d.GetEepromEnabled = r.Boolean("GetEepromEnabled", true);
    d.GetFramEnabled = r.Boolean("GetFramEnabled", false);
    d.GetRamEnabled = r.Boolean("GetRamEnabled", false);
    d.CsvDelimiter = r.String("CsvDelimiter", ",");
    // A folder that always ends with a separator, so file names can be appended directly.
    d.WebServerImgPath = r.String("WebServerImgPath", "");
    if (!d.WebServerImgPath.ends_with('/')) d.WebServerImgPath += '/';
    d.WebServerImgUrl = r.String("WebServerImgUrl", "");
    d.GroupName = r.String("GroupName", GetApplicationUsersGroupFullName());
    d.PersonnelTxtDelimiter = r.String("PersonnelTxtDelimiter", "\t");
    // 500 in the file becomes 200, and 0 becomes 10.
    d.FontSizeCorrectionPercent = std::clamp(r.Integer("FontSizeCorrectionPercent", 100), 10, 200);
    d.AccessDescriptionEnabled = r.Boolean("AccessDescriptionEnabled", false);
    d.DevLineDebugEnabled = r.Boolean("DevLineDebugEnabled", false);
    d.SerialDeviceEnabled = r.Boolean("SerialDeviceEnabled", false);
    d.TcpEnabled = r.Boolean("TcpEnabled", false);
    d.PhotoverificationBackgroundAsEvent = r.Boolean("PhotoverificationBackgroundAsEvent", false);
    d.PhotoverificationBackgroundHighlight =
        std::clamp(r.Integer("PhotoverificationBackgroundHighlight", 1), 0, 100);
    d.WTDReportAttendanceSecondsEnabled = r.Boolean("WTDReportAttendanceSecondsEnabled", false);
    d.WorktimeDetailReportMaskedDeviations = r.Integer("WorktimeDetailReportMaskedDeviations", 0);
    d.LocalReaderOfflineIndication = r.Integer("LocalReaderOfflineIndication", 8192);
    d.LocalReaderOnlineIndication = r.Integer("LocalReaderOnlineIndication", 32768);
    d.LocalReaderPort = r.Integer("LocalReaderPort", 0);
    d.EventWindowLastDays = r.Integer("EventWindowLastDays", 0);

    if (auto it = keys.find(SoundsSubkey); it != keys.end()) {
        for (const auto& [name, value] : it->second) {
            int code = 0;
            auto file = std::get_if<std::string>(&value);
            // Names that are not whole numbers are skipped. "05" and "5" both mean code 5, and the
            // later one in name order, "5", wins.
            if (file && ParseDecimalName(name, code)) d.Sounds[code] = *file;
        }
    }
    if (auto it = keys.find(AddressesSubkey); it != keys.end()) {
        for (const auto& [name, value] : it->second) {
            int id = 0;
            if (!ParseDecimalName(name, id)) continue;
            auto text = std::get_if<std::string>(&value);
            std::uint32_t address = 0;
            if (text && ParseIpAddress(*text, address)) {
                // The text is kept as written; GetIpAddressByPhysicalId parses it again on each
                // call.
                d.IpAddresses[id] = *text;
            } else {
                char message[512];
                // A value that is not a text is shown in its file form, such as dword:0000001f.
                // The temporary string lives until the call ends, so its pointer is valid here,
                // and snprintf cuts whatever exceeds the buffer.
                std::snprintf(message, sizeof message, "Incorrect IP Address %s. Ignored",
                              text ? text->c_str() : FormatValue(value).c_str());
                Trace(message, tlInformation);
            }
        }
    }
    // Published only now that all fields are filled, so no reader sees a half-loaded set.
    Publish(std::move(data));
}

bool TKordRegistry::GetBoolean(std::string_view name, bool defaultValue) const {
    // The local pointer is needed: the reader only refers to the values, and a reload on another
    // thread could otherwise free them during the lookup.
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
    // Outer backslashes are dropped, so "\Sounds\" finds "Sounds". The key's own values are not
    // reached through an empty subkey, because loading leaves them out of Subkeys. The returned
    // pointer is valid only while the caller holds the set.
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
    // A missing value, one of another type and a stored empty one all give an empty result.
    auto bytes = TValueReader(data->Values).Binary(name);
    return bytes ? *bytes : std::vector<std::uint8_t>();
}

// Called with FLock held.
bool TKordRegistry::WriteValue(std::string_view subkey, std::string_view name, const TRegistryValue& value) {
    // Trimmed as in FindSubkey, so a value can be read back under the subkey spelling used to
    // write it.
    while (subkey.starts_with('\\'))
        subkey.remove_prefix(1);
    while (subkey.ends_with('\\'))
        subkey.remove_suffix(1);
    // The message names the value but leaves out its content, which may be a password or key.
    const std::string what =
        "Registry value \"" + std::string(name) + "\" not written to " + FFileName.string();
    auto text = std::get_if<std::string>(&value);
    if (HasLineBreak(subkey) || HasLineBreak(name) || (text && HasLineBreak(*text))) {
        Trace(what + ": line breaks cannot be stored", tlError);
        return false;
    }
    // Only these two names directly under the key are treated as secrets, the same ones that
    // loading discards from a file others can read.
    const bool secret =
        subkey.empty() && (SameName(name, SecretDefaultPassword) || SameName(name, SecretSystemKey));
    try {
        auto folder = FFileName.parent_path();
        if (!folder.empty()) std::filesystem::create_directories(folder);
        std::string error;
        // The file is read afresh instead of being rebuilt from the published set, so comments,
        // foreign sections and changes other processes have made since the last load are kept.
        auto contents = ReadFile(FFileName, error);
        // A file that exists but cannot be read is never replaced: its other values would be lost.
        if (!error.empty()) throw EKordRegistry(error);
        // Loading would discard the secret from such a file anyway, so it is not written there.
        if (contents && secret && ReadableByOthers(contents->Stat))
            throw EKordRegistry("the file is readable by others");
        std::string section = KordRegistryKey;
        if (!subkey.empty()) section += "\\" + std::string(subkey);
        auto newText = SetValueInText(contents ? contents->Text : std::string(), section, name, value);
        // An existing file keeps its permissions; one created for a secret is readable by its
        // owner alone, so that the next load accepts it.
        mode_t mode = contents ? (contents->Stat.st_mode & 07777) : (secret ? 0600 : 0644);
        ReplaceFile(FFileName, newText, mode, contents ? &contents->Stat : nullptr);
    } catch (const std::exception& e) {
        Trace(what + ": " + e.what(), tlError);
        return false;
    }
    // Reloaded at once, so the caller finds the new value on return without waiting for the watch
    // to report the change.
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
    // A negative number is stored as its 32-bit pattern: -1 becomes dword:ffffffff and reads back
    // as -1.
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
void TKordRegistry::SetStoredValue(TField TKordRegistryData::*field, std::string_view name,
                                   const TValue& value) {
    std::lock_guard lock(FLock);
    auto current = Data();
    // An unchanged value does not touch the file, so setting a field to the default it already has
    // does not add it there.
    if ((*current).*field == value) return;
    // Changed in a copy, because readers may still hold the published set.
    auto data = std::make_shared<TKordRegistryData>(*current);
    (*data).*field = value;
    Publish(std::move(data));
    // The field's type picks the stored form: bool and int become a dword, std::string a text, and
    // the rest bytes. Only the chosen branch is compiled, which it must be, since an int has no
    // begin().
    if constexpr (std::is_same_v<TField, bool>)
        WriteValue("", name, std::uint32_t(value ? 1 : 0));
    else if constexpr (std::is_same_v<TField, int>)
        WriteValue("", name, static_cast<std::uint32_t>(value));
    else if constexpr (std::is_same_v<TField, std::string>)
        WriteValue("", name, std::string(value));
    else
        WriteValue("", name, std::vector<std::uint8_t>(value.begin(), value.end()));
}

void TKordRegistry::SetAddCardDefaultAction(int value) {
    SetStoredValue(&TKordRegistryData::AddCardDefaultAction, "AddCardDefaultAction", value);
}

void TKordRegistry::SetEventWindowLastDays(int value) {
    SetStoredValue(&TKordRegistryData::EventWindowLastDays, "EventWindowLastDays", value);
}

void TKordRegistry::SetLocalReaderPort(int value) {
    SetStoredValue(&TKordRegistryData::LocalReaderPort, "LocalReaderPort", value);
}

void TKordRegistry::SetLocalReaderOfflineIndication(int value) {
    SetStoredValue(&TKordRegistryData::LocalReaderOfflineIndication, "LocalReaderOfflineIndication", value);
}

void TKordRegistry::SetLocalReaderOnlineIndication(int value) {
    SetStoredValue(&TKordRegistryData::LocalReaderOnlineIndication, "LocalReaderOnlineIndication", value);
}

void TKordRegistry::SetSoundsEnabled(bool value) {
    SetStoredValue(&TKordRegistryData::RegistrySoundEnabled, "RegistrySoundEnabled", value);
}

void TKordRegistry::SetHostName(std::string_view value) {
    SetStoredValue(&TKordRegistryData::HostName, "HostName", std::string(value));
}

void TKordRegistry::SetSystemGUID(std::string_view text) {
    // Parsed before anything is locked or changed, so a malformed text raises EKordRegistry and
    // leaves the field and the file as they were.
    auto bytes = ParseGuid(text);
    std::lock_guard lock(FLock);
    auto current = Data();
    // Comparing the formatted text makes lower-case input equal to the same stored GUID.
    // SetStoredValue does not fit here, because the field holds text while the file holds the 16
    // bytes.
    auto guid = FormatGuid(bytes);
    if (current->SystemGUID == guid) return;
    auto data = std::make_shared<TKordRegistryData>(*current);
    data->SystemGUID = guid;
    Publish(std::move(data));
    WriteValue("", "SystemGUID", bytes);
}

void TKordRegistry::SetSystemKey(const TSystemKey& key) {
    // If the file cannot take the key, the new one stays in use in this process, and later loads
    // carry it over unless the file supplies a usable key.
    SetStoredValue(&TKordRegistryData::SystemKey, SecretSystemKey, key);
}

std::string TKordRegistry::GetSoundByCode(int code) const {
    auto data = Data();
    auto it = data->Sounds.find(code);
    return it == data->Sounds.end() ? std::string() : it->second;
}

void TKordRegistry::SetSoundByCode(int code, std::string_view file) {
    std::lock_guard lock(FLock);
    auto current = Data();
    auto it = current->Sounds.find(code);
    // A missing entry counts as an empty name, so clearing an unset sound does nothing. Clearing
    // an existing one stores an empty text and does not remove the entry.
    if (it != current->Sounds.end() ? it->second == file : file.empty()) return;
    auto data = std::make_shared<TKordRegistryData>(*current);
    data->Sounds[code] = file;
    Publish(std::move(data));
    WriteValue(SoundsSubkey, std::to_string(code), std::string(file));
}

std::uint32_t TKordRegistry::GetIpAddressByPhysicalId(int id) const {
    auto text = GetIpAddressStrByPhysicalId(id);
    std::uint32_t address = 0;
    // An unknown id gives an empty text, which does not parse, and so the same 0xFFFFFFFF as an
    // unusable address.
    return ParseIpAddress(text, address) ? address : 0xFFFFFFFFu;
}

std::string TKordRegistry::GetIpAddressStrByPhysicalId(int id) const {
    auto data = Data();
    auto it = data->IpAddresses.find(id);
    return it == data->IpAddresses.end() ? std::string() : it->second;
}

namespace {

TKordRegistry& CreateKordRegistry() {
    // Comes before the registry is created because its constructor may already write to the trace.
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
            // Leading zeros do not count, but one digit is kept so that "0" and "00" remain
            // numbers.
            while (na.size() > 1 && na.front() == '0')
                na.remove_prefix(1);
            while (nb.size() > 1 && nb.front() == '0')
                nb.remove_prefix(1);
            // Without leading zeros the longer run is the larger number: for ttyS2 and ttyS10 the
            // sizes are 1 and 2. Since the digits are never converted, a long run cannot overflow.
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
    // Reached when one name is used up: "ttyS" sorts before "ttyS0". Names that differ only in
    // leading zeros, such as ttyS01 and ttyS1, count as equal.
    return a.size() - i < b.size() - j;
}

} // namespace

TKordRegistry& KordRegistry() {
    // The first call creates the registry and loads the file; C++ makes other threads that arrive
    // meanwhile wait for this initialisation.
    static TKordRegistry& registry = CreateKordRegistry();
    return registry;
}

std::vector<std::string> SerialPortNames(const std::filesystem::path& devFolder) {
    std::vector<std::string> names;
    std::error_code ec;
    // With an error code, a folder that cannot be opened gives an empty list instead of an
    // exception.
    for (const auto& entry : std::filesystem::directory_iterator(devFolder, ec)) {
        auto name = entry.path().filename().string();
        for (std::string_view prefix : {"ttyS", "ttyUSB", "ttyACM"}) {
            if (name.starts_with(prefix) && !entry.is_directory(ec)) {
                names.push_back(entry.path().string());
                // One matching prefix is enough; stopping here keeps each entry from being listed
                // twice.
                break;
            }
        }
    }
    std::sort(names.begin(), names.end(), NaturalLess);
    return names;
}

} // namespace kord
