#pragma once
// Persons: the employees, who carry badges and whose time is judged.
#include "core/personnel/CardHolder.h"

namespace kord {

extern int32_t _Person;

class TPerson : public TCardHolder {
public:
    static void InitMetadata();

    bool GetBadgeSupported() const override { return true; }
    bool GetWorktimeSupported() const override { return true; }
};

} // namespace kord
