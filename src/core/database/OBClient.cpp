#include "core/database/OBClient.h"

#include "core/database/ADOClient.h"
#include "core/database/base/OBException.h"
#include "core/database/objects/OBTransaction.h"
#include "core/database/schema/Metadata.h"
#include "core/registry/KordRegistry.h"
#include "rtl/HexText.h"
#include "rtl/MiscServs.h"
#include "rtl/StringUtils.h"
#include "rtl/Trace.h"
#include "rtl/WindowNotifier.h"

#include <algorithm>
#include <arpa/inet.h>
#include <atomic>
#include <cctype>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <pwd.h>
#include <sstream>
#include <unistd.h>

namespace kord {

const char* const ADOCatalogName = MainDatabaseName;

// The holder and depth are kept for traces of who holds the lock.
class TDatabaseClientMutex {
public:
    void lock() ACQUIRE() {
        FMutex.lock();
        FOwner = std::this_thread::get_id();
        ++FCount;
    }
    void unlock() RELEASE() {
        if (--FCount == 0) FOwner = std::thread::id();
        FMutex.unlock();
    }
    TDatabaseClientLockState GetState() const { return {FOwner.load(), FCount.load()}; }

private:
    std::recursive_mutex FMutex;
    std::atomic<std::thread::id> FOwner{};
    std::atomic<int32_t> FCount{0};
};

TDatabaseClientMutex& DatabaseClientMutex() {
    static TDatabaseClientMutex mutex;
    return mutex;
}

namespace {

// The database-client lock for a scope, whether connected or not.
class SCOPED_CAPABILITY TClientLockScope {
public:
    TClientLockScope() ACQUIRE(DatabaseClientMutex()) { DatabaseClientMutex().lock(); }
    ~TClientLockScope() RELEASE() { DatabaseClientMutex().unlock(); }
    TClientLockScope(const TClientLockScope&) = delete;
    TClientLockScope& operator=(const TClientLockScope&) = delete;
};

std::mutex ApplicationNameLock;
std::string ApplicationName;

// Traces the holder of the database-client lock once a minute when "DatabaseClientDebugLevel" asks.
class TLockWatch {
public:
    TLockWatch() {
        FThread = std::thread([this] { Run(); });
    }
    ~TLockWatch() {
        {
            std::lock_guard lock(FMutex);
            FStop = true;
        }
        FSignal.notify_all();
        if (FThread.joinable()) FThread.join();
    }

private:
    void Run() {
        InitThreadLocale();
        auto last = std::chrono::steady_clock::now();
        std::unique_lock lock(FMutex);
        while (!FSignal.wait_for(lock, std::chrono::milliseconds(500), [this] { return FStop; })) {
            if (std::chrono::steady_clock::now() - last < std::chrono::minutes(1)) continue;
            last = std::chrono::steady_clock::now();
            if (KordRegistry().GetInteger("DatabaseClientDebugLevel", 0) <= 0) continue;
            const auto state = GetDatabaseClientLockState();
            std::ostringstream owner;
            owner << state.Owner;
            Trace("DatabaseClientLock: ThreadId = " + owner.str() +
                      ", Count = " + std::to_string(state.Count),
                  tlInformation);
        }
    }

