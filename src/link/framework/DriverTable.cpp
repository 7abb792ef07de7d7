/*
 * Holds the table of device models and turns its rows into drivers of a set. Registration comes in
 * two ways: RegisterStaticDrivers walks a fixed list of classes once per set, and the global
 * Register functions each add one class, twelve of them being run together by RegisterHostDrivers.
 * Both look the row up by class name, skip a type code that the set already serves, and end in
 * CreateTableDriver, which picks the kind of driver. The set owns the result, and callers get
 * plain pointers.
 */
#include "link/framework/DriverTable.h"

#include "core/registry/KordRegistry.h"
#include "link/framework/CatalogueDriver.h"
#include "link/framework/DriverSet.h"
#include "link/framework/HostDriver.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <memory>

namespace kord {

namespace {

// Must equal the type code of the THostDriver row, since CreateTableDriver recognises the host by
// this number alone.
constexpr int32_t HostDriverTypeCode = 255;

// Code, class, type name, description, base class.
constexpr std::array<TDriverTableRow, 34> DriverRows = {{
    {2, "TBelvoDriver", "Kelmo-LN", "Kelmo-LN device driver", "TDeviceDriver"},
    {10, "TCorraDriver", "Kelm-B5", "Kelm-B5 device driver", "T95Driver"},
    {11, "TDalviDriver", "Dravo62 Lite", "Dravo62 Lite device driver", "TVexaLiteDriver"},
    {20, "TEskarDriver", "Dravo62", "Dravo62 device driver", "TVexaFullDriver"},
    {23, "THestleDriver", "Kelm-F6", "Kelm-F6 device driver", "TVexaFullDriver"},
    {27, "TFennicDriver", "Kelm-F6 + PSU", "Kelm-F6 + PSU device driver", "TVexaFullDriver"},
    {30, "TGorrinDriver", "Kelm-F8", "Kelm-F8 device driver", "TVexaFullDriver"},
    {73, "TJorvelDriver", "Tessor NX5", "Tessor NX5 device driver", "TSrdSlaveDriver"},
    {74, "TLunetDriver", "Tessor HB E", "Tessor HB E device driver", "TSrdHubDriver"},
    {75, "TRovanDriver", "Tessor HB W", "Tessor HB W device driver", "TSrdHubDriver"},
    {76, "TIlvanDriver", "Tessor RC L", "Tessor RC L device driver", "TSrdMasterDriver"},
    {77, "TKessaDriver", "Tessor NX55", "Tessor NX55 device driver", "TSrdSlaveDriver"},
    {89, "TNolarDriver", "Galvor-Net-Lock", "Galvor-Net-Lock device driver", "TSrdSlaveDriver"},
    {90, "TMorvaDriver", "Galvor-Hub-Ethernet", "Galvor-Hub-Ethernet device driver", "TSrdHubDriver"},
    {91, "TOlvarDriver", "Galvor-Hub-WiFi", "Galvor-Hub-WiFi device driver", "TSrdHubDriver"},
    {92, "TPelikDriver", "Galvor-Rf-Lock", "Galvor-Rf-Lock device driver", "TSrdMasterDriver"},
    {255, "THostDriver", "Host", "Host driver", "TDeviceDriver"},
    {577, "TZorvanDriver", "Tessor NX1/NX3", "Tessor NX1/NX3 device driver", "TZorvanBaseDriver"},
    {578, "TVarekDriver", "Galvor-Net-Pro", "Galvor-Net-Pro device driver", "TVarekBaseDriver"},
    {580, "TArveltDriver", "GALVOR-K40", "GALVOR-K40 device driver", "TArveltBaseDriver"},
    {581, "TUstelDriver", "Kelm F8 IP", "Kelm F8 IP device driver", "TVarekBaseDriver"},
    {582, "TYaldenDriver", "Galvor-Net-Combo", "Galvor-Net-Combo device driver", "TZorvanBaseDriver"},
    {584, "TBriscaDriver", "Tessor NX3", "Tessor NX3 device driver", "TZorvanBaseDriver"},
    {585, "TCendraDriver", "Tessor NX4", "Tessor NX4 device driver", "TVarekBaseDriver"},
    {586, "TGalvorPK40Driver", "GALVOR-PK40", "GALVOR-PK40 device driver", "TArveltBaseDriver"},
    {587, "TGalvorK80Driver", "GALVOR-K80", "GALVOR-K80 device driver", "TArveltBaseDriver"},
    {588, "TGalvorNet10PDriver", "Galvor-Net10 mod.2", "Galvor-Net-Pro device driver", "TVarekBaseDriver"},
    {590, "TWendalDriver", "Tessor RC A", "Tessor RC A device driver", "TSrdMasterDriver"},
    {592, "TElevatorRelayModuleDriver", "Tessor RLM", "Tessor RLM device driver", "TElevatorSlaveDriver"},
    {593, "TElevatorReaderMiniDriver", "Tessor petit 485", "Tessor petit 485 device driver",
     "TElevatorSlaveDriver"},
    {594, "TElevatorReaderWiegandDriver", "Tessor WX485", "Tessor WX485 device driver",
     "TElevatorSlaveDriver"},
    {598, "TElevatorMasterDriver", "Tessor RC E", "Tessor RC E device driver", "TVexaFullDriver"},
    {600, "TGalvorNet10M3Driver", "Galvor-Net-Base", "Galvor-Net-Pro device driver", "TVarekBaseDriver"},
    {601, "TTessorNX41Driver", "Tessor NX4", "Tessor NX4 device driver", "TVarekBaseDriver"},
}};

// After the enrolment reader, in this order.
constexpr std::array<const char*, 21> StaticDriverClasses = {"TEskarDriver",
                                                             "TFennicDriver",
                                                             "TGorrinDriver",
                                                             "THestleDriver",
                                                             "TCorraDriver",
                                                             "TDalviDriver",
                                                             "TZorvanDriver",
                                                             "TUstelDriver",
                                                             "TCendraDriver",
                                                             "TTessorNX41Driver",
                                                             "TWendalDriver",
                                                             "TIlvanDriver",
                                                             "TJorvelDriver",
                                                             "TKessaDriver",
                                                             "TLunetDriver",
                                                             "TRovanDriver",
                                                             "TElevatorMasterDriver",
                                                             "TElevatorRelayModuleDriver",
                                                             "TElevatorReaderMiniDriver",
                                                             "TElevatorReaderWiegandDriver",
                                                             "THostDriver"};

// None of these classes is in StaticDriverClasses. The two lists and TBelvoDriver together cover
// all 34 rows once, so a new row also needs a place in one of them to be registered by the bulk
// functions.
constexpr std::array<TRegisterDriverEntry, 12> HostDriverEntries = {
    RegisterNolarDriver,     RegisterMorvaDriver,        RegisterOlvarDriver,
    RegisterPelikDriver,     RegisterVarekDriver,        RegisterArveltDriver,
    RegisterYaldenDriver,    RegisterBriscaDriver,       RegisterGalvorPK40Driver,
    RegisterGalvorK80Driver, RegisterGalvorNet10PDriver, RegisterGalvorNet10M3Driver};

// The driver of a row in the set. The host has its own driver; every other model is served by its
// family's driver, or by its row alone where the set has none for it.
TDeviceDriver* CreateTableDriver(TDriverSet& set, const TDriverTableRow& row) {
    // Create appends the driver to the set, which keeps it alive after the temporary shared
    // pointer is gone, so the plain pointer stays valid.
    if (row.TypeCode == HostDriverTypeCode) return TDeviceDriver::Create<THostDriver>(&set).get();
    // A driver from the factory is returned as it is. Nothing here appends it to the set, so the
    // factory has to do that with the set it receives; otherwise lookups by type code would not
    // find it.
    if (TDeviceDriver* driver = set.CreateFamilyDriver(row)) return driver;
    return TDeviceDriver::Create<TCatalogueDriver>(&set, row).get();
}

// Returns the driver only when this call made it. None can mean a missing set, an unknown class
// name, a class claimed earlier or a type code already served, so callers cannot take it as a
// failure.
TDeviceDriver* RegisterTableDriver(TDriverSet* set, const char* className) {
    const TDriverTableRow* row = FindDriverTableRow(className);
    if (!set || !row) return nullptr;
    // The claim comes first and is spent even when the type code turns out to be taken. If static
    // registration has already made the driver of code 20, the first RegisterEskarDriver claims
    // TEskarDriver, finds code 20 and returns none; a second call stops at the claim.
    if (!set->ClaimClassRegistration(row->ClassName) || set->GetDriverByType(row->TypeCode)) return nullptr;
    return CreateTableDriver(*set, *row);
}

// Leaves the class unclaimed, so a later Register function for the same class passes its claim and
// is stopped only by the type code lookup. A name without a row is passed over silently.
void RegisterStaticDriver(TDriverSet& set, const char* className) {
    const TDriverTableRow* row = FindDriverTableRow(className);
    if (row && !set.GetDriverByType(row->TypeCode)) CreateTableDriver(set, *row);
}

} // namespace

// A view of constant data that lives as long as the program, so callers may keep it.
std::span<const TDriverTableRow> DriverTable() {
    return DriverRows;
}

// Compares the class name exactly, including case; the type name shown for a model does not match.
// The result points into the table itself, so it needs no release and stays valid.
const TDriverTableRow* FindDriverTableRow(const std::string& className) {
    auto it = std::find_if(DriverRows.begin(), DriverRows.end(),
                           [&](const TDriverTableRow& row) { return className == row.ClassName; });
    return it == DriverRows.end() ? nullptr : &*it;
}

void RegisterStaticDrivers(TDriverSet& set) {
    // The claim is taken before anything else, so a repeated call neither reads the registry nor
    // creates drivers.
    if (!set.ClaimStaticRegistration()) return;
    // The setting is read once per set, so changing it later does not add or remove this driver.
    // Registered here, it precedes the classes of the list.
    if (KordRegistry().Data()->SerialDeviceEnabled) RegisterStaticDriver(set, "TBelvoDriver");
    for (const char* className : StaticDriverClasses)
        RegisterStaticDriver(set, className);
}

// Needs no flag of its own: on a second call each entry finds its class already claimed and
// returns none. The results are dropped because the set holds the drivers.
void RegisterHostDrivers(TDriverSet& set) {
    for (TRegisterDriverEntry entry : HostDriverEntries)
        entry(&set);
}

// Gives the entries without running them; each one still has to be called with a set.
std::span<const TRegisterDriverEntry> HostRegisteredDrivers() {
    return HostDriverEntries;
}

} // namespace kord

