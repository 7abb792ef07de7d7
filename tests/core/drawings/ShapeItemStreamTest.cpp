// Lines, walls, doors, rectangles, texts, text fields and pictures through the item byte stream and the
// database: every kind read back as written (a wall with its doors, a caption with its owner), a badge
// taking only its own kinds, damaged bodies refused whole, and what one workstation stores, another reads
// and moves unchanged; a text field whose field is deleted shows the name instead.
#include "support/ModelFixture.h"
#include "support/RootStorageFixture.h"

#include "core/drawings/DIBitmap.h"
#include "core/drawings/DILine.h"
#include "core/drawings/DILink.h"
#include "core/drawings/DIRectangle.h"
#include "core/drawings/FieldProvider.h"
#include "core/drawings/MyDrawing.h"
#include "core/fields/OBField.h"
#include "core/fields/OBStringField.h"
#include "core/graphics/PersistentFont.h"
#include "core/graphics/PersistentGraphic.h"
#include "core/hardware/PhysicalDoor.h"
#include "core/model/ModelUtils.h"
#include "core/personnel/Person.h"

#include <cstring>

using namespace kord;
using namespace kord::test;

namespace {

using TBytes = std::vector<unsigned char>;

const std::vector<uint8_t> PngBytes = {0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A, 0, 0, 0, 13};

class ShapeItemStreamTest : public RootStorageTest {
protected:
    void SetUp() override {
        RootStorageTest::SetUp();
        if (IsSkipped() || HasFatalFailure()) return;
        A = std::make_unique<TClient>(ConnectionString());
        StartRoot(*A);
    }
    void TearDown() override {
        A.reset();
        RootStorageTest::TearDown();
    }

    static std::vector<TDrawingItem*> AllItems(const TMyDrawing* drawing) {
        std::vector<TDrawingItem*> items;
        for (int32_t i = 0; i < drawing->GetItems()->GetCount(); ++i)
            items.push_back(drawing->GetItems()->GetDrawingItem(i));
        return items;
    }

    static TBytes Write(const std::vector<TDrawingItem*>& items) {
        TByteStream stream;
        TMyDrawing::PutItemsToByteStream(items, stream);
        return stream.GetBytes();
    }

    static std::vector<TDrawingItem*> Read(const TBytes& bytes, TMyDrawing* drawing) {
        TByteStream stream(bytes.data(), bytes.size());
        return TMyDrawing::GetItemsFromByteStream(stream, *drawing);
    }

    template <class T>
    static T* AddLine(TMyDrawing* drawing, const std::string& name, const TPoint& start,
                      const TPoint& finish) {
        auto* item = TModelObject::Create<T>(drawing->GetItems(), name);
        item->SetStart(start);
        item->SetFinish(finish);
        return item;
    }

    template <class T>
    static T* Add(TMyDrawing* drawing, const std::string& name, const TRect& rect) {
        auto* item = TModelObject::Create<T>(drawing->GetItems(), name);
        item->SetBaseRect(rect);
        return item;
    }

    // A wall with two doors, the first linked to a physical door and captioned; a line, a turned
    // rectangle, a right-aligned text, a text field on the given field, a picture and a picture field.
    void Fill(TMyDrawing* drawing, TOBField* field) {
        auto* wall = AddLine<TDIWall>(drawing, "Wall", {0, 0}, {400, 0});
        wall->SetThickness(6);
        auto* front = AddLine<TDIAperture>(drawing, "Line", {100, 2}, {150, 2});
        front->SetApertureType(atDoor);
        front->SetLinkedObject(Door);
        auto* back = AddLine<TDIAperture>(drawing, "Line", {300, 0}, {340, 0});
        back->SetApertureType(atWindow);
        AddLine<TDILine>(drawing, "Line", {0, 50}, {80, 90});
        Add<TDIRectangle>(drawing, "Rectangle", {5, 5, 50, 40})->SetRotateAngle(90);
        auto* text = Add<TDIText>(drawing, "Text", {10, 100, 200, 130});
        text->SetText("Tessornet_01 entrance");
        text->SetAlign(taRight);
        text->SetWordBreak(twbSinleLine);
        TFont font = text->GetFont()->GetFont();
        font.Size = 14;
        text->GetFont()->SetFont(font);
        Add<TDITextField>(drawing, "Text field", {10, 140, 200, 160})->SetField(field);
        auto* picture = Add<TDIBitmap>(drawing, "Picture", {0, 200, 100, 250});
        picture->SetGraphic(gcPNGImage, PngBytes);
        picture->SetDrawingMethod(bdmMosaic);
        Add<TDIBitmapField>(drawing, "Photo", {100, 200, 150, 250});
    }

