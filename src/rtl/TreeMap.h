#pragma once
// Ordered map from fixed-size keys (4 to 16 bytes) to fixed-size data (0 to 24 bytes); both are
// copied in. The items are kept sorted for binary search. Pointers from GetKey, GetData and FindData
// stay valid until the next Add, Delete or Clear.
#include "rtl/KeyCompare.h"

#include <array>
#include <vector>

namespace kord {

class TTreeMap {
public:
    // The order starts as signed integers for 4- and 8-byte keys and as unsigned bytes otherwise.
    TTreeMap(int keySize, int dataSize);

    int GetKeySize() const { return static_cast<int>(FKeySize); }
    int GetDataSize() const { return static_cast<int>(FDataSize); }
    // Sets the order and sorts the present items by it.
    void SetOnCompare(TKeyCompare compare);

    // Answers the item's index; an existing key gets the new data. data may be nullptr (zero bytes).
    int Add(const void* key, const void* data);
    // True when the key is present; index is its position, or the position it would take.
    bool FindItem(const void* key, int& index) const;
    // The stored data bytes, or nullptr when the key is absent.
    void* FindData(const void* key);
    const void* FindData(const void* key) const;
    int IndexOf(const void* key) const; // -1 when absent
    int GetCount() const { return static_cast<int>(FItems.size()); }
    const void* GetKey(int index) const;
    // The stored bytes, which callers may change in place.
    void* GetData(int index);
    const void* GetData(int index) const;
    void Delete(int index);
    void Clear() { FItems.clear(); }

private:
    struct TItem {
        std::array<unsigned char, 16> Key;
        std::array<unsigned char, 24> Data;
    };
    std::size_t LowerBound(const void* key, bool& found) const;
    void CheckIndex(int index) const;

    std::size_t FKeySize;
    std::size_t FDataSize;
    TKeyCompare FCompare;
    std::vector<TItem> FItems;
};

} // namespace kord
