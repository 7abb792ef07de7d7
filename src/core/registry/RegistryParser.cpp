/*
 * Turns registry text into typed values and puts a single changed value back into that text.
 * ParseRegistry and SetRegistryValueInText share the same path: SplitRegistryLines cuts the text,
 * ParseRegistryText joins continued lines into entries, and ParseRegistryLine classifies each one.
 * Reading and writing therefore agree on what counts as a section or a value. The entries remember
 * their physical lines, which lets the writer leave the other lines as they stand and lets the
 * reader put line numbers into its messages. FormatRegistryValue produces the notation that
 * ParseRegistryValue accepts, so a change to either needs the matching change in the other.
 */
#include "core/registry/RegistryParser.h"

#include "rtl/HexText.h"
#include "rtl/StringUtils.h"
#include "rtl/Trace.h"

#include <algorithm>
#include <cctype>
#include <cstdint>
#include <cstdio>
#include <optional>
#include <variant>

namespace kord {

namespace {

char RegistryLowerAscii(char c) {
    return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}

bool StartsWithName(std::string_view text, std::string_view prefix) {
    return text.size() >= prefix.size() && SameRegistryName(text.substr(0, prefix.size()), prefix);
}

// One logical entry of the file; a hex value may continue over several physical lines ending in "\".
struct TRegistryEntry {
    enum TKind {
        ekBlank,
        ekComment,
        ekSection,
        ekValue,
        // Stays the kind until ParseRegistryLine has accepted the whole entry, so an early return
        // there leaves it bad.
        ekBad
    } Kind = ekBad;
    // 0-based indexes into the split lines, both inclusive; messages add 1 to FirstLine.
    std::size_t FirstLine = 0, LastLine = 0;
    std::string Section; // ekSection: the full key path
    std::string Name;    // ekValue; "" for the default value "@"
    TRegistryValue Value;
    // ekBad: whether the line was read as far as its name, and what is wrong with it.
    bool NameKnown = false;
    // Empty for a line that does not even resemble a setting; ParseRegistry then only traces it
    // instead of recording an error.
    std::string Problem;
};

// The views point into text, which must outlive them. A final "\n" adds no empty line: "a\nb\n"
// and "a\nb" both give two lines. A "\r" before the "\n" stays part of its line.
std::vector<std::string_view> SplitRegistryLines(std::string_view text) {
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
bool ParseRegistryQuoted(std::string_view& s, std::string& out) {
    out.clear();
    for (std::size_t i = 1; i < s.size(); ++i) {
        char c = s[i];
        if (c == '"') {
            // On success s is left just behind the closing quote, where the caller goes on
            // reading; on failure s is unchanged and out holds a partial text.
            s.remove_prefix(i + 1);
            return true;
        }
        // A backslash before any other character stands for itself: C:\\a\b in the file is read as
        // C:\a\b. A quote after a single backslash does not close the text.
        if (c == '\\' && i + 1 < s.size() && (s[i + 1] == '"' || s[i + 1] == '\\')) c = s[++i];
        out += c;
    }
    return false;
}

// Assigns value only when the whole of s was understood; anything but blanks behind a closing
// quote makes it fail.
bool ParseRegistryValue(std::string_view s, TRegistryValue& value) {
    if (!s.empty() && s.front() == '"') {
        std::string text;
        if (!ParseRegistryQuoted(s, text) || !StrTrim(s).empty()) return false;
        value = std::move(text);
        return true;
    }
    if (StartsWithName(s, "dword:")) {
        auto digits = StrTrim(s.substr(6));
        std::uint32_t number = 0;
        // Checking the digits first keeps signs and an "0x" prefix out. dword:1a gives 26, while
        // nine digits are refused even when the first is zero.
        if (digits.size() > 8 || !IsRegistryHexDigits(digits) || !ParseRegistryNumber(digits, number, 16))
            return false;
        value = number;
        return true;
    }
    if (StartsWithName(s, "hex:")) {
        std::vector<std::uint8_t> bytes;
        auto rest = s.substr(4);
        // "hex:" with nothing behind it is a valid value of no bytes, which is also how
        // FormatRegistryValue writes an empty one.
        if (StrTrim(rest).empty()) {
            value = std::move(bytes);
            return true;
        }
        while (true) {
            auto comma = rest.find(',');
            auto item = StrTrim(rest.substr(0, comma));
            std::uint8_t byte = 0;
            if (item.size() > 2 || !IsRegistryHexDigits(item) || !ParseRegistryNumber(item, byte, 16))
                return false;
            bytes.push_back(byte);
            if (comma == std::string_view::npos) break;
            rest.remove_prefix(comma + 1);
        }
        value = std::move(bytes);
        return true;
    }
    return false;
}

// Expects a fresh entry, still ekBad. Each return before a Kind is set leaves it so, with Problem
// saying why.
void ParseRegistryLine(std::string_view line, TRegistryEntry& entry) {
    line = StrTrim(line);
    if (line.empty()) {
        entry.Kind = TRegistryEntry::ekBlank;
    } else if (line.front() == ';' || line.front() == '#') {
        entry.Kind = TRegistryEntry::ekComment;
    } else if (line.front() == '[' && line.back() == ']') {
        entry.Kind = TRegistryEntry::ekSection;
        // Both brackets matched, and they are different characters, so the line has at least two
        // and the length cannot wrap below zero.
        entry.Section = StrTrim(line.substr(1, line.size() - 2));
    } else if (line.front() == '"' || line.front() == '@') {
        if (line.front() == '@') {
            entry.Name.clear();
            line.remove_prefix(1);
        } else if (!ParseRegistryQuoted(line, entry.Name)) {
            entry.Problem = "its name has no closing quote";
            return;
        }
        entry.NameKnown = true;
        line = StrTrim(line);
        if (line.empty() || line.front() != '=') {
            entry.Problem = "\"=\" and a value must follow the name";
            return;
        }
        if (!ParseRegistryValue(StrTrim(line.substr(1)), entry.Value)) {
            entry.Problem =
                "its value is not understood (a value is \"text\" in quotes, dword:<8 hex digits> "
                "or hex:<bytes>)";
            return;
        }
        // Checked after parsing, so the limit applies to the unescaped text or the decoded bytes
        // and not to the longer notation in the file.
        if (RegistryValueSize(entry.Value) > MaxRegistryValueSize) {
            entry.Problem = "its value is " + std::to_string(RegistryValueSize(entry.Value)) +
                            " bytes long; at most " + std::to_string(MaxRegistryValueSize) + " are read";
            return;
        }
        // Set last, once name, "=", value and size have all passed.
        entry.Kind = TRegistryEntry::ekValue;
    } else if (line.front() == '[' || line.find('=') != std::string_view::npos) {
        entry.Problem = "not understood (a setting is \"Name\"=value with the name in quotes)";
    }
}

std::vector<TRegistryEntry> ParseRegistryText(const std::vector<std::string_view>& lines) {
    std::vector<TRegistryEntry> entries;
    for (std::size_t i = 0; i < lines.size(); ++i) {
        TRegistryEntry entry;
        entry.FirstLine = i;
        std::string logical(StrTrim(lines[i]));
        // A comment ending in a backslash must not swallow the setting on the line below it.
        bool comment = !logical.empty() && (logical.front() == ';' || logical.front() == '#');
        while (!comment && !logical.empty() && logical.back() == '\\' && i + 1 < lines.size()) {
            logical.pop_back();
            logical += StrTrim(lines[++i]);
        }
        entry.LastLine = i;
        ParseRegistryLine(logical, entry);
        entries.push_back(std::move(entry));
    }
    return entries;
}

// The subkey path of a section below the key ("" for the key itself), or nothing for other keys.
std::optional<std::string> RegistrySubkeyOf(std::string_view section) {
    std::string_view key = KordRegistryKey;
    if (SameRegistryName(section, key)) return std::string();
    // The character after the key must be a backslash, otherwise a sibling such as ...\2.001 would
    // pass for a subkey. ...\2.00\BackupJob gives "BackupJob"; a deeper path keeps its inner
    // backslashes.
    if (section.size() > key.size() + 1 && StartsWithName(section, key) && section[key.size()] == '\\')
        return std::string(section.substr(key.size() + 1));
    return std::nullopt;
}

// The reverse of ParseRegistryQuoted. Line breaks are not escaped, so a text that contains one
// would be spread over several lines of the file.
std::string QuoteRegistryText(std::string_view text) {
    std::string out = "\"";
    for (char c : text) {
        if (c == '"' || c == '\\') out += '\\';
        out += c;
    }
    return out + '"';
}

std::string RegistryValueLine(std::string_view name, const TRegistryValue& value) {
    return (name.empty() ? std::string("@") : QuoteRegistryText(name)) + "=" + FormatRegistryValue(value);
}

} // namespace

bool SameRegistryName(std::string_view a, std::string_view b) {
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
               return RegistryLowerAscii(x) == RegistryLowerAscii(y);
           });
}

