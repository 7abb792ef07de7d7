/*
 * Turns bytes into hexadecimal text and percent escapes; both encoders go through HexAppend, which
 * writes a byte's high digit before its low one.
 */
#include "rtl/HexText.h"

namespace kord {

char HexDigit(unsigned value, THexLetters letters) {
    static constexpr char Upper[] = "0123456789ABCDEF";
    static constexpr char Lower[] = "0123456789abcdef";
    // The mask keeps the index inside the digits and lets HexAppend pass a whole byte for its low
    // digit: 0x2F gives F.
    return (letters == THexLetters::Upper ? Upper : Lower)[value & 0x0F];
}

void HexAppend(std::string& text, uint8_t byte, THexLetters letters) {
    text += HexDigit(byte >> 4, letters);
    text += HexDigit(byte, letters);
}

std::string HexEncode(std::span<const uint8_t> bytes, THexLetters letters) {
    std::string text;
    text.reserve(bytes.size() * 2);
    for (uint8_t byte : bytes)
        HexAppend(text, byte, letters);
    return text;
}

std::string HexEncode(std::string_view bytes, THexLetters letters) {
    return HexEncode(std::span(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size()), letters);
}

// Works byte by byte, so a character of several UTF-8 bytes becomes several escapes. "a/b" gives
// "a%2Fb".
std::string PercentEncode(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (const char c : text) {
        // Plain ASCII ranges: what is unreserved must not depend on the process's locale.
        if ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' ||
            c == '.' || c == '_' || c == '~') {
            out += c;
        } else {
            out += '%';
            HexAppend(out, static_cast<uint8_t>(c));
        }
    }
    return out;
}

} // namespace kord
