#pragma once
// The SQL interface the persistence framework speaks, whatever the engine beneath: a connection with
// parameterised statements, prepared commands, readers, transactions, a few catalogue questions and
// the dialect that renders names and column types. Parameters are written $1, $2, ... in every engine;
// values always travel as bound parameters, never inside the SQL text.
//
// A connection, its commands and its readers belong to one thread at a time. Commands and readers
// must not outlive their connection.
#include "core/database/sql/SqlValue.h"

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace kord {

enum TSqlEngine : uint8_t {
    seSqlite,
    sePostgres
};

// Read: SQLite BEGIN DEFERRED; write: BEGIN IMMEDIATE, the database's write lock. PostgreSQL runs both
// as READ COMMITTED; writers lock the rows they change. Snapshot: reads only, every statement seeing
// the one state of the database its first statement saw (PostgreSQL REPEATABLE READ READ ONLY; a
// SQLite read transaction under WAL does so already), for loads made of several statements.
enum TSqlTransactionMode : uint8_t {
    tmRead,
    tmWrite,
    tmSnapshot
};

// What the object model stores in one column.
enum TSqlColumnKind : uint8_t {
    ckInt8,
    ckUInt8,
    ckInt16,
    ckUInt16,
    ckInt32,
    ckUInt32,
    ckInt64, // also object ids
    ckDouble,
    ckDateTime, // a double: days since 1899-12-30, the fraction the time of day
    ckString,   // up to 255 characters
    ckText,
    ckBlob
};

// The one way to spell a name in SQL: "name" with embedded quotes doubled. Only for names from the
// class and field registry; an empty or already quoted name is returned unchanged.
std::string QuoteIdentifier(std::string_view name);

// How one engine spells names and types.
class TSqlDialect {
public:
    virtual ~TSqlDialect() = default;
    virtual TSqlEngine Engine() const noexcept = 0;

    // "part"."table" for a table of a database part (a schema in PostgreSQL, an attached database in
    // SQLite); just "table" when part is empty.
    static std::string QualifiedName(std::string_view part, std::string_view table);
    // The clause that makes an INSERT give back the generated value of `column`.
    static std::string Returning(std::string_view column);

    // The column type that keeps every value of the kind exactly, spelled as the catalogue reports it.
    virtual std::string ColumnType(TSqlColumnKind kind) const = 0;
    // The type and constraint of a 64-bit key column whose values the database generates and never
    // hands out twice.
    virtual std::string IdentityPrimaryKey() const = 0;

    static const TSqlDialect& For(TSqlEngine engine) noexcept;
};

// The rows of one statement, read forwards. Columns are numbered from 0. The typed getters read NULL
// as 0, 0.0, "" or no bytes; IsNull tells NULL apart.
class TSqlReader {
public:
    virtual ~TSqlReader() = default;
    // Moves to the next row; false when there is none.
    virtual bool Next() = 0;
    virtual int GetFieldCount() const = 0;
    virtual std::string GetColumnName(int index) const = 0;
    // Every column's name, for a caller that keeps them past the reader's end: shared, so that an
    // engine that knows them already hands them on without a copy each (by default, made from
    // GetColumnName).
    virtual std::shared_ptr<const std::vector<std::string>> GetColumnNames() const;
    virtual bool IsNull(int index) const = 0;
    virtual int64_t GetInt64(int index) const = 0;
    virtual double GetDouble(int index) const = 0;
    virtual std::string GetText(int index) const = 0;
    virtual TSqlBlob GetBlob(int index) const = 0;
    virtual TSqlValue GetValue(int index) const = 0;
    // The values of `columns` into `values` (as many), for a caller that keeps a few of every row (a
    // merge's sort keys): one call per row, and an engine reads them straight into the values' room.
    virtual void GetValues(std::span<const int> columns, std::span<TSqlValue> values) const;
};

class TSqlConnection;

// One statement compiled once and run many times with new values.
class TSqlCommand {
public:
    virtual ~TSqlCommand() = default;
    TSqlCommand(const TSqlCommand&) = delete;
    TSqlCommand& operator=(const TSqlCommand&) = delete;

    const std::string& GetText() const noexcept { return FText; }
    const TSqlParams& GetParams() const noexcept { return FParams; }

    // Sets $index (from 1); the value stays until it is bound again or Reset.
    void Bind(int index, TSqlValue value);
    // Binds $1, $2, ... to `params` in order, after a Reset.
    void BindAll(TSqlParams params);
    // The same with the values of [first, last), moved out of them into the room the command kept from
    // its last values: a long run of rows bound part by part allocates nothing per part.
    void BindAll(TSqlParams::iterator first, TSqlParams::iterator last);
    // Forgets every bound value; running without binding them again raises.
    void Reset() noexcept;

    // Runs the statement; the result is the number of rows inserted, updated or deleted.
    int64_t Execute();
    // Runs the statement now, or, where the engine can, sends it without waiting for its answer
    // (PostgreSQL pipelines it). Its failure is then raised by the connection's next statement or by
    // its Flush; a rollback forgets it. With `rowsChanged`, the number of rows it inserted, updated or
    // deleted is written there when its answer comes: at the latest when the next statement or Flush
    // returns (never, when a rollback forgot it).
    void ExecuteDeferred(int64_t* rowsChanged = nullptr);
    // As ExecuteDeferred, for a statement that answers an integer (the first column of its first row):
    // it is written to `value` when the answer comes; an answer without a row (or without an integer
    // there) leaves it empty.
    void QueryIntegerDeferred(std::optional<int64_t>* value);
    // The same for every row: the first column of each, in order, appended to `values`.
    void QueryIntegersDeferred(std::vector<int64_t>* values);
    // The same for every column of integers: each row's in column order, row after row (a NULL as 0).
    void QueryIntegerRowsDeferred(std::vector<int64_t>* values);
    // Runs the statement and reads its rows. The command may run again while the reader is open.
    std::unique_ptr<TSqlReader> ExecuteQuery();

protected:
    TSqlCommand(TSqlConnection& connection, std::string text);
    virtual int64_t DoExecute() = 0;
    virtual void DoExecuteDeferred(int64_t* rowsChanged) {
        const int64_t rows = DoExecute();
        if (rowsChanged) *rowsChanged = rows;
    }
    virtual std::unique_ptr<TSqlReader> DoExecuteQuery() = 0;
    virtual void DoQueryIntegerDeferred(std::optional<int64_t>* value) {
        auto reader = DoExecuteQuery();
        *value = reader->Next() ? std::optional<int64_t>(reader->GetInt64(0)) : std::nullopt;
    }
    virtual void DoQueryIntegersDeferred(std::vector<int64_t>* values) {
        auto reader = DoExecuteQuery();
        while (reader->Next())
            values->push_back(reader->GetInt64(0));
    }
    virtual void DoQueryIntegerRowsDeferred(std::vector<int64_t>* values) {
        auto reader = DoExecuteQuery();
        while (reader->Next())
            for (int column = 0; column < reader->GetFieldCount(); ++column)
                values->push_back(reader->GetInt64(column));
    }

private:
    void CheckAllBound() const;

    TSqlConnection& FConnection;
    std::string FText;
    TSqlParams FParams;
    std::vector<bool> FBound;
};

struct TSqlColumnInfo {
    std::string Name;
    std::string Type; // as declared; compare with TSqlDialect::ColumnType
    bool Nullable = true;
};

// Indexes made by CREATE INDEX; those behind primary keys and unique constraints are left out.
struct TSqlIndexInfo {
    std::string Name;
    std::vector<std::string> Columns;
    bool Unique = false;
};

struct TSqlForeignKeyInfo {
    std::string Name; // empty in SQLite, which keeps no constraint names
    std::vector<std::string> Columns;
    std::string ReferencedTable;
    std::vector<std::string> ReferencedColumns;
    std::string OnDelete; // NO ACTION, RESTRICT, CASCADE, SET NULL or SET DEFAULT
};

using TSqlStatementLog = std::function<void(const std::string&)>;

class TSqlConnection {
public:
    virtual ~TSqlConnection() = default;
    TSqlConnection(const TSqlConnection&) = delete;
    TSqlConnection& operator=(const TSqlConnection&) = delete;

    TSqlEngine Engine() const noexcept { return Dialect().Engine(); }
    virtual const TSqlDialect& Dialect() const noexcept = 0;

    // One statement; the result is the number of rows inserted, updated or deleted.
    int64_t Execute(const std::string& sql, const TSqlParams& params = {});
    std::unique_ptr<TSqlReader> Query(const std::string& sql, const TSqlParams& params = {});
    // The first column of the first row; NULL when there is no row.
    TSqlValue QueryValue(const std::string& sql, const TSqlParams& params = {});
    std::unique_ptr<TSqlCommand> Prepare(const std::string& sql);
    // Several statements without parameters (schema scripts); raises on the first one that fails.
    // Outside a transaction SQLite keeps what the statements before it did, while PostgreSQL runs the
    // script as one implicit transaction and keeps nothing.
    void ExecuteBatch(const std::string& script);

    void Begin(TSqlTransactionMode mode);
    void BeginRead() { Begin(tmRead); }
    void BeginWrite() { Begin(tmWrite); }
    void BeginSnapshot() { Begin(tmSnapshot); }
    // Raises when the transaction cannot be committed; in PostgreSQL that includes a transaction in
    // which a statement failed, which the server then rolls back.
    void Commit();
    // Commits a transaction that changed nothing without waiting for the server where the engine can:
    // PostgreSQL sends the COMMIT at once, so the transaction's locks go, and its answer is read with
    // the next statement or Flush, which raise its failure. Elsewhere a plain Commit.
    void CommitWithoutWaiting();
    // Does nothing outside a transaction, so it is safe in error handlers after the engine has
    // already rolled back. Deferred statements still unanswered are forgotten.
    void Rollback();
    // Waits for the answers of the deferred statements and raises the first failure among them.
    void Flush() { DoFlush(true); }
    virtual bool InTransaction() const = 0;

    // Whether the connection to the server is known to be lost, learnt without a round trip (a server
    // that went away has closed the socket). Always false for an embedded engine.
    virtual bool IsConnectionLost() { return false; }
    // Connects to the server again with the same connection string and settings, after a loss; the
    // transaction that was open is gone with the old connection, and commands prepare their statements
    // again. Raises "Database unreachable: ..." when the server cannot be reached.
    virtual void Reconnect() {}

    // Statements running longer are cancelled with an error; zero means no limit.
    void SetCommandTimeout(std::chrono::milliseconds timeout);
    std::chrono::milliseconds GetCommandTimeout() const noexcept { return FCommandTimeout; }

    // Receives the text of every statement before it runs (a batch as one text).
    void SetStatementLog(TSqlStatementLog log) { FStatementLog = std::move(log); }

    // Catalogue questions; `part` is a database part, empty for the main database (or current schema).
    virtual bool TableExists(std::string_view part, std::string_view table) = 0;
    virtual std::vector<TSqlColumnInfo> GetColumns(std::string_view part, std::string_view table) = 0;
    virtual std::vector<TSqlIndexInfo> GetIndexes(std::string_view part, std::string_view table) = 0;
    virtual std::vector<TSqlForeignKeyInfo> GetForeignKeys(std::string_view part, std::string_view table) = 0;

protected:
    TSqlConnection() = default;

    virtual int64_t DoExecute(const std::string& sql, const TSqlParams& params) = 0;
    virtual std::unique_ptr<TSqlReader> DoQuery(const std::string& sql, const TSqlParams& params) = 0;
    virtual std::unique_ptr<TSqlCommand> DoPrepare(const std::string& sql) = 0;
    virtual void DoExecuteBatch(const std::string& script) = 0;
    virtual std::string BeginStatement(TSqlTransactionMode mode) const = 0;
    // Runs the BEGIN statement; an engine may send it with the transaction's first statement.
    virtual void DoBegin(const std::string& statement) { DoExecute(statement, {}); }
    virtual void DoCommit() = 0;
    virtual void DoCommitWithoutWaiting() { DoCommit(); }
    virtual void DoSetCommandTimeout(std::chrono::milliseconds timeout) = 0;
    // Collects the deferred statements' answers; raises their first failure only when asked to.
    virtual void DoFlush(bool /*raise*/) {}

    void LogStatement(const std::string& text) const {
        if (FStatementLog) FStatementLog(text);
    }

private:
    friend class TSqlCommand;

    TSqlStatementLog FStatementLog;
    std::chrono::milliseconds FCommandTimeout{0};
};

// Opens "sqlite:/absolute/path/file.db" (created when missing), "sqlite::memory:", a
// "postgresql://..." URI or a libpq "key=value ..." string. Raises ESqlError for any other form.
std::unique_ptr<TSqlConnection> OpenSqlConnection(const std::string& connectionString);

// The connection string with its password replaced by "********", for messages and traces.
std::string RedactConnectionString(std::string_view connectionString);
// `message` with every password of `connectionString` in it replaced by "********".
std::string RedactPasswordsIn(std::string message, std::string_view connectionString);

} // namespace kord
