#pragma once
// The drawing canvas over a QPainter: plans and badges paint their items through it on screen, into
// images and onto printers.
#include "core/graphics/Canvas.h"
#include "desk/controls/PictureCache.h"

class QPainter;

namespace kord {

class TPainterCanvas : public TCanvas {
public:
    // The painter must outlive the canvas; its own pen, brush, font and mode are put back afterwards.
    // Without a cache of its own it keeps the pictures it decodes while it lives.
    explicit TPainterCanvas(QPainter& painter, TPictureCache* pictures = nullptr);
    ~TPainterCanvas() override;
    TPainterCanvas(const TPainterCanvas&) = delete;
    TPainterCanvas& operator=(const TPainterCanvas&) = delete;

    void Line(const TPoint& from, const TPoint& to) override;
    void Polyline(std::span<const TPoint> points) override;
    void Polygon(std::span<const TPoint> points) override;
    void Rectangle(const TRect& rect) override;
    void Ellipse(const TRect& rect) override;
    void Arc(const TRect& rect, const TPoint& start, const TPoint& finish) override;
    void TextRect(const TRect& rect, std::string_view text, uint32_t flags) override;
    void DrawImage(const TRect& rect, TGraphicClassId graphicClass, std::span<const uint8_t> data) override;
    void DrawImageSection(const TRect& rect, TGraphicClassId graphicClass, std::span<const uint8_t> data,
                          const TRect& source) override;
    TSize ImageSize(TGraphicClassId graphicClass, std::span<const uint8_t> data) override;
    TSize TextExtent(std::string_view text) override;

private:
    // The canvas pen (and brush, unless outlineOnly) and the pen mode on the painter.
    void Apply(bool outlineOnly);

    QPainter& FPainter;
    TPictureCache FOwnPictures;
    TPictureCache& FPictures;
};

} // namespace kord
