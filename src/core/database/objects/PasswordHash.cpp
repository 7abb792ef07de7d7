/*
 * Turns passwords into self-describing salted hash texts and checks passwords against them. Hash
 * draws a fresh salt, derives the key and joins scheme, iteration count, salt and hash with dollar
 * signs; Verify splits such a text, repeats the derivation with the stored count and salt, and
 * compares the results. Both go through Derive, so a change there makes stored texts stop
 * matching.
 */
#include "core/database/objects/PasswordHash.h"

#include "rtl/Exception.h"
#include "rtl/HexText.h"

#include <openssl/crypto.h>
#include <openssl/evp.h>
#include <openssl/rand.h>

#include <charconv>
#include <vector>

namespace kord {

const char* const SEmptyPasswordRefused = "An empty password is not allowed";

namespace {

constexpr const char* Scheme = "pbkdf2-sha256";
constexpr size_t SaltSize = 16;
constexpr size_t HashSize = 32;
// Bounds the count in Hash and also the one Verify reads from a stored text, which limits the time
// one check can take.
constexpr int MaxIterations = 10000000;

std::string ToHex(const unsigned char* data, size_t size) {
    return HexEncode(std::span(data, size), THexLetters::Lower);
}

bool FromHex(const std::string& text, std::vector<unsigned char>& bytes) {
    // Two digits make one byte, so "4f0a" gives 79 and 10. Either letter case is accepted, and an
    // empty text succeeds with no bytes, which is why Verify tests the salt for emptiness itself.
    if (text.size() % 2) return false;
    bytes.resize(text.size() / 2);
    for (size_t i = 0; i < bytes.size(); ++i) {
        unsigned value = 0;
        auto [end, ec] = std::from_chars(text.data() + 2 * i, text.data() + 2 * i + 2, value, 16);
        // from_chars stops quietly at the first character that is no digit, so "4g" is caught only
        // by the check of end.
        if (ec != std::errc() || end != text.data() + 2 * i + 2) return false;
        bytes[i] = static_cast<unsigned char>(value);
    }
    return true;
}

bool Derive(const std::string& password, const unsigned char* salt, size_t saltSize, int iterations,
            unsigned char* out, size_t outSize) {
    return PKCS5_PBKDF2_HMAC(password.data(), static_cast<int>(password.size()), salt,
                             static_cast<int>(saltSize), iterations, EVP_sha256(), static_cast<int>(outSize),
                             out) == 1;
}

} // namespace

std::string TPasswordHash::Hash(const std::string& password, int iterations) {
    if (password.empty()) throw Exception(SEmptyPasswordRefused);
    if (iterations < 1 || iterations > MaxIterations)
        throw Exception("Invalid password hash iteration count");
    // A new salt each time gives equal passwords different texts. With 120000 iterations the text
    // has 118 characters: 13 for the scheme, 6 for the count, 32 and 64 hex digits, and 3
    // separators.
    unsigned char salt[SaltSize];
    unsigned char hash[HashSize];
    if (RAND_bytes(salt, sizeof(salt)) != 1 ||
        !Derive(password, salt, sizeof(salt), iterations, hash, sizeof(hash)))
        throw Exception("Cannot hash the password");
    return std::string(Scheme) + "$" + std::to_string(iterations) + "$" + ToHex(salt, sizeof(salt)) + "$" +
           ToHex(hash, sizeof(hash));
}

bool TPasswordHash::IsHash(const std::string& stored) {
    return stored.rfind(std::string(Scheme) + "$", 0) == 0;
}

bool TPasswordHash::Verify(const std::string& password, const std::string& stored) {
    if (!IsHash(stored)) return false;
    const size_t a = stored.find('$');
    const size_t b = stored.find('$', a + 1);
    // A missing second separator carries npos on, so one test covers both. A further dollar sign
    // would land in the hash part, where FromHex refuses it.
    const size_t c = b == std::string::npos ? b : stored.find('$', b + 1);
    if (c == std::string::npos) return false;
    int iterations = 0;
    auto [end, ec] = std::from_chars(stored.data() + a + 1, stored.data() + b, iterations);
    if (ec != std::errc() || end != stored.data() + b || iterations < 1 || iterations > MaxIterations)
        return false;
    std::vector<unsigned char> salt, expected;
    // The salt may have any length but zero, while the hash must match HashSize, the number of
    // bytes compared below.
    if (!FromHex(stored.substr(b + 1, c - b - 1), salt) || !FromHex(stored.substr(c + 1), expected) ||
        expected.size() != HashSize || salt.empty())
        return false;
    unsigned char actual[HashSize];
    if (!Derive(password, salt.data(), salt.size(), iterations, actual, sizeof(actual))) return false;
    return CRYPTO_memcmp(actual, expected.data(), HashSize) == 0;
}

std::string TPasswordHash::RandomPassword(size_t length) {
    static const char alphabet[] = "ABCDEFGHJKLMNPQRSTUVWXYZabcdefghijkmnopqrstuvwxyz23456789";
    std::vector<unsigned char> bytes(length);
    if (RAND_bytes(bytes.data(), static_cast<int>(bytes.size())) != 1)
        throw Exception("Cannot make a random password");
    std::string password;
    for (unsigned char b : bytes)
        password += alphabet[b % (sizeof(alphabet) - 1)];
    return password;
}

} // namespace kord
