#pragma once
// Temporary ids mapped to the permanent ones a save handed out.
#include "core/database/ObjectId.h"

#include <utility>
#include <vector>

namespace kord {

class TObjectIdRemapper {
public:
    void Add(TObjectId source, TObjectId destination);
    // False when the id is not mapped.
    bool MapIdentifier(TObjectId id, TObjectId& result) const;
    // The mapped id, or the id itself when it is not mapped.
    TObjectId Map(TObjectId id) const;
    bool HasIdentifier(TObjectId id) const;
    int32_t GetCount() const { return static_cast<int32_t>(FItems.size()); }
    TObjectId GetSource(int32_t index) const { return FItems.at(index).first; }
    TObjectId GetDestination(int32_t index) const { return FItems.at(index).second; }
    // Swaps sources and destinations.
    void Invert();
    void Clear() { FItems.clear(); }

private:
    std::vector<std::pair<TObjectId, TObjectId>> FItems; // ordered by source (signed 64-bit)
};

} // namespace kord
