/*
 * Packs the data items of one row into a single block of bytes and unpacks them again. A block is
 * a header, then a four-byte size for each item, then the items' bytes back to back. In memory the
 * object keeps one byte buffer with an offset and a size per item: SetCount comes first, then
 * SetItemSize, then the data goes in through GetItemData, and WriteBlock packs the result.
 * WriteHead with the static GetBlockSize lets a caller put the data straight into a block. SetData
 * goes the other way and has ReadItems check the whole layout first.
 */
#include "core/reports/ReportRowBlock.h"

#include "rtl/Exception.h"
#include "rtl/UndoOnFailure.h"

#include <bit>
#include <cstring>

namespace kord {

const char* const SInvalidReportData = "Invalid report data. Remake report.";

namespace {

// "RB", then the version: a block of another layout is told apart before anything is read from it.
constexpr uint8_t Tag[2] = {'R', 'B'};
// Two bytes of tag, two of version, four of item count.
constexpr size_t HeaderSize = 2 + 2 + 4;

// Little-endian in the block whatever the machine; on a little-endian one a plain copy (a row's every
// size is read each time it is shown or sorted).
void PutU32(uint8_t* out, uint32_t value) {
    if constexpr (std::endian::native == std::endian::little) {
        std::memcpy(out, &value, sizeof value);
    } else {
        // The lowest byte goes first: 0x01020304 is stored as 04 03 02 01.
        for (int i = 0; i < 4; ++i)
            out[i] = static_cast<uint8_t>(value >> (8 * i));
    }
}

uint32_t GetU32(const uint8_t* in) {
    uint32_t value = 0;
    if constexpr (std::endian::native == std::endian::little) {
        std::memcpy(&value, in, sizeof value);
    } else {
        for (int i = 0; i < 4; ++i)
            value |= static_cast<uint32_t>(in[i]) << (8 * i);
    }
    return value;
}

} // namespace

void TReportRowBlock::Clear() {
    FItems.clear();
    FBytes.clear();
}

void TReportRowBlock::SetCount(int32_t count) {
    Clear();
    FItems.resize(static_cast<size_t>(count < 0 ? 0 : count), TItem{0, 0});
}

void TReportRowBlock::CheckItem(int32_t item) const {
    if (item < 0 || static_cast<size_t>(item) >= FItems.size())
        throw Exception("Invalid item index " + std::to_string(item));
}

void TReportRowBlock::SetItemSize(int32_t item, int32_t size) {
    CheckItem(item);
    if (size < 0) throw Exception("Invalid item size " + std::to_string(size));
    // Items are set in order when a row is built; a later resize appends fresh bytes.
    FItems[static_cast<size_t>(item)] = {FBytes.size(), size};
    // Growing the buffer can move it, so a pointer from GetItemData holds only until the next
    // SetItemSize. Sizing an item again leaves its earlier bytes in the buffer; WriteBlock skips
    // them because it goes by the items.
    FBytes.resize(FBytes.size() + static_cast<size_t>(size), 0);
}

int32_t TReportRowBlock::GetItemSize(int32_t item) const {
    CheckItem(item);
    return FItems[static_cast<size_t>(item)].Size;
}

uint8_t* TReportRowBlock::GetItemData(int32_t item) {
    CheckItem(item);
    return FBytes.data() + FItems[static_cast<size_t>(item)].Offset;
}

const uint8_t* TReportRowBlock::GetItemData(int32_t item) const {
    CheckItem(item);
    return FBytes.data() + FItems[static_cast<size_t>(item)].Offset;
}

int32_t TReportRowBlock::GetDataAsInteger(int32_t item) const {
    if (GetItemSize(item) != 4) throw Exception(SInvalidReportData);
    int32_t value = 0;
    // Copied rather than cast, as an item may start at an unaligned offset. The value is in the
    // machine's own byte order, unlike the sizes in a block.
    std::memcpy(&value, GetItemData(item), sizeof value);
    return value;
}

void TReportRowBlock::SetDataAsInteger(int32_t item, int32_t value) {
    SetItemSize(item, 4);
    std::memcpy(GetItemData(item), &value, sizeof value);
}

std::string TReportRowBlock::GetDataAsString(int32_t item) const {
    const auto* data = reinterpret_cast<const char*>(GetItemData(item));
    // The text ends at its first zero or at the item's size, whichever comes first, so an item
    // without a zero is not read past its end.
    return std::string(data, strnlen(data, static_cast<size_t>(GetItemSize(item))));
}

size_t TReportRowBlock::GetBlockSize() const {
    // Items of 4 and 3 bytes give 8 + 4 * 2 + 7 = 23.
    size_t size = HeaderSize + 4 * FItems.size();
    for (const TItem& item : FItems)
        size += static_cast<size_t>(item.Size);
    return size;
}

uint8_t* TReportRowBlock::WriteTag(uint8_t* out, size_t count) {
    out[0] = Tag[0];
    out[1] = Tag[1];
    out[2] = static_cast<uint8_t>(FormatVersion);
    out[3] = static_cast<uint8_t>(FormatVersion >> 8);
    PutU32(out + 4, static_cast<uint32_t>(count));
    return out + HeaderSize;
}

// The caller provides GetBlockSize() bytes at out. Data is written in item order, whatever order
// the items were sized in.
void TReportRowBlock::WriteBlock(uint8_t* out) const {
    uint8_t* at = WriteTag(out, FItems.size());
    for (const TItem& item : FItems) {
        PutU32(at, static_cast<uint32_t>(item.Size));
        at += 4;
    }
    for (const TItem& item : FItems) {
        if (item.Size > 0) std::memcpy(at, FBytes.data() + item.Offset, static_cast<size_t>(item.Size));
        at += item.Size;
    }
}

size_t TReportRowBlock::GetBlockSize(const std::vector<int32_t>& sizes) {
    size_t size = HeaderSize + 4 * sizes.size();
    for (const int32_t item : sizes) {
        if (item < 0) throw Exception("Invalid item size " + std::to_string(item));
        size += static_cast<size_t>(item);
    }
    return size;
}

// Returns the place where the first item's data belongs. Sizes are not checked here; the static
// GetBlockSize refuses negative ones.
uint8_t* TReportRowBlock::WriteHead(uint8_t* out, const std::vector<int32_t>& sizes) {
    uint8_t* at = WriteTag(out, sizes.size());
    for (const int32_t item : sizes) {
        PutU32(at, static_cast<uint32_t>(item));
        at += 4;
    }
    return at;
}

void TReportRowBlock::ReadItems(const uint8_t* data, size_t size, std::vector<TItem>& items) {
    items.clear();
    if (!data || size < HeaderSize || data[0] != Tag[0] || data[1] != Tag[1] ||
        (data[2] | data[3] << 8) != FormatVersion)
        throw Exception(SInvalidReportData);
    const uint32_t count = GetU32(data + 4);
    // Dividing avoids an overflow that multiplying a huge count could cause. A block of 20 bytes
    // has room for at most (20 - 8) / 4 = 3 sizes.
    if (count > (size - HeaderSize) / 4) throw Exception(SInvalidReportData);
    const uint8_t* sizes = data + HeaderSize;
    const size_t start = HeaderSize + 4 * size_t{count};
    const size_t dataSize = size - start;
    items.resize(count);
    size_t offset = 0;
    for (uint32_t i = 0; i < count; ++i) {
        const uint32_t itemSize = GetU32(sizes + 4 * i);
        // The offset never passes dataSize, so this subtraction cannot wrap.
        if (itemSize > dataSize - offset) throw Exception(SInvalidReportData);
        items[i] = {start + offset, static_cast<int32_t>(itemSize)};
        offset += itemSize;
    }
    // The items must fill the data exactly; leftover bytes also make the block invalid.
    if (offset != dataSize) throw Exception(SInvalidReportData);
}

void TReportRowBlock::SetData(const uint8_t* data, size_t size) {
    Clear();
    {
        // A block refused leaves no items behind.
        TUndoOnFailure clearItems([this] { FItems.clear(); });
        ReadItems(data, size, FItems);
    }
    // ReadItems counts offsets from the start of the block, but FBytes receives the data part
    // alone. With two items start is 16, so the first offset goes from 16 to 0.
    const size_t start = HeaderSize + 4 * FItems.size();
    for (TItem& item : FItems)
        item.Offset -= start;
    // A zero after the last item: a text item that lost its own zero still ends inside the block.
    FBytes.reserve(size - start + 1);
    FBytes.assign(data + start, data + size);
    FBytes.push_back(0);
}

} // namespace kord
