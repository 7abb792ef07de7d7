#include "core/database/sql/SqliteConnection.h"

#include "core/database/sql/SqlCommandHelpers.h"
#include "rtl/StringUtils.h"
#include "rtl/Trace.h"
#include "rtl/UndoOnFailure.h"

#include <sqlite3.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <charconv>
#include <filesystem>

namespace kord {

const char* const SDiskFull = "The disk is full: the database in %s cannot grow; free some space on it";
const char* const SConnectionUsedByTwoThreads =
    "An SQLite connection was entered by a second thread while another was using it";

// One compiled statement, shared by a command and the reader that steps it.
struct TSqliteStatement {
    struct TFinalizer {
        void operator()(sqlite3_stmt* statement) const noexcept { sqlite3_finalize(statement); }
    };
    // Null for a text without a statement (blanks or comments only).
    std::unique_ptr<sqlite3_stmt, TFinalizer> Handle;
    // Slot n takes parameter $n (the text reaches SQLite with ?n).
    int HighestNumber = 0;
    // A reader is stepping the statement.
    bool Busy = false;
    // Its columns' names, made when first asked for, and how many times SQLite had compiled the
    // statement again then (a schema change may rename its columns).
    std::shared_ptr<const std::vector<std::string>> Names;
    int NamesReprepared = -1;
};

namespace {

// Puts a statement back to its start and lets go of the bound values, which belong to the caller.
class TStatementRewind {
public:
    explicit TStatementRewind(sqlite3_stmt* statement) noexcept : FStatement(statement) {}
    ~TStatementRewind() {
        sqlite3_reset(FStatement);
        sqlite3_clear_bindings(FStatement);
    }
    TStatementRewind(const TStatementRewind&) = delete;
    TStatementRewind& operator=(const TStatementRewind&) = delete;

private:
    sqlite3_stmt* FStatement;
};

// The folder of the database's files (its parts lie beside the main file).
std::string DatabaseFolderOf(sqlite3* db) {
    const char* file = sqlite3_db_filename(db, "main");
    const std::string folder =
        file && *file ? std::filesystem::path(file).parent_path().string() : std::string();
    return folder.empty() ? std::string("memory") : folder;
}

std::string ErrorText(sqlite3* db, int code) {
    // SQLite reports a disk that fills while the journal or the shared-memory file grows as an I/O
    // error: the system's error tells what happened.
    if (db && ((code & 0xFF) == SQLITE_FULL || (code & 0xFF) == SQLITE_IOERR)) {
        const int error = sqlite3_system_errno(db);
        if ((code & 0xFF) == SQLITE_FULL || error == ENOSPC || error == EDQUOT)
            return StrFormat(SDiskFull, {DatabaseFolderOf(db)});
    }
    std::string text = db ? sqlite3_errmsg(db) : sqlite3_errstr(code);
    if ((code & 0xFF) == SQLITE_INTERRUPT) text += ": the statement ran longer than the command time-out";
    return text;
}

// The file's pages do not read as a database.
bool IsDamage(int code) {
    return (code & 0xFF) == SQLITE_CORRUPT || (code & 0xFF) == SQLITE_NOTADB;
}

bool IsBlank(const char* begin, const char* end) {
    return std::all_of(begin, end, [](char c) { return std::isspace(static_cast<unsigned char>(c)) != 0; });
}

bool IsDigit(char c) {
    return c >= '0' && c <= '9';
}

// The text with each parameter $n written ?n, or plain ? when they come once each as $1, $2, ... in
// order; the highest n in `highest`. SQLite then places $n in slot n itself: a named parameter costs a
// search of every name before it when the statement is compiled, and so does ?n when the statement's
// code is made, which made a multi-row insert of a thousand values spend most of its time there. Quoted
// texts, quoted names and comments are left as they are.
std::string NumberedParameters(const std::string& sql, int& highest) {
    highest = 0;
    struct TPlace {
        std::size_t Begin, End;
        int Number;
    };
    std::vector<TPlace> places;
    const std::size_t size = sql.size();
    for (std::size_t i = 0; i < size;) {
        const char c = sql[i];
        if (c == '\'' || c == '"' || c == '`' || c == '[') {
            const char close = c == '[' ? ']' : c;
            const std::size_t end = sql.find(close, i + 1);
            i = end == std::string::npos ? size : end + 1;
        } else if (c == '-' && i + 1 < size && sql[i + 1] == '-') {
            const std::size_t end = sql.find('\n', i);
            i = end == std::string::npos ? size : end + 1;
        } else if (c == '/' && i + 1 < size && sql[i + 1] == '*') {
            const std::size_t end = sql.find("*/", i + 2);
            i = end == std::string::npos ? size : end + 2;
        } else if (c == '$' && i + 1 < size && IsDigit(sql[i + 1])) {
            std::size_t end = i + 1;
            while (end < size && IsDigit(sql[end]))
                ++end;
            int number = 0;
            const auto [stop, ec] = std::from_chars(sql.data() + i + 1, sql.data() + end, number);
            if (ec != std::errc() || stop != sql.data() + end || number < 1)
                throw ESqlError("Parameters are written $1, $2, ..., not " + sql.substr(i, end - i));
            places.push_back({i, end, number});
            highest = std::max(highest, number);
            i = end;
        } else {
            ++i;
        }
    }
    if (places.empty()) return sql;
    bool inOrder = true;
    for (std::size_t k = 0; k < places.size() && inOrder; ++k)
        inOrder = places[k].Number == static_cast<int>(k) + 1;
    std::string text;
    text.reserve(size);
    std::size_t copied = 0;
    for (const TPlace& place : places) {
        text.append(sql, copied, place.Begin - copied);
        text += '?';
        if (!inOrder) text.append(sql, place.Begin + 1, place.End - place.Begin - 1);
        copied = place.End;
    }
    text.append(sql, copied, std::string::npos);
    return text;
}

} // namespace

class TSqliteReader final : public TSqlReader {
public:
    TSqliteReader(TSqliteConnection& connection, std::shared_ptr<TSqliteStatement> statement,
                  TSqlParams params)
        : FConnection(connection), FStatement(std::move(statement)), FOwnParams(std::move(params)),
          FParams(FOwnParams), FColumnCount(Handle() ? sqlite3_column_count(Handle()) : 0) {}
    // A command's values, shared with the command while it keeps them.
    TSqliteReader(TSqliteConnection& connection, std::shared_ptr<TSqliteStatement> statement,
                  std::shared_ptr<const TSqlParams> params)
        : FConnection(connection), FStatement(std::move(statement)), FSharedParams(std::move(params)),
          FParams(*FSharedParams), FColumnCount(Handle() ? sqlite3_column_count(Handle()) : 0) {}

