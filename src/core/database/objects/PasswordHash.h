#pragma once
// Operator and web passwords at rest: a salted slow hash (PBKDF2-HMAC-SHA256), never the password or a
// bare digest. The stored text carries its own iteration count and salt:
//   pbkdf2-sha256$<iterations>$<salt hex>$<hash hex>
#include <cstddef>
#include <string>

namespace kord {

class TPasswordHash {
public:
    static constexpr int DefaultIterations = 120000;
    // For passwords the system draws itself (RandomPassword, 20 characters or more: over 115 bits of
    // chance): guessing one is out of reach whatever the hash costs, so stretching it only slows every
    // logon. Passwords people choose always get DefaultIterations.
    static constexpr int DrawnPasswordIterations = 1000;

    // Raises on an empty password: new accounts must have one.
    static std::string Hash(const std::string& password, int iterations = DefaultIterations);
    // Whether the password matches the stored text (constant-time compare; false for any malformed text).
    static bool Verify(const std::string& password, const std::string& stored);
    static bool IsHash(const std::string& stored);
    // A random password of unambiguous letters and digits, for accounts the system makes itself.
    static std::string RandomPassword(size_t length = 20);
};

extern const char* const SEmptyPasswordRefused;

} // namespace kord
