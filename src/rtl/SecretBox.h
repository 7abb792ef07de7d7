#pragma once
// Secrets at rest (installation key, service passwords, card PINs): sealed with AES-256-GCM under a key
// kept outside the database, in a file its owner alone can read. Every workstation of one database needs
// the same key file.
#include "rtl/Exception.h"

#include <array>
#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>

namespace kord {

class ESecretError : public Exception {
public:
    using Exception::Exception;
};

class TSecretBox {
public:
    using TKey = std::array<uint8_t, 32>;

    // Loads the key file, creating it with a fresh random key when it is missing. A key file that others
    // than its owner may read, or that does not hold a key, is refused.
    explicit TSecretBox(const std::filesystem::path& keyFile);

    // "kordsec1:" and the base64 of nonce, cipher text and tag. An empty secret stays empty.
    std::string Seal(std::string_view plain) const;
    // The plain text of a sealed secret; raises ESecretError when it was sealed under another key or altered.
    std::string Open(std::string_view sealed) const;
    static bool IsSealed(std::string_view text);

    // $KORD_SECRET_KEY_FILE, else "secret.key" in the program-data folder.
    static std::filesystem::path DefaultKeyFile();

private:
    TKey FKey{};
};

// Seal and open with the default key file.
std::string SealSecret(std::string_view plain);
std::string OpenSecret(std::string_view sealed);

// Fills the buffer from the operating system's random source; raises ESecretError when it fails.
void RandomBytes(uint8_t* buffer, std::size_t size);

} // namespace kord
