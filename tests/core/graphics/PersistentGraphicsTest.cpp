// Persisted pens, brushes, fonts, rectangles and pictures: their byte-stream forms, how the live value
// and the stored fields follow each other, the checks of picture bytes, and what one workstation
// stores or changes, another finds.
#include "support/TestClient.h"

#include "core/graphics/PersistentBitmap.h"
#include "core/graphics/PersistentBrush.h"
#include "core/graphics/PersistentFont.h"
#include "core/graphics/PersistentFontSet.h"
#include "core/graphics/PersistentGraphic.h"
#include "core/graphics/PersistentPen.h"
#include "core/graphics/PersistentRect.h"

#include <atomic>
#include <functional>

using namespace kord;
using namespace kord::test;

namespace {

// Just the first 16 bytes of a PNG file, with no image behind them. The tests below expect these
// bytes to be accepted, so they must not be used where a picture is really decoded.
std::vector<uint8_t> PngBytes() {
    return {0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A, 0, 0, 0, 13, 'I', 'H', 'D', 'R'};
}
std::vector<uint8_t> JpegBytes() {
    return {0xFF, 0xD8, 0xFF, 0xE0, 0, 16, 'J', 'F', 'I', 'F', 0};
}
// 30 bytes, all zero but the first two. The length matters as well as the letters: the two letters
// alone are refused in PictureBytesMustMatchTheirClass.
std::vector<uint8_t> BmpBytes() {
    std::vector<uint8_t> bytes(30);
    bytes[0] = 'B';
    bytes[1] = 'M';
    return bytes;
}

// Counts the window notifier's announcements of one object.
class TAnnouncements : public IWindowNotificationHandler {
public:
    explicit TAnnouncements(TObject* object) {
        WindowNotifier().RegisterEvent(AllNotificationsMask, object, this);
    }
    // The notifier was given a plain pointer to this handler, so it has to be withdrawn before the
    // handler is gone.
    ~TAnnouncements() override { WindowNotifier().UnregisterEvent(this); }
    void Notification(TObject* sender, TNotificationMessage kind, TObject* object) override {
        // A change counts only when the object itself sent it. A destruction is counted without
        // looking at the sender, relying on the registration having been made for this one object.
        if (kind == nmChanged && sender == object) ++Changed;
        if (kind == nmDestroyed) ++Destroyed;
    }
    // Atomic, so that a count can be read while a notification arrives on another thread.
    std::atomic<int> Changed{0};
    std::atomic<int> Destroyed{0};
};

class PersistentGraphicsTest : public StorageTest {
protected:
    void SetUp() override {
        StorageTest::SetUp();
        // A skip or fatal failure in the base SetUp ends only that function, not this one. Without
        // this check the client would be created although the storage is not ready.
        if (IsSkipped() || HasFatalFailure()) return;
        A = std::make_unique<TClient>(ConnectionString());
    }
    void TearDown() override {
        // The client goes before the base fixture is torn down, the reverse of the order in SetUp.
        A.reset();
        StorageTest::TearDown();
    }
    std::unique_ptr<TClient> A;
};

} // namespace

