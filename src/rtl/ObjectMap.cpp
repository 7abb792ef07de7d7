/*
 * Keeps key and object pairs in one vector sorted by FCompare. Add, Find, IndexOf and Remove all
 * go through the binary search of LowerBound, which works only while the vector is in that order.
 * An index therefore holds only until an insertion, a removal or a new order moves the items.
 */
#include "rtl/ObjectMap.h"

#include <algorithm>
#include <string>

namespace kord {

TObjectMap::TObjectMap(int keySize) : FKeySize(static_cast<std::size_t>(keySize)) {
    if (keySize != 4 && keySize != 8)
        throw EMapError("Object map keys must be 4 or 8 bytes, not " + std::to_string(keySize));
    FCompare = DefaultKeyCompare(FKeySize);
}

void TObjectMap::SetOnCompare(TKeyCompare compare) {
    // A null compare brings back the default order for the key size.
    FCompare = compare ? compare : DefaultKeyCompare(FKeySize);
    // Must follow each change of FCompare, or LowerBound would search a vector sorted by another
    // order.
    std::stable_sort(FItems.begin(), FItems.end(), [this](const TItem& a, const TItem& b) {
        return FCompare(a.Key.data(), b.Key.data(), FKeySize) < 0;
    });
}

std::size_t TObjectMap::LowerBound(const void* key, bool& found) const {
    auto it = std::lower_bound(FItems.begin(), FItems.end(), key, [this](const TItem& item, const void* k) {
        return FCompare(item.Key.data(), k, FKeySize) < 0;
    });
    // The search stops at the first key not below the wanted one, which may be a greater key or
    // the end: in 10, 20, 30 the key 25 gives index 2, not found.
    found = it != FItems.end() && FCompare(it->Key.data(), key, FKeySize) == 0;
    return static_cast<std::size_t>(it - FItems.begin());
}

void TObjectMap::CheckIndex(int index) const {
    if (index < 0 || index >= GetCount())
        throw EMapError("Object map index " + std::to_string(index) + " out of range (" +
                        std::to_string(GetCount()) + " items)");
}

int TObjectMap::Add(const void* key, TObject* object) {
    bool found;
    std::size_t pos = LowerBound(key, found);
    if (found) {
        // Only the object is replaced; the stored key bytes stay, even if the order calls
        // different bytes equal.
        FItems[pos].Object = object;
    } else {
        // Zeroed first, so a 4-byte key leaves the other four bytes of Key at zero.
        TItem item{};
        std::memcpy(item.Key.data(), key, FKeySize);
        item.Object = object;
        FItems.insert(FItems.begin() + static_cast<std::ptrdiff_t>(pos), item);
    }
    return static_cast<int>(pos);
}

TObject* TObjectMap::Find(const void* key) const {
    bool found;
    std::size_t pos = LowerBound(key, found);
    // A stored null object looks the same as an absent key here; IndexOf tells them apart.
    return found ? FItems[pos].Object : nullptr;
}

int TObjectMap::IndexOf(const void* key) const {
    bool found;
    std::size_t pos = LowerBound(key, found);
    return found ? static_cast<int>(pos) : -1;
}

bool TObjectMap::Remove(const void* key) {
    bool found;
    std::size_t pos = LowerBound(key, found);
    if (found) FItems.erase(FItems.begin() + static_cast<std::ptrdiff_t>(pos));
    return found;
}

TObject* TObjectMap::GetItem(int index) const {
    CheckIndex(index);
    return FItems[static_cast<std::size_t>(index)].Object;
}

void TObjectMap::SetItem(int index, TObject* object) {
    CheckIndex(index);
    FItems[static_cast<std::size_t>(index)].Object = object;
}

void TObjectMap::GetObjectId(int index, void* key) const {
    CheckIndex(index);
    std::memcpy(key, FItems[static_cast<std::size_t>(index)].Key.data(), FKeySize);
}

} // namespace kord