// Folds letters exactly as SameRegistryName does, so two names share a map entry just when that
// function calls them the same. Only A to Z are folded.
bool TRegistryNameLess::operator()(std::string_view a, std::string_view b) const {
    return std::lexicographical_compare(a.begin(), a.end(), b.begin(), b.end(), [](char x, char y) {
        return RegistryLowerAscii(x) < RegistryLowerAscii(y);
    });
}

// True for an empty text too; callers leave that case to ParseRegistryNumber.
bool IsRegistryHexDigits(std::string_view text) {
    return std::all_of(text.begin(), text.end(),
                       [](char c) { return std::isxdigit(static_cast<unsigned char>(c)); });
}

std::string ClipRegistryText(std::string_view text) {
    constexpr std::size_t Shown = 60;
    std::string out;
    // Line breaks become blanks so that a message quoting the text stays on one line.
    for (char c : text.substr(0, Shown))
        out += (c == '\n' || c == '\r') ? ' ' : c;
    if (text.size() > Shown) out += "...";
    return out;
}

bool RegistryTextHasLineBreak(std::string_view text) {
    // The explicit length 3 is needed: without it the set would end at the NUL and not contain it.
    return text.find_first_of(std::string_view("\r\n\0", 3)) != std::string_view::npos;
}

std::size_t RegistryValueSize(const TRegistryValue& value) {
    if (auto text = std::get_if<std::string>(&value)) return text->size();
    if (auto bytes = std::get_if<std::vector<std::uint8_t>>(&value)) return bytes->size();
    return sizeof(std::uint32_t);
}

