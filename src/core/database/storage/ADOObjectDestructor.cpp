/*
 * Collects the ids of deleted objects in memory, writes them to a scratch table in bulk, then
 * retires their rows with statements that select through that table. A run is Prepare, then
 * ClearObject for each deleted object, then DeleteClearedObjects. Each part deletes rows from its
 * flat tables, and the main part also records the destructions and marks the root rows.
 */
#include "core/database/storage/ADOObjectDestructor.h"

namespace kord {

namespace {

const char* const SNoClassInDatabaseParts = "No class is kept in the database parts";

std::string DeletedObjectIds() {
    return "(SELECT \"ObjectId\" FROM " + TMetadata::GetDeletedObjectsTableName() + ")";
}

} // namespace

TADOObjectDestructor::TADOObjectDestructor(TMetadata& metadata) : TADOStorageHelper(metadata) {
    for (int32_t classId = LowClassId; classId <= HighClassId(); ++classId)
        if (GetClassDefPtr(classId)->InDatabaseParts)
            FDeletionStatements.push_back("DELETE FROM " + metadata.GetTableNameForClass(classId) +
                                          " WHERE \"ObjectId\" IN " + DeletedObjectIds());
    if (!IsMainPart() && FDeletionStatements.empty()) throw Exception(SNoClassInDatabaseParts);
}

void TADOObjectDestructor::Prepare() {
    FPartObjects.clear();
    FCleared.clear();
    Execute("DELETE FROM " + TMetadata::GetDeletedObjectsTableName(), {});
}

void TADOObjectDestructor::ClearObject(TObjectId id, int32_t classId) {
    const TClassDefinition* def = GetClassDefPtr(classId);
    // A flat class has no root row from which the type could be read later, so it is remembered
    // here.
    if (IsMainPart() && def && def->InDatabaseParts) FPartObjects.emplace_back(id, def->TypeId);
    FCleared.emplace_back(id.Value);
}

void TADOObjectDestructor::DeleteClearedObjects() {
    // The ids go in as a few multi-row statements rather than one statement each.
    if (!FCleared.empty())
        InsertRows(TMetadata::GetDeletedObjectsTableName(), "\"ObjectId\"", 1, std::exchange(FCleared, {}));
    // These run even when this part cleared nothing itself, since the table may hold ids from
    // another part.
    for (const std::string& statement : FDeletionStatements)
        Execute(statement, {});
    if (!IsMainPart()) return;
    for (const auto& [id, typeId] : FPartObjects)
        InsertModificationRow(id, typeId, mkDestruction);
    FPartObjects.clear();
    const std::string root = GetMetadata().GetBaseClassTableName();
    // Only ids with a root row are selected, so the flat objects recorded above get no second
    // destruction row.
    Execute("INSERT INTO " + TMetadata::GetModificationTableName() +
                " (\"ObjectId\", \"TypeId\", \"Kind\") SELECT \"ObjectId\", \"TypeId\", $1 FROM " + root +
                " WHERE \"ObjectId\" IN " + DeletedObjectIds(),
            {static_cast<int64_t>(mkDestruction)});
    Execute("UPDATE " + root + " SET \"Deleted\" = $1 WHERE \"ObjectId\" IN " + DeletedObjectIds(), {1});
}

} // namespace kord
