#pragma once
// Readers of the queries over the mapped schema (OBADOQuery.h). They walk the rows forwards and turn
// them into ids, types, change records or live objects. Row layout: column 0 the object id, column 1 the
// type id, then the simple fields of the selected class in field-enumerator order (own fields first,
// then each ancestor's), or, for a complex field's items, the item.
#include "core/database/objects/ClassDefinitions.h"
#include "core/database/objects/OBModification.h"
#include "core/database/objects/ObjectIdToClassIdMap.h"

#include <memory>
#include <utility>
#include <vector>

namespace kord {

class TOBADOQuery;
class TSelectModificationsQuery;
class TSelectObjectsQuery;
class TSelectFieldItemsQuery;
class TModificationListReader;

extern const char* const SPositionIsNotInitialized;
extern const char* const SEndOfDataReached;

class TOBADOQueryReader {
public:
    explicit TOBADOQueryReader(TOBADOQuery& query) : FQuery(query) {}
    virtual ~TOBADOQueryReader() = default;
    TOBADOQueryReader(const TOBADOQueryReader&) = delete;
    TOBADOQueryReader& operator=(const TOBADOQueryReader&) = delete;

    TOBADOQuery& GetQuery() const { return FQuery; }
    // Moves to the next row (the first one at the first call); false when there is none.
    virtual bool ReadNext();
    // Back before the first row; an active query runs again.
    void Reset();
    // Forgets the position and closes the query.
    void Close();
    bool IsValidPosition() const { return FPositioned && !FAtEnd; }
    // Raises EInvalidOperation before the first ReadNext and after the last row.
    void CheckValidPosition() const;
    TObjectId GetCurrentObjectId() const;

protected:
    // Takes the current row's columns.
    virtual void ReadCurrentRow();

    TOBADOQuery& FQuery;
    TObjectId FCurrentObjectId;
    bool FPositioned = false;
    bool FAtEnd = false;
};

class TTypeReader : public TOBADOQueryReader {
public:
    using TOBADOQueryReader::TOBADOQueryReader;

    int32_t GetCurrentTypeId() const;
    // The class of the current type id; -1 for a type this program does not know.
    int32_t GetCurrentClassId() const;

protected:
    void ReadCurrentRow() override;
    // Takes the current row's type id now; a descendant that moves the query on within ReadCurrentRow
    // calls it first.
    void ReadCurrentTypeId() const;

private:
    // Read when first asked for: a row whose object is in memory already needs no type.
    mutable int32_t FCurrentTypeId = 0;
    mutable bool FTypeIdRead = false;
    mutable int32_t FCachedTypeId = 0;
    mutable int32_t FCachedClassId = -1;
};

// The class of a type id of the database; -1 when no registered class has it.
int32_t GetClassIdForType(int32_t typeId);

// Rows of the simple fields of a class as change records.
class TModificationReader : public TTypeReader {
public:
    explicit TModificationReader(TSelectModificationsQuery& query);

    bool ReadNext() override;
    // A change record of the current row's object, added to the list: one record per field of its
    // class (complex fields with the items the query read, else empty).
    TOBModification& AddCurrentModificationToList(TOBModificationList& list, TModificationKind kind);
    void BuildCurrentModification(TOBModification& modification, TModificationKind kind);
    // The current row's object made at once by a list that constructs objects, with the same values.
    TOBPersistent& ConstructCurrentObject(TOBModificationList& list);
    // The objects the current row refers to (each with class -1: its class is still to be read).
    const TObjectIdToClassIdMap& GetCurrentReferencedIdentifiers();

protected:
    struct TColumnField {
        const TFieldDefinition* Field;
        int Column; // -1: a complex field
    };
    const std::vector<TColumnField>& Fields();
    // The current row's values by field, in enumerator order; collects the referenced objects.
    void ReadCurrentValues(std::vector<std::pair<int32_t, TFieldValue>>& values);
    void Fill(TOBModification& modification, TModificationKind kind,
              std::vector<std::pair<int32_t, TFieldValue>>& values) const;

    TSelectModificationsQuery& FModificationsQuery;
    TObjectIdToClassIdMap FReferencedObjects;
    bool FModificationBuilt = false;
    int32_t FFieldsClassId = -2;
    std::vector<TColumnField> FFields;
    // The current row's values, kept between rows so that a load does not allocate them for each.
    std::vector<std::pair<int32_t, TFieldValue>> FValues;
};

// Items of one complex field, one owner per row read.
class TFieldItemsReader : public TTypeReader {
public:
    explicit TFieldItemsReader(TSelectFieldItemsQuery& query);

    bool ReadNext() override;
    // The items of the current owner in index order: ids (TObjectIdDynArray) or texts (TStringDynArray).
    const TFieldValue& GetCurrentItems() const;
    // The same, handed over: the reader holds none afterwards.
    TFieldValue TakeCurrentItems();

protected:
    void ReadCurrentRow() override;

private:
    TSelectFieldItemsQuery& FItemsQuery;
    TFieldValue FItems;
};

// Whole objects: the current row's object live in the query's storage.
class TObjectReader : public TModificationReader {
public:
    explicit TObjectReader(TSelectObjectsQuery& query);
    ~TObjectReader() override;

    // The live object of the current row, loaded (with what it refers to) when it is not in memory.
    // Not counted as used: callers that keep it call Get.
    TOBPersistent* GetCurrentObject();

private:
    // The selected class's objects are made from their rows alone: simple fields only.
    bool IsBuiltFromRow();

    TOBPersistent* FindOrLoadCurrentObject();
    // The current row's object made from the row itself, its fields set straight from their columns;
    // none when an object it refers to is not in memory.
    TOBPersistent* LoadFromRow(TOBStorage& storage, TObjectId id);
    // At the first object of a run: lets go of the objects that neither the last run nor this one
    // has given (see FKept).
    void StartKeeping();
    // Keeps the object given by the current run in memory (see FKept).
    void Keep(TOBPersistent* object);
    // Gives back the reader's lock of the object; a failure is traced.
    static void LetGo(TOBPersistent* object) noexcept;

    TSelectObjectsQuery& FObjectsQuery;
    std::unique_ptr<TModificationListReader> FLoader;
    // The objects the last run and the current one gave, each locked by the reader (Carried: the
    // current run gave it too, under the last run's lock), up to MaxKeptObjects a run. A lock keeps an
    // object in memory without using it: one its users let go of stays, as garbage, until the reader
    // lets go too. So the same query run again (a window refreshed, the reader taken by the next
    // enumeration) finds its objects in memory instead of making each again from its row after the
    // last run's users freed it; a last run's object the current run does not give is let go when the
    // run after it starts, and all of them when the reader goes.
    struct TKeptObject {
        TOBPersistent* Object;
        bool Carried = false;
    };
    static constexpr size_t MaxKeptObjects = 1000;
    std::vector<TKeptObject> FKept;
    std::vector<TOBPersistent*> FKeeping;
    size_t FKeptCursor = 0;
    uint64_t FKeepingRun = 0;
    int32_t FBuiltClassId = -2;
    bool FBuiltFromRow = false;
    // For the class made from rows: its fields' ids, in column order; the current row's references.
    std::vector<int32_t> FRowFieldIds;
    TObjectIdDynArray FRowReferenceIds;
    std::vector<TOBPersistent*> FRowReferences;
};

} // namespace kord
