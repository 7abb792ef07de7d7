#pragma once
// The shared server: PostgreSQL through libpq. A connection carries one query at a time, so readers
// stream their rows one by one and a reader still open when another statement starts first takes the
// rest of its rows into memory; nested readers therefore work as in SQLite. Deferred statements go
// out in a pipeline, their answers collected before the next statement or by Flush.
#include "core/database/sql/SqlConnection.h"
#include "core/database/sql/StatementCache.h"

#include <memory>
#include <optional>
#include <string>
#include <vector>

struct pg_conn;
struct pg_result;

namespace kord {

class TPgDialect : public TSqlDialect {
public:
    TSqlEngine Engine() const noexcept override { return sePostgres; }
    std::string ColumnType(TSqlColumnKind kind) const override;
    std::string IdentityPrimaryKey() const override;
};

class TPgCommand;
class TPgReader;

// The rows of a statement taken whole when it is run: the reader can look at its last row before it
// gives its first, and the connection is free again at once.
class TPgRowsReader : public TSqlReader {
public:
    // Before the first step (Next), once the rows came (a read sent with SendRead: once waited for), the
    // number of rows and a value of the row at `row` (from 0).
    virtual int64_t GetRowCount() const = 0;
    virtual TSqlValue GetValueAt(int64_t row, int index) const = 0;
    // Every column is of a type read from its binary form: the same statement's further rows may be
    // asked for in it (false before the columns were seen).
    virtual bool IsBinaryReadable() const = 0;
    // Waits for the answer of a read sent (SendRead) and raises its failure; the reader stays before its
    // first row.
    virtual void Wait() = 0;
};

// A statement and its values, sent ahead of another.
struct TPgStatement {
    std::string Text;
    TSqlParams Params;
};

class TPgConnection : public TSqlConnection {
public:
    // `conninfo` is a postgresql:// URI or libpq key=value pairs.
    explicit TPgConnection(const std::string& conninfo);
    ~TPgConnection() override;

    const TSqlDialect& Dialect() const noexcept override;
    // False once the connection is lost: the server rolled the transaction back when it ended.
    bool InTransaction() const override;
    bool IsConnectionLost() override;
    void Reconnect() override;

    // Runs a query whose rows are few (a limited read) and takes them all at once, in one answer
    // rather than row by row.
    std::unique_ptr<TPgRowsReader> QueryWhole(const std::string& sql, const TSqlParams& params);
    // Sends `before` (statements without rows) and then the query `sql`, whose rows are taken whole,
    // in one round trip and without waiting: the answers are read when the reader is first stepped,
    // or taken into it when another statement needs the connection, the server working on them
    // meanwhile. A failure of any of them is raised by the reader's first step. Inside a transaction
    // they run in a savepoint released with them: should one fail, the transaction goes back to where
    // it was and goes on (a failed statement aborts the whole transaction otherwise). `binary`: the
    // rows come in binary form, which the caller knows to be readable (TPgRowsReader::IsBinaryReadable).
    std::unique_ptr<TPgRowsReader> SendRead(std::vector<TPgStatement> before, const std::string& sql,
                                            const TSqlParams& params, bool binary = false);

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
    void DoBegin(const std::string& statement) override;
    void DoCommit() override;
    void DoCommitWithoutWaiting() override;
    void DoSetCommandTimeout(std::chrono::milliseconds timeout) override;
    void DoFlush(bool raise) override;

private:
    friend class TPgCommand;
    friend class TPgReader;

    struct TCloser {
        void operator()(pg_conn* connection) const noexcept;
    };

