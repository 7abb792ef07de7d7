#pragma once
// Keeps this program's row of the connection table (OBClientProcess) while it is connected: written at
// once, refreshed every period on a connection and thread of its own (so it never waits for the
// program's own database work), removed when the heartbeat ends. Each beat also clears away the rows
// of programs that stopped without removing theirs.
#include "core/database/schema/ClientProcessTable.h"

#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

namespace kord {

class TOBADOStorage;
class TSqlConnection;

class TClientProcessHeartbeat {
public:
    static constexpr std::chrono::milliseconds DefaultPeriod{10000};

    // Registers the program under its application name with the storage's user, on a further
    // connection to the storage's database. A failure to register is traced; the beats try again.
    TClientProcessHeartbeat(TOBADOStorage& storage, const std::string& application,
                            std::chrono::milliseconds period = DefaultPeriod);
    // Stops the beats and removes the row.
    ~TClientProcessHeartbeat();
    TClientProcessHeartbeat(const TClientProcessHeartbeat&) = delete;
    TClientProcessHeartbeat& operator=(const TClientProcessHeartbeat&) = delete;

    // The row's id; 0 while the program is not registered.
    int64_t GetId() const;

    // What this process shows of itself now.
    static TClientProcessFigures CurrentFigures();
    // This computer's name and its first address other than the loopback one ("127.0.0.1" without).
    static std::string HostName();
    static std::string HostAddress();

private:
    // Registers when not registered (or the row was purged), else refreshes; then purges. Under FLock.
    void BeatOnce();
    void Loop();

    std::unique_ptr<TSqlConnection> FConnection;
    TClientProcessIdentity FIdentity;
    std::chrono::milliseconds FPeriod;
    mutable std::mutex FLock;
    std::condition_variable FWake;
    bool FStopping = false;
    int64_t FId = 0;
    // A failure is traced once until a beat succeeds again.
    bool FFailing = false;
    std::thread FThread;
};

} // namespace kord
