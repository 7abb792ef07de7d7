#pragma once
// The set of databases of one ADO storage: the main part, opened at connection, and the additional
// parts recorded in the main database (newest first). In PostgreSQL a part is a schema of the same
// database; in SQLite a file beside the main file, attached to the connection under the part's name.
// SQLite attaches only a few files to one connection, so there the newest parts (and those a save
// writes objects into) stay attached, one place is kept free for opening a part, and the others are
// read and written through connections of their own (TDetachedParts).
// It routes each object to the part it belongs to and links every part to its main database by a
// GUID. All of it runs on the storage's thread under the storage's locks.
#include "core/database/sql/SqlCondition.h"
#include "core/database/storage/DetachedParts.h"
#include "core/database/storage/OBDatabasePart.h"
#include "core/database/storage/PartCreationLock.h"

#include <atomic>
#include <chrono>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <vector>

namespace kord {

class ISqlQuerySite;
class TOBDatabase;
class TOBModification;
class TSqliteConnection;

extern const char* const SAdditionalDatabasesCannotBeLinked;

using TAdditionalPartNotificationEvent = std::function<void(TOBDatabase& database, TOBDatabasePart& part)>;

class TOBDatabase {
public:
    // Makes the main part (schema check) with attributes that are not stored yet.
    explicit TOBDatabase(ISqlQuerySite& storage);
    ~TOBDatabase();
    TOBDatabase(const TOBDatabase&) = delete;
    TOBDatabase& operator=(const TOBDatabase&) = delete;

    ISqlQuerySite& GetStorage() const { return FStorage; }
    TSqlConnection& GetConnection() const;
    TOBDatabasePart& GetMainPart() const { return *FMainPart; }

    // Loads the attributes of every database and opens their parts, then their GUID records; raises
    // SAdditionalDatabasesCannotBeLinked for parts of another main database. Runs in an object
    // transaction of its own (the attributes and GUIDs it makes are saved at its end). The storage
    // runs it when it connects; running it again loads only what is new.
    void LoadDatabaseStructure();
    // A new part with its tables, under the next free name; its attributes (main database) and GUID
    // record (the part) are saved with the caller's object transaction, which must be running.
    TOBDatabasePart& CreateAdditionalPart();
    // Takes in the parts that the main database lists and this program does not know yet (another
    // program made them since it last looked), as a pass of the change notifier would; true when it
    // took any. Outside a database transaction (SQLite attaches only then): inside one it does nothing.
    bool LoadPartsMadeElsewhere();
    // Destroys the part's attributes in the caller's object transaction; the part is unloaded and its
    // database dropped once that transaction has committed (a rollback keeps it). Destroying the
    // attributes directly does the same.
    void DeleteAdditionalPart(TOBDatabasePart& part);

    size_t GetAdditionalPartCount() const { return FAdditionalParts.size(); }
    // The parts the main database lists that are left out because they are missing or damaged, each
    // with what is wrong (naming the file or schema), by name. They are looked at again while the
    // program runs (RecheckUnavailableParts), and a restored part is taken in.
    std::map<std::string, std::string> GetUnavailableParts() const;
    // Looks at the unavailable parts again and takes in those restored meanwhile. Outside a transaction
    // (SQLite attaches only then).
    void RecheckUnavailableParts();
    // A query found the part's pages damaged (ESqlError::IsDamaged) as it read them: the part leaves
    // the queries at once (GetEnabledAdditionalParts) and is reported with the unavailable parts,
    // naming its file or schema and telling to restore it from the backup, until it is restored (the
    // recheck finds it whole again and opens it anew). Traced once. Any thread.
    void NotePartDamaged(const std::string& name, const std::string& detail);
    bool IsPartDamaged(const std::string& name) const;
    // SQLite parts up to this size are checked page by page (PRAGMA quick_check) when they are opened;
    // larger ones are found damaged when a query meets a damaged page, and checked page by page when
    // they come back (restored) after that.
    static std::atomic<uint64_t> QuickCheckLimit;
    static constexpr uint64_t DefaultQuickCheckLimit = 16 << 20;
    // Whether unavailable parts wait for their next look (one every recheck interval).
    bool IsRecheckDue() const;
    static constexpr std::chrono::seconds DefaultRecheckInterval{30};
    void SetRecheckInterval(std::chrono::milliseconds interval) { FRecheckInterval = interval; }
    TOBDatabasePart& GetAdditionalPart(size_t index) const { return *FAdditionalParts.at(index); }
    // The main part, an additional part of that name, or none (exact comparison).
    TOBDatabasePart* FindPartByName(const std::string& name) const;
    // The first additional part that has the object bound, else the main part.
    TOBDatabasePart& GetObjectBinding(const TOBPersistent* object) const;
    void ClearBoundObjects();
    // The metadata of the enabled additional parts, newest first (for queries and the loader).
    std::vector<const TMetadata*> GetEnabledAdditionalParts() const;
    // The same of every additional part, enabled or not (enabledOnly false).
    std::vector<const TMetadata*> GetAdditionalPartsMetadata(bool enabledOnly) const;

