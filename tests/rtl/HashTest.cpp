/*
 * Compares MD5, CRC-16, the eight-bit checksum and HKDF-SHA256 with known results. The inputs
 * include empty data, a sum that wraps and a derived key longer than one SHA-256 output.
 */
#include "rtl/Hash.h"

#include <gtest/gtest.h>

#include <array>
#include <string>
#include <string_view>
#include <vector>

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
    // No bytes leave the checksum at its starting value, zero, and a null pointer is accepted with
    // length zero.
    EXPECT_EQ(crc.CalculateThreadSafe(nullptr, 0), 0x0000);
    const unsigned char one[] = {0x01};
    // With the reflected polynomial 0xA001, the set bit gives 0xA001 after the first shift, 0xF001
    // after the second and 0xC0C1 after the eighth.
    EXPECT_EQ(crc.CalculateThreadSafe(one, 1), 0xC0C1);

    const auto& sum = TChecksum8::GetInstance();
    EXPECT_EQ(sum.CalculateThreadSafe(check.data(), check.size()), 0xDD); // 477 mod 256
    // 0xFF + 0x02 is 0x101, of which the low byte 0x01 remains.
    const unsigned char wraps[] = {0xFF, 0x02};
    EXPECT_EQ(sum.CalculateThreadSafe(wraps, sizeof(wraps)), 0x01);
}

TEST(Hash, HkdfSha256MatchesTheReferenceVector) {
    const std::vector<uint8_t> secret(22, 0x0b);
    // The length is given because the salt begins with a zero byte, where construction from a
    // plain C string would stop.
    const std::string salt{"\x00\x01\x02\x03\x04\x05\x06\x07\x08\x09\x0a\x0b\x0c", 13};
    const std::string info = "\xf0\xf1\xf2\xf3\xf4\xf5\xf6\xf7\xf8\xf9";
    // The array's size sets how much key is asked for: 42 bytes take one full 32-byte SHA-256
    // block and 10 bytes of a second, so the chaining between blocks is tested too.
    std::array<uint8_t, 42> key{};
    HkdfSha256(secret, salt, info, key, "no key");
    std::string hex;
    for (uint8_t b : key)
        hex += "0123456789abcdef"[b >> 4], hex += "0123456789abcdef"[b & 15];
    EXPECT_EQ(hex, "3cb25f25faacd57a90434f64d0362f2a2d2d0a90cf1a5a4c5db02d56ecc4c5bf34007208d5b887185865");
}
