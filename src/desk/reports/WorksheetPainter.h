#pragma once
// Draws a sheet's cells and page titles, on screen and on paper alike: the text of a cell with its
// alignments in the font its format names, and its single borders as lines. On paper every size the
// screen measured grows by the device's resolution over the screen's (the scale).
#include "core/reports/StoredWorksheet.h"

#include <QtCore/QRect>
#include <QtCore/QSize>
#include <QtGui/QColor>
#include <QtGui/QFont>

#include <vector>

class QPainter;
class QPaintDevice;

namespace kord {

class TWorksheetPainter {
public:
    // The sheet's fonts as Qt fonts; a sheet without fonts draws in the application's.
    explicit TWorksheetPainter(const TStoredWorksheet* sheet);

    QFont Font(int32_t index) const;
    QColor FontColor(int32_t index) const;
    // Print text as a one-bit picture rather than as glyphs, for printers that mangle glyphs.
    void SetTextAsGraphics(bool value) { FTextAsGraphics = value; }

    // Lays the text out in the rectangle (several lines where it holds line breaks, no wrapping, "&"
    // a mnemonic prefix) and answers the rectangle it takes; draws it unless measureOnly.
    QRect DrawText(QPainter& painter, const QRect& rect, const std::string& text, bool measureOnly,
                   TWorksheetVertAlign vertical, TWorksheetHorzAlign horizontal) const;
    // The cell in its (merged) area: text inside by 2 × scale, borders with pens scale wide; white
    // text for a cell drawn selected. firstCol and firstRow keep the area's outer lines inside it.
    void DrawCell(QPainter& painter, QRect area, const TDrawableWorksheetCell& cell, int32_t scale,
                  bool selected, bool firstCol, bool firstRow) const;
    // What the cell's text needs inside the column width and row height, plus 4 pixels each way.
    QSize MeasureCell(const QPaintDevice* device, const TDrawableWorksheetCell& cell, int32_t width,
                      int32_t height) const;

private:
    std::vector<QFont> FFonts;
    std::vector<QColor> FColors;
    bool FTextAsGraphics = false;
};

} // namespace kord
