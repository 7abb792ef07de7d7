/*
 * Reads the registered classes and fields into in-memory maps and answers lookups from them. Load
 * passes its rows through the same Add methods that are open to callers. A class is found by table
 * name or type id, a field by its class's table name and its own name together; an unknown key
 * gives a null pointer.
 */
#include "core/database/schema/MetadataStructure.h"

#include "core/database/sql/SqlConnection.h"
#include "rtl/Exception.h"

namespace kord {

void TMetadataStructure::Load(TSqlConnection& connection, const std::string& typeTable,
                              const std::string& fieldTable) {
    // Types go first: a field row carries a type id, and its class's table name is looked up among
    // the types loaded here.
    auto types = connection.Query("SELECT \"TypeId\", \"BaseTypeId2\", \"TableName\" FROM " + typeTable);
    while (types->Next())
        AddOBTypeRecord({static_cast<int32_t>(types->GetInt64(0)),
                         types->IsNull(1) ? -1 : static_cast<int32_t>(types->GetInt64(1)),
                         types->GetText(2)});
    auto fields = connection.Query("SELECT \"ColumnId\", \"TypeId\", \"FieldName\" FROM " + fieldTable);
    while (fields->Next()) {
        const auto typeId = static_cast<int32_t>(fields->GetInt64(1));
        const TOBTypeRecord* type = GetOBTypeRecordByTypeId(typeId);
        if (!type)
            throw Exception("Corrupt database: field " + fields->GetText(2) + " belongs to type " +
                            std::to_string(typeId) + ", which is not registered");
        // With type 7 registered as table "Order", its field "Name" is stored under "Order_Name".
        AddFieldDefinitionsRecord(type->TableName,
                                  {static_cast<int32_t>(fields->GetInt64(0)), typeId, fields->GetText(2)});
    }
}

void TMetadataStructure::AddOBTypeRecord(const TOBTypeRecord& record) {
    // Both maps are written together, since a lookup by type id goes through the table name to the
    // record.
    FTypes[record.TableName] = record;
    FTableByTypeId[record.TypeId] = record.TableName;
}

void TMetadataStructure::AddFieldDefinitionsRecord(const std::string& classTableName,
                                                   const TFieldDefinitionsRecord& record) {
    FFields[CreateFieldIndexString(classTableName, record.FieldName)] = record;
}

const TOBTypeRecord* TMetadataStructure::GetOBTypeRecord(const std::string& tableName) const {
    auto it = FTypes.find(tableName);
    // Points into the map: adding other tables leaves it valid, adding this one again overwrites
    // the record it shows.
    return it == FTypes.end() ? nullptr : &it->second;
}

const TOBTypeRecord* TMetadataStructure::GetOBTypeRecordByTypeId(int32_t typeId) const {
    auto it = FTableByTypeId.find(typeId);
    return it == FTableByTypeId.end() ? nullptr : GetOBTypeRecord(it->second);
}

const TFieldDefinitionsRecord*
TMetadataStructure::GetFieldDefinitionsRecord(const std::string& classTableName,
                                              const std::string& fieldName) const {
    auto it = FFields.find(CreateFieldIndexString(classTableName, fieldName));
    return it == FFields.end() ? nullptr : &it->second;
}

} // namespace kord
