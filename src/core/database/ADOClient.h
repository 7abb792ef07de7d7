#pragma once
// The way to the system's database: a SQL connection (SQLite or PostgreSQL, from the data source) and
// the storage over it.
#include "core/database/OBClient.h"

#include <memory>

namespace kord {

class TClientProcessHeartbeat;
class TSqlConnection;
class TOBADOStorage;

class TADOClient : public TClientAbstract {
public:
    explicit TADOClient(std::string dataSource);
    ~TADOClient() override;

    TOBStorage* Connect(const std::string& userName, const std::string& password) override;
    void Disconnect() override;

    // Opens the connection (closing an earlier one); nothing in offline mode.
    void EstablishConnection();
    // This program's row of the connection table; none when the program gave no application name.
    TClientProcessHeartbeat* GetHeartbeat() const { return FHeartbeat.get(); }

private:
    std::string FConnectionString;
    std::unique_ptr<TSqlConnection> FConnection;
    std::unique_ptr<TOBADOStorage> FStorage;
    std::unique_ptr<TClientProcessHeartbeat> FHeartbeat;
};

} // namespace kord
