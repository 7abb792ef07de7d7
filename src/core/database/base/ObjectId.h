#pragma once
// Object identifiers: a 32-bit number and a 16-bit word (two spare bytes), stored as one 64-bit
// integer. Negative values are temporary ids of objects not yet saved.
#include <compare>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace kord {

class TOBPersistent;

struct TObjectId {
    // The 8 bytes in memory: number (little-endian), word, two spare bytes; as one signed 64-bit value.
    int64_t Value = 0;

    constexpr TObjectId() = default;
    constexpr explicit TObjectId(int64_t value) : Value(value) {}
    static constexpr TObjectId Make(uint32_t number, uint16_t word) {
        return TObjectId(
            static_cast<int64_t>(static_cast<uint64_t>(number) | (static_cast<uint64_t>(word) << 32)));
    }

    constexpr uint32_t Number() const { return static_cast<uint32_t>(static_cast<uint64_t>(Value)); }
    constexpr uint16_t Word() const { return static_cast<uint16_t>(static_cast<uint64_t>(Value) >> 32); }
    constexpr bool IsEmpty() const { return Value == 0; }
    constexpr bool IsTemporary() const { return Value < 0; }

    friend constexpr bool operator==(TObjectId a, TObjectId b) { return a.Value == b.Value; }
};

inline constexpr TObjectId EmptyObjectId{};

// The id as a key of a flat table, which takes key 0 for a free place: never 0 for an id given out
// (only the lowest temporary id maps to it).
constexpr uint64_t FlatKeyOf(TObjectId id) {
    return static_cast<uint64_t>(id.Value) ^ (uint64_t{1} << 63);
}

// "(number, word)" with the number printed unsigned.
std::string ObjectIdToStr(TObjectId id);
// -1, 0 or 1: by the unsigned 32-bit numbers, then by the words (never a wrapped difference).
int CompareObjectIds(TObjectId a, TObjectId b);

// Orders ids as CompareObjectIds does (for sorted containers).
struct TObjectIdLess {
    bool operator()(TObjectId a, TObjectId b) const { return CompareObjectIds(a, b) < 0; }
};

using TObjectIdDynArray = std::vector<TObjectId>;
using TObjectDynArray = std::vector<TOBPersistent*>;

} // namespace kord

template <>
struct std::hash<kord::TObjectId> {
    std::size_t operator()(kord::TObjectId id) const noexcept { return std::hash<int64_t>()(id.Value); }
};
