/*
 * Ties a drawing item to a model object and manages the text item that shows the object's name.
 * Setting the object drops the old caption, stores the reference and then builds a new caption
 * from it, so the order of these steps matters. A caption can only be built while the owner
 * belongs to a drawing, whose item set receives it. Later renames change the caption's text, not
 * the linked object.
 */
#include "core/drawings/DILink.h"

#include "core/drawings/DIRectangle.h"
#include "core/drawings/DrawingItem.h"
#include "core/drawings/MyDrawing.h"
#include "core/graphics/Canvas.h"
#include "core/graphics/PersistentFont.h"

namespace kord {

int32_t _DILink = -1;
int32_t _DILink_Owner = -1;
int32_t _DILink_LinkedObject = -1;
int32_t _DILink_Caption = -1;

static TAutoInitMetadata<TDILink> DILinkMetadata;

void TDILink::InitMetadata() {
    TDrawingItem::InitMetadata();
    RegisterClass<TDILink, TOBPersistent>(_DILink, "TDILink")
        .Object<TDrawingItem>(_DILink_Owner, &TDILink::FOwner, "FOwner")
        .Object<TModelObject>(_DILink_LinkedObject, &TDILink::FLinkedObject, "FLinkedObject")
        .Indexed()
        .Object<TDrawingItem>(_DILink_Caption, &TDILink::FCaption, "FCaption");
}

TDILink* TDILink::Create(TDrawingItem* owner) {
    return New<TDILink>(owner ? owner->GetStorage() : nullptr, [&](TDILink& link) { link.FOwner = owner; });
}

void TDILink::SetLinkedObject(TModelObject* object, bool provideCaption) {
    if (object == FLinkedObject) return;
    // Must come first: ProvideCaption returns early while a caption exists, so the old object's
    // name would stay.
    FreeCaption();
    SetField(_DILink_LinkedObject, FLinkedObject, object);
    if (object && provideCaption) ProvideCaption();
    if (FOwner) FOwner->DoChange(nmChanged);
}

void TDILink::ProvideCaption() {
    if (FCaption || !FOwner || !FOwner->GetMyDrawing()) return;
    TMyDrawing* drawing = FOwner->GetMyDrawing();
    auto* caption = TModelObject::Create<TDIText>(drawing->GetItems(), "Caption");
    SetCaption(caption);
    if (FLinkedObject) caption->SetText(FLinkedObject->GetName());
    caption->SetParent(FOwner);
    // Placed last because the size depends on the caption's text and font.
    caption->SetRect(CaptionRect(FOwner->GetRect(), drawing->GetPaintContext().Canvas,
                                 caption->GetFont()->GetFont(), caption->GetText()));
    FOwner->DoChange(nmChanged);
}

std::string TDILink::GetLinkedObjectName() const {
    const auto* caption = dynamic_cast<const TDIText*>(FCaption);
    return caption ? caption->GetText() : std::string();
}

void TDILink::SetLinkedObjectName(const std::string& text) {
    ProvideCaption();
    // Without an owner in a drawing there is still no caption here, and the text is dropped.
    if (auto* caption = dynamic_cast<TDIText*>(FCaption)) caption->SetText(text);
}

void TDILink::SetCaption(TDrawingItem* caption) {
    SetField(_DILink_Caption, FCaption, caption);
}

void TDILink::FreeCaption() {
    TDrawingItem* caption = FCaption;
    if (!caption) return;
    // Cleared before Destroy, so code run by the destruction finds no caption here; one already
    // being destroyed is only let go.
    SetField(_DILink_Caption, FCaption, static_cast<TDrawingItem*>(nullptr));
    if (caption->GetState() != osDestruction) caption->Destroy();
}

void TDILink::ReflectSelectionChange(TDrawingItemSet& selection, bool removed) {
    if (!FCaption) return;
    if (removed)
        selection.Delete(FCaption);
    else
        selection.Add(FCaption);
}

// For an owner from 100 to 200 with bottom 50, text 36 wide and "Wg" 12 high give 40 by 16: left
// 130, top 52, right 170, bottom 68.
TRect TDILink::CaptionRect(const TRect& owner, TCanvas* canvas, const TFont& font, std::string_view text) {
    const int32_t height = MeasureText(canvas, font, "Wg").Cy + 4;
    const int32_t width = MeasureText(canvas, font, text).Cx + 4;
    return {(owner.Left + owner.Right - width) / 2, owner.Bottom + 2, (owner.Left + owner.Right + width) / 2,
            owner.Bottom + height + 2};
}

} // namespace kord
