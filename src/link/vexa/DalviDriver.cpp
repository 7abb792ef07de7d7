#include "link/vexa/DalviDriver.h"

namespace kord {

// The lite family takes its access-table limits from the group's master; the model's own card count
// bounds the cards it admits while the master is out of reach.
TDalviDriver::TDalviDriver() : TModelDriver("TDalviDriver", ModelCaptions::Eskar, {.Cards = 1000}) {
    FOptions |= doGroupedOnly;
}

} // namespace kord