    // Sends the query and answers its reader: streaming row by row, or with every row taken at once.
    std::unique_ptr<TPgReader> SendQuery(const std::string& sql, const TSqlParams& params, bool whole);
    // Frees the connection for a new statement: the answers of deferred statements are collected (the
    // first failure raised), the streaming reader takes its remaining rows into memory and prepared
    // statements of destroyed commands are released.
    void MakeIdle();
    // The session's settings, on a new connection.
    void SetUpSession();
    // A statement sent in the pipeline.
    struct TDeferred {
        std::string Text;
        TSqlParams Params;
        // Where the caller wants the number of rows it changed.
        int64_t* RowsChanged = nullptr;
        // Where the caller wants the integer it answers.
        std::optional<int64_t>* Integer = nullptr;
        // Where the caller wants the integers of all its rows.
        std::vector<int64_t>* Integers = nullptr;
        // Where the caller wants every column of all its rows, row after row.
        std::vector<int64_t>* IntegerRows = nullptr;
    };
    // Sends a prepared statement into the pipeline (entering it first).
    void SendDeferred(const std::string& name, const std::string& text, const TSqlParams& params,
                      int64_t* rowsChanged = nullptr, std::optional<int64_t>* integer = nullptr,
                      std::vector<int64_t>* integers = nullptr, std::vector<int64_t>* integerRows = nullptr);
    // Called by a reader that has sent its statement and now owns the connection until its last row.
    void StartStreaming(TPgReader& reader);
    void StopStreaming(TPgReader& reader) noexcept;
    // The form a server-side statement's rows are asked for in: binary once its columns were seen to be
    // of types the readers decode from it (a statement's columns keep their types: the server refuses to
    // run it should they change).
    enum TRowForm {
        rfUnknown,
        rfText,
        rfBinary
    };
    // A server-side statement and the types of the values it was prepared for.
    struct TCachedStatement {
        std::string Name;
        std::vector<unsigned> Types;
        TRowForm Form = rfUnknown;
    };
    // Frees the server-side statement of a destroyed command, now or before the next statement.
    void ReleasePrepared(std::string name) noexcept;
    std::string NewStatementName();
    // The server-side statement that runs `sql` with values of `types` (0 for a NULL, which fits any),
    // or an empty name: a statement is prepared at its second run, so texts that are run once cost no
    // extra round trip. In a pipeline the caller prepares it (Prepare set) and forgets the name should
    // that fail.
    struct TStatementToRun {
        std::string Name;
        bool Prepare = false;
        TRowForm Form = rfUnknown;
    };
    TStatementToRun CachedStatement(const std::string& sql, const std::vector<unsigned>& types,
                                    bool inPipeline);
    void ForgetCachedName(const std::string& sql) noexcept;
    // Notes the form of the rows of `statement` (of `sql`) once its first reader saw the columns.
    void LearnRowForm(const std::string& sql, const TStatementToRun& statement, const TPgReader& reader);
    // A destroyed command's server-side statement is kept with the texts above for the next command of
    // the same text (a query built again for each use, as the reload of every notification pass is),
    // which then neither prepares it again nor frees it; it goes when the cache lets its text go.
    void KeepPrepared(const std::string& sql, std::string name, std::vector<unsigned> types,
                      TRowForm form) noexcept;
    // The kept statement of the text, when its types fit: the command owns it from then on.
    std::optional<TCachedStatement> TakePrepared(const std::string& sql, const std::vector<unsigned>& types);
    void ForgetCachedStatements() noexcept;
    // Reads the answers of the pipelined statements `sent`; answers the first failure (its index in
    // `failed`). `synced`: the pipeline's end came early.
    std::string ReadPipelineAnswers(const std::vector<TDeferred>& sent, std::size_t& failed, bool& synced,
                                    bool* damaged = nullptr);
    // After a failed read sent with SendRead: the transaction as it was before the read.
    void RollbackToReadSavepoint() noexcept;
    // Reads up to the pipeline's end (unless `synced`) and leaves pipeline mode.
    void ClosePipeline(bool synced) noexcept;
    // Sends the statement after the deferred ones, in their pipeline (one round trip for all), and reads
    // their answers, raising the first failure; the statement's own answers come next, then the
    // pipeline's end. `rows`: the caller reads the statement's rows, in binary form where it may.
    // With `given`, its server-side statement runs (prepared in the pipeline when Prepare is set; a
    // command's own, which it forgets itself should this raise).
    TStatementToRun SendJoined(const std::string& sql, const TSqlParams& params, bool rows = false,
                               const TStatementToRun* given = nullptr);
    // The same, reading the statement's answer to its end: the rows it changed and its command tag.
    struct TJoinedAnswer {
        int64_t Rows = 0;
        std::string Status;
    };
    TJoinedAnswer ExecuteJoined(const std::string& sql, const TSqlParams& params);
    [[noreturn]] void RaiseError(const pg_result* result) const;

    std::unique_ptr<pg_conn, TCloser> FConnection;
    // For messages, with its password hidden.
    std::string FConnInfo;
    // Counts the connections made: statements prepared on an earlier one are gone with it.
    uint64_t FSession = 0;
    TPgReader* FStreamingReader = nullptr;
    // The transaction state when the streaming reader's statement was sent.
    bool FInTransactionWhileStreaming = false;
    std::vector<std::string> FReleasePending;
    // Statements sent in the pipeline whose answers are still to come, for the trace of a failure.
    std::vector<TDeferred> FDeferred;
    // The transaction state when the pipeline began (or with the BEGIN it holds).
    bool FInTransactionWhilePipelining = false;
    // The streaming reader's statement ended a pipeline, which closes after its last row.
    bool FClosePipelineAfterStream = false;
    uint64_t FStatementCounter = 0;
    // Statements that Execute and Query run, prepared on the server at their second run, and those
    // destroyed commands left (KeepPrepared). An empty name: seen once.
    TStatementCache<TCachedStatement> FCached;
};

} // namespace kord
