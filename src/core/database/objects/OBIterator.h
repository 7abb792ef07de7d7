#pragma once
// Walks the object-reference fields of one object: its class's fields in registration order, then
// each ancestor's; a single reference yields the referenced object (possibly none), an array of
// references each element in order.
#include "core/database/objects/ClassDefinitions.h"

namespace kord {

class TOBIterator {
public:
    explicit TOBIterator(const TOBPersistent* object = nullptr);
    void SetObject(const TOBPersistent* object);
    void First();
    void Next();
    bool GetEof() const { return FPosition >= FItems.size(); }
    TOBPersistent* GetCurrent() const { return FItems.at(FPosition).Object; }
    const TFieldDefinition& GetFieldDefinition() const {
        return *GetFieldDefPtr(FItems.at(FPosition).FieldId);
    }
    int32_t GetElementIndex() const { return FItems.at(FPosition).Element; }
    // Same field and same element position.
    bool IsEqual(const TOBIterator& other) const;
    bool IsEqualWithClass(const TOBIterator& other) const;

    // The same walk without keeping it: `visit(fieldId, element, object)` for each reference, as the
    // walk reads it.
    template <class TVisit>
    static void ForEachReference(const TOBPersistent& object, int32_t classId, TVisit&& visit);

private:
    struct TItem {
        int32_t FieldId;
        int32_t Element;
        TOBPersistent* Object;
    };
    const TOBPersistent* FObject = nullptr;
    std::vector<TItem> FItems;
    size_t FPosition = 0;
};

template <class TVisit>
void TOBIterator::ForEachReference(const TOBPersistent& object, int32_t classId, TVisit&& visit) {
    while (classId != NoParentId) {
        const TClassDefinition* def = GetClassDefPtr(classId);
        if (!def) break;
        for (int32_t fieldId : def->Fields) {
            const TFieldDefinition& field = *GetFieldDefPtr(fieldId);
            if (field.FieldType != ftObject) continue;
            TFieldValue value = field.Accessor->Get(object);
            if (field.ContainerType == ctSingle) {
                visit(fieldId, 0, std::get<TOBPersistent*>(value));
            } else {
                const auto& items = std::get<TObjectDynArray>(value);
                for (size_t i = 0; i < items.size(); ++i)
                    visit(fieldId, static_cast<int32_t>(i), items[i]);
            }
        }
        classId = def->ParentClassId;
    }
}

} // namespace kord
