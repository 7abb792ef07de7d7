#pragma once
// The table of every device model's driver, and how drivers enter a registry. The device manager
// registers the static drivers (RegisterStaticDrivers); each program that hosts the drivers (the
// controller service, the desktop) then registers the others through their registration entries, from
// the one list both use (RegisterHostDrivers), so every type code has its driver in both.
#include <cstdint>
#include <span>
#include <string>

namespace kord {

class TDeviceDriver;
class TDriverSet;

struct TDriverTableRow {
    int32_t TypeCode;
    const char* ClassName;
    const char* TypeName;
    const char* Description;
    const char* BaseClass;
};

std::span<const TDriverTableRow> DriverTable();
// The row of the class; none for a class not in the table.
const TDriverTableRow* FindDriverTableRow(const std::string& className);

// Once per set (a second call does nothing): the built-in drivers in their order, the serial
// enrolment reader's first and only when "SerialDeviceEnabled" is set; a type code that the set has
// already is left out.
void RegisterStaticDrivers(TDriverSet& set);
// The drivers that a hosting program registers itself, in the shared list's order.
void RegisterHostDrivers(TDriverSet& set);

using TRegisterDriverEntry = TDeviceDriver* (*)(TDriverSet* set);
// The registration entries of the drivers that RegisterHostDrivers registers.
std::span<const TRegisterDriverEntry> HostRegisteredDrivers();

} // namespace kord

// The registration entry of each driver class, exported for programs that build their own registry:
// the first call for a set creates the class's driver in it and answers it; a later call, or one for
// a type code that the set has already, creates nothing and answers none.
extern "C" {
kord::TDeviceDriver* RegisterBelvoDriver(kord::TDriverSet* set);
kord::TDeviceDriver* RegisterCorraDriver(kord::TDriverSet* set);
kord::TDeviceDriver* RegisterDalviDriver(kord::TDriverSet* set);
kord::TDeviceDriver* RegisterEskarDriver(kord::TDriverSet* set);
kord::TDeviceDriver* RegisterHestleDriver(kord::TDriverSet* set);
kord::TDeviceDriver* RegisterFennicDriver(kord::TDriverSet* set);
kord::TDeviceDriver* RegisterGorrinDriver(kord::TDriverSet* set);
kord::TDeviceDriver* RegisterJorvelDriver(kord::TDriverSet* set);
kord::TDeviceDriver* RegisterLunetDriver(kord::TDriverSet* set);
kord::TDeviceDriver* RegisterRovanDriver(kord::TDriverSet* set);
kord::TDeviceDriver* RegisterIlvanDriver(kord::TDriverSet* set);
kord::TDeviceDriver* RegisterKessaDriver(kord::TDriverSet* set);
kord::TDeviceDriver* RegisterNolarDriver(kord::TDriverSet* set);
kord::TDeviceDriver* RegisterMorvaDriver(kord::TDriverSet* set);
kord::TDeviceDriver* RegisterOlvarDriver(kord::TDriverSet* set);
kord::TDeviceDriver* RegisterPelikDriver(kord::TDriverSet* set);
kord::TDeviceDriver* RegisterHostDriver(kord::TDriverSet* set);
kord::TDeviceDriver* RegisterZorvanDriver(kord::TDriverSet* set);
kord::TDeviceDriver* RegisterVarekDriver(kord::TDriverSet* set);
kord::TDeviceDriver* RegisterArveltDriver(kord::TDriverSet* set);
kord::TDeviceDriver* RegisterUstelDriver(kord::TDriverSet* set);
kord::TDeviceDriver* RegisterYaldenDriver(kord::TDriverSet* set);
kord::TDeviceDriver* RegisterBriscaDriver(kord::TDriverSet* set);
kord::TDeviceDriver* RegisterCendraDriver(kord::TDriverSet* set);
kord::TDeviceDriver* RegisterGalvorPK40Driver(kord::TDriverSet* set);
kord::TDeviceDriver* RegisterGalvorK80Driver(kord::TDriverSet* set);
kord::TDeviceDriver* RegisterGalvorNet10PDriver(kord::TDriverSet* set);
kord::TDeviceDriver* RegisterWendalDriver(kord::TDriverSet* set);
kord::TDeviceDriver* RegisterElevatorRelayModuleDriver(kord::TDriverSet* set);
kord::TDeviceDriver* RegisterElevatorReaderMiniDriver(kord::TDriverSet* set);
kord::TDeviceDriver* RegisterElevatorReaderWiegandDriver(kord::TDriverSet* set);
kord::TDeviceDriver* RegisterElevatorMasterDriver(kord::TDriverSet* set);
kord::TDeviceDriver* RegisterGalvorNet10M3Driver(kord::TDriverSet* set);
kord::TDeviceDriver* RegisterTessorNX41Driver(kord::TDriverSet* set);
}