    // Destructions of a save.
    void PrepareDestructors();
    void RegisterObjectDestruction(TObjectId id, int32_t classId);
    void ExecuteDestructions();
    // An object of a class kept in the parts that belongs to the main database: its rows and its
    // values go into every additional part.
    void AddObjectRowsToEveryPart(int32_t classId, TObjectId id);
    void UpdateObjectInEveryPart(const TOBModification& modification);

    // Before a save's transaction begins: the parts with bound objects are attached (SQLite).
    void PrepareSave();
    // The part's tables are reached on the storage's connection (always in PostgreSQL).
    bool IsPartAttached(const std::string& name) const;
    // A connection to a part that is not attached, with a write transaction begun that the next
    // CommitDetachedWrites or CancelSave ends (SQLite).
    TSqlConnection& GetDetachedConnection(const std::string& name);
    // Right before the storage's transaction commits: the writes into the detached parts go first, so
    // that a failure here fails the save while the main database's changes can still be rolled back.
    // Rows a part inserted and committed before a later part or the main database failed are taken out
    // again once the main database has rolled back (TDetachedParts).
    void CommitDetachedWrites();
    // Whether the detached parts hold writes of this save that CommitDetachedWrites would commit.
    bool HasDetachedWrites() const { return FDetachedParts && FDetachedParts->HasWrites(); }
    // Runs before the detached parts commit (tests make that commit fail with it).
    void SetBeforeDetachedCommit(std::function<void()> handler) {
        FBeforeDetachedCommit = std::move(handler);
    }
    // Rolls the detached parts' writes back; after the main database rolled back, also what they
    // committed before it.
    void CancelDetachedWrites() noexcept;
    // Runs right before the main database's commit of a save, after the detached parts committed
    // (tests make that commit fail with it).
    void SetBeforeMainCommit(std::function<void()> handler) { FBeforeMainCommit = std::move(handler); }
    void BeforeMainCommit() const {
        if (FBeforeMainCommit) FBeforeMainCommit();
    }

    // After a committed save: the detached parts' notes of it go; parts whose deletion it carried are
    // unloaded and dropped. After a
    // cancelled one: their deletion is forgotten.
    void FinishCommittedSave();
    void CancelSave();

    // What the object model says of attributes: loaded from the database (another client made a
    // part, or a rollback brought them back), or deleted. A deletion made here drops the part once it
    // has committed; one that arrives from the database (another client, a rollback of the part's
    // creation) closes the part. Parts are opened and closed in ProcessPendingParts.
    void AttributesLoaded(TOBDatabaseAttributes* attributes);
    void AttributesDestroyed(TOBDatabaseAttributes* attributes, bool fromDatabase);
    // Opens and closes the parts of the attributes announced so far, in their order. SQLite attaches
    // and detaches only outside a transaction: the storage calls this when none is open.
    void ProcessPendingParts();
    bool HasPendingParts() const { return !FPendingParts.empty(); }

    void SetOnPartLoaded(TAdditionalPartNotificationEvent handler) { FOnPartLoaded = std::move(handler); }
    // Called in CreateAdditionalPart once the new part's name is taken, before its tables are made.
    void SetOnPartNameReserved(std::function<void(const std::string& name)> handler) {
        FOnPartNameReserved = std::move(handler);
    }
    void SetOnPartUnloaded(TAdditionalPartNotificationEvent handler) { FOnPartUnloaded = std::move(handler); }

