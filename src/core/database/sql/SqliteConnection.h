#pragma once
// The embedded engine: one SQLite file in WAL mode, so readers never wait for the writer; a write
// transaction is BEGIN IMMEDIATE, which takes the database's single write lock up front.
//
// A connection belongs to one thread at a time (callers hand it over under their own locks), so SQLite
// runs it without its per-connection mutex, which it would otherwise take on every call down to each
// column read. That is safe only while no two threads use it at once: every piece of engine work
// (compiling, binding, stepping, rewinding a statement) enters the connection first, and an entry from
// a second thread while another is inside raises ESqlError (SConnectionUsedByTwoThreads) and traces it
// as an error, without touching the engine.
#include "core/database/sql/SqlConnection.h"
#include "core/database/sql/StatementCache.h"

#include <atomic>
#include <chrono>
#include <memory>
#include <string>
#include <thread>

struct sqlite3;

namespace kord {

// A write that found no room on the disk.
extern const char* const SDiskFull;
// A thread entered a connection while another was inside.
extern const char* const SConnectionUsedByTwoThreads;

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
    // Lets go of the pages the cache of the attached database holds and no statement uses; its size
    // stays as it was.
    void ReleaseCachedPages(const std::string& name);

    bool TableExists(std::string_view part, std::string_view table) override;
    std::vector<TSqlColumnInfo> GetColumns(std::string_view part, std::string_view table) override;
    std::vector<TSqlIndexInfo> GetIndexes(std::string_view part, std::string_view table) override;
    std::vector<TSqlForeignKeyInfo> GetForeignKeys(std::string_view part, std::string_view table) override;

    // The engine's handle, for tests that add SQL functions of their own.
    sqlite3* GetHandleForTests() const noexcept { return FDb.get(); }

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
    // Held around each piece of engine work (see the head of this file); the same thread may enter
    // again while inside.
    class TEntry {
    public:
        explicit TEntry(const TSqliteConnection& connection);
        ~TEntry();
        TEntry(const TEntry&) = delete;
        TEntry& operator=(const TEntry&) = delete;

    private:
        const TSqliteConnection& FConnection;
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
    // The thread inside the connection (none: nobody), and how deep; the depth is the user's alone.
    mutable std::atomic<std::thread::id> FUser{};
    mutable int FUserDepth = 0;
};

} // namespace kord
