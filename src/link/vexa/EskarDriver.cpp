/*
 * Gives the model its limits, 1024 cards in 32768 bytes.
 */
#include "link/vexa/EskarDriver.h"

namespace kord {

TEskarDriver::TEskarDriver()
    : TModelDriver("TEskarDriver", ModelCaptions::Eskar, {255, 4096, 255, 255, 255, 1024}, 0x8000) {}

} // namespace kord
