#pragma once
// The plain values behind the persisted pens, brushes, fonts, rectangles and pictures: the core keeps
// them without any graphics library, and the desktop turns them into its own objects. Colours are
// 32-bit values: 0x00BBGGRR for a colour, 0xFF0000nn for the system colour nn, as stored drawings,
// sheets and alerts keep them.
#include "rtl/ByteStream.h"

#include <bitset>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

namespace kord {

using TColor = int32_t;

inline constexpr TColor clBlack = 0x000000;
inline constexpr TColor clWhite = 0xFFFFFF;
inline constexpr TColor clNone = 0x1FFFFFFF;
inline constexpr TColor clDefault = 0x20000000;
// The system colours keep their index in the low byte.
inline constexpr TColor clSystemColor = static_cast<TColor>(0xFF000000u);
inline constexpr TColor clWindow = clSystemColor | 5;
inline constexpr TColor clWindowText = clSystemColor | 8;
inline constexpr TColor clBtnFace = clSystemColor | 15;

// Pen and brush styles and pen modes travel as their ordinals.
enum TPenStyle : int32_t {
    psSolid,
    psDash,
    psDot,
    psDashDot,
    psDashDotDot,
    psClear,
    psInsideFrame
};
enum TPenMode : int32_t {
    pmBlack,
    pmWhite,
    pmNop,
    pmNot,
    pmCopy,
    pmNotCopy,
    pmMergePenNot,
    pmMaskPenNot,
    pmMergeNotPen,
    pmMaskNotPen,
    pmMerge,
    pmNotMerge,
    pmMask,
    pmNotMask,
    pmXor,
    pmNotXor
};
enum TBrushStyle : int32_t {
    bsSolid,
    bsClear,
    bsHorizontal,
    bsVertical,
    bsFDiagonal,
    bsBDiagonal,
    bsCross,
    bsDiagCross
};

// Styles are kept in 7 bits.
constexpr int32_t MaskGraphicStyle(int32_t style) {
    return style & 0x7F;
}

struct TPen {
    int32_t Width = 1;
    int32_t Style = psSolid;
    TColor Color = clBlack;
    int32_t Mode = pmCopy;
    bool operator==(const TPen&) const = default;
};

struct TBrush {
    TColor Color = clWhite;
    int32_t Style = bsSolid;
    bool operator==(const TBrush&) const = default;
};

enum TFontStyle : uint8_t {
    fsBold,
    fsItalic,
    fsUnderline,
    fsStrikeOut
};
using TFontStyles = std::bitset<4>;

// Bold 1, italic 2, underline 4, strike-out 8; other bits are not read back.
int32_t FontStylesToInteger(const TFontStyles& styles);
TFontStyles IntegerToFontStyles(int32_t value);

struct TFont {
    TColor Color = clWindowText;
    std::string Name = "Sans Serif";
    int32_t Size = 8;
    TFontStyles Style;
    bool operator==(const TFont&) const = default;
};

struct TRect {
    int32_t Left = 0;
    int32_t Top = 0;
    int32_t Right = 0;
    int32_t Bottom = 0;
    bool operator==(const TRect&) const = default;
};

struct TPoint {
    int32_t X = 0;
    int32_t Y = 0;
    bool operator==(const TPoint&) const = default;
};

struct TSize {
    int32_t Cx = 0;
    int32_t Cy = 0;
    bool operator==(const TSize&) const = default;
};

// The stored class of a picture.
enum TGraphicClassId : uint32_t {
    gcBitmap = 0,
    gcJPEGImage = 1,
    gcPNGImage = 2
};

// Raises "Only Bitmap and JPEG graphic classes are supported" for a number outside the three classes.
TGraphicClassId CheckGraphicClassId(int64_t value);
// Raises when the bytes are not a picture file of the class (by its signature); no bytes pass.
void CheckGraphicData(TGraphicClassId classId, std::span<const uint8_t> data);
// The file format name of the class ("BMP", "JPEG", "PNG").
const char* GraphicClassFormat(TGraphicClassId classId);

} // namespace kord