// Each class written to a byte stream and read into a new object gives the same stream and value; the
// pen's form is laid out field by field as drawings copy it.
TEST_F(PersistentGraphicsTest, EachClassSurvivesItsByteStream) {
    // Make returns either an object with distinctive values or one left at its defaults. Put and
    // Get take the common base class, so one loop can drive classes whose stream methods are
    // reached through their own types.
    struct TCase {
        const char* Name;
        std::function<TOBPersistent*(TOBStorage*, bool filled)> Make;
        std::function<void(TOBPersistent&, TByteStreamAbstract&)> Put;
        std::function<void(TOBPersistent&, TByteStreamAbstract&)> Get;
    };
    // The argument carries only a type. For a TPersistentPen* the cast target becomes
    // TPersistentPen&, and the null pointer passed in the table is never dereferenced. Casting a
    // reference means that a Put paired with the wrong class throws std::bad_cast instead of going
    // on.
    auto put = [](auto* typed) {
        return [](TOBPersistent& object, TByteStreamAbstract& stream) {
            dynamic_cast<std::remove_pointer_t<decltype(typed)>&>(object).PutToByteStream(stream);
        };
    };
    auto get = [](auto* typed) {
        return [](TOBPersistent& object, TByteStreamAbstract& stream) {
            dynamic_cast<std::remove_pointer_t<decltype(typed)>&>(object).GetFromByteStream(stream);
        };
    };
    const std::vector<TCase> cases = {
        {"pen",
         [](TOBStorage* s, bool filled) {
             auto* pen = TPersistentPen::Create(s);
             if (filled) pen->SetPen({3, psDashDot, 0x123456, pmXor});
             return pen;
         },
         put(static_cast<TPersistentPen*>(nullptr)), get(static_cast<TPersistentPen*>(nullptr))},
        {"brush",
         [](TOBStorage* s, bool filled) {
             auto* brush = TPersistentBrush::Create(s);
             if (filled) brush->SetBrush({0x00FF00, bsCross});
             return brush;
         },
         put(static_cast<TPersistentBrush*>(nullptr)), get(static_cast<TPersistentBrush*>(nullptr))},
        {"font",
         [](TOBStorage* s, bool filled) {
             auto* font = TPersistentFont::Create(s);
             // The name ends in a character of two UTF-8 bytes, so the round trip covers a text
             // whose byte count is larger than its character count.
             if (filled) font->SetFont({0x0000FF, "Tessornet Sans \xC3\xA9", 14, TFontStyles(0b0101)});
             return font;
         },
         put(static_cast<TPersistentFont*>(nullptr)), get(static_cast<TPersistentFont*>(nullptr))},
        {"rectangle",
         [](TOBStorage* s, bool filled) {
             auto* rect = TPersistentRect::Create(s);
             // The negative edge shows that the sign survives the stream.
             if (filled) rect->SetRect({-5, 10, 200, 300});
             return rect;
         },
         put(static_cast<TPersistentRect*>(nullptr)), get(static_cast<TPersistentRect*>(nullptr))},
        {"bitmap",
         [](TOBStorage* s, bool filled) {
             auto* bitmap = TPersistentBitmap::Create(s);
             if (filled) bitmap->SetData(BmpBytes());
             return bitmap;
         },
         put(static_cast<TPersistentBitmap*>(nullptr)), get(static_cast<TPersistentBitmap*>(nullptr))},
        {"graphic",
         [](TOBStorage* s, bool filled) {
             // Class and bytes are both given at creation. The unfilled target starts as an empty
             // bitmap, so reading has to replace its class as well as its data.
             return TPersistentGraphic::Create(s, filled ? gcPNGImage : gcBitmap,
                                               filled ? PngBytes() : std::vector<uint8_t>{});
         },
         put(static_cast<TPersistentGraphic*>(nullptr)), get(static_cast<TPersistentGraphic*>(nullptr))},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Name);
        A->InTransaction([&] {
            TOBPersistent* source = c.Make(A->Storage, true);
            // The target starts unfilled, so a value that reading leaves out cannot be there by
            // chance.
            TOBPersistent* target = c.Make(A->Storage, false);
            TByteStream written;
            c.Put(*source, written);
            // Writing leaves the position at the end, and reading starts from the current
            // position.
            written.SetPosition(0);
            c.Get(*target, written);
            // Reading must use up exactly what was written. A form that read too little or too
            // much would put whatever follows it in a longer stream out of step.
            EXPECT_EQ(written.GetPosition(), written.GetSize());
            TByteStream again;
            c.Put(*target, again);
            EXPECT_EQ(again.GetBytes(), written.GetBytes());
        });
    }

    A->InTransaction([&] {
        auto* pen = TPersistentPen::Create(A->Storage);
        pen->SetPen({3, psDashDot, 0x123456, pmXor});
        TByteStream stream;
        pen->PutToByteStream(stream);
        // The expected form is built by hand, as four 32-bit integers or 16 bytes. The round trip
        // above would not notice two fields exchanged in both writing and reading, but this
        // comparison does.
        TByteStream expected;
        expected.Put(int32_t{3});
        expected.Put(int32_t{psDashDot});
        expected.Put(int32_t{0x123456});
        expected.Put(int32_t{pmXor});
        EXPECT_EQ(stream.GetBytes(), expected.GetBytes());

        auto* font = TPersistentFont::Create(A->Storage);
        TByteStream cut;
        font->SetName("Tessornet_01");
        font->PutToByteStream(cut);
        // One byte is missing at the end, where the four-byte style number stands, so three of its
        // bytes are left. Reading must throw rather than accept a partial number.
        TByteStream shorter(cut.GetBytes().data(), cut.GetSize() - 1);
        auto* other = TPersistentFont::Create(A->Storage);
        EXPECT_THROW(other->GetFromByteStream(shorter), EByteStreamError);
    });
}

