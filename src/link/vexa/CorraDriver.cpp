#include "link/vexa/CorraDriver.h"

#include "link/vexa/ModelDriver.h"

namespace kord {

namespace {

const TDriverTableRow& CorraRow() {
    return ModelDriverRow("TCorraDriver");
}

} // namespace

TCorraDriver::TCorraDriver() : T95Driver(CorraRow().Description, CorraRow().TypeCode, CorraRow().TypeName) {
    // No elements of its own: neither input nor output usages.
    FOptions = doSupportGroups;
    FNameLengthLimit = 80;
    FMaxTimezones = 255;
    FMaxWeekzoneBytes = 65536;
    FMaxWeekzones = 255;
    FMaxShifts = 255;
    FMaxHolidays = 255;
    FMaxCards = 50000;
    FTemporaryCardMaximalCount = 1000;
    FMaxScheduledManagements = 255;
}

} // namespace kord
