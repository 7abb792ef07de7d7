#include "service/ServiceCredentials.h"

#include "core/database/objects/PasswordHash.h"
#include "rtl/Exception.h"
#include "rtl/MiscServs.h"

#include <fstream>
#include <sys/stat.h>
#include <unistd.h>

namespace kord {

namespace {

constexpr const char* ServiceAccountName = "KordService";

} // namespace

TServiceCredentials LoadOrCreateServiceCredentials(const std::filesystem::path& file) {
    struct stat info {};
    if (lstat(file.c_str(), &info) == 0) {
        if (!S_ISREG(info.st_mode))
            throw Exception("The service credential file " + file.string() + " is not a file");
        if (info.st_mode & (S_IRWXG | S_IRWXO))
            throw Exception("The service credential file " + file.string() +
                            " must be readable by its owner alone (chmod 600)");
        std::ifstream in(file);
        TServiceCredentials credentials;
        std::getline(in, credentials.Name);
        std::getline(in, credentials.Password);
        if (credentials.Name.empty() || credentials.Password.empty())
            throw Exception("The service credential file " + file.string() + " holds no name and password");
        return credentials;
    }
    TServiceCredentials credentials{ServiceAccountName, TPasswordHash::RandomPassword(24)};
    WriteOwnerOnlyFile(file, credentials.Name + "\n" + credentials.Password + "\n");
    return credentials;
}

} // namespace kord
