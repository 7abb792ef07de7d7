#pragma once
// A brush that drawings store: the live brush kept in step with its persisted fields. A clear brush
// keeps the colour it had, so that it stays clear whatever colour arrives with it.
#include "core/graphics/GraphicsNotification.h"
#include "core/graphics/GraphicsTypes.h"
#include "rtl/ByteStream.h"

namespace kord {

extern int32_t _PersistentBrush;
extern int32_t _PersistentBrush_Color;
extern int32_t _PersistentBrush_Style;

class TPersistentBrush : public TOBPersistent {
public:
    static void InitMetadata();
    static TPersistentBrush* Create(TOBStorage* storage);

    const TBrush& GetBrush() const { return FBrush; }
    void SetBrush(const TBrush& brush);
    void SetColor(TColor value);
    void SetStyle(int32_t value);

    // int32 colour, int32 style.
    void PutToByteStream(TByteStreamAbstract& stream) const;
    void GetFromByteStream(TByteStreamAbstract& stream);

    void SetOnChange(TGraphicsChangeEvent<TPersistentBrush> handler) { FOnChange = std::move(handler); }

    void FieldChanged(int32_t fieldId) override;

protected:
    void AfterConstruction() override;
    void BeforeDestruction() override;

private:
    // The style, then the colour unless the brush is clear.
    void ApplyToLive(TColor color, int32_t style);
    void LiveChanged();

    int32_t FColor = 0;
    int32_t FStyle = 0;
    TBrush FBrush;
    TGraphicsChangeEvent<TPersistentBrush> FOnChange;
};

} // namespace kord
