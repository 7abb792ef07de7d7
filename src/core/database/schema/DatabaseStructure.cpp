/*
 * Reads the table, column, index and foreign-key names of one schema from the engine's catalogue
 * into containers that ignore letter case, then answers lookups from memory. Load has to run
 * before the lookups mean anything, and again after SetPart, which empties the snapshot. Code that
 * creates something records it through the Add methods, so the snapshot follows the database
 * without new catalogue queries. Table names may arrive quoted and qualified and are reduced to
 * the bare name first; the other names are compared as given.
 */
#include "core/database/schema/DatabaseStructure.h"

#include "core/database/schema/Metadata.h"
#include "core/database/sql/SqlConnection.h"

#include <algorithm>
#include <cassert>
#include <cctype>

namespace kord {

TDatabaseStructure::TDatabaseStructure(TSqlConnection& connection, std::string part)
    : FConnection(connection), FPart(std::move(part)) {}

namespace {

// The schema that holds the part's tables in PostgreSQL: the connection's own for the main database.
std::string PgSchemaExpression(const std::string& part) {
    return part.empty() ? "current_schema()" : "$1";
}

// Must branch exactly as PgSchemaExpression does: current_schema() takes no parameter, while the
// other text needs its $1 bound.
TSqlParams PgSchemaParams(const std::string& part) {
    return part.empty() ? TSqlParams{} : TSqlParams{part};
}

// SQLite itself names the connection's first database "main"; another one is addressed by its
// schema name.
std::string SqliteSchema(const std::string& part) {
    return part.empty() ? std::string("main") : part;
}

} // namespace

void TDatabaseStructure::SetPart(std::string part) {
    FPart = std::move(part);
    FTables.clear();
    FIndexes.clear();
    FForeignKeys.clear();
}

void TDatabaseStructure::Load() {
    // Cleared here too, so a repeated Load drops names that have left the database since.
    FTables.clear();
    FIndexes.clear();
    FForeignKeys.clear();
    if (FConnection.Engine() == seSqlite) {
        const std::string schema = SqliteSchema(FPart);
        const std::string master = QuoteIdentifier(schema) + ".sqlite_master";
        auto columns = FConnection.Query("SELECT m.name, p.name FROM " + master +
                                             " m JOIN pragma_table_info(m.name, $1) p "
                                             "WHERE m.type = 'table' ORDER BY m.name",
                                         {schema});
        while (columns->Next()) {
            // The first column row of a table creates its entry, later rows add to it.
            auto& table = FTables[columns->GetText(0)];
            table.Name = columns->GetText(0);
            table.Columns.insert(columns->GetText(1));
        }
        // Indexes made by CREATE INDEX have their text; those behind keys do not.
        auto indexes =
            FConnection.Query("SELECT name FROM " + master + " WHERE type = 'index' AND sql IS NOT NULL");
        while (indexes->Next())
            FIndexes.insert(indexes->GetText(0));
        // SQLite keeps no names of foreign keys: they follow from the tables and columns they join.
        auto keys =
            FConnection.Query("SELECT m.name, f.\"table\", f.\"from\", f.\"to\" FROM " + master +
                                  " m JOIN pragma_foreign_key_list(m.name, $1) f WHERE m.type = 'table'",
                              {schema});
        // The name takes the referenced table and column first, hence the order 1, 3, 0, 2.
        // Example: Child.Owner pointing at Parent.ObjectId gives FK_Child_Parent_Owner_ObjectId,
        // the same name the schema check computes when it looks for the key.
        while (keys->Next())
            FForeignKeys.insert(
                CreateForeignKeyName(keys->GetText(1), keys->GetText(3), keys->GetText(0), keys->GetText(2)));
        return;
    }
    const std::string schema = PgSchemaExpression(FPart);
    // One parameter list serves the three queries below, since each contains the relations text,
    // and with it the schema, once.
    const TSqlParams params = PgSchemaParams(FPart);
    // The schema's relations through the catalog's index of dependencies: the catalogs have no index by
    // namespace, and scanning them reads the rows of every other schema (every database part) too.
    const std::string relations =
        "SELECT d.objid FROM pg_catalog.pg_depend d JOIN pg_catalog.pg_namespace n ON n.oid = d.refobjid "
        "WHERE d.refclassid = 'pg_catalog.pg_namespace'::regclass "
        "AND d.classid = 'pg_catalog.pg_class'::regclass AND n.nspname = " +
        schema;
    // System columns have numbers below 1, and dropped columns stay in the catalogue with a mark;
    // both are kept out. The kinds 'r' and 'p' are ordinary and partitioned tables.
    auto columns = FConnection.Query("SELECT c.relname, a.attname FROM pg_catalog.pg_class c "
                                     "JOIN pg_catalog.pg_attribute a ON a.attrelid = c.oid "
                                     "WHERE c.oid IN (" +
                                         relations +
                                         ") AND c.relkind IN ('r', 'p') AND a.attnum > 0 AND NOT "
                                         "a.attisdropped ORDER BY c.relname",
                                     params);
    while (columns->Next()) {
        auto& table = FTables[columns->GetText(0)];
        table.Name = columns->GetText(0);
        table.Columns.insert(columns->GetText(1));
    }
    // Indexes behind primary keys and unique ones are left out, so IsExistingIndex answers false
    // for them on PostgreSQL.
    auto indexes = FConnection.Query("SELECT c.relname FROM pg_catalog.pg_index i "
                                     "JOIN pg_catalog.pg_class c ON c.oid = i.indexrelid "
                                     "WHERE i.indrelid IN (" +
                                         relations + ") AND NOT i.indisprimary AND NOT i.indisunique",
                                     params);
    while (indexes->Next())
        FIndexes.insert(indexes->GetText(0));
    auto keys = FConnection.Query(
        "SELECT con.conname FROM pg_catalog.pg_constraint con WHERE con.contype = 'f' AND con.conrelid IN (" +
            relations + ")",
        params);
    while (keys->Next())
        FForeignKeys.insert(keys->GetText(0));
}

bool TDatabaseStructure::IsExistingTable(std::string_view table) const {
    return FTables.count(DequoteTableName(table)) != 0;
}

bool TDatabaseStructure::IsExistingColumn(std::string_view table, std::string_view column) const {
    // An unknown table answers false like an unknown column; find is used because operator[] would
    // add an empty entry.
    auto it = FTables.find(DequoteTableName(table));
    return it != FTables.end() && it->second.Columns.count(column) != 0;
}

bool TDatabaseStructure::IsExistingColumnInDatabase(std::string_view table, std::string_view column) {
    const std::string name = DequoteTableName(table);
    // Two names are equal when neither sorts before the other, the rule the containers use as
    // well.
    for (const auto& info : FConnection.GetColumns(FPart, name))
        if (!TTextLess()(info.Name, column) && !TTextLess()(column, info.Name)) {
            // The table goes in first, since AddColumn expects its entry. The column is recorded
            // in the database's spelling, not the caller's.
            AddTable(name);
            AddColumn(name, info.Name);
            return true;
        }
    return false;
}

bool TDatabaseStructure::IsExistingIndex(std::string_view name) const {
    return FIndexes.count(name) != 0;
}

bool TDatabaseStructure::IsExistingForeignKey(std::string_view name) const {
    return FForeignKeys.count(name) != 0;
}

void TDatabaseStructure::AddTable(std::string_view table) {
    const std::string name = DequoteTableName(table);
    auto& entry = FTables[name];
    // A table recorded again keeps its columns and the spelling it had.
    if (entry.Name.empty()) entry.Name = name;
}

void TDatabaseStructure::AddColumn(std::string_view table, std::string_view column) {
    auto it = FTables.find(DequoteTableName(table));
    // The table must be recorded before its columns. A build without asserts ignores the column of
    // an unknown table.
    assert(it != FTables.end() && "column of a table the cache does not hold");
    if (it != FTables.end()) it->second.Columns.insert(std::string(column));
}

void TDatabaseStructure::AddIndex(std::string_view name) {
    // The set absorbs a name recorded twice. The name must come without quotes, because Load
    // stores bare names.
    FIndexes.insert(std::string(name));
}

void TDatabaseStructure::AddForeignKey(std::string_view name) {
    FForeignKeys.insert(std::string(name));
}

} // namespace kord
