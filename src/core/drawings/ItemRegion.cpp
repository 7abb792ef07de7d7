#include "core/drawings/ItemRegion.h"

#include <algorithm>

namespace kord {

namespace {

// Products of two coordinate differences of 33 bits each need 66 bits.
__extension__ typedef __int128 TWide;

} // namespace

bool PointInPolygon(std::span<const TPoint> polygon, const TPoint& point) {
    if (polygon.size() < 3) return false;
    // A ray to the right crosses the edges; an edge counts where it spans the point's row half-open,
    // so shared vertices count once and the bottom row of a rectangle stays outside.
    bool inside = false;
    const TWide px = point.X, py = point.Y;
    for (std::size_t i = 0, j = polygon.size() - 1; i < polygon.size(); j = i++) {
        const TWide xi = polygon[i].X, yi = polygon[i].Y, xj = polygon[j].X, yj = polygon[j].Y;
        if ((yi > py) == (yj > py)) continue;
        // The edge's x at the row, compared without division: px < xi + (py - yi) * (xj - xi) / (yj - yi).
        const TWide lhs = (px - xi) * (yj - yi);
        const TWide rhs = (py - yi) * (xj - xi);
        if (yj > yi ? lhs < rhs : lhs > rhs) inside = !inside;
    }
    return inside;
}

TItemRegion TItemRegion::FromRect(const TRect& rect) {
    return TItemRegion(
        {{rect.Left, rect.Top}, {rect.Right, rect.Top}, {rect.Right, rect.Bottom}, {rect.Left, rect.Bottom}});
}

bool TItemRegion::Contains(const TPoint& point) const {
    return std::any_of(FPolygons.begin(), FPolygons.end(),
                       [&](const TPolygon& polygon) { return PointInPolygon(polygon, point); });
}

} // namespace kord
