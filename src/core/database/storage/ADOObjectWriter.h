#pragma once
// Writes the saved change records of objects of one database part: the columns of their class tables
// and the items of their side tables.
#include "core/database/storage/ADOStorageHelper.h"

#include <cstddef>
#include <map>
#include <set>
#include <utility>
#include <vector>

namespace kord {

class TADOObjectWriter : public TADOStorageHelper {
public:
    // Side-table rows per INSERT statement.
    static constexpr size_t MaxItemsPerStatement = 100;

    explicit TADOObjectWriter(TMetadata& metadata);

    // Writes one record of a committed list (new values), whose object already has its rows:
    // - construction: every column of the class chain and every side table;
    // - change: one change row (kind 1) in OBModification unless `recordChange` is false (the object is
    //   written through several parts and the row is written once), then the changed columns, one
    //   UPDATE per class table that holds one of them, and the changed side tables;
    // - destruction: every column of every table of the object becomes NULL and its side tables are
    //   emptied (the destructor then retires the object).
    // Side tables keep the common head of the stored and the new items: only the tail is deleted and
    // written again. A record of the items from an index on (a set changed near its end) brings only
    // those; the stored rows before it stay as they are. When the record's source holds the items
    // before the change (a committed list made by a transaction), only the stored rows from the last
    // item the two share on are read and checked against them; any other stored rows, or none to
    // compare with, and every stored row is read.
    void UpdateObject(const TOBModification& modification, bool recordChange = true);

    // Writes the new objects of a save (construction records with their permanent ids) in multi-row
    // statements: the root rows of all of them, then table after table in class order each object's
    // row with its values, then the side-table items, then their construction rows in OBModification.
    // A reference to a new object whose row comes in a later table is written by an UPDATE once that
    // row is there, so that the foreign keys hold at the end of every statement.
    void InsertObjects(const std::vector<const TOBModification*>& constructions);
    // The change rows (kind 1) of changed objects in multi-row statements; their columns are then
    // written by UpdateObject(modification, false).
    void RecordChanges(const std::vector<const TOBModification*>& changes);

private:
    struct TAssignment {
        const TFieldDefinition* Field;
        const TFieldValue* Value; // none: NULL
    };
    using TTableAssignments = std::map<int32_t, std::vector<TAssignment>>; // class whose table, fields

    // The order of the class tables a save's new objects are written to: each after its parent's and
    // after the tables its references to new objects point into, where that closes no circle.
    struct TTableOrder {
        std::vector<int32_t> Tables;
        std::set<std::pair<int32_t, int32_t>> Before; // (referenced class, table class) written in order
    };
    // The ids of a save's new objects: sorted, mostly one run of consecutive ids, which a lookup checks
    // by its ends alone.
    class TNewIds {
    public:
        explicit TNewIds(const std::vector<const TOBModification*>& constructions);
        bool Contains(int64_t id) const;

    private:
        std::vector<int64_t> FIds;
        bool FConsecutive = false;
    };
    TTableOrder OrderTables(const std::vector<const TOBModification*>& constructions, const TNewIds& newIds);
    void UpdateTable(int32_t classId, std::vector<TAssignment>& assignments, TObjectId id);
    // record: none for a destruction.
    void UpdateComplexField(const TFieldDefinition& field, const TModificationRecord* record, TObjectId owner,
                            const TOBModification& modification);
    // The head the stored items share with `items` (which start at index `base`), when the stored rows
    // from there on are those of `before`'s value of the field (from the same index); `stored` their
    // number. False when they are not, or `before` has none.
    bool KeepFromBefore(const TFieldDefinition& field, const TOBModification& before,
                        const TObjectIdDynArray& items, size_t base, const std::string& table,
                        TObjectId owner, size_t& keep, size_t& stored);
    static size_t CommonHead(const TObjectIdDynArray& a, const TObjectIdDynArray& b);
    // The items of an array of references (none for no value), checking the field's kind.
    static const TObjectIdDynArray* ComplexItems(const TFieldDefinition& field, const TFieldValue* value);
    // The stored items from index `from` on, up to a gap in the indexes (`beyondGap`: rows follow it).
    TObjectIdDynArray ReadFieldItems(const std::string& table, TObjectId owner, size_t from, bool& beyondGap);
    void InsertFieldItems(const std::string& table, size_t firstIndex, const TObjectId* items, size_t count,
                          TObjectId owner);

    std::map<std::pair<std::string, size_t>, std::string> FInsertTexts; // (side table, rows) -> text
    // UPDATE texts by table class and fields (field id * 2, + 1 for one set to NULL).
    static constexpr size_t MaxUpdateTexts = 512;
    std::map<std::vector<int32_t>, std::string> FUpdateTexts;
    std::vector<int32_t> FUpdateKey;
};

} // namespace kord
