/*
 * Keeps the bytes of one bitmap and tells others when they change. New bytes, from SetData or a
 * stream, pass CheckGraphicData before FData is touched, so a mismatch leaves the old picture.
 * SetData announces the change and then calls the owner, whereas stream reads and field changes
 * reach the owner through ApplyData.
 */
#include "core/graphics/PersistentBitmap.h"

namespace kord {

int32_t _PersistentBitmap = -1;
int32_t _PersistentBitmap_Data = -1;

void TPersistentBitmap::InitMetadata() {
    RegisterClass<TPersistentBitmap, TOBPersistent>(_PersistentBitmap, "TPersistentBitmap")
        .SimpleArray(_PersistentBitmap_Data, &TPersistentBitmap::FData, "FData");
}

TPersistentBitmap* TPersistentBitmap::Create(TOBStorage* storage) {
    return New<TPersistentBitmap>(storage);
}

void TPersistentBitmap::SetData(std::vector<uint8_t> data) {
    CheckGraphicData(gcBitmap, data);
    if (!SetField(_PersistentBitmap_Data, FData, std::move(data))) return;
    AnnounceGraphicsObject(*this, nmChanged);
    if (FOnChange) FOnChange(*this);
}

void TPersistentBitmap::ApplyData() {
    if (FOnChange) FOnChange(*this);
}

void TPersistentBitmap::ObjectChanged() {
    TOBPersistent::ObjectChanged();
    // Sent directly because AnnounceGraphicsObject would drop the change unless the state is
    // osConstruction or osStoring.
    WindowNotifier().Notify(nmChanged, this, this);
}

void TPersistentBitmap::FieldChanged(int32_t fieldId) {
    TOBPersistent::FieldChanged(fieldId);
    if (fieldId == _PersistentBitmap_Data) ApplyData();
}

void TPersistentBitmap::PutToByteStream(TByteStreamAbstract& stream) const {
    stream.Put(FData);
}

void TPersistentBitmap::GetFromByteStream(TByteStreamAbstract& stream) {
    std::vector<uint8_t> data;
    stream.Get(data);
    CheckGraphicData(gcBitmap, data);
    // Called while FData still holds the old bytes.
    BeforeChange(_PersistentBitmap_Data);
    FData = std::move(data);
    ApplyData();
}

void TPersistentBitmap::BeforeDestruction() {
    TOBPersistent::BeforeDestruction();
    AnnounceGraphicsObject(*this, nmDestroyed);
}

} // namespace kord
