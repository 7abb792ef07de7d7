#pragma once
// One row of a report as its row store keeps it: a block that describes itself (a tag with the format
// version, the item count, each item's size, then the items' bytes). Items hold values, object ids and
// texts with their terminating zero, never addresses, so a block means the same in any process and
// after a restart. A block of another format or with a broken layout is refused as a whole.
#include <cstdint>
#include <string>
#include <vector>

namespace kord {

extern const char* const SInvalidReportData; // "Invalid report data. Remake report."

class TReportRowBlock {
public:
    static constexpr uint16_t FormatVersion = 1;

    // count empty items.
    void SetCount(int32_t count);
    int32_t GetCount() const { return static_cast<int32_t>(FItems.size()); }
    // Gives the item size zeroed bytes.
    void SetItemSize(int32_t item, int32_t size);
    int32_t GetItemSize(int32_t item) const;
    uint8_t* GetItemData(int32_t item);
    const uint8_t* GetItemData(int32_t item) const;
    // A 4-byte item as an integer; raises for an item of another size.
    int32_t GetDataAsInteger(int32_t item) const;
    void SetDataAsInteger(int32_t item, int32_t value);
    // The item's text up to its first zero.
    std::string GetDataAsString(int32_t item) const;
    void Clear();

    // The length of the block and the block itself.
    size_t GetBlockSize() const;
    void WriteBlock(uint8_t* out) const;
    // A block laid out by its writer without a row block in between: the length of one with items of
    // these sizes, and its head written to out, answering where the first item's bytes go (the items'
    // bytes follow one another in order).
    static size_t GetBlockSize(const std::vector<int32_t>& sizes);
    static uint8_t* WriteHead(uint8_t* out, const std::vector<int32_t>& sizes);
    // Reads a stored block; raises SInvalidReportData for one of another format or a broken layout.
    void SetData(const uint8_t* data, size_t size);

    struct TItem {
        size_t Offset;
        int32_t Size;
    };
    // Where each item of a stored block lies, its offset counted from the block's start, without
    // copying the block; raises as SetData does.
    static void ReadItems(const uint8_t* data, size_t size, std::vector<TItem>& items);

private:
    void CheckItem(int32_t item) const;
    // The tag, format version and item count; answers where the item sizes go.
    static uint8_t* WriteTag(uint8_t* out, size_t count);

    std::vector<TItem> FItems;
    std::vector<uint8_t> FBytes;
};

} // namespace kord
