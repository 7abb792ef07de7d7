/*
 * Gives the model its limits, 131072 bytes and four fuses.
 */
#include "link/vexa/FennicDriver.h"

namespace kord {

TFennicDriver::TFennicDriver()
    : TModelDriver("TFennicDriver", ModelCaptions::Fennic, {255, 8192, 255, 255, 255, 4096}, 0x20000) {
    FFusesCount = 4;
}

} // namespace kord
