/*
 * Keeps one class id per object id in a vector that AddItem holds ordered and free of duplicates,
 * so searches by id are binary while searches by class scan the pairs.
 */
#include "core/database/objects/ObjectIdToClassIdMap.h"

#include <algorithm>

namespace kord {

namespace {

bool LessById(const std::pair<TObjectId, int32_t>& item, TObjectId id) {
    return item.first.Value < id.Value;
}

} // namespace

void TObjectIdToClassIdMap::AddItem(TObjectId id, int32_t classId) {
    // The search gives either the id's own pair or the place where inserting it keeps the order.
    auto it = std::lower_bound(FItems.begin(), FItems.end(), id, LessById);
    if (it != FItems.end() && it->first == id)
        it->second = classId;
    else
        FItems.insert(it, {id, classId});
}

int32_t TObjectIdToClassIdMap::IndexOf(TObjectId id) const {
    auto it = std::lower_bound(FItems.begin(), FItems.end(), id, LessById);
    return it != FItems.end() && it->first == id ? static_cast<int32_t>(it - FItems.begin()) : -1;
}

bool TObjectIdToClassIdMap::HasClassId(int32_t classId) const {
    return std::any_of(FItems.begin(), FItems.end(),
                       [classId](const auto& item) { return item.second == classId; });
}

TObjectIdDynArray TObjectIdToClassIdMap::GetByClassId(int32_t classId) const {
    // Filled in the order of FItems, so the ids come out ascending.
    TObjectIdDynArray result;
    for (const auto& [id, cls] : FItems)
        if (cls == classId) result.push_back(id);
    return result;
}

} // namespace kord
