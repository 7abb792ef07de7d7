#pragma once
// The Hestle controller (type 23): a full memory-map controller with two doors in 128 KiB of memory.
#include "link/framework/ModelDriver.h"
#include "link/vexa/VexaFullDriver.h"

namespace kord {

class THestleDriver : public TModelDriver<TVexaFullDriver> {
public:
    THestleDriver();
};

} // namespace kord
