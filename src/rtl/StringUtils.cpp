#include "rtl/StringUtils.h"

namespace kord {

namespace {

std::string Join(std::string_view first, std::string_view separator, std::string_view second) {
    std::string result(first);
    if (!first.empty() && !second.empty()) result += separator;
    result += second;
    return result;
}

constexpr std::string_view Blanks = " \t\r\n\v\f";

std::string_view Trim(std::string_view s) {
    auto first = s.find_first_not_of(Blanks);
    if (first == std::string_view::npos) return {};
    auto last = s.find_last_not_of(Blanks);
    return s.substr(first, last - first + 1);
}

// Length of the code point that starts at i (a stray continuation byte counts alone).
std::size_t CodePointLength(std::string_view s, std::size_t i) {
    std::size_t n = 1;
    while (i + n < s.size() && (static_cast<unsigned char>(s[i + n]) & 0xC0) == 0x80)
        ++n;
    return n;
}

bool ContainsCodePoint(std::string_view chars, std::string_view cp) {
    for (std::size_t i = 0; i < chars.size();) {
        std::size_t n = CodePointLength(chars, i);
        if (chars.substr(i, n) == cp) return true;
        i += n;
    }
    return false;
}

} // namespace

std::string StrAddTail(std::string_view text, std::string_view separator, std::string_view item) {
    return Join(text, separator, item);
}

std::string StrAddHead(std::string_view head, std::string_view separator, std::string_view text) {
    return Join(head, separator, text);
}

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

std::vector<std::string> StrGetTokens(std::string_view text, std::string_view separator, bool trim,
                                      bool keepEmpty) {
    std::vector<std::string> parts;
    if (text.empty()) return parts;
    auto add = [&](std::string_view part) {
        if (trim) part = Trim(part);
        if (keepEmpty || !part.empty()) parts.emplace_back(part);
    };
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

std::string StrFormat(std::string_view pattern, std::initializer_list<std::string_view> args) {
    std::string text(pattern);
    size_t at = 0;
    for (auto arg : args) {
        at = text.find("%s", at);
        if (at == std::string::npos) break;
        text.replace(at, 2, arg);
        at += arg.size();
    }
    return text;
}

} // namespace kord
