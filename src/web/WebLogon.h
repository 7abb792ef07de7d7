#pragma once
// Who sends a request to the web service: the web-access account of the HTTP Basic credentials
// ("Authorization: Basic ..."), which nginx passes on as HTTP_AUTHORIZATION over the TLS it terminates.
// A password hash is slow on purpose, so a verified login, password and stored hash are remembered (as
// a digest of the three): the next request with them is not hashed again, and a changed password or
// account no longer matches what was remembered. Every refusal costs one slow hash, whether the login is
// wrong or only its password, so that the time of an answer does not tell which logins exist.
#include "rtl/ThreadSafety.h"

#include <atomic>
#include <cstdint>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_set>

namespace kord {

struct TWebCredentials {
    std::string User;
    std::string Password;
};

class TWebLogon {
public:
    // The credentials of an "Authorization" value of the Basic scheme; none for any other value.
    static std::optional<TWebCredentials> ParseBasicAuthorization(std::string_view header);

    TWebLogon();

    // Whether the password matches the stored hash (remembered once verified). A stored text that is no
    // password hash matches nothing.
    bool Verify(const std::string& user, const std::string& password, const std::string& storedHash);
    // Whether the three were verified before (no hash is run).
    bool IsRemembered(const std::string& user, const std::string& password, const std::string& storedHash);
    // For a login that cannot log on (unknown or switched off): hashes the password as a wrong one would
    // be, against a hash no password matches.
    void Refuse(const std::string& password);

    // The slow hashes run so far.
    uint64_t GetHashCount() const { return FHashCount; }

private:
    bool HashMatches(const std::string& password, const std::string& storedHash);

    const std::string FDummyHash;
    std::atomic<uint64_t> FHashCount{0};
    static constexpr size_t MaxRemembered = 1024;
    TMutex FLock;
    std::unordered_set<std::string> FVerified GUARDED_BY(FLock);
};

} // namespace kord
