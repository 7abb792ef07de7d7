/*
 * Keeps one 32-byte key, read from a hex text file, and uses it to seal and open short texts with
 * AES-256-GCM. The constructor finds or creates the file, checks its mode bits and only then
 * parses it; FKey does not change afterwards. Seal and Open share one layout, the nonce, the
 * cipher text and the tag in that order, written as base64 behind a fixed prefix, so a change to
 * one needs the same change in the other.
 */
#include "rtl/SecretBox.h"

#include "rtl/AtomicFile.h"
#include "rtl/Base64.h"
#include "rtl/HexText.h"
#include "rtl/StringUtils.h"
#include "rtl/Trace.h"

#include <openssl/evp.h>
#include <openssl/rand.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <fstream>
#include <memory>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace kord {

namespace {

// Stored values begin with this text, and Open refuses a value without it, so changing it would
// shut out everything sealed before.
constexpr std::string_view SealPrefix = "kordsec1:";
// Twelve bytes is the default nonce length of GCM in OpenSSL, which is why neither Seal nor Open
// sets a length on the context.
constexpr std::size_t NonceSize = 12;
constexpr std::size_t TagSize = 16;

const char* const SKeyFileReadableByOthers =
    "The secret key file %s can be read or changed by accounts other than its owner and its group";
const char* const SKeyFileInvalid = "The secret key file %s does not hold a key";
const char* const SKeyFileNotCreated = "The secret key file %s cannot be created: %s";
const char* const SKeyFileUnreadable = "The secret key file %s cannot be read: %s";
const char* const SKeyFileMissing =
    "The secret key file %s is missing, but the database holds values sealed under it. Restore the file "
    "from a backup of this installation, or copy it from another computer of the installation, readable "
    "only by the accounts that run the system's programs (chmod 600 or 640); a new key could not open "
    "them";
const char* const SSecretNotOpened =
    "A stored secret cannot be opened with the key file %s: it was sealed under another key or altered";
const char* const SSecretNotSealed = "A secret cannot be sealed";

std::string ToHex(const TSecretBox::TKey& key) {
    return HexEncode(key, THexLetters::Lower);
}

// Drops line ends and spaces at the end, such as the newline CreateKeyFile writes, and then wants
// exactly 64 hex digits of either case. On false the key may already be partly overwritten.
bool FromHex(std::string_view text, TSecretBox::TKey& key) {
    while (!text.empty() && (text.back() == '\n' || text.back() == '\r' || text.back() == ' '))
        text.remove_suffix(1);
    if (text.size() != key.size() * 2) return false;
    auto nibble = [](char c) -> int {
        if (c >= '0' && c <= '9') return c - '0';
        if (c >= 'a' && c <= 'f') return c - 'a' + 10;
        if (c >= 'A' && c <= 'F') return c - 'A' + 10;
        return -1;
    };
    for (std::size_t i = 0; i < key.size(); ++i) {
        const int high = nibble(text[2 * i]);
        const int low = nibble(text[2 * i + 1]);
        if (high < 0 || low < 0) return false;
        // The digits "4f" give 4 and 15, so the byte is 4 * 16 + 15 = 79.
        key[i] = static_cast<uint8_t>(high << 4 | low);
    }
    return true;
}

// Writes a fresh key beside the target and links it into place, so two processes starting together
// agree on one key: the second link fails and that process reads the first one's file.
void CreateKeyFile(const std::filesystem::path& keyFile) {
    std::filesystem::create_directories(keyFile.parent_path());
    TSecretBox::TKey key;
    RandomBytes(key.data(), key.size());
    const std::string text = ToHex(key) + "\n";
    bool created = false;
    try {
        created = CreateFileAtomically(keyFile, text, S_IRUSR | S_IWUSR);
    } catch (const EFileWriteError& e) {
        throw ESecretError(StrFormat(SKeyFileNotCreated, {keyFile.string(), std::strerror(e.Error)}));
    }
    // When created is false another process has put its file there first, and the constructor goes
    // on to read that one.
    if (created) Trace("A new secret key was written to " + keyFile.string());
}

// Lets the unique_ptr free the context on each way out of Seal and Open, the exceptions included.
struct TCipherContextFree {
    void operator()(EVP_CIPHER_CTX* context) const { EVP_CIPHER_CTX_free(context); }
};
using TCipherContext = std::unique_ptr<EVP_CIPHER_CTX, TCipherContextFree>;

TCipherContext NewContext() {
    TCipherContext context(EVP_CIPHER_CTX_new());
    if (!context) throw ESecretError(SSecretNotSealed);
    return context;
}

} // namespace

void RandomBytes(uint8_t* buffer, std::size_t size) {
    // RAND_bytes reports success with exactly 1. It takes the size as an int, so a larger buffer
    // has to be filled in pieces.
    if (RAND_bytes(buffer, static_cast<int>(size)) != 1)
        throw ESecretError("The operating system's random source failed");
}

