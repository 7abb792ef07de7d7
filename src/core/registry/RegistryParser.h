#pragma once
// The text of the registry file: read into keys and values with what is wrong and on which line, and
// one value set in it with every other line kept as it was.
#include "core/registry/KordRegistry.h"

#include <charconv>
#include <cstddef>
#include <filesystem>
#include <map>
#include <string>
#include <string_view>
#include <vector>

namespace kord {

// Registry names compare without regard to letter case.
bool SameRegistryName(std::string_view a, std::string_view b);

// A whole decimal (or other base) number and nothing else.
template <typename TInt>
bool ParseRegistryNumber(std::string_view text, TInt& value, int base = 10) {
    if (text.empty()) return false;
    auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value, base);
    return ec == std::errc() && end == text.data() + text.size();
}
bool IsRegistryHexDigits(std::string_view text);

// A name or text as a message quotes it: short, on one line.
std::string ClipRegistryText(std::string_view text);
// The bytes of a value's text or data (4 for a dword).
std::size_t RegistryValueSize(const TRegistryValue& value);
// A value as the file writes it: "text", dword:0000002a, hex:01,02.
std::string FormatRegistryValue(const TRegistryValue& value);
// A line break (or NUL) cannot be stored in the line-based file.
bool RegistryTextHasLineBreak(std::string_view text);

using TRegistryKeys = std::map<std::string, TRegistryValues, TRegistryNameLess>;

// The file read into its keys below KordRegistryKey ("" for the key itself, else the subkey path),
// with the 1-based line of every value of the key itself and what is wrong, in the order found.
struct TParsedRegistry {
    TRegistryKeys Keys;
    std::map<std::string, std::size_t, TRegistryNameLess> Lines;
    std::vector<TRegistryError> Errors;
};
// fileName only names the file in the messages. Lines that are not understood but do not look like a
// setting are traced and skipped.
TParsedRegistry ParseRegistry(const std::filesystem::path& fileName, std::string_view text);

// The file text with the value set in the section (a full key path), everything else kept as it was.
// The last occurrence of the value is replaced (it is the one that counts when reading); a new value
// goes after the last value of the first matching section; a missing section is appended.
std::string SetRegistryValueInText(std::string_view text, std::string_view section, std::string_view name,
                                   const TRegistryValue& value);

} // namespace kord
