/*
 * Takes a list of an object's references through ForEachReference and steps through it by
 * position, so SetObject or First must run again before later field changes show up in the walk.
 */
#include "core/database/objects/OBIterator.h"

#include "core/database/objects/OBPersistent.h"

namespace kord {

TOBIterator::TOBIterator(const TOBPersistent* object) {
    SetObject(object);
}

void TOBIterator::SetObject(const TOBPersistent* object) {
    FObject = object;
    First();
}

// The references are collected at once: the walk must not change under a caller that changes fields.
void TOBIterator::First() {
    FItems.clear();
    FPosition = 0;
    if (!FObject) return;
    ForEachReference(*FObject, FObject->GetClassId(),
                     [this](int32_t fieldId, int32_t element, TOBPersistent* item) {
                         FItems.push_back({fieldId, element, item});
                     });
}

void TOBIterator::Next() {
    if (FPosition < FItems.size()) ++FPosition;
}

bool TOBIterator::IsEqual(const TOBIterator& other) const {
    // Two ended walks are equal whatever objects they walked, an ended and a running one are not,
    // and the items below are read only when both positions are valid.
    if (GetEof() || other.GetEof()) return GetEof() && other.GetEof();
    return FItems[FPosition].FieldId == other.FItems[other.FPosition].FieldId &&
           FItems[FPosition].Element == other.FItems[other.FPosition].Element;
}

bool TOBIterator::IsEqualWithClass(const TOBIterator& other) const {
    return IsEqual(other) && FObject && other.FObject && FObject->GetClassId() == other.FObject->GetClassId();
}

} // namespace kord
