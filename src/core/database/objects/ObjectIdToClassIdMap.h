#pragma once
// Object ids with the class of each, ordered by the ids' signed 64-bit value: the change notification
// and the readers collect the objects to load in it.
#include "core/database/base/ObjectId.h"

#include <utility>
#include <vector>

namespace kord {

class TObjectIdToClassIdMap {
public:
    // Adds the id, or rebinds it to the class when it is there already.
    void AddItem(TObjectId id, int32_t classId);
    int32_t GetCount() const { return static_cast<int32_t>(FItems.size()); }
    TObjectId GetObjectId(int32_t index) const { return FItems.at(index).first; }
    int32_t GetClassId(int32_t index) const { return FItems.at(index).second; }
    int32_t IndexOf(TObjectId id) const;
    bool HasClassId(int32_t classId) const;
    TObjectIdDynArray GetByClassId(int32_t classId) const;
    void Clear() { FItems.clear(); }

private:
    std::vector<std::pair<TObjectId, int32_t>> FItems;
};

} // namespace kord
