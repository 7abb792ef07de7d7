/*
 * Walks the class registry in two directions: from a class down to its descendants, and from a
 * class up through its own and its ancestors' fields. Both enumerators start before their first
 * item, so MoveNext has to answer true before the current item is read; the getters throw before
 * the start and past the end.
 */
#include "core/database/objects/ClassEnumerators.h"

#include "rtl/Exception.h"

#include <cassert>

namespace kord {

// Parents register before their children and so get lower ids; no descendant can lie below
// classId, where the scan starts.
TInheritedClassesEnumerator::TInheritedClassesEnumerator(int32_t classId, bool excludeSelf)
    : FClassId(classId), FFirst(excludeSelf ? classId + 1 : classId), FCurrent(-1) {
    assert(classId == _OBPersistent || GetClassDefPtr(classId));
    Reset();
}

void TInheritedClassesEnumerator::Reset() {
    FCurrent = FFirst - 1;
}

bool TInheritedClassesEnumerator::MoveNext() {
    const int32_t high = HighClassId();
    while (FCurrent <= high) {
        ++FCurrent;
        if (FCurrent > high) break;
        // Starting from the root without excludeSelf, the first candidate is -1, which has no
        // record and is skipped.
        if (FCurrent >= LowClassId && ClassInheritsFrom(FCurrent, FClassId)) return true;
    }
    return false;
}

int32_t TInheritedClassesEnumerator::GetCurrentClassId() const {
    if (FCurrent < FFirst) throw Exception("Enumerate inherited classes error: position is not initialized");
    if (FCurrent > HighClassId())
        throw Exception("Enumerate inherited classes error: no classes to enumerate");
    return FCurrent;
}

int32_t TInheritedClassesEnumerator::GetCurrentTypeId() const {
    return GetTypeId(GetCurrentClassId());
}

TFieldDefinitionEnumerator::TFieldDefinitionEnumerator(int32_t classId, TFieldComplexFlags flags)
    : FStartClassId(classId), FFlags(flags), FClassId(classId), FIndex(-1) {}

void TFieldDefinitionEnumerator::Reset() {
    FClassId = FStartClassId;
    FIndex = -1;
    FStarted = false;
}

bool TFieldDefinitionEnumerator::MoveNext() {
    FStarted = true;
    // The root's id equals NoParentId, so the climb ends there, and starting at the root yields no
    // fields.
    while (FClassId != NoParentId) {
        const TClassDefinition* def = GetClassDefPtr(FClassId);
        if (!def) {
            FClassId = NoParentId;
            break;
        }
        ++FIndex;
        if (FIndex < static_cast<int32_t>(def->Fields.size())) {
            const bool complex = IsComplexField(def->Fields[FIndex]);
            if ((complex && (FFlags & fcfComplex)) || (!complex && (FFlags & fcfSimple))) return true;
            continue;
        }
        FClassId = def->ParentClassId;
        // The increment above then begins the parent's fields at index 0.
        FIndex = -1;
    }
    return false;
}

const TFieldDefinition& TFieldDefinitionEnumerator::GetCurrent() const {
    if (!FStarted)
        throw Exception("No fields to execute request: enumerator is positioned before the first field");
    if (FClassId == NoParentId)
        throw Exception("No fields to execute request: all fields has been enumerated");
    return *GetFieldDefPtr(GetClassDefPtr(FClassId)->Fields[FIndex]);
}

} // namespace kord
