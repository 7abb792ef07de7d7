#pragma once
// Drawing items of the tests' own: one that lies under the others (as rooms do), one that belongs to
// another item (as captions and apertures do), and one whose hit area is a triangle.
#include "core/drawings/DrawingItem.h"

namespace kord::test {

inline int32_t _TestFloorItem = -1, _TestChildItem = -1, _TestChildItem_ParentItem = -1,
               _TestTriangleItem = -1;

class TTestFloorItem : public TDrawingItem {
public:
    static void InitMetadata() {
        TDrawingItem::InitMetadata();
        RegisterModelClass<TTestFloorItem, TDrawingItem>(_TestFloorItem, "TTestFloorItem");
    }
    bool IsDrawnFirst() const override { return true; }
};

class TTestChildItem : public TDrawingItem {
public:
    static void InitMetadata() {
        TDrawingItem::InitMetadata();
        RegisterModelClass<TTestChildItem, TDrawingItem>(_TestChildItem, "TTestChildItem")
            .Object<TDrawingItem>(_TestChildItem_ParentItem, &TTestChildItem::FParentItem, "FParentItem");
    }
    TDrawingItem* GetParent() const override { return FParentItem; }
    void SetParentItem(TDrawingItem* item) { SetField(_TestChildItem_ParentItem, FParentItem, item); }

private:
    TDrawingItem* FParentItem = nullptr;
};

// Hit where the triangle from the view rectangle's bottom corners to the middle of its top covers.
class TTestTriangleItem : public TDrawingItem {
public:
    static void InitMetadata() {
        TDrawingItem::InitMetadata();
        RegisterModelClass<TTestTriangleItem, TDrawingItem>(_TestTriangleItem, "TTestTriangleItem");
    }
    TItemRegion CreateItemRegion() const override {
        const TRect r = GetRect();
        return TItemRegion({{r.Left, r.Bottom}, {r.Right, r.Bottom}, {(r.Left + r.Right) / 2, r.Top}});
    }
};

inline TAutoInitMetadata<TTestFloorItem> TestFloorItemMetadata;
inline TAutoInitMetadata<TTestChildItem> TestChildItemMetadata;
inline TAutoInitMetadata<TTestTriangleItem> TestTriangleItemMetadata;

} // namespace kord::test
