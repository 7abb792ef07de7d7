#pragma once
// The area of an item that a mouse point hits: one or more polygons in view coordinates, each filled by
// the odd-even rule (a part enclosed twice is outside), the area the union of them.
#include "core/graphics/GraphicsTypes.h"

#include <span>
#include <vector>

namespace kord {

using TPolygon = std::vector<TPoint>;

// Whether the odd-even fill of the polygon covers the point; left and top edges lie inside, right and
// bottom edges outside, as a rectangle's pixels do. Fewer than three points cover nothing.
bool PointInPolygon(std::span<const TPoint> polygon, const TPoint& point);

class TItemRegion {
public:
    TItemRegion() = default;
    explicit TItemRegion(TPolygon polygon) { Add(std::move(polygon)); }
    // The four corners of the rectangle.
    static TItemRegion FromRect(const TRect& rect);

    void Add(TPolygon polygon) { FPolygons.push_back(std::move(polygon)); }
    const std::vector<TPolygon>& GetPolygons() const { return FPolygons; }
    bool Contains(const TPoint& point) const;

private:
    std::vector<TPolygon> FPolygons;
};

} // namespace kord
