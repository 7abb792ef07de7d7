/*
 * Holds a pen as the live FPen and as four persisted fields. Setters alter a copy and hand it to
 * SetPen, after which LiveChanged copies the pen to the fields, announces it and calls the owner.
 * Database loading and FieldChanged run the other way, from fields to FPen. A stream read replaces
 * the whole pen and then follows the setters' path through LiveChanged.
 */
#include "core/graphics/PersistentPen.h"

namespace kord {

int32_t _PersistentPen = -1;
int32_t _PersistentPen_Width = -1;
int32_t _PersistentPen_Style = -1;
int32_t _PersistentPen_Color = -1;
int32_t _PersistentPen_Mode = -1;

void TPersistentPen::InitMetadata() {
    RegisterClass<TPersistentPen, TOBPersistent>(_PersistentPen, "TPersistentPen")
        .Integer(_PersistentPen_Width, &TPersistentPen::FWidth, "FWidth")
        .Integer(_PersistentPen_Style, &TPersistentPen::FStyle, "FStyle")
        .Integer(_PersistentPen_Color, &TPersistentPen::FColor, "FColor")
        .Integer(_PersistentPen_Mode, &TPersistentPen::FMode, "FMode");
}

TPersistentPen* TPersistentPen::Create(TOBStorage* storage) {
    return New<TPersistentPen>(storage, [](TPersistentPen& pen) {
        // The fields take the TPen defaults (width 1, psSolid, clBlack, pmCopy), so they match the
        // live pen from the start.
        pen.FWidth = pen.FPen.Width;
        pen.FStyle = MaskGraphicStyle(pen.FPen.Style);
        pen.FColor = pen.FPen.Color;
        pen.FMode = pen.FPen.Mode;
    });
}

void TPersistentPen::SetPen(const TPen& pen) {
    // An equal pen returns before any field is written or anyone is told.
    if (pen == FPen) return;
    FPen = pen;
    LiveChanged();
}

void TPersistentPen::SetWidth(int32_t value) {
    TPen pen = FPen;
    pen.Width = value;
    SetPen(pen);
}

void TPersistentPen::SetStyle(int32_t value) {
    TPen pen = FPen;
    // Only the low 7 bits count: 0x82 becomes 2 (psDot).
    pen.Style = MaskGraphicStyle(value);
    SetPen(pen);
}

void TPersistentPen::SetColor(TColor value) {
    TPen pen = FPen;
    pen.Color = value;
    SetPen(pen);
}

void TPersistentPen::SetMode(int32_t value) {
    TPen pen = FPen;
    pen.Mode = value;
    SetPen(pen);
}

// Expects FPen to hold the new pen already. Outside osConstruction and osStoring the announcement
// is dropped by AnnounceGraphicsObject, but the owner is still called.
void TPersistentPen::LiveChanged() {
    SetField(_PersistentPen_Width, FWidth, FPen.Width);
    SetField(_PersistentPen_Style, FStyle, MaskGraphicStyle(FPen.Style));
    SetField(_PersistentPen_Color, FColor, FPen.Color);
    SetField(_PersistentPen_Mode, FMode, FPen.Mode);
    AnnounceGraphicsObject(*this, nmChanged);
    if (FOnChange) FOnChange(*this);
}

void TPersistentPen::DoChange() {
    if (FOnChange) FOnChange(*this);
}

void TPersistentPen::FieldChanged(int32_t fieldId) {
    TOBPersistent::FieldChanged(fieldId);
    // Copies the one changed field; an unknown id returns before DoChange, which calls the owner
    // without announcing to windows.
    if (fieldId == _PersistentPen_Color)
        FPen.Color = FColor;
    else if (fieldId == _PersistentPen_Style)
        FPen.Style = MaskGraphicStyle(FStyle);
    else if (fieldId == _PersistentPen_Mode)
        FPen.Mode = FMode;
    else if (fieldId == _PersistentPen_Width)
        FPen.Width = FWidth;
    else
        return;
    DoChange();
}

void TPersistentPen::PutToByteStream(TByteStreamAbstract& stream) const {
    stream.Put(FWidth);
    stream.Put(FStyle);
    stream.Put(FColor);
    stream.Put(FMode);
}

void TPersistentPen::GetFromByteStream(TByteStreamAbstract& stream) {
    // The reads follow the order in PutToByteStream, since the values carry no tags; a local pen
    // keeps FPen unchanged if one raises.
    TPen pen;
    stream.Get(pen.Width);
    stream.Get(pen.Style);
    stream.Get(pen.Color);
    stream.Get(pen.Mode);
    pen.Style = MaskGraphicStyle(pen.Style);
    // Every field counts as changed, so that the whole pen travels with the transaction.
    BeforeChange(_PersistentPen_Width);
    BeforeChange(_PersistentPen_Style);
    BeforeChange(_PersistentPen_Color);
    BeforeChange(_PersistentPen_Mode);
    FPen = pen;
    LiveChanged();
}

void TPersistentPen::AfterConstruction() {
    TOBPersistent::AfterConstruction();
    // A pen read from the database: its stored values make the live pen.
    if (GetState() == osLoading) FPen = {FWidth, MaskGraphicStyle(FStyle), FColor, FMode};
}

void TPersistentPen::BeforeDestruction() {
    TOBPersistent::BeforeDestruction();
    AnnounceGraphicsObject(*this, nmDestroyed);
}

} // namespace kord
