#pragma once
// The Eskar controller (type 20): a full memory-map controller with two doors in 32 KiB of memory.
#include "link/framework/ModelDriver.h"
#include "link/vexa/VexaFullDriver.h"

namespace kord {

class TEskarDriver : public TModelDriver<TVexaFullDriver> {
public:
    TEskarDriver();
};

} // namespace kord
