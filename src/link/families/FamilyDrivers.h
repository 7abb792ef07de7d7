#pragma once
// The drivers of the controller families for the driver table's rows: a program that hosts the drivers
// (the controller service, the desktop) installs them in its set before it registers the table's
// drivers, so each model gets its family's driver instead of the one its row alone makes.
namespace kord {

class TDriverSet;

void InstallFamilyDrivers(TDriverSet& set);

} // namespace kord
