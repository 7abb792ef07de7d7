#pragma once
// The base of every element of a plan or badge: a rectangle, a pen, a brush, the owning drawing and an
// optional link to a model object; its byte-stream body, through which item lists are copied between
// drawings and through the clipboard.
#include "core/graphics/GraphicsTypes.h"
#include "core/model/ModelSet.h"
#include "rtl/ByteStream.h"

namespace kord {

class TMyDrawing;
class TDILink;
class TDrawingItem;
class TPersistentRect;
class TPersistentPen;
class TPersistentBrush;

extern int32_t _DrawingItemSet;
extern int32_t _DrawingItem;
extern int32_t _DrawingItem_BaseRect;
extern int32_t _DrawingItem_Pen;
extern int32_t _DrawingItem_Brush;
extern int32_t _DrawingItem_MyDrawing;
extern int32_t _DrawingItem_Link;

extern const char* const SDrawingNotSpecified;

struct TPoint {
    int32_t X = 0;
    int32_t Y = 0;
    bool operator==(const TPoint&) const = default;
};

// Where a point lies relative to an item.
enum TItemAreaType : int32_t {
    iatOut = 0,
    iatItem = 1,
    iatHandle = 2
};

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
    TPersistentPen* GetPen() const { return FPen; }
    TPersistentBrush* GetBrush() const { return FBrush; }
    TMyDrawing* GetMyDrawing() const { return FMyDrawing; }
    TDILink* GetLink() const { return FLink; }

    // None without link.
    TModelObject* GetLinkedObject() const;
    // Creates the link on first use.
    void SetLinkedObject(TModelObject* object);
    TDILink* CreateLink();
    // Whether an object of this kind may be linked to the item (a stream's link is checked by it).
    virtual bool AcceptLinkedObject(const TModelObject& object) const;

    // Non-zero only while an item list is written or read: the item's 1-based place in the list.
    int32_t GetStreamNumber() const { return FStreamNumber; }
    void SetStreamNumber(int32_t value) { FStreamNumber = value; }

    // The item this one belongs to (a caption's owner); none at this level.
    virtual TDrawingItem* GetParent() const { return nullptr; }
    // Moves the item's children directly above it.
    virtual void ReflectOrderChange();

    virtual int32_t GetHandleCount() const { return 4; }
    // Corners of the view rectangle: 0 left-top, 1 right-top, 2 right-bottom, 3 left-bottom.
    virtual TPoint GetHandlePoint(int32_t index) const;
    // The handle point inflated by 2 on every side (a 5 x 5 box).
    TRect GetHandleRect(int32_t index) const;
    // Handles are tried only for a selected item.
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
