#pragma once
// Helpers for texts (UTF-8).
#include <cstddef>
#include <initializer_list>
#include <string>
#include <string_view>
#include <vector>

namespace kord {

// text + separator + item; the separator only when both are non-empty.
std::string StrAddTail(std::string_view text, std::string_view separator, std::string_view item);
// head + separator + text; the separator only when both are non-empty.
std::string StrAddHead(std::string_view head, std::string_view separator, std::string_view text);
// Takes the part before the first separator out of text (with the separator) and answers it; when
// there is no separator (or it is empty) answers the whole text and leaves text empty.
std::string StrGetToken(std::string& text, std::string_view separator);
// The parts between separators. trim: without surrounding blanks (spaces, tabs, line ends);
// keepEmpty: empty parts (after trimming) are kept, else left out. An empty text has no parts.
std::vector<std::string> StrGetTokens(std::string_view text, std::string_view separator, bool trim,
                                      bool keepEmpty);
// The longest start of the text that takes at most maxBytes bytes without cutting a character in two
// (UTF-8): what a field of that many bytes holds of it.
std::string_view StrLeftBytes(std::string_view text, std::size_t maxBytes);
// The text with fill characters in front up to width characters (UTF-8 code points).
std::string StrPaddingLeft(std::string_view text, std::size_t width, char fill);
// Every occurrence of oldText replaced, left to right; an empty oldText leaves the text as it is.
std::string StrReplace(std::string_view text, std::string_view oldText, std::string_view newText);
// The pattern with each "%s" replaced by the next argument, in order (messages of the system's own).
std::string StrFormat(std::string_view pattern, std::initializer_list<std::string_view> args);
// The text without blanks and control characters (bytes up to the space) at both ends / at its end.
std::string_view StrTrim(std::string_view text);
std::string_view StrTrimRight(std::string_view text);
// The items with the separator between each two.
std::string StrJoin(const std::vector<std::string>& items, std::string_view separator);
// Equal but for letter case, over the whole Unicode range (UTF-8; a stray byte compares as itself),
// whatever locale the process runs with.
bool SameText(std::string_view a, std::string_view b);
// A key that two texts share exactly when SameText finds them equal (for hashing names).
std::string SameTextKey(std::string_view text);
bool StartsWithText(std::string_view text, std::string_view prefix);
// Orders names (identifiers, ASCII) without regard to letter case: for maps of table and column names.
struct TTextLess {
    using is_transparent = void;
    bool operator()(std::string_view a, std::string_view b) const;
};
// The text without any of the characters (UTF-8 code points) in chars.
std::string StrDeleteChars(std::string_view text, std::string_view chars);
// Outside input for an error text: at most `limit` bytes of it, bytes outside printable ASCII (and the
// backslash) written as \xNN, and "..." when it was cut.
std::string StrQuoteInput(std::string_view text, std::size_t limit = 32);

} // namespace kord
