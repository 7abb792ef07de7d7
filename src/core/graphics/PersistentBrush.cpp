/*
 * Holds a brush twice: FBrush is the live value, FColor and FStyle are the persisted ones. Setters
 * change the live brush, and LiveChanged copies it to the fields, announces it and calls the
 * owner. Loading and field changes go the other way through ApplyToLive, and reading a stream does
 * both in turn.
 */
#include "core/graphics/PersistentBrush.h"

namespace kord {

int32_t _PersistentBrush = -1;
int32_t _PersistentBrush_Color = -1;
int32_t _PersistentBrush_Style = -1;

void TPersistentBrush::InitMetadata() {
    RegisterClass<TPersistentBrush, TOBPersistent>(_PersistentBrush, "TPersistentBrush")
        .Integer(_PersistentBrush_Color, &TPersistentBrush::FColor, "FColor")
        .Integer(_PersistentBrush_Style, &TPersistentBrush::FStyle, "FStyle");
}

TPersistentBrush* TPersistentBrush::Create(TOBStorage* storage) {
    return New<TPersistentBrush>(storage, [](TPersistentBrush& brush) {
        brush.FColor = brush.FBrush.Color;
        brush.FStyle = MaskGraphicStyle(brush.FBrush.Style);
    });
}

void TPersistentBrush::AfterConstruction() {
    TOBPersistent::AfterConstruction();
    if (GetState() == osLoading) ApplyToLive(FColor, FStyle);
}

void TPersistentBrush::SetBrush(const TBrush& brush) {
    TBrush value = brush;
    // Masked before the comparison, so style 0x81 counts as 1 (bsClear) and does nothing on a
    // brush already clear in that colour.
    value.Style = MaskGraphicStyle(value.Style);
    if (value == FBrush) return;
    FBrush = value;
    LiveChanged();
}

void TPersistentBrush::SetColor(TColor value) {
    SetBrush({value, FBrush.Style});
}

void TPersistentBrush::SetStyle(int32_t value) {
    SetBrush({FBrush.Color, value});
}

void TPersistentBrush::ApplyToLive(TColor color, int32_t style) {
    // The style comes first because it decides about the colour: red arriving with bsClear leaves
    // a white brush white.
    FBrush.Style = MaskGraphicStyle(style);
    if (FBrush.Style != bsClear) FBrush.Color = color;
}

void TPersistentBrush::LiveChanged() {
    SetField(_PersistentBrush_Color, FColor, FBrush.Color);
    SetField(_PersistentBrush_Style, FStyle, MaskGraphicStyle(FBrush.Style));
    AnnounceGraphicsObject(*this, nmChanged);
    if (FOnChange) FOnChange(*this);
}

void TPersistentBrush::FieldChanged(int32_t fieldId) {
    TOBPersistent::FieldChanged(fieldId);
    if (fieldId != _PersistentBrush_Color && fieldId != _PersistentBrush_Style) return;
    // While the brush is clear, FColor may differ from the live colour; when FStyle later turns to
    // bsSolid, ApplyToLive takes up the stored colour.
    if (FColor != FBrush.Color || MaskGraphicStyle(FStyle) != FBrush.Style) ApplyToLive(FColor, FStyle);
    if (FOnChange) FOnChange(*this);
}

void TPersistentBrush::PutToByteStream(TByteStreamAbstract& stream) const {
    stream.Put(FColor);
    stream.Put(FStyle);
}

void TPersistentBrush::GetFromByteStream(TByteStreamAbstract& stream) {
    int32_t color = 0;
    int32_t style = 0;
    stream.Get(color);
    stream.Get(style);
    BeforeChange(_PersistentBrush_Color);
    BeforeChange(_PersistentBrush_Style);
    // For a clear style the colour read is dropped, and LiveChanged then passes the old live
    // colour to FColor.
    ApplyToLive(color, style);
    LiveChanged();
}

void TPersistentBrush::BeforeDestruction() {
    TOBPersistent::BeforeDestruction();
    AnnounceGraphicsObject(*this, nmDestroyed);
}

} // namespace kord
