// Drawings painted offscreen through the painter canvas: the figures where the items expect them
// (right and bottom edges left out, arcs counter-clockwise, clipped and aligned text, stored pictures),
// the exclusive-or pen undoing itself, and a drawing's items in their order with floors first and the
// selection's handles on top, through a zoomed view.
#include "desk/controls/PainterCanvas.h"
#include "support/DeskTestSupport.h"
#include "support/MemoryStorageFixture.h"
#include "support/TestDrawingItems.h"

#include "core/drawings/DILink.h"
#include "core/drawings/MyDrawing.h"
#include "core/graphics/PersistentBrush.h"
#include "core/graphics/PersistentFont.h"

#include <QtCore/QBuffer>
#include <QtGui/QPainter>

#include <gtest/gtest.h>

using namespace kord;
using namespace kord::test;

namespace {

constexpr TColor CanvasRed = 0x0000FF;
constexpr TColor CanvasBlue = 0xFF0000;

bool IsRedPixel(QRgb p) {
    return qRed(p) > 200 && qGreen(p) < 60 && qBlue(p) < 60;
}
bool IsBluePixel(QRgb p) {
    return qBlue(p) > 200 && qRed(p) < 60 && qGreen(p) < 60;
}
bool IsWhitePixel(QRgb p) {
    return qRed(p) > 230 && qGreen(p) > 230 && qBlue(p) > 230;
}
bool IsBlackPixel(QRgb p) {
    return qRed(p) < 40 && qGreen(p) < 40 && qBlue(p) < 40;
}

QImage WhiteImage(int width, int height) {
    TestApplication();
    QImage image(width, height, QImage::Format_RGB32);
    image.fill(Qt::white);
    return image;
}

// Pixels that are not white in the columns x0..x1 of the image.
int InkBetween(const QImage& image, int x0, int x1) {
    int count = 0;
    for (int y = 0; y < image.height(); ++y)
        for (int x = x0; x <= x1; ++x)
            count += !IsWhitePixel(image.pixel(x, y));
    return count;
}

} // namespace

TEST(PainterCanvasTest, FiguresLeaveOutTheirRightAndBottomEdges) {
    QImage image = WhiteImage(40, 40);
    {
        QPainter painter(&image);
        TPainterCanvas canvas(painter);
        canvas.SetPen({1, psSolid, CanvasRed, pmCopy});
        canvas.SetBrush({CanvasBlue, bsSolid});
        canvas.Rectangle({10, 10, 20, 20});
        canvas.SetBrush({CanvasBlue, bsClear});
        canvas.FrameRect({25, 25, 30, 30});
    }
    EXPECT_TRUE(IsRedPixel(image.pixel(10, 10)));
    EXPECT_TRUE(IsRedPixel(image.pixel(19, 19)));
    EXPECT_TRUE(IsBluePixel(image.pixel(15, 15)));
    EXPECT_TRUE(IsWhitePixel(image.pixel(20, 20)));
    EXPECT_TRUE(IsWhitePixel(image.pixel(20, 15)));
    // A frame takes the brush colour and fills nothing.
    EXPECT_TRUE(IsBluePixel(image.pixel(25, 27)));
    EXPECT_TRUE(IsBluePixel(image.pixel(29, 29)));
    EXPECT_TRUE(IsWhitePixel(image.pixel(27, 27)));
    EXPECT_TRUE(IsWhitePixel(image.pixel(30, 30)));
}

// From three o'clock to twelve o'clock counter-clockwise is the upper right quarter only.
TEST(PainterCanvasTest, ArcsRunCounterClockwiseFromStartToFinish) {
    QImage image = WhiteImage(50, 50);
    {
        QPainter painter(&image);
        TPainterCanvas canvas(painter);
        canvas.SetPen({3, psSolid, CanvasRed, pmCopy});
        canvas.Arc({0, 0, 41, 41}, {45, 20}, {20, -10});
    }
    auto anyRedNear = [&](int cx, int cy) {
        for (int y = cy - 2; y <= cy + 2; ++y)
            for (int x = cx - 2; x <= cx + 2; ++x)
                if (IsRedPixel(image.pixel(x, y))) return true;
        return false;
    };
    EXPECT_TRUE(anyRedNear(34, 6)) << "upper right";
    EXPECT_FALSE(anyRedNear(6, 6)) << "upper left";
    EXPECT_FALSE(anyRedNear(6, 34)) << "lower left";
    EXPECT_FALSE(anyRedNear(34, 34)) << "lower right";
}

