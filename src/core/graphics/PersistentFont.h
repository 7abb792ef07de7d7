#pragma once
// A font that drawings and report sheets store: the live font kept in step with its persisted fields;
// the style travels as the bits bold 1, italic 2, underline 4, strike-out 8.
#include "core/graphics/GraphicsNotification.h"
#include "core/graphics/GraphicsTypes.h"
#include "rtl/ByteStream.h"

namespace kord {

extern int32_t _PersistentFont;
extern int32_t _PersistentFont_Color;
extern int32_t _PersistentFont_Name;
extern int32_t _PersistentFont_Size;
extern int32_t _PersistentFont_Style;

class TPersistentFont : public TOBPersistent {
public:
    static void InitMetadata();
    static TPersistentFont* Create(TOBStorage* storage);

    const TFont& GetFont() const { return FFont; }
    void SetFont(const TFont& font);
    void SetColor(TColor value);
    void SetName(const std::string& value);
    void SetSize(int32_t value);
    void SetStyle(const TFontStyles& value);

    // int32 colour, string name, int32 size, int32 style bits.
    void PutToByteStream(TByteStreamAbstract& stream) const;
    void GetFromByteStream(TByteStreamAbstract& stream);

    void SetOnChange(TGraphicsChangeEvent<TPersistentFont> handler) { FOnChange = std::move(handler); }

    void FieldChanged(int32_t fieldId) override;

protected:
    void AfterConstruction() override;
    void BeforeDestruction() override;

private:
    void LiveChanged();

    int32_t FColor = 0;
    std::string FName;
    int32_t FSize = 0;
    int32_t FStyle = 0;
    TFont FFont;
    TGraphicsChangeEvent<TPersistentFont> FOnChange;
};

} // namespace kord
