#include "core/database/storage/ADOObjectConstructor.h"

#include "core/database/base/OBException.h"

#include <vector>

namespace kord {

TADOObjectConstructor::TADOObjectConstructor(TMetadata& metadata) : TADOStorageHelper(metadata) {}

TObjectId TADOObjectConstructor::GenerateObjectId(int32_t typeId) {
    static const std::string insert = "INSERT INTO " + TMetadata::GetObjectIdGeneratorTableName() +
                                      " (\"TypeId\") VALUES ($1)" + TSqlDialect::Returning("ObjectId");
    static const std::string clear =
        "DELETE FROM " + TMetadata::GetObjectIdGeneratorTableName() + " WHERE \"ObjectId\" < $1";
    static const std::string clearFrom = "DELETE FROM " + TMetadata::GetObjectIdGeneratorTableName() +
                                         " WHERE \"ObjectId\" >= $1 AND \"ObjectId\" < $2";
    TObjectId id;
    {
        auto reader = Query(insert, {typeId});
        if (!reader->Next()) throw Exception("The id generator answered no id");
        id = TObjectId(reader->GetInt64(0));
    }
    // The rows below the id handed out last are gone already. Starting there, a save of many objects
    // does not wade through the index entries of the rows it has deleted itself, which PostgreSQL
    // keeps until the transaction ends. (Rows a rolled-back save had deleted come back and stay until
    // the next constructor starts; only the newest row is ever read.)
    if (FLastId.IsEmpty())
        Execute(clear, {id.Value});
    else
        Execute(clearFrom, {FLastId.Value, id.Value});
    FLastId = id;
    return id;
}

std::vector<std::string> TADOObjectConstructor::KeyTables(const TClassDefinition& def,
                                                          int32_t classId) const {
    const TMetadata& metadata = GetMetadata();
    if (def.InDatabaseParts) return {metadata.GetTableNameForClass(classId)};
    // Each class row refers to its parent's row: the root's comes first.
    std::vector<std::string> tables;
    for (int32_t ancestor = classId; ancestor != _OBPersistent;
         ancestor = GetClassDefPtr(ancestor)->ParentClassId)
        tables.insert(tables.begin(), metadata.GetTableNameForClass(ancestor));
    return tables;
}

TObjectId TADOObjectConstructor::CreateObject(int32_t classId) {
    const TClassDefinition* def = GetClassDefPtr(classId);
    if (!def) throw TOBException(ecInvalidObjectSpecified);
    if (GetConnection().Engine() == sePostgres) return CreateObjectInOneStatement(*def, classId);
    const TObjectId id = GenerateObjectId(def->TypeId);
    InsertRows(*def, classId, id);
    InsertModificationRow(id, def->TypeId, mkConstruction);
    return id;
}

// PostgreSQL: the id, every row and the change row in one statement of data-modifying WITH clauses,
// so that a new object costs one round trip to the server instead of five. The foreign keys are
// checked at the end of the statement, when the parents' rows are there.
TObjectId TADOObjectConstructor::CreateObjectInOneStatement(const TClassDefinition& def, int32_t classId) {
    std::string& text = FInsertionScripts[classId];
    if (text.empty()) {
        const std::string newId = "SELECT \"ObjectId\" FROM \"NewId\"";
        text = "WITH \"NewId\" AS (INSERT INTO " + TMetadata::GetObjectIdGeneratorTableName() +
               " (\"TypeId\") VALUES ($1) RETURNING \"ObjectId\"),\n"
               "\"Cleared\" AS (DELETE FROM " +
               TMetadata::GetObjectIdGeneratorTableName() + " WHERE \"ObjectId\" >= $2 AND \"ObjectId\" < (" +
               newId + ")),\n";
        if (!def.InDatabaseParts)
            text += "\"Root\" AS (INSERT INTO " + GetMetadata().GetBaseClassTableName() +
                    " (\"ObjectId\", \"TypeId\") SELECT \"ObjectId\", $1 FROM \"NewId\"),\n";
        int number = 0;
        for (const std::string& table : KeyTables(def, classId))
            text += "\"Row" + std::to_string(++number) + "\" AS (INSERT INTO " + table + " (\"ObjectId\") " +
                    newId + "),\n";
        text += "\"Change\" AS (INSERT INTO " + TMetadata::GetModificationTableName() +
                " (\"ObjectId\", \"TypeId\", \"Kind\") SELECT \"ObjectId\", $1, " +
                std::to_string(static_cast<int>(mkConstruction)) + " FROM \"NewId\")\n" + newId;
    }
    TObjectId id;
    {
        auto reader = Query(text, {def.TypeId.Get(), FLastId.IsEmpty() ? int64_t{0} : FLastId.Value});
        if (!reader->Next()) throw Exception("The id generator answered no id");
        id = TObjectId(reader->GetInt64(0));
    }
    FLastId = id;
    return id;
}

void TADOObjectConstructor::AddObjectRows(int32_t classId, TObjectId id) {
    const TClassDefinition* def = GetClassDefPtr(classId);
    if (!def) throw TOBException(ecInvalidObjectSpecified);
    InsertRows(*def, classId, id);
}

void TADOObjectConstructor::InsertRows(const TClassDefinition& def, int32_t classId, TObjectId id) {
    if (!def.InDatabaseParts)
        Execute("INSERT INTO " + GetMetadata().GetBaseClassTableName() +
                    " (\"ObjectId\", \"TypeId\") VALUES ($1, $2)",
                {id.Value, def.TypeId.Get()});
    for (const std::string& table : KeyTables(def, classId))
        Execute("INSERT INTO " + table + " (\"ObjectId\") VALUES ($1)", {id.Value});
}

} // namespace kord
