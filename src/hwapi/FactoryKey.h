#pragma once
// The default of the factory device-protocol key: devices that were never paired with an installation
// speak it. It is a setting wherever it is used ("FactoryKey", 64 hexadecimal digits); this is its default.
#include <array>
#include <cstdint>
#include <optional>
#include <string_view>

namespace kord::qhx {

constexpr std::array<uint8_t, 32> DefaultFactoryKey = {
    0x7C, 0x2E, 0x50, 0xB9, 0xD1, 0x4F, 0x83, 0x6A, 0x0E, 0x9B, 0x27, 0xC5, 0xF1, 0xD8, 0x40, 0x3B,
    0x6A, 0x95, 0xE2, 0xC1, 0x7F, 0x0D, 0x4B, 0x8E, 0x3A, 0x6C, 0x91, 0xF5, 0x20, 0x7B, 0xD4, 0xE8};

// 64 hexadecimal digits to a key; none for anything else.
inline std::optional<std::array<uint8_t, 32>> ParseKey(std::string_view text) {
    if (text.size() != 64) return std::nullopt;
    std::array<uint8_t, 32> key{};
    for (std::size_t i = 0; i < 64; ++i) {
        char c = text[i];
        int v = c >= '0' && c <= '9'   ? c - '0'
                : c >= 'a' && c <= 'f' ? c - 'a' + 10
                : c >= 'A' && c <= 'F' ? c - 'A' + 10
                                       : -1;
        if (v < 0) return std::nullopt;
        key[i / 2] = static_cast<uint8_t>(key[i / 2] << 4 | v);
    }
    return key;
}

} // namespace kord::qhx
