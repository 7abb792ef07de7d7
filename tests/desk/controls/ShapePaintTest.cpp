// Walls, doors, texts and pictures painted offscreen through the painter canvas, checked at chosen
// pixels: the wall's fill and the opening over it, the door leaf's tip and the middle of its swing, a
// right-aligned text's last glyph, the bands of a proportional picture, tiles cut at the edges, the
// placeholder cross in edit mode; a repaint decodes no picture again.
#include "desk/controls/PainterCanvas.h"
#include "desk/controls/PictureCache.h"
#include "support/DeskTestSupport.h"
#include "support/MemoryStorageFixture.h"

#include "core/drawings/DIBitmap.h"
#include "core/drawings/DILine.h"
#include "core/drawings/DIRectangle.h"
#include "core/drawings/MyDrawing.h"
#include "core/graphics/PersistentBrush.h"
#include "core/graphics/PersistentFont.h"
#include "core/model/ModelUtils.h"

#include <QtCore/QBuffer>
#include <QtGui/QPainter>

#include <gtest/gtest.h>

using namespace kord;
using namespace kord::test;

namespace {

bool IsRedPx(QRgb p) {
    return qRed(p) > 200 && qGreen(p) < 60 && qBlue(p) < 60;
}
bool IsBluePx(QRgb p) {
    return qBlue(p) > 200 && qRed(p) < 60 && qGreen(p) < 60;
}
bool IsWhitePx(QRgb p) {
    return qRed(p) > 230 && qGreen(p) > 230 && qBlue(p) > 230;
}
bool IsGrayPx(QRgb p) {
    return qAbs(qRed(p) - 128) < 30 && qAbs(qGreen(p) - 128) < 30 && qAbs(qBlue(p) - 128) < 30;
}

// Whether any pixel within the radius of (x, y) is dark.
bool DarkNear(const QImage& image, int x, int y, int radius = 1) {
    for (int dy = -radius; dy <= radius; ++dy)
        for (int dx = -radius; dx <= radius; ++dx) {
            const QRgb p = image.pixel(x + dx, y + dy);
            if (qRed(p) < 100 && qGreen(p) < 100 && qBlue(p) < 100) return true;
        }
    return false;
}

// Dark pixels in the columns x0..x1 of the rows y0..y1.
int DarkIn(const QImage& image, int x0, int x1, int y0, int y1) {
    int count = 0;
    for (int y = y0; y <= y1; ++y)
        for (int x = x0; x <= x1; ++x)
            count += DarkNear(image, x, y, 0);
    return count;
}

// A PNG picture of the size, red on the left half and blue on the right.
std::vector<uint8_t> TwoColourPng(int width, int height) {
    QImage picture(width, height, QImage::Format_RGB32);
    picture.fill(Qt::red);
    for (int y = 0; y < height; ++y)
        for (int x = width / 2; x < width; ++x)
            picture.setPixel(x, y, qRgb(0, 0, 255));
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    picture.save(&buffer, "PNG");
    return {bytes.begin(), bytes.end()};
}

class ShapePaintTest : public MemoryStorageTest {
protected:
    void SetUp() override {
        TestApplication();
        MemoryStorageTest::SetUp();
        InTransaction(
            [&] { Drawing = TModelObject::CreateInStorage<TMyDrawing>(Storage.get(), "Ground floor"); });
    }

    QImage Paint(int width, int height, bool editMode = false, TPictureCache* pictures = nullptr) {
        QImage image(width, height, QImage::Format_RGB32);
        image.fill(Qt::white);
        QPainter painter(&image);
        TPainterCanvas canvas(painter, pictures);
        Drawing->PaintTo({.Canvas = &canvas, .EditMode = editMode});
        return image;
    }

    template <class T>
    T* Add(const std::string& name, const TRect& rect) {
        T* item = nullptr;
        InTransaction([&] {
            item = TModelObject::Create<T>(Drawing->GetItems(), name);
            item->SetBaseRect(rect);
        });
        return item;
    }

    TMyDrawing* Drawing = nullptr;
};

} // namespace

TEST_F(ShapePaintTest, WallsAndTheirDoors) {
    InTransaction([&] {
        auto* wall = TModelObject::Create<TDIWall>(Drawing->GetItems(), "Wall");
        wall->SetStart({20, 100});
        wall->SetFinish({180, 100});
        wall->SetThickness(10);
        wall->GetBrush()->SetBrush({0x0000FF, bsSolid});
        auto* door = TModelObject::Create<TDIAperture>(Drawing->GetItems(), "Line");
        door->SetStart({80, 100});
        door->SetFinish({120, 101});
        door->SetApertureType(atDoor);
        ASSERT_EQ(door->GetWall(), wall);
    });
    const QImage image = Paint(200, 160);
    // The wall is filled; the opening covers it with white between its two edges.
    EXPECT_TRUE(IsRedPx(image.pixel(40, 100)));
    EXPECT_TRUE(IsRedPx(image.pixel(160, 103)));
    EXPECT_TRUE(IsWhitePx(image.pixel(100, 100)));
    EXPECT_TRUE(DarkNear(image, 80, 100));
    EXPECT_TRUE(DarkNear(image, 120, 100));
    // The leaf from the hinge (82, 94) to its tip (82, 132); the swing of radius 36 from the tip's side
    // round to the wall, its middle at 45 degrees below the hinge; nothing in the opposite quarter.
    EXPECT_TRUE(DarkNear(image, 82, 120));
    EXPECT_TRUE(DarkNear(image, 82, 131));
    EXPECT_TRUE(DarkNear(image, 107, 119));
    EXPECT_FALSE(DarkNear(image, 82, 140, 2));
    EXPECT_FALSE(DarkNear(image, 57, 69, 2));
    EXPECT_FALSE(DarkNear(image, 57, 119, 2));
}

