/*
 * Draws an icon stretched into a rectangle and then, unless the colour is clNone, an outline over
 * it, either along the given points or as an ellipse that GetBorderRect derives from the same
 * rectangle.
 */
#include "desk/controls/BorderedIcon.h"

#include "desk/common/GraphicsConversion.h"

#include <QtGui/QPainter>

#include <cmath>

namespace kord {

namespace {

// Rounds to the nearest integer, halves to the even one.
int32_t Nearest(double value) {
    return static_cast<int32_t>(std::nearbyint(value));
}

} // namespace

TRect GetBorderRect(const TRect& rect) {
    const int32_t cx = (rect.Left + rect.Right) / 2;
    const int32_t cy = (rect.Top + rect.Bottom) / 2;
    // The full width over 1.4 is slightly more than the half width times the square root of two,
    // the half axis of an ellipse through the corners. From 0 to 32 the centre is 16 and 32 / 1.4
    // = 22.86 rounds to 23, so the border runs from -9 to 41.
    const int32_t a = Nearest((rect.Right - rect.Left) / 1.4);
    const int32_t b = Nearest((rect.Bottom - rect.Top) / 1.4);
    return {cx - a - 2, cy - b - 2, cx + a + 2, cy + b + 2};
}

void DrawBorderedIcon(const QImage& icon, TColor color, const std::vector<QPoint>& points, bool isPolyline,
                      QPainter& canvas, const TRect& rect) {
    // The rectangles here are exclusive of their right and bottom edges.
    const QRect target(QPoint(rect.Left, rect.Top), QPoint(rect.Right - 1, rect.Bottom - 1));
    if (!icon.isNull()) canvas.drawImage(target, icon);
    if (color == clNone) return;
    canvas.save();
    canvas.setBrush(Qt::NoBrush);
    canvas.setPen(QPen(ColorToQColor(color), 2, Qt::SolidLine));
    if (isPolyline) {
        if (points.size() >= 2) canvas.drawPolyline(points.data(), static_cast<int>(points.size()));
    } else {
        const TRect border = GetBorderRect(rect);
        canvas.drawEllipse(
            QRect(QPoint(border.Left, border.Top), QPoint(border.Right - 1, border.Bottom - 1)));
    }
    canvas.restore();
}

} // namespace kord
