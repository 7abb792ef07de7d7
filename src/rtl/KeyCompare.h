#pragma once
// Key orders and the error of the byte-keyed maps (TObjectMap, TTreeMap).
#include "rtl/Exception.h"

#include <cstddef>
#include <cstdint>
#include <cstring>

namespace kord {

class EMapError : public Exception {
public:
    using Exception::Exception;
};

// Negative, 0 or positive; size is the map's key size.
using TKeyCompare = int (*)(const void* a, const void* b, std::size_t size);

inline int CompareInt32(const void* a, const void* b, std::size_t) {
    int32_t x, y;
    std::memcpy(&x, a, sizeof(x));
    std::memcpy(&y, b, sizeof(y));
    return x < y ? -1 : (x > y ? 1 : 0);
}

// The order of object identifiers: signed 64-bit values.
inline int CompareInt64(const void* a, const void* b, std::size_t) {
    int64_t x, y;
    std::memcpy(&x, a, sizeof(x));
    std::memcpy(&y, b, sizeof(y));
    return x < y ? -1 : (x > y ? 1 : 0);
}

// Byte by byte, unsigned.
inline int CompareKeyBytes(const void* a, const void* b, std::size_t size) {
    int r = std::memcmp(a, b, size);
    return r < 0 ? -1 : (r > 0 ? 1 : 0);
}

// The order a map starts with: signed integers for 4- and 8-byte keys, bytes otherwise.
inline TKeyCompare DefaultKeyCompare(std::size_t size) {
    return size == 4 ? CompareInt32 : (size == 8 ? CompareInt64 : CompareKeyBytes);
}

} // namespace kord
