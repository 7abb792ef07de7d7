#include "core/drawings/DIBitmap.h"

#include "core/drawings/DILine.h"
#include "core/drawings/MyDrawing.h"
#include "core/graphics/Canvas.h"
#include "core/graphics/PersistentGraphic.h"
#include "core/graphics/PersistentPen.h"
#include "core/model/ModelUtils.h"

#include <algorithm>

namespace kord {

int32_t _DIBitmap = -1;
int32_t _DIBitmap_DrawingMethod = -1;
int32_t _DIBitmap_Graphic = -1;
int32_t _DIBitmapField = -1;

static TAutoInitMetadata<TDIBitmap> DIBitmapMetadata;
static TAutoInitMetadata<TDIBitmapField> DIBitmapFieldMetadata;

namespace {

constexpr TColor PlaceholderGray = 0x808080;

} // namespace

TRect ProportionalPictureRect(const TRect& r, const TSize& picture) {
    if (picture.Cx <= 0 || picture.Cy <= 0) return r;
    const double scale = std::min(static_cast<double>(r.Bottom - r.Top) / picture.Cy,
                                  static_cast<double>(r.Right - r.Left) / picture.Cx);
    const double width = picture.Cx * scale, height = picture.Cy * scale;
    const int32_t left = RoundHalfEven((static_cast<double>(r.Left) + r.Right - width) / 2);
    const int32_t top = RoundHalfEven((static_cast<double>(r.Top) + r.Bottom - height) / 2);
    return {left, top, left + RoundHalfEven(width), top + RoundHalfEven(height)};
}

std::vector<std::pair<TRect, TRect>> MosaicPictureTiles(const TRect& r, const TSize& picture) {
    std::vector<std::pair<TRect, TRect>> tiles;
    if (picture.Cx <= 0 || picture.Cy <= 0) return tiles;
    for (int64_t y = r.Top; y < r.Bottom; y += picture.Cy)
        for (int64_t x = r.Left; x < r.Right; x += picture.Cx) {
            const auto width = static_cast<int32_t>(std::min<int64_t>(picture.Cx, r.Right - x));
            const auto height = static_cast<int32_t>(std::min<int64_t>(picture.Cy, r.Bottom - y));
            const auto left = static_cast<int32_t>(x), top = static_cast<int32_t>(y);
            tiles.push_back({{left, top, left + width, top + height}, {0, 0, width, height}});
        }
    return tiles;
}

void TDIBitmap::InitMetadata() {
    TDIRectangle::InitMetadata();
    TPersistentGraphic::InitMetadata();
    RegisterModelClass<TDIBitmap, TDIRectangle>(_DIBitmap, "TDIBitmap")
        .Cardinal(_DIBitmap_DrawingMethod, &TDIBitmap::FDrawingMethod, "FDrawingMethod")
        .Object<TPersistentGraphic>(_DIBitmap_Graphic, &TDIBitmap::FGraphic, "FGraphic");
}

void TDIBitmap::DoCreate(TModelSet* set, const std::string& name) {
    TDIRectangle::DoCreate(set, name);
    TPen pen = GetPen()->GetPen();
    pen.Style = psClear;
    GetPen()->SetPen(pen);
}

void TDIBitmap::AfterConstruction() {
    TDIRectangle::AfterConstruction();
    WatchGraphic();
}

void TDIBitmap::WatchGraphic() {
    if (FGraphic) FGraphic->SetOnChange([this](TPersistentGraphic&) { DoChange(nmChanged); });
}

void TDIBitmap::FreeGraphic() {
    TPersistentGraphic* graphic = FGraphic;
    if (!graphic) return;
    SetField(_DIBitmap_Graphic, FGraphic, static_cast<TPersistentGraphic*>(nullptr));
    if (graphic->GetState() != osDestruction) graphic->Destroy();
}

void TDIBitmap::DoDestroy() {
    TDIRectangle::DoDestroy();
    if (FGraphic && FGraphic->GetState() != osDestruction) FGraphic->Destroy();
}

void TDIBitmap::SetGraphic(TGraphicClassId graphicClass, std::vector<uint8_t> data) {
    TNotificationLock lock(*this);
    if (data.empty()) {
        FreeGraphic();
    } else if (FGraphic && FGraphic->GetGraphicClassId() == graphicClass) {
        FGraphic->SetData(std::move(data));
    } else {
        // Made before the old one goes, so a refused picture leaves the item as it was.
        TPersistentGraphic* graphic = TPersistentGraphic::Create(GetStorage(), graphicClass, std::move(data));
        FreeGraphic();
        SetField(_DIBitmap_Graphic, FGraphic, graphic);
        WatchGraphic();
    }
    DoChange(nmChanged);
}

void TDIBitmap::SetDrawingMethod(TBitmapDrawingMethod method) {
    if (SetField(_DIBitmap_DrawingMethod, FDrawingMethod, static_cast<uint32_t>(method))) DoChange(nmChanged);
}

void TDIBitmap::Draw() {
    TCanvas* canvas = GetCanvas();
    if (!canvas) return;
    const TRect r = GetRect();
    canvas->Rectangle(r);
    if (GetMyDrawing()->GetPaintContext().EditMode) {
        canvas->SetPen({1, psSolid, PlaceholderGray, pmCopy});
        canvas->SetBrush({PlaceholderGray, bsSolid});
        canvas->FrameRect(r);
        const int32_t right = r.Right > r.Left ? r.Right - 1 : r.Right;
        const int32_t bottom = r.Bottom > r.Top ? r.Bottom - 1 : r.Bottom;
        canvas->Line({r.Left, r.Top}, {right, bottom});
        canvas->Line({right, r.Top}, {r.Left, bottom});
    }
    const TPersistentGraphic* graphic = GetGraphic();
    if (!graphic || !graphic->GetIsAssigned()) return;
    const TGraphicClassId graphicClass = graphic->GetGraphicClassId();
    const std::span<const uint8_t> data = graphic->GetData();
    const TSize size = canvas->ImageSize(graphicClass, data);
    if (size.Cx <= 0 || size.Cy <= 0) return;
    switch (GetDrawingMethod()) {
    case bdmProportional:
        canvas->DrawImage(ProportionalPictureRect(r, size), graphicClass, data);
        break;
    case bdmMosaic:
        for (const auto& [target, source] : MosaicPictureTiles(r, size))
            canvas->DrawImageSection(target, graphicClass, data, source);
        break;
    default:
        canvas->DrawImage(r, graphicClass, data);
    }
}

void TDIBitmap::PutToByteStream(TByteStreamAbstract& stream) const {
    TDIRectangle::PutToByteStream(stream);
    stream.Put(static_cast<int32_t>(FDrawingMethod));
    const bool hasPicture = FGraphic && FGraphic->GetIsAssigned();
    stream.Put(hasPicture);
    if (hasPicture) FGraphic->PutToByteStream(stream);
}

void TDIBitmap::GetFromByteStream(TByteStreamAbstract& stream) {
    TDIRectangle::GetFromByteStream(stream);
    const std::size_t position = stream.GetPosition();
    int32_t method = 0;
    stream.Get(method);
    if (method < 0 || method > static_cast<int32_t>(bdmMosaic))
        RaiseDrawingStreamError(position, "drawing method " + std::to_string(method));
    bool hasPicture = false;
    stream.Get(hasPicture);
    SetField(_DIBitmap_DrawingMethod, FDrawingMethod, static_cast<uint32_t>(method));
    FreeGraphic();
    if (!hasPicture) return;
    TPersistentGraphic* graphic = TPersistentGraphic::Create(GetStorage(), gcBitmap);
    SetField(_DIBitmap_Graphic, FGraphic, graphic);
    WatchGraphic();
    graphic->GetFromByteStream(stream);
}

void TDIBitmapField::InitMetadata() {
    TDIBitmap::InitMetadata();
    RegisterModelClass<TDIBitmapField, TDIBitmap>(_DIBitmapField, "TDIBitmapField");
}

const TPersistentGraphic* TDIBitmapField::GetGraphic() const {
    if (const TMyDrawing* drawing = GetMyDrawing())
        if (const TPersistentGraphic* photo = drawing->GetPaintContext().Photo;
            photo && photo->GetIsAssigned())
            return photo;
    return TDIBitmap::GetGraphic();
}

} // namespace kord
