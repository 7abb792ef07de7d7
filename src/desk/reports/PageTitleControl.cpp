/*
 * Draws a page title's three texts, on screen as a boxed strip and on a page without the box.
 * SetTitle stores the title, field values and font, then sizes the strip; painting and printing
 * both go through DrawTitle. The height is measured on the painter in use, so the screen strip and
 * the printed one can differ.
 */
#include "desk/reports/PageTitleControl.h"

#include <QtGui/QPainter>
#include <QtGui/QPen>
#include <QtGui/QPixmap>

#include <algorithm>

namespace kord {

TPageTitleControl::TPageTitleControl(bool isHeader, QWidget* parent) : QWidget(parent), FIsHeader(isHeader) {
    setFixedHeight(0);
}

void TPageTitleControl::SetTitle(const TPageTitle& title, const TFieldValues* values, const QFont& font) {
    FTitle = title;
    // Only the pointer is kept, and later paints and prints read through it, so the values must
    // live as long.
    FValues = values;
    FFont = font;
    UpdateHeight();
    update();
}

std::string TPageTitleControl::ItemText(const std::string& text) const {
    return FValues ? GetPageTitleItemText(text, *FValues) : text;
}

int32_t TPageTitleControl::TitleHeight(QPainter& painter) const {
    if (IsEmptyPageTitle(FTitle)) return 0;
    painter.save();
    painter.setFont(FFont);
    const QRect start(0, 0, 10, 10);
    const TWorksheetPainter drawer(nullptr);
    int32_t bottom = start.top();
    for (const std::string* text : {&FTitle.rLeft, &FTitle.rCenter, &FTitle.rRight})
        bottom =
            std::max(bottom, drawer.DrawText(painter, start, ItemText(*text), true, vaTop, haLeft).bottom());
    painter.restore();
    // With the lowest text ending at 20, the strip is 20 - 0 + 5 = 25 high.
    return bottom - start.top() + 5;
}

void TPageTitleControl::DrawTitle(QPainter& painter, const QRect& rect,
                                  const TWorksheetPainter& drawer) const {
    if (IsEmptyPageTitle(FTitle) || !FValues) return;
    painter.save();
    painter.setFont(FFont);
    painter.setPen(Qt::black);
    const TWorksheetVertAlign vertical = FIsHeader ? vaTop : vaBottom;
    drawer.DrawText(painter, rect, ItemText(FTitle.rLeft), false, vertical, haLeft);
    drawer.DrawText(painter, rect, ItemText(FTitle.rCenter), false, vertical, haCenter);
    drawer.DrawText(painter, rect, ItemText(FTitle.rRight), false, vertical, haRight);
    painter.restore();
}

void TPageTitleControl::Print(QPainter& painter, const TDeviceMargins& margins, int32_t horzRes,
                              int32_t vertRes, const TWorksheetPainter& drawer) const {
    const int32_t height = TitleHeight(painter);
    if (height == 0) return;
    // A footer is placed upwards from its margin: with vertRes 1000, Footer 50 and height 25 it
    // starts at 925 and ends at 950.
    const int32_t top = FIsHeader ? margins.Header : vertRes - margins.Footer - height;
    DrawTitle(painter, QRect(QPoint(margins.Left, top), QPoint(horzRes - margins.Right, top + height)),
              drawer);
}

void TPageTitleControl::UpdateHeight() {
    // Measured as the strip paints: on a picture of the screen's resolution.
    QPixmap probe(1, 1);
    QPainter painter(&probe);
    setFixedHeight(TitleHeight(painter));
}

void TPageTitleControl::paintEvent(QPaintEvent*) {
    if (height() == 0) return;
    QPainter painter(this);
    // With a one pixel pen drawRect covers one pixel more than the rectangle's width and height,
    // so one less keeps the right and bottom lines inside the widget.
    const QRect frame(0, 0, width() - 1, height() - 1);
    painter.fillRect(frame, Qt::white);
    DrawTitle(painter, frame.adjusted(2, 2, -2, -2), TWorksheetPainter(nullptr));
    painter.setPen(QPen(Qt::black, 1));
    painter.drawRect(frame);
}

} // namespace kord
