#pragma once
// Retires the objects a save deletes, collected by id in the connection's scratch table
// "DeletedObjects".
//
// In the main database a deleted object keeps its row in OBPersistent, marked Deleted, as the record
// that its id has been used; its columns and side tables have been cleared by the writer, and its class
// rows stay (all NULL) so that references from older rows keep meeting their foreign keys. Each one
// gets a destruction row in OBModification. Ids are never handed out again (see
// TADOObjectConstructor). Objects of the classes kept in the database parts have no OBPersistent row:
// their rows are deleted, in the main database and in every part, so that no cleared row is loaded
// again as an empty object; the main part records their destruction rows from their class ids.
#include "core/database/storage/ADOStorageHelper.h"

#include <string>
#include <utility>
#include <vector>

namespace kord {

class TADOObjectDestructor : public TADOStorageHelper {
public:
    // Built after the part's schema check. An additional part needs at least one class kept in the
    // database parts.
    explicit TADOObjectDestructor(TMetadata& metadata);

    // Empties "DeletedObjects".
    void Prepare();
    // Adds the id of a deleted object of the class to "DeletedObjects" (it reaches the table when this
    // destructor's DeleteClearedObjects runs, before those of the parts that share the table).
    void ClearObject(TObjectId id, int32_t classId);
    // Retires every object in "DeletedObjects" (see above).
    void DeleteClearedObjects();

private:
    // Deletes the rows of the classes kept in the database parts from the part's tables.
    std::vector<std::string> FDeletionStatements;
    // Main part: deleted objects of those classes, with their type ids.
    std::vector<std::pair<TObjectId, int32_t>> FPartObjects;
    // Ids cleared since the last DeleteClearedObjects, not yet in the table.
    TSqlParams FCleared;
};

} // namespace kord
