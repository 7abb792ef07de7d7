/*
 * Turns a cell's text, font index and format bits into drawing calls, or into a size when only
 * measuring. The constructor copies the sheet's fonts and colours once, and the drawing methods
 * look them up by index. DrawCell sets font and pen, hands the text to DrawText and then rules the
 * borders.
 */
#include "desk/reports/WorksheetPainter.h"

#include "core/graphics/PersistentFontSet.h"
#include "desk/common/GraphicsConversion.h"

#include <QtGui/QFontMetrics>
#include <QtGui/QImage>
#include <QtGui/QPaintDevice>
#include <QtGui/QPainter>
#include <QtGui/QPen>
#include <QtWidgets/QApplication>

namespace kord {

TWorksheetPainter::TWorksheetPainter(const TStoredWorksheet* sheet) {
    TPersistentFontSet* fonts = sheet ? sheet->GetFonts() : nullptr;
    // Fonts and colours are pushed in pairs, so one index serves both lists.
    for (int32_t i = 0; fonts && i < fonts->GetCount(); ++i) {
        TPersistentFont* stored = fonts->GetFont(i);
        if (!stored) continue;
        const TFont& font = stored->GetFont();
        FFonts.push_back(FontToQFont(font));
        FColors.push_back(ColorToQColor(font.Color));
    }
}

// An index outside the list falls back to the first font, and to the application's font when the
// list is empty; FontColor follows the same rule, ending in black.
QFont TWorksheetPainter::Font(int32_t index) const {
    if (index >= 0 && index < static_cast<int32_t>(FFonts.size())) return FFonts[static_cast<size_t>(index)];
    return FFonts.empty() ? QApplication::font() : FFonts.front();
}

QColor TWorksheetPainter::FontColor(int32_t index) const {
    if (index >= 0 && index < static_cast<int32_t>(FColors.size()))
        return FColors[static_cast<size_t>(index)];
    return FColors.empty() ? QColor(Qt::black) : FColors.front();
}

namespace {

int HorizontalFlag(TWorksheetHorzAlign align) {
    switch (align) {
    case haRight:
        return Qt::AlignRight;
    case haCenter:
        return Qt::AlignHCenter;
    default:
        return Qt::AlignLeft;
    }
}

} // namespace

QRect TWorksheetPainter::DrawText(QPainter& painter, const QRect& rect, const std::string& text,
                                  bool measureOnly, TWorksheetVertAlign vertical,
                                  TWorksheetHorzAlign horizontal) const {
    const int flags = HorizontalFlag(horizontal) | Qt::AlignTop | Qt::TextShowMnemonic;
    const QString shown = QString::fromStdString(text);
    // Measured in the font already set on the painter, so the caller sets the font first.
    QRect block = painter.boundingRect(rect, flags, shown);
    switch (vertical) {
    case vaTop:
        block.setBottom(block.bottom() + 2);
        break;
    case vaBottom: {
        // The text ends two pixels above the bottom edge if there is room. In a rectangle from 0
        // to 19, a block 12 high moves to 8..19, then up to 6..17, and its bottom is stretched
        // back to 19; the text is aligned to the block's top, so it stays at 6.
        block.moveBottom(rect.bottom());
        if (block.top() - 2 >= rect.top()) block.translate(0, -2);
        block.setBottom(rect.bottom());
        break;
    }
    case vaCenter:
        // The block starts at the rectangle's top, so half the space left below it centres it:
        // bottoms of 19 and 11 move it down by 4.
        block.translate(0, (rect.bottom() - block.bottom()) / 2);
        break;
    }
    // The block takes the full width, so that left, right and centre are reckoned against the
    // rectangle and not against the text's own width.
    block.setLeft(rect.left());
    block.setRight(rect.right());
    if (measureOnly || shown.isEmpty()) return block;
    if (!FTextAsGraphics) {
        painter.drawText(block, flags, shown);
        return block;
    }
    // Drawn at the device's resolution into a picture of the block, then copied as one-bit pixels.
    const int dpi = painter.device() ? painter.device()->logicalDpiX() : 96;
    QImage picture(block.size(), QImage::Format_RGB32);
    // The picture takes the device's resolution, so a font sized in points comes out as large in
    // it as on the device.
    picture.setDotsPerMeterX(qRound(dpi / 0.0254));
    picture.setDotsPerMeterY(qRound(dpi / 0.0254));
    picture.fill(Qt::white);
    {
        // The inner scope ends this painter before the picture is converted and copied.
        QPainter on(&picture);
        on.setFont(painter.font());
        on.setPen(painter.pen());
        on.drawText(QRect(QPoint(0, 0), block.size()), flags, shown);
    }
    painter.drawImage(block.topLeft(), picture.convertToFormat(QImage::Format_Mono));
    return block;
}

void TWorksheetPainter::DrawCell(QPainter& painter, QRect area, const TDrawableWorksheetCell& cell,
                                 int32_t scale, bool selected, bool firstCol, bool firstRow) const {
    const int32_t fontIndex = GetWCFontIndex(cell.Format);
    const QColor color = FontColor(fontIndex);
    painter.save();
    painter.setFont(Font(fontIndex));
    painter.setPen(selected ? QColor(Qt::white) : color);
    const QRect inner = area.adjusted(2 * scale, 2 * scale, -2 * scale, -2 * scale);
    DrawText(painter, inner, cell.Text, false, GetWCVertAlign(cell.Format), GetWCHorzAlign(cell.Format));

    // The lines fall on the edges shared with the neighbours, so that they meet.
    QRect lines = area;
    // A cell's right edge is its last pixel, so a cell from 100 to 149 is followed by one starting
    // at 150; moved left by one, that cell's left line falls on 149, over its neighbour's right
    // line.
    if (!firstCol) lines.setLeft(lines.left() - 1);
    if (!firstRow) lines.setTop(lines.top() - 1);
    // The borders keep the font's colour even when the cell is selected and its text is white.
    painter.setPen(QPen(color, scale, Qt::SolidLine, Qt::SquareCap));
    const int left = lines.left(), top = lines.top(), right = lines.right(), bottom = lines.bottom();
    if (GetWCBorder(cell.Format, btTop) == ltSingle) painter.drawLine(left, top, right, top);
    if (GetWCBorder(cell.Format, btBottom) == ltSingle) painter.drawLine(left, bottom, right, bottom);
    if (GetWCBorder(cell.Format, btLeft) == ltSingle) painter.drawLine(left, top, left, bottom);
    if (GetWCBorder(cell.Format, btRight) == ltSingle) painter.drawLine(right, top, right, bottom);
    painter.restore();
}

QSize TWorksheetPainter::MeasureCell(const QPaintDevice* device, const TDrawableWorksheetCell& cell,
                                     int32_t width, int32_t height) const {
    const QFontMetrics metrics(Font(GetWCFontIndex(cell.Format)), device);
    const int flags = HorizontalFlag(GetWCHorzAlign(cell.Format)) | Qt::AlignTop | Qt::TextShowMnemonic;
    const QRect measured =
        metrics.boundingRect(QRect(0, 0, width, height), flags, QString::fromStdString(cell.Text));
    // The 4 pixels are the inset of 2 on each side that DrawCell leaves at scale 1.
    return {measured.width() + 4, measured.height() + 4};
}

} // namespace kord
