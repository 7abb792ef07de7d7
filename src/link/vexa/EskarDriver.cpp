#include "link/vexa/EskarDriver.h"

namespace kord {

namespace {

const TDriverTableRow& EskarRow() {
    return ModelDriverRow("TEskarDriver");
}

} // namespace

TEskarDriver::TEskarDriver()
    : TCaptionedDriver(ModelCaptions::Eskar, EskarRow().Description, EskarRow().TypeCode, EskarRow().TypeName,
                       0x8000) {
    FMaxTimezones = 255;
    FMaxWeekzoneBytes = 4096;
    FMaxWeekzones = 255;
    FMaxShifts = 255;
    FMaxHolidays = 255;
    FMaxCards = 1024;
}

} // namespace kord