TEST_F(ShapePaintTest, RightAlignedTextsEndAtTheRightEdge) {
    auto* text = Add<TDIText>("Text", {0, 0, 200, 30});
    InTransaction([&] {
        text->SetText("Tessornet_01");
        text->SetAlign(taRight);
        TFont font = text->GetFont()->GetFont();
        font.Color = clBlack;
        font.Size = 10;
        text->GetFont()->SetFont(font);
    });
    QImage image = Paint(200, 30);
    EXPECT_GT(DarkIn(image, 180, 197, 2, 27), 0) << "the last glyph";
    EXPECT_EQ(DarkIn(image, 0, 60, 0, 29), 0);
    EXPECT_EQ(DarkIn(image, 198, 199, 0, 29), 0) << "inside the text rectangle";

    // The first word alone on the first line, the rest on the second.
    InTransaction([&] {
        text->SetBaseRect({0, 0, 200, 60});
        text->SetAlign(taLeft);
        text->SetText("one two three");
        text->SetWordBreak(twbAutomaticFirstWordBreak);
    });
    image = Paint(200, 60);
    QPainter measuring(&image);
    TPainterCanvas canvas(measuring);
    canvas.SetFont(text->GetFont()->GetFont());
    const int lineHeight = canvas.TextExtent("Wg").Cy;
    EXPECT_GT(DarkIn(image, 2, 40, 2, 2 + lineHeight - 1), 0);
    EXPECT_GT(DarkIn(image, 2, 40, 2 + lineHeight, 2 + 2 * lineHeight), 0);
    EXPECT_EQ(DarkIn(image, 60, 199, 2, 2 + lineHeight - 3), 0) << "only the first word on the first line";
}

TEST_F(ShapePaintTest, PicturesStretchKeepTheirAspectOrTile) {
    auto* picture = Add<TDIBitmap>("Logo", {0, 0, 200, 200});
    InTransaction([&] {
        picture->SetGraphic(gcPNGImage, TwoColourPng(100, 50));
        picture->SetDrawingMethod(bdmProportional);
    });
    TPictureCache pictures;
    QImage image = Paint(200, 200, false, &pictures);
    // Placed at (0, 50, 200, 150): white bands above and below.
    EXPECT_TRUE(IsWhitePx(image.pixel(50, 48)));
    EXPECT_TRUE(IsRedPx(image.pixel(50, 51)));
    EXPECT_TRUE(IsBluePx(image.pixel(150, 148)));
    EXPECT_TRUE(IsWhitePx(image.pixel(150, 151)));
    EXPECT_EQ(pictures.GetDecodeCount(), 1u);
    Paint(200, 200, false, &pictures);
    EXPECT_EQ(pictures.GetDecodeCount(), 1u) << "a repaint decodes nothing";

    // Tiles of 30 x 20 from the corner, the last column and row cut, not squeezed.
    InTransaction([&] {
        picture->SetBaseRect({0, 0, 50, 30});
        picture->SetGraphic(gcPNGImage, TwoColourPng(30, 20));
        picture->SetDrawingMethod(bdmMosaic);
    });
    image = Paint(60, 40, false, &pictures);
    EXPECT_EQ(pictures.GetDecodeCount(), 2u);
    const struct {
        int X, Y;
        bool (*Colour)(QRgb);
    } tiles[] = {
        {5, 5, IsRedPx},    {20, 5, IsBluePx},  {40, 5, IsRedPx},    {47, 5, IsBluePx},   {40, 25, IsRedPx},
        {47, 25, IsBluePx}, {20, 28, IsBluePx}, {52, 25, IsWhitePx}, {20, 32, IsWhitePx},
    };
    for (const auto& t : tiles)
        EXPECT_TRUE(t.Colour(image.pixel(t.X, t.Y))) << t.X << "," << t.Y;

    // In edit mode a picture without picture shows a grey frame and cross.
    InTransaction([&] { picture->SetGraphic(gcPNGImage, {}); });
    image = Paint(60, 40, true);
    EXPECT_TRUE(IsGrayPx(image.pixel(0, 20)));
    EXPECT_TRUE(IsGrayPx(image.pixel(25, 15)) || IsGrayPx(image.pixel(24, 14)));
    EXPECT_TRUE(IsWhitePx(image.pixel(25, 5)));
    image = Paint(60, 40, false);
    EXPECT_TRUE(IsWhitePx(image.pixel(0, 20)));
}
