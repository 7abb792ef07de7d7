#include "core/drawings/DILine.h"

#include "core/drawings/MyDrawing.h"
#include "core/graphics/Canvas.h"
#include "core/graphics/PersistentPen.h"
#include "core/graphics/PersistentRect.h"
#include "core/hardware/PhysicalDoor.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace kord {

int32_t _DILine = -1;
int32_t _DILine_StartX = -1;
int32_t _DILine_StartY = -1;
int32_t _DILine_FinishX = -1;
int32_t _DILine_FinishY = -1;
int32_t _DIWall = -1;
int32_t _DIWall_Thickness = -1;
int32_t _DIWall_Apertures = -1;
int32_t _DIAperture = -1;
int32_t _DIAperture_Wall = -1;
int32_t _DIAperture_StartRatio = -1;
int32_t _DIAperture_FinishRatio = -1;
int32_t _DIAperture_ApertureType = -1;
int32_t _DIApertureSet = -1;

static TAutoInitMetadata<TDILine> DILineMetadata;
static TAutoInitMetadata<TDIWall> DIWallMetadata;
static TAutoInitMetadata<TDIAperture> DIApertureMetadata;
static TAutoInitMetadata<TDIApertureSet> DIApertureSetMetadata;

int32_t RoundHalfEven(double x) {
    if (std::isnan(x)) return 0;
    constexpr double low = std::numeric_limits<int32_t>::min();
    constexpr double high = std::numeric_limits<int32_t>::max();
    // The default rounding mode rounds halves to even.
    return static_cast<int32_t>(std::clamp(std::nearbyint(x), low, high));
}

namespace {

int32_t Saturate(int64_t value) {
    return static_cast<int32_t>(
        std::clamp<int64_t>(value, std::numeric_limits<int32_t>::min(), std::numeric_limits<int32_t>::max()));
}

TPoint Add(const TPoint& a, const TPoint& b) {
    return {Saturate(int64_t{a.X} + b.X), Saturate(int64_t{a.Y} + b.Y)};
}

TPoint Sub(const TPoint& a, const TPoint& b) {
    return {Saturate(int64_t{a.X} - b.X), Saturate(int64_t{a.Y} - b.Y)};
}

int64_t Dot(int64_t ax, int64_t ay, int64_t bx, int64_t by) {
    return ax * bx + ay * by;
}

double Length(const TPoint& v) {
    return std::hypot(static_cast<double>(v.X), static_cast<double>(v.Y));
}

// The vector with its direction kept and the length k, coordinates rounded; none stays none.
TPoint SetLength(const TPoint& v, double k) {
    const double length = Length(v);
    if (length == 0) return {};
    return {RoundHalfEven(v.X * k / length), RoundHalfEven(v.Y * k / length)};
}

// Whether the segments a-b and c-d share a point.
bool SegmentsMeet(const TPoint& a, const TPoint& b, const TPoint& c, const TPoint& d) {
    auto cross = [](const TPoint& o, const TPoint& p, const TPoint& q) {
        const int64_t v =
            (int64_t{p.X} - o.X) * (int64_t{q.Y} - o.Y) - (int64_t{p.Y} - o.Y) * (int64_t{q.X} - o.X);
        return (v > 0) - (v < 0);
    };
    auto within = [](const TPoint& o, const TPoint& p, const TPoint& q) {
        return std::min(o.X, p.X) <= q.X && q.X <= std::max(o.X, p.X) && std::min(o.Y, p.Y) <= q.Y &&
               q.Y <= std::max(o.Y, p.Y);
    };
    const int d1 = cross(c, d, a), d2 = cross(c, d, b), d3 = cross(a, b, c), d4 = cross(a, b, d);
    if (d1 * d2 < 0 && d3 * d4 < 0) return true;
    return (d1 == 0 && within(c, d, a)) || (d2 == 0 && within(c, d, b)) || (d3 == 0 && within(a, b, c)) ||
           (d4 == 0 && within(a, b, d));
}

// Whether the polygon and the rectangle's area share a point.
bool PolygonMeetsRect(std::span<const TPoint> polygon, const TRect& rect) {
    const TPoint corners[] = {
        {rect.Left, rect.Top}, {rect.Right, rect.Top}, {rect.Right, rect.Bottom}, {rect.Left, rect.Bottom}};
    for (const TPoint& p : polygon)
        if (PointInRect(rect, p)) return true;
    for (const TPoint& c : corners)
        if (PointInPolygon(polygon, c)) return true;
    for (std::size_t i = 0; i < polygon.size(); ++i)
        for (std::size_t j = 0; j < 4; ++j)
            if (SegmentsMeet(polygon[i], polygon[(i + 1) % polygon.size()], corners[j], corners[(j + 1) % 4]))
                return true;
    return false;
}

} // namespace