    // The wall with its two doors in order, on it at their places, the first with its caption.
    static void ExpectWallWithDoors(const TMyDrawing* drawing, const TModelObject* door) {
        const std::vector<TDrawingItem*> items = AllItems(drawing);
        ASSERT_GE(items.size(), 4u);
        auto* wall = dynamic_cast<TDIWall*>(items[0]);
        ASSERT_NE(wall, nullptr);
        EXPECT_EQ(wall->GetThickness(), 6);
        ASSERT_EQ(wall->GetApertures()->GetCount(), 2);
        TDIAperture* front = wall->GetApertures()->GetDIAperture(0);
        TDIAperture* back = wall->GetApertures()->GetDIAperture(1);
        ASSERT_NE(front, nullptr);
        ASSERT_NE(back, nullptr);
        EXPECT_EQ(front->GetWall(), wall);
        EXPECT_EQ(back->GetWall(), wall);
        EXPECT_EQ(front->GetStart(), (TPoint{100, 0}));
        EXPECT_EQ(front->GetStartRatio(), 16384);
        EXPECT_EQ(back->GetFinishRatio(), 55706);
        EXPECT_EQ(front->GetApertureType(), atDoor);
        EXPECT_EQ(back->GetApertureType(), atWindow);
        EXPECT_EQ(front->GetLinkedObject(), door);
        ASSERT_NE(front->GetLink()->GetCaption(), nullptr);
        EXPECT_EQ(front->GetLink()->GetCaption()->GetParent(), front);
        EXPECT_EQ(front->GetLink()->GetLinkedObjectName(), "Tessornet_01 door");
    }

    void MakeDoor() {
        A->InTransaction([&] { Door = TModelObject::Create<TPhysicalDoor>(Doors, "Tessornet_01 door"); });
    }

    std::unique_ptr<TClient> A;
    TPhysicalDoor* Door = nullptr;
};

} // namespace

