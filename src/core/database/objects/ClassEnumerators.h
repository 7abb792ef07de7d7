#pragma once
// Walks over the class registry: the classes that inherit from one class, and the fields of a class
// with those of its ancestors.
#include "core/database/objects/ClassDefinitions.h"

namespace kord {

class TInheritedClassesEnumerator {
public:
    TInheritedClassesEnumerator(int32_t classId, bool excludeSelf);
    bool MoveNext();
    void Reset();
    int32_t GetCurrentClassId() const;
    int32_t GetCurrentTypeId() const;

private:
    int32_t FClassId;
    int32_t FFirst;
    int32_t FCurrent;
};

class TFieldDefinitionEnumerator {
public:
    TFieldDefinitionEnumerator(int32_t classId, TFieldComplexFlags flags);
    bool MoveNext();
    void Reset();
    const TFieldDefinition& GetCurrent() const;

private:
    int32_t FStartClassId;
    TFieldComplexFlags FFlags;
    int32_t FClassId; // class whose fields are being walked; -1 at the end
    int32_t FIndex;   // position in that class's own fields
    bool FStarted = false;
};

} // namespace kord
