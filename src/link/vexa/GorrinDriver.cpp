#include "link/vexa/GorrinDriver.h"

namespace kord {

namespace {

const TDriverTableRow& GorrinRow() {
    return ModelDriverRow("TGorrinDriver");
}

} // namespace

TGorrinDriver::TGorrinDriver()
    : TCaptionedDriver(ModelCaptions::Gorrin, GorrinRow().Description, GorrinRow().TypeCode,
                       GorrinRow().TypeName, 0x20000) {
    FMaxTimezones = 255;
    FMaxWeekzoneBytes = 8192;
    FMaxWeekzones = 255;
    FMaxShifts = 255;
    FMaxHolidays = 255;
    FMaxCards = 4096;
}

} // namespace kord