    std::mutex FMutex;
    std::condition_variable FSignal;
    bool FStop = false;
    std::thread FThread;
};

struct TClientHolder {
    TOBClient Client;
    TLockWatch Watch;
};

} // namespace

// Data sources

std::string TClientAbstract::GetDataSource() const {
    return FDataSource.empty() ? GetFinalDataSource() : FDataSource;
}

std::string TClientAbstract::GetDataSourceFromRegistry() {
    const auto data = KordRegistry().Data();
    // A broken line might have named another database: no guess, and never the embedded default.
    std::string errors;
    for (const auto& error : data->Errors)
        if (error.Name.empty() || SameText(error.Name, "DatabaseServer"))
            errors += (errors.empty() ? "" : "\n") + error.Text;
    if (!errors.empty()) throw EKordRegistry(errors);
    return data->DatabaseServer.empty() ? GetLocalDataSource() : data->DatabaseServer;
}

// "(local)" alone is the embedded database. A local server named with a port or an instance is that
// server, named as it was written (the embedded database has no port).
std::string TClientAbstract::GetFinalDataSource() {
    const std::string source = GetDataSourceFromRegistry();
    const std::string adjusted = AdjustLocalServerName(source);
    if (SameText(StrTrim(adjusted), GetLocalDataSource())) return GetLocalDataSource();
    return StartsWithText(adjusted, GetLocalDataSource()) ? source : adjusted;
}

std::string TClientAbstract::AdjustLocalServerName(const std::string& name) {
    // Connection strings of our own are no server names.
    if (name.starts_with("sqlite:") || name.find("://") != std::string::npos ||
        name.find('=') != std::string::npos)
        return name;
    const char separator = name.find('\\') != std::string::npos ? '\\' : ',';
    const auto at = name.find(separator);
    const std::string host = std::string(StrTrim(name.substr(0, at)));
    const bool local = host == "." || SameText(host, GetHostName()) || (!host.empty() && IsHostIP(host));
    if (!local) return name;
    return at == std::string::npos ? GetLocalDataSource() : GetLocalDataSource() + name.substr(at);
}

namespace {

// The role libpq logs on with when none is given: $PGUSER, else the operating-system user.
std::string DefaultPostgresRole() {
    if (const char* role = std::getenv("PGUSER"); role && *role) return role;
    if (const passwd* user = getpwuid(geteuid()); user && user->pw_name) return user->pw_name;
    return {};
}

std::string Clipped(std::string_view text) {
    constexpr std::size_t Shown = 60;
    return text.size() <= Shown ? std::string(text) : std::string(text.substr(0, Shown)) + "...";
}

} // namespace

std::string TClientAbstract::ConnectionStringForDataSource(const std::string& dataSource) {
    const std::string source = std::string(StrTrim(dataSource));
    if (source.empty() || SameText(source, GetLocalDataSource()))
        return "sqlite:" + (ProgramDataFolder() / (std::string(ADOCatalogName) + ".db")).string();
    if (source.starts_with("sqlite:") || source.starts_with("postgresql://") ||
        source.starts_with("postgres://") || source.find('=') != std::string::npos)
        return source;
    // "host,port" or "host\instance": a PostgreSQL server holding the catalogue. The role is written
    // out, so that an error names the role that was tried.
    std::string host = source;
    std::string port;
    if (const auto comma = source.find(','); comma != std::string::npos) {
        host = std::string(StrTrim(source.substr(0, comma)));
        port = std::string(StrTrim(source.substr(comma + 1)));
    } else if (const auto slash = source.find('\\'); slash != std::string::npos) {
        host = std::string(StrTrim(source.substr(0, slash)));
    }
    if (StartsWithText(host, "(local)") || host == ".") host = "localhost";
    for (char c : host + port)
        if (!std::isalnum(static_cast<unsigned char>(c)) && c != '.' && c != '-' && c != ':' && c != '_')
            throw TOBException(ecNoDBServer, "Server is not found: \"" + Clipped(source) + "\"");
    in6_addr v6{};
    if (inet_pton(AF_INET6, host.c_str(), &v6) == 1) host = "[" + host + "]";
    const std::string role = DefaultPostgresRole();
    return "postgresql://" + (role.empty() ? "" : PercentEncode(role) + "@") + host +
           (port.empty() ? "" : ":" + port) + "/" + ADOCatalogName;
}

// The client

TOBClient::TOBClient()
    : FFactory([](const std::string& dataSource) -> std::unique_ptr<TClientAbstract> {
          return std::make_unique<TADOClient>(dataSource);
      }) {}

TOBClient::~TOBClient() {
    try {
        Disconnect();
    } catch (...) {
        TraceException("Disconnect at exit");
    }
}

void TOBClient::Connect(const std::string& userName, const std::string& password,
                        const std::string& dataSource) {
    if (FStorage) throw TOBException(ecConnectionAlreadyEstablished);
    // The connection and the login take their time outside the lock; the client becomes visible under it.
    auto client = FFactory(dataSource);
    TOBStorage* storage = client->Connect(userName, password);
    TClientLockScope lock;
    if (FStorage) throw TOBException(ecConnectionAlreadyEstablished);
    FClient = std::move(client);
    FStorage = storage;
}

// Under the database-client lock: a thread that holds it keeps the storage it reached until it lets go.
// The storage's shutdown takes the window notifier's lock, so that one comes first, in the system's order.
void TOBClient::Disconnect() {
    TWindowNotifierLock notifications;
    TClientLockScope lock;
    if (!FStorage) return;
    FStorage = nullptr;
    auto client = std::move(FClient);
    client->Disconnect();
}

void TOBClient::Reconnect(const std::string& userName, const std::string& password) {
    if (TOBStorage* storage = FStorage)
        storage->Reconnect(userName, password);
    else
        Connect(userName, password);
}

bool TOBClient::GetConnected() const {
    return FStorage != nullptr;
}

TOBStorage& TOBClient::GetStorage() const {
    TOBStorage* storage = FStorage;
    if (!storage) throw TOBException(ecNoConnectionEstablished);
    return *storage;
}

void SetDatabaseApplicationName(std::string name) {
    std::lock_guard lock(ApplicationNameLock);
    ApplicationName = std::move(name);
}

std::string GetDatabaseApplicationName() {
    std::lock_guard lock(ApplicationNameLock);
    return ApplicationName;
}

TOBClient& DatabaseClient() {
    // The lock outlives the client, which is freed under it.
    DatabaseClientMutex();
    static TClientHolder holder;
    return holder.Client;
}

bool LockDatabaseClient() {
    DatabaseClientMutex().lock();
    if (!DatabaseClient().GetConnected()) {
        DatabaseClientMutex().unlock();
        return false;
    }
    return true;
}

void UnlockDatabaseClient() {
    DatabaseClientMutex().unlock();
}

TDatabaseClientLockState GetDatabaseClientLockState() {
    return DatabaseClientMutex().GetState();
}

void DoInTransaction(const std::function<void()>& method, const std::string& caption, bool reraise) {
    TWindowNotifierLock notifications;
    TDatabaseClientLock client;
    if (!client.Locked()) return;
    TOBTransactionScope transaction(DatabaseClient().GetStorage());
    try {
        method();
        transaction.Commit();
    } catch (...) {
        // Traced before the scope rolls the transaction back, as the caption says what failed.
        TraceException(caption);
        if (reraise) throw;
    }
}

} // namespace kord
