/*
 * Turns a Basic authorization value into a login and password, and checks a password with a memory
 * of past successes in front of the slow hash. Verify digests login, password and stored hash into
 * one key; a key found under the lock answers at once, a miss goes to HashMatches, and only a
 * success is inserted. Refuse sends its password through the same HashMatches with the dummy hash.
 * FVerified is the state the lock guards; the dummy hash is const and the count is atomic, so both
 * are used outside it.
 */
#include "web/WebLogon.h"

#include "core/database/objects/PasswordHash.h"
#include "rtl/Hash.h"

#include <openssl/evp.h>

#include <cctype>
#include <vector>

namespace kord {

namespace {

// The zero bytes keep the parts apart: without them login "ab" with password "c" and login "a"
// with password "bc" would give the same key.
std::string WebLogonKey(const std::string& user, const std::string& password, const std::string& storedHash) {
    std::string text;
    text.reserve(user.size() + password.size() + storedHash.size() + 2);
    text.append(user).push_back('\0');
    text.append(password).push_back('\0');
    text.append(storedHash);
    return TSHA256::HexDigest(text.data(), text.size());
}

} // namespace

// Made as every stored hash is, from a random password nobody knows, so that checking against it costs what
// checking a wrong password costs.
TWebLogon::TWebLogon() : FDummyHash(TPasswordHash::Hash(TPasswordHash::RandomPassword())) {}

std::optional<TWebCredentials> TWebLogon::ParseBasicAuthorization(std::string_view header) {
    while (!header.empty() && std::isspace(static_cast<unsigned char>(header.front())))
        header.remove_prefix(1);
    constexpr std::string_view scheme = "basic";
    if (header.size() <= scheme.size()) return std::nullopt;
    for (size_t i = 0; i < scheme.size(); ++i)
        if (std::tolower(static_cast<unsigned char>(header[i])) != scheme[i]) return std::nullopt;
    header.remove_prefix(scheme.size());
    // The length test above let through only values longer than the scheme, so front() has a
    // character to read. A word that merely starts with the scheme, such as "basically", ends
    // here.
    if (!std::isspace(static_cast<unsigned char>(header.front()))) return std::nullopt;
    while (!header.empty() && std::isspace(static_cast<unsigned char>(header.front())))
        header.remove_prefix(1);
    while (!header.empty() && std::isspace(static_cast<unsigned char>(header.back())))
        header.remove_suffix(1);
    if (header.empty() || header.size() % 4 != 0 || header.size() > 4096) return std::nullopt;
    for (char c : header)
        if (!std::isalnum(static_cast<unsigned char>(c)) && c != '+' && c != '/' && c != '=')
            return std::nullopt;

    // Four characters decode to three bytes, so 8 characters need 6; one byte is spare.
    std::vector<unsigned char> decoded(header.size() / 4 * 3 + 1);
    const int length = EVP_DecodeBlock(decoded.data(), reinterpret_cast<const unsigned char*>(header.data()),
                                       static_cast<int>(header.size()));
    if (length < 0) return std::nullopt;
    // EVP_DecodeBlock counts the padding as zero bytes.
    size_t size = static_cast<size_t>(length);
    // For "YTo=" the decoder returns 3; taking off one leaves the two bytes "a:".
    if (header.ends_with("=="))
        size -= 2;
    else if (header.ends_with("="))
        size -= 1;
    const std::string text(reinterpret_cast<const char*>(decoded.data()), size);
    // The first colon separates, so a password may hold colons: "a:b:c" gives login "a" and
    // password "b:c". An empty login or password is passed on as such.
    const size_t colon = text.find(':');
    if (colon == std::string::npos) return std::nullopt;
    return TWebCredentials{text.substr(0, colon), text.substr(colon + 1)};
}

bool TWebLogon::Verify(const std::string& user, const std::string& password, const std::string& storedHash) {
    const std::string key = WebLogonKey(user, password, storedHash);
    {
        TLockGuard lock(FLock);
        if (FVerified.count(key)) return true;
    }
    // Outside the lock: other requests need not wait for this hash.
    if (!HashMatches(password, storedHash)) return false;
    TLockGuard lock(FLock);
    // A full memory is dropped as a whole; a forgotten logon costs one more slow hash and is then
    // remembered again. Two requests that missed together may both insert the key, which a set
    // keeps once.
    if (FVerified.size() >= MaxRemembered) FVerified.clear();
    FVerified.insert(key);
    return true;
}

bool TWebLogon::IsRemembered(const std::string& user, const std::string& password,
                             const std::string& storedHash) {
    const std::string key = WebLogonKey(user, password, storedHash);
    TLockGuard lock(FLock);
    return FVerified.count(key) > 0;
}

void TWebLogon::Refuse(const std::string& password) {
    HashMatches(password, FDummyHash);
}

bool TWebLogon::HashMatches(const std::string& password, const std::string& storedHash) {
    ++FHashCount;
    // A stored text that is no hash (an account never given a password) would be refused at once: the
    // dummy takes its time instead.
    if (!TPasswordHash::IsHash(storedHash)) {
        // The result is dropped on purpose: the call is made for its time alone.
        TPasswordHash::Verify(password, FDummyHash);
        return false;
    }
    return TPasswordHash::Verify(password, storedHash);
}

} // namespace kord
