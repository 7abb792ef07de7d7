#pragma once
// The Corra network controller (type 10): a controller of the 95 packet protocol without doors of its
// own, which keeps the access tables of the controller group on its RS-485 bus.
#include "link/corra/95Driver.h"
#include "link/framework/ModelDriver.h"

namespace kord {

class TCorraDriver : public TModelDriver<T95Driver> {
public:
    TCorraDriver();
};

} // namespace kord
