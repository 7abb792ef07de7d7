#pragma once
// Bytes written as hexadecimal text: traces, keys, digests, card codes and escapes (percent-encoded
// addresses too) share one encoder.
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

namespace kord {

enum class THexLetters {
    Upper,
    Lower
};

// The digit of a value 0..15.
char HexDigit(unsigned value, THexLetters letters = THexLetters::Upper);
// Each byte as two digits, in order ("0A1B" for 0x0A 0x1B).
std::string HexEncode(std::span<const uint8_t> bytes, THexLetters letters = THexLetters::Upper);
std::string HexEncode(std::string_view bytes, THexLetters letters = THexLetters::Upper);
// Adds one byte's two digits to the text (for escapes such as "%2F" and "\x1B").
void HexAppend(std::string& text, uint8_t byte, THexLetters letters = THexLetters::Upper);
// Every byte but the unreserved characters of an address (letters, digits, "-._~") as "%XX": user names,
// passwords and values that go into an address or its query.
std::string PercentEncode(std::string_view text);

} // namespace kord