using kord::RegisterTableDriver;
using kord::TDeviceDriver;
using kord::TDriverSet;

// This and the functions below are the global entry points, one for each row of the table. They
// differ only in the class name, which must match a row letter for letter, because a misspelt one
// registers nothing and returns none. This one does not look at SerialDeviceEnabled, which governs
// static registration alone.
TDeviceDriver* RegisterBelvoDriver(TDriverSet* set) {
    return RegisterTableDriver(set, "TBelvoDriver");
}
// In a fresh set this finds row 10, claims TCorraDriver, sees no driver of code 10 and creates
// one. A second call on that set returns none.
TDeviceDriver* RegisterCorraDriver(TDriverSet* set) {
    return RegisterTableDriver(set, "TCorraDriver");
}
TDeviceDriver* RegisterDalviDriver(TDriverSet* set) {
    return RegisterTableDriver(set, "TDalviDriver");
}
TDeviceDriver* RegisterEskarDriver(TDriverSet* set) {
    return RegisterTableDriver(set, "TEskarDriver");
}
TDeviceDriver* RegisterHestleDriver(TDriverSet* set) {
    return RegisterTableDriver(set, "THestleDriver");
}
TDeviceDriver* RegisterFennicDriver(TDriverSet* set) {
    return RegisterTableDriver(set, "TFennicDriver");
}
TDeviceDriver* RegisterGorrinDriver(TDriverSet* set) {
    return RegisterTableDriver(set, "TGorrinDriver");
}
TDeviceDriver* RegisterJorvelDriver(TDriverSet* set) {
    return RegisterTableDriver(set, "TJorvelDriver");
}
TDeviceDriver* RegisterLunetDriver(TDriverSet* set) {
    return RegisterTableDriver(set, "TLunetDriver");
}
TDeviceDriver* RegisterRovanDriver(TDriverSet* set) {
    return RegisterTableDriver(set, "TRovanDriver");
}
TDeviceDriver* RegisterIlvanDriver(TDriverSet* set) {
    return RegisterTableDriver(set, "TIlvanDriver");
}
TDeviceDriver* RegisterKessaDriver(TDriverSet* set) {
    return RegisterTableDriver(set, "TKessaDriver");
}
TDeviceDriver* RegisterNolarDriver(TDriverSet* set) {
    return RegisterTableDriver(set, "TNolarDriver");
}
TDeviceDriver* RegisterMorvaDriver(TDriverSet* set) {
    return RegisterTableDriver(set, "TMorvaDriver");
}
TDeviceDriver* RegisterOlvarDriver(TDriverSet* set) {
    return RegisterTableDriver(set, "TOlvarDriver");
}
TDeviceDriver* RegisterPelikDriver(TDriverSet* set) {
    return RegisterTableDriver(set, "TPelikDriver");
}
// The host is also in the static list. Whichever registration runs first makes the driver of code
// 255, and the other one leaves it in place.
TDeviceDriver* RegisterHostDriver(TDriverSet* set) {
    return RegisterTableDriver(set, "THostDriver");
}
TDeviceDriver* RegisterZorvanDriver(TDriverSet* set) {
    return RegisterTableDriver(set, "TZorvanDriver");
}
TDeviceDriver* RegisterVarekDriver(TDriverSet* set) {
    return RegisterTableDriver(set, "TVarekDriver");
}
TDeviceDriver* RegisterArveltDriver(TDriverSet* set) {
    return RegisterTableDriver(set, "TArveltDriver");
}
TDeviceDriver* RegisterUstelDriver(TDriverSet* set) {
    return RegisterTableDriver(set, "TUstelDriver");
}
TDeviceDriver* RegisterYaldenDriver(TDriverSet* set) {
    return RegisterTableDriver(set, "TYaldenDriver");
}
TDeviceDriver* RegisterBriscaDriver(TDriverSet* set) {
    return RegisterTableDriver(set, "TBriscaDriver");
}
TDeviceDriver* RegisterCendraDriver(TDriverSet* set) {
    return RegisterTableDriver(set, "TCendraDriver");
}
// Rows 580, 586 and 587 name the same base class but have different codes, so each gets a
// registration of its own.
TDeviceDriver* RegisterGalvorPK40Driver(TDriverSet* set) {
    return RegisterTableDriver(set, "TGalvorPK40Driver");
}
TDeviceDriver* RegisterGalvorK80Driver(TDriverSet* set) {
    return RegisterTableDriver(set, "TGalvorK80Driver");
}
TDeviceDriver* RegisterGalvorNet10PDriver(TDriverSet* set) {
    return RegisterTableDriver(set, "TGalvorNet10PDriver");
}
TDeviceDriver* RegisterWendalDriver(TDriverSet* set) {
    return RegisterTableDriver(set, "TWendalDriver");
}
TDeviceDriver* RegisterElevatorRelayModuleDriver(TDriverSet* set) {
    return RegisterTableDriver(set, "TElevatorRelayModuleDriver");
}
TDeviceDriver* RegisterElevatorReaderMiniDriver(TDriverSet* set) {
    return RegisterTableDriver(set, "TElevatorReaderMiniDriver");
}
TDeviceDriver* RegisterElevatorReaderWiegandDriver(TDriverSet* set) {
    return RegisterTableDriver(set, "TElevatorReaderWiegandDriver");
}
// Registers the master alone; the three elevator modules above have their own entry points and are
// not pulled in by it.
TDeviceDriver* RegisterElevatorMasterDriver(TDriverSet* set) {
    return RegisterTableDriver(set, "TElevatorMasterDriver");
}
TDeviceDriver* RegisterGalvorNet10M3Driver(TDriverSet* set) {
    return RegisterTableDriver(set, "TGalvorNet10M3Driver");
}
// Its row shares the type name of TCendraDriver, but the codes 601 and 585 differ. The duplicate
// test goes by code, so both can stand in one set.
TDeviceDriver* RegisterTessorNX41Driver(TDriverSet* set) {
    return RegisterTableDriver(set, "TTessorNX41Driver");
}