TSecretBox::TSecretBox(const std::filesystem::path& keyFile, TMissingKeyFile whenMissing)
    : FKeyFile(keyFile) {
    struct stat info {};
    if (stat(keyFile.c_str(), &info) != 0) {
        // Only a file that does not exist counts as missing. After another error, such as a folder
        // without access, a key may well be there, and creating a new one would be wrong.
        if (errno != ENOENT)
            throw ESecretError(StrFormat(SKeyFileUnreadable, {keyFile.string(), std::strerror(errno)}));
        if (whenMissing == TMissingKeyFile::Refuse)
            throw ESecretKeyMissing(StrFormat(SKeyFileMissing, {keyFile.string()}));
        CreateKeyFile(keyFile);
        // Fills info for the new file, as the mode check below needs it on this path too.
        if (stat(keyFile.c_str(), &info) != 0)
            throw ESecretError(StrFormat(SKeyFileInvalid, {keyFile.string()}));
    }
    // The service and the workstations may run under different accounts of one group.
    if ((info.st_mode & (S_IRWXO | S_IWGRP | S_IXGRP)) != 0)
        throw ESecretError(StrFormat(SKeyFileReadableByOthers, {keyFile.string()}));
    // The mode has passed the mask 0037 here: 0600 and 0640 leave nothing, whereas 0644 leaves
    // 0004 and 0660 leaves 0020, and both are refused.
    std::ifstream in(keyFile);
    std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    // The iterators read the buffer directly, so this mainly catches a file that could not be
    // opened. An empty file gets past it and fails in FromHex.
    if (!in.good() && !in.eof()) throw ESecretError(StrFormat(SKeyFileInvalid, {keyFile.string()}));
    if (!FromHex(text, FKey)) throw ESecretError(StrFormat(SKeyFileInvalid, {keyFile.string()}));
}

std::string TSecretBox::Seal(std::string_view plain) const {
    if (plain.empty()) return {};
    // For a plain text of 5 bytes this is 12 + 5 + 16 = 33 bytes: the nonce at 0 to 11, the cipher
    // text at 12 to 16 and the tag from 17 on.
    std::vector<uint8_t> data(NonceSize + plain.size() + TagSize);
    // A fresh nonce for each call: GCM loses its protection when a nonce repeats under the same
    // key. It also makes equal texts seal to different results.
    RandomBytes(data.data(), NonceSize);
    auto context = NewContext();
    int length = 0;
    // GCM yields as many bytes as it is given, so the final step adds none. The tag exists only
    // after that step and has to be fetched last.
    if (EVP_EncryptInit_ex(context.get(), EVP_aes_256_gcm(), nullptr, FKey.data(), data.data()) != 1 ||
        EVP_EncryptUpdate(context.get(), data.data() + NonceSize, &length,
                          reinterpret_cast<const unsigned char*>(plain.data()),
                          static_cast<int>(plain.size())) != 1 ||
        EVP_EncryptFinal_ex(context.get(), data.data() + NonceSize + length, &length) != 1 ||
        EVP_CIPHER_CTX_ctrl(context.get(), EVP_CTRL_GCM_GET_TAG, static_cast<int>(TagSize),
                            data.data() + NonceSize + plain.size()) != 1)
        throw ESecretError(SSecretNotSealed);
    return std::string(SealPrefix) + Base64Encode(data);
}

std::string TSecretBox::Open(std::string_view sealed) const {
    if (sealed.empty()) return {};
    const std::string notOpened = StrFormat(SSecretNotOpened, {FKeyFile.string()});
    if (!IsSealed(sealed)) throw ESecretError(notOpened);
    const auto decoded = Base64Decode(sealed.substr(SealPrefix.size()));
    if (!decoded) throw ESecretError(notOpened);
    const std::vector<uint8_t>& data = *decoded;
    // Seal never produces an empty cipher text, so 28 bytes or fewer cannot come from it. The
    // check also keeps the subtraction below from wrapping around.
    if (data.size() <= NonceSize + TagSize) throw ESecretError(notOpened);
    const std::size_t size = data.size() - NonceSize - TagSize;
    std::string plain(size, '\0');
    auto context = NewContext();
    int length = 0;
    std::array<uint8_t, TagSize> tag;
    // Copied because the OpenSSL call takes a pointer to non-const data, while the decoded bytes
    // are const here.
    std::memcpy(tag.data(), data.data() + NonceSize + size, TagSize);
    // The tag has to be set before the final step, which compares it. Until that succeeds the
    // decrypted bytes are unverified, so plain is returned only after the whole chain has passed.
    if (EVP_DecryptInit_ex(context.get(), EVP_aes_256_gcm(), nullptr, FKey.data(), data.data()) != 1 ||
        EVP_DecryptUpdate(context.get(), reinterpret_cast<unsigned char*>(plain.data()), &length,
                          data.data() + NonceSize, static_cast<int>(size)) != 1 ||
        EVP_CIPHER_CTX_ctrl(context.get(), EVP_CTRL_GCM_SET_TAG, static_cast<int>(TagSize), tag.data()) !=
            1 ||
        EVP_DecryptFinal_ex(context.get(), reinterpret_cast<unsigned char*>(plain.data()) + length,
                            &length) != 1)
        throw ESecretError(notOpened);
    return plain;
}

bool TSecretBox::IsSealed(std::string_view text) {
    // A text shorter than the prefix is compared whole and simply differs. Only the prefix is
    // looked at, so true does not mean that Open will succeed.
    return text.substr(0, SealPrefix.size()) == SealPrefix;
}

} // namespace kord
