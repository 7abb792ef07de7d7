/*
 * Draws one day per row as a scale of hours with filled intervals, and lets the mouse mark a block
 * of rows and times that ApplySelection adds to or removes from the rows' time lines. The control
 * holds no rows itself: callbacks supply their count, titles and time lines. GetLayout derives the
 * geometry afresh from the sizes and visible scroll bars, and painting, hit testing and scrolling
 * all rely on it. The top row and view start are shared with the bars: UpdateScrollBars writes
 * them to the bars, and ScrollBarChange takes them back.
 */
#include "desk/controls/TimeLineSetControl.h"

#include "core/time/Intervals.h"
#include "core/time/TimeLine.h"

#include <QtGui/QMouseEvent>
#include <QtGui/QPainter>
#include <QtWidgets/QScrollBar>

#include <QtCore/QTimer>

#include <algorithm>
#include <cmath>
#include <utility>

namespace kord {

namespace {

constexpr double OneHour = 1.0 / 24;
constexpr double OneMinute = 1.0 / 1440;
// The hours the header writes and marks with long ticks.
constexpr int LabelledHours[] = {3, 6, 9, 12, 15, 18, 21};
// Auto-scroll: the band at each edge, the wait before the first step and between the next ones.
constexpr int AutoScrollBand = 20;
constexpr int AutoScrollFirstDelayMs = 500;
constexpr int AutoScrollNextDelayMs = 200;
const QColor HourLineColor(192, 192, 192);

bool IsLabelledHour(int hour) {
    return std::find(std::begin(LabelledHours), std::end(LabelledHours), hour) != std::end(LabelledHours);
}

// Rounding to the nearest whole number, halves to the even one; a quotient within a hair of a half
// counts as the half, so that 00:30 on an hour's step rounds the same however the division fell.
double RoundHalfEven(double value) {
    const double lower = std::floor(value);
    const double fraction = value - lower;
    // On an hour's step 00:30 gives 0.5 and goes down to 0, while 01:30 gives 1.5 and goes up to
    // 2.
    if (std::fabs(fraction - 0.5) < 1e-9) return std::fmod(lower, 2.0) == 0 ? lower : lower + 1;
    return std::round(value);
}

// The drawing primitives of the scale: a rectangle framed with the pen and filled with the brush that
// covers x1..x2-1 and y1..y2-1, a fill of the same cover, and a line that leaves out its end point.
void Rectangle(QPainter& painter, int x1, int y1, int x2, int y2) {
    if (x2 - x1 < 1 || y2 - y1 < 1) return;
    // With a pen one pixel wide drawRect covers one pixel more than the size it is given, hence
    // the 1 taken off: 0 to 10 covers pixels 0 to 9.
    painter.drawRect(x1, y1, x2 - x1 - 1, y2 - y1 - 1);
}

void FillRect(QPainter& painter, int x1, int y1, int x2, int y2, const QColor& color) {
    if (x2 > x1 && y2 > y1) painter.fillRect(QRect(x1, y1, x2 - x1, y2 - y1), color);
}

void HorizontalLine(QPainter& painter, int x1, int x2, int y) {
    // drawLine paints its end point as well, so the line ends one pixel earlier.
    if (x2 > x1) painter.drawLine(x1, y, x2 - 1, y);
}

void VerticalLine(QPainter& painter, int x, int y1, int y2) {
    if (y2 > y1) painter.drawLine(x, y1, x, y2 - 1);
}

} // namespace

TTimeLineSetControl::TTimeLineSetControl(QWidget* parent)
    : QFrame(parent), FCoarseStep(OneHour), FFineStep(OneMinute) {
    setObjectName("TimeLineSetControl");
    setFrameStyle(QFrame::StyledPanel | QFrame::Sunken);
    setFocusPolicy(Qt::ClickFocus);
    FHorizontalBar = new QScrollBar(Qt::Horizontal, this);
    FHorizontalBar->setObjectName("HorzScrollBar");
    // Hidden explicitly, because GetLayout asks isHidden to learn whether a bar takes up room.
    // That answer also holds before the control itself is on screen.
    FHorizontalBar->hide();
    FVerticalBar = new QScrollBar(Qt::Vertical, this);
    FVerticalBar->setObjectName("VertScrollBar");
    FVerticalBar->hide();
    QObject::connect(FHorizontalBar, &QScrollBar::valueChanged, this,
                     [this] { ScrollBarChange(FHorizontalBar); });
    QObject::connect(FVerticalBar, &QScrollBar::valueChanged, this,
                     [this] { ScrollBarChange(FVerticalBar); });
    FAutoScrollTimer = new QTimer(this);
    FAutoScrollTimer->setObjectName("tmAutoScroll");
    FAutoScrollTimer->setInterval(AutoScrollFirstDelayMs);
    QObject::connect(FAutoScrollTimer, &QTimer::timeout, this, [this] { AutoScroll(); });
}

// Mouse and drawing coordinates are counted from inside the frame, so this offset is taken off the
// mouse position and added to the painter.
QPoint TTimeLineSetControl::ClientOrigin() const {
    return contentsRect().topLeft();
}

QSize TTimeLineSetControl::ClientSize() const {
    return contentsRect().size();
}

QPoint TTimeLineSetControl::ClientPoint(const QMouseEvent* event) const {
    return event->position().toPoint() - ClientOrigin();
}

int TTimeLineSetControl::TLayout::X(double time) const {
    // The view's start falls on the title column's right border. With a title of 100 and a day of
    // 240 pixels, 00:00 is at 99 and 24:00 at 99 + 241 = 340. HitTest computes the reverse, so the
    // two must change together.
    return TitleWidth - 1 + static_cast<int>(RoundHalfEven((time - ViewStart) * (DayPixels + 1)));
}

TTimeLineSetControl::TLayout TTimeLineSetControl::GetLayout() const {
    TLayout layout;
    const QSize client = ClientSize();
    layout.AreaWidth = client.width() - (FVerticalBar->isHidden() ? 0 : FVerticalBar->sizeHint().width());
    layout.AreaHeight =
        client.height() - (FHorizontalBar->isHidden() ? 0 : FHorizontalBar->sizeHint().height());
    // A day width of 0 or less means the day takes what the titles leave: 500 pixels with titles
    // of 100 give a day of 400.
    layout.DayPixels = FDayWidth > 0 ? FDayWidth : layout.AreaWidth - FLabelWidth;
    layout.TitleWidth = FLabelWidth > 0 ? FLabelWidth : layout.AreaWidth - layout.DayPixels;
    // One row's height goes to the header, and only whole rows count: 210 pixels at 20 each give
    // 9. An area lower than one row gives -1, which is why users of this value clamp it.
    layout.VisibleRows = layout.AreaHeight / FRowHeight - 1;
    layout.ViewStart = FViewStart;
    // The view ends where the pixels run out or at midnight: 240 pixels of a 479 pixel day show
    // 240 / 480, half a day.
    layout.ViewEnd = std::min(1.0, FViewStart + static_cast<double>(layout.AreaWidth - layout.TitleWidth) /
                                                    (layout.DayPixels + 1));
    return layout;
}

int32_t TTimeLineSetControl::GetCount() const {
    return OnGetCount ? OnGetCount() : 0;
}

TTimeLine* TTimeLineSetControl::GetTimeLine(int32_t index, bool forWrite) const {
    return OnGetTimeLine ? OnGetTimeLine(index, forWrite) : nullptr;
}

// Rows are numbered from 1 by default, and the callback may replace that text.
QString TTimeLineSetControl::GetRowTitle(int32_t index) const {
    QString title = QString::number(index + 1);
    if (OnGetRowTitle) OnGetRowTitle(index, title);
    return title;
}

// The position is reset before the bars are updated, because they take their values from it. The
// marking is left alone.
void TTimeLineSetControl::Reload() {
    FTopRow = 0;
    FViewStart = 0;
    UpdateScrollBars();
    update();
}

void TTimeLineSetControl::SetBackgroundColor(const QColor& value) {
    if (value == FBackgroundColor) return;
    FBackgroundColor = value;
    update();
}

void TTimeLineSetControl::SetHeaderColor(const QColor& value) {
    if (value == FHeaderColor) return;
    FHeaderColor = value;
    update();
}

void TTimeLineSetControl::SetIntervalColor(const QColor& value) {
    if (value == FIntervalColor) return;
    FIntervalColor = value;
    update();
}

void TTimeLineSetControl::SetSelectionColor(const QColor& value) {
    if (value == FSelectionColor) return;
    FSelectionColor = value;
    update();
}

void TTimeLineSetControl::SetLabelWidth(int value) {
    FLabelWidth = value;
    UpdateScrollBars();
    update();
}

void TTimeLineSetControl::SetDayWidth(int value) {
    FDayWidth = value;
    UpdateScrollBars();
    update();
}

void TTimeLineSetControl::SetRowHeight(int value) {
    // At least 1, since GetLayout and HitTest divide by it.
    FRowHeight = std::max(1, value);
    UpdateScrollBars();
    update();
}

// Repaints only while a marking is shown and does not raise OnSelectionChange; SetHasSelection
// does that.
void TTimeLineSetControl::SetSelectionStart(const TTimeLinePosition& position) {
    if (position.Row == FSelectionStart.Row && position.Time == FSelectionStart.Time) return;
    FSelectionStart = position;
    if (FHasSelection) update();
}

void TTimeLineSetControl::SetSelectionEnd(const TTimeLinePosition& position) {
    if (position.Row == FSelectionEnd.Row && position.Time == FSelectionEnd.Time) return;
    FSelectionEnd = position;
    if (FHasSelection) update();
}

void TTimeLineSetControl::SetHasSelection(bool value) {
    if (value == FHasSelection) return;
    FHasSelection = value;
    update();
    DoSelectionChange();
}

void TTimeLineSetControl::DoSelectionChange() {
    if (OnSelectionChange) OnSelectionChange();
}

void TTimeLineSetControl::DoChange() {
    if (OnChange) OnChange();
}

double TTimeLineSetControl::Snap(double time, double step) {
    if (step <= 0) return time;
    // On an hour's step 10:20 becomes 10:00 and 10:40 becomes 11:00; on a minute's step both stay.
    return RoundHalfEven(time / step) * step;
}

// Turns a point into a row and an unsnapped time. Points outside the rows are drawn in to the
// nearest place, so a drag that leaves the control still has a position. Without rows the default
// position is returned.
TTimeLinePosition TTimeLineSetControl::HitTest(int x, int y) const {
    const int32_t count = GetCount();
    if (count <= 0) return {};
    const TLayout layout = GetLayout();
    // The header counts as the first row shown.
    y = std::max(y, FRowHeight);
    TTimeLinePosition position;
    // With rows 20 high, y = 45 gives 45 / 20 - 1 = 1, the second row shown. Below the last row
    // the last one is meant.
    position.Row = std::min(y / FRowHeight - 1 + FTopRow, count - 1);
    x = std::max(x, layout.TitleWidth - 1);
    position.Time =
        std::min(1.0, FViewStart + static_cast<double>(x - layout.TitleWidth + 1) / (layout.DayPixels + 1));
    return position;
}

// The row and interval are written only when true is returned, so the caller's values survive a
// miss.
bool TTimeLineSetControl::IntervalAt(int x, int y, int32_t& row, TInterval& interval) const {
    if (GetCount() <= 0) return false;
    const TTimeLinePosition position = HitTest(x, y);
    const TTimeLine* line = GetTimeLine(position.Row, false);
    if (!line) return false;
    const int32_t index = line->GetIntervalInclude(position.Time);
    if (index < 0) return false;
    row = position.Row;
    interval = line->GetIntervals(index);
    return true;
}

QPoint TTimeLineSetControl::PositionToPoint(const TTimeLinePosition& position) const {
    const TLayout layout = GetLayout();
    // The upper bound is raised to the start when the view has no width, because std::clamp
    // requires ordered bounds.
    const int x =
        layout.X(std::clamp(position.Time, layout.ViewStart, std::max(layout.ViewStart, layout.ViewEnd)));
    // A row scrolled off the top maps to the first one shown, and one too far down to the partly
    // visible row under the last whole one.
    const int shown = std::min(std::max(0, position.Row - FTopRow), std::max(0, layout.VisibleRows));
    // The y is the row's bottom pixel: with rows 20 high, the first row shown fills 20 to 39 and
    // gives 39.
    return {x, (shown + 2) * FRowHeight - 1};
}

// Paints from back to front: background, titles, header, rows with their hour lines, intervals and
// finally the marking. Later layers cover earlier ones, so the order matters.
void TTimeLineSetControl::paintEvent(QPaintEvent* event) {
    QFrame::paintEvent(event);
    const TLayout layout = GetLayout();
    QPainter painter(this);
    // From here on coordinates start inside the frame, and the clip keeps the drawing off its
    // border.
    painter.translate(ClientOrigin());
    painter.setClipRect(QRect(QPoint(0, 0), ClientSize()));
    const QPen black(Qt::black, 0);
    painter.setPen(black);

    FillRect(painter, 0, 0, layout.AreaWidth, layout.AreaHeight, FBackgroundColor);
    const int32_t count = GetCount();
    const int xStart = layout.X(layout.ViewStart);
    const int xEnd = layout.X(layout.ViewEnd);
    const int shownRows = count > 0 ? std::max(0, std::min(layout.VisibleRows, count - FTopRow)) : 0;

    // The title column.
    if (count > 0) {
        painter.setBrush(FHeaderColor);
        // Starting at -1 puts the left and top edges outside the clip, so only the right and
        // bottom lines show.
        Rectangle(painter, -1, -1, layout.TitleWidth, (shownRows + 1) * FRowHeight);
        for (int k = 0; k < shownRows; ++k) {
            const int top = (k + 1) * FRowHeight;
            const int bottom = top + FRowHeight;
            // Each box starts on the bottom line of the one above, so neighbours share a single
            // line.
            Rectangle(painter, -1, top - 1, layout.TitleWidth, bottom);
            const QRect text(1, top + 1, layout.TitleWidth - 4, FRowHeight - 4);
            // Saved so that the clip set for this title does not cut the drawing that follows.
            painter.save();
            painter.setClipRect(text, Qt::IntersectClip);
            painter.drawText(text, Qt::AlignLeft | Qt::AlignTop, GetRowTitle(FTopRow + k));
            painter.restore();
        }
    }

    // The header: the hours, then the ticks.
    painter.setBrush(FHeaderColor);
    Rectangle(painter, xStart, -1, xEnd + 1, FRowHeight);
    const QFontMetrics metrics(font());
    for (int hour : LabelledHours) {
        const double time = hour * OneHour;
        if (time < layout.ViewStart || time > layout.ViewEnd) continue;
        const QString label = QString::number(hour);
        const int width = metrics.horizontalAdvance(label);
        // The label is centred on its tick.
        const int left = layout.X(time) - width / 2;
        // A label the title column or the right edge would cut is left out.
        if (left < layout.TitleWidth || left + width > layout.AreaWidth) continue;
        painter.drawText(QRect(left, 2, width, metrics.height()), Qt::AlignLeft | Qt::AlignTop, label);
    }
    const int headerBottom = FRowHeight - 1;
    HorizontalLine(painter, xStart, xEnd, headerBottom);
    for (int hour = 1; hour <= 23; ++hour) {
        const double time = hour * OneHour;
        if (time < layout.ViewStart || time > layout.ViewEnd) continue;
        const int length = IsLabelledHour(hour) ? 5 : 2;
        // The tick ends on the header's bottom line: a length of 5 covers that line and the four
        // pixels above it.
        VerticalLine(painter, layout.X(time), headerBottom - length + 1, headerBottom + 1);
    }

    // The rows, then their intervals.
    for (int k = 0; k < shownRows; ++k) {
        const int top = (k + 1) * FRowHeight;
        const int bottom = top + FRowHeight;
        const TTimeLine* line = GetTimeLine(FTopRow + k, false);
        painter.setPen(black);
        painter.setBrush(FBackgroundColor);
        Rectangle(painter, xStart, top - 1, xEnd + 1, bottom);
        HorizontalLine(painter, xStart, xEnd, bottom - 1);
        painter.setPen(QPen(HourLineColor, 0));
        for (int hour = 1; hour <= 23; ++hour) {
            const double time = hour * OneHour;
            if (time >= layout.ViewStart && time <= layout.ViewEnd)
                VerticalLine(painter, layout.X(time), top, bottom);
        }
        // A row without a time line still has its box and hour lines.
        if (!line) continue;
        painter.setPen(black);
        painter.setBrush(FIntervalColor);
        const TInterval view{layout.ViewStart, layout.ViewEnd};
        for (const TInterval& interval : line->GetIntervalArray()) {
            // Cut to the visible part first, so that an interval beginning before the view does
            // not run into the title column.
            const TInterval shown = IntersectIntervals(interval, view);
            if (IsEmptyInterval(shown)) continue;
            // The added pixel takes in the finish itself, so two intervals that touch share one
            // border line.
            Rectangle(painter, layout.X(shown.Start), top - 1, layout.X(shown.Finish) + 1, bottom);
        }
    }

    // The marking, over everything else.
    if (FHasSelection) {
        TTimeLinePosition start = FSelectionStart;
        TTimeLinePosition end = FSelectionEnd;
        // Only these copies are snapped, so painting leaves the stored marking as it is.
        start.Time = Snap(start.Time, FStep);
        end.Time = Snap(end.Time, FStep);
        const QPoint a = PositionToPoint(start);
        const QPoint b = PositionToPoint(end);
        // Both points lie on their rows' bottom lines, so the upper one is raised by a row's
        // height. One row 20 high with y = 39 is filled from 19 to 39, its border lines included.
        FillRect(painter, std::min(a.x(), b.x()), std::min(a.y(), b.y()) - FRowHeight,
                 std::max(a.x(), b.x()) + 1, std::max(a.y(), b.y()) + 1, FSelectionColor);
    }
}

void TTimeLineSetControl::resizeEvent(QResizeEvent* event) {
    QFrame::resizeEvent(event);
    UpdateScrollBars();
    update();
}

// Decides which bars are needed, places them and keeps the scroll position within their ranges. It
// must run whenever the row count, a width, the row height or the control's size changes.
void TTimeLineSetControl::UpdateScrollBars() {
    // Both start hidden, so the first measurement has the whole area to itself.
    FHorizontalBar->hide();
    FVerticalBar->hide();
    const int32_t count = GetCount();
    if (count <= 0) return;
    // Twice: one bar taking its room may call for the other.
    for (int pass = 0; pass < 2; ++pass) {
        const TLayout layout = GetLayout();
        FVerticalBar->setVisible(layout.VisibleRows < count);
        FHorizontalBar->setVisible(layout.DayPixels + layout.TitleWidth > layout.AreaWidth);
    }
    // Measured again, because the last pass may have changed which bars take room.
    const TLayout layout = GetLayout();
    const QPoint origin = ClientOrigin();
    const QSize client = ClientSize();
    const int horizontalHeight = FHorizontalBar->isHidden() ? 0 : FHorizontalBar->sizeHint().height();
    const int verticalWidth = FVerticalBar->isHidden() ? 0 : FVerticalBar->sizeHint().width();
    if (!FVerticalBar->isHidden()) {
        FVerticalBar->setGeometry(origin.x() + client.width() - verticalWidth, origin.y(), verticalWidth,
                                  client.height() - horizontalHeight);
        const int page = std::max(1, layout.VisibleRows);
        // 30 rows with 10 shown give 0 to 20. A bar whose value no longer fits moves it into the
        // range and signals that, so ScrollBarChange corrects the top row.
        FVerticalBar->setRange(0, std::max(0, count - page));
        FVerticalBar->setPageStep(page);
        FVerticalBar->setSingleStep(1);
        FVerticalBar->setValue(FTopRow);
    } else {
        // Everything fits, and with no bar there would be no way back to rows scrolled off the
        // top.
        FTopRow = 0;
    }
    if (!FHorizontalBar->isHidden()) {
        FHorizontalBar->setGeometry(origin.x(), origin.y() + client.height() - horizontalHeight,
                                    client.width() - verticalWidth, horizontalHeight);
        const int page = std::max(1, layout.AreaWidth - layout.TitleWidth);
        // The horizontal bar counts pixels of the day: a day of 1000 with 400 shown gives 0 to
        // 600.
        FHorizontalBar->setRange(0, std::max(0, layout.DayPixels - page));
        FHorizontalBar->setPageStep(page);
        FHorizontalBar->setSingleStep(10);
        // A view start of 0.25 in a day of 1000 pixels becomes 250, and ScrollBarChange divides it
        // back by the same width.
        FHorizontalBar->setValue(static_cast<int>(RoundHalfEven(layout.DayPixels * FViewStart)));
    } else {
        FViewStart = 0;
    }
}

void TTimeLineSetControl::ScrollBarChange(QScrollBar* bar) {
    if (bar == FHorizontalBar) {
        const int dayPixels = GetLayout().DayPixels;
        FViewStart = dayPixels > 0 ? static_cast<double>(bar->value()) / dayPixels : 0;
    } else {
        FTopRow = bar->value();
    }
    update();
}

// An edge counts only while its bar can still move that way. Points outside the control count too,
// since a drag goes on reporting them. AutoScroll tests the same conditions, so the two must
// agree.
bool TTimeLineSetControl::NearScrollableEdge(const QPoint& point) const {
    const QSize client = ClientSize();
    if (!FHorizontalBar->isHidden()) {
        if (point.x() >= client.width() - AutoScrollBand &&
            FHorizontalBar->value() < FHorizontalBar->maximum())
            return true;
        if (point.x() <= AutoScrollBand && FHorizontalBar->value() > FHorizontalBar->minimum()) return true;
    }
    if (!FVerticalBar->isHidden()) {
        if (point.y() >= client.height() - AutoScrollBand && FVerticalBar->value() < FVerticalBar->maximum())
            return true;
        if (point.y() <= AutoScrollBand && FVerticalBar->value() > FVerticalBar->minimum()) return true;
    }
    return false;
}

void TTimeLineSetControl::AutoScroll() {
    // The last mouse position is used, because a mouse held still at the edge sends no further
    // moves.
    const QPoint point = FLastPoint;
    const QSize client = ClientSize();
    bool moved = false;
    const auto step = [&](QScrollBar* bar, int delta) {
        const int before = bar->value();
        bar->setValue(before + delta);
        // The bar limits its own value, so only a comparison shows whether the step moved
        // anything.
        moved = moved || bar->value() != before;
    };
    if (!FHorizontalBar->isHidden()) {
        if (point.x() >= client.width() - AutoScrollBand &&
            FHorizontalBar->value() < FHorizontalBar->maximum())
            step(FHorizontalBar, FHorizontalBar->singleStep());
        else if (point.x() <= AutoScrollBand && FHorizontalBar->value() > FHorizontalBar->minimum())
            step(FHorizontalBar, -FHorizontalBar->singleStep());
    }
    if (!FVerticalBar->isHidden()) {
        if (point.y() >= client.height() - AutoScrollBand && FVerticalBar->value() < FVerticalBar->maximum())
            step(FVerticalBar, FVerticalBar->singleStep());
        else if (point.y() <= AutoScrollBand && FVerticalBar->value() > FVerticalBar->minimum())
            step(FVerticalBar, -FVerticalBar->singleStep());
    }
    // After the first step the shorter wait applies. When nothing moved, the timer stops until a
    // later mouse move starts it again.
    if (moved)
        FAutoScrollTimer->setInterval(AutoScrollNextDelayMs);
    else
        FAutoScrollTimer->stop();
}

void TTimeLineSetControl::UpdateStep() {
    // The step changes only during a drag, so a finished marking keeps the step it was made with.
    if (!FPressed) return;
    // Shift selects the fine step, a minute from the start, in place of the coarse one, an hour.
    const double step = FShiftHeld ? FFineStep : FCoarseStep;
    if (step == FStep) return;
    FStep = step;
    update();
}

// Rows and times are ordered separately, because the marking is a block: from row 5 at 08:00 to
// row 2 at 12:00 becomes rows 2 to 5, 08:00 to 12:00.
void TTimeLineSetControl::NormalizeSelection() {
    if (FSelectionStart.Row > FSelectionEnd.Row) std::swap(FSelectionStart.Row, FSelectionEnd.Row);
    if (FSelectionStart.Time > FSelectionEnd.Time) std::swap(FSelectionStart.Time, FSelectionEnd.Time);
}

void TTimeLineSetControl::mousePressEvent(QMouseEvent* event) {
    QFrame::mousePressEvent(event);
    setFocus(Qt::MouseFocusReason);
    // Set before UpdateStep, which does nothing unless the button is down.
    FPressed = true;
    FShiftHeld = event->modifiers().testFlag(Qt::ShiftModifier);
    UpdateStep();
    FPressPoint = ClientPoint(event);
    FLastPoint = FPressPoint;
    FSelectionStart = HitTest(FPressPoint.x(), FPressPoint.y());
    SetHasSelection(false);
    // Stays true until the mouse leaves the press point; the release then treats it as a click.
    FClickOnly = true;
}

void TTimeLineSetControl::mouseMoveEvent(QMouseEvent* event) {
    QFrame::mouseMoveEvent(event);
    if (!FPressed) return;
    const QPoint point = ClientPoint(event);
    FLastPoint = point;
    // Coming back to the press point does not turn the drag into a click again.
    if (point != FPressPoint) FClickOnly = false;
    FShiftHeld = event->modifiers().testFlag(Qt::ShiftModifier);
    UpdateStep();
    // Each new approach to an edge begins with the long wait; a running timer keeps its short one.
    if (!FAutoScrollTimer->isActive()) FAutoScrollTimer->setInterval(AutoScrollFirstDelayMs);
    if (!NearScrollableEdge(point))
        FAutoScrollTimer->stop();
    else if (!FAutoScrollTimer->isActive())
        FAutoScrollTimer->start();
    // Only a sideways move marks: one straight up or down from the press drops the marking.
    const bool counts = FEditable && point.x() != FPressPoint.x();
    if (counts) {
        FSelectionEnd = HitTest(point.x(), point.y());
        // The start is snapped in place: pressed at 10:20 on an hour's step it becomes 10:00, and
        // it stays there if Shift is held later.
        FSelectionStart.Time = Snap(FSelectionStart.Time, FStep);
        FSelectionEnd.Time = Snap(FSelectionEnd.Time, FStep);
        // Needed here because SetHasSelection repaints only when the flag changes, not when the
        // end moves.
        update();
    }
    SetHasSelection(counts);
    // Reports the moved end, which SetHasSelection would pass over while the marking stays on.
    DoSelectionChange();
}

// Settles the marking in one of two ways: a click takes over the interval under it, and a drag is
// snapped and put in order. The listeners are told once at the end in both cases, which is why the
// flag is set directly.
void TTimeLineSetControl::mouseReleaseEvent(QMouseEvent* event) {
    QFrame::mouseReleaseEvent(event);
    FAutoScrollTimer->stop();
    FPressed = false;
    if (FClickOnly) {
        const QPoint point = ClientPoint(event);
        int32_t row = 0;
        TInterval interval;
        if (FEditable && IntervalAt(point.x(), point.y(), row, interval)) {
            // A click on an interval marks exactly that interval.
            FSelectionStart = {row, interval.Start};
            FSelectionEnd = {row, interval.Finish};
            FHasSelection = true;
            // Painting snaps to this step; with an hour's step an interval from 08:20 would be
            // drawn from 08:00.
            FStep = OneMinute;
            update();
        }
    } else if (FHasSelection) {
        FSelectionStart.Time = Snap(FSelectionStart.Time, FStep);
        FSelectionEnd.Time = Snap(FSelectionEnd.Time, FStep);
        NormalizeSelection();
        // A drag from 10:05 to 10:20 snaps to 10:00 at both ends and leaves no marking. Equal
        // steps give exactly equal numbers, so a plain comparison is enough.
        FHasSelection = FSelectionStart.Time != FSelectionEnd.Time;
        update();
    }
    DoSelectionChange();
}

// Adds the marked span to each marked row's time line, or cuts it out. Without a marking or rows
// nothing happens and OnChange is not raised.
void TTimeLineSetControl::ApplySelection(bool add) {
    const int32_t count = GetCount();
    if (!FHasSelection || count <= 0) return;
    NormalizeSelection();
    const TInterval span = AssignInterval(FSelectionStart.Time, FSelectionEnd.Time);
    // The row setters store what they are given, so the range is held to the rows that exist now.
    for (int32_t row = std::max(0, FSelectionStart.Row); row <= std::min(FSelectionEnd.Row, count - 1);
         ++row) {
        // Asked for writing here, unlike in painting and hit testing; a row that yields no time
        // line is skipped.
        TTimeLine* line = GetTimeLine(row, true);
        if (!line) continue;
        if (add)
            line->AddInterval(span);
        else if (!IsEmptyInterval(span))
            // An empty span cuts nothing (the time line would refuse it).
            line->RemoveInterval(span);
    }
    // Cleared first, so that an OnChange handler finds the marking already gone.
    SetHasSelection(false);
    DoChange();
}

} // namespace kord
