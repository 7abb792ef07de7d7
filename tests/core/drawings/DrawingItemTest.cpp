// Drawing items under the mouse and the operator's hand: the odd-even polygon hit test, hit areas of
// other shapes, dragging the body and the handles (also through a zoomed view), the cursors, the order
// rules (children directly above their parent, floors at the bottom) and where a caption goes.
#include "support/MemoryStorageFixture.h"
#include "support/TestDrawingItems.h"

#include "core/drawings/DILink.h"
#include "core/drawings/MyDrawing.h"
#include "core/graphics/Canvas.h"

using namespace kord;
using namespace kord::test;

namespace {

class DrawingItemTest : public MemoryStorageTest {
protected:
    void SetUp() override {
        MemoryStorageTest::SetUp();
        InTransaction(
            [&] { Drawing = TModelObject::CreateInStorage<TMyDrawing>(Storage.get(), "Ground floor"); });
    }

    template <class T = TDrawingItem>
    T* Add(const std::string& name, const TRect& rect = {0, 0, 100, 100}) {
        T* item = nullptr;
        InTransaction([&] {
            item = TModelObject::Create<T>(Drawing->GetItems(), name);
            item->SetBaseRect(rect);
        });
        return item;
    }

    std::vector<std::string> Order() const {
        std::vector<std::string> names;
        for (int32_t i = 0; i < Drawing->GetItems()->GetCount(); ++i)
            names.push_back(Drawing->GetItems()->GetDrawingItem(i)->GetName());
        return names;
    }

    TMyDrawing* Drawing = nullptr;
};

} // namespace