// Written, read into a new drawing and written again: the same bytes and the same items; a badge takes
// all but the wall and its doors, the caption left without owner; a plan refuses the two field kinds.
TEST_F(ShapeItemStreamTest, EveryKindSurvivesTheStream) {
    MakeDoor();
    A->InTransaction([&] {
        auto* source = TModelObject::CreateInStorage<TMyDrawing>(A->Storage, "Source");
        Fill(source, NameField);
        const TBytes written = Write(AllItems(source));
        auto* copy = TModelObject::CreateInStorage<TMyDrawing>(A->Storage, "Copy");
        const std::vector<TDrawingItem*> read = Read(written, copy);
        ASSERT_EQ(read.size(), AllItems(source).size());
        EXPECT_EQ(Write(read), written);
        ExpectWallWithDoors(copy, Door);
        for (std::size_t i = 0; i < read.size(); ++i) {
            EXPECT_EQ(read[i]->GetClassId(), AllItems(source)[i]->GetClassId());
            EXPECT_EQ(read[i]->GetBaseRect(), AllItems(source)[i]->GetBaseRect());
        }
        auto* rectangle = dynamic_cast<TDIRectangle*>(read[5]);
        ASSERT_NE(rectangle, nullptr);
        EXPECT_EQ(rectangle->GetRotateAngle(), 90);
        auto* text = dynamic_cast<TDIText*>(read[6]);
        ASSERT_NE(text, nullptr);
        EXPECT_EQ(text->GetText(), "Tessornet_01 entrance");
        EXPECT_EQ(text->GetAlign(), taRight);
        EXPECT_EQ(text->GetWordBreak(), twbSinleLine);
        EXPECT_EQ(text->GetFont()->GetFont().Size, 14);
        auto* field = dynamic_cast<TDITextField*>(read[7]);
        ASSERT_NE(field, nullptr);
        EXPECT_EQ(field->GetField(), NameField);
        auto* picture = dynamic_cast<TDIBitmap*>(read[8]);
        ASSERT_NE(picture, nullptr);
        ASSERT_NE(picture->GetGraphic(), nullptr);
        EXPECT_EQ(picture->GetGraphic()->GetGraphicClassId(), gcPNGImage);
        EXPECT_EQ(picture->GetGraphic()->GetData(), PngBytes);
        EXPECT_EQ(picture->GetDrawingMethod(), bdmMosaic);

        struct TCase {
            const char* Name;
            TMyDrawing* Drawing;
            std::vector<bool> Taken;
        };
        // wall, door, window (moved next to the door), caption, line, rectangle, text, text field, picture,
        // photo
        const std::vector<TCase> cases = {
            {"badge",
             TModelObject::Create<TBadge>(Badges, "Visitor badge"),
             {false, false, false, true, true, true, true, true, true, true}},
            {"plan",
             TModelObject::Create<TPlan>(Plans, "Ground floor"),
             {true, true, true, true, true, true, true, false, true, false}},
        };
        for (const TCase& c : cases) {
            SCOPED_TRACE(c.Name);
            const std::vector<TDrawingItem*> taken = Read(written, c.Drawing);
            ASSERT_EQ(taken.size(), c.Taken.size());
            for (std::size_t i = 0; i < taken.size(); ++i)
                EXPECT_EQ(taken[i] != nullptr, c.Taken[i]) << i;
        }
        EXPECT_EQ(AllItems(Badges->GetBadge(0)).front()->GetName(), "Caption");
        EXPECT_EQ(AllItems(Badges->GetBadge(0)).front()->GetParent(), nullptr);
        ExpectWallWithDoors(Plans->GetPlan(0), Door);
    });
}

// Every cut of the stream and bodies with values out of their range are refused with the stream error,
// the drawing left as it was.
TEST_F(ShapeItemStreamTest, DamagedBodiesAreRefusedWhole) {
    MakeDoor();
    A->InTransaction([&] {
        auto* source = TModelObject::CreateInStorage<TMyDrawing>(A->Storage, "Source");
        Fill(source, NameField);
        auto* target = TModelObject::CreateInStorage<TMyDrawing>(A->Storage, "Target");
        AddLine<TDILine>(target, "Kept", {1, 2}, {3, 4});
        auto refused = [&](const TBytes& bytes) {
            try {
                for (TDrawingItem* item : Read(bytes, target))
                    if (item) item->Destroy();
                return false;
            } catch (const EDrawingStreamError&) {
                EXPECT_EQ(target->GetItems()->GetCount(), 1);
                EXPECT_EQ(target->GetItems()->GetDrawingItem(0)->GetName(), "Kept");
                return true;
            }
        };
        const TBytes written = Write(AllItems(source));
        for (std::size_t size = 0; size < written.size(); ++size)
            EXPECT_TRUE(refused(TBytes(written.begin(), written.begin() + static_cast<long>(size)))) << size;

        // One item alone; its body ends the stream, so its last fields are counted from the end.
        const std::vector<TDrawingItem*> items = AllItems(source);
        auto patched = [&](TDrawingItem* item, std::size_t fromEnd, const void* value, std::size_t size) {
            TBytes bytes = Write({item});
            std::memcpy(bytes.data() + bytes.size() - fromEnd, value, size);
            return bytes;
        };
        const int32_t seven = 7, huge = 1000000;
        const int64_t doorId = Door->GetObjectId().Value;
        const struct {
            const char* Name;
            TBytes Bytes;
        } cases[] = {
            {"aperture type", patched(items[1], 4, &seven, 4)},
            {"wall's aperture count", patched(items[0], 4 + 8, &huge, 4)},
            {"word break mode", patched(items[6], 4, &seven, 4)},
            {"alignment", patched(items[6], 8, &seven, 4)},
            {"text field on a door", patched(items[7], 8, &doorId, 8)},
            {"drawing method", patched(items[9], 1 + 4, &seven, 4)},
            {"picture class", patched(items[8], 4 + 4 + PngBytes.size(), &seven, 4)},
        };
        for (const auto& c : cases)
            EXPECT_TRUE(refused(c.Bytes)) << c.Name;
        // The unpatched single items are taken.
        for (TDrawingItem* item : {items[0], items[1], items[6], items[7], items[8]})
            EXPECT_FALSE(refused(Write({item}))) << item->GetName();
    });
}