// ---- TDILine ----

void TDILine::InitMetadata() {
    TDrawingItem::InitMetadata();
    RegisterModelClass<TDILine, TDrawingItem>(_DILine, "TDILine")
        .Integer(_DILine_StartX, &TDILine::FStartX, "FStartX")
        .Integer(_DILine_StartY, &TDILine::FStartY, "FStartY")
        .Integer(_DILine_FinishX, &TDILine::FFinishX, "FFinishX")
        .Integer(_DILine_FinishY, &TDILine::FFinishY, "FFinishY");
}

std::array<TPoint, 4> TDILine::CreatePolygonForLine(int32_t width, const TPoint& p1, const TPoint& p2) {
    const TPoint d = Sub(p2, p1);
    const double length = Length(d);
    if (length == 0) {
        const int32_t c = width / 2;
        return {Add(p1, {-c, -c}), Add(p1, {c, -c}), Add(p1, {c, c}), Add(p1, {-c, c})};
    }
    const TPoint u = {RoundHalfEven(d.X / length * width / 2), RoundHalfEven(d.Y / length * width / 2)};
    const TPoint n = {-u.Y, u.X};
    return {Sub(Add(p1, n), u), Sub(Sub(p1, n), u), Sub(Add(p2, u), n), Add(Add(p2, u), n)};
}

TPoint TDILine::GetDirection() const {
    return Sub(GetFinish(), GetStart());
}

TPoint TDILine::GetOrthogonalDirection() const {
    return {Saturate(int64_t{FStartY} - FFinishY), Saturate(int64_t{FFinishX} - FStartX)};
}

TItemRegion TDILine::CreateMyRegion(int32_t width) const {
    const auto points = CreatePolygonForLine(width, PointToView(GetStart()), PointToView(GetFinish()));
    return TItemRegion(TPolygon(points.begin(), points.end()));
}

void TDILine::StorePoint(bool start, const TPoint& point) {
    TNotificationLock lock(*this);
    SetField(start ? _DILine_StartX : _DILine_FinishX, start ? FStartX : FFinishX, point.X);
    SetField(start ? _DILine_StartY : _DILine_FinishY, start ? FStartY : FFinishY, point.Y);
    SetBaseRect(NormalizeRect({FStartX, FStartY, FFinishX, FFinishY}));
    DoChange(nmChanged);
}

void TDILine::SetStart(const TPoint& point) {
    StorePoint(true, point);
}

void TDILine::SetFinish(const TPoint& point) {
    StorePoint(false, point);
}

TPoint TDILine::GetHandlePoint(int32_t index) const {
    return PointToView(index == 0 ? GetStart() : GetFinish());
}

TItemRegion TDILine::CreateItemRegion() const {
    return CreateMyRegion(std::max(GetRegionWidth(), GetPen()->GetPen().Width));
}

void TDILine::Draw() {
    if (TCanvas* canvas = GetCanvas()) canvas->Line(PointToView(GetStart()), PointToView(GetFinish()));
}

void TDILine::DrawHandles() {
    TCanvas* canvas = GetCanvas();
    if (!canvas) return;
    DrawRectangularHandle(GetHandleRect(0));
    DrawRectangularHandle(GetHandleRect(1));
    // A black line under white dashes shows on any background.
    const TPoint a = PointToView(GetStart()), b = PointToView(GetFinish());
    canvas->SetPen({1, psSolid, clBlack, pmCopy});
    canvas->Line(a, b);
    canvas->SetPen({1, psDashDot, clWhite, pmCopy});
    canvas->Line(a, b);
}

int32_t TDILine::HandleAt(const TPoint& point) const {
    for (int32_t i = 0; i < 2; ++i)
        if (PointInRect(GetHandleRect(i), point)) return i;
    return -1;
}

TItemAreaType TDILine::TestPoint(const TPoint& point, bool selected, int32_t& handle) const {
    handle = selected ? HandleAt(point) : -1;
    if (handle >= 0) return iatHandle;
    return CreateMyRegion(std::max(GetHitTolerance(), GetPen()->GetPen().Width)).Contains(point) ? iatItem
                                                                                                 : iatOut;
}

