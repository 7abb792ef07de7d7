/*
 * Pins down the string helpers at their edges: empty parts, missing separators, multi-byte UTF-8
 * characters and unprintable input. The helpers are independent of each other; StrGetToken alone
 * changes its argument, the others are judged by what they return.
 */
#include "rtl/StringUtils.h"

#include <gtest/gtest.h>

using namespace kord;

// The separator appears only between two parts that both have text, so lists can be built in a
// loop without a special first step.
TEST(StringUtils, JoinOnlyNonEmptyParts) {
    EXPECT_EQ(StrAddTail("a", ", ", "b"), "a, b");
    EXPECT_EQ(StrAddTail("", ", ", "b"), "b");
    EXPECT_EQ(StrAddTail("a", ", ", ""), "a");
    EXPECT_EQ(StrAddHead("head", "/", "tail"), "head/tail");
    EXPECT_EQ(StrAddHead("", "/", "tail"), "tail");
    EXPECT_EQ(StrAddHead("head", "/", ""), "head");
}

// The text is consumed along with the separator. When no separator is left, the whole rest is the
// token and the text becomes empty; a leading separator yields an empty token.
TEST(StringUtils, GetTokenTakesThePartBeforeTheSeparatorOut) {
    std::string text = "a, b, c";
    EXPECT_EQ(StrGetToken(text, ", "), "a");
    EXPECT_EQ(text, "b, c");
    EXPECT_EQ(StrGetToken(text, ", "), "b");
    EXPECT_EQ(StrGetToken(text, ", "), "c");
    EXPECT_EQ(text, "");
    text = ";x";
    EXPECT_EQ(StrGetToken(text, ";"), "");
    EXPECT_EQ(text, "x");
}

TEST(StringUtils, GetTokensSwitches) {
    using V = std::vector<std::string>;
    // Split at the commas this gives five parts: " a ", " b", "", " c " and "". The first switch
    // trims them, the second keeps the empty ones.
    const std::string text = " a , b,, c ,";
    EXPECT_EQ(StrGetTokens(text, ",", true, false), (V{"a", "b", "c"}));
    EXPECT_EQ(StrGetTokens(text, ",", true, true), (V{"a", "b", "", "c", ""}));
    EXPECT_EQ(StrGetTokens(text, ",", false, true), (V{" a ", " b", "", " c ", ""}));
    // Trimming comes before the test for emptiness, so a part of mere blanks is dropped.
    EXPECT_EQ(StrGetTokens(" \t,x", ",", true, false), (V{"x"}));
    EXPECT_EQ(StrGetTokens("a::b", "::", false, false), (V{"a", "b"}));
    // Empty input has no parts, even when empty ones are kept.
    EXPECT_TRUE(StrGetTokens("", ",", true, true).empty());
}

TEST(StringUtils, PaddingReplaceAndDelete) {
    EXPECT_EQ(StrPaddingLeft("42", 5, '0'), "00042");
    EXPECT_EQ(StrPaddingLeft("123456", 3, '0'), "123456");
    // "é" takes two bytes in UTF-8 but counts as one, hence two blanks for a width of 3.
    EXPECT_EQ(StrPaddingLeft("é", 3, ' '), "  é"); // characters, not bytes

    EXPECT_EQ(StrReplace("x.y.z", ".", "::"), "x::y::z");
    // Matches at 0 and 2 each become "a"; searching the result again would shrink it to a single
    // "a".
    EXPECT_EQ(StrReplace("aaaa", "aa", "a"), "aa"); // the replacement is not searched again
    // An empty search text matches nowhere, which leaves the text alone.
    EXPECT_EQ(StrReplace("abc", "", "x"), "abc");
    EXPECT_EQ(StrReplace("abc", "d", "x"), "abc");

    EXPECT_EQ(StrDeleteChars("a-b_c-d", "-_"), "abcd");
    EXPECT_EQ(StrDeleteChars("Grüße", "ü"), "Grße");
    // In UTF-8 "ü" and "é" both start with the byte C3, so deleting byte by byte would damage the
    // text.
    EXPECT_EQ(StrDeleteChars("Grüße", "é"), "Grüße"); // whole characters, not the bytes they share
}

TEST(StringUtils, ABytesFieldKeepsWholeCharactersOnly) {
    struct TCase {
        const char* Text;
        std::size_t Bytes;
        const char* Kept;
    };
    // Each Cyrillic letter takes two bytes: of "Дверь" 9 bytes hold four letters, with one byte
    // left unused. "€" takes three and the emoji four, so "a" plus either needs 4 or 5.
    for (const TCase& c :
         {TCase{"Tessornet_01", 80, "Tessornet_01"}, TCase{"Tessornet_01", 4, "Tess"},
          TCase{"Дверь", 10, "Дверь"}, TCase{"Дверь", 9, "Двер"}, TCase{"Дверь", 1, ""}, TCase{"a€", 3, "a"},
          TCase{"a€", 4, "a€"}, TCase{"a\U0001F6AA", 4, "a"}, TCase{"", 0, ""}})
        EXPECT_EQ(StrLeftBytes(c.Text, c.Bytes), c.Kept) << c.Text << " in " << c.Bytes;
}

TEST(StringUtils, QuotedInputIsShortAndPrintable) {
    EXPECT_EQ(StrQuoteInput(" FFFF "), " FFFF ");
    // The explicit length 6 carries the zero byte past the end of a C string. The backslash is
    // escaped too, so that it cannot be confused with an escape.
    EXPECT_EQ(StrQuoteInput(std::string("a\0b\n\\\xff", 6)), "a\\x00b\\x0A\\x5C\\xFF");
    // The limit is 32 characters unless given, and the dots come on top of it.
    EXPECT_EQ(StrQuoteInput(std::string(100000, '7')), std::string(32, '7') + "...");
    EXPECT_EQ(StrQuoteInput("0123456789", 4), "0123...");
}

TEST(StringUtils, TrimJoinAndCaseInsensitiveCompare) {
    EXPECT_EQ(StrTrim(" \t\r\n Tessornet_01 \x01\n"), "Tessornet_01"); // control characters too
    EXPECT_EQ(StrTrim(" \t "), "");
    EXPECT_EQ(StrTrimRight("  error text\n"), "  error text");
    EXPECT_EQ(StrJoin({"a", "b", "c"}, ", "), "a, b, c");
    EXPECT_EQ(StrJoin({}, ", "), "");

    EXPECT_TRUE(SameText("Tessornet", "tESSORNET"));
    EXPECT_TRUE(SameText("Straße Ärzte", "STRAßE äRZTE")); // beyond ASCII, whatever the process locale
    EXPECT_FALSE(SameText("Tessornet", "Tessornet_01"));
    EXPECT_TRUE(StartsWithText("(LOCAL),5432", "(local)"));
    EXPECT_FALSE(StartsWithText("(lo", "(local)"));

    // Neither is less than the other, so an ordered container treats both spellings as one key.
    EXPECT_FALSE(TTextLess()("OBType", "obtype"));
    EXPECT_FALSE(TTextLess()("obtype", "OBType"));
    EXPECT_TRUE(TTextLess()("OBType", "OBUser"));
}
