#pragma once
// The Gorrin controller (type 30): a full memory-map controller with two doors in 128 KiB of memory.
#include "link/framework/ModelDriver.h"
#include "link/vexa/VexaFullDriver.h"

namespace kord {

class TGorrinDriver : public TModelDriver<TVexaFullDriver> {
public:
    TGorrinDriver();
};

} // namespace kord