// What the live value and the fields make of odd values: a clear brush keeps its colour; font styles
// keep four bits; pen and brush styles seven.
TEST_F(PersistentGraphicsTest, LiveValuesFollowTheirRules) {
    A->InTransaction([&] {
        auto* brush = TPersistentBrush::Create(A->Storage);
        brush->SetBrush({0x0000FF, bsSolid});
        TByteStream stream;
        stream.Put(int32_t{0xFF0000});
        stream.Put(int32_t{bsClear});
        stream.SetPosition(0);
        brush->GetFromByteStream(stream);
        EXPECT_EQ(brush->GetBrush().Style, bsClear);
        // The stream offered 0xFF0000 together with bsClear. The expected 0x0000FF is the colour
        // set before, so the colour read with a clear style did not reach the live brush.
        EXPECT_EQ(brush->GetBrush().Color, 0x0000FF);

        auto* font = TPersistentFont::Create(A->Storage);
        // Only the low four bits count: 0xFF becomes 15, 16 has none of them and becomes 0, and 1
        // | 8 stays 9.
        for (const auto& [stored, expected] :
             std::vector<std::pair<int32_t, unsigned long>>{{15, 15}, {0xFF, 15}, {16, 0}, {1 | 8, 9}}) {
            TByteStream form;
            // A font's form is its colour, name, size and styles, in this order; the styles come
            // last.
            form.Put(int32_t{0});
            form.Put(std::string_view("Tessornet Sans"));
            form.Put(int32_t{10});
            form.Put(stored);
            form.SetPosition(0);
            font->GetFromByteStream(form);
            EXPECT_EQ(font->GetFont().Style.to_ulong(), expected) << stored;
            TByteStream back;
            font->PutToByteStream(back);
            // The styles are the last four bytes, so stepping back by 4 reads just them. The
            // number written back is the reduced one: after 0xFF was read, 15 is stored.
            back.SetPosition(back.GetSize() - 4);
            int32_t bits = 0;
            back.Get(bits);
            EXPECT_EQ(bits, static_cast<int32_t>(expected)) << stored;
        }
        const TFontStyles all = IntegerToFontStyles(15);
        EXPECT_TRUE(all[fsBold] && all[fsItalic] && all[fsUnderline] && all[fsStrikeOut]);

        auto* pen = TPersistentPen::Create(A->Storage);
        // 0x80 is the first bit above the seven that are kept, so it drops out and psDot remains.
        pen->SetStyle(0x80 | psDot);
        EXPECT_EQ(pen->GetPen().Style, psDot);
    });
}

// A rectangle set to what it is announces nothing; a change is announced once and called back once; a
// picture given no bytes is not assigned; the live path announces every change.
TEST_F(PersistentGraphicsTest, ChangesAreAnnouncedOnlyWhenSomethingChanged) {
    TPersistentRect* rect = nullptr;
    TPersistentGraphic* picture = nullptr;
    A->InTransaction([&] {
        rect = TPersistentRect::Create(A->Storage);
        rect->SetRect({1, 2, 3, 4});
        picture = TPersistentGraphic::Create(A->Storage, gcJPEGImage, JpegBytes());
    });
    // Registered after the first transaction, so that creating the rectangle and giving it its
    // first value are not counted.
    TAnnouncements announcements(rect);
    int calls = 0;
    rect->SetOnChange([&](TPersistentRect&) { ++calls; });
    A->InTransaction([&] { rect->SetRect({1, 2, 3, 4}); });
    EXPECT_EQ(announcements.Changed, 0);
    EXPECT_EQ(calls, 0);
    // A single edge goes from 4 to 5, which is enough to count as a change, and the transaction
    // yields one announcement and one callback.
    A->InTransaction([&] { rect->SetRect({1, 2, 3, 5}); });
    EXPECT_EQ(announcements.Changed, 1);
    EXPECT_EQ(calls, 1);

    EXPECT_TRUE(picture->GetIsAssigned());
    A->InTransaction([&] { picture->SetData({}); });
    EXPECT_FALSE(picture->GetIsAssigned());
    A->InTransaction([&] {
        TByteStream empty;
        // A form with a class and a byte count of 0 is complete without any bytes. The class is
        // taken over even so: the picture was a JPEG and becomes a PNG class, while it stays
        // unassigned.
        empty.Put(int32_t{gcPNGImage});
        empty.Put(int32_t{0});
        empty.SetPosition(0);
        picture->GetFromByteStream(empty);
    });
    EXPECT_FALSE(picture->GetIsAssigned());
    EXPECT_EQ(picture->GetGraphicClassId(), gcPNGImage);

    A->InTransaction([&] { rect->Destroy(); });
    EXPECT_EQ(announcements.Destroyed, 1);
}

