#pragma once
// What plans and badges paint on: a pen, a brush and a font, and the few figures drawing items are made
// of. The core draws through it without any graphics library; the desktop paints it on screen, printers
// and images. Coordinates are canvas pixels; a figure's rectangle leaves out its right and bottom edges.
#include "core/graphics/GraphicsTypes.h"

#include <cstdint>
#include <span>
#include <string_view>

namespace kord {

// How TextRect lays out its text; one horizontal and one vertical placement, or-ed with the rest.
enum TTextFlags : uint32_t {
    tfLeft = 0x00,
    tfCenter = 0x01,
    tfRight = 0x02,
    tfTop = 0x00,
    tfVCenter = 0x04,
    tfBottom = 0x08,
    // Lines break between words to fit the width.
    tfWordBreak = 0x10,
    // Line breaks in the text are ignored.
    tfSingleLine = 0x20,
    // A line too long for the width ends in an ellipsis.
    tfEndEllipsis = 0x40,
    // The text may reach outside the rectangle.
    tfNoClip = 0x80
};

class TCanvas {
public:
    virtual ~TCanvas() = default;

    // Used by every figure drawn after them: the pen outlines, the brush fills (bsClear: no fill), the
    // font writes in its own colour.
    const TPen& GetPen() const { return FPen; }
    void SetPen(const TPen& pen) { FPen = pen; }
    const TBrush& GetBrush() const { return FBrush; }
    void SetBrush(const TBrush& brush) { FBrush = brush; }
    const TFont& GetFont() const { return FFont; }
    void SetFont(const TFont& font) { FFont = font; }

    virtual void Line(const TPoint& from, const TPoint& to) = 0;
    virtual void Polyline(std::span<const TPoint> points) = 0;
    // Filled by the odd-even rule.
    virtual void Polygon(std::span<const TPoint> points) = 0;
    virtual void Rectangle(const TRect& rect) = 0;
    virtual void Ellipse(const TRect& rect) = 0;
    // The part of the ellipse in rect counter-clockwise from the ray through start to the ray through
    // finish (the whole ellipse when they are one ray).
    virtual void Arc(const TRect& rect, const TPoint& start, const TPoint& finish) = 0;
    virtual void TextRect(const TRect& rect, std::string_view text, uint32_t flags) = 0;
    // The stored picture stretched into rect; bytes that are no picture of the class draw nothing.
    virtual void DrawImage(const TRect& rect, TGraphicClassId graphicClass,
                           std::span<const uint8_t> data) = 0;
    // The part source of the picture (in its pixels) copied into rect.
    virtual void DrawImageSection(const TRect& rect, TGraphicClassId graphicClass,
                                  std::span<const uint8_t> data, const TRect& source) = 0;
    // The picture's size in pixels; none for bytes that are no picture of the class.
    virtual TSize ImageSize(TGraphicClassId graphicClass, std::span<const uint8_t> data) = 0;
    // Width and line height of one line of text in the font.
    virtual TSize TextExtent(std::string_view text) = 0;

    // A one-pixel frame inside rect in the brush colour, nothing filled.
    void FrameRect(const TRect& rect);
    // A dotted frame inside rect that shows on a white frame under it.
    void DrawFocusRect(const TRect& rect);

protected:
    TPen FPen;
    TBrush FBrush;
    TFont FFont;
};

// Without a canvas (the service, a drawing never painted): every character as wide as three fifths of
// the font's pixel height, a line five fourths of it high.
TSize EstimateTextExtent(const TFont& font, std::string_view text);

// The extent in the font on the canvas (its font put back afterwards), or the estimate without one.
TSize MeasureText(TCanvas* canvas, const TFont& font, std::string_view text);

} // namespace kord
