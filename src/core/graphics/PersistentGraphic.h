#pragma once
// A stored picture of one of three classes (a bitmap, a JPEG image, a PNG image): the bytes of its file
// (empty: no picture). A cardholder's photo is one, referred to by its object id. The bytes are checked
// against the class before they are stored or read from a stream; the desktop decodes them.
#include "core/graphics/GraphicsNotification.h"
#include "core/graphics/GraphicsTypes.h"
#include "rtl/ByteStream.h"

#include <vector>

namespace kord {

extern int32_t _PersistentGraphic;
extern int32_t _PersistentGraphic_GraphicClassId;
extern int32_t _PersistentGraphic_Data;

class TPersistentGraphic : public TOBPersistent {
public:
    static void InitMetadata();
    // Raises "Only Bitmap and JPEG graphic classes are supported" for a class outside the three, and
    // when the bytes are not a picture of the class.
    static TPersistentGraphic* Create(TOBStorage* storage, TGraphicClassId graphicClass,
                                      std::vector<uint8_t> data = {});

    TGraphicClassId GetGraphicClassId() const { return static_cast<TGraphicClassId>(FGraphicClassId); }
    const std::vector<uint8_t>& GetData() const { return FData; }
    bool GetIsAssigned() const { return !FData.empty(); }
    // A new picture of the object's class (no bytes: none); raises when the bytes do not match it and
    // changes nothing then.
    void SetData(std::vector<uint8_t> data);
    // A new picture of another class.
    void SetGraphic(TGraphicClassId graphicClass, std::vector<uint8_t> data);
    // The stored bytes reach the live picture: the owner is called back.
    void ApplyData();

    // int32 graphic class, then the byte array of the data.
    void PutToByteStream(TByteStreamAbstract& stream) const;
    void GetFromByteStream(TByteStreamAbstract& stream);

    void SetOnChange(TGraphicsChangeEvent<TPersistentGraphic> handler) { FOnChange = std::move(handler); }

    void FieldChanged(int32_t fieldId) override;
    // Changed by another client: windows showing the picture hear of it as of a change made here.
    void ObjectChanged() override;

protected:
    void BeforeDestruction() override;

private:
    uint32_t FGraphicClassId = gcBitmap;
    std::vector<uint8_t> FData;
    TGraphicsChangeEvent<TPersistentGraphic> FOnChange;
};

} // namespace kord
