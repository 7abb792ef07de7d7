#include "core/personnel/Card.h"

#include <gtest/gtest.h>

#include <string>

using namespace kord;

namespace {

constexpr TReaderTypes Only42 = ReaderTypeBit(rt42Bit);
constexpr TReaderTypes Only26 = ReaderTypeBit(rt26Bit);
constexpr TReaderTypes Both = ReaderTypeBit(rt42Bit) | ReaderTypeBit(rt26Bit);
constexpr TReaderTypes OnlyAutomatic = ReaderTypeBit(rtAutomatic);

struct TCodeForms {
    const char* Input;
    const char* Stored;
    const char* Keypad;
    const char* Reader26;
    bool Valid;
};

} // namespace

TEST(CardCodeTest, StoredKeypadAndReaderFormsOfACode) {
    const TCodeForms cases[] = {
        // A six-digit decimal code: four leading F stored, four leading 0 for a 26-bit reader.
        {"123456", "FFFF123456", "123456", "0000123456", true},
        {"  12ab ", "FFFFFF12AB", "", "0000FF12AB", true},
        {"ff00ab", "FFFFFF00AB", "", "0000FF00AB", true},
        {"0000123456", "0000123456", "0000123456", "0000123456", true},
        {"0", "FFFFFFFFF0", "0", "0000FFFFF0", false},
        {"FFFF", "", "", "", false},
        {"FFFFFF", "", "", "", false},
        {"12345678901", "", "12345678901", "", false},
        {"ABCDEF01234", "", "", "", false},
        {"12G4", "", "", "", false},
        {"12345", "FFFFF12345", "12345", "0000F12345", false},
        {"F12345", "FFFFF12345", "12345", "0000F12345", false},
        {"ABCDE", "FFFFFABCDE", "", "0000FABCDE", true},
        {"fFfF12AB", "FFFFFF12AB", "", "0000FF12AB", true},
        {"", "", "", "", false},
    };
    for (const TCodeForms& c : cases) {
        SCOPED_TRACE(std::string("input \"") + c.Input + "\"");
        EXPECT_EQ(TCard::FormatCardCode(c.Input), c.Stored);
        EXPECT_EQ(TCard::FormatKeypadCode(c.Input), c.Keypad);
        EXPECT_EQ(TCard::FormatCardCodeForReaderType(c.Input, rt26Bit), c.Reader26);
        // 40 bits keep the whole stored form, its leading "F" included.
        EXPECT_EQ(TCard::FormatCardCodeForReaderType(c.Input, rt42Bit), c.Stored);
        EXPECT_EQ(TCard::FormatCardCodeForReaderType(c.Input, rtAutomatic), c.Stored);
        EXPECT_EQ(TCard::ValidateCardCode(c.Input), c.Valid);
    }
}

TEST(CardCodeTest, ExtractCodeComparesThePadAfterUpperCasing) {
    EXPECT_EQ(TCard::ExtractCode(" ffa1 ", 'f', "0123456789ABCDEF"), "A1");
    EXPECT_EQ(TCard::ExtractCode("xxx", 'X', "X"), "");
    EXPECT_EQ(TCard::ExtractCode("00a", '0', "0123456789"), "");
    EXPECT_TRUE(TCard::ValidateKeypadCode("F123456"));
    EXPECT_FALSE(TCard::ValidateKeypadCode("F12345"));
}

TEST(CardCodeTest, TheReaderTypeWithTheFewestBits) {
    EXPECT_EQ(TCard::GetReaderTypeWithMinimalBits(0), rt42Bit);
    EXPECT_EQ(TCard::GetReaderTypeWithMinimalBits(Only42), rt42Bit);
    EXPECT_EQ(TCard::GetReaderTypeWithMinimalBits(Only26), rt26Bit);
    EXPECT_EQ(TCard::GetReaderTypeWithMinimalBits(Both), rt26Bit);
    // An automatic reader's 40 bits are not fewer than a 42-bit reader's.
    EXPECT_EQ(TCard::GetReaderTypeWithMinimalBits(OnlyAutomatic), rt42Bit);
    EXPECT_EQ(TCard::GetReaderTypeWithMinimalBits(OnlyAutomatic | Only26), rt26Bit);
}

TEST(CardCodeTest, CodesCompareInTheFormOfTheReaderWithTheFewestBits) {
    struct TCase {
        const char* A;
        const char* B;
        TReaderTypes Types;
        bool Equal;
    };
    const TCase cases[] = {
        // The same last six digits, FFFF before one and 0000 before the other: one is a 26-bit report.
        {"FFFF123456", "0000123456", Both, true},
        {"0000123456", "FFFF123456", Both, true},
        // Two full codes with the same last six (here eight) characters stay different.
        {"AB12345678", "CD12345678", Both, false},
        {"AB12345678", "CD12345678", Only26, false},
        // A 26-bit reader's report of a full code matches it; a 42-bit reader sees the whole code.
        {"AB12345678", "0000345678", Both, true},
        {"AB12345678", "0000345678", Only42, false},
        {"123456", "FFFF123456", Only42, true},
        {"123456", "123457", Both, false},
        // Two invalid codes: both forms are empty.
        {"FFFF", "xyz", Both, true},
        {"FFFF", "123456", Both, false},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(std::string(c.A) + " vs " + c.B + " types " + std::to_string(c.Types));
        EXPECT_EQ(TCard::IsEqualCardCodes(c.A, c.B, c.Types), c.Equal);
    }
}

TEST(CardCodeTest, CardTypesAndTheirTexts) {
    EXPECT_EQ(StrToCardType("Blocked"), ctBlocked);
    EXPECT_EQ(StrToCardType("Defective"), ctDefective);
    EXPECT_EQ(StrToCardType("blocked"), ctDisabled);
    EXPECT_EQ(StrToCardType("Nothing"), ctDisabled);
    EXPECT_STREQ(CardTypeStrings[ctLost], "Lost");
}
