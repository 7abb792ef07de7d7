#pragma once
// Temporary ids mapped to the permanent ones a save handed out.
#include "core/database/base/ObjectId.h"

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
    int32_t GetCount() const;
    TObjectId GetSource(int32_t index) const;
    TObjectId GetDestination(int32_t index) const;
    // Swaps sources and destinations.
    void Invert();
    void Clear() {
        FItems.clear();
        FSorted = true;
        FDense = true;
    }

private:
    void Sort() const;

    mutable std::vector<std::pair<TObjectId, TObjectId>> FItems; // ordered by source once sorted
    mutable bool FSorted = true;
    // Sorted, and the sources are every id from the first to the last: an id's place is its distance
    // from the first (a save's new objects have consecutive temporary ids).
    mutable bool FDense = true;
};

} // namespace kord
