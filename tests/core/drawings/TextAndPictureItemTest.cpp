// Rectangles, texts and pictures in memory: sizing a text to fit, the first-word break, captions made for
// linked items and let go with them, where proportional and tiled pictures go, and replacing a picture.
#include "support/MemoryStorageFixture.h"

#include "core/drawings/DIBitmap.h"
#include "core/drawings/DILink.h"
#include "core/drawings/DIRectangle.h"
#include "core/drawings/MyDrawing.h"
#include "core/graphics/Canvas.h"
#include "core/graphics/PersistentBrush.h"
#include "core/graphics/PersistentFont.h"
#include "core/graphics/PersistentGraphic.h"
#include "core/graphics/PersistentPen.h"
#include "core/hardware/PhysicalDoor.h"
#include "core/model/ModelUtils.h"
#include "rtl/Exception.h"

using namespace kord;
using namespace kord::test;

namespace {

// Each test starts with an empty drawing made in a transaction of its own. Items are changed
// inside InTransaction and read again after it has ended, so the checks see the state a finished
// transaction leaves.
class TextAndPictureItemTest : public MemoryStorageTest {
protected:
    void SetUp() override {
        MemoryStorageTest::SetUp();
        InTransaction(
            [&] { Drawing = TModelObject::CreateInStorage<TMyDrawing>(Storage.get(), "Visitor badge"); });
    }

    // The default rectangle is 100 wide and 50 high with its corner at (10, 10); the fitted
    // rectangles expected further down start from that corner.
    template <class T>
    T* Add(const std::string& name, const TRect& rect = {10, 10, 110, 60}) {
        T* item = nullptr;
        InTransaction([&] {
            item = TModelObject::Create<T>(Drawing->GetItems(), name);
            item->SetBaseRect(rect);
        });
        return item;
    }

    TMyDrawing* Drawing = nullptr;
};

// The tests look only at the class id and at the bytes read back, so these need not form a whole
// picture.
const std::vector<uint8_t> PngBytes = {0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A, 0, 0, 0, 13};
const std::vector<uint8_t> JpegBytes = {0xFF, 0xD8, 0xFF, 0xE0, 0, 16};

} // namespace

