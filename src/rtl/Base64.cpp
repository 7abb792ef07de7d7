/*
 * Converts between bytes and base64 text with OpenSSL's block functions, adding the size
 * arithmetic and whitespace handling they leave to the caller.
 */
#include "rtl/Base64.h"

#include <openssl/evp.h>

namespace kord {

std::string Base64Encode(const uint8_t* data, std::size_t size) {
    // Every started group of 3 bytes takes 4 characters: 4 bytes give 8. The NUL that
    // EVP_EncodeBlock appends falls on the string's own terminator.
    std::string text(4 * ((size + 2) / 3), '\0');
    const int length =
        EVP_EncodeBlock(reinterpret_cast<unsigned char*>(text.data()), data, static_cast<int>(size));
    text.resize(static_cast<std::size_t>(length));
    return text;
}

std::optional<std::vector<uint8_t>> Base64Decode(std::string_view text) {
    std::string compact;
    compact.reserve(text.size());
    for (char c : text)
        if (c != '\r' && c != '\n' && c != ' ' && c != '\t') compact += c;
    // Empty text is a valid empty value, and returning here keeps back() below from an empty
    // string.
    if (compact.empty()) return std::vector<uint8_t>{};
    if (compact.size() % 4 != 0) return std::nullopt;
    std::vector<uint8_t> data(compact.size() / 4 * 3);
    const int length = EVP_DecodeBlock(data.data(), reinterpret_cast<const unsigned char*>(compact.data()),
                                       static_cast<int>(compact.size()));
    if (length < 0) return std::nullopt;
    std::size_t size = static_cast<std::size_t>(length);
    // EVP_DecodeBlock counts the padding as zero bytes.
    if (compact.back() == '=') --size;
    // "TQ==" decodes to 3 bytes and loses one for each '=', leaving the single byte 4D.
    if (compact[compact.size() - 2] == '=') --size;
    data.resize(size);
    return data;
}

} // namespace kord
