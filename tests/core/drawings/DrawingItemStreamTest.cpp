// Drawings and their items: defaults, the item byte stream and its clipboard text (round trips, the
// classes a plan or badge takes, streams cut, mutated or lying about their lengths), copying a drawing,
// and what one workstation stores, another reads back unchanged.
#include "support/ModelFixture.h"
#include "support/RootStorageFixture.h"

#include "core/drawings/DILink.h"
#include "core/drawings/FieldProvider.h"
#include "core/drawings/Loop.h"
#include "core/drawings/MyDrawing.h"
#include "core/fields/OBField.h"
#include "core/graphics/PersistentBrush.h"
#include "core/graphics/PersistentFont.h"
#include "core/graphics/PersistentPen.h"
#include "core/personnel/Person.h"

#include <algorithm>
#include <cstring>
#include <limits>
#include <random>

using namespace kord;
using namespace kord::test;

namespace {

using TBytes = std::vector<unsigned char>;

class DrawingItemStreamTest : public RootStorageTest {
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

    static TDrawingItem* AddItem(TMyDrawing* drawing, const std::string& name, const TRect& rect) {
        auto* item = TModelObject::Create<TDrawingItem>(drawing->GetItems(), name);
        item->SetBaseRect(rect);
        return item;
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

    // A plain drawing outside the collections, with a linked item, an unlinked one and one whose link
    // holds no object.
    TMyDrawing* FilledDrawing(const std::string& name) {
        auto* drawing = TModelObject::CreateInStorage<TMyDrawing>(A->Storage, name);
        TDrawingItem* door = AddItem(drawing, "Front door", {10, 20, 110, 60});
        door->GetPen()->SetPen({3, psDash, 0x123456, pmXor});
        door->GetBrush()->SetBrush({0x00FF00, bsCross});
        door->SetLinkedObject(Fence);
        AddItem(drawing, "Desk", {-5, -5, 5, 5});
        AddItem(drawing, "Window", {200, 0, 260, 8})->CreateLink();
        return drawing;
    }

    void MakeFence() {
        A->InTransaction([&] { Fence = TModelObject::Create<TLoop>(Loops, "Tessornet_01 fence"); });
    }

    std::unique_ptr<TClient> A;
    TLoop* Fence = nullptr;
};

} // namespace

// A new drawing's defaults; a badge made by the create command's size; another workstation finds them.
TEST_F(DrawingItemStreamTest, NewDrawingsHaveTheirDefaultsAsStored) {
    A->InTransaction([&] {
        TModelObject::Create<TPlan>(Plans, "Ground floor");
        TModelObject::Create<TBadge>(Badges, "Visitor badge")->SetWidth(410);
        Badges->GetBadge(0)->SetHeight(240);
    });
    TClient b(ConnectionString());
    StartRoot(b);
    const TPlan* plan = Plans->GetPlan(0);
    EXPECT_EQ(plan->GetWidth(), 700);
    EXPECT_EQ(plan->GetHeight(), 500);
    EXPECT_EQ(plan->GetPersistentPen()->GetPen(), TPen{});
    EXPECT_EQ(TPen{}.Color, clBlack);
    EXPECT_EQ(plan->GetPersistentBrush()->GetBrush(), (TBrush{clBlack, bsSolid}));
    EXPECT_EQ(plan->GetPersistentFont()->GetFont().Size, 8);
    EXPECT_EQ(plan->GetItems()->GetCount(), 0);
    EXPECT_EQ(Badges->GetBadge(0)->GetWidth(), 410);
    EXPECT_EQ(Badges->GetBadge(0)->GetHeight(), 240);
}

// Written, read into a new drawing and written again: the same bytes, the links on the same objects.
TEST_F(DrawingItemStreamTest, ItemListsSurviveTheStream) {
    MakeFence();
    A->InTransaction([&] {
        TMyDrawing* source = FilledDrawing("Source");
        const std::vector<std::vector<TDrawingItem*>> lists = {
            {}, AllItems(source), {AllItems(source)[2], AllItems(source)[0]}};
        for (const auto& list : lists) {
            SCOPED_TRACE(list.size());
            const TBytes written = Write(list);
            auto* target = TModelObject::CreateInStorage<TMyDrawing>(A->Storage, "Target");
            const std::vector<TDrawingItem*> read = Read(written, target);
            ASSERT_EQ(read.size(), list.size());
            EXPECT_EQ(target->GetItems()->GetCount(), static_cast<int32_t>(list.size()));
            EXPECT_EQ(Write(read), written);
            for (std::size_t i = 0; i < list.size(); ++i) {
                EXPECT_EQ(read[i]->GetName(), list[i]->GetName());
                EXPECT_EQ(read[i]->GetBaseRect(), list[i]->GetBaseRect());
                EXPECT_EQ(read[i]->GetLinkedObject(), list[i]->GetLinkedObject());
                EXPECT_EQ(read[i]->GetStreamNumber(), 0);
            }
        }
        // The empty list is only its count.
        EXPECT_EQ(Write({}), (TBytes{0, 0, 0, 0}));
        EXPECT_EQ(source->FindObject(Fence), AllItems(source)[0]);
        EXPECT_EQ(source->FindObject(nullptr), nullptr);
        EXPECT_EQ(source->GetStreamItem(0), nullptr);
    });
}

// A plan and a badge take only their own kinds: plain items are skipped by their end positions and
// read as none; a stream whose first class number names no item class makes nothing.
TEST_F(DrawingItemStreamTest, DrawingsTakeOnlyTheirKinds) {
    A->InTransaction([&] {
        TMyDrawing* source = FilledDrawing("Source");
        const TBytes written = Write(AllItems(source));
        struct TCase {
            const char* Name;
            TMyDrawing* Drawing;
            bool Accepts;
        };
        const std::vector<TCase> cases = {
            {"plan", TModelObject::Create<TPlan>(Plans, "Ground floor"), false},
            {"badge", TModelObject::Create<TBadge>(Badges, "Visitor badge"), false},
            {"drawing", TModelObject::CreateInStorage<TMyDrawing>(A->Storage, "Sketch"), true},
        };
        for (const TCase& c : cases) {
            SCOPED_TRACE(c.Name);
            const std::vector<TDrawingItem*> read = Read(written, c.Drawing);
            ASSERT_EQ(read.size(), 3u);
            for (TDrawingItem* item : read)
                EXPECT_EQ(item != nullptr, c.Accepts);
            EXPECT_EQ(c.Drawing->GetItems()->GetCount(), c.Accepts ? 3 : 0);
            EXPECT_EQ(c.Drawing->AcceptDrawingItemClass(_DrawingItem), c.Accepts);
        }

        TBytes invalid = written;
        for (const int32_t typeId : {int32_t{-7}, GetTypeId(_Loop)}) {
            std::memcpy(invalid.data() + 4, &typeId, 4);
            auto* drawing = TModelObject::CreateInStorage<TMyDrawing>(A->Storage, "Sketch");
            const std::vector<TDrawingItem*> read = Read(invalid, drawing);
            EXPECT_EQ(read, std::vector<TDrawingItem*>(3, nullptr));
            EXPECT_EQ(drawing->GetItems()->GetCount(), 0);
        }
    });
}

// Streams from outside: every cut, every single-byte change and random bytes end in items or in one
// EDrawingStreamError, never in a crash or a read past the end; after an error the drawing is as before.
TEST_F(DrawingItemStreamTest, DamagedStreamsAreRefusedWhole) {
    MakeFence();
    A->InTransaction([&] {
        TMyDrawing* source = FilledDrawing("Source");
        const TBytes written = Write(AllItems(source));
        auto* target = TModelObject::CreateInStorage<TMyDrawing>(A->Storage, "Target");
        AddItem(target, "Kept", {1, 2, 3, 4});
        auto tryRead = [&](const TBytes& bytes) {
            const int32_t before = target->GetItems()->GetCount();
            try {
                const std::vector<TDrawingItem*> read = Read(bytes, target);
                for (TDrawingItem* item : read)
                    if (item) item->Destroy();
                return true;
            } catch (const EDrawingStreamError& e) {
                EXPECT_NE(std::string(e.what()).find("position"), std::string::npos);
                EXPECT_EQ(target->GetItems()->GetCount(), before);
                EXPECT_EQ(target->GetItems()->GetDrawingItem(0)->GetName(), "Kept");
                return false;
            }
        };
        for (std::size_t size = 0; size < written.size(); ++size) {
            SCOPED_TRACE(size);
            EXPECT_FALSE(tryRead(TBytes(written.begin(), written.begin() + static_cast<long>(size))));
        }
        for (std::size_t i = 0; i < written.size(); ++i)
            for (const unsigned char flip : {0x01, 0x80, 0xFF}) {
                TBytes mutated = written;
                mutated[i] ^= flip;
                tryRead(mutated);
            }
        std::mt19937 random(104);
        for (int round = 0; round < 200; ++round) {
            TBytes bytes(random() % 64);
            for (unsigned char& b : bytes)
                b = static_cast<unsigned char>(random());
            tryRead(bytes);
        }
        // A count that the remaining bytes cannot hold allocates nothing.
        TByteStream lying;
        lying.Put(std::numeric_limits<int32_t>::max());
        lying.Put(int64_t{0});
        EXPECT_EQ(lying.GetSize(), 12u);
        EXPECT_FALSE(tryRead(lying.GetBytes()));
        // A link to an object no item may show (a drawing) is refused.
        TBytes toDrawing = written;
        const int64_t fenceId = Fence->GetObjectId().Value;
        const int64_t drawingId = source->GetObjectId().Value;
        const auto* fenceBytes = reinterpret_cast<const unsigned char*>(&fenceId);
        const auto at = std::search(toDrawing.begin(), toDrawing.end(), fenceBytes, fenceBytes + 8);
        ASSERT_NE(at, toDrawing.end());
        std::memcpy(&*at, &drawingId, 8);
        EXPECT_FALSE(tryRead(toDrawing));
    });
}

TEST(DrawingClipboardText, IsAcceptedOnlyInItsExactForm) {
    const std::string marker = DrawingClipboardMarker;
    ASSERT_EQ(marker.size(), 38u);
    EXPECT_EQ(DrawingStreamToClipboardText({0x00, 0xAB, 0x7F}), marker + "00AB7F");
    struct TCase {
        std::string Text;
        bool Accepted;
        TBytes Bytes;
    };
    const std::vector<TCase> cases = {
        {marker, true, {}},          {marker + "00AB7F", true, {0x00, 0xAB, 0x7F}},
        {marker + "00A", false, {}}, {marker + "00ab", false, {}},
        {marker + "0G", false, {}},  {"{FC8C664D-3E0F-442F-B5A7-EE3E790F03C4}00", false, {}},
        {"Tessornet_01", false, {}}, {"", false, {}},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Text);
        TBytes bytes = {0xEE};
        EXPECT_EQ(DrawingStreamFromClipboardText(c.Text, bytes), c.Accepted);
        if (c.Accepted)
            EXPECT_EQ(bytes, c.Bytes);
        else
            EXPECT_EQ(bytes, TBytes{0xEE});
    }
}

