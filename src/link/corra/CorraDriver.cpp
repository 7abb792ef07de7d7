#include "link/corra/CorraDriver.h"

namespace kord {

TCorraDriver::TCorraDriver() : TModelDriver("TCorraDriver", NoCaptions, {255, 65536, 255, 255, 255, 50000}) {
    // No elements of its own: neither input nor output usages.
    FOptions = doSupportGroups;
    FNameLengthLimit = 80;
    FTemporaryCardMaximalCount = 1000;
    FMaxScheduledManagements = 255;
}

} // namespace kord
