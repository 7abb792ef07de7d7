/*
 * Holds id pairs in one vector sorted by source, so each lookup is a binary search and an
 * insertion shifts the later pairs. Adding a source again replaces its destination.
 */
#include "core/database/ObjectIdRemapper.h"

#include <algorithm>

namespace kord {

namespace {

bool LessBySource(const std::pair<TObjectId, TObjectId>& item, TObjectId id) {
    return item.first.Value < id.Value;
}

} // namespace

void TObjectIdRemapper::Add(TObjectId source, TObjectId destination) {
    auto it = std::lower_bound(FItems.begin(), FItems.end(), source, LessBySource);
    if (it != FItems.end() && it->first == source)
        it->second = destination;
    else
        FItems.insert(it, {source, destination});
}

bool TObjectIdRemapper::MapIdentifier(TObjectId id, TObjectId& result) const {
    auto it = std::lower_bound(FItems.begin(), FItems.end(), id, LessBySource);
    if (it == FItems.end() || it->first != id) return false;
    result = it->second;
    return true;
}

// MapIdentifier leaves result untouched on a miss, so starting from id gives the fallback.
TObjectId TObjectIdRemapper::Map(TObjectId id) const {
    TObjectId result = id;
    MapIdentifier(id, result);
    return result;
}

bool TObjectIdRemapper::HasIdentifier(TObjectId id) const {
    TObjectId ignored;
    return MapIdentifier(id, ignored);
}

void TObjectIdRemapper::Invert() {
    for (auto& [source, destination] : FItems)
        std::swap(source, destination);
    // Swapping breaks the source order that the binary searches depend on, so the pairs are sorted
    // again.
    std::sort(FItems.begin(), FItems.end(),
              [](const auto& a, const auto& b) { return a.first.Value < b.first.Value; });
}

} // namespace kord
