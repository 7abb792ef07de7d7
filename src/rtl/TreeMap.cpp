/*
 * Keeps the items in one sorted vector and finds them by binary search. LowerBound serves both the
 * look-ups and Add, which inserts at the position it answers. This works only while the vector is
 * sorted by FCompare, so a change of order sorts it again.
 */
#include "rtl/TreeMap.h"

#include <algorithm>
#include <string>

namespace kord {

TTreeMap::TTreeMap(int keySize, int dataSize)
    : FKeySize(static_cast<std::size_t>(keySize)), FDataSize(static_cast<std::size_t>(dataSize)) {
    // The limits match the arrays in TItem; every later memcpy relies on them.
    if (keySize < 4 || keySize > 16)
        throw EMapError("Tree map keys must have 4 to 16 bytes, not " + std::to_string(keySize));
    if (dataSize < 0 || dataSize > 24)
        throw EMapError("Tree map data must have 0 to 24 bytes, not " + std::to_string(dataSize));
    FCompare = DefaultKeyCompare(FKeySize);
}

void TTreeMap::SetOnCompare(TKeyCompare compare) {
    // A null compare brings back the default order for the key size.
    FCompare = compare ? compare : DefaultKeyCompare(FKeySize);
    std::stable_sort(FItems.begin(), FItems.end(), [this](const TItem& a, const TItem& b) {
        return FCompare(a.Key.data(), b.Key.data(), FKeySize) < 0;
    });
}

// Answers the first position whose key is not below the given one. With keys 10, 20 and 30, key 20
// gives 1 and found, 25 gives 2 and not found, and 40 gives 3, the end.
std::size_t TTreeMap::LowerBound(const void* key, bool& found) const {
    auto it = std::lower_bound(FItems.begin(), FItems.end(), key, [this](const TItem& item, const void* k) {
        return FCompare(item.Key.data(), k, FKeySize) < 0;
    });
    found = it != FItems.end() && FCompare(it->Key.data(), key, FKeySize) == 0;
    return static_cast<std::size_t>(it - FItems.begin());
}

void TTreeMap::CheckIndex(int index) const {
    if (index < 0 || index >= GetCount())
        throw EMapError("Tree map index " + std::to_string(index) + " out of range (" +
                        std::to_string(GetCount()) + " items)");
}

int TTreeMap::Add(const void* key, const void* data) {
    bool found;
    std::size_t pos = LowerBound(key, found);
    if (!found) {
        // Zeroed first, so key bytes beyond FKeySize are defined.
        TItem item{};
        std::memcpy(item.Key.data(), key, FKeySize);
        FItems.insert(FItems.begin() + static_cast<std::ptrdiff_t>(pos), item);
    }
    // Position pos holds the key in both cases, just inserted or already there. Null data
    // therefore also clears what an existing key had.
    auto& stored = FItems[pos].Data;
    if (data && FDataSize > 0)
        std::memcpy(stored.data(), data, FDataSize);
    else
        stored.fill(0);
    return static_cast<int>(pos);
}

bool TTreeMap::FindItem(const void* key, int& index) const {
    bool found;
    index = static_cast<int>(LowerBound(key, found));
    return found;
}

void* TTreeMap::FindData(const void* key) {
    return const_cast<void*>(static_cast<const TTreeMap*>(this)->FindData(key));
}

const void* TTreeMap::FindData(const void* key) const {
    bool found;
    std::size_t pos = LowerBound(key, found);
    return found ? FItems[pos].Data.data() : nullptr;
}

int TTreeMap::IndexOf(const void* key) const {
    bool found;
    std::size_t pos = LowerBound(key, found);
    return found ? static_cast<int>(pos) : -1;
}

const void* TTreeMap::GetKey(int index) const {
    CheckIndex(index);
    return FItems[static_cast<std::size_t>(index)].Key.data();
}

void* TTreeMap::GetData(int index) {
    CheckIndex(index);
    return FItems[static_cast<std::size_t>(index)].Data.data();
}

const void* TTreeMap::GetData(int index) const {
    CheckIndex(index);
    return FItems[static_cast<std::size_t>(index)].Data.data();
}

// Items behind the deleted one move down, so their indexes drop by one.
void TTreeMap::Delete(int index) {
    CheckIndex(index);
    FItems.erase(FItems.begin() + index);
}

} // namespace kord
