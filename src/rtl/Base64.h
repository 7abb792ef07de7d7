#pragma once
// Base64 (RFC 4648, with padding) of raw bytes: sealed secrets, binary values in XML documents.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace kord {

std::string Base64Encode(const uint8_t* data, std::size_t size);
inline std::string Base64Encode(const std::vector<uint8_t>& data) {
    return Base64Encode(data.data(), data.size());
}
// The bytes of a padded base64 text; none when the text is not one. Line breaks and blanks between the
// groups (as XML documents wrap long values) are skipped.
std::optional<std::vector<uint8_t>> Base64Decode(std::string_view text);

} // namespace kord
