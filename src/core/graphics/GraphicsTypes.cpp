/*
 * Turns stored numbers and bytes into checked graphics values. Font styles convert between a
 * bitset and an integer, while pictures go through two checks: the class number must be a known
 * one, then the data must begin with that class's signature. Failures raise an Exception, so
 * callers run these checks before changing their fields.
 */
#include "core/graphics/GraphicsTypes.h"

#include "core/graphics/GraphicsStrings.h"
#include "rtl/Exception.h"

#include <algorithm>
#include <array>
#include <climits>

namespace kord {

int32_t FontStylesToInteger(const TFontStyles& styles) {
    return static_cast<int32_t>(styles.to_ulong());
}

TFontStyles IntegerToFontStyles(int32_t value) {
    // Bits above the fourth are dropped: 21 (binary 10101) gives bold and underline, the same as
    // 5.
    return TFontStyles(static_cast<unsigned long>(value) & 0xFu);
}

TGraphicClassId CheckGraphicClassId(int64_t value) {
    if (value < gcBitmap || value > gcPNGImage) throw Exception(SUnsupportedGraphicClass);
    return static_cast<TGraphicClassId>(value);
}

namespace {

bool StartsWith(std::span<const uint8_t> data, std::span<const uint8_t> signature) {
    return data.size() >= signature.size() && std::equal(signature.begin(), signature.end(), data.begin());
}

} // namespace

void CheckGraphicData(TGraphicClassId classId, std::span<const uint8_t> data) {
    // The class is checked before the empty test, so an unknown class raises even without bytes.
    CheckGraphicClassId(classId);
    if (data.empty()) return;
    static constexpr std::array<uint8_t, 2> bitmap = {'B', 'M'};
    static constexpr std::array<uint8_t, 3> jpeg = {0xFF, 0xD8, 0xFF};
    static constexpr std::array<uint8_t, 8> png = {0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A};
    bool matches = false;
    switch (classId) {
    case gcBitmap:
        // A file header (14 bytes) and at least the size of an information header.
        matches = StartsWith(data, bitmap) && data.size() >= 14 + 12;
        break;
    case gcJPEGImage:
        matches = StartsWith(data, jpeg);
        break;
    case gcPNGImage:
        matches = StartsWith(data, png);
        break;
    }
    if (!matches) throw Exception(std::string(SGraphicDataMismatch) + GraphicClassFormat(classId));
}

const char* GraphicClassFormat(TGraphicClassId classId) {
    switch (classId) {
    case gcBitmap:
        return "BMP";
    case gcJPEGImage:
        return "JPEG";
    case gcPNGImage:
        return "PNG";
    }
    // Reached only with a value outside the enumeration; CheckGraphicData rejects those first.
    return "";
}

} // namespace kord