    ~TSqliteReader() override {
        if (FState == rsEnd) return;
        try {
            Finish();
        } catch (...) {
            // Another thread is inside: the statement stays busy and is never run again.
            TraceException("Cannot rewind a statement");
        }
    }

    // Binds the values and takes the first step, so that errors and the work of the statement
    // (an INSERT ... RETURNING changes the rows here) happen when the statement is run.
    void Open() {
        if (!FStatement->Handle) return;
        const TSqliteConnection::TEntry entry(FConnection);
        FStatement->Busy = true;
        FState = rsRow;
        FConnection.BindParams(*FStatement, FParams);
        FState = Step() ? rsFirst : rsEnd;
        // After the first step, which compiles the statement again if the schema changed meanwhile.
        FColumnCount = sqlite3_column_count(Handle());
    }

    bool Next() override {
        switch (FState) {
        case rsFirst:
            FState = rsRow;
            return true;
        case rsRow:
            try {
                if (Step()) return true;
            } catch (...) {
                TraceFailedCommand(sqlite3_sql(Handle()), FParams);
                throw;
            }
            return false;
        case rsEnd:
            break;
        }
        return false;
    }

    int GetFieldCount() const override { return FColumnCount; }

    std::string GetColumnName(int index) const override {
        CheckIndex(index);
        const char* name = sqlite3_column_name(Handle(), index);
        return name ? name : "";
    }

