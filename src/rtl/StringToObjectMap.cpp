/*
 * Keeps pairs of text and object pointer in a vector sorted by text, with each text at most once.
 * Add and the lookups by text find their place through the same binary search, so both depend on
 * that order. Access by index is checked and throws EMapError when out of range.
 */
#include "rtl/StringToObjectMap.h"

#include <algorithm>

namespace kord {

std::vector<TStringToObjectMap::TItem>::const_iterator
TStringToObjectMap::LowerBound(std::string_view text) const {
    return std::lower_bound(FItems.begin(), FItems.end(), text, [](const TItem& item, std::string_view t) {
        return std::string_view(item.first) < t;
    });
}

void TStringToObjectMap::CheckIndex(int index) const {
    if (index < 0 || index >= GetCount())
        throw EMapError("Text map index " + std::to_string(index) + " out of range (" +
                        std::to_string(GetCount()) + " items)");
}

int TStringToObjectMap::Add(std::string_view text, TObject* object) {
    auto it = LowerBound(text);
    // Taken before the insert, which invalidates the iterator. Adding "b" to "a" and "c" gives 1
    // and moves "c" from 1 to 2, so indexes kept from earlier may no longer fit.
    auto pos = it - FItems.cbegin();
    if (it != FItems.end() && it->first == text)
        FItems[static_cast<std::size_t>(pos)].second = object;
    else
        FItems.insert(it, TItem(std::string(text), object));
    return static_cast<int>(pos);
}

TObject* TStringToObjectMap::GetObject(std::string_view text) const {
    int index = IndexOfString(text);
    return index < 0 ? nullptr : FItems[static_cast<std::size_t>(index)].second;
}

int TStringToObjectMap::IndexOfString(std::string_view text) const {
    auto it = LowerBound(text);
    return it != FItems.end() && it->first == text ? static_cast<int>(it - FItems.begin()) : -1;
}

const std::string& TStringToObjectMap::GetStrings(int index) const {
    CheckIndex(index);
    return FItems[static_cast<std::size_t>(index)].first;
}

TObject* TStringToObjectMap::GetObjects(int index) const {
    CheckIndex(index);
    return FItems[static_cast<std::size_t>(index)].second;
}

} // namespace kord
