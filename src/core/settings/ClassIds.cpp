/*
 * Reads and changes single bits of a byte array that stands for a set of classes. Lookup and
 * change both find the bit through PositionOf, which rejects unusable class ids. A real change
 * runs between the two handlers, while a call that changes nothing reaches neither.
 */
#include "core/settings/ClassIds.h"

#include "core/database/base/OBException.h"
#include "core/model/ModelObject.h"

namespace kord {

namespace {

struct TBitPosition {
    size_t Byte;
    uint8_t Mask;
};

// Type id 10 gives byte 1 and mask 1 << (7 - 2) = 0x20.
TBitPosition PositionOf(int32_t classId) {
    if (classId < 0 || classId > HighClassId()) throw TOBException(ecInvalidItemClass);
    const int32_t typeId = GetTypeId(classId);
    if (typeId < 0) throw TOBException(ecInvalidItemClass);
    return {static_cast<size_t>(typeId / 8), static_cast<uint8_t>(1u << (7 - typeId % 8))};
}

} // namespace

std::unique_ptr<TClassIds> TClassIds::CreateForField(TModelObject& object, TByteArray& bytes,
                                                     int32_t fieldId) {
    auto ids = std::make_unique<TClassIds>(bytes);
    // Both handlers keep a reference to the object, so it must outlive the returned view.
    ids->SetOnBeforeChange([&object, fieldId] { object.BeforeChange(fieldId); });
    ids->SetOnAfterChange([&object] { object.DoChange(nmChanged); });
    return ids;
}

bool TClassIds::GetIsMember(int32_t classId) const {
    const TBitPosition position = PositionOf(classId);
    return position.Byte < FBytes->size() && ((*FBytes)[position.Byte] & position.Mask) != 0;
}

void TClassIds::SetIsMember(int32_t classId, bool value) {
    if (GetIsMember(classId) == value) return;
    const TBitPosition position = PositionOf(classId);
    if (FOnBeforeChange) FOnBeforeChange();
    // Grown only when setting a bit, since clearing one past the end has already returned as
    // unchanged.
    if (FBytes->size() <= position.Byte) FBytes->resize(position.Byte + 1, 0);
    if (value)
        (*FBytes)[position.Byte] |= position.Mask;
    else
        (*FBytes)[position.Byte] &= static_cast<uint8_t>(~position.Mask);
    if (FOnAfterChange) FOnAfterChange();
}

} // namespace kord
