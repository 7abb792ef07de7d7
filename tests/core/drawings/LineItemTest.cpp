// Lines, walls and the apertures in them, in memory: the segment polygon, projecting onto a wall and the
// place along it, doors following a moved wall (also a very long one), apertures leaving and joining
// walls as their ends are dragged, hit tests and dragging of lines.
#include "support/MemoryStorageFixture.h"

#include "core/drawings/DILine.h"
#include "core/drawings/DILink.h"
#include "core/drawings/MyDrawing.h"
#include "core/hardware/PhysicalDoor.h"

#include <cmath>

using namespace kord;
using namespace kord::test;

namespace {

class LineItemTest : public MemoryStorageTest {
protected:
    void SetUp() override {
        MemoryStorageTest::SetUp();
        InTransaction(
            [&] { Drawing = TModelObject::CreateInStorage<TMyDrawing>(Storage.get(), "Ground floor"); });
    }

    template <class T>
    T* AddLine(const std::string& name, const TPoint& start, const TPoint& finish) {
        T* item = nullptr;
        InTransaction([&] {
            item = TModelObject::Create<T>(Drawing->GetItems(), name);
            item->SetStart(start);
            item->SetFinish(finish);
        });
        return item;
    }

    int32_t IndexOf(TDrawingItem* item) const { return Drawing->GetItems()->IndexOf(item); }

    TMyDrawing* Drawing = nullptr;
};

} // namespace

