/*
 * Gives the model its limits, 4096 cards in 131072 bytes.
 */
#include "link/vexa/GorrinDriver.h"

namespace kord {

TGorrinDriver::TGorrinDriver()
    : TModelDriver("TGorrinDriver", ModelCaptions::Gorrin, {255, 8192, 255, 255, 255, 4096}, 0x20000) {}

} // namespace kord
