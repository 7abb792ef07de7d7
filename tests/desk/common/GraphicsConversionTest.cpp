// Stored colours and pictures as the desktop paints them: colour values and system colours, pictures
// decoded only as their stored class and only when their size is sane.
#include "desk/common/GraphicsConversion.h"
#include "support/DeskTestSupport.h"

#include <QtCore/QBuffer>
#include <QtGui/QGuiApplication>
#include <QtGui/QPalette>

#include <gtest/gtest.h>

using namespace kord;
using namespace kord::test;

namespace {

// Encodes the image in memory, so the tests need no picture files. The check on save reports a
// missing image format plugin here, before an empty result can confuse a later decode.
std::vector<uint8_t> Encoded(const QImage& image, const char* format) {
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    EXPECT_TRUE(image.save(&buffer, format)) << format;
    return {bytes.begin(), bytes.end()};
}

} // namespace

TEST(GraphicsConversionTest, ColoursAndSystemColours) {
    TestApplication();
    // The stored value keeps red in its lowest byte and blue in the third, the reverse of the
    // usual RGB order: 0x00332211 becomes red 0x11, green 0x22, blue 0x33.
    EXPECT_EQ(ColorToQColor(0x00332211), QColor(0x11, 0x22, 0x33));
    EXPECT_EQ(ColorToQColor(clWhite), QColor(Qt::white));
    EXPECT_EQ(ColorToQColor(clNone).alpha(), 0);
    // System colours are compared with the application's current palette, not with fixed values,
    // so the test holds under whichever theme is active.
    const QPalette palette = QGuiApplication::palette();
    EXPECT_EQ(ColorToQColor(clWindowText), palette.color(QPalette::Text));
    EXPECT_EQ(ColorToQColor(clWindow), palette.color(QPalette::Base));
    EXPECT_EQ(ColorToQColor(clBtnFace), palette.color(QPalette::Button));
}

TEST(GraphicsConversionTest, PicturesAreDecodedAsTheirClassAndWithinBounds) {
    TestApplication();
    QImage image(7, 5, QImage::Format_RGB32);
    image.fill(QColor(10, 200, 30));
    const auto png = Encoded(image, "PNG");
    const auto jpeg = Encoded(image, "JPEG");
    const auto bmp = Encoded(image, "BMP");

    EXPECT_EQ(DecodePicture(gcPNGImage, png).size(), QSize(7, 5));
    EXPECT_EQ(DecodePicture(gcJPEGImage, jpeg).size(), QSize(7, 5));
    EXPECT_EQ(DecodePicture(gcBitmap, bmp).size(), QSize(7, 5));
    // The stored class decides the decoder: valid bytes of another format give a null image
    // instead of being detected by content.
    EXPECT_TRUE(DecodePicture(gcPNGImage, jpeg).isNull());
    EXPECT_TRUE(DecodePicture(gcJPEGImage, png).isNull());
    EXPECT_TRUE(DecodePicture(gcPNGImage, {}).isNull());

    // The bound is read from the header: 7 x 5 pixels take 140 bytes.
    EXPECT_EQ(DecodePicture(gcPNGImage, png, 140).size(), QSize(7, 5));
    // 7 x 5 x 4 bytes is 140, so a limit of 140 still passes and 139 is one byte too small.
    EXPECT_TRUE(DecodePicture(gcPNGImage, png, 139).isNull());
    EXPECT_TRUE(DecodePicture(gcJPEGImage, jpeg, 139).isNull());
}

// A PNG photo with transparency is stored as a JPEG of its size, transparent parts white.
TEST(GraphicsConversionTest, APngPictureIsStoredAsJpeg) {
    TestApplication();
    QImage photo(32, 16, QImage::Format_ARGB32);
    photo.fill(Qt::transparent);
    // Only the left 16 of the 32 columns become opaque blue; the right half stays transparent.
    for (int x = 0; x < 16; ++x)
        for (int y = 0; y < 16; ++y)
            photo.setPixelColor(x, y, QColor(0, 0, 255));
    // Starts out as a PNG, so the JPEG class seen afterwards can only come from the assignment.
    TPersistentGraphic* picture = TPersistentGraphic::Create(nullptr, gcPNGImage, Encoded(photo, "PNG"));
    AssignPngToJpeg(photo, *picture);
    EXPECT_EQ(picture->GetGraphicClassId(), gcJPEGImage);
    const QImage stored = DecodePicture(gcJPEGImage, picture->GetData());
    ASSERT_EQ(stored.size(), QSize(32, 16));
    // JPEG is lossy, so colours are compared with tolerances and sampled well away from the edge
    // at column 16. Qt's transparent colour is black with zero alpha, so dropping the alpha
    // without painting on white would give a dark pixel here.
    EXPECT_GT(stored.pixelColor(28, 8).lightness(), 240);
    EXPECT_GT(stored.pixelColor(4, 8).blue(), 200);
    EXPECT_LT(stored.pixelColor(4, 8).red(), 60);
    // Assigning a null image empties the picture.
    AssignPngToJpeg(QImage(), *picture);
    EXPECT_FALSE(picture->GetIsAssigned());
    TOBPersistent::FreeDetached(picture);
}
