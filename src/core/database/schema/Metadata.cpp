/*
 * Compares the model's classes and fields with a database and creates what is lacking. SetMetadata
 * drives this in one write transaction: it loads a snapshot of the structure and the registered
 * ids, then each step looks there, creates what is missing and records it for the steps that
 * follow. On SQLite a new class table waits in FDeferredTables until its columns are known; index
 * statements gather in FPendingIndexes until after the commit. With AlterDatabaseEnabled off, a
 * missing table, column or registration raises an exception instead. An additional part shares the
 * registrations of the main metadata.
 */
#include "core/database/schema/Metadata.h"

#include "core/database/base/OBCommon.h"
#include "core/database/base/OBException.h"
#include "core/database/schema/ClientProcessTable.h"
#include "core/database/sql/SqlCommandHelpers.h"
#include "core/database/sql/SqlTransaction.h"
#include "rtl/StringUtils.h"
#include "rtl/Trace.h"

#include <algorithm>
#include <cassert>
#include <cstdio>
#include <set>

namespace kord {

// These switches hold for the whole process and are read at each step, so a change made while
// SetMetadata runs takes effect in the middle of its work.
std::atomic<bool> TMetadata::AlterDatabaseEnabled{true};
std::atomic<bool> TMetadata::ForeignKeysCreationEnabled{true};
std::atomic<bool> TMetadata::CheckOBPersistentWithoutIdentityEnabled{true};

namespace {

// PostgreSQL cuts longer identifiers to 63 bytes by itself; a later lookup under the full name
// would then miss the object. The limit is applied on both engines, so names are the same on each.
constexpr size_t MaxIdentifierLength = 63;
// Registration rows per INSERT: far below either engine's limit of parameters in one statement.
constexpr size_t MetadataRowsPerInsert = 1000;
const char* const RootTableName = "OBPersistent";

// The container is tested before the type, so an array of integers is a blob and not an integer
// column. The size counts for fteCardinal alone.
TSqlColumnKind ColumnKindOf(TFieldTypeEx typeEx, TContainerType container, int32_t size) {
    // An array of simple values is one column of raw bytes.
    if (container == ctArray) return ckBlob;
    switch (typeEx) {
    case fteUnknown:
        return ckBlob;
    case fteChar:
    case fteByte:
    case fteBool:
        return ckUInt8;
    case fteWord:
        return ckUInt16;
    case fteInteger:
        return ckInt32;
    case fteCardinal:
        // Example: size 1 gives ckUInt8, 2 gives ckUInt16, 4 gives ckUInt32, while 3 or 8 falls
        // through to ckInt64, which holds any of the smaller values.
        return size <= 1 ? ckUInt8 : size == 2 ? ckUInt16 : size == 4 ? ckUInt32 : ckInt64;
    case fteDouble:
        return ckDouble;
    case fteDateTime:
        return ckDateTime;
    case fteObjectId:
    case fteObject:
        return ckInt64;
    case fteString:
        return ckString;
    case fteText:
        return ckText;
    }
    // Reached by a value outside the listed ones. The switch has no default, so a compiler can
    // warn when a new field type is not handled.
    return ckBlob;
}

} // namespace

// Part and name are quoted apart: "Tessornet_03"."OBType" is a table in a schema, whereas quotes
// around the whole would make it one identifier with a dot in it.
std::string MakeFullTableName(std::string_view part, std::string_view name) {
    return part.empty() ? QuoteIdentifier(name) : QuoteIdentifier(part) + "." + QuoteIdentifier(name);
}

// Example: from "Tessornet_03"."OBType" the first pass removes the part, the next the dot, and the
// third uses up the text and returns OBType. A bare OBType skips the loop. The dot in an unquoted
// Part.Name is not split, because the text starts with neither a quote nor a dot.
std::string DequoteTableName(std::string_view fullName) {
    // Strip leading quoted parts and dots one by one.
    std::string_view rest = fullName;
    while (!rest.empty() && (rest.front() == '"' || rest.front() == '.')) {
        if (rest.front() == '.') {
            rest.remove_prefix(1);
            continue;
        }
        size_t end = 1;
        std::string part;
        while (end < rest.size()) {
            if (rest[end] == '"') {
                // Inside quotes a doubled quote stands for one character: "a""b" gives a"b. Taking
                // it for the closing quote would cut the name short.
                if (end + 1 < rest.size() && rest[end + 1] == '"') {
                    part += '"';
                    end += 2;
                    continue;
                }
                break;
            }
            part += rest[end++];
        }
        // Without a closing quote, end equals the size and end + 1 would lie past the view, which
        // remove_prefix does not allow.
        rest.remove_prefix(std::min(end + 1, rest.size()));
        // The quoted piece that uses up the text is the last one, the name itself; the pieces
        // before it were qualifiers and are dropped.
        if (rest.empty()) return part;
    }
    return std::string(rest);
}

// Turns a column list into a piece of a name: "Owner", "Index" gives Owner_Index. Since quotes
// vanish, quoted and bare names lead to the same result.
std::string GetColumnsAbbreviature(std::string_view text) {
    std::string result;
    for (char c : text) {
        if (c == ' ' || c == '"') continue;
        result += c == ',' ? '_' : c;
    }
    return result;
}

// A name of 70 bytes keeps its first 54 and gets an underscore and eight hex digits, 63 in all.
// The hash runs over the whole name, so two names that differ only after byte 54 still get
// different endings, barring a collision. Existing objects are found by this name, so another hash
// or length would make them look missing.
std::string LimitIdentifier(std::string name) {
    if (name.size() <= MaxIdentifierLength) return name;
    uint32_t hash = 2166136261u; // FNV-1a: the same short name every time
    for (unsigned char c : name)
        hash = (hash ^ c) * 16777619u;
    // Room for the underscore, eight digits and the terminating zero.
    char suffix[10];
    std::snprintf(suffix, sizeof(suffix), "_%08x", hash);
    return name.substr(0, MaxIdentifierLength - 9) + suffix;
}

// The name begins with the table that holds the key, although the parameters begin with the
// referenced one: table "Child", column "Owner", referenced "Parent" and ObjectId give
// FK_Child_Parent_Owner_ObjectId. The structure snapshot rebuilds SQLite's key names with this
// function, so a change here must suit both uses.
std::string CreateForeignKeyName(std::string_view referencedTable, std::string_view referencedColumn,
                                 std::string_view table, std::string_view column) {
    return LimitIdentifier("FK_" + GetColumnsAbbreviature(DequoteTableName(table)) + "_" +
                           GetColumnsAbbreviature(DequoteTableName(referencedTable)) + "_" +
                           GetColumnsAbbreviature(std::string(column) + "_" + std::string(referencedColumn)));
}

TMetadata::TMetadata(TSqlConnection& connection, bool isAdditionalPart, TMetadata* mainMetadata)
    : FConnection(connection), FIsAdditionalPart(isAdditionalPart), FDatabaseStructure(connection, "") {
    // A part points at the same structure object as its main metadata, so a class or field
    // registered through one is found by the other.
    assert(!isAdditionalPart || mainMetadata);
    FMetadataStructure = isAdditionalPart && mainMetadata ? mainMetadata->FMetadataStructure
                                                          : std::make_shared<TMetadataStructure>();
}

void TMetadata::SetDatabaseName(const std::string& name) {
    FDatabaseName = name;
    // The main database keeps an empty part name, which leaves its tables unqualified. SetPart
    // forgets the snapshot, so the structure has to be loaded again before its answers count.
    FPartName = FIsAdditionalPart ? name : std::string();
    FDatabaseStructure.SetPart(FPartName);
}

// Names

std::string TMetadata::GetClassName(int32_t classId) {
    // The root's name comes from a constant, before a definition is looked up.
    if (classId == _OBPersistent) return RootTableName;
    const TClassDefinition* def = GetClassDefPtr(classId);
    assert(def);
    return GetShortClassName(def->ClassName);
}

// A dot in a field's name becomes an underscore: Position.X is stored as Position_X. Thus the
// column name cannot be mistaken for a qualified one.
std::string TMetadata::GetColumnNameForField(int32_t fieldId) {
    if (fieldId == _OBPersistent_ObjectId) return "ObjectId";
    std::string name = GetShortFieldName(GetFieldDefPtr(fieldId)->Name);
    std::replace(name.begin(), name.end(), '.', '_');
    return name;
}

// Uses the class that declares the field, not the one whose table is being built: classes that
// inherit the field share one side table within a database.
std::string TMetadata::GetShortTableNameForComplexField(int32_t fieldId) {
    return LimitIdentifier(GetClassName(GetFieldDefPtr(fieldId)->OwnerClassId) + "_" +
                           GetColumnsAbbreviature(GetColumnNameForField(fieldId)));
}

// Uses the table's class, unlike the side table's name. An inherited field may be indexed in
// several flat tables, and each index needs a name of its own.
std::string TMetadata::MakeIndexName(int32_t classId, int32_t fieldId) {
    return LimitIdentifier("I_" + GetClassName(classId) + "_" +
                           GetColumnsAbbreviature(GetColumnNameForField(fieldId)));
}

// The fields enter the name in index order, so the same fields in another order make another
// index. A number outside the list throws from at().
std::string TMetadata::MakeComplexIndexName(int32_t classId, size_t indexNumber) {
    std::string name = "I_" + GetClassName(classId);
    for (int32_t fieldId : GetClassDefPtr(classId)->ComplexIndexes.at(indexNumber).Fields)
        name += "_" + GetColumnsAbbreviature(GetColumnNameForField(fieldId));
    return LimitIdentifier(name);
}

std::string TMetadata::GetTableNameForClass(int32_t classId) const {
    return GetTableName(GetClassName(classId));
}

std::string TMetadata::GetTableNameForComplexField(int32_t fieldId) const {
    return GetTableName(GetShortTableNameForComplexField(fieldId));
}

std::string TMetadata::GetFullColumnNameForField(int32_t classId, int32_t fieldId) const {
    return GetTableNameForClass(classId) + "." + QuoteIdentifier(GetColumnNameForField(fieldId));
}

// Script builders

std::string TMetadata::MakeFieldDataType(TFieldTypeEx typeEx, TContainerType container, int32_t size) const {
    return FConnection.Dialect().ColumnType(ColumnKindOf(typeEx, container, size));
}

std::string TMetadata::MakeFieldDataType(const TFieldDefinition& field) const {
    return MakeFieldDataType(field.FieldTypeEx, field.ContainerType, field.Size);
}

// The ending of comma and line break is part of the contract: CreateTable and AlterTable look for
// exactly these three characters to drop the last comma.
std::string TMetadata::MakeColumn(std::string_view name, std::string_view typeText) {
    return "  " + QuoteIdentifier(name) + " " + std::string(typeText) + ",\r\n";
}

std::string TMetadata::MakeColumn(std::string_view name, std::string_view typeText, TColumnFlag flag,
                                  std::string_view suffix) const {
    std::string type(typeText);
    switch (flag) {
    case cfNull:
        type += " NULL";
        break;
    case cfNotNull:
        type += " NOT NULL";
        break;
    case cfIdentity:
        // The dialect's text replaces the type passed in, so callers hand over an empty one. It
        // already makes the column the primary key, and such tables therefore pass no key columns
        // to CreateTable.
        type = FConnection.Dialect().IdentityPrimaryKey();
        break;
    }
    if (!suffix.empty()) type += " " + std::string(suffix);
    return MakeColumn(name, type);
}

std::string TMetadata::CreateTable(std::string_view table, std::string_view columnLines,
                                   std::string_view keyColumns, const std::vector<std::string>& constraints) {
    // Columns, key and constraints are all written as lines ending in a comma, whichever of them
    // are present. One erase at the end then suits each combination, and it removes the comma
    // alone, so the closing bracket keeps its own line.
    std::string lines(columnLines);
    if (!keyColumns.empty()) lines += "  PRIMARY KEY (" + std::string(keyColumns) + "),\r\n";
    for (const auto& constraint : constraints)
        lines += "  " + constraint + ",\r\n";
    // The last line carries no comma.
    if (lines.size() >= 3 && lines.compare(lines.size() - 3, 3, ",\r\n") == 0)
        lines.erase(lines.size() - 3, 1);
    return "CREATE TABLE " + std::string(table) + " (\r\n" + lines + ");\r\n";
}

std::string TMetadata::AlterTable(std::string_view table, std::string_view text) {
    std::string body(text);
    // Here the whole ending goes, comma and line break, as the statement closes with its own. Each
    // result ends in a semicolon, so several can be joined into one batch.
    if (body.size() >= 3 && body.compare(body.size() - 3, 3, ",\r\n") == 0) body.erase(body.size() - 3);
    return "ALTER TABLE " + std::string(table) + "\r\n" + body + ";\r\n";
}

std::string TMetadata::UpdateTable(std::string_view table, std::string_view assignments,
                                   std::string_view condition) {
    std::string text = "UPDATE " + std::string(table) + "\r\nSET " + std::string(assignments);
    // A condition of blanks counts as none, and the statement then updates every row of the table.
    const std::string trimmed(StrTrim(condition));
    if (!trimmed.empty()) text += "\r\nWHERE " + trimmed;
    return text;
}

// The column must come quoted, as it is placed in the text unchanged, whereas referencedColumn
// must come bare because it is quoted here. The constraint gets the name that CreateForeignKeyName
// gives, which callers record in the snapshot.
std::string TMetadata::ForeignKeyClause(std::string_view referencedTable, std::string_view referencedColumn,
                                        std::string_view table, std::string_view column,
                                        TActionOnDelete action) const {
    const std::string name = CreateForeignKeyName(referencedTable, referencedColumn, table, column);
    // SQLite names the referenced table without its database: both live in the same one.
    const std::string referenced = FConnection.Engine() == seSqlite
                                       ? QuoteIdentifier(DequoteTableName(referencedTable))
                                       : std::string(referencedTable);
    return "CONSTRAINT " + QuoteIdentifier(name) + " FOREIGN KEY (" + std::string(column) + ") REFERENCES " +
           referenced + " (" + QuoteIdentifier(referencedColumn) + ")" +
           (action == OnDeleteCascade ? " ON DELETE CASCADE" : " ON DELETE NO ACTION");
}

std::string TMetadata::AddIndexToStructure(std::string_view indexName, std::string_view table,
                                           std::string_view columns) {
    // Recorded as existing although the statement has not run yet, so the same index is not asked
    // for twice. The caller has to queue or execute the returned text.
    FDatabaseStructure.AddIndex(DequoteTableName(indexName));
    // Made after the structure's check commits: another program that checked the same database at
    // the same moment (an older part taking a new index) may have made it first.
    if (FConnection.Engine() == seSqlite && !FPartName.empty())
        return "CREATE INDEX IF NOT EXISTS " + QuoteIdentifier(FPartName) + "." +
               QuoteIdentifier(DequoteTableName(indexName)) + " ON " +
               QuoteIdentifier(DequoteTableName(table)) + " (" + std::string(columns) + ")";
    // PostgreSQL puts an index into its table's schema and accepts no schema before the index
    // name. In the SQLite branch above it is the other way round: the part stands before the
    // index, and the table follows without it.
    return "CREATE INDEX IF NOT EXISTS " + QuoteIdentifier(DequoteTableName(indexName)) + " ON " +
           std::string(table) + " (" + std::string(columns) + ")";
}

std::string TMetadata::CreateIndex(int32_t classId, int32_t fieldId) {
    return AddIndexToStructure(MakeIndexName(classId, fieldId), GetTableNameForClass(classId),
                               QuoteIdentifier(GetColumnNameForField(fieldId)));
}

std::string TMetadata::CreateComplexIndex(int32_t classId, size_t indexNumber) {
    std::string columns;
    // The order of the fields is the order of the index columns, which decides the searches it can
    // serve, so it is kept as defined.
    for (int32_t fieldId : GetClassDefPtr(classId)->ComplexIndexes.at(indexNumber).Fields) {
        if (!columns.empty()) columns += ", ";
        columns += QuoteIdentifier(GetColumnNameForField(fieldId));
    }
    return AddIndexToStructure(MakeComplexIndexName(classId, indexNumber), GetTableNameForClass(classId),
                               columns);
}

// The database's clock is used, not the client's, so that clients of one server compare times from
// a single source.
std::string TMetadata::ServerNowExpression() const {
    // Local wall-clock time as days since 1899-12-30 (julian day 2415018.5, Unix day 25569).
    if (FConnection.Engine() == seSqlite) return "(julianday('now', 'localtime') - 2415018.5)";
    // Example: midnight of 2 January 1970 is 86400 seconds, thus 1 + 25569 = 25570. On SQLite the
    // same moment is julian day 2440588.5, and less 2415018.5 that is 25570 too.
    return "(EXTRACT(EPOCH FROM LOCALTIMESTAMP) / 86400.0 + 25569.0)";
}

// Execution

void TMetadata::Execute(const std::string& sql, const TSqlParams& params) {
    FConnection.Execute(sql, params);
}

void TMetadata::ExecuteBatch(const std::string& script) {
    FConnection.ExecuteBatch(script);
}

void TMetadata::RaiseMissing(const std::string& message) {
    throw Exception(message);
}

bool TMetadata::IsClassInDatabaseParts(int32_t classId) const {
    const TClassDefinition* def = GetClassDefPtr(classId);
    // An id without a definition answers false, so the item class of a field can be asked about
    // without a test beforehand.
    return def && def->InDatabaseParts;
}

// The whole check: registrations, system tables, class tables, then columns, in one transaction; the
// indexes it found missing are made after the commit.
void TMetadata::SetMetadata() {
    {
        // Both engines can roll back the creation of tables and columns, so an exception in any
        // step below leaves the schema as it was before.
        TSqlTransaction transaction(FConnection, tmWrite);
        // After a rollback the queued indexes and half-built tables describe things that are no
        // longer in the database; a later run must not inherit them.
        transaction.OnRollback([this] {
            FPendingIndexes.clear();
            FDeferredTables.clear();
        });
        FPendingIndexes.clear();
        // The steps below decide by this snapshot, so it has to be read before the first of them.
        FDatabaseStructure.Load();
        // An earlier success may concern another state of the database. The check itself asks the
        // snapshot for tables and therefore comes after Load.
        FVersionChecked = false;
        if (!FIsAdditionalPart) CheckVersion();
        // A new database has neither table, so nothing is loaded and the classes count as
        // unregistered. The question goes to this metadata's own snapshot: for a part without
        // these tables, the shared structure stays as the main metadata left it.
        if (FDatabaseStructure.IsExistingTable("OBType") &&
            FDatabaseStructure.IsExistingTable("FieldDefinitions"))
            FMetadataStructure->Load(FConnection, GetBaseTypeTableName(), GetFieldDefinitionsTableName());
        // The order follows the foreign keys: field definitions, the base class table and the id
        // generator point at the type table, and the root id table points at the base class table.
        // PostgreSQL refuses a key to a table that does not exist yet.
        if (!FIsAdditionalPart) {
            CheckOBPersistentWithoutIdentity();
            CreateTableForBaseType();
            CreateTableForBaseClass();
            CreateTableForUsers();
            CreateTableForRootId();
            CreateTableForConnection();
            CreateSystemTable(MakeFullTableName("", TClientProcessTable::TableName),
                              TClientProcessTable::ColumnLines(*this), "");
            CreateTableForModification();
            CreateTableForLock();
            CreateTableForArchiveMark();
            CreateTableForObjectIdGenerator();
        }
        CreateTableForDeletedObjects();
        // Registers the missing classes in bulk, so that CreateTableForClass then finds their type
        // ids.
        RegisterMissingClasses();
        // All class tables come before the first column, because a reference column may point at a
        // class with a higher id, whose table must be there when the key is added.
        for (int32_t classId = LowClassId; classId <= HighClassId(); ++classId)
            if (!FIsAdditionalPart || IsClassInDatabaseParts(classId)) CreateTableForClass(classId);
        // Follows the class pass, since a field's row stores the type id of the class that
        // declares it.
        RegisterMissingColumns();
        for (int32_t classId = LowClassId; classId <= HighClassId(); ++classId)
            if (!FIsAdditionalPart || IsClassInDatabaseParts(classId)) CreateTableColumnsForClass(classId);
        transaction.Commit();
    }
    // A failure here leaves the committed tables in place; the next check finds the index missing
    // from the catalogue and queues it again.
    CreateIndexes();
}

void TMetadata::CreateIndexes() {
    if (FPendingIndexes.empty()) return;
    // Missing indexes of model classes raise earlier, while those of the base class and
    // modification tables are queued without that test, and are reported here.
    if (!AlterDatabaseEnabled) {
        Trace(std::to_string(FPendingIndexes.size()) + " indexes are required:", tlInformation);
        for (size_t i = 0; i < FPendingIndexes.size(); ++i)
            Trace("Index #" + std::to_string(i) + ": " + FPendingIndexes[i], tlInformation);
        RaiseMissing(std::to_string(FPendingIndexes.size()) +
                     " indexes are required. See LOG-file for details");
    }
    // The list is emptied before the first statement runs, so a failure midway leaves nothing that
    // a later call would repeat. The clear is needed because a moved-from vector has no guaranteed
    // content.
    auto pending = std::move(FPendingIndexes);
    FPendingIndexes.clear();
    for (const auto& statement : pending)
        Execute(statement);
}

// Classes

int32_t TMetadata::ReadTypeId(int32_t classId) {
    const TOBTypeRecord* record = FMetadataStructure->GetOBTypeRecord(GetClassName(classId));
    // -1 means not registered, and callers test for 0 or more.
    if (!record) return -1;
    const int32_t parentId = GetClassDefPtr(classId)->ParentClassId;
    // The parent's id must be bound already, so classes have to be visited with parents before
    // their children. In memory, -1 stands for the root as base.
    const int32_t parentTypeId = parentId == _OBPersistent ? -1 : GetTypeId(parentId);
    // Example: if the model's parent has type id 7 and the registered base is 4, the check stops.
    // The stored tables and keys follow the registered hierarchy, so the difference is not
    // overwritten.
    if (record->BaseTypeId == parentTypeId) return record->TypeId;
    // From here on only the message is built; a base id that no record has is shown as a number.
    std::string actual;
    if (record->BaseTypeId == -1)
        actual = RootTableName;
    else if (const TOBTypeRecord* base = FMetadataStructure->GetOBTypeRecordByTypeId(record->BaseTypeId))
        actual = base->TableName;
    else
        actual = "<erroneous type " + std::to_string(record->BaseTypeId) + ">";
    throw Exception(StrFormat("Invalid base type for class %s: expected - %s, actual - %s",
                              {GetClassName(classId), GetClassName(parentId), actual}));
}

void TMetadata::RegisterClass(int32_t classId) {
    // During SetMetadata, RegisterMissingClasses has already dealt with the gaps when altering is
    // allowed, so a class that is still missing normally ends in this exception.
    if (!AlterDatabaseEnabled)
        RaiseMissing(StrFormat("Model class %s is not registered", {GetClassName(classId)}));
    RegisterClasses({classId});
}

void TMetadata::RegisterMissingClasses() {
    // Without the right to alter the database, the check itself names what is missing, in its order.
    if (!AlterDatabaseEnabled) return;
    // Example: with class 1 registered, 2 and 3 missing and 4 registered, 2 and 3 are collected
    // and go out together when 4 is reached, because 4 may have one of them as its parent.
    std::vector<int32_t> missing;
    for (int32_t classId = LowClassId; classId <= HighClassId(); ++classId) {
        if (FIsAdditionalPart && !IsClassInDatabaseParts(classId)) continue;
        if (!FMetadataStructure->GetOBTypeRecord(GetClassName(classId))) {
            missing.push_back(classId);
            continue;
        }
        // A registered class is checked against its parent's id, which the classes before must have.
        RegisterClasses(missing);
        // Emptied after sending, or the next registered class would make the same rows go out
        // again.
        missing.clear();
        if (const int32_t typeId = ReadTypeId(classId); typeId >= 0) FIdBinding.BindTypeId(classId, typeId);
    }
    // Registers the classes missing after the last registered one. An empty list sends nothing.
    RegisterClasses(missing);
}

void TMetadata::RegisterClasses(const std::vector<int32_t>& classIds) {
    // A new database registers every class: a statement per class would cost a new PostgreSQL database
    // a round trip each. The rows go out up to a thousand to a statement, in class order, so the ids are
    // those that one insert per class would give.
    const std::string types = GetBaseTypeTableName();
    const std::string baseColumn = QuoteIdentifier(GetBaseTypeIdColumnName());
    // The ids are matched by class name, so the order in which the engine returns the rows does
    // not matter.
    std::map<std::string, int32_t, std::less<>> typeIds;
    // Classes whose parent gets its id in the same statement: their base id is set afterwards.
    std::vector<int32_t> withNewParent;
    for (size_t first = 0; first < classIds.size(); first += MetadataRowsPerInsert) {
        const size_t last = std::min(classIds.size(), first + MetadataRowsPerInsert);
        std::string values;
        TSqlParams params;
        for (size_t i = first; i < last; ++i) {
            const int32_t classId = classIds[i];
            const int32_t parentId = GetClassDefPtr(classId)->ParentClassId;
            // Stays null for a child of the root, and for the moment also for a class whose parent
            // is in the same statement.
            TSqlValue baseTypeId;
            if (parentId != _OBPersistent) {
                // Example with 1500 classes: one at position 1200 whose parent is at 40 finds the
                // id returned by the first statement, while one at 300 with the same parent has to
                // wait for the update. A parent outside the list was registered before and has its
                // id bound.
                const auto parent = typeIds.find(GetClassName(parentId));
                if (std::find(classIds.begin(), classIds.end(), parentId) == classIds.end())
                    baseTypeId = GetTypeId(parentId);
                else if (parent != typeIds.end())
                    baseTypeId = parent->second;
                else
                    withNewParent.push_back(classId);
            }
            // The numbers are taken before the values are added: the first row gets ($1, $2), the
            // second ($3, $4). The two pushes must keep the order of the column list, base id and
            // then name.
            values += (values.empty() ? "($" : ", ($") + std::to_string(params.size() + 1) + ", $" +
                      std::to_string(params.size() + 2) + ")";
            params.push_back(std::move(baseTypeId));
            params.push_back(GetClassName(classId));
        }
        auto reader =
            FConnection.Query("INSERT INTO " + types + " (" + baseColumn + ", \"TableName\") VALUES " +
                                  values + " RETURNING \"TypeId\", \"TableName\"",
                              params);
        while (reader->Next())
            typeIds[reader->GetText(1)] = static_cast<int32_t>(reader->GetInt64(0));
    }
    // Binding waits until all statements have answered. The list must name a parent before its
    // children, because the record of a child asks for the parent's bound id.
    for (int32_t classId : classIds) {
        const int32_t parentId = GetClassDefPtr(classId)->ParentClassId;
        const auto typeId = typeIds.find(GetClassName(classId));
        // A class whose name did not come back has no id to bind. The exception also undoes the
        // rows just inserted when it leaves SetMetadata's transaction.
        if (typeId == typeIds.end())
            throw Exception(StrFormat("Model class %s is not registered", {GetClassName(classId)}));
        FIdBinding.BindTypeId(classId, typeId->second);
        FMetadataStructure->AddOBTypeRecord(
            {typeId->second, parentId == _OBPersistent ? -1 : GetTypeId(parentId), GetClassName(classId)});
    }
    if (withNewParent.empty()) return;
    // For two classes the text becomes CASE "TypeId" WHEN $1 THEN $2 WHEN $3 THEN $4 END WHERE
    // "TypeId" IN ($5, $6). Each pair is a class's own id and its parent's.
    std::string cases, keys;
    TSqlParams params;
    for (int32_t classId : withNewParent) {
        cases +=
            " WHEN $" + std::to_string(params.size() + 1) + " THEN $" + std::to_string(params.size() + 2);
        params.push_back(GetTypeId(classId));
        params.push_back(GetTypeId(GetClassDefPtr(classId)->ParentClassId));
    }
    // The ids are bound a second time for the condition, which is essential: a CASE without ELSE
    // gives null, so rows outside the list would lose their base id.
    for (int32_t classId : withNewParent) {
        keys += (keys.empty() ? "$" : ", $") + std::to_string(params.size() + 1);
        params.push_back(GetTypeId(classId));
    }
    Execute("UPDATE " + types + " SET " + baseColumn + " = CASE \"TypeId\"" + cases +
                " END WHERE \"TypeId\" IN (" + keys + ")",
            params);
}

void TMetadata::RegisterMissingColumns() {
    if (!AlterDatabaseEnabled) return;
    // The fields in the order the column check meets them: a flat table's own fields, then its
    // ancestors' from the nearest.
    std::vector<int32_t> missing;
    // An ancestor's field turns up once for each flat table below it. Without this set it would be
    // inserted several times.
    std::set<int32_t> seen;
    auto collect = [&](int32_t classId) {
        // The insert into the set comes first in the test, so each field is looked up once,
        // whether it turns out registered or not.
        for (int32_t fieldId : GetClassDefPtr(classId)->Fields)
            if (seen.insert(fieldId).second && ReadColumnId(fieldId) == 0) missing.push_back(fieldId);
    };
    for (int32_t classId = LowClassId; classId <= HighClassId(); ++classId) {
        if (FIsAdditionalPart && !IsClassInDatabaseParts(classId)) continue;
        collect(classId);
        // A flat table also holds inherited columns. For a part this is the way to ancestors that
        // the filter above has skipped.
        if (IsClassInDatabaseParts(classId))
            for (int32_t ancestor = GetClassDefPtr(classId)->ParentClassId; ancestor != _OBPersistent;
                 ancestor = GetClassDefPtr(ancestor)->ParentClassId)
                collect(ancestor);
    }
    RegisterColumns(missing);
}

void TMetadata::RegisterColumns(const std::vector<int32_t>& fieldIds) {
    // As RegisterClasses: a few statements, the ids in the order of one insert per field.
    std::map<std::pair<int32_t, std::string>, int32_t> columnIds;
    // Example: 2300 fields go out in three statements of 1000, 1000 and 300 rows, the largest with
    // 4000 parameters. An empty list sends none.
    for (size_t first = 0; first < fieldIds.size(); first += MetadataRowsPerInsert) {
        const size_t last = std::min(fieldIds.size(), first + MetadataRowsPerInsert);
        std::string values;
        TSqlParams params;
        for (size_t i = first; i < last; ++i) {
            const TFieldDefinition* field = GetFieldDefPtr(fieldIds[i]);
            values += values.empty() ? "(" : ", (";
            // The parameter list grows by four after each row, so the first row takes $1 to $4 and
            // the second $5 to $8.
            for (int n = 1; n <= 4; ++n)
                values += (n == 1 ? "$" : ", $") + std::to_string(params.size() + n);
            values += ")";
            // The four values must stay in the order of the column list in the INSERT below.
            params.push_back(GetTypeId(field->OwnerClassId));
            params.push_back(field->Name);
            params.push_back(static_cast<int64_t>(field->ContainerType));
            params.push_back(static_cast<int64_t>(field->FieldTypeEx));
        }
        auto reader =
            FConnection.Query("INSERT INTO " + GetFieldDefinitionsTableName() +
                                  " (\"TypeId\", \"FieldName\", \"ContainerType\", \"FieldTypeEx\") VALUES " +
                                  values + " RETURNING \"ColumnId\", \"TypeId\", \"FieldName\"",
                              params);
        // The key joins type id and field name, because two classes may each declare a field of
        // the same name.
        while (reader->Next())
            columnIds[{static_cast<int32_t>(reader->GetInt64(1)), reader->GetText(2)}] =
                static_cast<int32_t>(reader->GetInt64(0));
    }
    for (int32_t fieldId : fieldIds) {
        TFieldDefinition* field = GetFieldDefPtr(fieldId);
        const int32_t typeId = GetTypeId(field->OwnerClassId);
        const auto columnId = columnIds.find({typeId, field->Name});
        if (columnId == columnIds.end())
            throw Exception(StrFormat("Field %s of model class %s does not exist",
                                      {field->Name, GetClassName(field->OwnerClassId)}));
        // The record added next reads field->ColumnId, so the new id is bound before it.
        FIdBinding.BindColumnId(fieldId, columnId->second);
        FMetadataStructure->AddFieldDefinitionsRecord(GetClassName(field->OwnerClassId),
                                                      {field->ColumnId, typeId, field->Name});
    }
}

int32_t TMetadata::ReadColumnId(int32_t fieldId) {
    const TFieldDefinition* field = GetFieldDefPtr(fieldId);
    const TFieldDefinitionsRecord* record =
        FMetadataStructure->GetFieldDefinitionsRecord(GetClassName(field->OwnerClassId), field->Name);
    // 0 means not registered here, unlike ReadTypeId, which answers -1.
    return record ? record->ColumnId : 0;
}

void TMetadata::RegisterColumn(int32_t fieldId) {
    RegisterColumns({fieldId});
}

// Handles keys that point at an ObjectId column. The column has to come quoted, as it goes
// unchanged into the clause.
void TMetadata::CreateForeignKeyNow(std::string_view referencedTable, std::string_view table,
                                    std::string_view column, TActionOnDelete action, bool tableCreatedNow) {
    const std::string name = CreateForeignKeyName(referencedTable, "ObjectId", table, column);
    // The test goes by name, which makes a repeated call harmless.
    if (FDatabaseStructure.IsExistingForeignKey(name)) return;
    if (!tableCreatedNow && FConnection.Engine() == seSqlite) {
        // SQLite adds foreign keys only with their table or column; an older table keeps what it has.
        Trace("Foreign key " + name + " cannot be added to the existing table " + std::string(table),
              tlInformation);
        return;
    }
    // PostgreSQL checks the rows already present when a key is added, so on a filled table a value
    // without a target makes this fail; a table created just now is empty.
    Execute(AlterTable(table, "ADD " + ForeignKeyClause(referencedTable, "ObjectId", table, column, action)));
    FDatabaseStructure.AddForeignKey(name);
}

// Binds the class to its type id and makes sure that its table exists with the key column alone;
// the fields follow in CreateTableColumnsForClass. The binding comes before the early return
// because an existing table needs it too.
void TMetadata::CreateTableForClass(int32_t classId) {
    TClassDefinition* def = GetClassDefPtr(classId);
    if (const int32_t typeId = ReadTypeId(classId); typeId >= 0)
        FIdBinding.BindTypeId(classId, typeId);
    else
        RegisterClass(classId);
    const std::string table = GetTableNameForClass(classId);
    if (FDatabaseStructure.IsExistingTable(table)) return;
    if (!AlterDatabaseEnabled) RaiseMissing(StrFormat("Table %s does not exist", {table}));
    const std::string parentTable = GetTableNameForClass(def->ParentClassId);
    // A class kept in the database parts stores its inherited fields in its own flat table. It has
    // no parent row to point at, and so no key to one.
    const bool withParentKey = !def->InDatabaseParts;
    const std::string objectId = QuoteIdentifier("ObjectId");
    std::vector<std::string> constraints;
    // SQLite takes the key to the parent's row inside CREATE TABLE; PostgreSQL adds it next.
    if (withParentKey && FConnection.Engine() == seSqlite)
        constraints.push_back(ForeignKeyClause(parentTable, "ObjectId", table, objectId, OnDeleteCascade));
    // The column is not an identity: its value is supplied with the row, since the tables of one
    // object's ancestors share the same id.
    std::string idColumn = MakeColumn("ObjectId", FConnection.Dialect().ColumnType(ckInt64), cfNotNull);
    // Waiting lets SQLite create the table once with its columns, rather than alter it for each
    // field. PostgreSQL creates it now, so that keys of other tables can refer to it.
    if (FConnection.Engine() == seSqlite)
        FDeferredTables[table] = {std::move(idColumn), objectId, std::move(constraints)};
    else
        Execute(CreateTable(table, idColumn, objectId, constraints));
    // On SQLite the table counts as existing from here on, although its statement is still held
    // back; later steps then add to the held text. The table is recorded before its column, as
    // AddColumn requires.
    FDatabaseStructure.AddTable(table);
    FDatabaseStructure.AddColumn(table, "ObjectId");
    if (withParentKey) {
        if (FConnection.Engine() == seSqlite)
            FDatabaseStructure.AddForeignKey(CreateForeignKeyName(parentTable, "ObjectId", table, objectId));
        else
            CreateForeignKeyNow(parentTable, table, objectId, OnDeleteCascade, true);
    }
}

// The two classes differ for a flat table: the columns belong to the first one's table, while the
// fields come from the second, an ancestor.
std::string TMetadata::CreateFieldDefinitionsForClass(int32_t tableClassId, int32_t fieldsClassId) {
    std::string script;
    for (int32_t fieldId : GetClassDefPtr(fieldsClassId)->Fields)
        script += MakeFieldDefinition(tableClassId, fieldId);
    return script;
}

void TMetadata::CreateTableColumnsForClass(int32_t classId) {
    const TClassDefinition* def = GetClassDefPtr(classId);
    // The calls have effects besides their text: they bind or register fields, create side tables
    // and queue indexes. For a table that SQLite still holds back they extend its stored lines and
    // return nothing.
    std::string script = CreateFieldDefinitionsForClass(classId, classId);
    // A class kept in the database parts has a flat table: every ancestor's columns, the farthest first.
    if (def->InDatabaseParts)
        for (int32_t ancestor = def->ParentClassId; ancestor != _OBPersistent;
             ancestor = GetClassDefPtr(ancestor)->ParentClassId)
            script = CreateFieldDefinitionsForClass(classId, ancestor) + script;
    const std::string table = GetTableNameForClass(classId);
    // Taken after the loop, when the stored lines are complete, and put in front because the table
    // must exist before anything that alters it.
    script = CreateDeferredTable(table) + script;
    // An empty text means that the table already has its columns and keys.
    if (!script.empty()) {
        if (!AlterDatabaseEnabled) {
            Trace(StrFormat("Altering table %s is required:#13#10%s", {table, script}), tlInformation);
            RaiseMissing(StrFormat("Altering table %s is required. See LOG-file for details", {table}));
        }
        // The text may hold several statements, one per column or key, so it goes out as a batch.
        ExecuteBatch(script);
    }
    for (size_t i = 0; i < def->ComplexIndexes.size(); ++i) {
        const std::string name = MakeComplexIndexName(classId, i);
        if (FDatabaseStructure.IsExistingIndex(name)) continue;
        if (!AlterDatabaseEnabled)
            RaiseMissing(StrFormat("Index %s for table %s does not exist", {name, table}));
        // Building the statement also records the index in the snapshot; running it is left to
        // CreateIndexes.
        FPendingIndexes.push_back(CreateComplexIndex(classId, i));
    }
}

// Returns a statement that adds the column or, for a SQLite table not yet created, an empty text
// after storing the column with the table. In both cases the caller records the column.
std::string TMetadata::AddColumnScript(std::string_view table, std::string_view column,
                                       const TFieldDefinition& field, const std::string& foreignKeyClause) {
    std::string type = MakeFieldDataType(field);
    if (FConnection.Engine() == seSqlite) {
        // A column's foreign key comes with the column: "... REFERENCES ..." after the type.
        if (!foreignKeyClause.empty()) {
            // Cuts the part FOREIGN KEY ("Owner") out of the table's clause. What remains reads
            // CONSTRAINT "name" REFERENCES "Parent" ("ObjectId") and the delete action, the form
            // SQLite takes after a column's type. The search depends on the exact wording of
            // ForeignKeyClause, so both must change together.
            const auto references = foreignKeyClause.find(" FOREIGN KEY (");
            const auto close = foreignKeyClause.find(") REFERENCES ", references);
            type += " " + foreignKeyClause.substr(0, references) + foreignKeyClause.substr(close + 1);
        }
        // The key is the full table name as GetTableNameForClass makes it, the same text under
        // which the table was stored.
        if (auto deferred = FDeferredTables.find(table); deferred != FDeferredTables.end()) {
            deferred->second.ColumnLines += MakeColumn(column, type);
            return {};
        }
    } else {
        // The column must accept null, because rows already in the table get no value for it.
        type += " NULL";
    }
    return AlterTable(table, "ADD COLUMN " + QuoteIdentifier(column) + " " + type);
}

std::string TMetadata::CreateDeferredTable(const std::string& table) {
    // Nothing is found for a table that existed before, and on PostgreSQL, where class tables are
    // not held back.
    const auto deferred = FDeferredTables.find(table);
    if (deferred == FDeferredTables.end()) return {};
    std::string sql = CreateTable(table, deferred->second.ColumnLines, deferred->second.KeyColumns,
                                  deferred->second.Constraints);
    // The text is built first because it reads the entry. Once the entry is gone, a further column
    // of this table would become an ALTER TABLE.
    FDeferredTables.erase(deferred);
    return sql;
}

// Brings one field up to date in the table of classId, which may be a descendant of the class that
// declares it. The returned script covers the column and its key; a side table is created at once
// and an index is queued, so an empty result does not mean that nothing was done.
std::string TMetadata::MakeFieldDefinition(int32_t classId, int32_t fieldId) {
    TFieldDefinition* field = GetFieldDefPtr(fieldId);
    const std::string table = GetTableNameForClass(classId);
    // The id is bound in both branches: here from the existing record, below by the registration.
    if (const int32_t columnId = ReadColumnId(fieldId); columnId != 0) {
        FIdBinding.BindColumnId(fieldId, columnId);
    } else {
        if (!AlterDatabaseEnabled)
            RaiseMissing(
                StrFormat("Field %s of model class %s does not exist", {field->Name, GetClassName(classId)}));
        RegisterColumn(fieldId);
    }
    // Checked apart from the registration: a part made after the field was registered needs its own.
    if (IsComplexField(*field)) {
        const std::string sideTable = GetTableNameForComplexField(fieldId);
        if (!FDatabaseStructure.IsExistingTable(sideTable)) {
            if (!AlterDatabaseEnabled) RaiseMissing(StrFormat("Table %s does not exist", {sideTable}));
            // Runs at once, even if SQLite still holds back the class tables its keys name: SQLite
            // accepts a reference to a table that does not exist yet. On PostgreSQL the first loop
            // of SetMetadata has created them.
            CreateTableForComplexField(fieldId);
        }
    }
    std::string script;
    // A complex field lives in its side table and has no column here.
    if (!IsComplexField(*field)) {
        const std::string column = GetColumnNameForField(fieldId);
        const bool isReference = field->FieldTypeEx == fteObjectId || field->FieldTypeEx == fteObject;
        // A key needs a single reference, since an array is stored as raw bytes. Both classes must
        // be outside the database parts, because a key cannot lead from one SQLite file to
        // another.
        const bool withKey = isReference && field->ContainerType == ctSingle && ForeignKeysCreationEnabled &&
                             !IsClassInDatabaseParts(classId) && !IsClassInDatabaseParts(field->ItemClassId);
        const std::string itemTable = GetTableNameForClass(field->ItemClassId);
        const std::string keyName =
            withKey ? CreateForeignKeyName(itemTable, "ObjectId", table, QuoteIdentifier(column))
                    : std::string();
        std::string keyClause;
        // The clause stays empty when no key is wanted or the key exists, and the branches below
        // test just that.
        if (withKey && !FDatabaseStructure.IsExistingForeignKey(keyName)) {
            if (!AlterDatabaseEnabled)
                RaiseMissing(StrFormat("Foreign key %s for table %s does not exist", {keyName, table}));
            keyClause =
                ForeignKeyClause(itemTable, "ObjectId", table, QuoteIdentifier(column), OnDeleteNoAction);
        }
        // Four cases meet here. A new column without a key needs one statement. A new column with
        // a key gets both, on SQLite within the column's own text. An existing column can gain a
        // key on PostgreSQL alone, and one that lacks nothing adds no text.
        if (!FDatabaseStructure.IsExistingColumn(table, column)) {
            if (!AlterDatabaseEnabled)
                RaiseMissing(StrFormat("Column %s does not exist in table %s", {column, table}));
            script += AddColumnScript(table, column, *field, keyClause);
            FDatabaseStructure.AddColumn(table, column);
            // The order of the script counts on PostgreSQL: the column is added first, and the
            // next statement puts the key on it.
            if (!keyClause.empty()) {
                if (FConnection.Engine() != seSqlite) script += AlterTable(table, "ADD " + keyClause);
                FDatabaseStructure.AddForeignKey(keyName);
            }
        } else if (!keyClause.empty()) {
            if (FConnection.Engine() == seSqlite)
                Trace("Foreign key " + keyName + " cannot be added to the existing column " + column,
                      tlInformation);
            else {
                // The rows already stored are checked when this runs, so a reference to an object
                // that no longer exists makes the batch fail and the whole check roll back.
                script += AlterTable(table, "ADD " + keyClause);
                FDatabaseStructure.AddForeignKey(keyName);
            }
        }
    }
    if (field->Indexed) {
        const std::string name = MakeIndexName(classId, fieldId);
        if (!FDatabaseStructure.IsExistingIndex(name)) {
            if (!AlterDatabaseEnabled)
                RaiseMissing(StrFormat("Index %s for table %s does not exist", {name, table}));
            // For a flat table this happens per class, as the index name contains the table's
            // class.
            FPendingIndexes.push_back(CreateIndex(classId, fieldId));
        }
    }
    return script;
}

// Stores the items of a complex field as rows of Owner, Index and Item. The key over Owner and
// Index allows one item per position: object 5 with two items has two rows with Owner 5 and
// different Index values.
void TMetadata::CreateTableForComplexField(int32_t fieldId) {
    const TFieldDefinition* field = GetFieldDefPtr(fieldId);
    const std::string table = GetTableNameForComplexField(fieldId);
    if (FDatabaseStructure.IsExistingTable(table)) return;
    const auto& dialect = FConnection.Dialect();
    // The item's type is asked for as ctSingle; with the field's own container an array would come
    // out as a blob. Item accepts null, the other two do not.
    const std::string lines =
        MakeColumn("Owner", dialect.ColumnType(ckInt64), cfNotNull) +
        MakeColumn("Index", dialect.ColumnType(ckInt32), cfNotNull) +
        MakeColumn("Item", MakeFieldDataType(field->FieldTypeEx, ctSingle, field->Size), cfNull);
    // A part holds no tables of the main database's classes to point at.
    const bool withKeys = !FIsAdditionalPart && !IsClassInDatabaseParts(field->OwnerClassId);
    // Strings have no table to point at, and an item class kept in the parts has no rows in this
    // database.
    const bool withItemKey =
        withKeys && field->FieldType != ftString && !IsClassInDatabaseParts(field->ItemClassId);
    const std::string ownerTable = GetTableNameForClass(field->OwnerClassId);
    const std::string itemTable = GetTableNameForClass(field->ItemClassId);
    const std::string owner = QuoteIdentifier("Owner");
    const std::string item = QuoteIdentifier("Item");
    std::vector<std::string> constraints;
    // SQLite takes its keys within CREATE TABLE. Deleting the owner removes its item rows, while
    // an object that is still listed as an item cannot be deleted.
    if (FConnection.Engine() == seSqlite) {
        if (withKeys)
            constraints.push_back(ForeignKeyClause(ownerTable, "ObjectId", table, owner, OnDeleteCascade));
        if (withItemKey)
            constraints.push_back(ForeignKeyClause(itemTable, "ObjectId", table, item, OnDeleteNoAction));
    }
    Execute(CreateTable(table, lines, owner + ", " + QuoteIdentifier("Index"), constraints));
    FDatabaseStructure.AddTable(table);
    // The columns are the three just written, so they are recorded without asking the database.
    for (const char* column : {"Owner", "Index", "Item"})
        FDatabaseStructure.AddColumn(table, column);
    // Here the keys were created with the table and need only be recorded; CreateForeignKeyNow in
    // the other branch creates and records them itself.
    if (FConnection.Engine() == seSqlite) {
        if (withKeys)
            FDatabaseStructure.AddForeignKey(CreateForeignKeyName(ownerTable, "ObjectId", table, owner));
        if (withItemKey)
            FDatabaseStructure.AddForeignKey(CreateForeignKeyName(itemTable, "ObjectId", table, item));
    } else {
        if (withKeys) CreateForeignKeyNow(ownerTable, table, owner, OnDeleteCascade, true);
        if (withItemKey) CreateForeignKeyNow(itemTable, table, item, OnDeleteNoAction, true);
    }
}

// System tables

void TMetadata::CreateSystemTable(std::string_view table, std::string_view columnLines,
                                  std::string_view keyColumns, const std::vector<std::string>& constraints) {
    // Compares the name alone: an existing table is left as it is, even if its columns differ from
    // the lines given.
    if (FDatabaseStructure.IsExistingTable(table)) return;
    if (!AlterDatabaseEnabled) RaiseMissing(StrFormat("Table %s does not exist", {table}));
    Execute(CreateTable(table, columnLines, keyColumns, constraints));
    FDatabaseStructure.AddTable(table);
    // The columns were passed as ready text, so their names are read back from the database. Later
    // questions, such as the one for "Deleted", then get a true answer.
    for (const auto& column : FConnection.GetColumns(FPartName, DequoteTableName(table)))
        FDatabaseStructure.AddColumn(table, column.Name);
}

void TMetadata::CreateTableForBaseType() {
    const auto& dialect = FConnection.Dialect();
    const std::string types = GetBaseTypeTableName();
    // The two tables are made as a pair: when the type table exists, the field definitions are not
    // looked at either.
    if (FDatabaseStructure.IsExistingTable(types)) return;
    CreateSystemTable(types,
                      MakeColumn("TypeId", "", cfIdentity) +
                          MakeColumn(GetBaseTypeIdColumnName(), dialect.ColumnType(ckInt32), cfNull) +
                          MakeColumn("TableName", dialect.ColumnType(ckString), cfNotNull),
                      "");
    const std::string fields = GetFieldDefinitionsTableName();
    const std::string typeId = QuoteIdentifier("TypeId");
    std::vector<std::string> constraints;
    // The pattern repeats in the other system tables: SQLite gets the key inside CREATE TABLE,
    // PostgreSQL by an ALTER TABLE afterwards, and the snapshot records the same name for both.
    if (FConnection.Engine() == seSqlite)
        constraints.push_back(ForeignKeyClause(types, "TypeId", fields, typeId, OnDeleteNoAction));
    CreateSystemTable(fields,
                      MakeColumn("ColumnId", "", cfIdentity) +
                          MakeColumn("TypeId", dialect.ColumnType(ckInt32), cfNotNull) +
                          MakeColumn("FieldName", dialect.ColumnType(ckString), cfNotNull) +
                          MakeColumn("ContainerType", dialect.ColumnType(ckInt32), cfNotNull) +
                          MakeColumn("FieldTypeEx", dialect.ColumnType(ckInt32), cfNotNull),
                      "", constraints);
    const std::string keyName = CreateForeignKeyName(types, "TypeId", fields, typeId);
    if (FConnection.Engine() != seSqlite)
        Execute(
            AlterTable(fields, "ADD " + ForeignKeyClause(types, "TypeId", fields, typeId, OnDeleteNoAction)));
    FDatabaseStructure.AddForeignKey(keyName);
}

void TMetadata::CreateTableForBaseClass() {
    const auto& dialect = FConnection.Dialect();
    const std::string table = GetBaseClassTableName();
    const std::string typeId = QuoteIdentifier("TypeId");
    // An existing table skips this block but still goes through the column and index tests below,
    // which is how an older database gains them.
    if (!FDatabaseStructure.IsExistingTable(table)) {
        std::vector<std::string> constraints;
        if (FConnection.Engine() == seSqlite)
            constraints.push_back(
                ForeignKeyClause(GetBaseTypeTableName(), "TypeId", table, typeId, OnDeleteNoAction));
        CreateSystemTable(table,
                          MakeColumn("ObjectId", dialect.ColumnType(ckInt64), cfNotNull) +
                              MakeColumn("TypeId", dialect.ColumnType(ckInt32), cfNotNull),
                          QuoteIdentifier("ObjectId"), constraints);
        if (FConnection.Engine() != seSqlite)
            Execute(AlterTable(table, "ADD " + ForeignKeyClause(GetBaseTypeTableName(), "TypeId", table,
                                                                typeId, OnDeleteNoAction)));
        FDatabaseStructure.AddForeignKey(
            CreateForeignKeyName(GetBaseTypeTableName(), "TypeId", table, typeId));
    }
    // True for a table created just above as well, since it starts with ObjectId and TypeId alone.
    if (!FDatabaseStructure.IsExistingColumn(table, "Deleted")) {
        if (!AlterDatabaseEnabled)
            RaiseMissing(StrFormat("Column DeletedFieldName for table %s does not exist", {table}));
        // NOT NULL needs the default: rows already there would otherwise have no value, and the
        // engines would refuse the column. They all start as not deleted.
        Execute(AlterTable(table, "ADD COLUMN " + QuoteIdentifier("Deleted") + " " +
                                      dialect.ColumnType(ckUInt8) + " NOT NULL DEFAULT 0"));
        FDatabaseStructure.AddColumn(table, "Deleted");
    }
    // Queued without a test of AlterDatabaseEnabled; CreateIndexes makes that test for the whole
    // list.
    if (!FDatabaseStructure.IsExistingIndex(MakeTypeIdAndDeletedIndexName()))
        FPendingIndexes.push_back(AddIndexToStructure(MakeTypeIdAndDeletedIndexName(), table,
                                                      typeId + ", " + QuoteIdentifier("Deleted")));
}

// Passwords are stored as salted slow hashes, longer than the 32 characters of a bare digest: the
// column holds a string of up to 255 characters.
void TMetadata::CreateTableForUsers() {
    const auto& dialect = FConnection.Dialect();
    // The name is the primary key, so the database refuses a second row with the same one.
    CreateSystemTable(
        GetUsersTableName(),
        MakeColumn("Name", dialect.ColumnType(ckString), cfNotNull) +
            MakeColumn(GetPasswordHashColumnName(), dialect.ColumnType(ckString), cfNotNull, "DEFAULT ''") +
            MakeColumn("Access", dialect.ColumnType(ckInt32), cfNotNull),
        QuoteIdentifier("Name"));
}

void TMetadata::CreateTableForRootId() {
    const std::string table = GetRootIdTableName();
    if (FDatabaseStructure.IsExistingTable(table)) return;
    const std::string objectId = QuoteIdentifier("ObjectId");
    std::vector<std::string> constraints;
    // Without a delete action, the object named here cannot be deleted from the base class table
    // while this row refers to it.
    if (FConnection.Engine() == seSqlite)
        constraints.push_back(
            ForeignKeyClause(GetBaseClassTableName(), "ObjectId", table, objectId, OnDeleteNoAction));
    CreateSystemTable(table, MakeColumn("ObjectId", FConnection.Dialect().ColumnType(ckInt64), cfNotNull),
                      objectId, constraints);
    if (FConnection.Engine() != seSqlite)
        Execute(AlterTable(table, "ADD " + ForeignKeyClause(GetBaseClassTableName(), "ObjectId", table,
                                                            objectId, OnDeleteNoAction)));
    FDatabaseStructure.AddForeignKey(
        CreateForeignKeyName(GetBaseClassTableName(), "ObjectId", table, objectId));
}

void TMetadata::CreateTableForConnection() {
    const auto& dialect = FConnection.Dialect();
    // The id comes from the identity column, and the client's locker reads it back when it inserts
    // its row. The other two columns have no default, so a registration must supply both.
    CreateSystemTable(GetConnectionTableName(),
                      MakeColumn("ConnectionId", "", cfIdentity) +
                          MakeColumn("LastModificationId", dialect.ColumnType(ckInt64), cfNotNull) +
                          MakeColumn("LastCheckpoint", dialect.ColumnType(ckDateTime), cfNotNull),
                      "");
}

void TMetadata::CreateTableForModification() {
    const auto& dialect = FConnection.Dialect();
    const std::string table = GetModificationTableName();
    // Clients treat the identity as the order of changes: the greatest id is the newest row, and
    // rows up to the smallest id applied by all are deleted. Ids must therefore grow with each
    // insert.
    CreateSystemTable(table,
                      MakeColumn("ModificationId", "", cfIdentity) +
                          MakeColumn("ObjectId", dialect.ColumnType(ckInt64), cfNotNull) +
                          MakeColumn("TypeId", dialect.ColumnType(ckInt32), cfNotNull) +
                          MakeColumn("Kind", dialect.ColumnType(ckUInt8), cfNotNull),
                      "");
    // Tested apart from the table, so a database that has the table without this index gets it
    // too.
    if (!FDatabaseStructure.IsExistingIndex("I_OBModification_ObjectId"))
        FPendingIndexes.push_back(
            AddIndexToStructure("I_OBModification_ObjectId", table, QuoteIdentifier("ObjectId")));
}

void TMetadata::CreateTableForLock() {
    const std::string table = GetLockTableName();
    // Returns before the insert below, so the table keeps its single row however often the check
    // runs.
    if (FDatabaseStructure.IsExistingTable(table)) return;
    CreateSystemTable(table,
                      MakeColumn(GetLockColumnName(), FConnection.Dialect().ColumnType(ckInt64), cfNotNull),
                      QuoteIdentifier(GetLockColumnName()));
    // The writers lock by updating this row. On PostgreSQL an empty table would give them nothing
    // to lock, and they would no longer wait for each other.
    Execute("INSERT INTO " + table + " (" + QuoteIdentifier(GetLockColumnName()) + ") VALUES (0)");
}

void TMetadata::CreateTableForArchiveMark() {
    const std::string table = GetArchiveTableName();
    // As with the lock table, the early return keeps a second row from being inserted and an
    // existing mark from being touched.
    if (FDatabaseStructure.IsExistingTable(table)) return;
    CreateSystemTable(table, MakeColumn("ArchiveMark", FConnection.Dialect().ColumnType(ckUInt8), cfNotNull),
                      QuoteIdentifier("ArchiveMark"));
    Execute("INSERT INTO " + table + " (" + QuoteIdentifier("ArchiveMark") + ") VALUES (0)");
}

void TMetadata::CreateTableForObjectIdGenerator() {
    const std::string table = GetObjectIdGeneratorTableName();
    if (FDatabaseStructure.IsExistingTable(table)) return;
    const std::string typeId = QuoteIdentifier("TypeId");
    std::vector<std::string> constraints;
    if (FConnection.Engine() == seSqlite)
        constraints.push_back(
            ForeignKeyClause(GetBaseTypeTableName(), "TypeId", table, typeId, OnDeleteNoAction));
    // An insert with a type id draws the next object id from the identity column, so ids are
    // unique across classes. The key to the type table refuses an unregistered type.
    CreateSystemTable(table,
                      MakeColumn("ObjectId", "", cfIdentity) +
                          MakeColumn("TypeId", FConnection.Dialect().ColumnType(ckInt32), cfNotNull),
                      "", constraints);
    if (FConnection.Engine() != seSqlite)
        Execute(AlterTable(table, "ADD " + ForeignKeyClause(GetBaseTypeTableName(), "TypeId", table, typeId,
                                                            OnDeleteNoAction)));
    FDatabaseStructure.AddForeignKey(CreateForeignKeyName(GetBaseTypeTableName(), "TypeId", table, typeId));
}

// The connection's scratch table: made on every connection, whatever AlterDatabaseEnabled says.
void TMetadata::CreateTableForDeletedObjects() {
    // A temporary table belongs to its connection and disappears with it, so clients do not see
    // each other's rows. IF NOT EXISTS is needed because the main metadata and its parts may run
    // this on one connection, and the snapshot is not asked.
    Execute("CREATE TEMPORARY TABLE IF NOT EXISTS " + GetDeletedObjectsTableName() + " (" +
            QuoteIdentifier("ObjectId") + " " + FConnection.Dialect().ColumnType(ckInt64) +
            " NOT NULL PRIMARY KEY)");
}

void TMetadata::RaiseIncompatibleDatabase(const TVersion& foundVersion) {
    throw TOBIncompatibleDatabaseVersionException(foundVersion, GetRequiredDatabaseVersion());
}

void TMetadata::CheckVersion() {
    // After a success the check costs one test, which lets the locker call it before each of its
    // writes.
    if (FVersionChecked) return;
    const TVersion required = GetRequiredDatabaseVersion();
    if (required == IgnoreDatabaseVersion) return;
    const std::string table = GetVersionTableName();
    const auto& dialect = FConnection.Dialect();
    // Neither table means a new database, which is stamped with the required version. A type table
    // without a version table is an older database and goes on to the comparison.
    if (!FDatabaseStructure.IsExistingTable(table) && !FDatabaseStructure.IsExistingTable("OBType")) {
        if (!AlterDatabaseEnabled) RaiseMissing(StrFormat("Table %s does not exist", {table}));
        ExecuteBatch("CREATE TABLE " + table + " (\r\n  \"MajorVersion\" " + dialect.ColumnType(ckInt32) +
                     " NOT NULL,\r\n  \"MinorVersion\" " + dialect.ColumnType(ckInt32) +
                     " NOT NULL,\r\n  \"Release\" " + dialect.ColumnType(ckInt32) +
                     " NOT NULL,\r\n  \"UpgradeDate\" " + dialect.ColumnType(ckDateTime) +
                     " NOT NULL DEFAULT " + ServerNowExpression() +
                     ",\r\n  PRIMARY KEY (\"MajorVersion\", \"MinorVersion\", \"Release\")\r\n);\r\n"
                     "INSERT INTO " +
                     table + " (\"MajorVersion\", \"MinorVersion\", \"Release\") VALUES (" +
                     std::to_string(required.Parts[0]) + ", " + std::to_string(required.Parts[1]) + ", " +
                     std::to_string(required.Parts[2]) + ");\r\n");
        // Recorded at once, as the snapshot was loaded before the table existed.
        FDatabaseStructure.AddTable(table);
        FVersionChecked = true;
        return;
    }
    // This value remains when a column or the version table is missing, or when the table is
    // empty.
    TVersion found = IgnoreDatabaseVersion;
    // The two columns are asked of the server, and the answer is added to the snapshot. The
    // version rows are read only when both exist and the version table is known.
    if (FDatabaseStructure.IsExistingColumnInDatabase("OBType", GetBaseTypeIdColumnName()) &&
        FDatabaseStructure.IsExistingColumnInDatabase("OBLock", GetLockColumnName()) &&
        FDatabaseStructure.IsExistingTable(table)) {
        // The table may hold one row per upgrade, and the highest counts. The columns are
        // integers, so 2.10.1 comes before 2.9.0 in descending order.
        auto reader =
            FConnection.Query("SELECT \"MajorVersion\", \"MinorVersion\", \"Release\" FROM " + table +
                              " ORDER BY \"MajorVersion\" DESC, \"MinorVersion\" DESC, \"Release\" DESC "
                              "LIMIT 1");
        if (reader->Next())
            found = TVersion(static_cast<uint16_t>(reader->GetInt64(0)),
                             static_cast<uint16_t>(reader->GetInt64(1)),
                             static_cast<uint16_t>(reader->GetInt64(2)), 0);
    }
    // The fourth part is zero on both sides, so a difference there alone is accepted. The other
    // three must be equal: a newer database is refused like an older one.
    const TVersion wanted(required.Parts[0], required.Parts[1], required.Parts[2], 0);
    if (!(found == wanted)) RaiseIncompatibleDatabase(found);
    // Set only on success, so a failed check is made again at the next call.
    FVersionChecked = true;
}

// A database whose object ids come from an identity column belongs to an older generation.
void TMetadata::CheckOBPersistentWithoutIdentity() {
    if (!CheckOBPersistentWithoutIdentityEnabled || !FDatabaseStructure.IsExistingTable("OBPersistent"))
        return;
    bool identity = false;
    if (FConnection.Engine() == seSqlite) {
        // SQLite keeps the text of CREATE TABLE, and an identity column shows in it as
        // AUTOINCREMENT. A missing text counts as no identity.
        const TSqlValue sql = FConnection.QueryValue(
            "SELECT sql FROM sqlite_master WHERE type = 'table' AND name = 'OBPersistent'");
        identity = !sql.IsNull() && sql.AsText().find("AUTOINCREMENT") != std::string::npos;
    } else {
        // PostgreSQL has two forms: an identity column sets attidentity, a serial one has a
        // default that calls nextval. The outer join keeps columns without a default in the
        // result, and a row found by the query means identity.
        identity =
            !FConnection
                 // The catalog itself: information_schema's view costs a backend more than the rest of
                 // a connection's checks together.
                 .QueryValue(
                     "SELECT 1 FROM pg_catalog.pg_attribute a "
                     "JOIN pg_catalog.pg_class c ON c.oid = a.attrelid "
                     "LEFT JOIN pg_catalog.pg_attrdef d ON d.adrelid = a.attrelid AND d.adnum = a.attnum "
                     "JOIN pg_catalog.pg_namespace n ON n.oid = c.relnamespace "
                     "WHERE n.nspname = current_schema() "
                     "AND c.relname = 'OBPersistent' AND a.attname = 'ObjectId' "
                     "AND (a.attidentity <> '' OR pg_catalog.pg_get_expr(d.adbin, d.adrelid) LIKE "
                     "'nextval%')")
                 .IsNull();
    }
    // No version was read on this path, so the exception carries the neutral value as the one
    // found.
    if (identity) RaiseIncompatibleDatabase(IgnoreDatabaseVersion);
}

} // namespace kord
