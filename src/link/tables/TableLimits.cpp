/*
 * Raises the failures shared by the table builders. Neither function writes to a table, so the
 * size check belongs before a builder's first write.
 */
#include "link/tables/TableLimits.h"

#include "core/hardware/Controller.h"
#include "core/hardware/OMRemoteCall.h"
#include "rtl/Exception.h"
#include "rtl/StringUtils.h"

#include <string>

namespace kord {

void RaiseTableLimit(const char* text, const TController* controller, int64_t limit) {
    // Without a controller the failure is still raised, with an empty name.
    const std::string name = controller ? controller->GetName() : std::string();
    throw EOMRemoteCallFailure(StrFormat(text, {name, std::to_string(limit)}));
}

void CheckTableSize(std::span<const uint8_t> dest, std::size_t size) {
    if (dest.size() < size)
        throw EAssertionFailed("A controller table of " + std::to_string(size) + " bytes does not fit its " +
                               std::to_string(dest.size()) + "-byte destination");
}

} // namespace kord
