#pragma once
// The base of every element of a plan or badge: a rectangle, a pen, a brush, the owning drawing and an
// optional link to a model object; its byte-stream body, through which item lists are copied between
// drawings and through the clipboard.
#include "core/drawings/ItemRegion.h"
#include "core/graphics/GraphicsTypes.h"
#include "core/model/ModelSet.h"
#include "rtl/ByteStream.h"

#include <memory>
#include <vector>

namespace kord {

class TMyDrawing;
class TDILink;
class TDrawingItem;
class TPersistentRect;
class TPersistentPen;
class TPersistentBrush;
class TCanvas;

extern int32_t _DrawingItemSet;
extern int32_t _DrawingItem;
extern int32_t _DrawingItem_BaseRect;
extern int32_t _DrawingItem_Pen;
extern int32_t _DrawingItem_Brush;
extern int32_t _DrawingItem_MyDrawing;
extern int32_t _DrawingItem_Link;

extern const char* const SDrawingNotSpecified;

// Where a point lies relative to an item.
enum TItemAreaType : int32_t {
    iatOut = 0,
    iatItem = 1,
    iatHandle = 2
};

// The mouse cursors an item asks for; the desktop shows its own shapes for them.
enum TItemCursor : int32_t {
    icDefault = 0,
    icSizeNESW = -6,
    icSizeNWSE = -8,
    icSizeAll = -22
};

// What an item keeps while it is dragged: the view rectangle at the start. Kinds with points keep
// those too, in a class derived from this one.
struct TMotionData {
    virtual ~TMotionData() = default;
    TRect StartRect;
};

// One item being dragged: where the mouse went down and where it is now (view coordinates), what it went
// down on, and the item's own motion data from DoStartMotion to DoEndMotion.
struct TMotionInfo {
    TPoint DownPoint;
    TPoint CurrentPoint;
    TDrawingItem* Item = nullptr;
    TItemAreaType Area = iatOut;
    int32_t Handle = -1;
    std::unique_ptr<TMotionData> Data;
};
using TMotionInfoArray = std::vector<TMotionInfo>;
using TDrawingItemArray = std::vector<TDrawingItem*>;

// The items of one drawing, bottom first (the z-order); unowned, the selection of a drawing control.
class TDrawingItemSet : public TModelSet {
public:
    static void InitMetadata();
    static TDrawingItemSet* Create(TModelObject* owner);

    TDrawingItem* GetDrawingItem(int32_t index) const { return GetItemsAs<TDrawingItem>(index); }
    TMyDrawing* GetMyDrawing() const;
};

class TDrawingItem : public TModelObject {
public:
    static void InitMetadata();

    TRect GetBaseRect() const;
    void SetBaseRect(const TRect& rect);
    // The base rectangle through the drawing's transform, and back (normalized first).
    TRect GetRect() const;
    void SetRect(const TRect& rect);
    // A point of drawing units through the drawing's transform, and back.
    TPoint PointToView(const TPoint& point) const;
    TPoint PointFromView(const TPoint& point) const;
    TPersistentPen* GetPen() const { return FPen; }
    TPersistentBrush* GetBrush() const { return FBrush; }
    TMyDrawing* GetMyDrawing() const { return FMyDrawing; }
    TDILink* GetLink() const { return FLink; }

    // None without link.
    TModelObject* GetLinkedObject() const;
    // Creates the link on first use.
    void SetLinkedObject(TModelObject* object);
    TDILink* CreateLink();
    // The caption follows the item into the selection and out of it.
    void ReflectSelectionChange(TDrawingItemSet& selection, bool removed);
    // Whether an object of this kind may be linked to the item (a stream's link is checked by it).
    virtual bool AcceptLinkedObject(const TModelObject& object) const;

    // Non-zero only while an item list is written or read: the item's 1-based place in the list.
    int32_t GetStreamNumber() const { return FStreamNumber; }
    void SetStreamNumber(int32_t value) { FStreamNumber = value; }

    // The item this one belongs to (a caption's owner); none at this level.
    virtual TDrawingItem* GetParent() const { return nullptr; }
    virtual void SetParent(TDrawingItem*) {}
    // Moves the item's children directly above it.
    virtual void ReflectOrderChange();
    // Drawn before every other item whatever its place in the set, and moved to the bottom when it
    // joins one (rooms: the floor under everything else).
    virtual bool IsDrawnFirst() const { return false; }

    // The canvas the drawing paints on; none outside painting.
    TCanvas* GetCanvas() const;
    // Whether the drawing control that paints the drawing has the item selected (false when none).
    bool GetSelected() const;
    // The view rectangle inflated by 2, which the handles fill out.
    TRect GetRectWithHandles() const;
    // With the handles when selected.
    TRect GetRectCurrent() const;

    // On the drawing's canvas while it paints; nothing without one.
    // The item's pen and brush on the canvas, Draw, then the drawing's defaults again.
    void DrawCurrent();
    // Frames the view rectangle in the canvas brush colour.
    virtual void Draw();
    // Frames the view rectangle and draws the handles.
    virtual void DrawHandles();
    // A white frame with a focus frame on it.
    virtual void DrawFocusBorder();
    // A black box with a white outline, 1 larger than rect on every side.
    void DrawRectangularHandle(const TRect& rect);
    // The mouse cursor over the area (and handle).
    virtual int32_t GetMouseCursor(TItemAreaType area, int32_t handle) const;
    // The area that a point hits, in view coordinates: the view rectangle.
    virtual TItemRegion CreateItemRegion() const;

    // Dragging: the start keeps the view rectangle, each move sets it from there, the end lets go.
    virtual std::unique_ptr<TMotionData> CreateMotionData() const;
    virtual void DoStartMotion(TMotionInfo& info);
    // The body moves by the mouse's way since it went down; a handle moves its corner.
    virtual void DoMotion(TMotionInfo& info);
    virtual void DoEndMotion(TMotionInfo& info);

    virtual int32_t GetHandleCount() const { return 4; }
    // Corners of the view rectangle: 0 left-top, 1 right-top, 2 right-bottom, 3 left-bottom.
    virtual TPoint GetHandlePoint(int32_t index) const;
    // The handle point inflated by 2 on every side (a 5 x 5 box).
    TRect GetHandleRect(int32_t index) const;
    // Handles are tried only for a selected item, then the item's region.
    virtual TItemAreaType TestPoint(const TPoint& point, bool selected, int32_t& handle) const;
    // Whether the view rectangle and the rectangle share a non-empty rectangle.
    virtual bool TestRect(const TRect& rect) const;

    // The base body: rectangle, pen, brush, then the link when there is one.
    virtual void PutToByteStream(TByteStreamAbstract& stream) const;
    virtual void GetFromByteStream(TByteStreamAbstract& stream);

protected:
    void DoCreate(TModelSet* set, const std::string& name) override;
    void AfterConstruction() override;
    void DoDestroy() override;

private:
    friend class TDILink;
    TPersistentRect* FBaseRect = nullptr;
    TPersistentPen* FPen = nullptr;
    TPersistentBrush* FBrush = nullptr;
    TMyDrawing* FMyDrawing = nullptr;
    TDILink* FLink = nullptr;
    int32_t FStreamNumber = 0;
};

// Whether the rectangle contains the point (right and bottom edges outside).
bool PointInRect(const TRect& rect, const TPoint& point);
// Left <= right and top <= bottom.
TRect NormalizeRect(const TRect& rect);

} // namespace kord
