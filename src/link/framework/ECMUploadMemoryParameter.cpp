/*
 * Collects the blocks of one controller memory transfer. AddBlock splits a range at page
 * boundaries and AddSmallBlock copies each piece.
 */
#include "link/framework/ECMUploadMemoryParameter.h"

#include <algorithm>

namespace kord {

void TECMUploadMemoryParameter::AddBlock(const uint8_t* data, const uint8_t* mask, uint32_t address,
                                         uint32_t size, uint32_t sectorSize) {
    if (FPageSize == 0) {
        AddSmallBlock(data, mask, address, size, sectorSize);
        return;
    }
    uint32_t offset = 0;
    while (offset < size) {
        const uint32_t start = address + offset;
        // The next page boundary above start. With pages of 256, address 250 and size 20 give 6
        // bytes at 250, then 14 at 256.
        const uint32_t pageEnd = (start / FPageSize + 1) * FPageSize;
        const uint32_t piece = std::min(pageEnd - start, size - offset);
        AddSmallBlock(data ? data + offset : nullptr, mask ? mask + offset : nullptr, start, piece,
                      sectorSize);
        offset += piece;
    }
}

void TECMUploadMemoryParameter::AddSmallBlock(const uint8_t* data, const uint8_t* mask, uint32_t address,
                                              uint32_t size, uint32_t sectorSize) {
    // Tested per piece, so a long range loses just its untouched pages. A null mask never skips.
    if (mask && std::all_of(mask, mask + size, [](uint8_t b) { return b == 0; })) return;
    TECMMemoryBlock block;
    block.Address = address;
    block.Size = size;
    block.SectorSize = sectorSize;
    if (data) block.Data.assign(data, data + size);
    if (mask) block.Mask.assign(mask, mask + size);
    FBlocks.push_back(std::move(block));
}

} // namespace kord