// Picture bytes must be a picture of their class, and the class one of the three; a refused picture
// changes nothing.
TEST_F(PersistentGraphicsTest, PictureBytesMustMatchTheirClass) {
    struct TCase {
        // A wide integer rather than the enumeration, so that the table can hold 3 and -1, which
        // are no graphic classes.
        int64_t GraphicClass;
        std::vector<uint8_t> Bytes;
        bool Accepted;
    };
    // The two-byte bitmap begins correctly but is too short. No bytes at all are accepted for a
    // PNG, yet refused with class -1, so the class is checked even when there is nothing to
    // compare with it.
    const std::vector<TCase> cases = {
        {gcPNGImage, PngBytes(), true},   {gcJPEGImage, JpegBytes(), true}, {gcBitmap, BmpBytes(), true},
        {gcPNGImage, JpegBytes(), false}, {gcJPEGImage, PngBytes(), false}, {gcBitmap, {'B', 'M'}, false},
        {gcPNGImage, {}, true},           {3, PngBytes(), false},           {-1, {}, false},
    };
    A->InTransaction([&] {
        auto* picture = TPersistentGraphic::Create(A->Storage, gcJPEGImage, JpegBytes());
        for (const TCase& c : cases) {
            SCOPED_TRACE(std::to_string(c.GraphicClass) + " with " + std::to_string(c.Bytes.size()) +
                         " bytes");
            TByteStream stream;
            stream.Put(static_cast<int32_t>(c.GraphicClass));
            stream.Put(static_cast<int32_t>(c.Bytes.size()));
            // For an empty vector data() may be null, so nothing is added and the form ends after
            // its zero count.
            if (!c.Bytes.empty()) stream.SetData(c.Bytes.data(), c.Bytes.size());
            stream.SetPosition(0);
            // The auto makes a copy, so the comparison after a refusal is with the old bytes even
            // if GetData returns a reference.
            const auto before = picture->GetData();
            if (c.Accepted) {
                EXPECT_NO_THROW(picture->GetFromByteStream(stream));
                EXPECT_EQ(picture->GetData(), c.Bytes);
                // Puts the JPEG back, so that each case starts from the same picture and the
                // refusal branch can expect gcJPEGImage.
                picture->SetGraphic(gcJPEGImage, JpegBytes());
            } else {
                EXPECT_THROW(picture->GetFromByteStream(stream), Exception);
                // The stream brings the class before the bytes, so a reader that stored the class
                // at once would fail here. Both have to be checked before either is changed.
                EXPECT_EQ(picture->GetData(), before);
                EXPECT_EQ(picture->GetGraphicClassId(), gcJPEGImage);
            }
        }
        // Written out as try and catch because the text of the exception is compared too.
        // ADD_FAILURE records the failure without throwing, so it cannot end up in the handler.
        try {
            TPersistentGraphic::Create(A->Storage, static_cast<TGraphicClassId>(3));
            ADD_FAILURE() << "class 3 accepted";
        } catch (const Exception& e) {
            EXPECT_STREQ(e.what(), "Only Bitmap and JPEG graphic classes are supported");
        }
        // SetData leaves the class as it is, so a JPEG picture refuses PNG bytes rather than
        // turning into a PNG. SetGraphic is the call that takes both together.
        EXPECT_THROW(picture->SetData(PngBytes()), Exception);
        EXPECT_EQ(picture->GetData(), JpegBytes());
        auto* bitmap = TPersistentBitmap::Create(A->Storage);
        EXPECT_THROW(bitmap->SetData(PngBytes()), Exception);
        EXPECT_FALSE(bitmap->GetIsAssigned());
    });
}

