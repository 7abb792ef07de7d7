#pragma once
// Maps the class and field registry onto the tables of one database part and produces the schema:
// table, column, side-table, index and foreign-key names, column definitions by field kind, the system
// tables, the version check, and the check that brings a database up to date at connection. Databases
// are only ever extended: nothing is dropped or retyped.
//
// Names follow the registry: a class maps to the table of its name without the leading T (key
// "ObjectId"), a field to the column of its name without the leading F, an array of references to the
// side table Class_Field with the columns Owner, Index and Item.
#include "core/database/objects/ClassDefinitions.h"
#include "core/database/schema/DatabaseStructure.h"
#include "core/database/schema/MetadataStructure.h"
#include "core/database/sql/SqlConnection.h"
#include "rtl/ModuleVersionInfo.h"

#include <atomic>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace kord {

// The main database's name; additional parts are named after it ("Tessornet_01").
inline constexpr const char* MainDatabaseName = "Tessornet";

enum TColumnFlag : uint8_t {
    cfNull,
    cfNotNull,
    cfIdentity
};
enum TActionOnDelete : uint8_t {
    OnDeleteNoAction,
    OnDeleteCascade
};

// "part"."name", or "name" alone for the main database.
std::string MakeFullTableName(std::string_view part, std::string_view name);
// The last part of a (qualified, quoted) name, without quotes.
std::string DequoteTableName(std::string_view fullName);
// The name without blanks and quotes, with "," replaced by "_".
std::string GetColumnsAbbreviature(std::string_view text);
std::string CreateForeignKeyName(std::string_view referencedTable, std::string_view referencedColumn,
                                 std::string_view table, std::string_view column);
// Names longer than the engines keep (63 bytes) are shortened the same way every time.
std::string LimitIdentifier(std::string name);

class TMetadata {
public:
    // Process-wide switches, set before connecting.
    static std::atomic<bool> AlterDatabaseEnabled;
    static std::atomic<bool> ForeignKeysCreationEnabled;
    static std::atomic<bool> CheckOBPersistentWithoutIdentityEnabled;

    // An additional part shares the main part's registration cache (mainMetadata must be given).
    TMetadata(TSqlConnection& connection, bool isAdditionalPart, TMetadata* mainMetadata = nullptr);

    TSqlConnection& GetConnection() const { return FConnection; }
    bool IsAdditionalPart() const { return FIsAdditionalPart; }
    // The part's database name ("Tessornet", "Tessornet_01"); the main part's tables are named
    // without it, an additional part's with it.
    void SetDatabaseName(const std::string& name);
    const std::string& GetDatabaseName() const { return FDatabaseName; }
    const std::string& GetPartName() const { return FPartName; }

    // Names.
    static std::string GetClassName(int32_t classId);
    static std::string GetColumnNameForField(int32_t fieldId);
    static std::string GetShortTableNameForComplexField(int32_t fieldId);
    static std::string MakeIndexName(int32_t classId, int32_t fieldId);
    static std::string MakeComplexIndexName(int32_t classId, size_t indexNumber);
    std::string GetTableNameForClass(int32_t classId) const;
    std::string GetTableNameForComplexField(int32_t fieldId) const;
    std::string GetFullColumnNameForField(int32_t classId, int32_t fieldId) const;
    std::string GetTableName(std::string_view name) const { return MakeFullTableName(FPartName, name); }

    // The system tables: only the main database has them, so a part's metadata names them too.
    static std::string GetBaseTypeTableName() { return MakeFullTableName("", "OBType"); }
    static std::string GetFieldDefinitionsTableName() { return MakeFullTableName("", "FieldDefinitions"); }
    static std::string GetBaseClassTableName() { return MakeFullTableName("", "OBPersistent"); }
    static std::string GetUsersTableName() { return MakeFullTableName("", "OBUser"); }
    static std::string GetRootIdTableName() { return MakeFullTableName("", "RootObjectId"); }
    static std::string GetModificationTableName() { return MakeFullTableName("", "OBModification"); }
    static std::string GetConnectionTableName() { return MakeFullTableName("", "OBConnection"); }
    static std::string GetLockTableName() { return MakeFullTableName("", "OBLock"); }
    static std::string GetArchiveTableName() { return MakeFullTableName("", "OBArchive"); }
    static std::string GetObjectIdGeneratorTableName() {
        return MakeFullTableName("", "OBObjectIdGenerator");
    }
    static std::string GetVersionTableName() { return MakeFullTableName("", "OBVersion"); }
    // The connection's own scratch table.
    static std::string GetDeletedObjectsTableName() { return QuoteIdentifier("DeletedObjects"); }
    static const char* GetBaseTypeIdColumnName() { return "BaseTypeId2"; }
    static const char* GetLockColumnName() { return "LockColumn2"; }
    static const char* GetPasswordHashColumnName() { return "NK222"; }
    static const char* MakeTypeIdAndDeletedIndexName() { return "I_OBPersistent_TypeId_Deleted"; }

