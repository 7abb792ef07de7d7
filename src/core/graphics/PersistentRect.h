#pragma once
// A rectangle that drawings store, kept in memory beside its persisted sides.
#include "core/graphics/GraphicsNotification.h"
#include "core/graphics/GraphicsTypes.h"
#include "rtl/ByteStream.h"

namespace kord {

extern int32_t _PersistentRect;
extern int32_t _PersistentRect_Top;
extern int32_t _PersistentRect_Left;
extern int32_t _PersistentRect_Bottom;
extern int32_t _PersistentRect_Right;

class TPersistentRect : public TOBPersistent {
public:
    static void InitMetadata();
    static TPersistentRect* Create(TOBStorage* storage);

    const TRect& GetRect() const { return FRect; }
    // Nothing when equal; else stored, announced and called back.
    void SetRect(const TRect& rect);

    // int32 top, int32 left, int32 bottom, int32 right.
    void PutToByteStream(TByteStreamAbstract& stream) const;
    void GetFromByteStream(TByteStreamAbstract& stream);

    void SetOnChange(TGraphicsChangeEvent<TPersistentRect> handler) { FOnChange = std::move(handler); }

    void FieldChanged(int32_t fieldId) override;

protected:
    void AfterConstruction() override;
    void BeforeDestruction() override;

private:
    int32_t FTop = 0;
    int32_t FLeft = 0;
    int32_t FBottom = 0;
    int32_t FRight = 0;
    TRect FRect;
    TGraphicsChangeEvent<TPersistentRect> FOnChange;
};

} // namespace kord
