/*
 * Connects the class names in the driver table with the C++ classes that implement them.
 * InstallFamilyDrivers gives the driver set a factory function; when the set calls it with a table
 * row, the function looks the row's class name up in a constant array and runs the creator found
 * there. A name that is not in the array yields null.
 */
#include "link/vexa/FamilyDrivers.h"

#include "link/generic/DeviceDriver.h"
#include "link/generic/DriverSet.h"
#include "link/generic/DriverTable.h"
#include "link/vexa/BelvoDriver.h"
#include "link/vexa/CorraDriver.h"
#include "link/vexa/DalviDriver.h"
#include "link/vexa/ElevatorMasterDriver.h"
#include "link/vexa/ElevatorSlaveDriver.h"
#include "link/vexa/EskarDriver.h"
#include "link/vexa/FennicDriver.h"
#include "link/vexa/GorrinDriver.h"
#include "link/vexa/HestleDriver.h"
#include "link/vexa/VarekDriver.h"
#include "link/vexa/ZorvanDriver.h"

#include <algorithm>
#include <array>
#include <cstring>

namespace kord {

namespace {

using TFamilyDriverCreator = TDeviceDriver* (*)(TDriverSet& set, const TDriverTableRow& row);

// ClassName has to match the driver table's spelling exactly, case included, since the two are
// compared as C strings.
struct TFamilyDriverClass {
    const char* ClassName;
    TFamilyDriverCreator Create;
};

// Instantiated once per class, which gives all creators one signature and lets plain function
// pointers fill the array. The row goes unused because each driver's constructor finds its own
// row.
template <class TDriver>
TDeviceDriver* CreateModelDriver(TDriverSet& set, const TDriverTableRow&) {
    return TDeviceDriver::Create<TDriver>(&set).get();
}

// One row per model class whose driver is built; every class constructs itself from its row of the
// driver table.
constexpr auto FamilyDriverClasses = std::to_array<TFamilyDriverClass>({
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

    // radio-bus masters, hubs and slaves

    // elevator master and its bus devices
    {"TElevatorMasterDriver", CreateModelDriver<TElevatorMasterDriver>},
    {"TElevatorRelayModuleDriver", CreateModelDriver<TElevatorRelayModuleDriver>},
    {"TElevatorReaderMiniDriver", CreateModelDriver<TElevatorReaderMiniDriver>},
    {"TElevatorReaderWiegandDriver", CreateModelDriver<TElevatorReaderWiegandDriver>},
});

} // namespace

// Only stores the function; no driver is created here. The lambda captures nothing and works on
// the set it is called with.
void InstallFamilyDrivers(TDriverSet& set) {
    set.SetFamilyDriverFactory([](TDriverSet& target, const TDriverTableRow& row) -> TDeviceDriver* {
        // For a row named "TUstelDriver" the search stops at that entry and its creator builds a
        // TUstelDriver. The first match wins, so a second entry of the same name would never be
        // reached.
        auto it = std::find_if(
            FamilyDriverClasses.begin(), FamilyDriverClasses.end(),
            [&](const TFamilyDriverClass& c) { return std::strcmp(c.ClassName, row.ClassName) == 0; });
        return it == FamilyDriverClasses.end() ? nullptr : it->Create(target, row);
    });
}

} // namespace kord
