#include "rtl/HexText.h"

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

namespace kord {
namespace {

TEST(HexTextTest, EncodesEachByteAsTwoDigitsInOrder) {
    struct TCase {
        std::vector<uint8_t> Bytes;
        THexLetters Letters;
        std::string Text;
    };
    const TCase cases[] = {
        {{}, THexLetters::Upper, ""},
        {{0x00}, THexLetters::Upper, "00"},
        {{0x0A, 0x1B, 0xF0}, THexLetters::Upper, "0A1BF0"},
        {{0x0A, 0x1B, 0xF0}, THexLetters::Lower, "0a1bf0"},
        {{0xFF, 0x80, 0x7F, 0x01}, THexLetters::Upper, "FF807F01"},
        {{0xDE, 0xAD, 0xBE, 0xEF}, THexLetters::Lower, "deadbeef"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(HexEncode(c.Bytes, c.Letters), c.Text);
        // the same bytes held as text (a blob, a raw frame) give the same digits
        const std::string raw(c.Bytes.begin(), c.Bytes.end());
        EXPECT_EQ(HexEncode(std::string_view(raw), c.Letters), c.Text);
    }
}

TEST(HexTextTest, AppendsOneByteAndPicksDigitsByTheirLowFourBits) {
    std::string text = "%";
    HexAppend(text, 0x2F);
    HexAppend(text, 0xC3, THexLetters::Lower);
    EXPECT_EQ(text, "%2Fc3");
    EXPECT_EQ(HexDigit(9), '9');
    EXPECT_EQ(HexDigit(12), 'C');
    EXPECT_EQ(HexDigit(12, THexLetters::Lower), 'c');
    EXPECT_EQ(HexDigit(0x1E), 'E');
}

TEST(HexTextTest, PercentEncodesAllButTheUnreservedCharacters) {
    const std::pair<std::string, std::string> cases[] = {
        {"", ""},
        {"Az09-._~", "Az09-._~"},
        {"a b", "a%20b"},
        // what would end or split a user name, a password or a query value
        {"u@h:p/q?x=1&y#%+", "u%40h%3Ap%2Fq%3Fx%3D1%26y%23%25%2B"},
        // each byte of a multi-byte character, a control byte and bytes above ASCII
        {"\xC3\xA9", "%C3%A9"},
        {std::string("\0\x7F\xFF", 3), "%00%7F%FF"},
    };
    for (const auto& [text, encoded] : cases)
        EXPECT_EQ(PercentEncode(text), encoded) << text;
}

} // namespace
} // namespace kord
