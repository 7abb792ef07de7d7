#pragma once
// Who sends a request to the web service: the web-access account of the HTTP Basic credentials
// ("Authorization: Basic ..."), which nginx passes on as HTTP_AUTHORIZATION over the TLS it terminates.
// A password hash is slow on purpose, so a verified login, password and stored hash are remembered (as
// a digest of the three): the next request with them is not hashed again, and a changed password or
// account no longer matches what was remembered.
#include "rtl/ThreadSafety.h"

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

    // Whether the password matches the stored hash (remembered once verified).
    bool Verify(const std::string& user, const std::string& password, const std::string& storedHash);

private:
    static constexpr size_t MaxRemembered = 1024;
    TMutex FLock;
    std::unordered_set<std::string> FVerified GUARDED_BY(FLock);
};

} // namespace kord