bool TDILine::TestRect(const TRect& rect) const {
    const auto polygon =
        CreatePolygonForLine(GetHitTolerance(), PointToView(GetStart()), PointToView(GetFinish()));
    return PolygonMeetsRect(polygon, NormalizeRect(rect));
}

std::unique_ptr<TMotionData> TDILine::CreateMotionData() const {
    return std::make_unique<TLineMotionData>();
}

void TDILine::DoStartMotion(TMotionInfo& info) {
    TDrawingItem::DoStartMotion(info);
    if (auto* data = dynamic_cast<TLineMotionData*>(info.Data.get())) {
        data->Start = PointToView(GetStart());
        data->Finish = PointToView(GetFinish());
    }
}

void TDILine::DoMotion(TMotionInfo& info) {
    const auto* data = dynamic_cast<const TLineMotionData*>(info.Data.get());
    if (!data) return;
    const TPoint delta = Sub(info.CurrentPoint, info.DownPoint);
    const bool body = info.Area == iatItem;
    if (body || (info.Area == iatHandle && info.Handle == 0))
        SetStart(PointFromView(Add(data->Start, delta)));
    if (body || (info.Area == iatHandle && info.Handle == 1))
        SetFinish(PointFromView(Add(data->Finish, delta)));
}

void TDILine::PutToByteStream(TByteStreamAbstract& stream) const {
    TDrawingItem::PutToByteStream(stream);
    stream.Put(FStartX);
    stream.Put(FStartY);
    stream.Put(FFinishX);
    stream.Put(FFinishY);
}

void TDILine::GetFromByteStream(TByteStreamAbstract& stream) {
    TDrawingItem::GetFromByteStream(stream);
    int32_t values[4] = {};
    for (int32_t& value : values)
        stream.Get(value);
    SetField(_DILine_StartX, FStartX, values[0]);
    SetField(_DILine_StartY, FStartY, values[1]);
    SetField(_DILine_FinishX, FFinishX, values[2]);
    SetField(_DILine_FinishY, FFinishY, values[3]);
}

// ---- TDIApertureSet ----

void TDIApertureSet::InitMetadata() {
    RegisterClass<TDIApertureSet, TModelSet>(_DIApertureSet, "TDIApertureSet");
}

TDIApertureSet* TDIApertureSet::Create(TModelObject* owner) {
    TDIAperture::InitMetadata();
    return TModelSet::Create<TDIApertureSet>(owner, _DIAperture, false);
}

// ---- TDIWall ----

void TDIWall::InitMetadata() {
    TDILine::InitMetadata();
    TDIApertureSet::InitMetadata();
    RegisterModelClass<TDIWall, TDILine>(_DIWall, "TDIWall")
        .Integer(_DIWall_Thickness, &TDIWall::FThickness, "FThickness")
        .Object<TDIApertureSet>(_DIWall_Apertures, &TDIWall::FApertures, "FApertures");
}

void TDIWall::DoCreate(TModelSet* set, const std::string& name) {
    TDILine::DoCreate(set, name);
    FThickness = 4;
    FApertures = TDIApertureSet::Create(this);
}

void TDIWall::AfterConstruction() {
    TDILine::AfterConstruction();
    if (FApertures)
        FApertures->SetOnModify([this](TOBSet&, TOBPersistent* object, TOBSetModifyAction action) {
            AperturesModify(object, action);
        });
}

void TDIWall::DoDestroy() {
    // The apertures stay in the drawing, free-standing.
    if (FApertures && FApertures->GetState() != osDestruction) {
        for (int32_t i = 0; i < FApertures->GetCount(); ++i)
            if (TDIAperture* aperture = FApertures->GetDIAperture(i);
                aperture && aperture->GetState() != osDestruction && aperture->FWall == this)
                aperture->SetField(_DIAperture_Wall, aperture->FWall, static_cast<TDIWall*>(nullptr));
        FQuiet = true;
        FApertures->Destroy();
    }
    TDILine::DoDestroy();
}

void TDIWall::AperturesModify(TOBPersistent* object, TOBSetModifyAction action) {
    auto* aperture = dynamic_cast<TDIAperture*>(object);
    if (FQuiet || !aperture || aperture->GetState() == osDestruction || GetState() == osDestruction) return;
    if (action == maAdd) {
        aperture->SetWall(this);
        ReflectOrderChange();
    } else if (aperture->FWall == this) {
        aperture->SetWall(nullptr);
    }
}

void TDIWall::SetThickness(int32_t value) {
    if (SetField(_DIWall_Thickness, FThickness, value)) DoChange(nmChanged);
}

