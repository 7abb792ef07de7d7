#pragma once
// A pen that drawings store: the live pen the owners paint with and change, kept in step with its
// persisted fields in both directions.
#include "core/graphics/GraphicsNotification.h"
#include "core/graphics/GraphicsTypes.h"
#include "rtl/ByteStream.h"

namespace kord {

extern int32_t _PersistentPen;
extern int32_t _PersistentPen_Width;
extern int32_t _PersistentPen_Style;
extern int32_t _PersistentPen_Color;
extern int32_t _PersistentPen_Mode;

class TPersistentPen : public TOBPersistent {
public:
    static void InitMetadata();
    // A new pen with the defaults of a new live pen.
    static TPersistentPen* Create(TOBStorage* storage);

    const TPen& GetPen() const { return FPen; }
    // Changes of the live pen: each is stored, announced and called back when it changes anything.
    void SetPen(const TPen& pen);
    void SetWidth(int32_t value);
    void SetStyle(int32_t value);
    void SetColor(TColor value);
    void SetMode(int32_t value);

    // int32 width, int32 style, int32 colour, int32 mode.
    void PutToByteStream(TByteStreamAbstract& stream) const;
    void GetFromByteStream(TByteStreamAbstract& stream);

    void SetOnChange(TGraphicsChangeEvent<TPersistentPen> handler) { FOnChange = std::move(handler); }

    void FieldChanged(int32_t fieldId) override;

protected:
    void AfterConstruction() override;
    void BeforeDestruction() override;

private:
    // The live pen changed: its differing properties go into the fields.
    void LiveChanged();
    void DoChange();

    int32_t FWidth = 0;
    int32_t FStyle = 0;
    int32_t FColor = 0;
    int32_t FMode = 0;
    TPen FPen;
    TGraphicsChangeEvent<TPersistentPen> FOnChange;
};

} // namespace kord
