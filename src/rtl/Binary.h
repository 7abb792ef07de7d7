#pragma once
// Byte order of binary values.
#include <cstdint>

namespace kord {

// The 8 bytes of the value in reverse order.
constexpr uint64_t BSwap(uint64_t value) {
    return __builtin_bswap64(value);
}

} // namespace kord
