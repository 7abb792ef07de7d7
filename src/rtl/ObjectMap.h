#pragma once
// Map from fixed-size keys (4 or 8 bytes, copied in) to objects it does not own, kept sorted for
// binary search.
#include "rtl/KeyCompare.h"
#include "rtl/Object.h"

#include <array>
#include <vector>

namespace kord {

class TObjectMap {
public:
    // keySize: 4 or 8 bytes; the order starts as signed integers of that size.
    explicit TObjectMap(int keySize);

    int GetKeySize() const { return static_cast<int>(FKeySize); }
    // Sets the order and sorts the present items by it.
    void SetOnCompare(TKeyCompare compare);

    // Answers the item's index; an existing key gets the new object.
    int Add(const void* key, TObject* object);
    TObject* Find(const void* key) const;
    int IndexOf(const void* key) const; // -1 when absent
    bool Remove(const void* key);       // false when absent
    int GetCount() const { return static_cast<int>(FItems.size()); }
    TObject* GetItem(int index) const;
    void SetItem(int index, TObject* object);
    // Copies the key of the item into key (GetKeySize bytes).
    void GetObjectId(int index, void* key) const;
    void Clear() { FItems.clear(); }

private:
    struct TItem {
        std::array<unsigned char, 8> Key;
        TObject* Object;
    };
    // The first index whose key is not below key; found tells whether it is equal.
    std::size_t LowerBound(const void* key, bool& found) const;
    void CheckIndex(int index) const;

    std::size_t FKeySize;
    TKeyCompare FCompare;
    std::vector<TItem> FItems;
};

} // namespace kord
