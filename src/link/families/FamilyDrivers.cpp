/*
 * Looks up the driver class named in a driver table row and builds that class's driver. The lookup
 * is installed in a driver set as its family driver factory; nothing is built until the set calls
 * it with a row. The factory then scans a constant table of class names and runs the matching
 * creator on the set it was given. A class without an entry yields null, meaning no family driver
 * is built for that row.
 */
#include "link/families/FamilyDrivers.h"

#include "link/arvelt/ArveltDriver.h"
#include "link/belvo/BelvoDriver.h"
#include "link/corra/CorraDriver.h"
#include "link/elevator/ElevatorMasterDriver.h"
#include "link/elevator/ElevatorSlaveDriver.h"
#include "link/framework/DeviceDriver.h"
#include "link/framework/DriverSet.h"
#include "link/framework/DriverTable.h"
#include "link/srd/SrdHubDriver.h"
#include "link/srd/SrdMasterDriver.h"
#include "link/srd/SrdSlaveDriver.h"
#include "link/vexa/DalviDriver.h"
#include "link/vexa/EskarDriver.h"
#include "link/vexa/FennicDriver.h"
#include "link/vexa/GorrinDriver.h"
#include "link/vexa/HestleDriver.h"
#include "link/vexa/VarekDriver.h"
#include "link/vexa/ZorvanDriver.h"

#include <algorithm>
#include <cstring>
#include <iterator>

namespace kord {

namespace {

using TFamilyDriverCreator = TDeviceDriver* (*)(TDriverSet& set, const TDriverTableRow& row);

// Ties a class name as the driver table spells it to its creator. The compiler does not check the
// text, so renaming a class means changing both halves of its entry.
struct TFamilyDriverClass {
    const char* ClassName;
    TFamilyDriverCreator Create;
};

// Gives each driver class a function of the one signature the table can hold. The row is left
// unnamed because the driver is built from the set alone.
template <class TDriver>
TDeviceDriver* CreateModelDriver(TDriverSet& set, const TDriverTableRow&) {
    // Only the bare pointer leaves. The handle returned by Create is a temporary that ends with
    // this statement, so callers do not receive a reference of their own.
    return TDeviceDriver::Create<TDriver>(&set).get();
}

// One row per model class whose driver is built; every class constructs itself from its row of the
// driver table.
constexpr TFamilyDriverClass FamilyDriverClasses[] = {
    // memory-map and packet-protocol models
    {"TBelvoDriver", CreateModelDriver<TBelvoDriver>},
    {"TCorraDriver", CreateModelDriver<TCorraDriver>},
    {"TDalviDriver", CreateModelDriver<TDalviDriver>},
    {"TEskarDriver", CreateModelDriver<TEskarDriver>},
    {"THestleDriver", CreateModelDriver<THestleDriver>},
    {"TFennicDriver", CreateModelDriver<TFennicDriver>},
    {"TGorrinDriver", CreateModelDriver<TGorrinDriver>},
    {"TZorvanDriver", CreateModelDriver<TZorvanDriver>},
    {"TBriscaDriver", CreateModelDriver<TBriscaDriver>},
    {"TYaldenDriver", CreateModelDriver<TYaldenDriver>},
    {"TVarekDriver", CreateModelDriver<TVarekDriver>},
    {"TGalvorNet10PDriver", CreateModelDriver<TGalvorNet10PDriver>},
    {"TGalvorNet10M3Driver", CreateModelDriver<TGalvorNet10M3Driver>},
    {"TUstelDriver", CreateModelDriver<TUstelDriver>},
    {"TCendraDriver", CreateModelDriver<TCendraDriver>},
    {"TTessorNX41Driver", CreateModelDriver<TTessorNX41Driver>},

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
    {"TElevatorMasterDriver", CreateModelDriver<TElevatorMasterDriver>},
    {"TElevatorRelayModuleDriver", CreateModelDriver<TElevatorRelayModuleDriver>},
    {"TElevatorReaderMiniDriver", CreateModelDriver<TElevatorReaderMiniDriver>},
    {"TElevatorReaderWiegandDriver", CreateModelDriver<TElevatorReaderWiegandDriver>},
};

} // namespace

void InstallFamilyDrivers(TDriverSet& set) {
    // Captures nothing, so the factory can outlive this call; it works on the set passed in as
    // target.
    set.SetFamilyDriverFactory([](TDriverSet& target, const TDriverTableRow& row) -> TDeviceDriver* {
        // Compares the text and not the pointers, case included, so the row's class name must not
        // be null. The first match wins, and a second entry of the same name would never be
        // reached.
        auto it = std::find_if(
            std::begin(FamilyDriverClasses), std::end(FamilyDriverClasses),
            [&](const TFamilyDriverClass& c) { return std::strcmp(c.ClassName, row.ClassName) == 0; });
        return it == std::end(FamilyDriverClasses) ? nullptr : it->Create(target, row);
    });
}

} // namespace kord