    // Counts the changes of the parts attached to the storage's connection (a part attached, detached
    // or let go): a connection kept for later queries is of use only while it stays the same.
    uint64_t GetPartsGeneration() const { return FPartsGeneration.load(); }
    // The value that bounds an older part's rows for a sort (the MAX or MIN of a column over a table,
    // under a key the query makes of them), kept once a query has read it, so that a limited query
    // neither reads it again nor opens (SQLite) a connection for parts it does not read. New rows go to
    // the newest part alone, whose value is never kept; whatever this program writes into another
    // part, a part let go, or (SQLite) a change of the parts attached forgets every kept value. Any
    // thread.
    std::optional<TSqlValue> FindPartExtreme(const std::string& partName, const std::string& key) const;
    void KeepPartExtreme(const std::string& partName, const std::string& key, const TSqlValue& value);
    // Counts the times the kept values were forgotten: values a query read while it stayed the same
    // still hold.
    uint64_t GetPartExtremesVersion() const { return FExtremesForgotten.load(); }
    // The kept values of `parts` under `key` at once, under one lock: found[i] is parts[i]'s (none
    // when not kept).
    void FindPartExtremes(const std::string& key, const std::vector<const TMetadata*>& parts,
                          std::vector<std::optional<TSqlValue>>& found) const;
    // The text and parameters of a limited query's statement over some parts, under a key the query
    // makes of its whole shape and values and of the parts' names, kept for the parts generation it
    // was made in (a few hundred at most). Any thread.
    struct TPartStatementText {
        std::string Text;
        TSqlParamList Params;
    };
    std::shared_ptr<const TPartStatementText> FindPartStatement(const std::string& key) const;
    void KeepPartStatement(const std::string& key, std::shared_ptr<const TPartStatementText> statement,
                           uint64_t generation);
    // A save writes objects into `part`: an older part's kept values may no longer hold.
    void NotePartWritten(const TOBDatabasePart& part);
    // SQLite: a connection of its own to the main file `mainFile` attaching exactly `partNames` (older
    // parts that queries read on the side), one an earlier query gave back while the parts stayed the
    // same, else a new one: attaching a part costs more than a limited read of it. Any thread.
    // generation: the parts generation the connection was attached for.
    std::unique_ptr<TSqlConnection> TakeSideConnection(const std::string& mainFile,
                                                       const std::vector<std::string>& partNames,
                                                       uint64_t& generation);
    // Kept for a later query (a few at most) when no transaction is open on it and the parts are
    // still of its generation.
    void ReturnSideConnection(const std::vector<std::string>& partNames,
                              std::unique_ptr<TSqlConnection> connection, uint64_t generation);
    // Called at each step of making a part: "name reserved", "tables made", "registered" (its records
    // made, to be saved with the caller's transaction) and "committed" (after that save). Tests stop
    // the program there to show that a crash at any step leaves a database that opens.
    void
    SetOnPartCreationStep(std::function<void(const std::string& step, const std::string& name)> handler) {
        FOnPartCreationStep = std::move(handler);
    }

    // Removes the parts that a crash left while they were being made: a file (SQLite) or schema
    // (PostgreSQL) with a part's name that the main database does not list, and that holds nothing or
    // only a part's tables made for this main database. Anything else of such a name is left alone
    // (and its name skipped). Runs outside a transaction, and only while no program makes a part.
    void RemoveLeftoverParts();

    // The next free part name: not a known part, not an existing schema or file.
    std::string GetAdditionalPartName();
    bool IsDatabaseExists(const std::string& name);
    // SQLite: attaches to a further connection to the main file the parts attached to the storage's
    // (in PostgreSQL the parts' schemas are there already).
    void AttachParts(TSqlConnection& connection) const;
    // SQLite, outside a transaction: attaches the newest parts and `needed`, detaches the others,
    // keeping one place free. Raises when `needed` alone takes more places.
    void FitAttachedParts(const std::vector<const TOBDatabasePart*>& needed = {});

private:
    void LoadDatabaseAttributes();
    void LoadDatabasePart(TOBDatabaseAttributes* attributes);
    void LoadAdditionalDatabaseGuids();
    void CheckAdditionalDatabaseGuids();
    void InitializeDatabaseGuid();
    void AssignMainPartAttributes(TOBDatabaseAttributes* attributes);
    std::unique_ptr<TOBDatabasePart> OpenPart(TOBDatabaseAttributes* attributes);
    // Removes the part and every reference to it (after OnPartUnloaded) and detaches its file.
    void UnloadDatabasePart(TOBDatabasePart& part);
    // SQLite: the file of a part, in the main file's folder.
    std::string PartFileName(const std::string& name) const;
    TSqliteConnection* Sqlite() const;
    void AttachPart(const std::string& name);
    void DetachPart(const std::string& name);
    // The detached parts opened for writing in this save.
    TDetachedParts& ProvideDetachedParts();
    void CreateSqlDatabase(const std::string& name);
    // The next free name, its database made (PostgreSQL) or its file created exclusively (SQLite).
    std::string ReserveAdditionalPartName();
    static std::string PartName(int number);
    void DropSqlDatabase(const std::string& name);
    // A database of a part's name, not listed in the main database: true when it holds nothing or
    // only a part's tables linked to no other main database.
    bool IsLeftoverPart(const std::string& name);
    // What is wrong with a listed part's file or schema, as far as can be seen without reading it all
    // (missing, empty, not a database, cut short); empty when nothing is.
    std::string CheckPartFile(const std::string& name, bool wholly = false);
    // SQLite: what PRAGMA quick_check finds wrong with the part file; empty when nothing.
    static std::string QuickCheck(const std::string& path);
    void PartCreationStep(const char* step, const std::string& name);
    // Once no part made here waits for its commit, others may clear leftovers again.
    void ReleaseCreationLockWhenDone();
    void UpdateBackupSchedule();

