#pragma once
// The data items of a cardholder: child 0 is the cardholder's name.
#include "core/descriptors/DataDescriptor.h"

namespace kord {

extern const char* const SCardHolderName;

class TCardHolderDescriptor : public TDataDescriptor {
public:
    TCardHolderDescriptor(std::string name, TDataDescriptor* parent);
};

} // namespace kord
