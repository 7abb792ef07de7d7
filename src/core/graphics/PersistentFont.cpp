/*
 * Holds a font as the live FFont and as four persisted fields. The setters all end in SetFont,
 * which replaces FFont and lets LiveChanged copy it to the fields, announce it and call the owner.
 * Loading and FieldChanged copy the other way, from fields to live font. The stream functions
 * write the fields but read into a new font that replaces FFont whole.
 */
#include "core/graphics/PersistentFont.h"

namespace kord {

int32_t _PersistentFont = -1;
int32_t _PersistentFont_Color = -1;
int32_t _PersistentFont_Name = -1;
int32_t _PersistentFont_Size = -1;
int32_t _PersistentFont_Style = -1;

void TPersistentFont::InitMetadata() {
    RegisterClass<TPersistentFont, TOBPersistent>(_PersistentFont, "TPersistentFont")
        .Integer(_PersistentFont_Color, &TPersistentFont::FColor, "FColor")
        .String(_PersistentFont_Name, &TPersistentFont::FName, "FName")
        .Integer(_PersistentFont_Size, &TPersistentFont::FSize, "FSize")
        .Integer(_PersistentFont_Style, &TPersistentFont::FStyle, "FStyle");
}

TPersistentFont* TPersistentFont::Create(TOBStorage* storage) {
    return New<TPersistentFont>(storage, [](TPersistentFont& font) {
        // A new font's fields start from the TFont defaults, as their own initial values are zeros
        // and an empty name.
        font.FColor = font.FFont.Color;
        font.FName = font.FFont.Name;
        font.FSize = font.FFont.Size;
        font.FStyle = FontStylesToInteger(font.FFont.Style);
    });
}

void TPersistentFont::AfterConstruction() {
    TOBPersistent::AfterConstruction();
    if (GetState() == osLoading) FFont = {FColor, FName, FSize, IntegerToFontStyles(FStyle)};
}

void TPersistentFont::SetFont(const TFont& font) {
    // An equal font ends here, with no field written, no announcement and no callback.
    if (font == FFont) return;
    FFont = font;
    LiveChanged();
}

void TPersistentFont::SetColor(TColor value) {
    TFont font = FFont;
    font.Color = value;
    SetFont(font);
}

void TPersistentFont::SetName(const std::string& value) {
    TFont font = FFont;
    font.Name = value;
    SetFont(font);
}

void TPersistentFont::SetSize(int32_t value) {
    TFont font = FFont;
    font.Size = value;
    SetFont(font);
}

void TPersistentFont::SetStyle(const TFontStyles& value) {
    TFont font = FFont;
    font.Style = value;
    SetFont(font);
}

// FFont must hold the new value before the call, since the fields are filled from it.
void TPersistentFont::LiveChanged() {
    SetField(_PersistentFont_Color, FColor, FFont.Color);
    SetField(_PersistentFont_Name, FName, FFont.Name);
    SetField(_PersistentFont_Size, FSize, FFont.Size);
    SetField(_PersistentFont_Style, FStyle, FontStylesToInteger(FFont.Style));
    AnnounceGraphicsObject(*this, nmChanged);
    if (FOnChange) FOnChange(*this);
}

void TPersistentFont::FieldChanged(int32_t fieldId) {
    TOBPersistent::FieldChanged(fieldId);
    // Just the named field is copied, so the rest of FFont stays; another field id returns without
    // calling the owner.
    if (fieldId == _PersistentFont_Color)
        FFont.Color = FColor;
    else if (fieldId == _PersistentFont_Size)
        FFont.Size = FSize;
    else if (fieldId == _PersistentFont_Name)
        FFont.Name = FName;
    else if (fieldId == _PersistentFont_Style)
        FFont.Style = IntegerToFontStyles(FStyle);
    else
        return;
    if (FOnChange) FOnChange(*this);
}

void TPersistentFont::PutToByteStream(TByteStreamAbstract& stream) const {
    stream.Put(FColor);
    stream.Put(std::string_view(FName));
    stream.Put(FSize);
    stream.Put(FStyle);
}

void TPersistentFont::GetFromByteStream(TByteStreamAbstract& stream) {
    // Read into a local font, so an exception during reading leaves FFont as it was. The order
    // must match PutToByteStream, as no field tags are written.
    TFont font;
    int32_t style = 0;
    stream.Get(font.Color);
    stream.Get(font.Name);
    stream.Get(font.Size);
    stream.Get(style);
    font.Style = IntegerToFontStyles(style);
    BeforeChange(_PersistentFont_Color);
    BeforeChange(_PersistentFont_Name);
    BeforeChange(_PersistentFont_Size);
    BeforeChange(_PersistentFont_Style);
    FFont = std::move(font);
    LiveChanged();
}

void TPersistentFont::BeforeDestruction() {
    TOBPersistent::BeforeDestruction();
    AnnounceGraphicsObject(*this, nmDestroyed);
}

} // namespace kord