// Copying a drawing duplicates its items with their links; a plan with linked items is stored and read
// back unchanged by another workstation, which also finds an item unlinked once its object is deleted.
TEST_F(DrawingItemStreamTest, AnotherWorkstationReadsLinkedItemsUnchanged) {
    MakeFence();
    TBytes stored;
    TMyDrawing* copyInA = nullptr;
    A->InTransaction([&] {
        TMyDrawing* source = FilledDrawing("Source");
        auto* plan = TModelObject::Create<TPlan>(Plans, "Ground floor");
        // A plan takes no plain items, only the door's caption, which stands alone there; copying them
        // into a plain drawing keeps them all, the caption under its door.
        auto* copy = TModelObject::CreateInStorage<TMyDrawing>(A->Storage, "Copy");
        copy->Assign(source);
        copyInA = copy;
        EXPECT_EQ(copy->GetName(), "Source");
        EXPECT_EQ(copy->GetItems()->GetCount(), 4);
        TDrawingItem* door = copy->FindObject(Fence);
        EXPECT_EQ(door->GetName(), "Front door");
        ASSERT_NE(door->GetLink()->GetCaption(), nullptr);
        EXPECT_EQ(door->GetLink()->GetCaption()->GetParent(), door);
        plan->Assign(source);
        ASSERT_EQ(plan->GetItems()->GetCount(), 1);
        EXPECT_EQ(plan->GetItems()->GetDrawingItem(0)->GetName(), "Caption");
        EXPECT_EQ(plan->GetItems()->GetDrawingItem(0)->GetParent(), nullptr);
        plan->SetName("Ground floor");
        plan->SetWidth(1200);
        stored = Write(AllItems(copy));
    });
    // Ids are final once stored.
    const TObjectId copyId = copyInA->GetObjectId();
    ASSERT_FALSE(copyId.IsTemporary());

    TClient b(ConnectionString());
    StartRoot(b);
    auto* held = dynamic_cast<TMyDrawing*>(b.Storage->GetObject(copyId));
    ASSERT_NE(held, nullptr);
    EXPECT_EQ(Plans->GetPlan(0)->GetWidth(), 1200);
    TBytes again;
    b.InTransaction([&] { again = Write(AllItems(held)); });
    EXPECT_EQ(again, stored);
    auto* fenceInB = dynamic_cast<TLoop*>(Loops->GetItemByName("Tessornet_01 fence"));
    ASSERT_NE(fenceInB, nullptr);
    EXPECT_EQ(held->FindObject(fenceInB)->GetName(), "Front door");

    // Unlinked in the deletion's transaction, in every drawing that links it; the third workstation finds
    // the items without their link.
    b.InTransaction([&] {
        UnlinkDrawingItems(fenceInB);
        fenceInB->Destroy();
    });
    TClient c(ConnectionString());
    StartRoot(c);
    auto* heldInC = dynamic_cast<TMyDrawing*>(c.Storage->GetObject(copyId));
    ASSERT_NE(heldInC, nullptr);
    ASSERT_EQ(heldInC->GetItems()->GetCount(), 3);
    for (TDrawingItem* item : AllItems(heldInC))
        EXPECT_EQ(item->GetLinkedObject(), nullptr);
    EXPECT_EQ(Loops->GetCount(), 0);
}

