#include "core/database/ADOClient.h"

#include "core/database/sql/SqlConnection.h"
#include "core/database/storage/OBADOStorage.h"
#include "rtl/Trace.h"

namespace kord {

TADOClient::TADOClient(std::string dataSource) : TClientAbstract(std::move(dataSource)) {}

TADOClient::~TADOClient() {
    Disconnect();
}

void TADOClient::EstablishConnection() {
    if (OfflineMode) return;
    Disconnect();
    FConnectionString = ConnectionStringForDataSource(GetDataSource());
    Trace("Connection String: " + RedactConnectionString(FConnectionString), tlInformation);
    FConnection = OpenSqlConnection(FConnectionString);
}

TOBStorage* TADOClient::Connect(const std::string& userName, const std::string& password) {
    EstablishConnection();
    FStorage = std::make_unique<TOBADOStorage>(*FConnection, FConnectionString, userName, password);
    return FStorage.get();
}

void TADOClient::Disconnect() {
    FStorage.reset();
    FConnection.reset();
}

} // namespace kord
