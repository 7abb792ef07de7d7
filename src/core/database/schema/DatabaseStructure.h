#pragma once
#include "rtl/StringUtils.h"
// A snapshot of one database part's catalogue: its tables with their columns, its index names and its
// foreign-key names. The schema check answers every existence question from it; names compare
// without regard to letter case.
#include <map>
#include <set>
#include <string>
#include <string_view>

namespace kord {

class TSqlConnection;

struct TTableStructure {
    std::string Name;
    std::set<std::string, TTextLess> Columns;
};

class TDatabaseStructure {
public:
    // part: the database part's name (empty: the main database).
    TDatabaseStructure(TSqlConnection& connection, std::string part);

    // Reads the columns of every table, the index names and the foreign-key names: three catalogue
    // queries, whatever the number of tables.
    void Load();
    // The part whose catalogue this is; forgets what was loaded.
    void SetPart(std::string part);

    bool IsExistingTable(std::string_view table) const;
    bool IsExistingColumn(std::string_view table, std::string_view column) const;
    // Asks the server now (and records the answer).
    bool IsExistingColumnInDatabase(std::string_view table, std::string_view column);
    bool IsExistingIndex(std::string_view name) const;
    bool IsExistingForeignKey(std::string_view name) const;

    // Records what the schema check has just created.
    void AddTable(std::string_view table);
    void AddColumn(std::string_view table, std::string_view column);
    void AddIndex(std::string_view name);
    void AddForeignKey(std::string_view name);

    size_t GetTableCount() const { return FTables.size(); }

private:
    TSqlConnection& FConnection;
    std::string FPart;
    std::map<std::string, TTableStructure, TTextLess> FTables;
    std::set<std::string, TTextLess> FIndexes;
    std::set<std::string, TTextLess> FForeignKeys;
};

} // namespace kord
