#include "link/vexa/DalviDriver.h"

namespace kord {

namespace {

const TDriverTableRow& DalviRow() {
    return ModelDriverRow("TDalviDriver");
}

} // namespace

TDalviDriver::TDalviDriver()
    : TCaptionedDriver(ModelCaptions::Eskar, DalviRow().Description, DalviRow().TypeCode,
                       DalviRow().TypeName) {
    FOptions |= doGroupedOnly;
    FMaxCards = 1000;
}

} // namespace kord
