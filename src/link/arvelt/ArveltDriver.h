#pragma once
// The Arvelt models: bank sizes and card limits. The PK40 has no inputs or outputs, splits its cards over
// the banks by their barrier-confirmation flag and holds the limits of its passage counter.
#include "link/arvelt/ArveltBaseDriver.h"

namespace kord {

class TArveltDriver : public TArveltBaseDriver {
public:
    TArveltDriver();
};

class TGalvorK80Driver : public TArveltBaseDriver {
public:
    TGalvorK80Driver();
};

class TGalvorPK40Driver : public TArveltBaseDriver {
public:
    TGalvorPK40Driver();

    // The reactions, and the passage counter's lower and upper limits (16 bits each, high byte first).
    void GenerateMemoryMapWithoutAccess(TDevice* device) override;
};

} // namespace kord