// A plan with a wall and its doors and a badge with a text field are stored; another workstation reads
// them unchanged, its text field showing the name in edit mode and the cardholder's otherwise, and its
// doors following the wall it moves; once the shown field is deleted, a third finds the name field.
TEST_F(ShapeItemStreamTest, AnotherWorkstationReadsAndMovesThemUnchanged) {
    MakeDoor();
    TBytes stored;
    A->InTransaction([&] {
        TCardHolder::Create<TPerson>(Personnel, "Tessornet_01 Anna", nullptr);
        auto* phone = TModelObject::Create<TOBStringField>(Fields, "Phone");
        Fill(TModelObject::Create<TPlan>(Plans, "Ground floor"), NameField);
        auto* badge = TModelObject::Create<TBadge>(Badges, "Visitor badge");
        Add<TDITextField>(badge, "Text field", {0, 0, 100, 20})->SetField(phone);
        Add<TDITextField>(badge, "Name", {0, 20, 100, 40})->SetField(NameField);
        stored = Write(AllItems(Plans->GetPlan(0)));
    });

    TClient b(ConnectionString());
    StartRoot(b);
    TPlan* plan = Plans->GetPlan(0);
    auto* door = dynamic_cast<TPhysicalDoor*>(Doors->GetItemByName("Tessornet_01 door"));
    ExpectWallWithDoors(plan, door);
    TBytes again;
    b.InTransaction([&] { again = Write(AllItems(plan)); });
    EXPECT_EQ(again, stored);

    TBadge* badge = Badges->GetBadge(0);
    auto* name = dynamic_cast<TDITextField*>(badge->GetItems()->GetDrawingItem(1));
    ASSERT_NE(name, nullptr);
    auto* anna = dynamic_cast<TModelObject*>(Personnel->GetItemByName("Tessornet_01 Anna"));
    const struct {
        bool EditMode;
        TModelObject* Object;
        std::string Text;
    } shown[] = {
        {true, anna, "[" + NameField->GetName() + "]"},
        {false, nullptr, "[" + NameField->GetName() + "]"},
        {false, anna, "Tessornet_01 Anna"},
    };
    for (const auto& c : shown) {
        TPaintContext context;
        context.EditMode = c.EditMode;
        context.LinkedObject = c.Object;
        badge->PaintTo(context);
        EXPECT_EQ(name->GetText(), c.Text);
    }

    auto* wall = dynamic_cast<TDIWall*>(plan->GetItems()->GetDrawingItem(0));
    ASSERT_NE(wall, nullptr);
    auto* phone = dynamic_cast<TOBField*>(Fields->GetItemByName("Phone"));
    ASSERT_NE(phone, nullptr);
    b.InTransaction([&] {
        wall->SetFinish({0, 400});
        UnlinkDrawingItems(phone);
        phone->Destroy();
    });
    const TDIAperture* front = wall->GetApertures()->GetDIAperture(0);
    EXPECT_EQ(front->GetStart(), (TPoint{0, 100}));
    EXPECT_EQ(front->GetFinish(), (TPoint{0, 150}));

    TClient c(ConnectionString());
    StartRoot(c);
    auto* shownField = dynamic_cast<TDITextField*>(Badges->GetBadge(0)->GetItems()->GetDrawingItem(0));
    ASSERT_NE(shownField, nullptr);
    EXPECT_EQ(shownField->GetField(), NameField);
    const auto* wallInC = dynamic_cast<TDIWall*>(Plans->GetPlan(0)->GetItems()->GetDrawingItem(0));
    ASSERT_NE(wallInC, nullptr);
    ASSERT_EQ(wallInC->GetApertures()->GetCount(), 2);
    EXPECT_EQ(wallInC->GetApertures()->GetDIAperture(1)->GetFinish(), (TPoint{0, 340}));
}
