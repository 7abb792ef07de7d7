/*
 * Gives drawing items their geometry, painting, hit testing, dragging, stacking order and stream
 * body. The base rectangle is stored in drawing units; painting, hit tests and dragging use the
 * view rectangle, which GetRect derives through the drawing's transform and SetRect maps back. The
 * canvas and the selection come from the drawing's paint context, so painting methods do nothing
 * while it has no canvas. A drag runs DoStartMotion, then DoMotion for each mouse position, then
 * DoEndMotion. In a stream, items refer to each other by list number and to model objects by
 * persistent id.
 */
#include "core/drawings/DrawingItem.h"

#include "core/database/objects/OBStorage.h"
#include "core/drawings/DILink.h"
#include "core/drawings/MyDrawing.h"
#include "core/graphics/Canvas.h"
#include "core/graphics/PersistentBrush.h"
#include "core/graphics/PersistentPen.h"
#include "core/graphics/PersistentRect.h"
#include "rtl/Exception.h"

#include <algorithm>
#include <cmath>

namespace kord {

int32_t _DrawingItemSet = -1;
int32_t _DrawingItem = -1;
int32_t _DrawingItem_BaseRect = -1;
int32_t _DrawingItem_Pen = -1;
int32_t _DrawingItem_Brush = -1;
int32_t _DrawingItem_MyDrawing = -1;
int32_t _DrawingItem_Link = -1;

const char* const SDrawingNotSpecified = "Drawing is not specified for new item!";

static TAutoInitMetadata<TDrawingItemSet> DrawingItemSetMetadata;
static TAutoInitMetadata<TDrawingItem> DrawingItemMetadata;

void TDrawingItemSet::InitMetadata() {
    RegisterClass<TDrawingItemSet, TModelSet>(_DrawingItemSet, "TDrawingItemSet");
}

TDrawingItemSet* TDrawingItemSet::Create(TModelObject* owner) {
    // Registration must come first because the set is created with the item class id, which is -1
    // until then.
    TDrawingItem::InitMetadata();
    return TModelSet::Create<TDrawingItemSet>(owner, _DrawingItem, false);
}

TMyDrawing* TDrawingItemSet::GetMyDrawing() const {
    // Null when the set belongs to something other than a drawing; TDrawingItem::DoCreate relies
    // on this to refuse such a set.
    return dynamic_cast<TMyDrawing*>(GetOwner());
}

void TDrawingItem::InitMetadata() {
    // The classes of the parts are registered before the fields that refer to them.
    TPersistentRect::InitMetadata();
    TPersistentPen::InitMetadata();
    TPersistentBrush::InitMetadata();
    TMyDrawing::InitMetadata();
    RegisterModelClass<TDrawingItem, TModelObject>(_DrawingItem, "TDrawingItem")
        .Object<TPersistentRect>(_DrawingItem_BaseRect, &TDrawingItem::FBaseRect, "FBaseRect")
        .Object<TPersistentPen>(_DrawingItem_Pen, &TDrawingItem::FPen, "FPen")
        .Object<TPersistentBrush>(_DrawingItem_Brush, &TDrawingItem::FBrush, "FBrush")
        .Object<TMyDrawing>(_DrawingItem_MyDrawing, &TDrawingItem::FMyDrawing, "FMyDrawing")
        .Object<TDILink>(_DrawingItem_Link, &TDrawingItem::FLink, "FLink");
}

void TDrawingItem::DoCreate(TModelSet* set, const std::string& name) {
    // Tested before the base class runs, so a refused item has not been set up at all. A null set,
    // a set of another class and an item set without a drawing all end in the same exception.
    auto* items = dynamic_cast<TDrawingItemSet*>(set);
    TMyDrawing* drawing = items ? items->GetMyDrawing() : nullptr;
    if (!drawing) throw Exception(SDrawingNotSpecified);
    TModelObject::DoCreate(set, name);
    FMyDrawing = drawing;
    FBaseRect = TPersistentRect::Create(GetStorage());
    // Written straight to the part, without the DoChange that SetBaseRect would raise during
    // creation.
    FBaseRect->SetRect({0, 0, 100, 100});
    FPen = TPersistentPen::Create(GetStorage());
    FBrush = TPersistentBrush::Create(GetStorage());
    FBrush->SetBrush({clBlack, bsSolid});
}

void TDrawingItem::AfterConstruction() {
    TModelObject::AfterConstruction();
    // Pen and brush can be changed directly by whoever gets them, so they report back here. The
    // base rectangle gets no handler; SetBaseRect raises the change itself.
    if (FPen) FPen->SetOnChange([this](TPersistentPen&) { DoChange(nmChanged); });
    if (FBrush) FBrush->SetOnChange([this](TPersistentBrush&) { DoChange(nmChanged); });
}

void TDrawingItem::DoDestroy() {
    TModelObject::DoDestroy();
    // The caption is freed first because it is reached through the link. The state tests, here and
    // below, skip objects already being destroyed, so that two objects that destroy each other do
    // not do it twice.
    if (FLink && FLink->GetState() != osDestruction) {
        FLink->FreeCaption();
        FLink->Destroy();
    }
    for (TOBPersistent* part : std::initializer_list<TOBPersistent*>{FBaseRect, FPen, FBrush})
        if (part && part->GetState() != osDestruction) part->Destroy();
}

TRect TDrawingItem::GetBaseRect() const {
    return FBaseRect ? FBaseRect->GetRect() : TRect{};
}

void TDrawingItem::SetBaseRect(const TRect& rect) {
    // An unchanged rectangle raises no notification, so a drag step that leads to the same place
    // stays silent.
    if (!FBaseRect || FBaseRect->GetRect() == rect) return;
    FBaseRect->SetRect(rect);
    DoChange(nmChanged);
}

namespace {

int32_t Round(double value) {
    // Halves round away from zero: 2.5 becomes 3 and -2.5 becomes -3.
    return static_cast<int32_t>(std::lround(value));
}

// Elements 0 to 3 scale and mix the axes, 4 and 5 shift. With {2, 0, 0, 2, 10, 20} the point 5, 5
// maps to 20, 30.
TPoint Map(const TDrawingTransform& t, double x, double y) {
    return {Round(t[0] * x + t[2] * y + t[4]), Round(t[1] * x + t[3] * y + t[5])};
}

// The inverse of the transform; the identity for a transform that cannot be inverted.
TDrawingTransform Inverse(const TDrawingTransform& t) {
    // Computed in double to lose less before the result is narrowed to float. For {2, 0, 0, 2, 10,
    // 20} the determinant is 4 and the inverse is {0.5, 0, 0, 0.5, -5, -10}, which takes 20, 30
    // back to 5, 5.
    const double det = static_cast<double>(t[0]) * t[3] - static_cast<double>(t[1]) * t[2];
    if (det == 0) return IdentityTransform;
    const double a = t[3] / det, b = -t[1] / det, c = -t[2] / det, d = t[0] / det;
    return {static_cast<float>(a),
            static_cast<float>(b),
            static_cast<float>(c),
            static_cast<float>(d),
            static_cast<float>(-(t[4] * a + t[5] * c)),
            static_cast<float>(-(t[4] * b + t[5] * d))};
}

TRect MapRect(const TDrawingTransform& t, const TRect& r) {
    const TPoint a = Map(t, r.Left, r.Top);
    const TPoint b = Map(t, r.Right, r.Bottom);
    // A negative factor swaps sides, so the mapped corners are put in order again: with an x
    // factor of -1, the span 10 to 30 becomes -30 to -10.
    return NormalizeRect({a.X, a.Y, b.X, b.Y});
}

} // namespace

TRect NormalizeRect(const TRect& r) {
    return {std::min(r.Left, r.Right), std::min(r.Top, r.Bottom), std::max(r.Left, r.Right),
            std::max(r.Top, r.Bottom)};
}

bool PointInRect(const TRect& rect, const TPoint& point) {
    // With the far edges outside, two adjoining rectangles never both contain a point on their
    // shared edge, and an empty rectangle contains nothing.
    return point.X >= rect.Left && point.X < rect.Right && point.Y >= rect.Top && point.Y < rect.Bottom;
}

TRect TDrawingItem::GetRect() const {
    return FMyDrawing ? MapRect(FMyDrawing->GetTransform(), GetBaseRect()) : GetBaseRect();
}

TPoint TDrawingItem::PointToView(const TPoint& point) const {
    return FMyDrawing ? Map(FMyDrawing->GetTransform(), point.X, point.Y) : point;
}

TPoint TDrawingItem::PointFromView(const TPoint& point) const {
    return FMyDrawing ? Map(Inverse(FMyDrawing->GetTransform()), point.X, point.Y) : point;
}

void TDrawingItem::SetRect(const TRect& rect) {
    const TRect normal = NormalizeRect(rect);
    // The base rectangle holds whole drawing units, so a view edge can land slightly off: at a
    // scale of 2, an edge set to 5 is stored as 3 and shown at 6.
    SetBaseRect(FMyDrawing ? MapRect(Inverse(FMyDrawing->GetTransform()), normal) : normal);
}

TPoint TDrawingItem::GetHandlePoint(int32_t index) const {
    const TRect r = GetRect();
    switch (index) {
    case 0:
        return {r.Left, r.Top};
    case 1:
        return {r.Right, r.Top};
    case 2:
        return {r.Right, r.Bottom};
    // Index 3, and also an index out of range, gives the left bottom corner.
    default:
        return {r.Left, r.Bottom};
    }
}

TRect TDrawingItem::GetHandleRect(int32_t index) const {
    const TPoint p = GetHandlePoint(index);
    // The far sides get 3 because they lie outside the rectangle: a handle at 100 spans 98 to 103
    // and so covers 98 to 102, centred on the point.
    return {p.X - 2, p.Y - 2, p.X + 3, p.Y + 3};
}

TItemAreaType TDrawingItem::TestPoint(const TPoint& point, bool selected, int32_t& handle) const {
    handle = -1;
    // Handles come before the body because they overlap its corners. On an item so small that
    // handle boxes overlap, the lowest index wins.
    if (selected)
        for (int32_t i = 0; i < GetHandleCount(); ++i)
            if (PointInRect(GetHandleRect(i), point)) {
                handle = i;
                return iatHandle;
            }
    return CreateItemRegion().Contains(point) ? iatItem : iatOut;
}

TItemRegion TDrawingItem::CreateItemRegion() const {
    return TItemRegion::FromRect(GetRect());
}

bool TDrawingItem::GetSelected() const {
    TDrawingItemSet* selection = FMyDrawing ? FMyDrawing->GetPaintContext().Selection : nullptr;
    // The cast only satisfies IndexOf, which is used here as a plain search.
    return selection && selection->IndexOf(const_cast<TDrawingItem*>(this)) >= 0;
}

namespace {

TRect Inflate(const TRect& r, int32_t by) {
    return {r.Left - by, r.Top - by, r.Right + by, r.Bottom + by};
}

} // namespace

TRect TDrawingItem::GetRectWithHandles() const {
    return Inflate(GetRect(), 2);
}

TRect TDrawingItem::GetRectCurrent() const {
    return GetSelected() ? GetRectWithHandles() : GetRect();
}

namespace {

TCanvas* CanvasOf(const TMyDrawing* drawing) {
    return drawing ? drawing->GetPaintContext().Canvas : nullptr;
}

} // namespace

TCanvas* TDrawingItem::GetCanvas() const {
    return CanvasOf(FMyDrawing);
}

void TDrawingItem::DrawCurrent() {
    TCanvas* canvas = CanvasOf(FMyDrawing);
    if (!canvas) return;
    // Pen and brush are set here so that a Draw override can paint straight away; restoring the
    // defaults afterwards keeps one item's settings from leaking into the next.
    canvas->SetBrush(FBrush->GetBrush());
    canvas->SetPen(FPen->GetPen());
    Draw();
    FMyDrawing->RestoreDefaultCanvas();
}

void TDrawingItem::Draw() {
    if (TCanvas* canvas = CanvasOf(FMyDrawing)) canvas->FrameRect(GetRect());
}

void TDrawingItem::DrawHandles() {
    TCanvas* canvas = CanvasOf(FMyDrawing);
    if (!canvas) return;
    canvas->FrameRect(GetRect());
    for (int32_t i = 0; i < GetHandleCount(); ++i)
        DrawRectangularHandle(GetHandleRect(i));
}

void TDrawingItem::DrawFocusBorder() {
    TCanvas* canvas = CanvasOf(FMyDrawing);
    if (!canvas) return;
    // The white frame goes down first, so that the focus frame lies on a known colour whatever the
    // item shows there.
    canvas->SetBrush({clWhite, bsSolid});
    canvas->FrameRect(GetRect());
    canvas->DrawFocusRect(GetRect());
}

void TDrawingItem::DrawRectangularHandle(const TRect& rect) {
    TCanvas* canvas = CanvasOf(FMyDrawing);
    if (!canvas) return;
    canvas->SetPen({1, psSolid, clWhite, pmCopy});
    canvas->SetBrush({clBlack, bsSolid});
    // A handle box from 98 to 103 is drawn from 97 to 104, so the visible handle is slightly
    // larger than the area that TestPoint accepts.
    const TRect r = Inflate(rect, 1);
    const TPoint corners[] = {{r.Left, r.Top}, {r.Right, r.Top}, {r.Right, r.Bottom}, {r.Left, r.Bottom}};
    canvas->Polygon(corners);
    FMyDrawing->RestoreDefaultCanvas();
}

int32_t TDrawingItem::GetMouseCursor(TItemAreaType area, int32_t handle) const {
    if (area == iatItem) return icSizeAll;
    if (area == iatHandle) {
        // Opposite corners are dragged along the same diagonal and so share a cursor.
        if (handle == 0 || handle == 2) return icSizeNWSE;
        if (handle == 1 || handle == 3) return icSizeNESW;
    }
    return icDefault;
}

std::unique_ptr<TMotionData> TDrawingItem::CreateMotionData() const {
    return std::make_unique<TMotionData>();
}

void TDrawingItem::DoStartMotion(TMotionInfo& info) {
    // Going through the virtual factory lets a derived kind keep more than the start rectangle
    // without overriding this method.
    info.Data = CreateMotionData();
    info.Data->StartRect = GetRect();
}

void TDrawingItem::DoMotion(TMotionInfo& info) {
    // A move before DoStartMotion or after DoEndMotion is ignored.
    if (!info.Data) return;
    // The way is measured from where the mouse went down and applied to the start rectangle, not
    // to the last position, so rounding in SetRect does not add up over a drag. Starting from 10,
    // 10, 110, 60, a move of 7 right and 3 up puts the body at 17, 7, 117, 57; handle 2 gives 10,
    // 10, 117, 57 instead.
    const int32_t dx = info.CurrentPoint.X - info.DownPoint.X;
    const int32_t dy = info.CurrentPoint.Y - info.DownPoint.Y;
    TRect r = info.Data->StartRect;
    if (info.Area == iatItem) {
        r = {r.Left + dx, r.Top + dy, r.Right + dx, r.Bottom + dy};
    } else if (info.Area == iatHandle) {
        // Each handle drags its own corner: 0 left-top, 1 right-top, 2 right-bottom, 3 left-bottom.
        if (info.Handle == 0 || info.Handle == 3) r.Left += dx;
        if (info.Handle == 1 || info.Handle == 2) r.Right += dx;
        if (info.Handle == 0 || info.Handle == 1) r.Top += dy;
        if (info.Handle == 2 || info.Handle == 3) r.Bottom += dy;
    }
    // A corner dragged past the opposite one gives a reversed rectangle, which SetRect puts in
    // order. The start rectangle and the handle index stay as they were, so dragging back restores
    // the shape.
    SetRect(r);
}

void TDrawingItem::DoEndMotion(TMotionInfo& info) {
    info.Data.reset();
}

bool TDrawingItem::TestRect(const TRect& rect) const {
    const TRect a = GetRect();
    const TRect b = NormalizeRect(rect);
    // The comparisons are strict, so rectangles that merely touch do not count, nor does one
    // without width or height: 0 to 10 and 10 to 20 share no area.
    return std::max(a.Left, b.Left) < std::min(a.Right, b.Right) &&
           std::max(a.Top, b.Top) < std::min(a.Bottom, b.Bottom);
}

void TDrawingItem::ReflectOrderChange() {
    TDrawingItemSet* items = FMyDrawing ? FMyDrawing->GetItems() : nullptr;
    if (!items) return;
    int32_t a = items->IndexOf(this);
    if (a < 0) return;
    // The floor goes under everything else first.
    if (IsDrawnFirst()) {
        // Swapping neighbours instead of exchanging the two ends keeps the order of the items
        // passed on the way, and leaves a at 0 for the steps below.
        for (; a > 0; --a)
            items->Swap(a, a - 1);
    }
    // Children above: each moves down next to this item, keeping their order among themselves.
    int32_t target = a + 1;
    for (int32_t i = a + 1; i < items->GetCount(); ++i) {
        auto* item = dynamic_cast<TDrawingItem*>(items->GetItems(i));
        if (!item || item->GetParent() != this) continue;
        // With P as this item, P, X, C1, Y, C2 becomes P, C1, X, Y, C2 and then P, C1, C2, X, Y.
        // The items in between shift up by one, so the next index to visit is still right.
        for (int32_t j = i; j > target; --j)
            items->Swap(j, j - 1);
        ++target;
    }
    // Children below: each moves up over this item, which moves one place down.
    for (int32_t i = a - 1; i >= 0; --i) {
        auto* item = dynamic_cast<TDrawingItem*>(items->GetItems(i));
        if (!item || item->GetParent() != this) continue;
        // C1, X, C2, P becomes C1, X, P, C2 and then X, P, C1, C2. Going downwards keeps the order
        // of the children, and a must follow this item down or the next child would stop in the
        // wrong place.
        for (int32_t j = i; j < a; ++j)
            items->Swap(j, j + 1);
        --a;
    }
}

void TDrawingItem::ReflectSelectionChange(TDrawingItemSet& selection, bool removed) {
    if (FLink) FLink->ReflectSelectionChange(selection, removed);
}

TModelObject* TDrawingItem::GetLinkedObject() const {
    return FLink ? FLink->GetLinkedObject() : nullptr;
}

void TDrawingItem::SetLinkedObject(TModelObject* object) {
    // Clearing an object that was never linked must not create an empty link.
    if (!FLink && !object) return;
    CreateLink()->SetLinkedObject(object);
}

TDILink* TDrawingItem::CreateLink() {
    if (!FLink) {
        // The new link is stored through SetField with its metadata id, like other registered
        // fields, and later calls return the same link.
        TDILink* link = TDILink::Create(this);
        SetField(_DrawingItem_Link, FLink, link);
    }
    return FLink;
}

bool TDrawingItem::AcceptLinkedObject(const TModelObject& object) const {
    // Drawings and their items are no model objects a plan shows.
    return !dynamic_cast<const TMyDrawing*>(&object) && !dynamic_cast<const TDrawingItem*>(&object);
}

void TDrawingItem::PutToByteStream(TByteStreamAbstract& stream) const {
    FBaseRect->PutToByteStream(stream);
    FPen->PutToByteStream(stream);
    FBrush->PutToByteStream(stream);
    // The flag tells the reader whether an object id and a caption number follow; without a link
    // the base body ends here.
    stream.Put(FLink != nullptr);
    if (!FLink) return;
    stream.Put(GetPersistentObjectId(FLink->GetLinkedObject()).Value);
    stream.Put(FLink->GetCaption() ? FLink->GetCaption()->GetStreamNumber() : int32_t{0});
}

void TDrawingItem::GetFromByteStream(TByteStreamAbstract& stream) {
    FBaseRect->GetFromByteStream(stream);
    FPen->GetFromByteStream(stream);
    FBrush->GetFromByteStream(stream);
    bool hasLink = false;
    stream.Get(hasLink);
    if (!hasLink) return;
    // Kept for the error messages, so that they name where the link data starts and not where
    // reading has got to.
    const std::size_t linkPosition = stream.GetPosition();
    int64_t id = 0;
    stream.Get(id);
    int32_t captionNumber = 0;
    stream.Get(captionNumber);
    TModelObject* object = nullptr;
    // An empty id is accepted, since a link can exist without an object, for instance just to hold
    // a caption. A filled id must lead to an object this item accepts, or reading fails.
    if (TObjectId(id) != EmptyObjectId) {
        TOBStorage* storage = GetStorage();
        if (!storage)
            throw EDrawingStreamError("Linked object at position " + std::to_string(linkPosition) +
                                      " cannot be found without a database");
        object = dynamic_cast<TModelObject*>(storage->GetObject(TObjectId(id)));
        if (!object || !AcceptLinkedObject(*object))
            throw EDrawingStreamError("Linked object at position " + std::to_string(linkPosition) +
                                      " is of a kind this item cannot link to");
    }
    CreateLink()->SetLinkedObject(object, false);
    // A caption must be a text item of the same list; any other entry reads as none.
    const int32_t textClass = FindClassIdByName("TDIText");
    TDrawingItem* caption = FMyDrawing ? FMyDrawing->GetStreamItem(captionNumber) : nullptr;
    if (textClass >= 0 && caption && caption != this && caption->InheritsFrom(textClass))
        FLink->SetCaption(caption);
}

} // namespace kord
