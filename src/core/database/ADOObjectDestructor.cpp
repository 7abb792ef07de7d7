/*
 * Works on whole sets of ids: Prepare empties the scratch table, ClearObject adds ids to it, and
 * DeleteClearedObjects runs statements that pick their rows through a subquery on it. Prepare must
 * therefore come before the first ClearObject of a save, or ids left from an earlier one would be
 * retired again. Which statements run depends on whether the metadata is for the main part.
 */
#include "core/database/ADOObjectDestructor.h"

namespace kord {

namespace {

const char* const SNoClassInDatabaseParts = "No class is kept in the database parts";

std::string DeletedObjectIds() {
    return "(SELECT \"ObjectId\" FROM " + TMetadata::GetDeletedObjectsTableName() + ")";
}

} // namespace

TADOObjectDestructor::TADOObjectDestructor(TMetadata& metadata) : TADOStorageHelper(metadata) {
    if (IsMainPart()) return;
    // The deletions name no ids, only the subquery, so their text is built once here and reused
    // for each save.
    for (int32_t classId = LowClassId; classId <= HighClassId(); ++classId)
        if (GetClassDefPtr(classId)->InDatabaseParts)
            FDeletionStatements.push_back("DELETE FROM " + metadata.GetTableNameForClass(classId) +
                                          " WHERE \"ObjectId\" IN " + DeletedObjectIds());
    if (FDeletionStatements.empty()) throw Exception(SNoClassInDatabaseParts);
}

void TADOObjectDestructor::Prepare() {
    Execute("DELETE FROM " + TMetadata::GetDeletedObjectsTableName(), {});
}

void TADOObjectDestructor::ClearObject(TObjectId id) {
    Execute("INSERT INTO " + TMetadata::GetDeletedObjectsTableName() + " (\"ObjectId\") VALUES ($1)",
            {id.Value});
}

void TADOObjectDestructor::DeleteClearedObjects() {
    if (!IsMainPart()) {
        for (const std::string& statement : FDeletionStatements)
            Execute(statement, {});
        return;
    }
    const std::string root = GetMetadata().GetBaseClassTableName();
    // The type comes from the object's root row, so an id without such a row gets no destruction
    // entry.
    Execute("INSERT INTO " + MainTableName("OBModification") +
                " (\"ObjectId\", \"TypeId\", \"Kind\") SELECT \"ObjectId\", \"TypeId\", $1 FROM " + root +
                " WHERE \"ObjectId\" IN " + DeletedObjectIds(),
            {static_cast<int64_t>(mkDestruction)});
    Execute("UPDATE " + root + " SET \"Deleted\" = $1 WHERE \"ObjectId\" IN " + DeletedObjectIds(), {1});
}

} // namespace kord
