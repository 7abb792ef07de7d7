/*
 * Draws lines, figures, text and pictures through a QPainter, using the pen, brush and font held
 * by the canvas and rectangles whose right and bottom edges lie outside the drawn area. Line and
 * figure methods first call Apply, which turns the current pen and brush into painter state that
 * stays set until the next Apply. Text and pictures bypass Apply: they save the painter, switch to
 * plain painting and restore it, so a pen mode left by an earlier figure does not affect them.
 * Pictures are fetched from a cache by graphic class and data. The canvas holds the painter by
 * reference, so the painter must outlive it.
 */
#include "desk/controls/PainterCanvas.h"

#include "desk/common/GraphicsConversion.h"

#include <QtGui/QFontMetrics>
#include <QtGui/QPainter>
#include <QtGui/QPolygon>

#include <cmath>
#include <numbers>

namespace kord {

namespace {

// A style not listed, psSolid included, gives a solid line.
Qt::PenStyle PenStyle(int32_t style) {
    switch (style) {
    case psDash:
        return Qt::DashLine;
    case psDot:
        return Qt::DotLine;
    case psDashDot:
        return Qt::DashDotLine;
    case psDashDotDot:
        return Qt::DashDotDotLine;
    case psClear:
        return Qt::NoPen;
    default:
        return Qt::SolidLine;
    }
}

Qt::BrushStyle BrushStyle(int32_t style) {
    switch (style) {
    case bsClear:
        return Qt::NoBrush;
    case bsHorizontal:
        return Qt::HorPattern;
    case bsVertical:
        return Qt::VerPattern;
    case bsFDiagonal:
        return Qt::FDiagPattern;
    case bsBDiagonal:
        return Qt::BDiagPattern;
    case bsCross:
        return Qt::CrossPattern;
    case bsDiagCross:
        return Qt::DiagCrossPattern;
    default:
        return Qt::SolidPattern;
    }
}

// The pen modes as raster operations; the ones Qt has no operation for paint as copies.
QPainter::CompositionMode CompositionMode(int32_t mode) {
    switch (mode) {
    // Drawing the same shape twice in this mode brings the pixels underneath back.
    case pmXor:
        return QPainter::RasterOp_SourceXorDestination;
    case pmNotXor:
        return QPainter::RasterOp_NotSourceXorDestination;
    case pmNot:
        return QPainter::RasterOp_NotDestination;
    case pmNotCopy:
        return QPainter::RasterOp_NotSource;
    case pmMask:
        return QPainter::RasterOp_SourceAndDestination;
    case pmMerge:
        return QPainter::RasterOp_SourceOrDestination;
    case pmNotMask:
        return QPainter::RasterOp_NotSourceOrNotDestination;
    case pmNotMerge:
        return QPainter::RasterOp_NotSourceAndNotDestination;
    case pmMaskPenNot:
        return QPainter::RasterOp_SourceAndNotDestination;
    case pmMaskNotPen:
        return QPainter::RasterOp_NotSourceAndDestination;
    case pmMergePenNot:
        return QPainter::RasterOp_SourceOrNotDestination;
    case pmMergeNotPen:
        return QPainter::RasterOp_NotSourceOrDestination;
    default:
        return QPainter::CompositionMode_SourceOver;
    }
}

QPolygon ToPolygon(std::span<const TPoint> points) {
    QPolygon polygon;
    polygon.reserve(static_cast<qsizetype>(points.size()));
    for (const TPoint& p : points)
        polygon.append(QPoint(p.X, p.Y));
    return polygon;
}

// A figure whose rectangle leaves out its right and bottom edges: its outline runs on the last pixels
// inside them.
QRect FigureRect(const TRect& r) {
    // Qt's one-pixel outline runs one pixel beyond the QRect's width and height, hence the -1. For
    // Left 0 and Right 10 the width is 9, and the outline covers pixels 0 to 9.
    return QRect(r.Left, r.Top, r.Right - r.Left - 1, r.Bottom - r.Top - 1);
}

// Where the ray from the ellipse's centre through the point meets the ellipse, as the ellipse's own
// angle that Qt's arcs take: sixteenths of a degree, counter-clockwise from three o'clock as the screen
// shows it (y grows downwards).
double ArcAngle(const QRectF& ellipse, const TPoint& p) {
    // The half-axes are kept at 0.5 or more so that a flat or empty ellipse does not divide by
    // zero.
    const double a = std::max(ellipse.width() / 2, 0.5), b = std::max(ellipse.height() / 2, 0.5);
    const QPointF centre = ellipse.center();
    // Dividing each distance by its half-axis turns the ellipse into a circle before the angle is
    // taken. For a 20 by 10 ellipse at the origin, the corner point (20, 0) gives atan2(1, 1), 45
    // degrees, so 720. Results run from -2880 to 2880.
    return std::atan2((centre.y() - p.Y) / b, (p.X - centre.x()) / a) * 180 / std::numbers::pi * 16;
}

} // namespace

TPainterCanvas::TPainterCanvas(QPainter& painter, TPictureCache* pictures)
    : FPainter(painter), FOwnPictures(4), FPictures(pictures ? *pictures : FOwnPictures) {
    // Paired with the restore in the destructor. Any save made on the painter in between must be
    // restored before the canvas goes, or that restore pops the wrong state.
    FPainter.save();
}

TPainterCanvas::~TPainterCanvas() {
    FPainter.restore();
}

// Must run before every line or figure, since pen and brush are read only here. With outlineOnly
// the brush is left out whatever its style.
void TPainterCanvas::Apply(bool outlineOnly) {
    if (FPen.Style == psClear || FPen.Mode == pmNop) {
        FPainter.setPen(Qt::NoPen);
    } else {
        QColor color = ColorToQColor(FPen.Color);
        // CompositionMode has no case for pmBlack and pmWhite and paints them as copies, so the
        // outline gets its effect from the replaced colour.
        if (FPen.Mode == pmBlack) color = Qt::black;
        if (FPen.Mode == pmWhite) color = Qt::white;
        // Width 0 is the thinnest line the device draws.
        QPen pen(color, std::max<int32_t>(FPen.Width, 0), PenStyle(FPen.Style));
        // Flat caps end a wide line exactly at its end points, where Qt's default square caps
        // would lengthen it by half the pen width at each end. Miter joins keep corners sharp.
        pen.setCapStyle(Qt::FlatCap);
        pen.setJoinStyle(Qt::MiterJoin);
        FPainter.setPen(pen);
    }
    if (outlineOnly || FBrush.Style == bsClear)
        FPainter.setBrush(Qt::NoBrush);
    else
        FPainter.setBrush(QBrush(ColorToQColor(FBrush.Color), BrushStyle(FBrush.Style)));
    // The pen's mode governs the fill as well as the outline, because the painter has one
    // composition mode for both.
    FPainter.setCompositionMode(CompositionMode(FPen.Mode));
}

void TPainterCanvas::Line(const TPoint& from, const TPoint& to) {
    Apply(true);
    FPainter.drawLine(from.X, from.Y, to.X, to.Y);
}

void TPainterCanvas::Polyline(std::span<const TPoint> points) {
    if (points.size() < 2) return;
    Apply(true);
    FPainter.drawPolyline(ToPolygon(points));
}

void TPainterCanvas::Polygon(std::span<const TPoint> points) {
    if (points.size() < 2) return;
    Apply(false);
    // Qt joins the last point to the first. With the odd-even rule, areas enclosed twice stay
    // unfilled, such as the middle of a five-pointed star drawn in one stroke.
    FPainter.drawPolygon(ToPolygon(points), Qt::OddEvenFill);
}

void TPainterCanvas::Rectangle(const TRect& rect) {
    Apply(false);
    FPainter.drawRect(FigureRect(rect));
}

void TPainterCanvas::Ellipse(const TRect& rect) {
    Apply(false);
    FPainter.drawEllipse(FigureRect(rect));
}

void TPainterCanvas::Arc(const TRect& rect, const TPoint& start, const TPoint& finish) {
    Apply(true);
    const QRect figure = FigureRect(rect);
    // The angles are measured on the full rectangle, while the arc is drawn on the reduced one so
    // that it lies on the same pixels as Ellipse's outline.
    const QRectF ellipse(rect.Left, rect.Top, rect.Right - rect.Left, rect.Bottom - rect.Top);
    const double from = ArcAngle(ellipse, start);
    double span = ArcAngle(ellipse, finish) - from;
    // Keeps the arc counter-clockwise from start to finish. From the left (2880) to the top (1440)
    // the difference is -1440, which becomes 4320, three quarters of a turn. Equal angles give
    // 5760, the whole ellipse.
    while (span <= 0)
        span += 360 * 16;
    FPainter.drawArc(figure, static_cast<int>(std::lround(from)), static_cast<int>(std::lround(span)));
}

void TPainterCanvas::TextRect(const TRect& rect, std::string_view text, uint32_t flags) {
    const QRect box(rect.Left, rect.Top, rect.Right - rect.Left, rect.Bottom - rect.Top);
    const QFont font = FontToQFont(FFont);
    QString shown = QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
    // Line breaks may come as CR LF.
    shown.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    // When flags conflict, right wins over centre and bottom over vertical centre; with none set,
    // text goes to the top left.
    int qtFlags = (flags & tfRight) ? Qt::AlignRight : (flags & tfCenter) ? Qt::AlignHCenter : Qt::AlignLeft;
    qtFlags |= (flags & tfBottom) ? Qt::AlignBottom : (flags & tfVCenter) ? Qt::AlignVCenter : Qt::AlignTop;
    if (flags & tfSingleLine) {
        qtFlags |= Qt::TextSingleLine;
        // Works on breaks already reduced to LF, so a CR LF pair becomes one space.
        shown.replace(QLatin1Char('\n'), QLatin1Char(' '));
    } else if (flags & tfWordBreak) {
        qtFlags |= Qt::TextWordWrap;
    }
    // Lines are shortened one by one, each against the box's full width, because elidedText treats
    // its input as a single line. Text flagged for word break is not shortened.
    if ((flags & tfEndEllipsis) && !(flags & tfWordBreak)) {
        const QFontMetrics metrics(font, FPainter.device());
        QStringList lines = shown.split(QLatin1Char('\n'));
        for (QString& line : lines)
            line = metrics.elidedText(line, Qt::ElideRight, box.width());
        shown = lines.join(QLatin1Char('\n'));
    }
    FPainter.save();
    FPainter.setCompositionMode(QPainter::CompositionMode_SourceOver);
    FPainter.setFont(font);
    FPainter.setPen(ColorToQColor(FFont.Color));
    // Intersecting keeps a clip already set on the painter in force; the restore below removes
    // this one.
    if (!(flags & tfNoClip)) FPainter.setClipRect(box, Qt::IntersectClip);
    FPainter.drawText(box, qtFlags, shown);
    FPainter.restore();
}

void TPainterCanvas::DrawImage(const TRect& rect, TGraphicClassId graphicClass,
                               std::span<const uint8_t> data) {
    const QImage& image = FPictures.Get(graphicClass, data);
    // A picture the cache returns as null draws nothing.
    if (image.isNull()) return;
    FPainter.save();
    FPainter.setCompositionMode(QPainter::CompositionMode_SourceOver);
    // The picture is stretched to the rectangle without keeping its proportions.
    FPainter.drawImage(QRect(rect.Left, rect.Top, rect.Right - rect.Left, rect.Bottom - rect.Top), image);
    FPainter.restore();
}

void TPainterCanvas::DrawImageSection(const TRect& rect, TGraphicClassId graphicClass,
                                      std::span<const uint8_t> data, const TRect& source) {
    const QImage& image = FPictures.Get(graphicClass, data);
    if (image.isNull()) return;
    FPainter.save();
    FPainter.setCompositionMode(QPainter::CompositionMode_SourceOver);
    // Only the source part, in the picture's own pixels, is scaled to fill the target rectangle.
    FPainter.drawImage(
        QRect(rect.Left, rect.Top, rect.Right - rect.Left, rect.Bottom - rect.Top), image,
        QRect(source.Left, source.Top, source.Right - source.Left, source.Bottom - source.Top));
    FPainter.restore();
}

TSize TPainterCanvas::ImageSize(TGraphicClassId graphicClass, std::span<const uint8_t> data) {
    const QImage& image = FPictures.Get(graphicClass, data);
    // A null image reports 0 by 0.
    return {image.width(), image.height()};
}

TSize TPainterCanvas::TextExtent(std::string_view text) {
    const QFontMetrics metrics(FontToQFont(FFont), FPainter.device());
    const QString shown = QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
    // The height is that of one line in the current font, whatever the text: empty text measures 0
    // wide but a full line high, and line breaks add no height.
    return {metrics.horizontalAdvance(shown), metrics.height()};
}

} // namespace kord
