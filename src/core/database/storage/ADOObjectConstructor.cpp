#include "core/database/storage/ADOObjectConstructor.h"

#include "core/database/base/OBException.h"

#include <utility>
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

std::vector<TObjectId> TADOObjectConstructor::ReserveObjectIds(int32_t typeId, size_t count) {
    std::vector<TObjectId> ids;
    if (count == 0) return ids;
    ids.reserve(count);
    const std::string table = TMetadata::GetObjectIdGeneratorTableName();
    if (GetConnection().Engine() == seSqlite) {
        // The save holds the database's write lock; the generator's high-water mark in sqlite_sequence
        // covers rows deleted since, and rises to the explicit id inserted here.
        static const std::string reserve =
            "INSERT INTO " + table +
            " (\"ObjectId\", \"TypeId\") VALUES (COALESCE((SELECT \"seq\" FROM sqlite_sequence WHERE "
            "\"name\" = 'OBObjectIdGenerator'), 0) + $2, $1)" +
            TSqlDialect::Returning("ObjectId");
        static const std::string clear = "DELETE FROM " + table + " WHERE \"ObjectId\" < $1";
        TObjectId last;
        {
            auto reader = Query(reserve, {typeId, static_cast<int64_t>(count)});
            if (!reader->Next()) throw Exception("The id generator answered no id");
            last = TObjectId(reader->GetInt64(0));
        }
        ExecuteDeferred(clear, {last.Value});
        for (int64_t id = last.Value - static_cast<int64_t>(count) + 1; id <= last.Value; ++id)
            ids.emplace_back(id);
        FLastId = last;
        return ids;
    }
    // PostgreSQL: other clients draw from the same sequence meanwhile, so the block need not be
    // contiguous; the sequence never answers a value twice, whatever becomes of the transaction.
    std::optional<TAhead> ahead = std::exchange(FAhead, std::nullopt);
    if (ahead && ahead->TypeId == typeId && ahead->Ids.size() == count) {
        for (int64_t id : ahead->Ids)
            ids.emplace_back(id);
    } else {
        auto reader = Query(ReserveStatement(), ReserveParams(count));
        while (reader->Next())
            ids.emplace_back(reader->GetInt64(0));
        if (ids.size() != count) throw Exception("The id generator answered no id");
    }
    KeepNewest(typeId, ids.back());
    return ids;
}

void TADOObjectConstructor::ReserveObjectIdsAhead(int32_t typeId, size_t count) {
    FAhead.reset();
    if (count == 0 || GetConnection().Engine() != sePostgres) return;
    TSqlParams params = ReserveParams(count);
    FAhead.emplace(TAhead{typeId, {}});
    FAhead->Ids.reserve(count);
    QueryIntegersDeferred(ReserveStatement(), std::move(params), &FAhead->Ids);
}

const std::string& TADOObjectConstructor::ReserveStatement() {
    // A plain statement: the server plans it in no time, each time it is bound.
    static const std::string text =
        "SELECT nextval(CAST($1 AS regclass)) AS \"ObjectId\" FROM generate_series(1, $2) ORDER BY 1";
    return text;
}

TSqlParams TADOObjectConstructor::ReserveParams(size_t count) {
    return {GeneratorSequence(), static_cast<int64_t>(count)};
}

void TADOObjectConstructor::KeepNewest(int32_t typeId, TObjectId newest) {
    // PostgreSQL: the generator keeps the newest id under its type, in the pipeline of what follows;
    // this client's older row goes.
    static const std::string keep =
        "WITH \"Kept\" AS (INSERT INTO " + TMetadata::GetObjectIdGeneratorTableName() +
        " (\"ObjectId\", \"TypeId\") VALUES ($1, $2))\n"
        "DELETE FROM " +
        TMetadata::GetObjectIdGeneratorTableName() + " WHERE \"ObjectId\" >= $3 AND \"ObjectId\" < $1";
    ExecuteDeferred(keep, {newest.Value, int64_t{typeId}, FLastId.IsEmpty() ? int64_t{0} : FLastId.Value});
    FLastId = newest;
}

const std::string& TADOObjectConstructor::GeneratorSequence() {
    if (FSequence.empty()) {
        const TSqlValue name = GetConnection().QueryValue("SELECT pg_get_serial_sequence($1, 'ObjectId')",
                                                          {TMetadata::GetObjectIdGeneratorTableName()});
        if (name.IsNull()) throw Exception("The id generator has no sequence");
        FSequence = name.AsText();
    }
    return FSequence;
}

TADOObjectConstructor::TNewFlatObjects
TADOObjectConstructor::InsertNewFlatObjects(int32_t classId, const std::string& columns, size_t columnCount,
                                            size_t rows, TSqlParams values) {
    const TClassDefinition* def = GetClassDefPtr(classId);
    if (!def || !def->InDatabaseParts) throw TOBException(ecInvalidObjectSpecified);
    if (rows == 0) return {};
    std::string& text = FFlatInsertionScripts[{classId, rows}];
    if (text.empty()) {
        // $1 the sequence, $2 the type; the rows' values from $3. Nothing in it depends on the values'
        // selectivity, so the server keeps one plan for it instead of planning every batch anew.
        text = "WITH \"New\" AS (INSERT INTO " + GetMetadata().GetTableNameForClass(classId) + " (" +
               columns + ") VALUES ";
        size_t number = 2;
        for (size_t row = 0; row < rows; ++row) {
            text += row ? ", (nextval(CAST($1 AS regclass))" : "(nextval(CAST($1 AS regclass))";
            for (size_t column = 1; column < columnCount; ++column)
                text += ", $" + std::to_string(++number);
            text += ")";
        }
        text += " RETURNING \"ObjectId\"),\n"
                "\"Change\" AS (INSERT INTO " +
                TMetadata::GetModificationTableName() +
                " (\"ObjectId\", \"TypeId\", \"Kind\") SELECT \"ObjectId\", $2, " +
                std::to_string(static_cast<int>(mkConstruction)) +
                " FROM \"New\" ORDER BY \"ObjectId\" RETURNING \"ModificationId\")\n"
                "SELECT \"ObjectId\", (SELECT max(\"ModificationId\") FROM \"Change\") FROM \"New\" ORDER BY "
                "\"ObjectId\"";
    }
    if (values.size() != rows * (columnCount - 1)) throw Exception("The rows of new objects miss values");
    values.insert(values.begin(), {TSqlValue(GeneratorSequence()), TSqlValue(int64_t{def->TypeId.Get()})});
    TNewFlatObjects inserted;
    std::vector<TObjectId>& ids = inserted.Ids;
    ids.reserve(rows);
    {
        auto reader = Query(text, values);
        while (reader->Next()) {
            ids.emplace_back(reader->GetInt64(0));
            inserted.NewestModificationId = reader->GetInt64(1);
        }
    }
    if (ids.size() != rows) throw Exception("The id generator answered no id");
    KeepNewest(def->TypeId, ids.back());
    return inserted;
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
