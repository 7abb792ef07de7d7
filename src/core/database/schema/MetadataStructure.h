#pragma once
// A snapshot of the registration tables OBType and FieldDefinitions: which classes and fields the
// database knows, under which type and column ids. The main part owns it; additional parts share it.
#include <cstdint>
#include <map>
#include <string>

namespace kord {

class TSqlConnection;

struct TOBTypeRecord {
    int32_t TypeId = 0;
    int32_t BaseTypeId = -1; // -1: derived directly from the root class
    std::string TableName;
};

struct TFieldDefinitionsRecord {
    int32_t ColumnId = 0;
    int32_t TypeId = 0;
    std::string FieldName;
};

class TMetadataStructure {
public:
    // Reads both tables through the connection, naming them as given (qualified, quoted).
    void Load(TSqlConnection& connection, const std::string& typeTable, const std::string& fieldTable);

    void AddOBTypeRecord(const TOBTypeRecord& record);
    void AddFieldDefinitionsRecord(const std::string& classTableName, const TFieldDefinitionsRecord& record);
    const TOBTypeRecord* GetOBTypeRecord(const std::string& tableName) const;
    const TOBTypeRecord* GetOBTypeRecordByTypeId(int32_t typeId) const;
    const TFieldDefinitionsRecord* GetFieldDefinitionsRecord(const std::string& classTableName,
                                                             const std::string& fieldName) const;
    size_t GetTypeRecordCount() const { return FTypes.size(); }
    size_t GetFieldDefinitionsRecordCount() const { return FFields.size(); }

    static std::string CreateFieldIndexString(const std::string& classTableName,
                                              const std::string& fieldName) {
        return classTableName + "_" + fieldName;
    }

private:
    std::map<std::string, TOBTypeRecord> FTypes;
    std::map<int32_t, std::string> FTableByTypeId;
    std::map<std::string, TFieldDefinitionsRecord> FFields;
};

} // namespace kord
