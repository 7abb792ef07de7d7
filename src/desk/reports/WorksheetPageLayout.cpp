/*
 * Turns margins into device pixels and divides a sheet into pages without touching a device.
 * LayOutPage and CountPages share one routine, so the count agrees with the pages laid out. A
 * caller passes each page's NextCol and NextRow to the next call and is done when NextRow reaches
 * the number of rows.
 */
#include "desk/reports/WorksheetPageLayout.h"

#include <algorithm>
#include <cmath>

namespace kord {

// Dividing by 25.4 makes the whole product floating point, so nothing is lost before the rounding:
// 10 mm at 600 dpi is 236.2 and gives 236.
int32_t MillimetresToPixels(int32_t millimetres, int32_t dpi) {
    return static_cast<int32_t>(std::lround(millimetres / 25.4 * dpi));
}

TDeviceMargins ConvertMargins(const TPageMargins& margins, const TPrinterPageMetrics& m) {
    // The unprintable strip on the right is what the other sizes leave over: paper 4960 wide, 4760
    // printable and an offset of 100 leave 100, so a margin of 236 pixels becomes 136.
    const int32_t rightOffset = m.PhysicalWidth - m.HorzRes - m.PhysicalOffsetX;
    const int32_t bottomOffset = m.PhysicalHeight - m.VertRes - m.PhysicalOffsetY;
    return {MillimetresToPixels(margins.rLeft, m.LogPixelsX) - m.PhysicalOffsetX,
            MillimetresToPixels(margins.rTop, m.LogPixelsY) - m.PhysicalOffsetY,
            MillimetresToPixels(margins.rRight, m.LogPixelsX) - rightOffset,
            MillimetresToPixels(margins.rBottom, m.LogPixelsY) - bottomOffset,
            MillimetresToPixels(margins.rHeader, m.LogPixelsY) - m.PhysicalOffsetY,
            MillimetresToPixels(margins.rFooter, m.LogPixelsY) - bottomOffset};
}

namespace {

// One page from (startCol, startRow); the cells are collected only when asked for (counting pages of a
// long sheet needs none).
TPageContents LayOut(const std::vector<int32_t>& widths, const std::vector<int32_t>& heights, int32_t left,
                     int32_t top, int32_t right, int32_t bottom, int32_t startCol, int32_t startRow,
                     bool collect) {
    TPageContents page;
    const auto colCount = static_cast<int32_t>(widths.size());
    const auto rowCount = static_cast<int32_t>(heights.size());
    int32_t lastCol = startCol - 1;
    int32_t lastRow = startRow - 1;
    int32_t y = top;
    for (int32_t row = startRow; row < rowCount; ++row) {
        int32_t rowBottom = y + heights[static_cast<size_t>(row)];
        if (rowBottom > bottom) {
            // The page's first row is placed even when too tall, cut at the bottom; otherwise the
            // page would stay empty and the next one would start at the same row for ever.
            if (row != startRow) break;
            rowBottom = bottom;
        }
        int32_t x = left;
        for (int32_t col = startCol; col < colCount; ++col) {
            int32_t colRight = x + widths[static_cast<size_t>(col)];
            if (colRight > right) {
                if (col != startCol) break;
                colRight = right;
            }
            if (collect) page.Cells.push_back({col, row, x, y, colRight, rowBottom});
            lastCol = std::max(lastCol, col);
            x = colRight;
        }
        lastRow = row;
        y = rowBottom;
    }
    // Every row breaks at the same column, so lastCol holds for the whole page. With three columns
    // of 100 in a width of 250, the first page ends with NextCol 2 and the same rows; the second
    // returns to column 0 below them.
    if (lastCol + 1 < colCount) {
        page.NextCol = lastCol + 1;
        page.NextRow = startRow;
    } else {
        page.NextCol = 0;
        page.NextRow = lastRow + 1;
    }
    return page;
}

} // namespace

TPageContents LayOutPage(const std::vector<int32_t>& widths, const std::vector<int32_t>& heights,
                         int32_t left, int32_t top, int32_t right, int32_t bottom, int32_t startCol,
                         int32_t startRow) {
    return LayOut(widths, heights, left, top, right, bottom, startCol, startRow, true);
}

int32_t CountPages(const std::vector<int32_t>& widths, const std::vector<int32_t>& heights, int32_t left,
                   int32_t top, int32_t right, int32_t bottom) {
    int32_t count = 0;
    for (int32_t col = 0, row = 0; row < static_cast<int32_t>(heights.size());) {
        const TPageContents page = LayOut(widths, heights, left, top, right, bottom, col, row, false);
        ++count;
        col = page.NextCol;
        row = page.NextRow;
    }
    return count;
}

} // namespace kord
