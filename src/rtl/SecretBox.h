#pragma once
// Secrets at rest (installation key, service passwords, card PINs): sealed with AES-256-GCM under a key
// kept outside the database, in a file that only the accounts running the system's programs can read.
// Every program of one installation uses the same key file; where it lies is the settings' business.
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

// The key file is missing although values sealed under it exist.
class ESecretKeyMissing : public ESecretError {
public:
    using ESecretError::ESecretError;
};

enum class TMissingKeyFile {
    Refuse, // ESecretKeyMissing, naming the file and how to restore it
    Create  // a fresh random key is written (a new installation's first secret)
};

class TSecretBox {
public:
    using TKey = std::array<uint8_t, 32>;

    // Loads the key file. A missing one is refused or created as told; a key file that others than
    // its owner and its group may read, or that does not hold a key, is refused.
    TSecretBox(const std::filesystem::path& keyFile, TMissingKeyFile whenMissing);

    const std::filesystem::path& GetKeyFile() const { return FKeyFile; }
    // "kordsec1:" and the base64 of nonce, cipher text and tag. An empty secret stays empty.
    std::string Seal(std::string_view plain) const;
    // The plain text of a sealed secret; raises ESecretError when it was sealed under another key or altered.
    std::string Open(std::string_view sealed) const;
    static bool IsSealed(std::string_view text);

private:
    std::filesystem::path FKeyFile;
    TKey FKey{};
};

// Fills the buffer from the operating system's random source; raises ESecretError when it fails.
void RandomBytes(uint8_t* buffer, std::size_t size);

} // namespace kord