std::string FormatRegistryValue(const TRegistryValue& value) {
    if (auto text = std::get_if<std::string>(&value)) return QuoteRegistryText(*text);
    char buffer[16];
    if (auto number = std::get_if<std::uint32_t>(&value)) {
        // Eight digits with leading zeros, so 26 becomes dword:0000001a; with the final NUL that
        // takes 15 of the 16 characters.
        std::snprintf(buffer, sizeof buffer, "dword:%08x", *number);
        return buffer;
    }
    std::string out = "hex:";
    const auto& bytes = std::get<std::vector<std::uint8_t>>(value);
    for (std::size_t i = 0; i < bytes.size(); ++i) {
        if (i) out += ',';
        HexAppend(out, bytes[i], THexLetters::Lower);
    }
    return out;
}

std::string SetRegistryValueInText(std::string_view text, std::string_view section, std::string_view name,
                                   const TRegistryValue& value) {
    auto lines = SplitRegistryLines(text);
    auto entries = ParseRegistryText(lines);
    std::optional<std::size_t> replaceFirst, replaceLast, insertAfter;
    bool inSection = false, sectionSeen = false;
    for (const auto& entry : entries) {
        if (entry.Kind == TRegistryEntry::ekSection) {
            inSection = SameRegistryName(entry.Section, section);
            // Only the first run of the section sets the insertion point; sectionSeen becomes true
            // when another section follows it.
            if (inSection && !sectionSeen) insertAfter = entry.LastLine;
            if (!inSection && insertAfter) sectionSeen = true;
        } else if (inSection && entry.Kind == TRegistryEntry::ekValue) {
            if (SameRegistryName(entry.Name, name)) {
                // A later duplicate overwrites the earlier match, so the last one is replaced.
                // ParseRegistry also lets the last one win, so the new value is the one read back.
                replaceFirst = entry.FirstLine;
                replaceLast = entry.LastLine;
            }
            // Moves past each value, so a new line lands behind the last one and before any blank
            // lines or comments that close the section.
            if (!sectionSeen) insertAfter = entry.LastLine;
        }
    }
    const std::string valueLine = RegistryValueLine(name, value);
    std::string out;
    auto append = [&](std::string_view line) {
        out += line;
        out += '\n';
    };
    for (std::size_t i = 0; i < lines.size(); ++i) {
        // A value continued over several lines shrinks to the one new line; the rest of its range
        // is dropped.
        if (replaceFirst && i >= *replaceFirst && i <= *replaceLast) {
            if (i == *replaceFirst) append(valueLine);
            continue;
        }
        append(lines[i]);
        if (!replaceFirst && insertAfter && i == *insertAfter) append(valueLine);
    }
    if (!replaceFirst && !insertAfter) {
        // Puts a blank line before the new section unless the text already ends with one. A
        // non-empty out means lines has a last element.
        if (!out.empty() && !StrTrim(lines.back()).empty()) out += '\n';
        append("[" + std::string(section) + "]");
        append(valueLine);
    }
    return out;
}

