/*
 * Maps a device address range to an offset in the simulated memory by searching a fixed table of
 * regions. The two banks share what the 519 parameter bytes leave, and the parameters follow them.
 */
#include "hwapi/simulator/ArveltMemoryMap.h"

#include <array>

namespace kord::qhx {

namespace {

struct TArveltRegion {
    uint32_t Address;
    std::size_t Size;   // 0: a bank (the stride)
    std::size_t Offset; // from the end of the banks, or the bank's index for a bank
    bool Bank;
};

constexpr std::size_t ArveltParameterBytes = 519;

constexpr std::array<TArveltRegion, 8> ArveltRegions = {{
    {0xA00000, 0, 0, true},
    {0xA10000, 0, 1, true},
    {0xD00016, 1, 0, false},
    {0xC00000, 1, 1, false},
    {0xC00002, 1, 2, false},
    {0xD00100, 256, 3, false},
    {0xD00200, 256, 259, false},
    {0xA30000, 4, 515, false},
}};

} // namespace

std::optional<std::size_t> ArveltMemoryOffset(std::size_t memorySize, uint32_t address, std::size_t size) {
    if (memorySize < ArveltParameterBytes) return std::nullopt;
    const std::size_t stride = (memorySize - ArveltParameterBytes) / 2;
    for (const TArveltRegion& region : ArveltRegions) {
        const std::size_t length = region.Bank ? stride : region.Size;
        if (address < region.Address || address - region.Address + size > length) continue;
        // With 32768 bytes the stride is (32768 - 519) / 2 = 16124, so 0xD00105 lands at 2 * 16124
        // + 3 + 5 = 32256.
        const std::size_t start = region.Bank ? region.Offset * stride : 2 * stride + region.Offset;
        return start + (address - region.Address);
    }
    return std::nullopt;
}

} // namespace kord::qhx
