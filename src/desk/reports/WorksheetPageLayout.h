#pragma once
// The arithmetic of printing a sheet, apart from any device: the stored margins (whole millimetres)
// as pixels of a device's printable area, and which rows and columns fit on one page. Pages of a wide
// sheet go across first: the first block of rows over every block of columns, then the next block of
// rows. A row or column larger than the page is cut at the margin on a page of its own.
#include "core/reports/StoredWorksheet.h"

#include <cstdint>
#include <vector>

namespace kord {

// What a printer tells of its page, in device pixels: the printable area, the resolution, the whole
// sheet of paper and where the printable area starts on it.
struct TPrinterPageMetrics {
    int32_t HorzRes = 0;
    int32_t VertRes = 0;
    int32_t LogPixelsX = 0;
    int32_t LogPixelsY = 0;
    int32_t PhysicalWidth = 0;
    int32_t PhysicalHeight = 0;
    int32_t PhysicalOffsetX = 0;
    int32_t PhysicalOffsetY = 0;
};

// Margins in pixels from the edges of the printable area.
struct TDeviceMargins {
    int32_t Left = 0;
    int32_t Top = 0;
    int32_t Right = 0;
    int32_t Bottom = 0;
    int32_t Header = 0;
    int32_t Footer = 0;
    bool operator==(const TDeviceMargins&) const = default;
};

// m / 25.4 × dpi, rounded to the nearest pixel.
int32_t MillimetresToPixels(int32_t millimetres, int32_t dpi);
TDeviceMargins ConvertMargins(const TPageMargins& margins, const TPrinterPageMetrics& metrics);

// One cell's place on a page.
struct TPagedCell {
    int32_t Col = 0;
    int32_t Row = 0;
    int32_t Left = 0;
    int32_t Top = 0;
    int32_t Right = 0;
    int32_t Bottom = 0;
};

struct TPageContents {
    std::vector<TPagedCell> Cells;
    int32_t NextCol = 0;
    int32_t NextRow = 0;
};

// Lays out the page that starts at (startCol, startRow) in the area (left, top)-(right, bottom), with
// the column widths and row heights already in device pixels. The next start is the first column left
// over with the same rows, or column 0 below the rows placed.
TPageContents LayOutPage(const std::vector<int32_t>& widths, const std::vector<int32_t>& heights,
                         int32_t left, int32_t top, int32_t right, int32_t bottom, int32_t startCol,
                         int32_t startRow);
// How many pages LayOutPage gives for the whole sheet; none for a sheet without rows.
int32_t CountPages(const std::vector<int32_t>& widths, const std::vector<int32_t>& heights, int32_t left,
                   int32_t top, int32_t right, int32_t bottom);

} // namespace kord
