#pragma once
// The controller service's own login, kept in a file that its owner alone can read: the account name
// on the first line, the password on the second. Made with a random password when missing; a new
// database creates the account together with its administrator.
#include <filesystem>
#include <string>

namespace kord {

struct TServiceCredentials {
    std::string Name;
    std::string Password;
};

// Reads the file, or writes a new one; refuses a file that others can read.
TServiceCredentials LoadOrCreateServiceCredentials(const std::filesystem::path& file);

} // namespace kord
