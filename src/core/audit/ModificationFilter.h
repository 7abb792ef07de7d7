#pragma once
// Filters over the framework's change records: which changes a modification type records. A type
// owns its filter; a multiple filter owns its items. The filters are persisted with their type, so
// every workstation records the same changes; the custom check functions are the running process's
// own and are set again by whoever builds the catalogue.
#include "core/database/objects/OBPersistent.h"

#include <functional>
#include <vector>

namespace kord {

class TOBModification;

extern int32_t _ModificationFilter;
extern int32_t _ModificationConstructionFilter;
extern int32_t _ModificationDestructionFilter;
extern int32_t _ModificationSingleFilter;
extern int32_t _ModificationSingleFilter_ColumnId;
extern int32_t _ModificationSingleFilter_FilterType;
extern int32_t _ModificationSingleFilter_Value;
extern int32_t _ModificationMultipleFilter;
extern int32_t _ModificationMultipleFilter_Items;
extern int32_t _ModificationMultipleFilter_Operation;

enum TFilterType : int32_t {
    ftAny,
    ftOrdinal,
    ftBitMask,
    ftCustom
};
enum TMultipleFilterOperation : int32_t {
    mfoAnd,
    mfoOr
};

class TModificationFilter : public TOBPersistent {
public:
    static void InitMetadata();

    virtual bool Check(const TOBModification& modification) const = 0;
    // Both of exactly the same class; descendants with fields compare them too.
    virtual bool IsEqual(const TModificationFilter& filter) const;
    virtual bool IsDestructionFilter() const { return false; }
};

class TModificationConstructionFilter : public TModificationFilter {
public:
    static void InitMetadata();
    static TModificationConstructionFilter* Create();
    bool Check(const TOBModification& modification) const override;
};

class TModificationDestructionFilter : public TModificationFilter {
public:
    static void InitMetadata();
    static TModificationDestructionFilter* Create();
    bool Check(const TOBModification& modification) const override;
    bool IsDestructionFilter() const override { return true; }
};

class TModificationSingleFilter;
using TFilterCheckFunction =
    std::function<bool(const TModificationSingleFilter& sender, const TOBModification& modification)>;

// Compares one field of the changed object (by database column id) with a value, or asks a function.
class TModificationSingleFilter : public TModificationFilter {
public:
    static void InitMetadata();
    // fieldId -1: no field (column id 0).
    static TModificationSingleFilter* Create(int32_t fieldId, TFilterType filterType, int32_t value);

    // The field of the object whose column id is columnId, as an ordinal: one-byte kinds as their
    // byte, words as 16 bits, integers and cardinals as 32 bits, an object reference as the database
    // type id of the referenced object's class (0 for none); 0 for other kinds, for a column the class
    // does not have, and for none.
    static int32_t GetOrdinalValue(const TOBPersistent* object, int32_t columnId);

    bool Check(const TOBModification& modification) const override;
    bool IsEqual(const TModificationFilter& filter) const override;

    int32_t GetColumnId() const { return FColumnId; }
    TFilterType GetFilterType() const { return FFilterType; }
    int32_t GetValue() const { return FValue; }
    void SetCheckFunction(TFilterCheckFunction function) { FCheckFunction = std::move(function); }

private:
    int32_t FColumnId = 0;
    TFilterType FFilterType = ftAny;
    int32_t FValue = 0;
    TFilterCheckFunction FCheckFunction;
};

// Its items combined by AND or OR, evaluated in order only as far as needed.
class TModificationMultipleFilter : public TModificationFilter {
public:
    static void InitMetadata();
    // Keeps the filters given, in order, leaving out none; they become its own.
    static TModificationMultipleFilter* Create(TMultipleFilterOperation operation,
                                               TModificationFilter* filter1, TModificationFilter* filter2,
                                               TModificationFilter* filter3 = nullptr);

    // No items: false.
    bool Check(const TOBModification& modification) const override;
    bool IsEqual(const TModificationFilter& filter) const override;

    int32_t GetCount() const { return static_cast<int32_t>(FItems.size()); }
    // Outside 0 .. count - 1 raises ecInvalidIndex.
    TModificationFilter* GetItem(int32_t index) const;
    TMultipleFilterOperation GetOperation() const { return FOperation; }

protected:
    // The items go with it.
    void DoDestroy() override;

private:
    std::vector<TModificationFilter*> FItems;
    TMultipleFilterOperation FOperation = mfoAnd;
};

} // namespace kord
