/*
 * Computes digests, checksums and derived keys over bytes the caller supplies. MD5, SHA-256 and
 * HKDF are left to OpenSSL, where a failed call or an unexpected output length becomes an
 * EHashError; the 8-bit sum and the CRC are worked out here. The two checksum instances are
 * created on first use and only read afterwards, so threads can share them without a lock.
 */
#include "rtl/Hash.h"
#include "rtl/HexText.h"

#include <memory>
#include <openssl/evp.h>
#include <openssl/kdf.h>

namespace kord {

TMD5::TDigest TMD5::CalculateForStringThreadSafe(std::string_view text) {
    TDigest digest{};
    unsigned int length = 0;
    if (EVP_Digest(text.data(), text.size(), digest.data(), &length, EVP_md5(), nullptr) != 1 ||
        length != digest.size())
        throw EHashError("Cannot calculate an MD5 digest");
    return digest;
}

std::string TMD5::ToString(const TDigest& digest) {
    return HexEncode(digest, THexLetters::Lower);
}

std::string TSHA256::HexDigest(const void* buffer, std::size_t size) {
    std::array<uint8_t, 32> digest{};
    unsigned int length = 0;
    if (EVP_Digest(buffer, size, digest.data(), &length, EVP_sha256(), nullptr) != 1 ||
        length != digest.size())
        throw EHashError("Cannot calculate a SHA-256 digest");
    return HexEncode(digest, THexLetters::Lower);
}

const TChecksum8& TChecksum8::GetInstance() {
    static const TChecksum8 instance;
    return instance;
}

uint8_t TChecksum8::CalculateThreadSafe(const void* buffer, std::size_t size) const {
    const auto* bytes = static_cast<const uint8_t*>(buffer);
    // The sum wraps at 256: 0xFF followed by 0x02 gives 0x01. With size 0 the buffer is not
    // touched and the result is 0.
    uint8_t sum = 0;
    for (std::size_t i = 0; i < size; ++i)
        sum = static_cast<uint8_t>(sum + bytes[i]);
    return sum;
}

// Entry i is the CRC register after shifting out the eight bits of i, lowest first. For polynomial
// 0xA001, entry 1 runs through 0xA001, 0xF001 and so on to 0xC0C1.
TCRC16::TCRC16(uint16_t reflectedPolynomial, uint16_t initial) : FInitial(initial) {
    for (unsigned i = 0; i < 256; ++i) {
        auto crc = static_cast<uint16_t>(i);
        for (int bit = 0; bit < 8; ++bit)
            crc = static_cast<uint16_t>((crc & 1) ? (crc >> 1) ^ reflectedPolynomial : crc >> 1);
        FTable[i] = crc;
    }
}

const TCRC16& TCRC16::GetInstanceStandard() {
    static const TCRC16 instance(0xA001, 0x0000);
    return instance;
}

// The low byte of the register, combined with the next input byte, picks the table entry. A single
// byte 0x01 from initial value 0 gives 0xC0C1; an empty buffer gives the initial value.
uint16_t TCRC16::CalculateThreadSafe(const void* buffer, std::size_t size) const {
    const auto* bytes = static_cast<const uint8_t*>(buffer);
    uint16_t crc = FInitial;
    for (std::size_t i = 0; i < size; ++i)
        crc = static_cast<uint16_t>((crc >> 8) ^ FTable[(crc ^ bytes[i]) & 0xFF]);
    return crc;
}

void HkdfSha256(std::span<const uint8_t> secret, std::string_view salt, std::string_view info,
                std::span<uint8_t> out, const std::string& failure) {
    // Frees the context on every way out, including the throw.
    std::unique_ptr<EVP_PKEY_CTX, decltype(&EVP_PKEY_CTX_free)> ctx(
        EVP_PKEY_CTX_new_id(EVP_PKEY_HKDF, nullptr), EVP_PKEY_CTX_free);
    // Passed in as the room in out and overwritten with the number of bytes derived, hence the
    // comparison after the call.
    std::size_t length = out.size();
    if (!ctx || EVP_PKEY_derive_init(ctx.get()) <= 0 ||
        EVP_PKEY_CTX_set_hkdf_md(ctx.get(), EVP_sha256()) <= 0 ||
        EVP_PKEY_CTX_set1_hkdf_salt(ctx.get(), reinterpret_cast<const unsigned char*>(salt.data()),
                                    static_cast<int>(salt.size())) <= 0 ||
        EVP_PKEY_CTX_set1_hkdf_key(ctx.get(), secret.data(), static_cast<int>(secret.size())) <= 0 ||
        EVP_PKEY_CTX_add1_hkdf_info(ctx.get(), reinterpret_cast<const unsigned char*>(info.data()),
                                    static_cast<int>(info.size())) <= 0 ||
        EVP_PKEY_derive(ctx.get(), out.data(), &length) <= 0 || length != out.size())
        throw EHashError(failure);
}

} // namespace kord