    ISqlQuerySite& FStorage;
    std::unique_ptr<TOBDatabasePart> FMainPart;
    std::vector<std::unique_ptr<TOBDatabasePart>> FAdditionalParts;
    TOBDatabasePart* FindPartByAttributes(const TOBDatabaseAttributes* attributes) const;

    // Parts whose attributes a save in progress destroys.
    std::vector<TOBDatabasePart*> FPendingDeletions;
    // Parts made here whose creation has not been committed yet (a rollback drops them again).
    std::vector<TOBDatabasePart*> FUncommittedParts;
    // Attributes to open (Load) or close a part for, each kept in memory (_AddRef) until then.
    struct TPendingPart {
        TOBDatabaseAttributes* Attributes;
        bool Load;
    };
    std::vector<TPendingPart> FPendingParts;
    bool FProcessingParts = false;
    // SQLite: the parts attached to the storage's connection.
    std::set<std::string> FAttachedParts;
    std::unique_ptr<TDetachedParts> FDetachedParts;
    void ForgetDetachedExtremes();
    void ForgetPartExtremes();
    std::atomic<uint64_t> FPartsGeneration{0};
    std::atomic<uint64_t> FExtremesForgotten{0};
    mutable std::mutex FDetachedExtremesLock;
    // By key, then by part name: a query looks up all its parts under one key at once.
    std::map<std::string, std::map<std::string, TSqlValue, std::less<>>, std::less<>> FDetachedExtremes;
    struct TSideConnection {
        uint64_t PartsGeneration = 0;
        std::unique_ptr<TSqlConnection> Connection;
    };
    std::mutex FSideConnectionsLock;
    mutable std::mutex FPartStatementsLock;
    uint64_t FPartStatementsGeneration = 0;
    std::map<std::string, std::shared_ptr<const TPartStatementText>> FPartStatements;
    // By the names of the parts attached, joined.
    std::multimap<std::string, TSideConnection> FSideConnections;
    // Objects of the classes kept in the parts that the save deletes.
    std::vector<TObjectId> FDestroyedPartObjects;
    std::function<void(const std::string& name)> FOnPartNameReserved;
    TAdditionalPartNotificationEvent FOnPartLoaded;
    TAdditionalPartNotificationEvent FOnPartUnloaded;
    std::function<void()> FBeforeDetachedCommit;
    std::function<void()> FBeforeMainCommit;
    std::function<void(const std::string& step, const std::string& name)> FOnPartCreationStep;
    // Held while this program makes parts (FUncommittedParts).
    std::unique_ptr<TPartCreationLock> FCreationLock;
    std::map<std::string, std::string> FUnavailableParts;
    // Parts a query found damaged, by name: what is wrong, and (SQLite) how the file looked then (size,
    // time, inode), so that it is checked page by page again only once it has changed. Guarded by
    // FDamagedLock.
    struct TFileStamp {
        uintmax_t Size = 0;
        int64_t Modified = 0;
        uint64_t Inode = 0;
        bool operator==(const TFileStamp&) const = default;
    };
    struct TDamage {
        std::string Problem;
        std::optional<TFileStamp> Stamp;
    };
    mutable std::mutex FDamagedLock;
    std::map<std::string, TDamage> FDamagedParts;
    std::atomic<bool> FHasDamagedParts{false};
    static std::optional<TFileStamp> StampOf(const std::string& path);
    // Looks at the damaged parts again: one found whole is opened anew and taken in.
    void RecheckDamagedParts();
    // The attributes of the unavailable parts, kept in memory (_AddRef) for the next look.
    std::map<std::string, TOBDatabaseAttributes*> FUnavailableAttributes;
    std::chrono::milliseconds FRecheckInterval = DefaultRecheckInterval;
    std::chrono::steady_clock::time_point FLastRecheck = std::chrono::steady_clock::now();
    // Forgets an unavailable part (restored, or its attributes gone).
    void ForgetUnavailablePart(const std::string& name);
    // What links a restored part to another main database; empty when nothing does.
    std::string ForeignLinkOf(const std::string& name);
};

} // namespace kord
