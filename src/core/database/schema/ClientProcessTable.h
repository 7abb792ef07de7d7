#pragma once
// OBClientProcess: one row for each program connected to the database (the desktop program, the
// controller service, the tools), so that any workstation can see who is connected. A program writes
// its row when it connects, refreshes it on a heartbeat and removes it when it disconnects; a row whose
// heartbeat is older than three of its periods belongs to a program that died and is neither shown
// nor kept. Times are the database server's (days since 1899-12-30), so one clock judges every row.
#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace kord {

class TSqlConnection;
class TMetadata;

// What a program says of itself once, when it connects.
struct TClientProcessIdentity {
    std::string Application;
    std::string Host;
    std::string Address;
    // How the program reaches the database ("TCP/IP", "Unix socket", "Local file").
    std::string Type;
    std::string User;
    int64_t ProcessId = 0;
};

// What a program's heartbeat refreshes.
struct TClientProcessFigures {
    int32_t Connections = 0;
    int64_t IoOperations = 0;
    // Processor time of the whole process, in milliseconds.
    int64_t CpuMilliseconds = 0;
    // Since the program's last statement of its own; none when it has run none.
    std::optional<std::chrono::milliseconds> SinceLastActivity;
};

struct TClientProcessRow {
    int64_t Id = 0;
    TClientProcessIdentity Identity;
    TClientProcessFigures Figures;
    double LoginTime = 0;
    // The last statement's time; 0 when the program has run none but its heartbeat.
    double LastActivity = 0;
};

class TClientProcessTable {
public:
    static constexpr const char* TableName = "OBClientProcess";
    // The column lines of the table, for the metadata's CREATE TABLE.
    static std::string ColumnLines(const TMetadata& metadata);

    explicit TClientProcessTable(TSqlConnection& connection) : FConnection(connection) {}

    // The program's row; answers its id. `period` is the program's heartbeat period.
    int64_t Register(const TClientProcessIdentity& identity, const TClientProcessFigures& figures,
                     std::chrono::milliseconds period);
    // False when the row is gone (purged while the program was stopped): register again.
    bool Beat(int64_t id, const TClientProcessFigures& figures);
    void Remove(int64_t id);
    // Removes the rows whose heartbeat is older than three of their periods.
    void PurgeExpired();
    // The live rows, by application and host.
    std::vector<TClientProcessRow> ReadLive();

private:
    std::string Now() const;
    std::string Expired() const;

    TSqlConnection& FConnection;
};

} // namespace kord
