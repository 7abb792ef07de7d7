#pragma once
// How plans and the loop indication preview show a loop's state: the state's icon stretched into the
// item's rectangle, with a coloured border around it (an ellipse just outside the icon's corners) or
// along the item's polyline.
#include "core/graphics/GraphicsTypes.h"

#include <QtCore/QPoint>
#include <QtGui/QImage>

#include <vector>

class QPainter;

namespace kord {

// The ellipse around the rectangle that passes just outside its corners: from the centre, the half
// sizes divided by 1.4 (rounded, halves to even) and 2 units more.
TRect GetBorderRect(const TRect& rect);

// The icon stretched into rect; unless color is clNone, a solid border of width 2 in that colour with no
// fill: along the points when isPolyline is set (fewer than two points draw no line), else the ellipse
// GetBorderRect(rect).
void DrawBorderedIcon(const QImage& icon, TColor color, const std::vector<QPoint>& points, bool isPolyline,
                      QPainter& canvas, const TRect& rect);

} // namespace kord
