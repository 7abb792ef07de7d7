#pragma once
// What the helpers that write objects into one database part share: the part's metadata (and through
// it the connection), prepared commands kept for reuse across objects, the change rows in
// OBModification, and the conversion of recorded field values into column values.
#include "core/database/objects/OBModification.h"
#include "core/database/schema/Metadata.h"
#include "core/database/sql/SqlConnection.h"

#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <tuple>
#include <unordered_map>

namespace kord {

// Raised, naming the field, for a text that holds a NUL, is not valid UTF-8 or (a string field) is
// longer than MaxStringFieldLength characters: "%s" the class and column, "%s" the problem.
extern const char* const SInvalidFieldText;
inline constexpr size_t MaxStringFieldLength = 255;

class TADOStorageHelper {
public:
    // Rows per multi-row INSERT; a statement holds at most MaxParamsPerStatement values (far below
    // every engine's limit on parameters).
    static constexpr size_t MaxRowsPerStatement = 128;
    static constexpr size_t MaxParamsPerStatement = 8192;

    explicit TADOStorageHelper(TMetadata& metadata);
    virtual ~TADOStorageHelper();
    TADOStorageHelper(const TADOStorageHelper&) = delete;
    TADOStorageHelper& operator=(const TADOStorageHelper&) = delete;

    TMetadata& GetMetadata() const { return FMetadata; }
    TSqlConnection& GetConnection() const { return FMetadata.GetConnection(); }
    bool IsMainPart() const { return !FMetadata.IsAdditionalPart(); }

    // A recorded value of a simple field as its column keeps it: integers (Booleans as 0 and 1),
    // doubles, texts, the raw bytes of an array of simple values, an object id as a 64-bit integer.
    // No value, an empty id and an empty array are NULL.
    static TSqlValue FieldValueToSql(const TFieldDefinition& field, const TFieldValue& value);

protected:
    // Runs `text` as a prepared command, compiled on first use and kept for the next objects.
    int64_t Execute(const std::string& text, TSqlParams params);
    // The same without waiting for the answer where the engine can (see TSqlCommand::ExecuteDeferred):
    // for writes whose row counts nobody reads. The storage flushes the connection before it commits.
    void ExecuteDeferred(const std::string& text, TSqlParams params);
    // The same with the values of [first, last), moved out of them.
    void ExecuteDeferred(const std::string& text, TSqlParams::iterator first, TSqlParams::iterator last);
    std::unique_ptr<TSqlReader> Query(const std::string& text, TSqlParams params);
    // A query whose rows' first column goes to `values` when its answer comes (see
    // TSqlCommand::QueryIntegersDeferred): on PostgreSQL with the connection's next round trip.
    void QueryIntegersDeferred(const std::string& text, TSqlParams params, std::vector<int64_t>* values);

    // One row of OBModification for the object.
    void InsertModificationRow(TObjectId id, int32_t typeId, TModificationKind kind);
    // Rows of `columnCount` values each, `values` holding them row after row, inserted into `columns`
    // (quoted and separated by commas) of `table` in multi-row statements: full statements of
    // MaxRowsPerStatement rows, the rest in statements of halving sizes, so that a few texts serve every
    // count. Deferred like ExecuteDeferred.
    void InsertRows(const std::string& table, const std::string& columns, size_t columnCount,
                    TSqlParams values);
    // Rows of OBModification, (object id, type id, kind) after one another in `values`.
    void InsertModificationRows(TSqlParams values);

private:
    TSqlCommand& Command(const std::string& text);
    const std::string& InsertText(const std::string& table, const std::string& columns, size_t columnCount,
                                  size_t rows);

    TMetadata& FMetadata;
    std::unordered_map<std::string, std::unique_ptr<TSqlCommand>> FCommands;
    // Multi-row INSERT texts by table, columns and number of rows.
    std::map<std::tuple<std::string, std::string, size_t>, std::string> FInsertTexts;
};

} // namespace kord
