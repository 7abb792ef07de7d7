#include "link/vexa/FennicDriver.h"

namespace kord {

namespace {

const TDriverTableRow& FennicRow() {
    return ModelDriverRow("TFennicDriver");
}

} // namespace

TFennicDriver::TFennicDriver()
    : TCaptionedDriver(ModelCaptions::Fennic, FennicRow().Description, FennicRow().TypeCode,
                       FennicRow().TypeName, 0x20000) {
    FFusesCount = 4;
    FMaxTimezones = 255;
    FMaxWeekzoneBytes = 8192;
    FMaxWeekzones = 255;
    FMaxShifts = 255;
    FMaxHolidays = 255;
    FMaxCards = 4096;
}

} // namespace kord