    // The statement's names, made once for all its runs.
    std::shared_ptr<const std::vector<std::string>> GetColumnNames() const override {
        if (!Handle()) return TSqlReader::GetColumnNames();
        const int reprepared = sqlite3_stmt_status(Handle(), SQLITE_STMTSTATUS_REPREPARE, 0);
        if (!FStatement->Names || FStatement->NamesReprepared != reprepared) {
            FStatement->Names = TSqlReader::GetColumnNames();
            FStatement->NamesReprepared = reprepared;
        }
        return FStatement->Names;
    }

    bool IsNull(int index) const override {
        CheckRow(index);
        return sqlite3_column_type(Handle(), index) == SQLITE_NULL;
    }

    int64_t GetInt64(int index) const override {
        CheckRow(index);
        return sqlite3_column_int64(Handle(), index);
    }

    double GetDouble(int index) const override {
        CheckRow(index);
        return sqlite3_column_double(Handle(), index);
    }

    std::string GetText(int index) const override {
        CheckRow(index);
        const auto* text = reinterpret_cast<const char*>(sqlite3_column_text(Handle(), index));
        return text ? std::string(text, sqlite3_column_bytes(Handle(), index)) : std::string();
    }

    TSqlBlob GetBlob(int index) const override {
        CheckRow(index);
        const auto* bytes = static_cast<const uint8_t*>(sqlite3_column_blob(Handle(), index));
        return bytes ? TSqlBlob(bytes, bytes + sqlite3_column_bytes(Handle(), index)) : TSqlBlob();
    }

    TSqlValue GetValue(int index) const override {
        CheckRow(index);
        switch (sqlite3_column_type(Handle(), index)) {
        case SQLITE_INTEGER:
            return sqlite3_column_int64(Handle(), index);
        case SQLITE_FLOAT:
            return sqlite3_column_double(Handle(), index);
        case SQLITE_TEXT:
            return GetText(index);
        case SQLITE_BLOB:
            return GetBlob(index);
        default:
            return {};
        }
    }

    void GetValues(std::span<const int> columns, std::span<TSqlValue> values) const override {
        if (values.size() != columns.size()) throw ESqlError("The values asked for do not fit their room");
        if (FState != rsRow) throw ESqlError("The reader is not on a row");
        for (size_t i = 0; i < columns.size(); ++i) {
            const int index = columns[i];
            CheckIndex(index);
            // One look at the column for its kind and value (the connection is one thread's, so its
            // value is read in place); numbers, the usual keys, go into the room as they are, the rest
            // as GetValue makes them.
            sqlite3_value* value = sqlite3_column_value(Handle(), index);
            switch (sqlite3_value_type(value)) {
            case SQLITE_INTEGER:
                values[i] = sqlite3_value_int64(value);
                break;
            case SQLITE_FLOAT:
                values[i] = sqlite3_value_double(value);
                break;
            case SQLITE_NULL:
                values[i] = nullptr;
                break;
            default:
                values[i] = GetValue(index);
            }
        }
    }

private:
    enum TState {
        rsEnd,   // no statement, or all rows read
        rsFirst, // the first step found a row that Next has not yet returned
        rsRow,   // on a row
    };

    sqlite3_stmt* Handle() const noexcept { return FStatement->Handle.get(); }

    bool Step() {
        const TSqliteConnection::TEntry entry(FConnection);
        FConnection.Arm();
        const int code = sqlite3_step(Handle());
        if (code == SQLITE_ROW) return true;
        if (code == SQLITE_DONE) {
            Finish();
            return false;
        }
        ESqlError error(ErrorText(FConnection.FDb.get(), code), IsDamage(code));
        Finish();
        throw error;
    }

    void Finish() {
        const TSqliteConnection::TEntry entry(FConnection);
        TStatementRewind rewind(Handle());
        FStatement->Busy = false;
        FState = rsEnd;
    }

