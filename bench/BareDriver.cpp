/*
 * Drives SQLite and PostgreSQL straight through their C libraries, turning a failed status into an
 * exception that carries the library's own message. On the PostgreSQL side, PrepareTyped asks the
 * server for parameter types, TBarePgParams encodes values to them, and TBarePgPipeline sends the
 * statements in chunks and later collects their results; TBarePgValue does the reverse decoding
 * for binary results. TBareEventTable sits on top: it picks one of the two databases from its
 * connection string, creates its table there and inserts rows in batches through statements cached
 * by batch size. A TBarePg connection is shared by whatever uses it, so the synchronous calls have
 * to be finished before a pipeline is opened on it.
 */
#include "BareDriver.h"

#include <libpq-fe.h>
#include <sqlite3.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <poll.h>
#include <stdexcept>

namespace kord::bench {

TBareSqlite::TBareSqlite(const std::string& path) {
    // Without SQLITE_OPEN_CREATE a missing file is an error rather than a new database. NOMUTEX
    // leaves the connection unlocked, so two threads must not use it at the same time.
    if (sqlite3_open_v2(path.c_str(), &FDb, SQLITE_OPEN_READWRITE | SQLITE_OPEN_NOMUTEX, nullptr) !=
        SQLITE_OK)
        throw std::runtime_error("cannot open " + path);
    // The project's own connections wait for a lock the same way.
    sqlite3_busy_timeout(FDb, 10000);
    Execute("PRAGMA journal_mode=WAL");
    // SQLite keeps this setting per connection, unlike the WAL mode, which stays with the file, so
    // it has to be set at each open.
    Execute("PRAGMA foreign_keys=ON");
}

TBareSqlite::~TBareSqlite() {
    // Statements go before the connection: sqlite3_close_v2 would otherwise keep the database open
    // until the last of them is finalized.
    for (sqlite3_stmt* statement : FStatements)
        sqlite3_finalize(statement);
    sqlite3_close_v2(FDb);
}

void TBareSqlite::Execute(const std::string& sql) {
    char* error = nullptr;
    if (sqlite3_exec(FDb, sql.c_str(), nullptr, nullptr, &error) != SQLITE_OK) {
        // The message is copied first because sqlite3_free releases the buffer it lives in.
        const std::string text = error ? error : "error";
        sqlite3_free(error);
        throw std::runtime_error(text);
    }
}

// The returned statement stays owned by this object, which finalizes it in the destructor; callers
// must not finalize it and must not use it after the object is gone.
sqlite3_stmt* TBareSqlite::Prepare(const std::string& sql) {
    sqlite3_stmt* statement = nullptr;
    if (sqlite3_prepare_v3(FDb, sql.c_str(), -1, SQLITE_PREPARE_PERSISTENT, &statement, nullptr) != SQLITE_OK)
        throw std::runtime_error(sqlite3_errmsg(FDb));
    FStatements.push_back(statement);
    return statement;
}

// Parameters are numbered from 1 in SQLite, so values[0] goes to slot 1. Bindings survive
// sqlite3_reset, so a call should give a value for every parameter: a slot left out keeps what an
// earlier call bound to it.
void TBareSqlite::Bind(sqlite3_stmt* statement, const std::vector<TBareValue>& values) {
    for (size_t i = 0; i < values.size(); ++i) {
        const int slot = static_cast<int>(i) + 1;
        const TBareValue& value = values[i];
        switch (value.Kind) {
        case TBareValue::bvNull:
            sqlite3_bind_null(statement, slot);
            break;
        case TBareValue::bvInteger:
            sqlite3_bind_int64(statement, slot, value.Integer);
            break;
        case TBareValue::bvDouble:
            sqlite3_bind_double(statement, slot, value.Double);
            break;
        case TBareValue::bvText:
            // SQLITE_STATIC makes SQLite keep the pointer instead of copying the text. That holds
            // here because Run and Read step the statement while the caller's values are still
            // alive.
            sqlite3_bind_text(statement, slot, value.Text.data(), static_cast<int>(value.Text.size()),
                              SQLITE_STATIC);
            break;
        }
    }
}

// Takes a single step, which completes a statement that gives no rows. A statement that does give
// one is accepted too, and its row is dropped by the reset.
void TBareSqlite::Run(sqlite3_stmt* statement, const std::vector<TBareValue>& values) {
    Bind(statement, values);
    const int code = sqlite3_step(statement);
    // The reset comes before the check so that a failed statement also lets go of its locks and
    // can be bound again; the connection's error message survives it.
    sqlite3_reset(statement);
    if (code != SQLITE_DONE && code != SQLITE_ROW) throw std::runtime_error(sqlite3_errmsg(FDb));
}

int TBareSqlite::Read(sqlite3_stmt* statement, const std::vector<TBareValue>& values) {
    Bind(statement, values);
    int rows = 0;
    int code = SQLITE_ROW;
    // The library's calls are opaque to the compiler: none of the reads is left out.
    while ((code = sqlite3_step(statement)) == SQLITE_ROW) {
        ++rows;
        for (int column = 0; column < sqlite3_column_count(statement); ++column)
            switch (sqlite3_column_type(statement, column)) {
            case SQLITE_INTEGER:
                sqlite3_column_int64(statement, column);
                break;
            case SQLITE_FLOAT:
                sqlite3_column_double(statement, column);
                break;
            case SQLITE_TEXT:
                sqlite3_column_text(statement, column);
                sqlite3_column_bytes(statement, column);
                break;
            default:
                break;
            }
    }
    sqlite3_reset(statement);
    // The loop ends on any code but SQLITE_ROW, so a failure halfway through the rows shows up
    // here and not as a short count.
    if (code != SQLITE_DONE) throw std::runtime_error(sqlite3_errmsg(FDb));
    return rows;
}

TBarePg::TBarePg(const std::string& connectionString) : FConnection(PQconnectdb(connectionString.c_str())) {
    // PQconnectdb hands back an object even when connecting fails. It must be finished here, after
    // its message is copied, because the destructor does not run for a constructor that throws.
    if (PQstatus(FConnection) != CONNECTION_OK) {
        const std::string text = PQerrorMessage(FConnection);
        PQfinish(FConnection);
        throw std::runtime_error(text);
    }
}

TBarePg::~TBarePg() {
    PQfinish(FConnection);
}

namespace {

// Takes over the result and frees it on both paths. The error text belongs to the connection, so
// it can still be read after PQclear. Tuples count as success because Run is also used for
// statements that select; a COPY status does not, which is why BeginCopy tests its own.
void Check(PGconn* connection, PGresult* result) {
    const ExecStatusType status = PQresultStatus(result);
    PQclear(result);
    if (status != PGRES_COMMAND_OK && status != PGRES_TUPLES_OK)
        throw std::runtime_error(PQerrorMessage(connection));
}

} // namespace

void TBarePg::Execute(const std::string& sql) {
    Check(FConnection, PQexec(FConnection, sql.c_str()));
}

void TBarePg::Prepare(const std::string& name, const std::string& sql, int parameters) {
    Check(FConnection, PQprepare(FConnection, name.c_str(), sql.c_str(), parameters, nullptr));
}

// With neither lengths nor formats passed, libpq reads each value as zero-terminated text.
void TBarePg::Run(const std::string& name, const std::vector<const char*>& values) {
    Check(FConnection, PQexecPrepared(FConnection, name.c_str(), static_cast<int>(values.size()),
                                      values.data(), nullptr, nullptr, 0));
}

int TBarePg::Read(const std::string& name, const std::vector<const char*>& values) {
    PGresult* result = ReadBinary(name, values);
    const int rows = PQntuples(result);
    for (int row = 0; row < rows; ++row)
        for (int column = 0; column < PQnfields(result); ++column)
            if (!PQgetisnull(result, row, column)) PQgetvalue(result, row, column);
    PQclear(result);
    return rows;
}

// Costs a second round trip after the prepare, to learn which types the server chose for the
// parameters. TBarePgParams needs them, since a binary value must have exactly the width of its
// type.
std::vector<unsigned> TBarePg::PrepareTyped(const std::string& name, const std::string& sql, int parameters) {
    Prepare(name, sql, parameters);
    PGresult* described = PQdescribePrepared(FConnection, name.c_str());
    if (PQresultStatus(described) != PGRES_COMMAND_OK) {
        PQclear(described);
        throw std::runtime_error(PQerrorMessage(FConnection));
    }
    std::vector<unsigned> types(PQnparams(described));
    for (size_t i = 0; i < types.size(); ++i)
        types[i] = PQparamtype(described, static_cast<int>(i));
    PQclear(described);
    return types;
}

// Accepts only statements that produce a row set, even an empty one; a plain UPDATE raises
// although the server has carried it out. On failure the result is freed here, so the caller owns
// one only after a normal return.
pg_result* TBarePg::Query(const std::string& sql) {
    PGresult* result = PQexec(FConnection, sql.c_str());
    if (PQresultStatus(result) != PGRES_TUPLES_OK) {
        PQclear(result);
        throw std::runtime_error(PQerrorMessage(FConnection));
    }
    return result;
}

pg_result* TBarePg::QueryBinary(const std::string& sql) {
    // PQexec can ask for text results only; PQexecParams, here with no parameters, takes the final
    // 1 that requests binary ones.
    PGresult* result = PQexecParams(FConnection, sql.c_str(), 0, nullptr, nullptr, nullptr, nullptr, 1);
    if (PQresultStatus(result) != PGRES_TUPLES_OK) {
        PQclear(result);
        throw std::runtime_error(PQerrorMessage(FConnection));
    }
    return result;
}

pg_result* TBarePg::ReadBinary(const std::string& name, const std::vector<const char*>& values) {
    PGresult* result = PQexecPrepared(FConnection, name.c_str(), static_cast<int>(values.size()),
                                      values.data(), nullptr, nullptr, 1);
    if (PQresultStatus(result) != PGRES_TUPLES_OK) {
        PQclear(result);
        throw std::runtime_error(PQerrorMessage(FConnection));
    }
    return result;
}

// On success the connection is left in copy mode, where it takes no other statement until EndCopy
// has run.
void TBarePg::BeginCopy(const std::string& sql) {
    PGresult* started = PQexec(FConnection, sql.c_str());
    const bool copying = PQresultStatus(started) == PGRES_COPY_IN;
    PQclear(started);
    if (!copying) throw std::runtime_error(PQerrorMessage(FConnection));
}

void TBarePg::PutCopy(const std::string& lines) {
    if (PQputCopyData(FConnection, lines.data(), static_cast<int>(lines.size())) != 1)
        throw std::runtime_error(PQerrorMessage(FConnection));
}

void TBarePg::EndCopy() {
    if (PQputCopyEnd(FConnection, nullptr) != 1) throw std::runtime_error(PQerrorMessage(FConnection));
    // A bad row is reported by the server only after the copy ends. The results are read until
    // null even after a failure, because libpq accepts no new command before that.
    bool failed = false;
    while (PGresult* result = PQgetResult(FConnection)) {
        failed |= PQresultStatus(result) != PGRES_COMMAND_OK;
        PQclear(result);
    }
    if (failed) throw std::runtime_error(PQerrorMessage(FConnection));
}

namespace {

// Type oids of the server's catalogue.
constexpr unsigned BareBoolOid = 16, BareInt8Oid = 20, BareInt2Oid = 21, BareInt4Oid = 23,
                   BareFloat8Oid = 701;

// T must be unsigned, so that the shifts bring in no sign bits. The highest byte goes first
// whatever the machine's own order: 258 as uint32_t is shifted by 24, 16, 8 and 0 and gives the
// bytes 0, 0, 1, 2.
template <class T>
void AppendBigEndian(std::string& bytes, T value) {
    unsigned char out[sizeof(T)];
    for (size_t i = 0; i < sizeof(T); ++i)
        out[i] = static_cast<unsigned char>(value >> (8 * (sizeof(T) - 1 - i)));
    bytes.append(reinterpret_cast<const char*>(out), sizeof(T));
}

// The inverse of AppendBigEndian: 0, 0, 1, 2 gives 1 and then 1 * 256 + 2 = 258. Each byte passes
// through unsigned char because a plain char of 0xFF may be -1 and would set all the higher bits.
template <class T>
T FromBigEndian(const char* bytes) {
    T value = 0;
    for (size_t i = 0; i < sizeof(T); ++i)
        value = static_cast<T>(value << 8 | static_cast<unsigned char>(bytes[i]));
    return value;
}

} // namespace

int64_t TBarePgValue::Integer(const char* bytes, int length) {
    switch (length) {
    case 1:
        return bytes[0] != 0;
    case 2:
        // Going through the signed type of the same width restores the sign before widening: bytes
        // FF FE are 65534 unsigned, -2 as int16_t, and so -2 as int64_t. Without it negative
        // numbers would come out as large positive ones.
        return static_cast<int16_t>(FromBigEndian<uint16_t>(bytes));
    case 4:
        return static_cast<int32_t>(FromBigEndian<uint32_t>(bytes));
    case 8:
        return static_cast<int64_t>(FromBigEndian<uint64_t>(bytes));
    default:
        throw std::runtime_error("an integer of " + std::to_string(length) + " bytes");
    }
}

// The byte order is settled on an integer of the same size, and memcpy then moves the bit pattern
// into the floating-point value; a cast would convert the number instead.
double TBarePgValue::Double(const char* bytes, int length) {
    if (length == 4) {
        const uint32_t bits = FromBigEndian<uint32_t>(bytes);
        float value = 0;
        std::memcpy(&value, &bits, sizeof value);
        return value;
    }
    if (length != 8) throw std::runtime_error("a double of " + std::to_string(length) + " bytes");
    const uint64_t bits = FromBigEndian<uint64_t>(bytes);
    double value = 0;
    std::memcpy(&value, &bits, sizeof value);
    return value;
}

TBareValue TBarePgValue::Of(pg_result* result, int row, int column) {
    // NULL is tested first because PQgetvalue gives an empty string for it, which could not be
    // told from an empty text.
    if (PQgetisnull(result, row, column)) return {};
    const char* bytes = PQgetvalue(result, row, column);
    const int length = PQgetlength(result, row, column);
    switch (PQftype(result, column)) {
    case BareBoolOid:
    case BareInt8Oid:
    case BareInt2Oid:
    case BareInt4Oid:
        return Integer(bytes, length);
    case 700: // float4
    case BareFloat8Oid:
        return Double(bytes, length);
    default:
        // The length is passed explicitly since binary data may hold zero bytes. Types without a
        // case above also end here, as the raw bytes the server sent.
        return std::string(bytes, static_cast<size_t>(length));
    }
}

// The table must not exist yet. Its name doubles as the channel and should be lower case: LISTEN
// folds an unquoted name to lower case, while pg_notify takes the quoted string as it stands, so a
// capital letter would make the two differ.
TBarePgNotice::TBarePgNotice(const std::string& connectionString, const std::string& table)
    : FWriter(connectionString), FListener(connectionString) {
    FWriter.Execute("CREATE TABLE " + table + " (\"Id\" integer PRIMARY KEY, \"Number\" integer)");
    FWriter.Execute("INSERT INTO " + table + " VALUES (1, 0)");
    // PostgreSQL runs an UPDATE inside WITH even though the SELECT does not refer to it. Being one
    // statement it is also one transaction, so the notice goes out when the new number is
    // committed and visible to the listener.
    FWriter.Prepare("change",
                    "WITH \"Changed\" AS (UPDATE " + table +
                        " SET \"Number\" = $1 WHERE \"Id\" = 1) SELECT pg_notify('" + table + "', '')",
                    1);
    // Listening starts before any Round can change the row, so the first notice is not missed.
    FListener.Execute("LISTEN " + table);
    FListener.Prepare("read", "SELECT \"Number\" FROM " + table + " WHERE \"Id\" = 1", 0);
}

double TBarePgNotice::Round(int32_t number) {
    const std::string text = std::to_string(number);
    const auto start = std::chrono::steady_clock::now();
    FWriter.Run("change", {text.c_str()});
    PGconn* listener = FListener.Handle();
    for (;;) {
        // PQnotifies looks only at input libpq has already taken in, so the socket is read first.
        // Testing before poll matters as well: a notice already in libpq's buffer would not make
        // the socket readable again.
        PQconsumeInput(listener);
        if (PGnotify* notice = PQnotifies(listener)) {
            PQfreemem(notice);
            break;
        }
        pollfd wait = {PQsocket(listener), POLLIN, 0};
        // The five seconds apply to each wait, not to the whole round. A wake-up may bring bytes
        // that are no complete notice, hence the loop; a timeout and a failed poll both raise.
        if (poll(&wait, 1, 5000) <= 0) throw std::runtime_error("The bare notice did not come");
    }
    PGresult* row = FListener.ReadBinary("read", {});
    // Proves that the row read is the one just written, provided the caller passes a number other
    // than the one already stored, which is 0 at first.
    const bool seen = PQntuples(row) == 1 && TBarePgValue::Of(row, 0, 0).Integer == number;
    PQclear(row);
    if (!seen) throw std::runtime_error("The bare listener read another value");
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// Drops the values but keeps the types, so the same object can be filled again for the next run of
// its statement.
void TBarePgParams::Clear() {
    FBytes.clear();
    FEnds.clear();
    FLengths.clear();
    FFormats.clear();
    FNulls.clear();
}

unsigned TBarePgParams::NextType() const {
    if (IsFull()) throw std::runtime_error("more parameters than the statement has");
    // The number of parameters closed so far is also the index of the one being added, so values
    // must be added in the statement's order.
    return FTypes[FEnds.size()];
}

// Ends the parameter whose bytes were just appended. An int4 followed by the text "ab" gives ends
// 4 and 6 and lengths 4 and 2. The length is worked out before the new end is pushed, as it needs
// the previous one.
void TBarePgParams::Close() {
    FLengths.push_back(static_cast<int>(FBytes.size() - (FEnds.empty() ? 0 : FEnds.back())));
    FEnds.push_back(FBytes.size());
    FFormats.push_back(1);
    FNulls.push_back(false);
}

void TBarePgParams::AddNull() {
    // Called for its check alone, so that a NULL too many raises like any other value; no bytes
    // are added and the length becomes 0.
    NextType();
    Close();
    FNulls.back() = true;
}

// The parameter's type, not the C++ type, decides the width. The narrowing casts keep only the low
// bytes, so the value has to fit: an int2 parameter takes -32768 to 32767.
void TBarePgParams::Add(int64_t value) {
    switch (NextType()) {
    case BareInt8Oid:
        AppendBigEndian(FBytes, static_cast<uint64_t>(value));
        break;
    case BareInt4Oid:
        AppendBigEndian(FBytes, static_cast<uint32_t>(value));
        break;
    case BareInt2Oid:
        AppendBigEndian(FBytes, static_cast<uint16_t>(value));
        break;
    case BareBoolOid:
        FBytes.push_back(value ? 1 : 0);
        break;
    case BareFloat8Oid:
        // The other overload closes the parameter itself, so this returns without reaching Close
        // below, which would add a second, empty one.
        Add(static_cast<double>(value));
        return;
    default:
        throw std::runtime_error("an integer for a parameter of type " + std::to_string(NextType()));
    }
    Close();
}

void TBarePgParams::Add(double value) {
    if (NextType() != BareFloat8Oid)
        throw std::runtime_error("a double for a parameter of type " + std::to_string(NextType()));
    uint64_t bits = 0;
    std::memcpy(&bits, &value, sizeof bits);
    AppendBigEndian(FBytes, bits);
    Close();
}

void TBarePgParams::Add(std::string_view text) {
    NextType(); // text and varchar alike: the bytes themselves
    FBytes.append(text);
    Close();
}

// Pointers are built at the last moment because FBytes may move as it grows. With ends 4, 4 and 6
// and the second value NULL, the result is offset 0, null and offset 4. An empty text gets a real
// pointer with length 0, which keeps it distinct from NULL.
const char* const* TBarePgParams::Values() {
    FValues.clear();
    size_t begin = 0;
    for (size_t i = 0; i < FEnds.size(); ++i) {
        FValues.push_back(FNulls[i] ? nullptr : FBytes.data() + begin);
        begin = FEnds[i];
    }
    return FValues.data();
}

// From here until Finish the connection belongs to the pipeline; synchronous calls such as PQexec
// fail in this mode.
TBarePgPipeline::TBarePgPipeline(TBarePg& connection, int chunk)
    : FConnection(connection.Handle()), FChunk(chunk) {
    if (PQenterPipelineMode(FConnection) != 1) throw std::runtime_error(PQerrorMessage(FConnection));
    FActive = true;
}

TBarePgPipeline::~TBarePgPipeline() {
    if (!FActive) return;
    // An exception must not leave a destructor, so errors found here are dropped. Callers that
    // need to know about them call Finish themselves.
    try {
        Finish();
    } catch (...) {}
}

void TBarePgPipeline::Send(const std::string& sql) {
    // Pipeline mode refuses PQsendQuery, so even a statement without parameters goes through the
    // extended protocol.
    if (PQsendQueryParams(FConnection, sql.c_str(), 0, nullptr, nullptr, nullptr, nullptr, 0) != 1)
        throw std::runtime_error(PQerrorMessage(FConnection));
    Sent();
}

// libpq copies the values into its own output buffer during the call, so the caller may clear and
// refill params as soon as this returns.
void TBarePgPipeline::Send(const std::string& name, TBarePgParams& params) {
    if (PQsendQueryPrepared(FConnection, name.c_str(), params.GetCount(), params.Values(), params.Lengths(),
                            params.Formats(), 0) != 1)
        throw std::runtime_error(PQerrorMessage(FConnection));
    Sent();
}

// With a chunk of 64, the 64th statement sends the first sync and nothing is read; the 128th sends
// the second, which makes two pending, and the first chunk is read. This bounds the results left
// unread, and an error surfaces in a later Send or in Finish, not at the statement that caused it.
void TBarePgPipeline::Sent() {
    if (++FInChunk < FChunk) return;
    if (PQpipelineSync(FConnection) != 1) throw std::runtime_error(PQerrorMessage(FConnection));
    FInChunk = 0;
    // One chunk stays on its way while the one before is read.
    if (++FPendingSyncs > 1) ReadChunk();
}

// Reads up to and including one sync mark. At least one sync must be pending, or PQgetResult would
// keep returning null and the loop would not end.
void TBarePgPipeline::ReadChunk() {
    std::string error;
    for (;;) {
        PGresult* result = PQgetResult(FConnection);
        if (!result) {
            // The end of one statement's results; a lost connection has no more to give.
            if (PQstatus(FConnection) == CONNECTION_BAD)
                throw std::runtime_error(PQerrorMessage(FConnection));
            continue;
        }
        const ExecStatusType status = PQresultStatus(result);
        // Only the first message is kept: after an error the server skips the statements up to the
        // sync, and their aborted results merely follow from it. Reading goes on regardless, so
        // that the next call starts at the next chunk.
        if ((status == PGRES_FATAL_ERROR || status == PGRES_PIPELINE_ABORTED) && error.empty())
            error = PQresultErrorMessage(result);
        PQclear(result);
        if (status == PGRES_PIPELINE_SYNC) break;
    }
    --FPendingSyncs;
    if (!error.empty()) throw std::runtime_error(error);
}

void TBarePgPipeline::Finish() {
    if (!FActive) return;
    // Cleared before anything can throw, so that the destructor does not run the shutdown a second
    // time after a failed Finish.
    FActive = false;
    // Statements after the last sync need one of their own, and a pipeline with nothing pending
    // gets one to wait for. For 130 statements in chunks of 64, two remain after the second sync,
    // so a third is sent and two chunks are left to read; for exactly 64 no further sync is sent.
    if (FInChunk > 0 || FPendingSyncs == 0) {
        if (PQpipelineSync(FConnection) != 1) throw std::runtime_error(PQerrorMessage(FConnection));
        ++FPendingSyncs;
        FInChunk = 0;
    }
    // A statement's error is held back while the remaining chunks are read, because
    // PQexitPipelineMode refuses to leave with results outstanding. The first error is the one
    // raised.
    std::string error;
    while (FPendingSyncs > 0)
        try {
            ReadChunk();
        } catch (const std::exception& e) {
            if (error.empty()) error = e.what();
        }
    if (PQexitPipelineMode(FConnection) != 1 && error.empty()) error = PQerrorMessage(FConnection);
    if (!error.empty()) throw std::runtime_error(error);
}

namespace {

constexpr int BareEventColumns = 8;

// Numbers run on across the rows: row 1, column 1 is 1 * 8 + 1 = $9, and 100 rows end at $800. The
// ascending order matters for SQLite, which treats $9 as a name and numbers parameters by first
// appearance, so slot and number agree. The column list must keep as many names as
// BareEventColumns.
std::string BareEventInsert(int rows) {
    std::string text = "INSERT INTO \"BareEvent\" (\"Name\", \"DateTime\", \"Comment\", \"Device\", \"Msg\", "
                       "\"CardCode\", \"CardHolder\", \"Sender\") VALUES ";
    for (int row = 0; row < rows; ++row) {
        text += row ? ", (" : "(";
        for (int column = 1; column <= BareEventColumns; ++column)
            text += (column > 1 ? ", $" : "$") + std::to_string(row * BareEventColumns + column);
        text += ")";
    }
    return text;
}

} // namespace

TBareEventTable::TBareEventTable(const std::string& connectionString) {
    const std::string sqlitePrefix = "sqlite:";
    // True unless the string starts with the prefix; "sqlite:/tmp/a.db" opens "/tmp/a.db". Exactly
    // one of FPg and FSqlite is set from here on, and Insert chooses its path by that.
    const bool pg = connectionString.rfind(sqlitePrefix, 0) != 0;
    if (pg)
        FPg = std::make_unique<TBarePg>(connectionString);
    else
        FSqlite = std::make_unique<TBareSqlite>(connectionString.substr(sqlitePrefix.size()));
    const auto execute = [&](const std::string& sql) { pg ? FPg->Execute(sql) : FSqlite->Execute(sql); };
    // The SQLite type must be exactly INTEGER: only then is the primary key the row's own id and
    // filled in by itself, as the identity does in PostgreSQL. An existing table makes this raise.
    execute(std::string("CREATE TABLE \"BareEvent\" (\"ObjectId\" ") +
            (pg ? "bigint GENERATED ALWAYS AS IDENTITY" : "INTEGER") +
            " PRIMARY KEY, \"Name\" varchar(255), \"Owner\" bigint, \"Group\" bigint, \"DateTime\" "
            "double precision, \"Comment\" varchar(255), \"Device\" bigint, \"Msg\" bigint, \"Card\" "
            "bigint, \"CardCode\" varchar(255), \"CardHolder\" bigint, \"Sender\" bigint)");
    // The indexes the event table has: a log nobody can search is no baseline.
    execute("CREATE INDEX \"IBareEvent_DateTime\" ON \"BareEvent\" (\"DateTime\")");
    execute("CREATE INDEX \"IBareEvent_Owner\" ON \"BareEvent\" (\"Owner\")");
    execute("CREATE INDEX \"IBareEvent_CardHolder\" ON \"BareEvent\" (\"CardHolder\", \"DateTime\")");
    execute("CREATE INDEX \"IBareEvent_Sender\" ON \"BareEvent\" (\"Sender\", \"DateTime\")");
    FSqliteInserts.resize(RowsPerStatement, nullptr);
    FPgInserts.resize(RowsPerStatement);
}

// The cached SQLite statements need no cleanup here, since FSqlite owns and finalizes them.
TBareEventTable::~TBareEventTable() = default;

// Splits the rows into full batches and one shorter rest: 250 rows become 100, 100 and 50, using
// cache entries 99, 99 and 49. With no rows the transaction is still opened and committed, empty.
void TBareEventTable::Insert(const std::vector<TRow>& rows) {
    if (FPg) {
        // The statements are prepared before the pipeline, which takes no synchronous call.
        for (size_t first = 0; first < rows.size(); first += RowsPerStatement) {
            const int count = static_cast<int>(std::min<size_t>(RowsPerStatement, rows.size() - first));
            // A reference into the cache, so the assignment below fills the entry. Prepared names
            // last as long as the connection, and preparing the same name twice would fail, so
            // each count is prepared once.
            auto& params = FPgInserts[static_cast<size_t>(count - 1)];
            if (!params)
                params = std::make_unique<TBarePgParams>(FPg->PrepareTyped(
                    "bare_event_" + std::to_string(count), BareEventInsert(count), count * BareEventColumns));
        }
        TBarePgPipeline pipeline(*FPg);
        pipeline.Send("BEGIN");
        for (size_t first = 0; first < rows.size(); first += RowsPerStatement) {
            const int count = static_cast<int>(std::min<size_t>(RowsPerStatement, rows.size() - first));
            auto& params = FPgInserts[static_cast<size_t>(count - 1)];
            const std::string name = "bare_event_" + std::to_string(count);
            params->Clear();
            for (size_t i = first; i < first + static_cast<size_t>(count); ++i) {
                const TRow& row = rows[i];
                // The order must follow the column list in BareEventInsert, as the values are
                // matched by position. Name is stored as an empty text and CardHolder as NULL for
                // each row.
                params->Add(std::string_view());
                params->Add(row.DateTime);
                params->Add(std::string_view(row.Comment));
                params->Add(row.Device);
                params->Add(row.Message);
                params->Add(std::string_view(row.CardCode));
                params->AddNull();
                // A zero Sender is stored as NULL, while Device and Message go in unchanged even
                // when zero. The SQLite path below does the same.
                if (row.Sender)
                    params->Add(row.Sender);
                else
                    params->AddNull();
            }
            pipeline.Send(name, *params);
        }
        pipeline.Send("COMMIT");
        // Called explicitly so that a failed statement reaches the caller; the destructor would
        // swallow it.
        pipeline.Finish();
        return;
    }
    // IMMEDIATE takes the write lock at once, so waiting for another writer happens here, under
    // the busy timeout, and not in the middle of the batch.
    FSqlite->Execute("BEGIN IMMEDIATE");
    for (size_t first = 0; first < rows.size(); first += RowsPerStatement) {
        const int count = static_cast<int>(std::min<size_t>(RowsPerStatement, rows.size() - first));
        // Also a reference, so a statement prepared on the next line stays cached for later calls.
        sqlite3_stmt*& insert = FSqliteInserts[static_cast<size_t>(count - 1)];
        if (!insert) insert = FSqlite->Prepare(BareEventInsert(count));
        int slot = 1;
        for (size_t i = first; i < first + static_cast<size_t>(count); ++i) {
            const TRow& row = rows[i];
            sqlite3_bind_text(insert, slot++, "", 0, SQLITE_STATIC);
            sqlite3_bind_double(insert, slot++, row.DateTime);
            // Bound without a copy: the text belongs to the caller's rows, which outlive the step
            // below.
            sqlite3_bind_text(insert, slot++, row.Comment.data(), static_cast<int>(row.Comment.size()),
                              SQLITE_STATIC);
            sqlite3_bind_int64(insert, slot++, row.Device);
            sqlite3_bind_int64(insert, slot++, row.Message);
            sqlite3_bind_text(insert, slot++, row.CardCode.data(), static_cast<int>(row.CardCode.size()),
                              SQLITE_STATIC);
            sqlite3_bind_null(insert, slot++);
            if (row.Sender)
                sqlite3_bind_int64(insert, slot++, row.Sender);
            else
                sqlite3_bind_null(insert, slot++);
        }
        const int code = sqlite3_step(insert);
        // Reset before the check, so the statement is no longer active when ROLLBACK runs and can
        // be used again after a failure.
        sqlite3_reset(insert);
        if (code != SQLITE_DONE) {
            // Copied before the ROLLBACK, which replaces the connection's error message with its
            // own outcome.
            const std::string error = sqlite3_errmsg(FSqlite->Handle());
            FSqlite->Execute("ROLLBACK");
            throw std::runtime_error(error);
        }
    }
    FSqlite->Execute("COMMIT");
}

} // namespace kord::bench
