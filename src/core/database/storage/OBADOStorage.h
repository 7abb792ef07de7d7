#pragma once
// The storage over one SQL connection: it logs the operator on, reads the root id, loads objects
// through the loader, saves a committed change list through the object writers under the database
// write lock, turns temporary ids into permanent ones, checks its changes against (or merges them
// with) the other clients' changes that are queued but not yet applied, and keeps the change notifier
// informed.
#include "core/database/objects/OBStorage.h"
#include "core/database/objects/OBUser.h"
#include "core/database/objects/PasswordHash.h"
#include "core/database/schema/DatabaseLocker.h"
#include "core/database/schema/Metadata.h"
#include "core/database/sql/SqlCondition.h"
#include "core/database/storage/ADOStorageNotifier.h"
#include "core/database/storage/SqlQuerySite.h"

#include <atomic>
#include <chrono>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace kord {

class TModificationListReader;
class TMergePlan;
class TOBDatabase;
class TSelectObjectsQuery;

extern const char* const SCannotSaveReference;
// A write whose connection was lost while its commit was on its way.
extern const char* const SCommitOutcomeUnknown;

class TOBADOStorage : public TOBStorage, public ISqlQuerySite {
public:
    // When set (before connecting), the storage leaves loading the database parts to its caller
    // (LoadDatabaseStructure).
    static std::atomic<bool> ManualLoadingDatabaseStructureEnabled;

    // A program's own account, created together with the administrator when it connects first to a
    // new database (the controller service logs on with it).
    struct TServiceAccount {
        std::string Name;
        std::string Password;
        // DrawnPasswordIterations when the program drew the password itself.
        int HashIterations = TPasswordHash::DefaultIterations;
    };
    static void SetServiceAccount(TServiceAccount account);

    // Checks (or creates) the schema, registers this client, logs the user on. password is the plain
    // password; the storage checks it against the stored salted hash.
    TOBADOStorage(TSqlConnection& connection, std::string connectionString, const std::string& userName,
                  const std::string& password);
    ~TOBADOStorage() override;

    std::string GetCurrentUserName() override;
    TObjectId GetRootId() override;
    void SetRootId(TObjectId id) override;
    void LoadObject(TObjectId id, int32_t classId, TOBModificationList& list) override;
    TObjectId GenerateObjectId(int32_t classId) override;
    void SaveModifications(TOBModificationList& list) override;
    bool LockObject(TLockingType kind, TOBPersistent* object) override;
    void UnlockObject(TLockingType kind, TOBPersistent* object) override;
    bool LockClass(TLockingType kind, int32_t classId) override;
    void UnlockClass(TLockingType kind, int32_t classId) override;
    void CancelModifications() override;
    void GetUser(TOBUser& user) override;
    void SetUser(TOBUser& user) override;
    std::unique_ptr<TOBUser> GetCurrentUser() override;
    void Reconnect(const std::string& userName, const std::string& password) override;
    void ApplyIncomingModificationList(TOBModificationList& list) override;
    void UnlockStorage() RELEASE() override;

    // Loads the database attributes and the additional parts in an object transaction of its own
    // (done at connection unless ManualLoadingDatabaseStructureEnabled).
    void LoadDatabaseStructure();
    // Applies a list that a query loaded, subscribing to its objects.
    void LoadList(TOBModificationList& list) override;
    TOBPersistent* LoadObjectFromRow(TObjectId id, int32_t classId,
                                     const std::function<void(TOBPersistent& object)>& fill,
                                     const std::vector<int32_t>& fieldIds) override;
    bool IsRootIdChanged() const { return FCurrentRootId != FStoredRootId; }
    // The database server's current time (days since 1899-12-30). The server's clock is read at most
    // once in ServerClockInterval; between readings it advances with this machine's steady clock, so
    // that stamping a posted call costs no round trip.
    double GetServerDateTime();
    static constexpr std::chrono::seconds ServerClockInterval{60};
    // A further connection to the same database, for queries (in SQLite with the additional parts
    // attached as in this one).
    std::unique_ptr<TSqlConnection> DuplicateConnection() const;
    // A connection for a query: one an earlier query gave back while the parts stayed the same, else a
    // new one. Opening costs more than a limited query: SQLite reads the whole schema of the main
    // database and of every attached part. Any thread.
    // generation: the database's parts generation the connection was attached for.
    std::unique_ptr<TSqlConnection> TakeReadConnection(uint64_t& generation) const override;
    // Kept for a later query (a few at most) when no transaction is open on it and the parts are
    // still of its generation.
    void ReturnReadConnection(std::unique_ptr<TSqlConnection> connection, uint64_t generation) const override;
    // A query of whole objects for an enumeration: one an earlier enumeration gave back while the
    // parts stayed the same (its reader and loader made already, no row limit), preferably the one that
    // selected the class with the same conditions (`where`) last, else a new one over a read connection.
    // Any thread.
    std::unique_ptr<TSelectObjectsQuery> TakeObjectsQuery(int32_t classId = -1,
                                                          const std::vector<TSqlCondition>& where = {});
    // Kept for a later enumeration (a few at most), unprepared, while its connection is current.
    void ReturnObjectsQuery(std::unique_ptr<TSelectObjectsQuery> query);

    TSqlConnection& GetConnection() const override { return FConnection; }
    TMetadata& GetMainMetadata() const override;
    // The main database and its additional parts.
    TOBDatabase& GetDatabase() const override { return *FDatabase; }
    // None before the schema check and after the storage has let its parts go.
    TOBDatabase* FindDatabase() const override { return FDatabase.get(); }
    TOBStorage& GetObjectStorage() override { return *this; }
    TDatabaseLocker& GetLocker() override { return *FLocker; }
    TADOStorageNotifier& GetNotifier() { return *FNotifier; }
    TModificationListReader& GetReader() { return *FReader; }
    const std::string& GetConnectionString() const { return FConnectionString; }

