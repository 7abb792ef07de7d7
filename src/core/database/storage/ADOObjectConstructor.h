#pragma once
// Creates the rows of new objects in one database part and hands out their permanent ids.
#include "core/database/storage/ADOStorageHelper.h"

#include <map>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

namespace kord {

class TADOObjectConstructor : public TADOStorageHelper {
public:
    explicit TADOObjectConstructor(TMetadata& metadata);

    // Inserts a new object of the class and answers its permanent id: the object's row in OBPersistent
    // and one row (key only) in each class table from the root down, or one row in the flat table of a
    // class kept in the database parts; then its construction row in OBModification. The columns are
    // written afterwards by the writer, once every new object of the save has its rows, so that
    // references between new objects meet their foreign keys.
    TObjectId CreateObject(int32_t classId);
    // Permanent ids for `count` new objects of a save, ascending, from one statement: the generator
    // keeps one row, the highest id of the block, under `typeId` (one of the new objects' types). Like every
    // id, they are never handed out again, also when the save is rolled back or the program stops before it
    // commits (a gap, never a reuse).
    std::vector<TObjectId> ReserveObjectIds(int32_t typeId, size_t count);
    // PostgreSQL: sends that reservation ahead, with whatever the connection sends next (a save's lock
    // and its reading of the others' changes), and the ReserveObjectIds of the same type and count that
    // follows answers its ids without a round trip of its own. Nothing elsewhere.
    void ReserveObjectIdsAhead(int32_t typeId, size_t count);
    // PostgreSQL: `rows` new objects of a class kept in the database parts, in one statement: ids drawn
    // from the generator in the order of the rows, the rows of the class's table (`columns` quoted, the
    // id first; `values` hold the others, row after row) and their construction rows. Answers the ids,
    // ascending, which is the order of the rows, and the newest of the construction rows.
    struct TNewFlatObjects {
        std::vector<TObjectId> Ids;
        int64_t NewestModificationId = 0;
    };
    TNewFlatObjects InsertNewFlatObjects(int32_t classId, const std::string& columns, size_t columnCount,
                                         size_t rows, TSqlParams values);
    // The rows of an object that another part has made (and given its id): the same rows as
    // CreateObject, without a new id and without a construction row.
    void AddObjectRows(int32_t classId, TObjectId id);

private:
    // A fresh row of OBObjectIdGenerator; its identity is the new id. The engines' identities never
    // hand out a value twice, so the id of a deleted object is never given to another one. Older rows
    // are deleted: the table keeps only the newest.
    TObjectId GenerateObjectId(int32_t typeId);
    // The class tables that get a key row, parents first (the root table's row is apart).
    std::vector<std::string> KeyTables(const TClassDefinition& def, int32_t classId) const;
    void InsertRows(const TClassDefinition& def, int32_t classId, TObjectId id);
    TObjectId CreateObjectInOneStatement(const TClassDefinition& def, int32_t classId);
    // PostgreSQL: the name of the generator's sequence.
    const std::string& GeneratorSequence();
    // PostgreSQL: the reservation of a block of ids, and its values.
    static const std::string& ReserveStatement();
    TSqlParams ReserveParams(size_t count);
    // PostgreSQL: the generator's row for the newest id handed out, deferred.
    void KeepNewest(int32_t typeId, TObjectId newest);

    TObjectId FLastId; // the id handed out last
    // A reservation sent ahead: its type and, once answered, its ids.
    struct TAhead {
        int32_t TypeId = 0;
        std::vector<int64_t> Ids;
    };
    std::optional<TAhead> FAhead;
    std::string FSequence; // PostgreSQL: the generator's sequence, looked up on first use
    std::unordered_map<int32_t, std::string> FInsertionScripts;              // by class id
    std::map<std::pair<int32_t, size_t>, std::string> FFlatInsertionScripts; // by class id and rows
};

} // namespace kord
