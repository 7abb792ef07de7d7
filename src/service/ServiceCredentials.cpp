#include "service/ServiceCredentials.h"

#include "rtl/Exception.h"

#include <openssl/rand.h>

#include <fcntl.h>
#include <fstream>
#include <sys/stat.h>
#include <unistd.h>

namespace kord {

namespace {

constexpr const char* ServiceAccountName = "KordService";

std::string RandomPassword() {
    static const char alphabet[] = "ABCDEFGHJKLMNPQRSTUVWXYZabcdefghijkmnopqrstuvwxyz23456789";
    unsigned char bytes[24];
    if (RAND_bytes(bytes, sizeof(bytes)) != 1) throw Exception("Cannot make a random password");
    std::string password;
    for (unsigned char b : bytes) password += alphabet[b % (sizeof(alphabet) - 1)];
    return password;
}

} // namespace

TServiceCredentials LoadOrCreateServiceCredentials(const std::filesystem::path& file) {
    struct stat info {};
    if (lstat(file.c_str(), &info) == 0) {
        if (!S_ISREG(info.st_mode)) throw Exception("The service credential file " + file.string() + " is not a file");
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
    TServiceCredentials credentials{ServiceAccountName, RandomPassword()};
    const int fd = open(file.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (fd < 0) throw Exception("Cannot write the service credential file " + file.string());
    const std::string text = credentials.Name + "\n" + credentials.Password + "\n";
    const bool ok = write(fd, text.data(), text.size()) == static_cast<ssize_t>(text.size()) && fsync(fd) == 0;
    close(fd);
    if (!ok) throw Exception("Cannot write the service credential file " + file.string());
    return credentials;
}

} // namespace kord
