#include "link/vexa/HestleDriver.h"

namespace kord {

namespace {

const TDriverTableRow& HestleRow() {
    return ModelDriverRow("THestleDriver");
}

} // namespace

THestleDriver::THestleDriver()
    : TCaptionedDriver(ModelCaptions::Hestle, HestleRow().Description, HestleRow().TypeCode,
                       HestleRow().TypeName, 0x20000) {
    FMaxTimezones = 255;
    FMaxWeekzoneBytes = 8192;
    FMaxWeekzones = 255;
    FMaxShifts = 255;
    FMaxHolidays = 255;
    FMaxCards = 4096;
}

} // namespace kord