    // Script builders (texts only).
    std::string MakeFieldDataType(const TFieldDefinition& field) const;
    std::string MakeFieldDataType(TFieldTypeEx typeEx, TContainerType container, int32_t size = 4) const;
    static std::string MakeColumn(std::string_view name, std::string_view typeText);
    std::string MakeColumn(std::string_view name, std::string_view typeText, TColumnFlag flag,
                           std::string_view suffix = {}) const;
    // keyColumns may be empty only when a column line is an identity key.
    static std::string CreateTable(std::string_view table, std::string_view columnLines,
                                   std::string_view keyColumns,
                                   const std::vector<std::string>& constraints = {});
    static std::string AlterTable(std::string_view table, std::string_view text);
    static std::string UpdateTable(std::string_view table, std::string_view assignments,
                                   std::string_view condition);
    // The constraint clause of a foreign key (inside CREATE TABLE or after ADD).
    std::string ForeignKeyClause(std::string_view referencedTable, std::string_view referencedColumn,
                                 std::string_view table, std::string_view column,
                                 TActionOnDelete action) const;
    std::string AddIndexToStructure(std::string_view indexName, std::string_view table,
                                    std::string_view columns);
    std::string CreateIndex(int32_t classId, int32_t fieldId);
    std::string CreateComplexIndex(int32_t classId, size_t indexNumber);
    // The current server time as a date-time (days since 1899-12-30).
    std::string ServerNowExpression() const;

    // The whole check at connection (see SetMetadata in the .cpp for the order).
    void SetMetadata();
    void CreateTableForClass(int32_t classId);
    void CreateTableColumnsForClass(int32_t classId);
    void CreateTableForComplexField(int32_t fieldId);
    void CreateIndexes();
    const std::vector<std::string>& GetPendingIndexes() const { return FPendingIndexes; }

    // System tables.
    void CreateTableForBaseType();
    void CreateTableForBaseClass();
    void CreateTableForUsers();
    void CreateTableForRootId();
    void CreateTableForConnection();
    void CreateTableForModification();
    void CreateTableForLock();
    void CreateTableForArchiveMark();
    void CreateTableForObjectIdGenerator();
    void CreateTableForDeletedObjects();
    // Checks the database's version once per connection: the schema check does it, and later calls
    // (before every save and check-in) answer from what it found.
    void CheckVersion();
    void CheckOBPersistentWithoutIdentity();
    [[noreturn]] static void RaiseIncompatibleDatabase(const TVersion& foundVersion);

    // Registrations.
    int32_t ReadTypeId(int32_t classId);
    int32_t ReadColumnId(int32_t fieldId);
    void RegisterClass(int32_t classId);
    void RegisterColumn(int32_t fieldId);
    // Register, before the tables are checked, the classes and then the fields the database lacks, many
    // rows to a statement; without AlterDatabaseEnabled they leave it to the check to name what lacks.
    void RegisterMissingClasses();
    void RegisterMissingColumns();

    TDatabaseStructure& GetDatabaseStructure() { return FDatabaseStructure; }
    TMetadataStructure& GetMetadataStructure() { return *FMetadataStructure; }

private:
    void Execute(const std::string& sql, const TSqlParams& params = {});
    void ExecuteBatch(const std::string& script);
    std::string MakeFieldDefinition(int32_t classId, int32_t fieldId);
    void RegisterClasses(const std::vector<int32_t>& classIds);
    void RegisterColumns(const std::vector<int32_t>& fieldIds);
    std::string CreateFieldDefinitionsForClass(int32_t tableClassId, int32_t fieldsClassId);
    bool IsClassInDatabaseParts(int32_t classId) const;
    // Adds a column (with its foreign key, where the engine needs them together).
    std::string AddColumnScript(std::string_view table, std::string_view column,
                                const TFieldDefinition& field, const std::string& foreignKeyClause);
    void CreateSystemTable(std::string_view table, std::string_view columnLines, std::string_view keyColumns,
                           const std::vector<std::string>& constraints = {});
    void CreateForeignKeyNow(std::string_view referencedTable, std::string_view table,
                             std::string_view column, TActionOnDelete action, bool tableCreatedNow);
    [[noreturn]] static void RaiseMissing(const std::string& message);

    TSqlConnection& FConnection;
    // The process's class and field ids are this database's while the metadata lives.
    TDatabaseIdBinding FIdBinding;
    bool FIsAdditionalPart;
    bool FVersionChecked = false;
    std::string FDatabaseName;
    std::string FPartName;
    TDatabaseStructure FDatabaseStructure;
    std::shared_ptr<TMetadataStructure> FMetadataStructure;
    std::vector<std::string> FPendingIndexes;
    // SQLite reads its whole schema again after every ALTER TABLE, so a class table made by this run is
    // created once with all its columns, when its columns are known, instead of column by column.
    struct TDeferredTable {
        std::string ColumnLines;
        std::string KeyColumns;
        std::vector<std::string> Constraints;
    };
    std::map<std::string, TDeferredTable, std::less<>> FDeferredTables;
    std::string CreateDeferredTable(const std::string& table);
};

} // namespace kord
