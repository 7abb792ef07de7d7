#include "rtl/Hash.h"

#include <gtest/gtest.h>

#include <string_view>

using namespace kord;

TEST(Hash, Md5MatchesTheReferenceVectors) {
    const std::pair<std::string_view, std::string_view> cases[] = {
        {"", "d41d8cd98f00b204e9800998ecf8427e"},
        {"abc", "900150983cd24fb0d6963f7d28e17f72"},
        {"message digest", "f96b697d7cb7938d525a2f31aaf161d0"},
    };
    for (auto& [text, hex] : cases)
        EXPECT_EQ(TMD5::ToString(TMD5::CalculateForStringThreadSafe(text)), hex) << text;
}

TEST(Hash, Crc16ArcAndChecksum8) {
    const std::string_view check = "123456789";
    const auto& crc = TCRC16::GetInstanceStandard();
    EXPECT_EQ(crc.CalculateThreadSafe(check.data(), check.size()), 0xBB3D);
    EXPECT_EQ(crc.CalculateThreadSafe(nullptr, 0), 0x0000);
    const unsigned char one[] = {0x01};
    EXPECT_EQ(crc.CalculateThreadSafe(one, 1), 0xC0C1);

    const auto& sum = TChecksum8::GetInstance();
    EXPECT_EQ(sum.CalculateThreadSafe(check.data(), check.size()), 0xDD); // 477 mod 256
    const unsigned char wraps[] = {0xFF, 0x02};
    EXPECT_EQ(sum.CalculateThreadSafe(wraps, sizeof(wraps)), 0x01);
}
