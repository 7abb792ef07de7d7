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
    for (int32_t classId = FObject->GetClassId(); classId != NoParentId;) {
        const TClassDefinition* def = GetClassDefPtr(classId);
        if (!def) break;
        for (int32_t fieldId : def->Fields) {
            const TFieldDefinition& field = *GetFieldDefPtr(fieldId);
            if (field.FieldType != ftObject) continue;
            TFieldValue value = field.Accessor->Get(*FObject);
            if (field.ContainerType == ctSingle) {
                FItems.push_back({fieldId, 0, std::get<TOBPersistent*>(value)});
            } else {
                const auto& items = std::get<TObjectDynArray>(value);
                for (size_t i = 0; i < items.size(); ++i)
                    FItems.push_back({fieldId, static_cast<int32_t>(i), items[i]});
            }
        }
        classId = def->ParentClassId;
    }
}

void TOBIterator::Next() {
    if (FPosition < FItems.size()) ++FPosition;
}

bool TOBIterator::IsEqual(const TOBIterator& other) const {
    if (GetEof() || other.GetEof()) return GetEof() && other.GetEof();
    return FItems[FPosition].FieldId == other.FItems[other.FPosition].FieldId &&
           FItems[FPosition].Element == other.FItems[other.FPosition].Element;
}

bool TOBIterator::IsEqualWithClass(const TOBIterator& other) const {
    return IsEqual(other) && FObject && other.FObject && FObject->GetClassId() == other.FObject->GetClassId();
}

} // namespace kord