void TDIWall::ReflectApertures() {
    if (!FApertures) return;
    for (int32_t i = 0; i < FApertures->GetCount(); ++i)
        if (TDIAperture* aperture = FApertures->GetDIAperture(i)) aperture->ReflectWallMotion();
}

void TDIWall::SetStart(const TPoint& point) {
    if (point == GetStart()) return;
    TDILine::SetStart(point);
    ReflectApertures();
}

void TDIWall::SetFinish(const TPoint& point) {
    if (point == GetFinish()) return;
    TDILine::SetFinish(point);
    ReflectApertures();
}

void TDIWall::Draw() {
    TCanvas* canvas = GetCanvas();
    if (!canvas) return;
    auto polygon = CreatePolygonForLine(FThickness, GetStart(), GetFinish());
    for (TPoint& p : polygon)
        p = PointToView(p);
    canvas->Polygon(polygon);
}

void TDIWall::PutToByteStream(TByteStreamAbstract& stream) const {
    TDILine::PutToByteStream(stream);
    stream.Put(FThickness);
    const int32_t count = FApertures ? FApertures->GetCount() : 0;
    stream.Put(count);
    for (int32_t i = 0; i < count; ++i) {
        const TDIAperture* aperture = FApertures->GetDIAperture(i);
        stream.Put(aperture ? aperture->GetStreamNumber() : int32_t{0});
    }
}

void TDIWall::GetFromByteStream(TByteStreamAbstract& stream) {
    TDILine::GetFromByteStream(stream);
    int32_t thickness = 0;
    stream.Get(thickness);
    SetField(_DIWall_Thickness, FThickness, thickness);
    const std::size_t position = stream.GetPosition();
    int32_t count = 0;
    stream.Get(count);
    if (count < 0 || static_cast<std::size_t>(count) > (stream.GetSize() - stream.GetPosition()) / 4)
        RaiseDrawingStreamError(position,
                                "aperture count " + std::to_string(count) + " does not fit the stream");
    for (int32_t i = 0; i < count; ++i) {
        const std::size_t at = stream.GetPosition();
        int32_t number = 0;
        stream.Get(number);
        TDrawingItem* item = GetMyDrawing() ? GetMyDrawing()->GetStreamItem(number) : nullptr;
        if (!item) continue;
        auto* aperture = dynamic_cast<TDIAperture*>(item);
        if (!aperture) RaiseDrawingStreamError(at, "item " + std::to_string(number) + " is no aperture");
        // An aperture read before the wall has joined its own wall already; a later one joins this wall
        // now and its own body has the last word.
        if (aperture->GetStreamNumber() > GetStreamNumber()) aperture->MoveToWall(this);
    }
}

// ---- TDIAperture ----

void TDIAperture::InitMetadata() {
    TDIWall::InitMetadata();
    RegisterModelClass<TDIAperture, TDILine>(_DIAperture, "TDIAperture")
        .Object<TDIWall>(_DIAperture_Wall, &TDIAperture::FWall, "FWall")
        .Integer(_DIAperture_StartRatio, &TDIAperture::FStartRatio, "FStartRatio")
        .Integer(_DIAperture_FinishRatio, &TDIAperture::FFinishRatio, "FFinishRatio")
        .Integer(_DIAperture_ApertureType, &TDIAperture::FApertureType, "FApertureType");
}

TDrawingItem* TDIAperture::GetParent() const {
    return FWall;
}

bool TDIAperture::AcceptLinkedObject(const TModelObject& object) const {
    return dynamic_cast<const TPhysicalDoor*>(&object) != nullptr;
}

void TDIAperture::DoDestroy() {
    if (FWall && FWall->GetState() != osDestruction && FWall->FApertures &&
        FWall->FApertures->GetState() != osDestruction) {
        TDIWall* wall = FWall;
        SetField(_DIAperture_Wall, FWall, static_cast<TDIWall*>(nullptr));
        wall->FApertures->Delete(this);
    }
    TDILine::DoDestroy();
}