    void CheckIndex(int index) const {
        if (index < 0 || index >= FColumnCount)
            throw ESqlError("No column " + std::to_string(index) + " in the result");
    }

    void CheckRow(int index) const {
        if (FState != rsRow) throw ESqlError("The reader is not on a row");
        CheckIndex(index);
    }

    TSqliteConnection& FConnection;
    std::shared_ptr<TSqliteStatement> FStatement;
    // The values stay here while the statement runs: it binds them without copying.
    TSqlParams FOwnParams;
    std::shared_ptr<const TSqlParams> FSharedParams;
    const TSqlParams& FParams;
    // Counted once per run, not at every column read.
    int FColumnCount;
    TState FState = rsEnd;
};

class TSqliteCommand : public TSqlCommand {
public:
    // The connection's compiled statement of the text when it has one: a query made again for each
    // read (an enumeration's) compiles its statement once, not at every read.
    TSqliteCommand(TSqliteConnection& connection, const std::string& sql)
        : TSqlCommand(connection, sql), FConnection(connection), FStatement(Compiled(connection, sql)) {}

protected:
    int64_t DoExecute() override {
        const TSqliteConnection::TEntry entry(FConnection);
        TSqliteStatement& statement = Idle();
        if (!statement.Handle) return 0;
        FConnection.BindParams(statement, GetParams());
        return FConnection.RunToEnd(statement);
    }

    std::unique_ptr<TSqlReader> DoExecuteQuery() override {
        const TSqliteConnection::TEntry entry(FConnection);
        Idle();
        // A command run again with the same values (a part's kept statement, run by every query)
        // hands its readers the values it handed the last one instead of a copy each.
        if (!FReaderParams || !SameBinding(*FReaderParams, GetParams()))
            FReaderParams = std::make_shared<const TSqlParams>(GetParams());
        auto reader = std::make_unique<TSqliteReader>(FConnection, FStatement, FReaderParams);
        reader->Open();
        return reader;
    }

private:
    static std::shared_ptr<TSqliteStatement> Compiled(TSqliteConnection& connection, const std::string& sql) {
        const TSqliteConnection::TEntry entry(connection);
        return connection.CachedStatement(sql);
    }

    // The statement, or a fresh copy of it while a reader still steps the first (or the connection's
    // Query runs it: the compiled statement is shared with the connection's kept ones).
    TSqliteStatement& Idle() {
        if (FStatement->Busy) FStatement = FConnection.PrepareStatement(GetText(), true);
        return *FStatement;
    }

