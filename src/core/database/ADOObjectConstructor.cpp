#include "core/database/ADOObjectConstructor.h"

#include "core/database/OBException.h"

#include <vector>

namespace kord {

TADOObjectConstructor::TADOObjectConstructor(TMetadata& metadata) : TADOStorageHelper(metadata) {}

TObjectId TADOObjectConstructor::GenerateObjectId(int32_t typeId) {
    static const std::string generator = TMetadata::MainTable("OBObjectIdGenerator");
    static const std::string insert =
        "INSERT INTO " + generator + " (\"TypeId\") VALUES ($1)" + TSqlDialect::Returning("ObjectId");
    static const std::string clear = "DELETE FROM " + generator + " WHERE \"ObjectId\" < $1";
    static const std::string clearFrom =
        "DELETE FROM " + generator + " WHERE \"ObjectId\" >= $1 AND \"ObjectId\" < $2";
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

void TADOObjectConstructor::InsertKey(const std::string& table, TObjectId id) {
    Execute("INSERT INTO " + table + " (\"ObjectId\") VALUES ($1)", {id.Value});
}

TObjectId TADOObjectConstructor::CreateObject(int32_t classId) {
    const TClassDefinition* def = GetClassDefPtr(classId);
    if (!def) throw TOBException(ecInvalidObjectSpecified);
    const TObjectId id = GenerateObjectId(def->TypeId);
    InsertRows(*def, classId, id);
    InsertModificationRow(id, def->TypeId, mkConstruction);
    return id;
}

void TADOObjectConstructor::AddObjectRows(int32_t classId, TObjectId id) {
    const TClassDefinition* def = GetClassDefPtr(classId);
    if (!def) throw TOBException(ecInvalidObjectSpecified);
    InsertRows(*def, classId, id);
}

void TADOObjectConstructor::InsertRows(const TClassDefinition& classDef, int32_t classId, TObjectId id) {
    const TClassDefinition* def = &classDef;
    TMetadata& metadata = GetMetadata();
    if (def->InDatabaseParts) {
        InsertKey(metadata.GetTableNameForClass(classId), id);
    } else {
        Execute("INSERT INTO " + metadata.GetBaseClassTableName() +
                    " (\"ObjectId\", \"TypeId\") VALUES ($1, $2)",
                {id.Value, def->TypeId});
        // Each class row refers to its parent's row: the root's comes first.
        std::vector<int32_t> chain;
        for (int32_t ancestor = classId; ancestor != _OBPersistent;
             ancestor = GetClassDefPtr(ancestor)->ParentClassId)
            chain.push_back(ancestor);
        for (auto it = chain.rbegin(); it != chain.rend(); ++it)
            InsertKey(metadata.GetTableNameForClass(*it), id);
    }
}

} // namespace kord
