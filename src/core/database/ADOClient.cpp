/*
 * Builds a chain of connection, storage and heartbeat from a data source. Connect makes them in
 * that order, each from the one before, and hands out the storage as a plain pointer that this
 * client still owns. Disconnect takes the chain down from the other end, and the destructor goes
 * the same way.
 */
#include "core/database/ADOClient.h"

#include "core/database/ClientProcessHeartbeat.h"
#include "core/database/sql/SqlConnection.h"
#include "core/database/storage/OBADOStorage.h"
#include "rtl/HexText.h"
#include "rtl/Trace.h"

#include <cstdio>

namespace kord {

TADOClient::TADOClient(std::string dataSource) : TClientAbstract(std::move(dataSource)) {}

TADOClient::~TADOClient() {
    Disconnect();
}

namespace {

// PostgreSQL shows the program's name with its connections; SQLite has no such thing.
std::string WithApplicationName(const std::string& connectionString, const std::string& name) {
    if (name.empty() || connectionString.starts_with("sqlite:")) return connectionString;
    if (connectionString.find("://") != std::string::npos) {
        return connectionString + (connectionString.find('?') == std::string::npos ? "?" : "&") +
               "application_name=" + PercentEncode(name);
    }
    // In the key=value form the value stands in single quotes, so quotes and backslashes inside it
    // need a backslash: O'Neil becomes 'O\'Neil'.
    std::string quoted = " application_name='";
    for (char c : name) {
        if (c == '\\' || c == '\'') quoted += '\\';
        quoted += c;
    }
    return connectionString + quoted + "'";
}

} // namespace

void TADOClient::EstablishConnection() {
    if (OfflineMode) return;
    Disconnect();
    FConnectionString =
        WithApplicationName(ConnectionStringForDataSource(GetDataSource()), GetDatabaseApplicationName());
    // Traced before opening, so a failed attempt still shows its target; redacted because a
    // connection string can carry a password.
    Trace("Connection String: " + RedactConnectionString(FConnectionString), tlInformation);
    FConnection = OpenSqlConnection(FConnectionString);
}

TOBStorage* TADOClient::Connect(const std::string& userName, const std::string& password) {
    EstablishConnection();
    FStorage = std::make_unique<TOBADOStorage>(*FConnection, FConnectionString, userName, password);
    // Programs that name themselves show in every workstation's list of connected programs.
    if (const std::string application = GetDatabaseApplicationName(); !application.empty())
        FHeartbeat = std::make_unique<TClientProcessHeartbeat>(*FStorage, application);
    return FStorage.get();
}

void TADOClient::Disconnect() {
    // The heartbeat's end joins its thread before the storage goes. Resetting an empty pointer
    // does nothing, so repeated calls are harmless.
    FHeartbeat.reset();
    FStorage.reset();
    FConnection.reset();
}

} // namespace kord
