#pragma once
// The Fennic controller (type 27): the Hestle with its own power supply, whose four fuses it watches.
#include "link/framework/ModelDriver.h"
#include "link/vexa/VexaFullDriver.h"

namespace kord {

class TFennicDriver : public TModelDriver<TVexaFullDriver> {
public:
    TFennicDriver();
};

} // namespace kord
