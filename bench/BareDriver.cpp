#include "BareDriver.h"

#include <libpq-fe.h>
#include <sqlite3.h>

#include <stdexcept>

namespace kord::bench {

TBareSqlite::TBareSqlite(const std::string& path) {
    if (sqlite3_open_v2(path.c_str(), &FDb, SQLITE_OPEN_READWRITE, nullptr) != SQLITE_OK)
        throw std::runtime_error("cannot open " + path);
    Execute("PRAGMA journal_mode=WAL");
    Execute("PRAGMA foreign_keys=ON");
}

TBareSqlite::~TBareSqlite() {
    for (sqlite3_stmt* statement : FStatements)
        sqlite3_finalize(statement);
    sqlite3_close_v2(FDb);
}

void TBareSqlite::Execute(const std::string& sql) {
    char* error = nullptr;
    if (sqlite3_exec(FDb, sql.c_str(), nullptr, nullptr, &error) != SQLITE_OK) {
        const std::string text = error ? error : "error";
        sqlite3_free(error);
        throw std::runtime_error(text);
    }
}

sqlite3_stmt* TBareSqlite::Prepare(const std::string& sql) {
    sqlite3_stmt* statement = nullptr;
    if (sqlite3_prepare_v3(FDb, sql.c_str(), -1, SQLITE_PREPARE_PERSISTENT, &statement, nullptr) != SQLITE_OK)
        throw std::runtime_error(sqlite3_errmsg(FDb));
    FStatements.push_back(statement);
    return statement;
}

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
            sqlite3_bind_text(statement, slot, value.Text.data(), static_cast<int>(value.Text.size()),
                              SQLITE_STATIC);
            break;
        }
    }
}

void TBareSqlite::Run(sqlite3_stmt* statement, const std::vector<TBareValue>& values) {
    Bind(statement, values);
    const int code = sqlite3_step(statement);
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
    if (code != SQLITE_DONE) throw std::runtime_error(sqlite3_errmsg(FDb));
    return rows;
}

TBarePg::TBarePg(const std::string& connectionString) : FConnection(PQconnectdb(connectionString.c_str())) {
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

void TBarePg::Run(const std::string& name, const std::vector<const char*>& values) {
    Check(FConnection, PQexecPrepared(FConnection, name.c_str(), static_cast<int>(values.size()),
                                      values.data(), nullptr, nullptr, 0));
}

int TBarePg::Read(const std::string& name, const std::vector<const char*>& values) {
    PGresult* result = PQexecPrepared(FConnection, name.c_str(), static_cast<int>(values.size()),
                                      values.data(), nullptr, nullptr, 0);
    if (PQresultStatus(result) != PGRES_TUPLES_OK) {
        PQclear(result);
        throw std::runtime_error(PQerrorMessage(FConnection));
    }
    const int rows = PQntuples(result);
    for (int row = 0; row < rows; ++row)
        for (int column = 0; column < PQnfields(result); ++column)
            if (!PQgetisnull(result, row, column)) PQgetvalue(result, row, column);
    PQclear(result);
    return rows;
}

pg_result* TBarePg::Query(const std::string& sql) {
    PGresult* result = PQexec(FConnection, sql.c_str());
    if (PQresultStatus(result) != PGRES_TUPLES_OK) {
        PQclear(result);
        throw std::runtime_error(PQerrorMessage(FConnection));
    }
    return result;
}

} // namespace kord::bench
