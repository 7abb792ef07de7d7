#pragma once
// Digests and checksums.
#include "rtl/Exception.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

namespace kord {

class EHashError : public Exception {
public:
    using Exception::Exception;
};

class TMD5 {
public:
    using TDigest = std::array<uint8_t, 16>;
    // The MD5 digest of the text's bytes.
    static TDigest CalculateForStringThreadSafe(std::string_view text);
    // 32 lower-case hexadecimal digits.
    static std::string ToString(const TDigest& digest);
};

class TSHA256 {
public:
    // 64 lower-case hexadecimal digits: the SHA-256 digest of the bytes.
    static std::string HexDigest(const void* buffer, std::size_t size);
};

// HKDF with SHA-256 (RFC 5869): fills out with key material derived from the secret; the salt and the
// info keep keys derived for different purposes apart. Throws EHashError with failure when it cannot.
void HkdfSha256(std::span<const uint8_t> secret, std::string_view salt, std::string_view info,
                std::span<uint8_t> out, const std::string& failure);

// Sum of the bytes modulo 256.
class TChecksum8 {
public:
    static const TChecksum8& GetInstance();
    uint8_t CalculateThreadSafe(const void* buffer, std::size_t size) const;
};

// Table-driven CRC-16; the table is fixed at construction, so one instance serves every thread.
class TCRC16 {
public:
    // CRC-16/ARC: polynomial 0x8005 reflected (0xA001), initial value 0, no final xor; the check value of
    // "123456789" is 0xBB3D. Our controllers and their simulator use the same.
    static const TCRC16& GetInstanceStandard();
    uint16_t CalculateThreadSafe(const void* buffer, std::size_t size) const;

private:
    TCRC16(uint16_t reflectedPolynomial, uint16_t initial);

    std::array<uint16_t, 256> FTable{};
    uint16_t FInitial;
};

} // namespace kord