TEST(PainterCanvasTest, ExclusiveOrPenDrawnTwiceLeavesNoTrace) {
    QImage image = WhiteImage(30, 30);
    {
        QPainter painter(&image);
        TPainterCanvas canvas(painter);
        canvas.SetPen({1, psSolid, clWhite, pmXor});
        const TPoint line[] = {{2, 15}, {27, 15}};
        canvas.Polyline(line);
        EXPECT_TRUE(IsBlackPixel(image.pixel(15, 15))) << "white over white gives black";
        canvas.Polyline(line);
    }
    EXPECT_TRUE(IsWhitePixel(image.pixel(15, 15)));
}

// Text aligned right lands in the right part; what does not fit is cut at the rectangle unless told
// otherwise; the extent grows with the text.
TEST(PainterCanvasTest, TextKeepsToItsRectangle) {
    QImage image = WhiteImage(200, 40);
    TSize short1{}, long1{};
    {
        QPainter painter(&image);
        TPainterCanvas canvas(painter);
        TFont font;
        font.Color = clBlack;
        font.Size = 10;
        canvas.SetFont(font);
        canvas.TextRect({0, 0, 100, 40}, "Wg", tfRight | tfVCenter | tfSingleLine);
        canvas.TextRect({100, 0, 110, 40}, "WWWWWWWWWW", tfLeft | tfSingleLine);
        short1 = canvas.TextExtent("Wg");
        long1 = canvas.TextExtent("Wg Wg Wg");
    }
    EXPECT_EQ(InkBetween(image, 0, 49), 0);
    EXPECT_GT(InkBetween(image, 70, 99), 0);
    EXPECT_GT(InkBetween(image, 100, 109), 0);
    EXPECT_EQ(InkBetween(image, 110, 199), 0) << "clipped at the rectangle";
    EXPECT_GT(short1.Cx, 0);
    EXPECT_GT(short1.Cy, 0);
    EXPECT_GT(long1.Cx, 3 * short1.Cx);
    EXPECT_EQ(long1.Cy, short1.Cy);
}

// A stored picture stretched into its rectangle; bytes that are no picture draw nothing.
TEST(PainterCanvasTest, StoredPicturesAreStretched) {
    QImage red(2, 2, QImage::Format_RGB32);
    red.fill(Qt::red);
    QByteArray png;
    QBuffer buffer(&png);
    buffer.open(QIODevice::WriteOnly);
    red.save(&buffer, "PNG");
    const std::vector<uint8_t> bytes(png.begin(), png.end());
    const std::vector<uint8_t> garbage = {1, 2, 3, 4, 5};
    QImage image = WhiteImage(40, 40);
    {
        QPainter painter(&image);
        TPainterCanvas canvas(painter);
        canvas.DrawImage({0, 0, 20, 20}, gcPNGImage, bytes);
        canvas.DrawImage({20, 20, 40, 40}, gcPNGImage, garbage);
    }
    EXPECT_TRUE(IsRedPixel(image.pixel(1, 1)));
    EXPECT_TRUE(IsRedPixel(image.pixel(18, 18)));
    EXPECT_TRUE(IsWhitePixel(image.pixel(21, 21)));
    EXPECT_TRUE(IsWhitePixel(image.pixel(30, 30)));
}

namespace {

class DrawingPaintTest : public MemoryStorageTest {
protected:
    void SetUp() override {
        TestApplication();
        MemoryStorageTest::SetUp();
        InTransaction(
            [&] { Drawing = TModelObject::CreateInStorage<TMyDrawing>(Storage.get(), "Ground floor"); });
    }

