/*
 * Formats the text an internal-error exception carries and turns the display text of a
 * picture-drawing method back into its enum value.
 */
#include "core/model/ModelUtils.h"

#include <cstdio>
#include <string>

namespace kord {

namespace {

std::string InternalErrorText(int32_t code) {
    const char* format = ModelString(sedInternalError);
    const int size = std::snprintf(nullptr, 0, format, static_cast<int>(code));
    // A failed measuring pass (negative size) gives an empty text; size leaves out the terminator,
    // hence the + 1 below.
    std::string text(size > 0 ? static_cast<size_t>(size) : 0, '\0');
    if (size > 0) std::snprintf(text.data(), text.size() + 1, format, static_cast<int>(code));
    return text;
}

} // namespace

EDebug::EDebug(int32_t code) : Exception(InternalErrorText(code)), FCode(code) {}

TBitmapDrawingMethod StrToBitmapDrawingMethod(std::string_view text) {
    for (size_t i = 0; i < BitmapDrawingMethodStrings.size(); ++i)
        if (text == BitmapDrawingMethodStrings[i]) return static_cast<TBitmapDrawingMethod>(i);
    return bdmStretch;
}

} // namespace kord
