#pragma once
// The bare side of the comparisons: a plain program on the same driver (the SQLite library, libpq)
// that writes and reads the rows the project's benchmarks write and read, with nothing of the
// project's layers in between. Failures raise std::runtime_error.
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

struct sqlite3;
struct sqlite3_stmt;
struct pg_conn;
struct pg_result;

namespace kord::bench {

// One parameter or column as the bare programs pass it: an integer, a double, a text or NULL.
struct TBareValue {
    enum TKind : uint8_t {
        bvNull,
        bvInteger,
        bvDouble,
        bvText
    } Kind = bvNull;
    int64_t Integer = 0;
    double Double = 0;
    std::string Text;

    TBareValue() = default;
    TBareValue(int64_t value) : Kind(bvInteger), Integer(value) {}
    TBareValue(int value) : Kind(bvInteger), Integer(value) {}
    TBareValue(double value) : Kind(bvDouble), Double(value) {}
    TBareValue(std::string value) : Kind(bvText), Text(std::move(value)) {}
};

// A SQLite file opened as the project opens it (WAL, foreign keys on, no lock around each call).
class TBareSqlite {
public:
    explicit TBareSqlite(const std::string& path);
    ~TBareSqlite();
    TBareSqlite(const TBareSqlite&) = delete;
    TBareSqlite& operator=(const TBareSqlite&) = delete;

    void Execute(const std::string& sql);
    sqlite3_stmt* Prepare(const std::string& sql);
    // Binds the values, runs the statement to its end and resets it.
    void Run(sqlite3_stmt* statement, const std::vector<TBareValue>& values);
    // The same for a query: reads every column of every row as its type gives it; answers the rows.
    int Read(sqlite3_stmt* statement, const std::vector<TBareValue>& values);
    sqlite3* Handle() const { return FDb; }

private:
    void Bind(sqlite3_stmt* statement, const std::vector<TBareValue>& values);

    sqlite3* FDb = nullptr;
    std::vector<sqlite3_stmt*> FStatements;
};

// A libpq connection.
class TBarePg {
public:
    explicit TBarePg(const std::string& connectionString);
    ~TBarePg();
    TBarePg(const TBarePg&) = delete;
    TBarePg& operator=(const TBarePg&) = delete;

    void Execute(const std::string& sql);
    // Prepares `sql` under `name` once.
    void Prepare(const std::string& name, const std::string& sql, int parameters);
    // Runs a prepared statement with text parameters (null pointers are NULL).
    void Run(const std::string& name, const std::vector<const char*>& values);
    // Runs a prepared query and reads every value of its result, in binary form; answers the rows.
    int Read(const std::string& name, const std::vector<const char*>& values);
    // The whole result of a query, in text form; the caller PQclears it.
    pg_result* Query(const std::string& sql);
    // The whole result of a query in binary form (values as TBarePgValue decodes them); the caller
    // PQclears it.
    pg_result* QueryBinary(const std::string& sql);
    // The same for a prepared statement with text parameters (null pointers are NULL).
    pg_result* ReadBinary(const std::string& name, const std::vector<const char*>& values);
    pg_conn* Handle() const { return FConnection; }
    // COPY ... FROM STDIN: BeginCopy sends the statement, PutCopy lines in text form, EndCopy ends it
    // and raises its failure.
    void BeginCopy(const std::string& sql);
    void PutCopy(const std::string& lines);
    void EndCopy();
    // Prepares `sql` under `name` with the parameter types the server infers; answers them (type oids).
    std::vector<unsigned> PrepareTyped(const std::string& name, const std::string& sql, int parameters);

private:
    pg_conn* FConnection = nullptr;
};

// A value of a result in binary form, by the type of its column (network byte order).
struct TBarePgValue {
    static int64_t Integer(const char* bytes, int length); // int2, int4, int8 or bool
    static double Double(const char* bytes, int length);   // float4 or float8
    // Any column, as the bare programs keep it (texts and bytes as their bytes).
    static TBareValue Of(pg_result* result, int row, int column);
};

// One notice as a program on libpq alone has it: a writer's UPDATE of one row and its NOTIFY committed
// in one round trip, a listener that waits on its socket for the notice and then reads the row. Both
// connections are opened, and the table made, when it is constructed.
class TBarePgNotice {
public:
    TBarePgNotice(const std::string& connectionString, const std::string& table);
    // Seconds from the change's start until the listener has read the new number.
    double Round(int32_t number);

private:
    TBarePg FWriter;
    TBarePg FListener;
};

// Binary parameters of one prepared statement, each encoded as the server's type for its place asks
// (integers of 2, 4 or 8 bytes, Booleans, doubles, texts), network byte order.
class TBarePgParams {
public:
    explicit TBarePgParams(std::vector<unsigned> types) : FTypes(std::move(types)) {}
    void Clear();
    void Add(int64_t value);
    void Add(double value);
    void Add(std::string_view text);
    void AddNull();
    bool IsFull() const { return FEnds.size() == FTypes.size(); }
    int GetCount() const { return static_cast<int>(FEnds.size()); }
    // Valid until the next Add or Clear.
    const char* const* Values();
    const int* Lengths() const { return FLengths.data(); }
    const int* Formats() const { return FFormats.data(); }

private:
    unsigned NextType() const;
    void Close();

    std::vector<unsigned> FTypes;
    std::string FBytes;
    std::vector<size_t> FEnds;
    std::vector<int> FLengths, FFormats;
    std::vector<bool> FNulls;
    std::vector<const char*> FValues;
};

// Statements sent in pipeline mode without waiting for each: a sync after every `chunk` statements,
// the results of a chunk read once the next one is on its way. An error raises.
class TBarePgPipeline {
public:
    explicit TBarePgPipeline(TBarePg& connection, int chunk = 64);
    ~TBarePgPipeline();
    TBarePgPipeline(const TBarePgPipeline&) = delete;
    TBarePgPipeline& operator=(const TBarePgPipeline&) = delete;

    void Send(const std::string& sql);
    void Send(const std::string& name, TBarePgParams& params);
    // Waits for every result and leaves pipeline mode.
    void Finish();

private:
    void Sent();
    void ReadChunk();

    pg_conn* FConnection;
    int FChunk;
    int FInChunk = 0;
    int FPendingSyncs = 0;
    bool FActive = false;
};

// A table of the event table's columns and indexes ("BareEvent"), made through a bare connection of its
// own, and a bare program's batched insert into it: multi-row INSERTs of RowsPerStatement rows with
// their values bound, one transaction per Insert (PostgreSQL: BEGIN, the INSERTs in binary form and COMMIT
// in one pipeline).
class TBareEventTable {
public:
    static constexpr int RowsPerStatement = 100;
    struct TRow {
        double DateTime = 0;
        int64_t Device = 0, Message = 0, Sender = 0; // 0: none
        std::string CardCode, Comment;
    };

    // connectionString: "sqlite:" and a path, or a libpq one.
    explicit TBareEventTable(const std::string& connectionString);
    ~TBareEventTable();
    TBareEventTable(const TBareEventTable&) = delete;
    TBareEventTable& operator=(const TBareEventTable&) = delete;

    void Insert(const std::vector<TRow>& rows);

private:
    std::unique_ptr<TBareSqlite> FSqlite;
    std::unique_ptr<TBarePg> FPg;
    std::vector<sqlite3_stmt*> FSqliteInserts; // by row count - 1, made when first needed
    std::vector<std::unique_ptr<TBarePgParams>> FPgInserts;
};

} // namespace kord::bench