TParsedRegistry ParseRegistry(const std::filesystem::path& fileName, std::string_view text) {
    TParsedRegistry file;
    auto lines = SplitRegistryLines(text);
    TRegistryValues* current = nullptr;
    bool sectionSeen = false;
    auto where = [&](const TRegistryEntry& entry) {
        return "Registry file " + fileName.string() + ", line " + std::to_string(entry.FirstLine + 1) + ": ";
    };
    for (auto& entry : ParseRegistryText(lines)) {
        switch (entry.Kind) {
        case TRegistryEntry::ekSection: {
            sectionSeen = true;
            auto subkey = RegistrySubkeyOf(entry.Section);
            // Repeated sections collect into the same entry. The pointer is kept while further
            // keys are added, so Keys must not move its elements when it grows. Null marks a
            // section of some other key, whose values are skipped silently.
            current = subkey ? &file.Keys[*subkey] : nullptr;
            break;
        }
        case TRegistryEntry::ekValue:
            if (current) {
                // Line numbers are kept for the key itself, not for subkeys. This has to come
                // before the next statement, which moves the name away.
                if (current == &file.Keys[""]) file.Lines.insert_or_assign(entry.Name, entry.FirstLine + 1);
                current->insert_or_assign(std::move(entry.Name), std::move(entry.Value));
            } else if (!sectionSeen) {
                file.Errors.push_back(
                    {entry.Name,
                     where(entry) + "\"" + ClipRegistryText(entry.Name) +
                         "\" stands before any section; the settings belong below the line [" +
                         KordRegistryKey + "]",
                     entry.FirstLine + 1});
            }
            break;
        case TRegistryEntry::ekBad:
            // Reported whichever section the line stands in, since current is not consulted here.
            if (entry.NameKnown || !entry.Problem.empty()) {
                const std::string what =
                    entry.NameKnown ? "\"" + ClipRegistryText(entry.Name) + "\": " : std::string();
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

} // namespace kord
