#include "core/database/base/ObjectId.h"

namespace kord {

std::string ObjectIdToStr(TObjectId id) {
    return "(" + std::to_string(id.Number()) + ", " + std::to_string(id.Word()) + ")";
}

int CompareObjectIds(TObjectId a, TObjectId b) {
    if (a.Number() != b.Number()) return a.Number() < b.Number() ? -1 : 1;
    if (a.Word() != b.Word()) return a.Word() < b.Word() ? -1 : 1;
    // Permanent ids have zero spare bytes; temporary ones differ there too, so keep the order total.
    if (a.Value != b.Value) return a.Value < b.Value ? -1 : 1;
    return 0;
}

} // namespace kord
