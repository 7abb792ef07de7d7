#pragma once
// The embedded engine: one SQLite file in WAL mode, so readers never wait for the writer; a write
// transaction is BEGIN IMMEDIATE, which takes the database's single write lock up front.
#include "core/database/sql/SqlConnection.h"
#include "core/database/sql/StatementCache.h"

#include <chrono>
#include <memory>
#include <string>

struct sqlite3;

namespace kord {

// A write that found no room on the disk.
extern const char* const SDiskFull;

class TSqliteDialect : public TSqlDialect {
public:
    TSqlEngine Engine() const noexcept override { return seSqlite; }
    std::string ColumnType(TSqlColumnKind kind) const override;
    std::string IdentityPrimaryKey() const override;
};

class TSqliteCommand;
class TSqliteReader;
struct TSqliteStatement;

class TSqliteConnection : public TSqlConnection {
public:
    // `path` is a file (created when missing) or ":memory:".
    explicit TSqliteConnection(const std::string& path);
    ~TSqliteConnection() override;

    const TSqlDialect& Dialect() const noexcept override;
    bool InTransaction() const override;

    // How long a writer waits for another connection's write lock before raising "database is locked".
    // The command time-out by default.
    void SetBusyTimeout(std::chrono::milliseconds timeout);

    // The main file of the connection (empty for ":memory:").
    std::string GetMainFileName() const;
    // Attaches the file (created when missing) under `name`, outside a transaction, in WAL mode like
    // the main file. The engine's limit of attached files is raised as far as the library allows;
    // beyond it the attach is refused.
    void Attach(const std::string& file, const std::string& name);
    void Detach(const std::string& name);
    bool IsAttached(const std::string& name);
    // The names of the attached databases (not "main" nor "temp").
    std::vector<std::string> GetAttachedNames();
    // How many files the connection can attach (the library's build sets the ceiling: ten in common
    // builds).
    int GetAttachLimit();

    bool TableExists(std::string_view part, std::string_view table) override;
    std::vector<TSqlColumnInfo> GetColumns(std::string_view part, std::string_view table) override;
    std::vector<TSqlIndexInfo> GetIndexes(std::string_view part, std::string_view table) override;
    std::vector<TSqlForeignKeyInfo> GetForeignKeys(std::string_view part, std::string_view table) override;

protected:
    int64_t DoExecute(const std::string& sql, const TSqlParams& params) override;
    std::unique_ptr<TSqlReader> DoQuery(const std::string& sql, const TSqlParams& params) override;
    std::unique_ptr<TSqlCommand> DoPrepare(const std::string& sql) override;
    void DoExecuteBatch(const std::string& script) override;
    std::string BeginStatement(TSqlTransactionMode mode) const override;
    void DoCommit() override;
    void DoSetCommandTimeout(std::chrono::milliseconds timeout) override;

private:
    friend class TSqliteCommand;
    friend class TSqliteReader;

    struct TCloser {
        void operator()(sqlite3* db) const noexcept;
    };

    std::shared_ptr<TSqliteStatement> PrepareStatement(const std::string& sql, bool persistent);
    // The compiled statement of `sql` for one run by Execute or Query: the one kept from an earlier
    // run when no reader still steps it, otherwise a new one, kept for the next run.
    std::shared_ptr<TSqliteStatement> CachedStatement(const std::string& sql);
    // Binds `params` to the statement, which must keep them alive until it is reset.
    void BindParams(TSqliteStatement& statement, const TSqlParams& params);
    // Steps a bound statement to its end; the result is the rows it inserted, updated or deleted.
    int64_t RunToEnd(TSqliteStatement& statement);
    // Starts the command time-out of the next piece of engine work.
    void Arm() noexcept;
    [[noreturn]] void RaiseError() const;
    static int OnProgress(void* self) noexcept;

    std::unique_ptr<sqlite3, TCloser> FDb;
    // Declared after FDb, so finalised before the connection closes.
    TStatementCache<std::shared_ptr<TSqliteStatement>> FCached;
    std::chrono::steady_clock::time_point FDeadline = std::chrono::steady_clock::time_point::max();
    // Arm was called with a time-out whose deadline the progress handler has still to set.
    bool FArmPending = false;
};

} // namespace kord
