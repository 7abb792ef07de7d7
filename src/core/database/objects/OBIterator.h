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

} // namespace kord
