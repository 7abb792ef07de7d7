#include "core/descriptors/CardHolderDescriptor.h"

namespace kord {

const char* const SCardHolderName = "Name";

TCardHolderDescriptor::TCardHolderDescriptor(std::string name, TDataDescriptor* parent)
    : TDataDescriptor(std::move(name), parent) {
    AddChild(SCardHolderName);
}

} // namespace kord
