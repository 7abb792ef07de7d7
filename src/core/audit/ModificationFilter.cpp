/*
 * Decides whether a recorded change passes a filter, and registers the filter classes with their
 * stored fields. Construction and destruction filters look at the kind of change alone, a single
 * filter reads one field of the changed object by its column id, and a multiple filter asks its
 * items in turn through the same virtual Check. Comparison follows a fixed order: the overrides of
 * IsEqual first let the base compare the classes and only then cast and compare fields. Check
 * leaves the filter as it was, though a custom function may have effects of its own.
 */
#include "core/audit/ModificationFilter.h"

#include "core/database/base/OBException.h"
#include "core/database/objects/ClassEnumerators.h"
#include "core/database/objects/OBModification.h"

#include <typeinfo>

namespace kord {

int32_t _ModificationFilter = -1;
int32_t _ModificationConstructionFilter = -1;
int32_t _ModificationDestructionFilter = -1;
int32_t _ModificationSingleFilter = -1;
int32_t _ModificationSingleFilter_ColumnId = -1;
int32_t _ModificationSingleFilter_FilterType = -1;
int32_t _ModificationSingleFilter_Value = -1;
int32_t _ModificationMultipleFilter = -1;
int32_t _ModificationMultipleFilter_Items = -1;
int32_t _ModificationMultipleFilter_Operation = -1;

static TAutoInitMetadata<TModificationConstructionFilter> ConstructionFilterMetadata;
static TAutoInitMetadata<TModificationDestructionFilter> DestructionFilterMetadata;
static TAutoInitMetadata<TModificationSingleFilter> SingleFilterMetadata;
static TAutoInitMetadata<TModificationMultipleFilter> MultipleFilterMetadata;

// TModificationFilter

void TModificationFilter::InitMetadata() {
    RegisterClass<TModificationFilter, TOBPersistent>(_ModificationFilter, "TModificationFilter");
}

// Compares the dynamic classes, so a descendant does not equal its base. The overrides need this
// answer before their static_cast: with another class there, the cast would read fields that do
// not exist.
bool TModificationFilter::IsEqual(const TModificationFilter& filter) const {
    return typeid(*this) == typeid(filter);
}

// TModificationConstructionFilter

void TModificationConstructionFilter::InitMetadata() {
    RegisterClass<TModificationConstructionFilter, TModificationFilter>(_ModificationConstructionFilter,
                                                                        "TModificationConstructionFilter");
}

TModificationConstructionFilter* TModificationConstructionFilter::Create() {
    return New<TModificationConstructionFilter>(nullptr);
}

bool TModificationConstructionFilter::Check(const TOBModification& modification) const {
    return modification.GetKind() == mkConstruction;
}

// TModificationDestructionFilter

void TModificationDestructionFilter::InitMetadata() {
    RegisterClass<TModificationDestructionFilter, TModificationFilter>(_ModificationDestructionFilter,
                                                                       "TModificationDestructionFilter");
}

TModificationDestructionFilter* TModificationDestructionFilter::Create() {
    return New<TModificationDestructionFilter>(nullptr);
}

bool TModificationDestructionFilter::Check(const TOBModification& modification) const {
    return modification.GetKind() == mkDestruction;
}

// TModificationSingleFilter

void TModificationSingleFilter::InitMetadata() {
    // FCheckFunction is not among the registered fields. An ftCustom filter that comes back from
    // the storage therefore has an empty function and passes nothing until SetCheckFunction is
    // called.
    RegisterClass<TModificationSingleFilter, TModificationFilter>(_ModificationSingleFilter,
                                                                  "TModificationSingleFilter")
        .Integer(_ModificationSingleFilter_ColumnId, &TModificationSingleFilter::FColumnId, "FColumnId")
        .Integer(_ModificationSingleFilter_FilterType, &TModificationSingleFilter::FFilterType, "FFilterType")
        .Integer(_ModificationSingleFilter_Value, &TModificationSingleFilter::FValue, "FValue");
}

TModificationSingleFilter* TModificationSingleFilter::Create(int32_t fieldId, TFilterType filterType,
                                                             int32_t value) {
    return New<TModificationSingleFilter>(nullptr, [&](TModificationSingleFilter& filter) {
        filter.FColumnId = kord::GetColumnId(fieldId);
        filter.FFilterType = filterType;
        filter.FValue = value;
    });
}

// Walks the field definitions of the object's class and lets the first one with the wanted column
// decide. Because 0 also stands for a missing object or column, an ftOrdinal filter with value 0
// passes in those cases.
int32_t TModificationSingleFilter::GetOrdinalValue(const TOBPersistent* object, int32_t columnId) {
    // Column 0 is the object id, which is no ordinal (and unbound fields have column 0 as well).
    if (!object || columnId == 0) return 0;
    TFieldDefinitionEnumerator fields(object->GetClassId(), fcfSimple | fcfComplex);
    while (fields.MoveNext()) {
        const TFieldDefinition& field = fields.GetCurrent();
        if (field.ColumnId != columnId) continue;
        if (field.ContainerType != ctSingle) return 0;
        const TFieldValue value = GetFieldValue(*object, field.FieldId);
        switch (field.FieldTypeEx) {
        case fteChar:
        case fteByte:
        case fteBool:
            // The value may arrive as a bool or as a 64-bit integer. std::get<int64_t> would throw
            // on a bool, so that is tried first. An integer keeps only its low byte: 300 becomes
            // 44.
            if (const auto* flag = std::get_if<bool>(&value)) return *flag ? 1 : 0;
            return static_cast<uint8_t>(std::get<int64_t>(value));
        case fteWord:
            return static_cast<uint16_t>(std::get<int64_t>(value));
        case fteInteger:
        case fteCardinal:
            // Keeps the low 32 bits, so a cardinal above 2147483647 turns negative: 4294967295
            // gives -1, and FValue has to hold -1 to match it.
            return static_cast<int32_t>(static_cast<uint32_t>(std::get<int64_t>(value)));
        case fteObject: {
            const auto* referenced = std::get<TOBPersistent*>(value);
            // A reference counts by the class of the object it points to, not by which object it
            // is. The FValue to compare with must therefore be made with GetTypeId.
            return referenced ? GetTypeId(referenced->GetClassId()) : 0;
        }
        default:
            return 0;
        }
    }
    return 0;
}

bool TModificationSingleFilter::Check(const TOBModification& modification) const {
    switch (FFilterType) {
    case ftAny:
        return true;
    case ftOrdinal:
        return GetOrdinalValue(modification.GetTarget(), FColumnId) == FValue;
    case ftBitMask:
        // Every bit of FValue must be set; further bits do not matter. With FValue 3 a field of 7
        // passes (7 & 3 = 3) and a field of 5 does not (5 & 3 = 1).
        return (GetOrdinalValue(modification.GetTarget(), FColumnId) & FValue) == FValue;
    case ftCustom:
        // Calling an empty std::function would throw, so a custom filter without one answers
        // false.
        return FCheckFunction && FCheckFunction(*this, modification);
    }
    return false;
}

bool TModificationSingleFilter::IsEqual(const TModificationFilter& filter) const {
    if (!TModificationFilter::IsEqual(filter)) return false;
    const auto& other = static_cast<const TModificationSingleFilter&>(filter);
    // std::function cannot be compared, so the check functions are left out: two custom filters
    // with different functions but the same three settings are equal.
    return FColumnId == other.FColumnId && FFilterType == other.FFilterType && FValue == other.FValue;
}

// TModificationMultipleFilter

void TModificationMultipleFilter::InitMetadata() {
    RegisterClass<TModificationMultipleFilter, TModificationFilter>(_ModificationMultipleFilter,
                                                                    "TModificationMultipleFilter")
        .ObjectArray<TModificationFilter>(_ModificationMultipleFilter_Items,
                                          &TModificationMultipleFilter::FItems, "FItems")
        .Integer(_ModificationMultipleFilter_Operation, &TModificationMultipleFilter::FOperation,
                 "FOperation");
}

TModificationMultipleFilter* TModificationMultipleFilter::Create(TMultipleFilterOperation operation,
                                                                 TModificationFilter* filter1,
                                                                 TModificationFilter* filter2,
                                                                 TModificationFilter* filter3) {
    return New<TModificationMultipleFilter>(nullptr, [&](TModificationMultipleFilter& multiple) {
        multiple.FOperation = operation;
        for (TModificationFilter* filter : {filter1, filter2, filter3})
            if (filter) multiple.FItems.push_back(filter);
    });
}

bool TModificationMultipleFilter::Check(const TOBModification& modification) const {
    bool result = false;
    for (const TModificationFilter* item : FItems) {
        result = item && item->Check(modification);
        // OR stops at the first true, AND at the first false. If nothing stops the loop, all items
        // gave the same answer, so the last result stands for the whole: true for AND, false for
        // OR. A null item counts as false.
        if (result == (FOperation == mfoOr)) break;
    }
    return result;
}

bool TModificationMultipleFilter::IsEqual(const TModificationFilter& filter) const {
    if (!TModificationFilter::IsEqual(filter)) return false;
    const auto& other = static_cast<const TModificationMultipleFilter&>(filter);
    if (FOperation != other.FOperation || FItems.size() != other.FItems.size()) return false;
    for (size_t i = 0; i < FItems.size(); ++i) {
        // Equal pointers, two nulls included, need no deeper look. Items are compared by position,
        // so the same filters in another order make an unequal filter.
        if (FItems[i] == other.FItems[i]) continue;
        if (!FItems[i] || !other.FItems[i] || !FItems[i]->IsEqual(*other.FItems[i])) return false;
    }
    return true;
}

TModificationFilter* TModificationMultipleFilter::GetItem(int32_t index) const {
    if (index < 0 || index >= GetCount()) throw TOBException(ecInvalidIndex);
    return FItems[static_cast<size_t>(index)];
}

void TModificationMultipleFilter::DoDestroy() {
    TModificationFilter::DoDestroy();
    // An item already in osDestruction is left alone, so that it is not destroyed a second time.
    for (TModificationFilter* item : FItems)
        if (item && item->GetState() != osDestruction) item->Destroy();
}

} // namespace kord
