/*
 * Keeps a cardholder's photo as undecoded file bytes in a persistent object found through the
 * holder's photo id. That object may be a graphic, which carries its own class, or a plain bitmap;
 * each method tells them apart by dynamic cast.
 */
#include "core/personnel/CardHolderEx.h"

#include "core/database/objects/OBStorage.h"
#include "core/graphics/PersistentBitmap.h"
#include "core/graphics/PersistentGraphic.h"
#include "core/model/ModelSet.h"
#include "core/personnel/CardHolder.h"

namespace kord {

namespace {

// Null for a holder without a photo id or storage; the casts in the callers turn that into null as
// well.
TOBPersistent* PhotoObject(const TCardHolder& holder) {
    if (holder.GetPhotoId() == EmptyObjectId || !holder.GetStorage()) return nullptr;
    return holder.GetStorage()->GetObject(holder.GetPhotoId());
}

} // namespace

// The JPEG fallback must match the class AssignPhoto checks against and creates.
TGraphicClassId TCardHolderEx::GetPhotoClass(const TCardHolder& holder) {
    const auto* graphic = dynamic_cast<const TPersistentGraphic*>(PhotoObject(holder));
    return graphic ? graphic->GetGraphicClassId() : gcJPEGImage;
}

void TCardHolderEx::AssignPhoto(TCardHolder& holder, std::vector<uint8_t> data) {
    TOBPersistent* present = PhotoObject(holder);
    TKeepAlive keep(present);
    auto* graphic = dynamic_cast<TPersistentGraphic*>(present);
    // Checked before anything is made: bytes of another class leave the holder as it was.
    CheckGraphicData(graphic ? graphic->GetGraphicClassId() : gcJPEGImage, data);
    // Reached with no photo or a plain bitmap; an existing graphic is reused and keeps its id.
    if (!graphic) graphic = TPersistentGraphic::Create(holder.GetStorage(), gcJPEGImage);
    graphic->SetData(std::move(data));
    holder.SetPhotoId(graphic->GetObjectId());
}

TStoredPicture TCardHolderEx::DrawPhoto(const TCardHolder& holder) {
    TOBPersistent* photo = PhotoObject(holder);
    TKeepAlive keep(photo);
    if (const auto* graphic = dynamic_cast<const TPersistentGraphic*>(photo))
        return {graphic->GetGraphicClassId(), graphic->GetData()};
    if (const auto* bitmap = dynamic_cast<const TPersistentBitmap*>(photo))
        return {gcBitmap, bitmap->GetData()};
    return {};
}

} // namespace kord