// What one workstation stores, another reads; a font changed by one reaches the other's live font and
// its owner's callback.
TEST_F(PersistentGraphicsTest, AnotherWorkstationFindsAndFollowsThem) {
    // These are A's objects. Below they tell LoadIn which object to find, and the values compared
    // are those of b's own counterparts.
    TPersistentPen* pen = nullptr;
    TPersistentBrush* brush = nullptr;
    TPersistentBrush* clear = nullptr;
    TPersistentFontSet* fonts = nullptr;
    TPersistentRect* rect = nullptr;
    TPersistentGraphic* picture = nullptr;
    TPersistentBitmap* bitmap = nullptr;
    A->InTransaction([&] {
        pen = TPersistentPen::Create(A->Storage);
        pen->SetPen({2, psDash, 0x102030, pmNotXor});
        brush = TPersistentBrush::Create(A->Storage);
        brush->SetBrush({0x405060, bsCross});
        clear = TPersistentBrush::Create(A->Storage);
        clear->SetBrush({0x405060, bsClear});
        fonts = TPersistentFontSet::Create(A->Storage);
        auto* font = TPersistentFont::Create(A->Storage);
        font->SetFont({0x708090, "Tessornet Mono", 11, IntegerToFontStyles(3)});
        fonts->Add(font);
        rect = TPersistentRect::Create(A->Storage);
        rect->SetRect({10, 20, 30, 40});
        picture = TPersistentGraphic::Create(A->Storage, gcPNGImage, PngBytes());
        bitmap = TPersistentBitmap::Create(A->Storage);
        bitmap->SetData(BmpBytes());
    });

    // Connected only after A's transaction has ended, so b has to read the objects from the
    // database and cannot have received them as changes.
    TClient b(ConnectionString());
    TPersistentFont* font = nullptr;
    std::atomic<int> calls{0};
    {
        // Covers the reads from b's storage and the installing of the callback. The block gives
        // the lock up before A makes its change, which b has yet to take in.
        std::lock_guard lock(*b.Storage);
        EXPECT_EQ(b.LoadIn(pen)->GetPen(), (TPen{2, psDash, 0x102030, pmNotXor}));
        EXPECT_EQ(b.LoadIn(brush)->GetBrush(), (TBrush{0x405060, bsCross}));
        // A clear brush read from the database stays clear with the colour of a new live brush.
        EXPECT_EQ(b.LoadIn(clear)->GetBrush(), (TBrush{TBrush().Color, bsClear}));
        EXPECT_EQ(b.LoadIn(rect)->GetRect(), (TRect{10, 20, 30, 40}));
        EXPECT_EQ(b.LoadIn(picture)->GetGraphicClassId(), gcPNGImage);
        EXPECT_EQ(b.LoadIn(picture)->GetData(), PngBytes());
        EXPECT_EQ(b.LoadIn(bitmap)->GetData(), BmpBytes());
        TPersistentFontSet* theirFonts = b.LoadIn(fonts);
        // An assertion, because GetFont(0) below needs a font to be there.
        ASSERT_EQ(theirFonts->GetCount(), 1);
        font = theirFonts->GetFont(0);
        EXPECT_EQ(font->GetFont(), (TFont{0x708090, "Tessornet Mono", 11, IntegerToFontStyles(3)}));
        font->SetOnChange([&](TPersistentFont&) { ++calls; });
    }

    A->InTransaction([&] {
        fonts->GetFont(0)->SetFont({0x111111, "Tessornet Serif", 12, IntegerToFontStyles(8)});
    });
    // The change reaches b some time after A's transaction, so the test waits for it. Comparing
    // the whole font keeps the wait going until all of its values have arrived.
    EXPECT_TRUE(WaitInStorage(*b.Storage, [&] {
        return font->GetFont() == TFont{0x111111, "Tessornet Serif", 12, IntegerToFontStyles(8)};
    }));
    // More than zero rather than exactly one: how many callbacks a single font change causes on
    // the other workstation is left open.
    EXPECT_GT(calls, 0);
}
