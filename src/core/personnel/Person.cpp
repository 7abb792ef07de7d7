/*
 * Registers the person class as a cardholder without fields of its own.
 */
#include "core/personnel/Person.h"

namespace kord {

int32_t _Person = -1;

void TPerson::InitMetadata() {
    RegisterModelClass<TPerson, TCardHolder>(_Person, "TPerson");
}

} // namespace kord
