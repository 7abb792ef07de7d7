/*
 * Joins, splits, trims, pads, replaces and compares UTF-8 texts held as plain bytes. Functions
 * that must not cut a character find its end by skipping continuation bytes. The comparisons
 * without regard to case decode both texts to code points and lower each one, so SameText and
 * SameTextKey agree as long as they share DecodeUtf8 and LowerCase. TTextLess stands apart and
 * works byte by byte.
 */
#include "rtl/StringUtils.h"
#include "rtl/HexText.h"

#include <algorithm>
#include <cctype>
#include <cwctype>
#include <locale.h>

namespace kord {

namespace {

std::string Join(std::string_view first, std::string_view separator, std::string_view second) {
    std::string result(first);
    if (!first.empty() && !second.empty()) result += separator;
    result += second;
    return result;
}

bool IsBlank(char c) {
    // The cast matters where char is signed: the byte 0xC3 would be negative there and count as
    // blank, which would trim away parts of letters.
    return static_cast<unsigned char>(c) <= ' ';
}

// Length of the code point that starts at i (a stray continuation byte counts alone).
std::size_t CodePointLength(std::string_view s, std::size_t i) {
    std::size_t n = 1;
    while (i + n < s.size() && (static_cast<unsigned char>(s[i + n]) & 0xC0) == 0x80)
        ++n;
    return n;
}

// Steps through chars by whole code points, because a plain byte search could match the tail of
// one character with part of another.
bool ContainsCodePoint(std::string_view chars, std::string_view cp) {
    for (std::size_t i = 0; i < chars.size();) {
        std::size_t n = CodePointLength(chars, i);
        if (chars.substr(i, n) == cp) return true;
        i += n;
    }
    return false;
}

// Never fails: a byte that does not begin a complete sequence becomes a code of its own value, and
// decoding goes on at the next byte. For C3 A9 the lead byte gives length 2 and the bits 3, and
// the next byte makes it 3 * 64 + 41 = 233, which is U+00E9.
std::u32string DecodeUtf8(std::string_view text) {
    std::u32string result;
    result.reserve(text.size());
    for (size_t i = 0; i < text.size();) {
        const auto lead = static_cast<unsigned char>(text[i]);
        const size_t length = lead < 0x80           ? 1
                              : (lead >> 5) == 0x6  ? 2
                              : (lead >> 4) == 0xE  ? 3
                              : (lead >> 3) == 0x1E ? 4
                                                    : 0;
        // Checked before the loop below, so that a sequence cut off by the end of the text is not
        // read past it.
        bool valid = length > 0 && i + length <= text.size();
        char32_t code = length == 1   ? lead
                        : length == 2 ? lead & 0x1F
                        : length == 3 ? lead & 0x0F
                                      : lead & 0x07;
        for (size_t k = 1; valid && k < length; ++k) {
            const auto next = static_cast<unsigned char>(text[i + k]);
            valid = (next & 0xC0) == 0x80;
            code = (code << 6) | (next & 0x3F);
        }
        if (!valid) {
            result.push_back(lead);
            ++i;
            continue;
        }
        result.push_back(code);
        i += length;
    }
    return result;
}

// Case folding of the whole Unicode range, whatever locale the process runs with.
char32_t LowerCase(char32_t code) {
    // Created once, at the first call, and kept for the life of the process. If the system lacks
    // this locale, the process's own decides.
    static const locale_t utf8 = newlocale(LC_CTYPE_MASK, "C.UTF-8", static_cast<locale_t>(nullptr));
    const auto wide = static_cast<wint_t>(code);
    return static_cast<char32_t>(utf8 ? towlower_l(wide, utf8) : std::towlower(wide));
}

} // namespace

std::string StrAddTail(std::string_view text, std::string_view separator, std::string_view item) {
    return Join(text, separator, item);
}

std::string StrAddHead(std::string_view head, std::string_view separator, std::string_view text) {
    return Join(head, separator, text);
}

// From "a,b" with "," it answers "a" and leaves "b". Both "a" and "a," leave an empty text, so the
// caller cannot tell them apart afterwards.
std::string StrGetToken(std::string& text, std::string_view separator) {
    auto pos = separator.empty() ? std::string::npos : text.find(separator);
    std::string token;
    if (pos == std::string::npos) {
        token.swap(text);
    } else {
        token = text.substr(0, pos);
        text.erase(0, pos + separator.size());
    }
    return token;
}

// A separator at the end yields one more empty part: "a,,b," gives "a", "", "b" and "" with
// keepEmpty, and "a" and "b" without it.
std::vector<std::string> StrGetTokens(std::string_view text, std::string_view separator, bool trim,
                                      bool keepEmpty) {
    std::vector<std::string> parts;
    if (text.empty()) return parts;
    auto add = [&](std::string_view part) {
        if (trim) part = StrTrim(part);
        if (keepEmpty || !part.empty()) parts.emplace_back(part);
    };
    // Searching for an empty separator would match at each position without moving on, so the
    // whole text counts as one part.
    if (separator.empty()) {
        add(text);
        return parts;
    }
    std::size_t start = 0;
    for (;;) {
        auto pos = text.find(separator, start);
        if (pos == std::string_view::npos) {
            add(text.substr(start));
            break;
        }
        add(text.substr(start, pos - start));
        start = pos + separator.size();
    }
    return parts;
}

std::string StrPaddingLeft(std::string_view text, std::size_t width, char fill) {
    std::size_t count = 0;
    for (std::size_t i = 0; i < text.size(); i += CodePointLength(text, i))
        ++count;
    std::string result;
    // The check keeps the unsigned subtraction from wrapping; a text already wide enough comes
    // back uncut. A two-byte letter counts as one, so with width 3 it gets two fill characters.
    if (count < width) result.assign(width - count, fill);
    result += text;
    return result;
}

std::string StrReplace(std::string_view text, std::string_view oldText, std::string_view newText) {
    if (oldText.empty()) return std::string(text);
    std::string result;
    std::size_t start = 0;
    for (auto pos = text.find(oldText); pos != std::string_view::npos; pos = text.find(oldText, start)) {
        result.append(text.substr(start, pos - start));
        result.append(newText);
        // Goes on behind the match in the original text, so the replacement is not searched again:
        // "aaa" with "aa" replaced by "b" becomes "ba".
        start = pos + oldText.size();
    }
    result.append(text.substr(start));
    return result;
}

std::string StrDeleteChars(std::string_view text, std::string_view chars) {
    std::string result;
    result.reserve(text.size());
    for (std::size_t i = 0; i < text.size();) {
        std::size_t n = CodePointLength(text, i);
        auto cp = text.substr(i, n);
        if (!ContainsCodePoint(chars, cp)) result.append(cp);
        i += n;
    }
    return result;
}

std::string_view StrLeftBytes(std::string_view text, std::size_t maxBytes) {
    if (text.size() <= maxBytes) return text;
    // Back over the continuation bytes (10xxxxxx) of the character the cut would split.
    std::size_t end = maxBytes;
    // Looks at the first byte left out, which exists because the text is longer than maxBytes. For
    // 61 C3 A9 and a limit of 2 that byte is A9, so the end moves back to 1 and only the "a"
    // remains.
    while (end > 0 && (static_cast<unsigned char>(text[end]) & 0xC0) == 0x80)
        --end;
    return text.substr(0, end);
}

// The limit counts bytes of the input, so the result can be longer, as an escaped byte takes four
// characters. Escaping the backslash too keeps a literal \x in the input distinct from an escape.
std::string StrQuoteInput(std::string_view text, std::size_t limit) {
    std::string result;
    for (std::size_t i = 0; i < text.size() && i < limit; ++i) {
        const auto byte = static_cast<unsigned char>(text[i]);
        if (byte >= 0x20 && byte < 0x7F && byte != '\\') {
            result += static_cast<char>(byte);
        } else {
            result += "\\x";
            HexAppend(result, byte);
        }
    }
    if (text.size() > limit) result += "...";
    return result;
}

std::string StrFormat(std::string_view pattern, std::initializer_list<std::string_view> args) {
    std::string text(pattern);
    size_t at = 0;
    for (auto arg : args) {
        at = text.find("%s", at);
        if (at == std::string::npos) break;
        text.replace(at, 2, arg);
        // Skips the inserted text, so a "%s" inside an argument stays as it is: "%s: %s" with "%s"
        // and "x" gives "%s: x". Arguments left over are ignored, and places left over keep their
        // "%s".
        at += arg.size();
    }
    return text;
}

std::string_view StrTrim(std::string_view text) {
    size_t first = 0;
    size_t last = text.size();
    // In a text of blanks only, first runs up to last and the result is empty. The result is a
    // view into the caller's text and must not outlive it.
    while (first < last && IsBlank(text[first]))
        ++first;
    while (last > first && IsBlank(text[last - 1]))
        --last;
    return text.substr(first, last - first);
}

std::string_view StrTrimRight(std::string_view text) {
    size_t last = text.size();
    while (last > 0 && IsBlank(text[last - 1]))
        --last;
    return text.substr(0, last);
}

std::string StrJoin(const std::vector<std::string>& items, std::string_view separator) {
    std::string text;
    for (size_t i = 0; i < items.size(); ++i) {
        if (i) text += separator;
        text += items[i];
    }
    return text;
}

bool SameText(std::string_view a, std::string_view b) {
    if (a == b) return true;
    const std::u32string x = DecodeUtf8(a);
    const std::u32string y = DecodeUtf8(b);
    // Counts code points, not bytes, as the two cases of a letter can differ in encoded length.
    // Lowering maps one code to one code, so a letter never equals a pair of letters.
    if (x.size() != y.size()) return false;
    for (size_t i = 0; i < x.size(); ++i)
        if (x[i] != y[i] && LowerCase(x[i]) != LowerCase(y[i])) return false;
    return true;
}

std::string SameTextKey(std::string_view text) {
    const std::u32string codes = DecodeUtf8(text);
    std::string key;
    key.reserve(codes.size() * sizeof(char32_t));
    for (const char32_t code : codes) {
        const char32_t lower = LowerCase(code);
        // Each code adds its four bytes as they lie in memory. The key therefore contains zero
        // bytes, depends on the machine's byte order and suits lookups within the process rather
        // than storage or display.
        key.append(reinterpret_cast<const char*>(&lower), sizeof(lower));
    }
    return key;
}

bool StartsWithText(std::string_view text, std::string_view prefix) {
    return text.size() >= prefix.size() && SameText(text.substr(0, prefix.size()), prefix);
}

bool TTextLess::operator()(std::string_view a, std::string_view b) const {
    // The unsigned char parameters are needed because tolower is undefined for negative values
    // other than EOF. Names that differ only in ASCII case, such as "Id" and "ID", count as the
    // same key in a map, and a name sorts before its own extensions.
    return std::lexicographical_compare(
        a.begin(), a.end(), b.begin(), b.end(),
        [](unsigned char x, unsigned char y) { return std::tolower(x) < std::tolower(y); });
}

} // namespace kord
