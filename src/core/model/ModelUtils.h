#pragma once
// Small services of the model: the invalid-operation and internal-error exceptions, the composers of
// controller event codes, and the display texts of the drawing options.
#include "core/model/ModelStrings.h"
#include "rtl/Exception.h"

#include <array>
#include <cstdint>
#include <string_view>

namespace kord {

// An internal error, identified by a number the operator can pass on.
class EDebug : public Exception {
public:
    explicit EDebug(int32_t code);
    int32_t Code() const { return FCode; }

private:
    int32_t FCode;
};

// The event code of a card container's fullness in percent.
constexpr int32_t LC_CT_FULLNESS_EX(int32_t percent) {
    return (percent & 255) * 256 + 141;
}
// The event code of a scheduled-management event of a kind, with its state in bits 16-23.
constexpr int32_t LC_SCHEVENT_EX(int32_t kind, int32_t state) {
    return (kind & 255) * 256 + 126 + ((state & 255) << 16);
}

// How a drawing fills its frame with a picture.
enum TBitmapDrawingMethod : uint8_t {
    bdmStretch,
    bdmProportional,
    bdmMosaic
};
// How a drawing breaks a text into lines.
enum TTextWordBreak : uint8_t {
    twbCustomWordBreak,
    twbAutomaticWordBreak,
    twbAutomaticFirstWordBreak,
    twbSinleLine
};

inline constexpr std::array<const char*, 3> BitmapDrawingMethodStrings = {
    ModelString(sStretch), ModelString(sProportional), ModelString(sMosaic)};
inline constexpr std::array<const char*, 4> TextWordBreakStrings = {
    ModelString(sCustomWordBreak), ModelString(sAutomaticWordBreak), ModelString(sAutomaticFirstWordBreak),
    ModelString(sSingleLine)};

// The method whose display text is exactly text; bdmStretch when none is.
TBitmapDrawingMethod StrToBitmapDrawingMethod(std::string_view text);

} // namespace kord