TPoint TDIAperture::ProjectPoint(const TPoint& point, const TDIWall* wall) {
    if (!wall) return point;
    const TPoint s = wall->GetStart(), e = wall->GetFinish();
    const int64_t dx = int64_t{e.X} - s.X, dy = int64_t{e.Y} - s.Y;
    const int64_t length2 = dx * dx + dy * dy;
    if (length2 == 0) return s;
    const int64_t t = Dot(int64_t{point.X} - s.X, int64_t{point.Y} - s.Y, dx, dy);
    const double scale = static_cast<double>(t) / static_cast<double>(length2);
    const TPoint q = {Saturate(s.X + int64_t{RoundHalfEven(static_cast<double>(dx) * scale)}),
                      Saturate(s.Y + int64_t{RoundHalfEven(static_cast<double>(dy) * scale)})};
    if (Dot(int64_t{q.X} - s.X, int64_t{q.Y} - s.Y, dx, dy) < 0) return s;
    if (Dot(int64_t{q.X} - e.X, int64_t{q.Y} - e.Y, dx, dy) > 0) return e;
    return q;
}

int32_t TDIAperture::CalculateRatio(const TPoint& point) const {
    if (!FWall) return 0;
    const TPoint s = FWall->GetStart();
    const int64_t dx = int64_t{FWall->GetFinish().X} - s.X, dy = int64_t{FWall->GetFinish().Y} - s.Y;
    if (dx == 0 && dy == 0) return 0;
    if (std::llabs(dy) < std::llabs(dx))
        return RoundHalfEven(static_cast<double>(int64_t{point.X} - s.X) * ApertureRatioScale /
                             static_cast<double>(dx));
    return RoundHalfEven(static_cast<double>(int64_t{point.Y} - s.Y) * ApertureRatioScale /
                         static_cast<double>(dy));
}

void TDIAperture::CheckWall(const TPoint& a, const TPoint& b) {
    TDIWall* nearest = nullptr;
    double best = 0;
    TDrawingItemSet* items = GetMyDrawing() ? GetMyDrawing()->GetItems() : nullptr;
    for (int32_t i = 0; items && i < items->GetCount(); ++i) {
        auto* wall = dynamic_cast<TDIWall*>(items->GetItems(i));
        if (!wall) continue;
        const double sum = Length(Sub(ProjectPoint(a, wall), a)) + Length(Sub(ProjectPoint(b, wall), b));
        if (!nearest || sum < best) {
            nearest = wall;
            best = sum;
        }
    }
    SetWall(nearest && best < 15 ? nearest : nullptr);
}

void TDIAperture::SetEnd(bool start, const TPoint& point) {
    TNotificationLock lock(*this);
    if (point != (start ? GetStart() : GetFinish())) {
        CheckWall(point, start ? GetFinish() : GetStart());
        StorePoint(start, ProjectPoint(point, FWall));
    }
    if (start)
        SetStartRatio(CalculateRatio(GetStart()));
    else
        SetFinishRatio(CalculateRatio(GetFinish()));
}

void TDIAperture::SetStart(const TPoint& point) {
    SetEnd(true, point);
}

void TDIAperture::SetFinish(const TPoint& point) {
    SetEnd(false, point);
}

void TDIAperture::SetStartRatio(int32_t value) {
    if (SetField(_DIAperture_StartRatio, FStartRatio, value)) DoChange(nmChanged);
}

void TDIAperture::SetFinishRatio(int32_t value) {
    if (SetField(_DIAperture_FinishRatio, FFinishRatio, value)) DoChange(nmChanged);
}

void TDIAperture::SetWall(TDIWall* wall) {
    if (wall == FWall) return;
    TNotificationLock lock(*this);
    if (TDIWall* old = FWall) {
        SetField(_DIAperture_Wall, FWall, static_cast<TDIWall*>(nullptr));
        if (old->FApertures) old->FApertures->Delete(this);
    }
    // Without wall both ratios become 0.
    SetStart(GetStart());
    SetFinish(GetFinish());
    SetField(_DIAperture_Wall, FWall, wall);
    if (wall && wall->FApertures) wall->FApertures->Add(this);
    DoChange(nmChanged);
}

void TDIAperture::MoveToWall(TDIWall* wall) {
    if (wall == FWall) return;
    if (TDIWall* old = FWall) {
        SetField(_DIAperture_Wall, FWall, static_cast<TDIWall*>(nullptr));
        if (old->FApertures) old->FApertures->Delete(this);
    }
    SetField(_DIAperture_Wall, FWall, wall);
    if (!wall || !wall->FApertures || wall->FApertures->IndexOf(this) >= 0) return;
    // Joining without the wall's reaction keeps the drawing's order as the stream has it.
    struct TQuiet {
        bool& Flag;
        ~TQuiet() { Flag = false; }
    } quiet{wall->FQuiet = true};
    wall->FApertures->Add(this);
}

