#pragma once
// The process's one database client: it opens the connection with the operator's login, owns the
// storage that holds every live object of the process, and is how every other unit reaches it. Beside
// it lives the process-wide database-client lock that threads other than the connecting one take
// around their model work: window notifier first, then this lock, then the storage's transaction.
#include "core/database/objects/OBStorage.h"
#include "rtl/ThreadSafety.h"

#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

namespace kord {

class TSqlConnection;

// The database (initial catalogue) name of the main database.
extern const char* const ADOCatalogName;

// A way to a database: opens a connection and the storage over it.
class TClientAbstract {
public:
    explicit TClientAbstract(std::string dataSource) : FDataSource(std::move(dataSource)) {}
    virtual ~TClientAbstract() = default;
    TClientAbstract(const TClientAbstract&) = delete;
    TClientAbstract& operator=(const TClientAbstract&) = delete;

    // The storage over a new connection; the password is checked by the storage.
    virtual TOBStorage* Connect(const std::string& userName, const std::string& password) = 0;
    virtual void Disconnect() = 0;

    // The configured data source when one was given, else the registry's ("DatabaseServer").
    std::string GetDataSource() const;
    // The registry's "DatabaseServer", "(local)" when it is empty or missing. Raises EKordRegistry when
    // the registry file has a line it could not read or a "DatabaseServer" it cannot use.
    static std::string GetDataSourceFromRegistry();
    static std::string GetLocalDataSource() { return "(local)"; }
    // "(local)" for this computer without a port or instance (the embedded database); a server named
    // with a port or instance stays that server.
    static std::string GetFinalDataSource();
    // "this computer,1433" -> "(local),1433"; "this computer\instance" -> "(local)\instance"; other
    // names unchanged.
    static std::string AdjustLocalServerName(const std::string& name);
    // The connection string for a data source: empty or "(local)" is the embedded SQLite database in
    // the data folder; "sqlite:..." and PostgreSQL URIs or key=value strings stand for themselves;
    // "host,port" and "host\instance" name a PostgreSQL server with the database "Tessornet", logged on
    // to as the role $PGUSER, else the operating-system user (a URI gives another role and a password).
    static std::string ConnectionStringForDataSource(const std::string& dataSource);

private:
    std::string FDataSource;
};

// The process-wide database-client lock (recursive), as the thread-safety analysis names it.
class CAPABILITY("mutex") TDatabaseClientMutex;
TDatabaseClientMutex& DatabaseClientMutex();

class TOBClient {
public:
    // Makes the client used by Connect (tests and tools may give their own way to a database).
    using TClientFactory = std::function<std::unique_ptr<TClientAbstract>(const std::string& dataSource)>;

    TOBClient();
    ~TOBClient();

    void Connect(const std::string& userName, const std::string& password,
                 const std::string& dataSource = {});
    void Disconnect();
    void Reconnect(const std::string& userName, const std::string& password);
    bool GetConnected() const;
    // Raises "Connection to server is not established" when not connected.
    TOBStorage& GetStorage() const;

    void SetClientFactory(TClientFactory factory) { FFactory = std::move(factory); }

private:
    TClientFactory FFactory;
    // Set and cleared under the database-client lock (the client is freed under it), read by any thread.
    std::unique_ptr<TClientAbstract> FClient GUARDED_BY(DatabaseClientMutex());
    std::atomic<TOBStorage*> FStorage{nullptr};
};

TOBClient& DatabaseClient();

// The program's name for the database server (the desktop program sets its product name), given to
// every connection opened afterwards; empty unless set.
void SetDatabaseApplicationName(std::string name);
std::string GetDatabaseApplicationName();

// Takes the database-client lock; answers false (and leaves it free) when the client is not connected.
// A true answer must be matched by UnlockDatabaseClient.
[[nodiscard]] bool LockDatabaseClient() TRY_ACQUIRE(true, DatabaseClientMutex());
void UnlockDatabaseClient() RELEASE(DatabaseClientMutex());

// LockDatabaseClient for a scope: Locked() tells whether the client is connected and the lock held.
// Held or not is known only at run time, so the analysis does not follow this scope.
class TDatabaseClientLock {
public:
    TDatabaseClientLock() : FLocked(LockDatabaseClient()) {}
    ~TDatabaseClientLock() {
        if (FLocked) UnlockDatabaseClient();
    }
    TDatabaseClientLock(const TDatabaseClientLock&) = delete;
    TDatabaseClientLock& operator=(const TDatabaseClientLock&) = delete;
    bool Locked() const { return FLocked; }

private:
    bool FLocked;
};

// The holder of the database-client lock, for traces.
struct TDatabaseClientLockState {
    std::thread::id Owner;
    int32_t Count = 0;
};
TDatabaseClientLockState GetDatabaseClientLockState();

// Runs method in a transaction of the client's storage, under the window-notifier and database-client
// locks. An exception is traced with caption, rolled back and raised again when reraise is set. With
// the client disconnected nothing runs and nothing is reported.
void DoInTransaction(const std::function<void()>& method, const std::string& caption, bool reraise);

} // namespace kord