    // Begins a write transaction of the connection when none is open.
    void ProvideBeginTransaction();
    // For a check of stored rows made before a save (TOBPersistent::CheckBeforeCommit): begins the save's
    // write transaction now and, in PostgreSQL, holds the advisory lock `key` until it ends, so that
    // what the check read stays true until the commit, whoever else saves meanwhile (SQLite's write
    // lock already admits one writer). The save that follows goes on in this transaction.
    void BeginCheckedSave(int64_t key);
    // Repairs a connection to the server that is found lost (before a save and before a pass of the
    // notifier): connects again; this client's connection row and its newest applied change row are
    // kept by the database, so the next reading brings what other clients committed meanwhile. Raises
    // "Database unreachable: ..." while the server cannot be reached. Does nothing inside a transaction.
    void CheckConnection() override;
    // Receives the lines on a lost connection and on its return, which also go to the trace (the
    // controller service writes them to its log). Under the storage's lock.
    void SetConnectionLog(std::function<void(const std::string&)> log);
    // From the loss of the connection until it is back; any thread.
    bool IsConnectionDown() const override { return FConnectionDown.load(); }
    // Runs a write that begins and ends a write transaction of its own on the storage's connection (not
    // under the storage's lock), with a save's care for the connection: it is checked first, and a loss
    // found before the commit went out makes the write once more on a new connection (the server
    // rolled the first attempt back); while the server cannot be reached the write fails with "Database
    // unreachable: ..."; a loss while the commit was on its way fails with SCommitOutcomeUnknown, and
    // with `reloadWhenUnknown` this client reads everything it holds again at its next pass. `write`
    // sets `committing` as its commit goes out, and `retriable` once its first attempt began the
    // transaction itself (a write inside a caller's transaction is not made again: its earlier work
    // would be lost); `beforeRetry` runs before the second attempt. A write that can tell whether its
    // commit arrived passes `committedWhenUnknown`: after a loss during its commit the connection is made
    // again and asked; a commit that arrived is the write's success, one that did not makes the write
    // once more.
    struct TWriteAttempt {
        bool Committing = false;
        bool Retriable = false;
    };
    void WriteWithReconnection(const std::function<void(TWriteAttempt& attempt)>& write,
                               bool reloadWhenUnknown, const std::function<void()>& beforeRetry = {},
                               const std::function<bool()>& committedWhenUnknown = {});
    // Rows that the next saves write in their write transaction, after the objects' rows and before
    // this client's newest change row is recorded (a batch of events that changes states); an empty
    // function ends it. Under the storage's lock.
    void SetSaveExtension(std::function<void()> extension) { FSaveExtension = std::move(extension); }

    // The file that a new database's administrator password is written to, named after the database so
    // that databases never take each other's: in SQLite beside the database's file (Tessornet.db has
    // Tessornet.admin-password; two files of one name in two folders each have their own); in
    // PostgreSQL in the data folder, named after the database and its schema when that is not
    // "public". On the storage's connection.
    std::filesystem::path GetAdminPasswordFile();

protected:
    // Stops the notifier, removes this client's connection row; the database parts let their
    // attributes go.
    void ReleaseObjects() override;

private:
    void LoadRootId();
    void SaveRootId();
    void CheckUserCanConnect(const TOBUser& user, const std::string& password) const;
    void CreateFirstAccounts();
    // One attempt (see WriteWithReconnection).
    void SaveOnce(TOBModificationList& list, TWriteAttempt& attempt);
    // The first sign of an outage goes to the trace and the connection log; the outage lasts until
    // CheckConnection connects again. Under the storage's lock.
    void NoteConnectionLost(const std::string& detail);
    // Writes the list's rows under the write lock; `finish` adds the save's last statements before the
    // rows' answers are awaited, so that a failure among them undoes the new ids all the same. It is
    // given the number of lists queued for applying.
    void SendToDatabase(TOBModificationList& list, const std::function<void(size_t)>& finish);
    void CheckConflicts(TOBModificationList& list);
    // The reader sees the enabled additional parts.
    void UpdateReaderParts();

    TSqlConnection& FConnection;
    std::string FConnectionString;
    std::function<void()> FSaveExtension;
    std::function<void(const std::string&)> FConnectionLog;
    // When the running outage was noticed; guarded by the storage's lock.
    std::optional<std::chrono::steady_clock::time_point> FOutageSince;
    std::atomic<bool> FConnectionDown{false};
    bool FMergeDisabled = false;
    bool FLoadAllPending = false;
    TObjectId FStoredRootId;
    TObjectId FCurrentRootId;
    std::unique_ptr<TOBDatabase> FDatabase;
    std::unique_ptr<TDatabaseLocker> FLocker;
    std::unique_ptr<TModificationListReader> FReader;
    std::unique_ptr<TADOStorageNotifier> FNotifier;
    struct TKeptConnection {
        uint64_t PartsGeneration;
        std::unique_ptr<TSqlConnection> Connection;
    };
    mutable std::mutex FKeptConnectionsLock;
    mutable std::vector<TKeptConnection> FKeptConnections;
    // Under FKeptConnectionsLock; a query goes outside it (it gives its connection back).
    mutable std::vector<std::unique_ptr<TSelectObjectsQuery>> FKeptQueries;
    std::unique_ptr<TOBUser> FCurrentUser;
    std::mutex FUserLock;
    // The server's clock at its last reading, and when that was here (under the storage's lock).
    struct TServerClock {
        double DateTime = 0;
        std::chrono::steady_clock::time_point Read;
    };
    std::optional<TServerClock> FServerClock;
};

} // namespace kord
