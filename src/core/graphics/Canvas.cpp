/*
 * Draws outline rectangles with a temporary pen and brush, and measures text on a canvas or,
 * without one, estimates its size from the font alone.
 */
#include "core/graphics/Canvas.h"

#include <algorithm>

namespace kord {

// The frame takes the brush's colour, not the pen's; the clear brush leaves the interior
// untouched.
void TCanvas::FrameRect(const TRect& rect) {
    const TPen pen = FPen;
    const TBrush brush = FBrush;
    FPen = {1, psSolid, brush.Color, pmCopy};
    FBrush = {brush.Color, bsClear};
    Rectangle(rect);
    FPen = pen;
    FBrush = brush;
}

void TCanvas::DrawFocusRect(const TRect& rect) {
    const TPen pen = FPen;
    const TBrush brush = FBrush;
    FPen = {1, psDot, clBlack, pmCopy};
    FBrush = {clWhite, bsClear};
    Rectangle(rect);
    FPen = pen;
    FBrush = brush;
}

namespace {

// Points at the screen's 96 pixels per inch; at least one pixel.
int32_t FontPixelHeight(const TFont& font) {
    // Adding 36, half of 72, rounds to the nearest pixel: size 8 gives 804 / 72 = 11, size 10
    // gives 996 / 72 = 13.
    return std::max<int32_t>(1, (std::max<int32_t>(font.Size, 1) * 96 + 36) / 72);
}

// Characters, not bytes: continuation bytes of UTF-8 are not counted.
int32_t CharacterCount(std::string_view text) {
    return static_cast<int32_t>(std::count_if(
        text.begin(), text.end(), [](char c) { return (static_cast<unsigned char>(c) & 0xC0) != 0x80; }));
}

} // namespace

// Assumes a width of three fifths and a line height of five quarters of the font height, both
// rounded up: three characters at size 10 (13 pixels) give 3 * 8 = 24 by 17.
TSize EstimateTextExtent(const TFont& font, std::string_view text) {
    const int32_t height = FontPixelHeight(font);
    return {CharacterCount(text) * ((height * 3 + 4) / 5), (height * 5 + 3) / 4};
}

TSize MeasureText(TCanvas* canvas, const TFont& font, std::string_view text) {
    if (!canvas) return EstimateTextExtent(font, text);
    // The caller's font is put back after measuring, so later drawing is unaffected.
    const TFont previous = canvas->GetFont();
    canvas->SetFont(font);
    const TSize size = canvas->TextExtent(text);
    canvas->SetFont(previous);
    return size;
}

} // namespace kord
