#pragma once
// Retires the objects a save deletes, collected by id in the connection's scratch table
// "DeletedObjects".
//
// In the main database a deleted object keeps its row in OBPersistent, marked Deleted, as the record
// that its id has been used; its columns and side tables have been cleared by the writer, and its class
// rows stay (all NULL) so that references from older rows keep meeting their foreign keys. Each one
// gets a destruction row in OBModification. Ids are never handed out again (see
// TADOObjectConstructor). In an additional part the objects' rows are deleted.
#include "core/database/ADOStorageHelper.h"

#include <string>
#include <vector>

namespace kord {

class TADOObjectDestructor : public TADOStorageHelper {
public:
    // Built after the part's schema check. An additional part needs at least one class kept in the
    // database parts.
    explicit TADOObjectDestructor(TMetadata& metadata);

    // Empties "DeletedObjects".
    void Prepare();
    // Adds the id of a deleted object to "DeletedObjects".
    void ClearObject(TObjectId id);
    // Retires every object in "DeletedObjects" (see above).
    void DeleteClearedObjects();

private:
    std::vector<std::string> FDeletionStatements;
};

} // namespace kord