void TDIAperture::ReflectWallMotion() {
    if (!FWall) return;
    const TPoint s = FWall->GetStart();
    const int64_t dx = int64_t{FWall->GetFinish().X} - s.X, dy = int64_t{FWall->GetFinish().Y} - s.Y;
    // 64-bit products: a wall longer than 32767 units overflows 32 bits.
    auto at = [&](int32_t ratio) {
        return TPoint{Saturate(s.X + dx * ratio / ApertureRatioScale),
                      Saturate(s.Y + dy * ratio / ApertureRatioScale)};
    };
    TNotificationLock lock(*this);
    StorePoint(true, at(FStartRatio));
    StorePoint(false, at(FFinishRatio));
}

void TDIAperture::SetApertureType(TDIApertureType type) {
    if (type == FApertureType) return;
    TNotificationLock lock(*this);
    SetField(_DIAperture_ApertureType, FApertureType, static_cast<int32_t>(type));
    if (type != atDoor) SetLinkedObject(nullptr);
    DoChange(nmChanged);
}

void TDIAperture::Draw() {
    TCanvas* canvas = GetCanvas();
    if (!canvas) return;
    const int32_t width = FWall ? FWall->GetThickness() + 2 : 4;
    const TPoint start = GetStart(), finish = GetFinish();
    const TPoint n = SetLength(GetOrthogonalDirection(), width / 2);
    const TPoint corners[] = {PointToView(Add(start, n)), PointToView(Sub(start, n)),
                              PointToView(Sub(finish, n)), PointToView(Add(finish, n))};
    const TPen pen = canvas->GetPen();
    canvas->SetBrush({clWhite, bsSolid});
    if (GetApertureType() == atWindow) {
        canvas->Polygon(corners);
        canvas->Line(PointToView(start), PointToView(finish));
        return;
    }
    // The opening covers the wall; its two edges cross it.
    canvas->SetPen({1, psClear, clBlack, pmCopy});
    canvas->Polygon(corners);
    canvas->SetPen(pen);
    canvas->Line(corners[0], corners[1]);
    canvas->Line(corners[3], corners[2]);
    if (GetApertureType() != atDoor) return;
    const TPoint d = GetDirection(), o = GetOrthogonalDirection();
    const double length = Length(d);
    const TPoint hinge = Add(FWall ? Sub(start, n) : start, SetLength(d, 2));
    const TPoint d2 = SetLength(d, length - 4), o2 = SetLength(o, length - 4);
    const TPoint tip = Add(Add(hinge, o2), SetLength(o2, 2));
    canvas->Line(PointToView(hinge), PointToView(tip));
    const int32_t r = RoundHalfEven(Length(d2));
    const TPoint a = PointToView(Sub(hinge, {r, r})), b = PointToView(Add(hinge, {r, r}));
    canvas->Arc(NormalizeRect({a.X, a.Y, b.X, b.Y}), PointToView(Add(tip, SetLength(d, 2))),
                PointToView(Add(hinge, d2)));
}

void TDIAperture::PutToByteStream(TByteStreamAbstract& stream) const {
    TDILine::PutToByteStream(stream);
    stream.Put(FWall ? FWall->GetStreamNumber() : int32_t{0});
    stream.Put(FStartRatio);
    stream.Put(FFinishRatio);
    stream.Put(FApertureType);
}

void TDIAperture::GetFromByteStream(TByteStreamAbstract& stream) {
    TDILine::GetFromByteStream(stream);
    const std::size_t position = stream.GetPosition();
    int32_t number = 0;
    stream.Get(number);
    TDrawingItem* item = GetMyDrawing() ? GetMyDrawing()->GetStreamItem(number) : nullptr;
    auto* wall = dynamic_cast<TDIWall*>(item);
    if (item && !wall) RaiseDrawingStreamError(position, "item " + std::to_string(number) + " is no wall");
    int32_t startRatio = 0, finishRatio = 0, type = 0;
    stream.Get(startRatio);
    stream.Get(finishRatio);
    const std::size_t typePosition = stream.GetPosition();
    stream.Get(type);
    if (type < atNone || type > atDoor)
        RaiseDrawingStreamError(typePosition, "aperture type " + std::to_string(type));
    if (type != atDoor && GetLinkedObject())
        RaiseDrawingStreamError(typePosition, "only a door aperture may link to an object");
    MoveToWall(wall);
    SetField(_DIAperture_StartRatio, FStartRatio, startRatio);
    SetField(_DIAperture_FinishRatio, FFinishRatio, finishRatio);
    SetField(_DIAperture_ApertureType, FApertureType, type);
}

} // namespace kord
