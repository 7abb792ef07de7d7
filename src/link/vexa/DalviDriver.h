#pragma once
// The Dalvi lite controller (type 11): a memory-map slave of the controller group on a Corra
// controller's bus, which admits up to 1000 cards by itself while the connection to the master is lost.
#include "link/framework/ModelDriver.h"
#include "link/vexa/VexaLiteDriver.h"

namespace kord {

class TDalviDriver : public TModelDriver<TVexaLiteDriver> {
public:
    TDalviDriver();
};

} // namespace kord
