#pragma once
// The one order of texts that every column sorts and range-filters by: the Unicode collation of the
// process's locale (ICU), which tells case apart, so that lists sort the same on every workstation
// that shares a language whatever its C library's locale tables hold.
#include <string_view>

namespace kord {

// Negative, zero or positive as a sorts before, with or after b (UTF-8 texts).
int CompareTexts(std::string_view a, std::string_view b);

} // namespace kord
