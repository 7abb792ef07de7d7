#pragma once
// Reader types and how many bits of a card code each one reports.
#include <array>
#include <cstdint>

namespace kord {

enum TReaderType : uint32_t {
    rt42Bit = 0,
    rt26Bit = 1,
    rtAutomatic = 2
};

// A set of reader types, one bit per type.
using TReaderTypes = uint32_t;

constexpr TReaderTypes ReaderTypeBit(TReaderType type) {
    return 1u << static_cast<uint32_t>(type);
}

constexpr bool HasReaderType(TReaderTypes types, TReaderType type) {
    return (types & ReaderTypeBit(type)) != 0;
}

// Indexed by TReaderType: a 42-bit and an automatic reader use 40 significant card bits, a 26-bit reader 24.
constexpr std::array<int, 3> SignificantCardBitsForReaderType = {40, 24, 40};

} // namespace kord