// Hit tests in view coordinates: handles (5 x 5 boxes) only on a selected item, the body otherwise; the
// view rectangle follows the drawing's transform and maps back into the base rectangle.
TEST_F(DrawingItemStreamTest, HitTestsFollowTheTransform) {
    A->InTransaction([&] {
        auto* drawing = TModelObject::CreateInStorage<TMyDrawing>(A->Storage, "Sketch");
        TDrawingItem* item = AddItem(drawing, "Desk", {10, 20, 110, 60});
        struct TCase {
            TPoint Point;
            bool Selected;
            TItemAreaType Area;
            int32_t Handle;
        };
        const std::vector<TCase> cases = {
            {{8, 18}, true, iatHandle, 0},   {{7, 18}, true, iatOut, -1},   {{8, 17}, true, iatOut, -1},
            {{112, 62}, true, iatHandle, 2}, {{113, 62}, true, iatOut, -1}, {{108, 18}, true, iatHandle, 1},
            {{12, 22}, false, iatItem, -1},  {{8, 18}, false, iatOut, -1},  {{60, 40}, true, iatItem, -1},
        };
        for (const TCase& c : cases) {
            SCOPED_TRACE(std::to_string(c.Point.X) + "," + std::to_string(c.Point.Y));
            int32_t handle = 7;
            EXPECT_EQ(item->TestPoint(c.Point, c.Selected, handle), c.Area);
            EXPECT_EQ(handle, c.Handle);
        }
        EXPECT_TRUE(item->TestRect({100, 50, 0, 0}));
        EXPECT_FALSE(item->TestRect({110, 20, 200, 60}));

        drawing->SetTransform({2, 0, 0, 2, 5, -5});
        EXPECT_EQ(item->GetRect(), (TRect{25, 35, 225, 115}));
        item->SetRect({45, 115, 25, 35});
        EXPECT_EQ(item->GetBaseRect(), (TRect{10, 20, 20, 60}));
    });
}