TEST(TextBreakTest, TheFirstWordGoesOnALineOfItsOwn) {
    // White space between the first word and the next is swallowed as one run, whatever its mix. A
    // run that ends the text gives up only its first character: two trailing spaces become the
    // break and one space. A leading space counts as the end of an empty first word.
    const struct {
        std::string Text, Shown;
    } cases[] = {
        {"one two three", "one\r\ntwo three"},
        {"Tessornet_01", "Tessornet_01"},
        {"one \t\r\n two", "one\r\ntwo"},
        {"", ""},
        {"one ", "one\r\n"},
        {"one  ", "one\r\n "},
        {" lead", "\r\nlead"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(BreakAfterFirstWord(c.Text), c.Shown) << c.Text;
}

TEST_F(TextAndPictureItemTest, TextsAreMadeClearAndFitTheirText) {
    auto* text = Add<TDIText>("Text");
    EXPECT_EQ(text->GetBrush()->GetBrush().Style, bsClear);
    EXPECT_EQ(text->GetPen()->GetPen().Style, psClear);
    EXPECT_FALSE(text->GetAutoSize());
    const TFont font = text->GetFont()->GetFont();
    // The height comes from a sample string and not from the text, so an item with no text still
    // keeps one line. The 4 is added to the width as well.
    const int32_t high = MeasureText(nullptr, font, "Wg").Cy + 4;
    // Switching it on fits at once and keeps the top left corner: without text the right edge is
    // 10 + 0 + 4 = 14.
    InTransaction([&] { text->SetAutoSize(true); });
    EXPECT_EQ(text->GetBaseRect(), (TRect{10, 10, 14, 10 + high}));
    InTransaction([&] { text->SetText("Tessornet_01"); });
    EXPECT_EQ(text->GetBaseRect(),
              (TRect{10, 10, 14 + MeasureText(nullptr, font, "Tessornet_01").Cx, 10 + high}));
    // A larger font fits again only with the next text.
    InTransaction([&] {
        text->SetAutoSize(false);
        text->SetText("Tessornet_01 entrance");
    });
    // With auto-size off the longer text leaves the rectangle alone, so the right edge is still
    // the one fitted to the shorter text.
    EXPECT_EQ(text->GetBaseRect().Right, 14 + MeasureText(nullptr, font, "Tessornet_01").Cx);
    InTransaction([&] {
        text->SetAlign(taRight);
        text->SetWordBreak(twbAutomaticFirstWordBreak);
    });
    EXPECT_EQ(text->GetAlign(), taRight);
    EXPECT_EQ(text->GetWordBreak(), twbAutomaticFirstWordBreak);
    // The table is indexed by the enum value, so its entries must stay in the order of the enum.
    EXPECT_STREQ(TextWordBreakStrings[twbAutomaticFirstWordBreak], "Auto-break after first word");
}

// Linking an object makes its caption under the item; freeing the caption clears the link's; unlinking
// frees it.
TEST_F(TextAndPictureItemTest, LinkedItemsGetACaptionThatLeavesCleanly) {
    auto* owner = Add<TDIBitmap>("Door picture");
    TPhysicalDoor* door = nullptr;
    InTransaction([&] {
        door = TModelObject::CreateInStorage<TPhysicalDoor>(Storage.get(), "Tessornet_01 door");
        owner->SetLinkedObject(door);
    });
    // The cast gives null both for a missing caption and for one of another class, and the lines
    // below need a text.
    auto* caption = dynamic_cast<TDIText*>(owner->GetLink()->GetCaption());
    ASSERT_NE(caption, nullptr);
    EXPECT_EQ(caption->GetName(), "Caption");
    EXPECT_EQ(caption->GetText(), "Tessornet_01 door");
    EXPECT_EQ(caption->GetParent(), owner);
    EXPECT_EQ(owner->GetLink()->GetLinkedObjectName(), "Tessornet_01 door");
    EXPECT_EQ(
        caption->GetBaseRect(),
        TDILink::CaptionRect(owner->GetRect(), nullptr, caption->GetFont()->GetFont(), "Tessornet_01 door"));
    // The caption counts among the drawing's items although its parent is the picture: one picture
    // plus one caption.
    EXPECT_EQ(Drawing->GetItems()->GetCount(), 2);

    // The link must let go of a caption destroyed directly, or it would keep a dangling pointer.
    // The linked door stays.
    InTransaction([&] { caption->Destroy(); });
    EXPECT_EQ(owner->GetLink()->GetCaption(), nullptr);
    EXPECT_EQ(owner->GetLinkedObject(), door);
    // Naming the link makes a new caption even though the linked object has not changed. The name
    // is the link's own and may differ from the door's.
    InTransaction([&] { owner->GetLink()->SetLinkedObjectName("Main entrance"); });
    ASSERT_NE(owner->GetLink()->GetCaption(), nullptr);
    EXPECT_EQ(owner->GetLink()->GetLinkedObjectName(), "Main entrance");
    // Unlinking goes through the drawing by the object, not by the item. It takes the new caption
    // too, which brings the count back to the picture alone.
    InTransaction([&] { Drawing->UnlinkObject(door); });
    EXPECT_EQ(owner->GetLinkedObject(), nullptr);
    EXPECT_EQ(owner->GetLink()->GetCaption(), nullptr);
    EXPECT_EQ(Drawing->GetItems()->GetCount(), 1);
}

TEST(PictureLayoutTest, ProportionalAndTiledPicturesFitTheRectangle) {
    // The smaller of the two scales wins and the rest is split evenly. 30 x 30 into 100 x 50 takes
    // scale 50 / 30, giving 50 x 50 with left edge 10 + (100 - 50) / 2 = 35. In the last case the
    // bottom is the rounded top plus the rounded height, 2 + 7 = 9, where rounding the exact 8.33
    // would give 8.
    const struct {
        TRect Rect;
        TSize Picture;
        TRect Placed;
    } proportional[] = {
        {{0, 0, 200, 200}, {100, 50}, {0, 50, 200, 150}},
        {{0, 0, 200, 200}, {50, 100}, {50, 0, 150, 200}},
        {{10, 20, 110, 70}, {30, 30}, {35, 20, 85, 70}},
        // 3 x 2 into 10 x 10: scale 10 / 3, width 10, height 6.67 -> 7, top (10 - 6.67) / 2 = 1.67 -> 2.
        {{0, 0, 10, 10}, {3, 2}, {0, 2, 10, 9}},
    };
    for (const auto& c : proportional)
        EXPECT_EQ(ProportionalPictureRect(c.Rect, c.Picture), c.Placed)
            << c.Picture.Cx << "x" << c.Picture.Cy;

    using TTiles = std::vector<std::pair<TRect, TRect>>;
    // Each pair is the place in the rectangle, then the part of the picture shown there. Tiles run
    // row by row from the top left, and those at the edges are cut, not scaled: the third column
    // has 50 - 40 = 10 left and the second row 30 - 20 = 10.
    EXPECT_EQ(MosaicPictureTiles({0, 0, 50, 30}, {20, 20}), (TTiles{{{0, 0, 20, 20}, {0, 0, 20, 20}},
                                                                    {{20, 0, 40, 20}, {0, 0, 20, 20}},
                                                                    {{40, 0, 50, 20}, {0, 0, 10, 20}},
                                                                    {{0, 20, 20, 30}, {0, 0, 20, 10}},
                                                                    {{20, 20, 40, 30}, {0, 0, 20, 10}},
                                                                    {{40, 20, 50, 30}, {0, 0, 10, 10}}}));
    // A picture without width could never fill a row, so the answer is no tiles at all.
    EXPECT_TRUE(MosaicPictureTiles({0, 0, 50, 30}, {0, 20}).empty());
    EXPECT_EQ(StrToBitmapDrawingMethod("Mosaic"), bdmMosaic);
    // Names are matched with their case, and this one falls back to stretching instead of raising
    // an error.
    EXPECT_EQ(StrToBitmapDrawingMethod("mosaic"), bdmStretch);
}

// A picture of another class replaces the stored one; one of no supported class is refused and the old
// one stays; no bytes remove it.
TEST_F(TextAndPictureItemTest, PicturesAreReplacedByClass) {
    auto* picture = Add<TDIBitmap>("Logo");
    EXPECT_EQ(picture->GetPen()->GetPen().Style, psClear);
    EXPECT_EQ(picture->GetBrush()->GetBrush().Style, bsClear);
    EXPECT_EQ(picture->GetGraphic(), nullptr);
    InTransaction([&] { picture->SetGraphic(gcJPEGImage, JpegBytes); });
    // Kept for its address, which shows below that another class gets a new object and is not
    // written into the old one.
    TPersistentGraphic* jpeg = picture->GetPersistentGraphic();
    ASSERT_NE(jpeg, nullptr);
    EXPECT_EQ(jpeg->GetGraphicClassId(), gcJPEGImage);
    InTransaction([&] { picture->SetGraphic(gcPNGImage, PngBytes); });
    ASSERT_NE(picture->GetPersistentGraphic(), nullptr);
    EXPECT_NE(picture->GetPersistentGraphic(), jpeg);
    EXPECT_EQ(picture->GetGraphic()->GetGraphicClassId(), gcPNGImage);
    EXPECT_EQ(picture->GetGraphic()->GetData(), PngBytes);
    TPersistentGraphic* png = picture->GetPersistentGraphic();

    try {
        // The exception has to come out through InTransaction, and the stored picture must be the
        // same object afterwards, not an equal copy.
        InTransaction([&] { picture->SetGraphic(static_cast<TGraphicClassId>(3), PngBytes); });
        ADD_FAILURE() << "an unsupported class was taken";
    } catch (const Exception& e) {
        EXPECT_STREQ(e.what(), "Only Bitmap and JPEG graphic classes are supported");
    }
    EXPECT_EQ(picture->GetPersistentGraphic(), png);
    InTransaction([&] { picture->SetGraphic(gcPNGImage, {}); });
    EXPECT_EQ(picture->GetGraphic(), nullptr);

    // A picture field shows the photo it is painted with, else its own picture.
    auto* photo = Add<TDIBitmapField>("Photo");
    InTransaction([&] { photo->SetGraphic(gcJPEGImage, JpegBytes); });
    // Nothing has been painted with a photo here, so this covers the field's own picture.
    EXPECT_EQ(photo->GetGraphic(), photo->GetPersistentGraphic());
}
