// Cardholder photos as stored: what one workstation assigns, another draws; the photo object is reused
// when it is a stored graphic, replaced (and deleted) when it is a plain bitmap; bytes not of the class
// they go in are refused and change nothing.
#include "support/ModelFixture.h"
#include "support/RootStorageFixture.h"

#include "core/graphics/PersistentBitmap.h"
#include "core/graphics/PersistentGraphic.h"
#include "core/personnel/CardHolderEx.h"
#include "core/personnel/Person.h"
#include "core/personnel/Personnel.h"

using namespace kord;
using namespace kord::test;

namespace {

// The tag is the last byte, so Jpeg(1) and Jpeg(2) share the signature and differ in one byte;
// comparing the bytes later tells which picture was stored.
std::vector<uint8_t> Jpeg(uint8_t tag) {
    return {0xFF, 0xD8, 0xFF, 0xE0, 0, 16, 'J', 'F', 'I', 'F', 0, tag};
}
// Bmp(1) is 'B', 'M' and then 28 bytes of 1: the signature of a bitmap without a usable header
// behind it.
std::vector<uint8_t> Bmp(uint8_t tag) {
    std::vector<uint8_t> bytes(30, tag);
    bytes[0] = 'B';
    bytes[1] = 'M';
    return bytes;
}
std::vector<uint8_t> Png() {
    return {0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A, 0, 0, 0, 13, 'I', 'H', 'D', 'R'};
}

class CardHolderPhotoTest : public RootStorageTest {
protected:
    // Searches the global Personnel, so the answer depends on which workstation was started last.
    // A missing name or a holder that is not a TPerson gives null, and the callers below
    // dereference the result unchecked.
    static TPerson* Holder(const char* name) {
        return dynamic_cast<TPerson*>(Personnel->GetItemByName(name));
    }
    // Turns the exception expected from GetObject into its text.
    static std::string MissingMessage(TClient& client, TObjectId id) {
        return MessageOf([&] { client.Storage->GetObject(id); });
    }
};

} // namespace

TEST_F(CardHolderPhotoTest, PhotosAreStoredInTheirObjectAndDrawnByAnotherWorkstation) {
    TClient a(ConnectionString());
    StartRoot(a);
    TPerson *anna = nullptr, *boris = nullptr, *clara = nullptr, *dmitri = nullptr;
    TPersistentBitmap* oldBitmap = nullptr;
    TPersistentGraphic* bitmapGraphic = nullptr;
    a.InTransaction([&] {
        anna = TCardHolder::Create<TPerson>(Personnel, "Anna", nullptr);
        boris = TCardHolder::Create<TPerson>(Personnel, "Boris", nullptr);
        clara = TCardHolder::Create<TPerson>(Personnel, "Clara", nullptr);
        dmitri = TCardHolder::Create<TPerson>(Personnel, "Dmitri", nullptr);
        oldBitmap = TPersistentBitmap::Create(a.Storage);
        oldBitmap->SetData(Bmp(1));
        bitmapGraphic = TPersistentGraphic::Create(a.Storage, gcBitmap, Bmp(2));
    });
    // Anna and Dmitri stay without a photo, so the assignments below start from three states: no
    // photo, a plain bitmap and a stored graphic.
    a.InTransaction([&] {
        boris->SetPhotoId(oldBitmap->GetObjectId());
        clara->SetPhotoId(bitmapGraphic->GetObjectId());
    });
    // The ids are taken now because assigning a new photo to Boris deletes the plain bitmap;
    // oldBitmap must not be used after that.
    const TObjectId oldBitmapId = oldBitmap->GetObjectId();
    const TObjectId bitmapGraphicId = bitmapGraphic->GetObjectId();

    // Nothing yet, a plain bitmap, a graphic of the bitmap class.
    EXPECT_TRUE(TCardHolderEx::DrawPhoto(*anna).IsEmpty());
    EXPECT_EQ(TCardHolderEx::DrawPhoto(*boris).Data, Bmp(1));
    EXPECT_EQ(TCardHolderEx::GetPhotoClass(*anna), gcJPEGImage);
    // Boris's photo holds BMP bytes, yet the class reported is JPEG, as for Anna who has none. The
    // class tells what a new photo must be, which is why Jpeg(2) is accepted for him below.
    EXPECT_EQ(TCardHolderEx::GetPhotoClass(*boris), gcJPEGImage);
    EXPECT_EQ(TCardHolderEx::GetPhotoClass(*clara), gcBitmap);

    // Anna gets a first photo, Boris a replacement object, Clara new bytes in the graphic she has,
    // and Dmitri an assignment without bytes.
    a.InTransaction([&] {
        TCardHolderEx::AssignPhoto(*anna, Jpeg(1));
        TCardHolderEx::AssignPhoto(*boris, Jpeg(2));
        TCardHolderEx::AssignPhoto(*clara, Bmp(3));
        TCardHolderEx::AssignPhoto(*dmitri, {});
    });
    // A changed id shows that the object was replaced; Clara's unchanged id shows that hers was
    // written in place.
    EXPECT_NE(boris->GetPhotoId(), oldBitmapId);
    EXPECT_EQ(clara->GetPhotoId(), bitmapGraphicId);

    // Bytes that are not of the photo's class: refused, the stored photo kept.
    const TObjectId annaPhoto = anna->GetPhotoId();
    // Dmitri is still held to JPEG after his empty assignment, so a BMP is refused for him
    // although Clara may have one.
    const struct {
        TPerson* Holder;
        std::vector<uint8_t> Data;
        const char* Message;
    } refused[] = {{anna, Png(), "The picture data are not an image of the format JPEG"},
                   {clara, Jpeg(4), "The picture data are not an image of the format BMP"},
                   {dmitri, Bmp(5), "The picture data are not an image of the format JPEG"}};
    for (const auto& r : refused) {
        SCOPED_TRACE(r.Holder->GetName());
        const TObjectId before = r.Holder->GetPhotoId();
        // MessageOf stands outside InTransaction, so the refusal leaves the transaction as an
        // exception instead of being swallowed before the commit.
        EXPECT_EQ(MessageOf([&] { a.InTransaction([&] { TCardHolderEx::AssignPhoto(*r.Holder, r.Data); }); }),
                  r.Message);
        EXPECT_EQ(r.Holder->GetPhotoId(), before);
    }
    EXPECT_EQ(anna->GetPhotoId(), annaPhoto);

    TClient b(ConnectionString());
    StartRoot(b);
    const struct {
        const char* Name;
        TGraphicClassId Class;
        std::vector<uint8_t> Data;
    } stored[] = {
        {"Anna", gcJPEGImage, Jpeg(1)},
        {"Boris", gcJPEGImage, Jpeg(2)},
        {"Clara", gcBitmap, Bmp(3)},
        {"Dmitri", gcJPEGImage, {}},
    };
    for (const auto& s : stored) {
        SCOPED_TRACE(s.Name);
        const TStoredPicture photo = TCardHolderEx::DrawPhoto(*Holder(s.Name));
        EXPECT_EQ(photo.Data, s.Data);
        // Dmitri has no bytes, so the class of his drawn picture is not compared.
        if (!s.Data.empty()) {
            EXPECT_EQ(photo.GraphicClass, s.Class);
        }
    }
    EXPECT_TRUE(TCardHolderEx::DrawPhoto(*Holder("Dmitri")).IsEmpty());
    // The plain bitmap Boris had is gone from the database.
    EXPECT_EQ(MissingMessage(b, oldBitmapId),
              "Object (" + std::to_string(oldBitmapId.Value) + ", 0) is not found");
}
