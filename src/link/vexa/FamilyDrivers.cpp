#include "link/vexa/FamilyDrivers.h"

#include "link/generic/DeviceDriver.h"
#include "link/generic/DriverSet.h"
#include "link/generic/DriverTable.h"
#include "link/vexa/ArveltDriver.h"
#include "link/vexa/SrdHubDriver.h"
#include "link/vexa/SrdMasterDriver.h"
#include "link/vexa/SrdSlaveDriver.h"

#include <algorithm>
#include <cstring>
#include <iterator>

namespace kord {

namespace {

using TFamilyDriverCreator = TDeviceDriver* (*)(TDriverSet& set, const TDriverTableRow& row);

struct TFamilyDriverClass {
    const char* ClassName;
    TFamilyDriverCreator Create;
};

template <class TDriver>
TDeviceDriver* CreateModelDriver(TDriverSet& set, const TDriverTableRow&) {
    return TDeviceDriver::Create<TDriver>(&set).get();
}

// One row per model class whose driver is built; every class constructs itself from its row of the
// driver table.
constexpr TFamilyDriverClass FamilyDriverClasses[] = {
    // memory-map and packet-protocol models

    // Arvelt models
    {"TArveltDriver", CreateModelDriver<TArveltDriver>},
    {"TGalvorK80Driver", CreateModelDriver<TGalvorK80Driver>},
    {"TGalvorPK40Driver", CreateModelDriver<TGalvorPK40Driver>},

    // radio-bus masters, hubs and slaves
    {"TIlvanDriver", CreateModelDriver<TIlvanDriver>},
    {"TWendalDriver", CreateModelDriver<TWendalDriver>},
    {"TPelikDriver", CreateModelDriver<TPelikDriver>},
    {"TLunetDriver", CreateModelDriver<TLunetDriver>},
    {"TRovanDriver", CreateModelDriver<TRovanDriver>},
    {"TMorvaDriver", CreateModelDriver<TMorvaDriver>},
    {"TOlvarDriver", CreateModelDriver<TOlvarDriver>},
    {"TJorvelDriver", CreateModelDriver<TJorvelDriver>},
    {"TKessaDriver", CreateModelDriver<TKessaDriver>},
    {"TNolarDriver", CreateModelDriver<TNolarDriver>},

    // elevator master and its bus devices
};

} // namespace

void InstallFamilyDrivers(TDriverSet& set) {
    set.SetFamilyDriverFactory([](TDriverSet& target, const TDriverTableRow& row) -> TDeviceDriver* {
        auto it = std::find_if(
            std::begin(FamilyDriverClasses), std::end(FamilyDriverClasses),
            [&](const TFamilyDriverClass& c) { return std::strcmp(c.ClassName, row.ClassName) == 0; });
        return it == std::end(FamilyDriverClasses) ? nullptr : it->Create(target, row);
    });
}

} // namespace kord
