/*
 * Keeps a picture as a class number and file bytes that must match each other. Create, SetGraphic
 * and GetFromByteStream check the pair before storing it, so a mismatch changes nothing; SetData
 * goes through SetGraphic with the present class. SetGraphic announces a change and calls the
 * owner, while stream reads and field changes call the owner through ApplyData.
 */
#include "core/graphics/PersistentGraphic.h"

namespace kord {

int32_t _PersistentGraphic = -1;
int32_t _PersistentGraphic_GraphicClassId = -1;
int32_t _PersistentGraphic_Data = -1;

void TPersistentGraphic::InitMetadata() {
    RegisterClass<TPersistentGraphic, TOBPersistent>(_PersistentGraphic, "TPersistentGraphic")
        .Cardinal(_PersistentGraphic_GraphicClassId, &TPersistentGraphic::FGraphicClassId, "FGraphicClassId")
        .SimpleArray(_PersistentGraphic_Data, &TPersistentGraphic::FData, "FData");
}

TPersistentGraphic* TPersistentGraphic::Create(TOBStorage* storage, TGraphicClassId graphicClass,
                                               std::vector<uint8_t> data) {
    // Checked before New, so mismatched bytes create no object.
    CheckGraphicData(graphicClass, data);
    return New<TPersistentGraphic>(storage, [&](TPersistentGraphic& picture) {
        picture.FGraphicClassId = graphicClass;
        picture.FData = std::move(data);
    });
}

void TPersistentGraphic::SetData(std::vector<uint8_t> data) {
    SetGraphic(GetGraphicClassId(), std::move(data));
}

void TPersistentGraphic::SetGraphic(TGraphicClassId graphicClass, std::vector<uint8_t> data) {
    CheckGraphicData(graphicClass, data);
    // Both results are kept in variables so that both SetField calls run; joined by || in one
    // condition, a change from bitmap to PNG would skip storing the new bytes.
    const bool classChanged =
        SetField(_PersistentGraphic_GraphicClassId, FGraphicClassId, static_cast<uint32_t>(graphicClass));
    const bool dataChanged = SetField(_PersistentGraphic_Data, FData, std::move(data));
    if (!classChanged && !dataChanged) return;
    AnnounceGraphicsObject(*this, nmChanged);
    if (FOnChange) FOnChange(*this);
}

void TPersistentGraphic::ApplyData() {
    if (FOnChange) FOnChange(*this);
}

void TPersistentGraphic::ObjectChanged() {
    TOBPersistent::ObjectChanged();
    // AnnounceGraphicsObject is passed over here, as it sends changes only in osConstruction or
    // osStoring.
    WindowNotifier().Notify(nmChanged, this, this);
}

void TPersistentGraphic::FieldChanged(int32_t fieldId) {
    TOBPersistent::FieldChanged(fieldId);
    // Either field calls the owner, so a change reported for both calls it twice.
    if (fieldId == _PersistentGraphic_Data || fieldId == _PersistentGraphic_GraphicClassId) ApplyData();
}

void TPersistentGraphic::PutToByteStream(TByteStreamAbstract& stream) const {
    stream.Put(static_cast<int32_t>(FGraphicClassId));
    stream.Put(FData);
}

void TPersistentGraphic::GetFromByteStream(TByteStreamAbstract& stream) {
    int32_t classNumber = 0;
    stream.Get(classNumber);
    // The cast to unsigned turns -1 into 4294967295, which is above gcPNGImage and raises.
    const TGraphicClassId graphicClass = CheckGraphicClassId(static_cast<uint32_t>(classNumber));
    std::vector<uint8_t> data;
    stream.Get(data);
    CheckGraphicData(graphicClass, data);
    BeforeChange(_PersistentGraphic_GraphicClassId);
    BeforeChange(_PersistentGraphic_Data);
    FGraphicClassId = graphicClass;
    FData = std::move(data);
    ApplyData();
}

void TPersistentGraphic::BeforeDestruction() {
    TOBPersistent::BeforeDestruction();
    AnnounceGraphicsObject(*this, nmDestroyed);
}

} // namespace kord
