/*
 * Keeps pairs of source and destination ids in one vector and finds destinations by source. Add
 * appends and notes whether the order still holds; lookups and index access call Sort first, which
 * orders the pairs and drops replaced ones when needed. An index therefore stays good only until
 * the next Add, Invert or Clear.
 */
#include "core/database/objects/ObjectIdRemapper.h"

#include <algorithm>

namespace kord {

namespace {

bool LessBySource(const std::pair<TObjectId, TObjectId>& item, TObjectId id) {
    return item.first.Value < id.Value;
}

} // namespace

// Saves add thousands of ids in one go: appended here, sorted once at the first lookup.
void TObjectIdRemapper::Add(TObjectId source, TObjectId destination) {
    FItems.emplace_back(source, destination);
    // The pair is already appended, so size() - 2 is the previous one. An equal source counts as
    // out of order, which leaves duplicates to Sort: 5, 6 keeps both flags, 5, 7 clears FDense
    // alone, 5, 5 clears both.
    const bool follows = FItems.size() < 2 || FItems[FItems.size() - 2].first.Value < source.Value;
    FSorted = FSorted && follows;
    FDense =
        FDense && FSorted && (FItems.size() < 2 || FItems[FItems.size() - 2].first.Value + 1 == source.Value);
}

void TObjectIdRemapper::Sort() const {
    if (FSorted) return;
    // A later mapping of the same source wins.
    std::stable_sort(FItems.begin(), FItems.end(),
                     [](const auto& a, const auto& b) { return a.first.Value < b.first.Value; });
    std::vector<std::pair<TObjectId, TObjectId>> unique;
    unique.reserve(FItems.size());
    for (const auto& item : FItems) {
        if (!unique.empty() && unique.back().first == item.first)
            unique.back() = item;
        else
            unique.push_back(item);
    }
    FItems.swap(unique);
    FSorted = true;
    // With duplicates gone, the span equals the count less one only if no id is missing: 5, 6, 8
    // spans 3 against 2.
    FDense = FItems.empty() || static_cast<uint64_t>(FItems.back().first.Value -
                                                     FItems.front().first.Value) == FItems.size() - 1;
}

bool TObjectIdRemapper::MapIdentifier(TObjectId id, TObjectId& result) const {
    Sort();
    // A save remaps the new objects' ids, which lie apart from the stored ones that fill its arrays: most
    // lookups end here without a search.
    if (FItems.empty() || id.Value < FItems.front().first.Value || id.Value > FItems.back().first.Value)
        return false;
    if (FDense) {
        result = FItems[static_cast<size_t>(id.Value - FItems.front().first.Value)].second;
        return true;
    }
    auto it = std::lower_bound(FItems.begin(), FItems.end(), id, LessBySource);
    if (it == FItems.end() || it->first != id) return false;
    result = it->second;
    return true;
}

TObjectId TObjectIdRemapper::Map(TObjectId id) const {
    // MapIdentifier leaves result alone when it finds nothing, so the preset id comes back.
    TObjectId result = id;
    MapIdentifier(id, result);
    return result;
}

bool TObjectIdRemapper::HasIdentifier(TObjectId id) const {
    TObjectId ignored;
    return MapIdentifier(id, ignored);
}

int32_t TObjectIdRemapper::GetCount() const {
    Sort();
    return static_cast<int32_t>(FItems.size());
}

TObjectId TObjectIdRemapper::GetSource(int32_t index) const {
    Sort();
    return FItems.at(index).first;
}

TObjectId TObjectIdRemapper::GetDestination(int32_t index) const {
    Sort();
    return FItems.at(index).second;
}

void TObjectIdRemapper::Invert() {
    // Sorting first drops replaced mappings, which would otherwise return as sources of their own.
    // Sources sharing a destination collapse at the next Sort: 1 to 9 and 2 to 9 leave 9 to 2.
    Sort();
    for (auto& [source, destination] : FItems)
        std::swap(source, destination);
    FSorted = false;
    FDense = false;
}

} // namespace kord