    TSqliteConnection& FConnection;
    std::shared_ptr<TSqliteStatement> FStatement;
    // The values the last reader was given, which it may still hold.
    std::shared_ptr<const TSqlParams> FReaderParams;
};

// REAL columns store a double without a fraction as an integer and so lose the sign of -0.0; a
// column declared without a type keeps every double as it was bound.
std::string TSqliteDialect::ColumnType(TSqlColumnKind kind) const {
    switch (kind) {
    case ckInt8:
    case ckUInt8:
    case ckInt16:
    case ckUInt16:
    case ckInt32:
    case ckUInt32:
    case ckInt64:
        return "INTEGER";
    case ckDouble:
    case ckDateTime:
        return "";
    case ckString:
    case ckText:
        return "TEXT";
    case ckBlob:
        return "BLOB";
    }
    throw ESqlError("Unknown column kind " + std::to_string(kind));
}

// AUTOINCREMENT: without it SQLite hands out the id of a deleted last row again.
std::string TSqliteDialect::IdentityPrimaryKey() const {
    return "INTEGER PRIMARY KEY AUTOINCREMENT";
}

TSqliteConnection::TEntry::TEntry(const TSqliteConnection& connection) : FConnection(connection) {
    const std::thread::id self = std::this_thread::get_id();
    std::thread::id user;
    if (!connection.FUser.compare_exchange_strong(user, self, std::memory_order_acquire) && user != self) {
        Trace(SConnectionUsedByTwoThreads, tlError);
        throw ESqlError(SConnectionUsedByTwoThreads);
    }
    ++connection.FUserDepth;
}

TSqliteConnection::TEntry::~TEntry() {
    if (--FConnection.FUserDepth == 0) FConnection.FUser.store(std::thread::id(), std::memory_order_release);
}

void TSqliteConnection::TCloser::operator()(sqlite3* db) const noexcept {
    sqlite3_close_v2(db);
}

TSqliteConnection::TSqliteConnection(const std::string& path) {
    // Memory statistics take a process-wide lock on every allocation of every connection; nothing here
    // reads them. Only possible before the library's first use, which this is in our programs.
    static const bool withoutMemoryStatistics = [] {
        return sqlite3_config(SQLITE_CONFIG_MEMSTATUS, 0) == SQLITE_OK;
    }();
    (void)withoutMemoryStatistics;
    sqlite3* db = nullptr;
    // Without the engine's per-connection mutex: TEntry keeps out a second thread.
    const int code = sqlite3_open_v2(
        path.c_str(), &db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_NOMUTEX, nullptr);
    FDb.reset(db);
    if (code != SQLITE_OK)
        throw ESqlError("Cannot open the SQLite database " + path + ": " + ErrorText(db, code));
    sqlite3_extended_result_codes(db, 1);
    // Without double-quoted string literals a misspelt quoted name is an error, not a string.
    sqlite3_db_config(db, SQLITE_DBCONFIG_DQS_DML, 0, nullptr);
    sqlite3_db_config(db, SQLITE_DBCONFIG_DQS_DDL, 0, nullptr);
    sqlite3_progress_handler(db, 1000, &TSqliteConnection::OnProgress, this);
    SetBusyTimeout(SqlCommandTimeout);
    SetCommandTimeout(SqlCommandTimeout);
    auto reader = DoQuery("PRAGMA journal_mode=WAL", {});
    const std::string mode = reader->Next() ? reader->GetText(0) : std::string();
    reader.reset();
    if (mode != "wal" && path != ":memory:")
        Trace("SQLite database " + path + " runs in journal mode " + mode + ", not WAL", tlError);
    DoExecuteBatch("PRAGMA foreign_keys=ON");
    NoteSqlConnectionOpened();
}

TSqliteConnection::~TSqliteConnection() {
    NoteSqlConnectionClosed();
}

std::string TSqliteConnection::GetMainFileName() const {
    const char* file = sqlite3_db_filename(FDb.get(), "main");
    return file ? std::string(file) : std::string();
}

bool TSqliteConnection::IsAttached(const std::string& name) {
    const std::vector<std::string> names = GetAttachedNames();
    return std::find(names.begin(), names.end(), name) != names.end();
}

std::vector<std::string> TSqliteConnection::GetAttachedNames() {
    // The library's own list, without a statement: queries over the parts ask for it every time.
    const TEntry entry(*this);
    std::vector<std::string> names;
    for (int index = 2; const char* name = sqlite3_db_name(FDb.get(), index); ++index)
        names.emplace_back(name);
    return names;
}

int TSqliteConnection::GetAttachLimit() {
    const TEntry entry(*this);
    // The library raises the limit no further than the maximum it was built with.
    sqlite3_limit(FDb.get(), SQLITE_LIMIT_ATTACHED, 125);
    return sqlite3_limit(FDb.get(), SQLITE_LIMIT_ATTACHED, -1);
}

void TSqliteConnection::Attach(const std::string& file, const std::string& name) {
    if (InTransaction()) throw ESqlError("Database " + name + " cannot be attached within a transaction");
    const int limit = GetAttachLimit();
    if (static_cast<int>(GetAttachedNames().size()) >= limit)
        throw ESqlError("Database " + name + " cannot be attached: SQLite allows at most " +
                        std::to_string(limit) + " attached database files per connection");
    Execute("ATTACH DATABASE $1 AS " + QuoteIdentifier(name), {file});
    // An attached file keeps the journal it was made with (a rollback journal by default). In WAL
    // mode a reader of the file on another connection never holds up this one's commit, and the
    // mode stays with the file.
    {
        TUndoOnFailure undoOnFailure([&] {
            try {
                Execute("DETACH DATABASE " + QuoteIdentifier(name));
            } catch (...) {}
        });
        auto reader = DoQuery("PRAGMA " + QuoteIdentifier(name) + ".journal_mode=WAL", {});
        reader->Next();
    }
}

void TSqliteConnection::ReleaseCachedPages(const std::string& name) {
    // A cache made smaller lets its unused pages go at once; set back, it fills again only as pages
    // are read.
    const std::string schema = "PRAGMA " + QuoteIdentifier(name) + ".cache_size";
    int64_t size = 0;
    {
        auto reader = DoQuery(schema, {});
        if (!reader->Next()) return;
        size = reader->GetInt64(0);
    }
    Execute(schema + "=0");
    Execute(schema + "=" + std::to_string(size));
}

void TSqliteConnection::Detach(const std::string& name) {
    if (InTransaction()) throw ESqlError("Database " + name + " cannot be detached within a transaction");
    Execute("DETACH DATABASE " + QuoteIdentifier(name));
}

const TSqlDialect& TSqliteConnection::Dialect() const noexcept {
    return TSqlDialect::For(seSqlite);
}

bool TSqliteConnection::InTransaction() const {
    return sqlite3_get_autocommit(FDb.get()) == 0;
}

void TSqliteConnection::SetBusyTimeout(std::chrono::milliseconds timeout) {
    const auto ms = std::clamp<int64_t>(timeout.count(), 0, INT32_MAX);
    const TEntry entry(*this);
    sqlite3_busy_timeout(FDb.get(), static_cast<int>(ms));
}

int TSqliteConnection::OnProgress(void* self) noexcept {
    auto* connection = static_cast<TSqliteConnection*>(self);
    const auto now = std::chrono::steady_clock::now();
    if (connection->FArmPending) {
        connection->FArmPending = false;
        connection->FDeadline = now + connection->GetCommandTimeout();
        return 0;
    }
    return now > connection->FDeadline ? 1 : 0;
}

// The clock is read when the work first reaches the progress handler: a step that ends sooner (a row of
// a reader, most often) costs no clock reading, and a long one starts its time-out a thousand engine
// instructions late at most.
void TSqliteConnection::Arm() noexcept {
    FArmPending = GetCommandTimeout().count() > 0;
    FDeadline = std::chrono::steady_clock::time_point::max();
}

void TSqliteConnection::RaiseError() const {
    const int code = sqlite3_extended_errcode(FDb.get());
    throw ESqlError(ErrorText(FDb.get(), code), IsDamage(code));
}

std::shared_ptr<TSqliteStatement> TSqliteConnection::PrepareStatement(const std::string& source,
                                                                      bool persistent) {
    const TEntry entry(*this);
    auto statement = std::make_shared<TSqliteStatement>();
    int highest = 0;
    const std::string sql = NumberedParameters(source, highest);
    sqlite3_stmt* handle = nullptr;
    const char* tail = nullptr;
    const char* end = sql.data() + sql.size();
    Arm();
    if (sqlite3_prepare_v3(FDb.get(), sql.data(), static_cast<int>(sql.size()),
                           persistent ? SQLITE_PREPARE_PERSISTENT : 0, &handle, &tail) != SQLITE_OK)
        RaiseError();
    statement->Handle.reset(handle);
    // sqlite3_prepare compiles the first statement only; the others would silently not run.
    if (tail && !IsBlank(tail, end)) {
        sqlite3_stmt* next = nullptr;
        const int code = sqlite3_prepare_v2(FDb.get(), tail, static_cast<int>(end - tail), &next, nullptr);
        sqlite3_finalize(next);
        if (code != SQLITE_OK || next)
            throw ESqlError("A command runs one statement; ExecuteBatch runs several");
    }
    if (!handle) return statement;
    // A parameter written otherwise (?, :name, @name) takes a slot past the highest $n.
    const int count = sqlite3_bind_parameter_count(handle);
    if (count != highest) {
        const char* name = sqlite3_bind_parameter_name(handle, count);
        throw ESqlError("Parameters are written $1, $2, ..., not " + std::string(name ? name : "?"));
    }
    statement->HighestNumber = highest;
    return statement;
}

void TSqliteConnection::BindParams(TSqliteStatement& statement, const TSqlParams& params) {
    if (static_cast<int64_t>(params.size()) > statement.HighestNumber)
        throw ESqlError("The statement has no parameter $" + std::to_string(params.size()));
    sqlite3_stmt* handle = statement.Handle.get();
    for (std::size_t number = 1; number <= static_cast<std::size_t>(statement.HighestNumber); ++number) {
        if (number > params.size()) throw ESqlError("No value for parameter $" + std::to_string(number));
        const TSqlValue& value = params[number - 1];
        const int index = static_cast<int>(number);
        int code = SQLITE_OK;
        switch (value.Kind()) {
        case vkNull:
            code = sqlite3_bind_null(handle, index);
            break;
        case vkInteger:
            code = sqlite3_bind_int64(handle, index, value.AsInt64());
            break;
        case vkDouble:
            code = sqlite3_bind_double(handle, index, value.AsDouble());
            break;
        case vkText: {
            const std::string& text = value.AsText();
            code = sqlite3_bind_text64(handle, index, text.data(), text.size(), SQLITE_STATIC, SQLITE_UTF8);
            break;
        }
        case vkBlob: {
            // A null pointer would bind NULL, so no bytes are bound as a zero-length blob.
            const TSqlBlob& bytes = value.AsBlob();
            code = bytes.empty()
                       ? sqlite3_bind_zeroblob(handle, index, 0)
                       : sqlite3_bind_blob64(handle, index, bytes.data(), bytes.size(), SQLITE_STATIC);
            break;
        }
        }
        if (code != SQLITE_OK) RaiseError();
    }
}

int64_t TSqliteConnection::RunToEnd(TSqliteStatement& statement) {
    const TEntry entry(*this);
    sqlite3* db = FDb.get();
    TStatementRewind rewind(statement.Handle.get());
    const int64_t changesBefore = sqlite3_total_changes64(db);
    Arm();
    int code;
    while ((code = sqlite3_step(statement.Handle.get())) == SQLITE_ROW) {}
    if (code != SQLITE_DONE) throw ESqlError(ErrorText(db, code), IsDamage(code));
    // sqlite3_changes64 keeps the count of the last INSERT, UPDATE or DELETE through other statements.
    return sqlite3_total_changes64(db) == changesBefore ? 0 : sqlite3_changes64(db);
}

std::shared_ptr<TSqliteStatement> TSqliteConnection::CachedStatement(const std::string& sql) {
    if (const auto* kept = FCached.Find(sql)) {
        if (!(*kept)->Busy) return *kept;
        // A reader still steps the kept one (a query run again while its first run is read).
        return PrepareStatement(sql, false);
    }
    auto statement = PrepareStatement(sql, true);
    FCached.Add(sql, statement);
    return statement;
}

int64_t TSqliteConnection::DoExecute(const std::string& sql, const TSqlParams& params) {
    const TEntry entry(*this);
    auto statement = CachedStatement(sql);
    if (!statement->Handle) return 0;
    BindParams(*statement, params);
    return RunToEnd(*statement);
}

std::unique_ptr<TSqlReader> TSqliteConnection::DoQuery(const std::string& sql, const TSqlParams& params) {
    const TEntry entry(*this);
    auto reader = std::make_unique<TSqliteReader>(*this, CachedStatement(sql), params);
    reader->Open();
    return reader;
}

std::unique_ptr<TSqlCommand> TSqliteConnection::DoPrepare(const std::string& sql) {
    return std::make_unique<TSqliteCommand>(*this, sql);
}

void TSqliteConnection::DoExecuteBatch(const std::string& script) {
    const TEntry entry(*this);
    const char* next = script.data();
    const char* end = script.data() + script.size();
    while (next < end && !IsBlank(next, end)) {
        sqlite3_stmt* handle = nullptr;
        Arm();
        if (sqlite3_prepare_v2(FDb.get(), next, static_cast<int>(end - next), &handle, &next) != SQLITE_OK)
            RaiseError();
        const std::unique_ptr<sqlite3_stmt, TSqliteStatement::TFinalizer> statement(handle);
        if (!handle) continue;
        // An unbound parameter would silently read as NULL.
        if (sqlite3_bind_parameter_count(handle) > 0) throw ESqlError("A batch takes no parameters");
        int code;
        while ((code = sqlite3_step(handle)) == SQLITE_ROW) {}
        if (code != SQLITE_DONE) throw ESqlError(ErrorText(FDb.get(), code), IsDamage(code));
    }
}

std::string TSqliteConnection::BeginStatement(TSqlTransactionMode mode) const {
    return mode == tmWrite ? "BEGIN IMMEDIATE" : "BEGIN DEFERRED";
}

void TSqliteConnection::DoCommit() {
    DoExecute("COMMIT", {});
}

void TSqliteConnection::DoSetCommandTimeout(std::chrono::milliseconds) {
    // Arm reads the time-out before each piece of engine work.
}

bool TSqliteConnection::TableExists(std::string_view part, std::string_view table) {
    auto reader = Query("SELECT 1 FROM pragma_table_list($1) WHERE \"schema\" = $2 AND \"type\" = 'table'",
                        {table, part.empty() ? "main" : part});
    return reader->Next();
}

std::vector<TSqlColumnInfo> TSqliteConnection::GetColumns(std::string_view part, std::string_view table) {
    std::vector<TSqlColumnInfo> columns;
    auto reader = Query("SELECT \"name\", \"type\", \"notnull\", \"pk\" FROM pragma_table_info($1, $2) "
                        "ORDER BY \"cid\"",
                        {table, part.empty() ? "main" : part});
    while (reader->Next())
        // A primary key column never holds NULL, though SQLite reports it as nullable.
        columns.push_back(
            {reader->GetText(0), reader->GetText(1), reader->GetInt64(2) == 0 && reader->GetInt64(3) == 0});
    return columns;
}

std::vector<TSqlIndexInfo> TSqliteConnection::GetIndexes(std::string_view part, std::string_view table) {
    std::vector<TSqlIndexInfo> indexes;
    auto reader = Query("SELECT l.\"name\", l.\"unique\", i.\"name\" "
                        "FROM pragma_index_list($1, $2) AS l, pragma_index_info(l.\"name\", $2) AS i "
                        "WHERE l.\"origin\" = 'c' ORDER BY l.\"name\", i.\"seqno\"",
                        {table, part.empty() ? "main" : part});
    while (reader->Next()) {
        std::string name = reader->GetText(0);
        if (indexes.empty() || indexes.back().Name != name)
            indexes.push_back({std::move(name), {}, reader->GetInt64(1) != 0});
        indexes.back().Columns.push_back(reader->GetText(2));
    }
    return indexes;
}

std::vector<TSqlForeignKeyInfo> TSqliteConnection::GetForeignKeys(std::string_view part,
                                                                  std::string_view table) {
    std::vector<TSqlForeignKeyInfo> keys;
    auto reader = Query("SELECT \"id\", \"table\", \"from\", \"to\", \"on_delete\" "
                        "FROM pragma_foreign_key_list($1, $2) ORDER BY \"id\", \"seq\"",
                        {table, part.empty() ? "main" : part});
    int64_t current = -1;
    while (reader->Next()) {
        if (keys.empty() || reader->GetInt64(0) != current) {
            current = reader->GetInt64(0);
            keys.push_back({});
            keys.back().ReferencedTable = reader->GetText(1);
            keys.back().OnDelete = reader->GetText(4);
        }
        keys.back().Columns.push_back(reader->GetText(2));
        keys.back().ReferencedColumns.push_back(reader->GetText(3));
    }
    return keys;
}

} // namespace kord