// The default field provider serves the user-defined fields: a cardholder's own value of a definition,
// the definition's own text for an object without fields, nothing for none.
TEST_F(DrawingItemStreamTest, TheDefaultFieldProviderServesTheUserDefinedFields) {
    ASSERT_NE(FieldProvider, nullptr);
    ASSERT_NE(NameField, nullptr);
    TPerson* anna = nullptr;
    MakeFence();
    A->InTransaction([&] { anna = TCardHolder::Create<TPerson>(Personnel, "Tessornet_01 Anna", nullptr); });
    EXPECT_EQ(FieldProvider->GetNameField(), NameField);
    EXPECT_EQ(FieldProvider->GetFieldName(NameField), NameField->GetName());
    EXPECT_EQ(FieldProvider->GetFieldName(nullptr), "");
    EXPECT_EQ(FieldProvider->GetFieldValue(NameField, anna), "Tessornet_01 Anna");
    EXPECT_EQ(FieldProvider->GetFieldValue(NameField, Fence), NameField->GetAsString());
    EXPECT_EQ(FieldProvider->GetFieldValue(nullptr, anna), "");
    EXPECT_EQ(FieldProvider->GetFieldValue(NameField, nullptr), "");
    TOBFieldSet* fields = FieldProvider->GetFields();
    ASSERT_EQ(fields->GetCount(), Fields->GetCount());
    EXPECT_TRUE(fields->IsContain(NameField));
    fields->Clear();
    TOBPersistent::FreeDetached(fields);
    EXPECT_GE(Fields->IndexOf(NameField), 0);
}