    template <class T = TDrawingItem>
    T* Add(const std::string& name, const TRect& rect, TColor color) {
        T* item = nullptr;
        InTransaction([&] {
            item = TModelObject::Create<T>(Drawing->GetItems(), name);
            item->SetBaseRect(rect);
            item->GetBrush()->SetBrush({color, bsSolid});
        });
        return item;
    }

    QImage Paint(TDrawingItemSet* selection, const TDrawingTransform& transform) {
        QImage image = WhiteImage(80, 80);
        QPainter painter(&image);
        TPainterCanvas canvas(painter);
        Drawing->PaintTo({.Canvas = &canvas, .Selection = selection, .Transform = transform});
        return image;
    }

    TMyDrawing* Drawing = nullptr;
};

} // namespace

// Items frame their rectangles in their brush colour; a floor is painted under the others wherever it
// lies in the set; the selected item's handles come last.
TEST_F(DrawingPaintTest, FloorsFirstThenItemsThenHandles) {
    TDrawingItem* desk = Add("Desk", {5, 5, 25, 25}, CanvasBlue);
    auto* floor = Add<TTestFloorItem>("Floor", {5, 5, 25, 25}, CanvasRed);
    ASSERT_EQ(Drawing->GetItems()->IndexOf(floor), 0) << "a floor joins at the bottom";
    // Moved above the desk by hand: still painted under it.
    InTransaction([&] { Drawing->GetItems()->Swap(0, 1); });
    ASSERT_EQ(Drawing->GetItems()->IndexOf(floor), 1);

    const TDrawingTransform zoom = {2, 0, 0, 2, 0, 0};
    QImage image = Paint(nullptr, zoom);
    EXPECT_TRUE(IsBluePixel(image.pixel(10, 30))) << "the desk's frame over the floor's, at twice the size";
    EXPECT_TRUE(IsBluePixel(image.pixel(49, 30)));
    EXPECT_TRUE(IsWhitePixel(image.pixel(30, 30)));
    EXPECT_TRUE(IsWhitePixel(image.pixel(9, 9)));

    TDrawingItemSet* selection = TDrawingItemSet::Create(nullptr);
    selection->Add(desk);
    image = Paint(selection, zoom);
    // The handle box of the corner (10, 10): black, 2 + 1 around it, with a white outline.
    EXPECT_TRUE(IsBlackPixel(image.pixel(10, 10)));
    EXPECT_TRUE(IsBlackPixel(image.pixel(8, 12)));
    EXPECT_TRUE(IsWhitePixel(image.pixel(7, 7)));
    EXPECT_TRUE(IsBlackPixel(image.pixel(50, 50)));
    EXPECT_TRUE(IsBlackPixel(image.pixel(49, 10)));
    EXPECT_FALSE(IsBlackPixel(image.pixel(30, 10)));
    EXPECT_TRUE(IsWhitePixel(image.pixel(30, 30)));
    // The canvas is the painter's: once painted, items reach none.
    EXPECT_EQ(Drawing->GetPaintContext().Canvas, nullptr);
    selection->Clear();
    TOBPersistent::FreeDetached(selection);
}

// A caption measured on the canvas is as wide as the text there and "Wg" high, 4 more each way.
TEST(PainterCanvasTest, CaptionsMeasureOnTheCanvas) {
    QImage image = WhiteImage(10, 10);
    QPainter painter(&image);
    TPainterCanvas canvas(painter);
    TFont font;
    font.Size = 12;
    const TFont before = canvas.GetFont();
    const TRect caption = TDILink::CaptionRect({0, 0, 200, 50}, &canvas, font, "Tessornet_01 door");
    EXPECT_EQ(canvas.GetFont(), before) << "the canvas keeps its font";
    canvas.SetFont(font);
    const TSize text = canvas.TextExtent("Tessornet_01 door");
    const TSize wg = canvas.TextExtent("Wg");
    EXPECT_EQ(caption, (TRect{(200 - text.Cx - 4) / 2, 52, (200 + text.Cx + 4) / 2, 50 + wg.Cy + 4 + 2}));
}
