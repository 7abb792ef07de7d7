#pragma once
// A stored bitmap: the bytes of its BMP file (empty: no picture). The desktop decodes them for
// painting; the core only keeps, checks and carries them.
#include "core/graphics/GraphicsNotification.h"
#include "core/graphics/GraphicsTypes.h"
#include "rtl/ByteStream.h"

#include <vector>

namespace kord {

extern int32_t _PersistentBitmap;
extern int32_t _PersistentBitmap_Data;

class TPersistentBitmap : public TOBPersistent {
public:
    static void InitMetadata();
    static TPersistentBitmap* Create(TOBStorage* storage);

    const std::vector<uint8_t>& GetData() const { return FData; }
    bool GetIsAssigned() const { return !FData.empty(); }
    // A new picture (no bytes: none); raises when the bytes are not a BMP file, and changes nothing then.
    void SetData(std::vector<uint8_t> data);
    // The stored bytes reach the live picture: the owner is called back.
    void ApplyData();

    // The byte array of the data.
    void PutToByteStream(TByteStreamAbstract& stream) const;
    void GetFromByteStream(TByteStreamAbstract& stream);

    void SetOnChange(TGraphicsChangeEvent<TPersistentBitmap> handler) { FOnChange = std::move(handler); }

    void FieldChanged(int32_t fieldId) override;
    // Changed by another client: windows showing the picture hear of it as of a change made here.
    void ObjectChanged() override;

protected:
    void BeforeDestruction() override;

private:
    std::vector<uint8_t> FData;
    TGraphicsChangeEvent<TPersistentBitmap> FOnChange;
};

} // namespace kord
