// A loop state's look painted offscreen: the icon stretched into its rectangle and the border as an
// ellipse around it, along the polyline, or not at all.
#include "desk/controls/BorderedIcon.h"
#include "support/DeskTestSupport.h"

#include <QtGui/QPainter>

#include <gtest/gtest.h>

using namespace kord;
using namespace kord::test;

namespace {

constexpr TColor Red = 0x0000FF;

bool IsRed(QRgb pixel) {
    return qRed(pixel) > 200 && qGreen(pixel) < 60 && qBlue(pixel) < 60;
}

int32_t RedPixels(const QImage& image) {
    int32_t count = 0;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            count += IsRed(image.pixel(x, y));
    return count;
}

bool AnyRedBetween(const QImage& image, int x0, int x1, int y) {
    for (int x = x0; x <= x1; ++x)
        if (IsRed(image.pixel(x, y))) return true;
    return false;
}

// A 40 x 40 white canvas with a blue 7 x 7 icon drawn into (13, 13, 27, 27) in the given way.
QImage Painted(TColor color, const std::vector<QPoint>& points, bool isPolyline) {
    QImage canvas(40, 40, QImage::Format_RGB32);
    canvas.fill(Qt::white);
    QImage icon(7, 7, QImage::Format_RGB32);
    icon.fill(Qt::blue);
    QPainter painter(&canvas);
    DrawBorderedIcon(icon, color, points, isPolyline, painter, {13, 13, 27, 27});
    painter.end();
    return canvas;
}

} // namespace

TEST(BorderedIconTest, BorderRectPassesJustOutsideTheCorners) {
    const struct {
        TRect Rect;
        TRect Border;
    } cases[] = {
        {{0, 0, 14, 14}, {-5, -5, 19, 19}},
        {{10, 20, 17, 30}, {6, 16, 20, 34}},
        {{5, 5, 5, 5}, {3, 3, 7, 7}},
    };
    for (const auto& c : cases) {
        const TRect border = GetBorderRect(c.Rect);
        EXPECT_EQ(border, c.Border) << c.Rect.Left << "," << c.Rect.Top << " -> " << border.Left << ","
                                    << border.Top << "," << border.Right << "," << border.Bottom;
    }
}

TEST(BorderedIconTest, IconIsStretchedAndBorderDrawnAsAsked) {
    TestApplication();
    // The ellipse (8, 8, 32, 32) around the icon: red at its left and right ends, the icon blue and
    // untouched up to its corners.
    const QImage ellipse = Painted(Red, {}, false);
    EXPECT_TRUE(AnyRedBetween(ellipse, 7, 10, 20));
    EXPECT_TRUE(AnyRedBetween(ellipse, 29, 32, 20));
    for (const QPoint corner :
         {QPoint(13, 13), QPoint(26, 13), QPoint(13, 26), QPoint(26, 26), QPoint(20, 20)})
        EXPECT_EQ(ellipse.pixel(corner), QColor(Qt::blue).rgb()) << corner.x() << "," << corner.y();
    EXPECT_EQ(ellipse.pixel(12, 20), QColor(Qt::white).rgb());
    EXPECT_EQ(ellipse.pixel(2, 2), QColor(Qt::white).rgb());

    // Along the polyline instead, and no ellipse.
    const QImage line = Painted(Red, {{2, 2}, {37, 2}}, true);
    EXPECT_TRUE(AnyRedBetween(line, 19, 21, 2) || AnyRedBetween(line, 19, 21, 1) ||
                AnyRedBetween(line, 19, 21, 3));
    EXPECT_FALSE(AnyRedBetween(line, 7, 10, 20));
    EXPECT_EQ(line.pixel(20, 20), QColor(Qt::blue).rgb());

    // No border at all: colour none, or a polyline of fewer than two points; the icon still there.
    for (const QImage& plain :
         {Painted(clNone, {}, false), Painted(Red, {{2, 2}}, true), Painted(Red, {}, true)}) {
        EXPECT_EQ(RedPixels(plain), 0);
        EXPECT_EQ(plain.pixel(13, 13), QColor(Qt::blue).rgb());
        EXPECT_EQ(plain.pixel(26, 26), QColor(Qt::blue).rgb());
        EXPECT_EQ(plain.pixel(27, 27), QColor(Qt::white).rgb());
    }
}