TEST(LineGeometryTest, PolygonsAroundSegments) {
    using P = std::array<TPoint, 4>;
    const struct {
        const char* Name;
        int32_t Width;
        TPoint A, B;
        P Polygon;
    } cases[] = {
        // u = (5, 0), n = (0, 5): the rectangle reaches 5 beyond both ends.
        {"horizontal", 10, {0, 0}, {100, 0}, P{{{-5, 5}, {-5, -5}, {105, -5}, {105, 5}}}},
        // d / L * w / 2 = 3.5355...: u = (4, 4) after rounding.
        {"diagonal", 10, {0, 0}, {30, 30}, P{{{-8, 0}, {0, -8}, {38, 30}, {30, 38}}}},
        // Halves go to the even neighbour: 0.5 -> 0, 1.5 -> 2.
        {"half to even", 1, {0, 0}, {10, 0}, P{{{0, 0}, {0, 0}, {10, 0}, {10, 0}}}},
        {"half to even up", 3, {0, 0}, {10, 0}, P{{{-2, 2}, {-2, -2}, {12, -2}, {12, 2}}}},
        {"zero length", 8, {7, 7}, {7, 7}, P{{{3, 3}, {11, 3}, {11, 11}, {3, 11}}}},
        {"zero length, odd width", 5, {0, 0}, {0, 0}, P{{{-2, -2}, {2, -2}, {2, 2}, {-2, 2}}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Name);
        EXPECT_EQ(TDILine::CreatePolygonForLine(c.Width, c.A, c.B), c.Polygon);
    }
    EXPECT_EQ(RoundHalfEven(2.5), 2);
    EXPECT_EQ(RoundHalfEven(-2.5), -2);
    EXPECT_EQ(RoundHalfEven(3.5), 4);
    EXPECT_EQ(RoundHalfEven(1e12), std::numeric_limits<int32_t>::max());
}

// Projections onto a wall are held between its ends; ratios run along the longer axis.
TEST_F(LineItemTest, PointsProjectOntoWallsAndTheirPlacesAlongThem) {
    auto* flat = AddLine<TDIWall>("Flat", {0, 0}, {200, 20});
    auto* steep = AddLine<TDIWall>("Steep", {10, 10}, {30, 210});
    auto* dot = AddLine<TDIWall>("Dot", {50, 50}, {50, 50});
    const struct {
        const char* Name;
        TDIWall* Wall;
        TPoint Point, Projected;
    } projections[] = {
        {"before the start", flat, {-50, 0}, {0, 0}},    {"inside", flat, {100, -40}, {95, 10}},
        {"past the finish", flat, {400, 40}, {200, 20}}, {"steep inside", steep, {0, 110}, {20, 108}},
        {"steep past", steep, {0, 500}, {30, 210}},      {"zero length", dot, {90, 0}, {50, 50}},
        {"no wall", nullptr, {90, 0}, {90, 0}},
    };
    for (const auto& c : projections) {
        SCOPED_TRACE(c.Name);
        EXPECT_EQ(TDIAperture::ProjectPoint(c.Point, c.Wall), c.Projected);
    }

    auto* aperture = AddLine<TDIAperture>("Line", {500, 500}, {520, 500});
    ASSERT_EQ(aperture->GetWall(), nullptr);
    const struct {
        TDIWall* Wall;
        TPoint Point;
        int32_t Ratio;
    } ratios[] = {
        {flat, {100, 10}, 32768},  {flat, {50, 999}, 16384}, {flat, {1, 0}, 328}, // 327.68
        {steep, {20, 110}, 32768}, {steep, {0, 60}, 16384},  {steep, {0, 11}, 328},
        {dot, {80, 80}, 0},        {nullptr, {80, 80}, 0},
    };
    for (const auto& c : ratios) {
        SCOPED_TRACE(c.Point.X);
        InTransaction([&] { aperture->SetWall(c.Wall); });
        EXPECT_EQ(aperture->CalculateRatio(c.Point), c.Ratio);
    }
}

// Doors keep their fractions of a wall whose end moves, on the wall line, also on a 40,000-unit wall
// whose products do not fit 32 bits.
TEST_F(LineItemTest, DoorsFollowTheirWall) {
    for (const int32_t length : {400, 40000}) {
        SCOPED_TRACE(length);
        auto* wall = AddLine<TDIWall>("Wall", {0, 0}, {length, 0});
        auto* door = AddLine<TDIAperture>("Line", {length / 4, 3}, {length / 2, -3});
        auto* window = AddLine<TDIAperture>("Line", {length * 3 / 4, 0}, {length, 0});
        ASSERT_EQ(door->GetWall(), wall);
        ASSERT_EQ(window->GetWall(), wall);
        EXPECT_EQ(door->GetStart(), (TPoint{length / 4, 0}));
        EXPECT_EQ(door->GetStartRatio(), 16384);
        EXPECT_EQ(door->GetFinishRatio(), 32768);
        EXPECT_EQ(wall->GetApertures()->GetCount(), 2);

        InTransaction([&] { wall->SetFinish({length, length}); });
        for (TDIAperture* aperture : {door, window}) {
            const TPoint s = aperture->GetStart(), f = aperture->GetFinish();
            // On the line y = x between the wall's ends.
            EXPECT_EQ(s.X, s.Y);
            EXPECT_EQ(f.X, f.Y);
            EXPECT_GE(s.X, 0);
            EXPECT_LE(f.X, length);
        }
        EXPECT_EQ(door->GetStart(), (TPoint{length / 4, length / 4}));
        EXPECT_EQ(door->GetFinish(), (TPoint{length / 2, length / 2}));
        EXPECT_EQ(window->GetFinish(), (TPoint{length, length}));
        EXPECT_EQ(door->GetStartRatio(), 16384);
        InTransaction([&] {
            for (TDrawingItem* item : {static_cast<TDrawingItem*>(door), static_cast<TDrawingItem*>(window),
                                       static_cast<TDrawingItem*>(wall)})
                item->Destroy();
        });
    }
}

// An end dragged 16 units from every wall leaves the wall; near another wall the aperture joins that
// wall's set and lies directly above it.
TEST_F(LineItemTest, DraggedAperturesLeaveAndJoinWalls) {
    auto* south = AddLine<TDIWall>("South", {0, 100}, {200, 100});
    auto* north = AddLine<TDIWall>("North", {0, 0}, {200, 0});
    auto* aperture = AddLine<TDIAperture>("Line", {20, 2}, {60, 2});
    ASSERT_EQ(aperture->GetWall(), north);
    EXPECT_EQ(aperture->GetStart(), (TPoint{20, 0}));

    InTransaction([&] { aperture->SetFinish({60, 16}); });
    EXPECT_EQ(aperture->GetWall(), nullptr);
    EXPECT_EQ(aperture->GetFinish(), (TPoint{60, 16}));
    EXPECT_EQ(aperture->GetStartRatio(), 0);
    EXPECT_EQ(aperture->GetFinishRatio(), 0);
    EXPECT_EQ(north->GetApertures()->GetCount(), 0);
    EXPECT_EQ(aperture->GetParent(), nullptr);

    // Dragged near the south wall: the moved start is still far (with the old finish), the finish then
    // finds the wall and is projected onto it.
    InTransaction([&] { aperture->SetStart({20, 16}); });
    ASSERT_EQ(aperture->GetWall(), nullptr);
    TMotionInfo info{{40, 16}, {40, 98}, aperture, iatItem, -1, nullptr};
    InTransaction([&] {
        aperture->DoStartMotion(info);
        aperture->DoMotion(info);
        aperture->DoEndMotion(info);
    });
    EXPECT_EQ(aperture->GetWall(), south);
    EXPECT_EQ(south->GetApertures()->GetCount(), 1);
    EXPECT_EQ(aperture->GetStart(), (TPoint{20, 98}));
    EXPECT_EQ(aperture->GetFinish(), (TPoint{60, 100}));
    // Joining a wall sets both ends again while there is none yet: the start, not moved, keeps ratio 0.
    EXPECT_EQ(aperture->GetStartRatio(), 0);
    EXPECT_EQ(aperture->GetFinishRatio(), 19661);
    EXPECT_EQ(IndexOf(south), 0);
    EXPECT_EQ(IndexOf(aperture), 1);

    // A door linked to a physical door, made a window, loses the link; walls link to no physical door.
    TPhysicalDoor* door = nullptr;
    InTransaction([&] {
        door = TModelObject::CreateInStorage<TPhysicalDoor>(Storage.get(), "Tessornet_01 door");
        aperture->SetApertureType(atDoor);
        aperture->SetLinkedObject(door);
    });
    EXPECT_EQ(aperture->GetLinkedObject(), door);
    EXPECT_FALSE(aperture->AcceptLinkedObject(*north));
    InTransaction([&] { aperture->SetApertureType(atWindow); });
    EXPECT_EQ(aperture->GetApertureType(), atWindow);
    EXPECT_EQ(aperture->GetLinkedObject(), nullptr);

    // Taken out of the wall's set, it has no wall; a wall that goes leaves its apertures free-standing.
    InTransaction([&] { south->GetApertures()->Delete(aperture); });
    EXPECT_EQ(aperture->GetWall(), nullptr);
    InTransaction([&] { aperture->SetWall(north); });
    EXPECT_EQ(north->GetApertures()->IndexOf(aperture), 0);
    InTransaction([&] { north->Destroy(); });
    EXPECT_EQ(aperture->GetWall(), nullptr);
    // The drawing goes with its walls, apertures and captions in any order.
    InTransaction([&] {
        aperture->SetApertureType(atDoor);
        aperture->SetLinkedObject(door);
        aperture->SetWall(south);
        Drawing->Destroy();
    });
}

// Lines are hit along their segment (the tolerance, or a wall's thickness), selected ones at their two
// end handles only; dragging moves both ends, or the grabbed one.
TEST_F(LineItemTest, LinesAreHitAndDraggedAlongTheirSegment) {
    auto* line = AddLine<TDILine>("Line", {10, 10}, {110, 10});
    auto* wall = AddLine<TDIWall>("Wall", {10, 100}, {110, 100});
    InTransaction([&] { wall->SetThickness(20); });
    EXPECT_EQ(line->GetBaseRect(), (TRect{10, 10, 110, 10}));
    EXPECT_EQ(line->GetHandleCount(), 4);
    const struct {
        TDILine* Item;
        TPoint Point;
        bool Selected;
        TItemAreaType Area;
        int32_t Handle;
    } cases[] = {
        {line, {60, 13}, false, iatItem, -1},  {line, {60, 15}, false, iatOut, -1},
        {line, {6, 10}, false, iatItem, -1},   {line, {5, 10}, false, iatOut, -1},
        {line, {8, 8}, true, iatHandle, 0},    {line, {112, 12}, true, iatHandle, 1},
        {line, {60, 10}, true, iatItem, -1},   {line, {110, 13}, true, iatItem, -1},
        {wall, {60, 109}, false, iatItem, -1}, {wall, {60, 111}, false, iatOut, -1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.Point.X) + "," + std::to_string(c.Point.Y));
        int32_t handle = 9;
        EXPECT_EQ(c.Item->TestPoint(c.Point, c.Selected, handle), c.Area);
        EXPECT_EQ(handle, c.Handle);
    }
    EXPECT_TRUE(line->TestRect({50, 0, 70, 8}));
    EXPECT_FALSE(line->TestRect({50, 20, 70, 40}));
    EXPECT_TRUE(line->TestRect({0, 0, 200, 200}));
    EXPECT_EQ(wall->CreateItemRegion().GetPolygons().front().front(), (TPoint{0, 110}));

    const struct {
        TItemAreaType Area;
        int32_t Handle;
        TPoint Start, Finish;
    } drags[] = {
        {iatItem, -1, {15, 30}, {115, 30}},
        {iatHandle, 0, {15, 30}, {110, 10}},
        {iatHandle, 1, {10, 10}, {115, 30}},
    };
    for (const auto& d : drags) {
        SCOPED_TRACE(d.Handle);
        InTransaction([&] {
            line->SetStart({10, 10});
            line->SetFinish({110, 10});
        });
        TMotionInfo info{{60, 10}, {65, 30}, line, d.Area, d.Handle, nullptr};
        InTransaction([&] {
            line->DoStartMotion(info);
            line->DoMotion(info);
            line->DoEndMotion(info);
        });
        EXPECT_EQ(line->GetStart(), d.Start);
        EXPECT_EQ(line->GetFinish(), d.Finish);
    }
    // Through a zoomed view the drag is in view pixels.
    Drawing->SetTransform({2, 0, 0, 2, 0, 0});
    TMotionInfo info{{120, 20}, {140, 20}, line, iatItem, -1, nullptr};
    InTransaction([&] {
        line->DoStartMotion(info);
        line->DoMotion(info);
    });
    EXPECT_EQ(line->GetStart(), (TPoint{20, 10}));
    Drawing->SetTransform(IdentityTransform);
}