TEST(ItemRegionTest, PolygonsFillByTheOddEvenRule) {
    const TPolygon square = {{0, 0}, {10, 0}, {10, 10}, {0, 10}};
    // An L: the notch at the top right is outside.
    const TPolygon ell = {{0, 0}, {4, 0}, {4, 6}, {10, 6}, {10, 10}, {0, 10}};
    // A five-pointed star drawn in one stroke: its middle is enclosed twice, so outside.
    const TPolygon star = {{50, 0}, {79, 90}, {2, 35}, {97, 35}, {21, 90}};
    // Far out coordinates must not overflow the cross products.
    const TPolygon huge = {{-2000000000, -2000000000}, {2000000000, -2000000000}, {0, 2000000000}};
    const struct {
        const TPolygon* Polygon;
        TPoint Point;
        bool Inside;
    } cases[] = {
        {&square, {0, 0}, true},
        {&square, {9, 9}, true},
        {&square, {10, 5}, false},
        {&square, {5, 10}, false},
        {&square, {-1, 5}, false},
        {&ell, {2, 2}, true},
        {&ell, {7, 3}, false},
        {&ell, {7, 8}, true},
        {&star, {50, 50}, false},
        {&star, {50, 10}, true},
        {&star, {10, 40}, true},
        {&huge, {0, 0}, true},
        {&huge, {1999999999, 1999999999}, false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(PointInPolygon(*c.Polygon, c.Point), c.Inside) << c.Point.X << "," << c.Point.Y;
    EXPECT_FALSE(PointInPolygon(TPolygon{{0, 0}, {10, 10}}, {5, 5}));

    // A region is the union of its polygons.
    TItemRegion region(square);
    region.Add({{20, 0}, {30, 0}, {30, 10}, {20, 10}});
    EXPECT_TRUE(region.Contains({25, 5}));
    EXPECT_TRUE(region.Contains({5, 5}));
    EXPECT_FALSE(region.Contains({15, 5}));
    EXPECT_FALSE(TItemRegion().Contains({0, 0}));
}

// The body is hit where the item's own region lies, not anywhere in its rectangle; handles still win on
// a selected item.
TEST_F(DrawingItemTest, PointsHitTheItemsRegion) {
    auto* roof = Add<TTestTriangleItem>("Roof", {0, 0, 100, 100});
    int32_t handle = 0;
    EXPECT_EQ(roof->TestPoint({50, 90}, false, handle), iatItem);
    EXPECT_EQ(roof->TestPoint({5, 5}, false, handle), iatOut) << "inside the rectangle, outside the triangle";
    EXPECT_EQ(roof->TestPoint({1, 1}, true, handle), iatHandle);
    EXPECT_EQ(handle, 0);
}

TEST_F(DrawingItemTest, DraggingMovesTheBodyOrTheGrabbedCorner) {
    TDrawingItem* desk = Add("Desk", {10, 20, 110, 60});
    const struct {
        TItemAreaType Area;
        int32_t Handle;
        TPoint Delta;
        TRect Result;
    } cases[] = {
        {iatItem, -1, {5, -7}, {15, 13, 115, 53}},
        {iatHandle, 0, {5, 7}, {15, 27, 110, 60}},
        {iatHandle, 1, {5, 7}, {10, 27, 115, 60}},
        {iatHandle, 2, {5, 7}, {10, 20, 115, 67}},
        {iatHandle, 3, {5, 7}, {15, 20, 110, 67}},
        // Dragged past the opposite corner: the rectangle turns over and stays normalized.
        {iatHandle, 2, {-120, 0}, {-10, 20, 10, 60}},
        {iatOut, -1, {5, 7}, {10, 20, 110, 60}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.Area) + "/" + std::to_string(c.Handle));
        InTransaction([&] {
            desk->SetBaseRect({10, 20, 110, 60});
            TMotionInfo info{{40, 40}, {40, 40}, desk, c.Area, c.Handle, nullptr};
            desk->DoStartMotion(info);
            ASSERT_NE(info.Data, nullptr);
            // Every move starts again from the rectangle at the start, not from the last move.
            info.CurrentPoint = {40 + 2 * c.Delta.X, 40 + 2 * c.Delta.Y};
            desk->DoMotion(info);
            info.CurrentPoint = {40 + c.Delta.X, 40 + c.Delta.Y};
            desk->DoMotion(info);
            desk->DoEndMotion(info);
            EXPECT_EQ(info.Data, nullptr);
        });
        EXPECT_EQ(desk->GetBaseRect(), c.Result);
    }

    // Zoomed in twice: the mouse's way in view pixels is half as far in the drawing.
    InTransaction([&] {
        desk->SetBaseRect({10, 20, 110, 60});
        Drawing->SetTransform({2, 0, 0, 2, 0, 0});
        TMotionInfo info{{40, 40}, {50, 30}, desk, iatItem, -1, nullptr};
        desk->DoStartMotion(info);
        desk->DoMotion(info);
        desk->DoEndMotion(info);
        // A move without a start does nothing.
        TMotionInfo stray{{0, 0}, {500, 500}, desk, iatItem, -1, nullptr};
        desk->DoMotion(stray);
    });
    EXPECT_EQ(desk->GetBaseRect(), (TRect{15, 15, 115, 55}));
}

TEST_F(DrawingItemTest, CursorsFollowTheArea) {
    const TDrawingItem* desk = Add("Desk");
    EXPECT_EQ(desk->GetMouseCursor(iatItem, -1), icSizeAll);
    EXPECT_EQ(desk->GetMouseCursor(iatHandle, 0), icSizeNWSE);
    EXPECT_EQ(desk->GetMouseCursor(iatHandle, 2), icSizeNWSE);
    EXPECT_EQ(desk->GetMouseCursor(iatHandle, 1), icSizeNESW);
    EXPECT_EQ(desk->GetMouseCursor(iatHandle, 3), icSizeNESW);
    EXPECT_EQ(desk->GetMouseCursor(iatHandle, 4), icDefault);
    EXPECT_EQ(desk->GetMouseCursor(iatOut, -1), icDefault);
}

// Children gather directly above their parent in their own order, from above and from below; a floor
// added last goes to the bottom and takes its children along.
TEST_F(DrawingItemTest, ChildrenLieDirectlyAboveTheirParentAndFloorsAtTheBottom) {
    auto* below = Add<TTestChildItem>("below");
    Add("a");
    TDrawingItem* wall = Add("wall");
    Add("b");
    auto* above1 = Add<TTestChildItem>("above1");
    Add("c");
    auto* above2 = Add<TTestChildItem>("above2");
    InTransaction([&] {
        for (TTestChildItem* child : {below, above1, above2})
            child->SetParentItem(wall);
        wall->ReflectOrderChange();
    });
    EXPECT_EQ(Order(), (std::vector<std::string>{"a", "wall", "below", "above1", "above2", "b", "c"}));

    // The floor comes last; joining the set puts it at the bottom.
    auto* floorChild = Add<TTestChildItem>("floor caption");
    auto* floor = Add<TTestFloorItem>("floor");
    EXPECT_EQ(Order().front(), "floor");
    InTransaction([&] {
        floorChild->SetParentItem(floor);
        floor->ReflectOrderChange();
    });
    EXPECT_EQ(Order(), (std::vector<std::string>{"floor", "floor caption", "a", "wall", "below", "above1",
                                                 "above2", "b", "c"}));
}

// Selection comes from the painting control's selection: the current rectangle then takes the handles
// in; captions go along with their owners.
TEST_F(DrawingItemTest, TheSelectedItemReachesOutToItsHandles) {
    TDrawingItem* desk = Add("Desk", {10, 20, 110, 60});
    TDrawingItemSet* selection = TDrawingItemSet::Create(nullptr);
    EXPECT_FALSE(desk->GetSelected());
    EXPECT_EQ(desk->GetRectCurrent(), (TRect{10, 20, 110, 60}));
    selection->Add(desk);
    Drawing->PaintTo({.Selection = selection});
    EXPECT_TRUE(desk->GetSelected());
    EXPECT_EQ(desk->GetRectCurrent(), (TRect{8, 18, 112, 62}));
    Drawing->PaintTo({});
    EXPECT_FALSE(desk->GetSelected());

    // A caption follows its owner into the selection and out of it.
    TDrawingItem* door = Add("Door");
    TDrawingItem* caption = Add("Caption");
    InTransaction([&] { door->CreateLink()->SetCaption(caption); });
    selection->Add(door);
    door->ReflectSelectionChange(*selection, false);
    EXPECT_TRUE(selection->IsContain(caption));
    EXPECT_EQ(selection->GetCount(), 3);
    door->ReflectSelectionChange(*selection, false);
    EXPECT_EQ(selection->GetCount(), 3) << "once only";
    selection->Delete(door);
    door->ReflectSelectionChange(*selection, true);
    EXPECT_FALSE(selection->IsContain(caption));
    EXPECT_TRUE(selection->IsContain(desk));
    selection->Clear();
    TOBPersistent::FreeDetached(selection);
}

// Without a canvas the caption is sized by the fixed-width estimate: 8 points are 11 pixels, a
// character 7 wide, a line 14 high.
TEST_F(DrawingItemTest, CaptionsAreCentredUnderTheirOwner) {
    TFont font;
    font.Size = 8;
    EXPECT_EQ(EstimateTextExtent(font, "Door"), (TSize{28, 14}));
    EXPECT_EQ(EstimateTextExtent(font, "Tür"), (TSize{21, 14})) << "characters, not bytes";
    EXPECT_EQ(TDILink::CaptionRect({10, 10, 110, 50}, nullptr, font, "Door"), (TRect{44, 52, 76, 70}));
    EXPECT_EQ(TDILink::CaptionRect({0, 0, 3, 3}, nullptr, font, ""), (TRect{0, 5, 3, 23}));
}
