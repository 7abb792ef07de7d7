// Cardholder photos taken in by the desktop and drawn back: a PNG is stored as a JPEG of its size, a
// JPEG is compressed again only at a set quality, a bitmap-class photo stays a bitmap, and another
// workstation draws what was stored.
#include "desk/common/CardHolderPhoto.h"
#include "support/DeskTestSupport.h"
#include "support/ModelFixture.h"
#include "support/RootStorageFixture.h"

#include "core/graphics/PersistentGraphic.h"
#include "core/personnel/CardHolderEx.h"
#include "core/personnel/Person.h"
#include "core/personnel/Personnel.h"

#include <QtCore/QBuffer>

using namespace kord;
using namespace kord::test;

namespace {

std::vector<uint8_t> Encoded(const QImage& image, const char* format, int quality = -1) {
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    EXPECT_TRUE(image.save(&buffer, format, quality)) << format;
    return {bytes.begin(), bytes.end()};
}

// A 24 x 16 picture: left half red, right half transparent.
QImage Sample() {
    QImage image(24, 16, QImage::Format_ARGB32);
    image.fill(Qt::transparent);
    for (int y = 0; y < 16; ++y)
        for (int x = 0; x < 12; ++x)
            image.setPixelColor(x, y, QColor(220, 0, 0));
    return image;
}

class CardHolderPhotoDeskTest : public RootStorageTest {
protected:
    void SetUp() override {
        RootStorageTest::SetUp();
        TestApplication();
    }
    static TPerson* Holder(const char* name) {
        return dynamic_cast<TPerson*>(Personnel->GetItemByName(name));
    }
};

bool Near(QColor a, QColor b) {
    return std::abs(a.red() - b.red()) < 40 && std::abs(a.green() - b.green()) < 40 &&
           std::abs(a.blue() - b.blue()) < 40;
}

} // namespace

TEST_F(CardHolderPhotoDeskTest, PicturesAreStoredInThePhotosClassAndDrawnByAnotherWorkstation) {
    TClient a(ConnectionString());
    StartRoot(a);
    const std::vector<uint8_t> png = Encoded(Sample(), "PNG");
    const std::vector<uint8_t> jpeg = Encoded(Sample().convertToFormat(QImage::Format_RGB32), "JPEG", 95);
    TPerson *anna = nullptr, *boris = nullptr, *clara = nullptr, *dmitri = nullptr, *elena = nullptr;
    a.InTransaction([&] {
        anna = TCardHolder::Create<TPerson>(Personnel, "Anna", nullptr);
        boris = TCardHolder::Create<TPerson>(Personnel, "Boris", nullptr);
        clara = TCardHolder::Create<TPerson>(Personnel, "Clara", nullptr);
        dmitri = TCardHolder::Create<TPerson>(Personnel, "Dmitri", nullptr);
        elena = TCardHolder::Create<TPerson>(Personnel, "Elena", nullptr);
        elena->SetPhotoId(TPersistentGraphic::Create(a.Storage, gcBitmap)->GetObjectId());
    });
    TPerson* frank = nullptr;
    a.InTransaction([&] {
        frank = TCardHolder::Create<TPerson>(Personnel, "Frank", nullptr);
        TCardHolderPhoto::Assign(*anna, gcPNGImage, png, 0);
        TCardHolderPhoto::Assign(*boris, gcJPEGImage, jpeg, 0);
        TCardHolderPhoto::Assign(*clara, gcJPEGImage, jpeg, 101);
        TCardHolderPhoto::Assign(*dmitri, gcJPEGImage, jpeg, 50);
        TCardHolderPhoto::Assign(*elena, gcJPEGImage, jpeg, 50);
        TCardHolderPhoto::Assign(*frank, gcJPEGImage, {}, 50);
    });
    // Bytes that are not the class they claim: refused, nothing stored.
    EXPECT_EQ(
        MessageOf([&] { a.InTransaction([&] { TCardHolderPhoto::Assign(*frank, gcPNGImage, jpeg, 0); }); }),
        "The picture data are not an image of the format PNG");
    std::vector<uint8_t> damaged = jpeg;
    damaged.resize(20);
    EXPECT_EQ(MessageOf([&] {
                  a.InTransaction([&] { TCardHolderPhoto::Assign(*frank, gcJPEGImage, damaged, 0); });
              }),
              "The picture cannot be read as JPEG");
    EXPECT_TRUE(TCardHolderEx::DrawPhoto(*frank).IsEmpty());

    TClient b(ConnectionString());
    StartRoot(b);
    // Anna's PNG: a JPEG of its size, the transparent half white.
    const TStoredPicture annaStored = TCardHolderEx::DrawPhoto(*Holder("Anna"));
    EXPECT_EQ(annaStored.GraphicClass, gcJPEGImage);
    const QImage annaPhoto = TCardHolderPhoto::Draw(*Holder("Anna"));
    ASSERT_EQ(annaPhoto.size(), QSize(24, 16));
    EXPECT_TRUE(Near(annaPhoto.pixelColor(3, 8), QColor(220, 0, 0)));
    EXPECT_TRUE(Near(annaPhoto.pixelColor(20, 8), Qt::white));

    // Quality outside 1..100 keeps the JPEG byte for byte; 50 compresses it again at its size.
    EXPECT_EQ(TCardHolderEx::DrawPhoto(*Holder("Boris")).Data, jpeg);
    EXPECT_EQ(TCardHolderEx::DrawPhoto(*Holder("Clara")).Data, jpeg);
    const TStoredPicture dmitriStored = TCardHolderEx::DrawPhoto(*Holder("Dmitri"));
    EXPECT_EQ(dmitriStored.GraphicClass, gcJPEGImage);
    EXPECT_NE(dmitriStored.Data, jpeg);
    EXPECT_EQ(TCardHolderPhoto::Draw(*Holder("Dmitri")).size(), QSize(24, 16));

    // A bitmap-class photo stays a bitmap.
    const TStoredPicture elenaStored = TCardHolderEx::DrawPhoto(*Holder("Elena"));
    EXPECT_EQ(elenaStored.GraphicClass, gcBitmap);
    const QImage elenaPhoto = TCardHolderPhoto::Draw(*Holder("Elena"));
    ASSERT_EQ(elenaPhoto.size(), QSize(24, 16));
    EXPECT_TRUE(Near(elenaPhoto.pixelColor(3, 8), QColor(220, 0, 0)));

    // No picture: drawn as nothing, not an error.
    EXPECT_TRUE(TCardHolderPhoto::Draw(*Holder("Frank")).isNull());
}
