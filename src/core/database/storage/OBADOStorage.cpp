#include "core/database/storage/OBADOStorage.h"

#include "core/database/base/OBException.h"
#include "core/database/objects/OBModification.h"
#include "core/database/objects/OBPersistent.h"
#include "core/database/objects/OBShortSet.h"
#include "core/database/objects/OBTransaction.h"
#include "core/database/objects/ObjectIdRemapper.h"
#include "core/database/objects/PasswordHash.h"
#include "core/database/sql/SqlTransaction.h"
#include "core/database/sql/SqliteConnection.h"
#include "core/database/storage/ADOObjectConstructor.h"
#include "core/database/storage/ADOObjectDestructor.h"
#include "core/database/storage/ADOObjectWriter.h"
#include "core/database/storage/ModificationListReader.h"
#include "core/database/storage/OBADOQuery.h"
#include "core/database/storage/OBDatabase.h"
#include "core/registry/KordRegistry.h"
#include "rtl/MiscServs.h"
#include "rtl/StringUtils.h"
#include "rtl/Trace.h"
#include "rtl/UndoOnFailure.h"

#include <algorithm>
#include <cstdio>
#include <iostream>
#include <iterator>
#include <map>
#include <optional>
#include <unistd.h>
#include <utility>

namespace kord {

const char* const SCannotSaveReference =
    "Cannot save reference from %s %s to %s %s because the second object has been deleted";
const char* const SConnectionLost = "The connection to the database was lost: %s";
const char* const SConnectionBack = "The connection to the database is back after %s s";
const char* const SCommitOutcomeUnknown =
    "The connection to the database was lost while the changes were committed: they may have been saved or "
    "not; this program reads its objects again from the database";

namespace {

std::mutex ServiceAccountLock;
TOBADOStorage::TServiceAccount ServiceAccount;

constexpr const char* AdministratorName = "admin";
constexpr uint32_t AllAccess = TOBUser::AccessConnect | TOBUser::AccessWrite | TOBUser::AccessDba;

std::string ShortClassNameOf(const TOBModification& modification) {
    const TClassDefinition* def = GetClassDefPtr(modification.GetClassId());
    return GetShortClassName(def ? def->ClassName : std::string("OBPersistent"));
}

[[noreturn]] void RaiseCannotLock(const TOBModification& modification) {
    const TClassDefinition* def = GetClassDefPtr(modification.GetClassId());
    TOBStorage::RaiseCannotLockObject(def ? def->ClassName : "TOBPersistent", modification.GetObjectId());
}

// The ids that a record of the modification refers to.
void CollectReferences(const TOBModification& modification, const TModificationRecord& record,
                       std::vector<TObjectId>& ids) {
    const TFieldDefinition* def = GetFieldDefPtr(record.FieldId);
    if (!def || (def->FieldType != ftObject && def->FieldType != ftObjectId)) return;
    const TFieldValue value = modification.WholeValue(record);
    if (const auto* id = std::get_if<TObjectId>(&value))
        ids.push_back(*id);
    else if (const auto* array = std::get_if<TObjectIdDynArray>(&value))
        ids.insert(ids.end(), array->begin(), array->end());
}

} // namespace

// How this client's changes meet the other clients' changes that are queued but not yet applied: a
// change of one unsorted set by both is merged (the items of both), anything else touching the same
// object is refused. Objects read again (TOBModificationList::IsReadAgain) are no other client's change:
// what this save writes of them supersedes what was read (the fields it writes, or the whole object it
// deletes), and the rest of what was read is applied after it.
class TMergePlan {
public:
    struct TSetMerge {
        TOBModification* Mine;
        TOBModification* Queued;
        TObjectIdDynArray Items;
    };

    void Build(TOBModificationList& mine, std::deque<TOBModificationList*> queued) {
        std::set<int64_t> myDestructions;
        for (int32_t i = 0; i < mine.GetCount(); ++i)
            if (mine.GetItem(i).GetKind() == mkDestruction)
                myDestructions.insert(mine.GetItem(i).GetObjectId().Value);
        for (TOBModificationList* list : queued) {
            std::map<int64_t, TOBModification*> changes, destructions;
            for (int32_t i = 0; i < list->GetCount(); ++i) {
                TOBModification& m = list->GetItem(i);
                (m.GetKind() == mkDestruction ? destructions : changes)[m.GetObjectId().Value] = &m;
            }
            for (int32_t i = 0; i < mine.GetCount(); ++i) {
                TOBModification& m = mine.GetItem(i);
                const int64_t id = m.GetObjectId().Value;
                if (m.GetKind() != mkDestruction && destructions.count(id)) RaiseCannotLock(m);
                if (auto it = changes.find(id); it != changes.end() && list->IsReadAgain()) {
                    Superseded.push_back({list, it->second, &m});
                } else if (it != changes.end()) {
                    if (!IsMergeableSetChange(m, *it->second)) RaiseCannotLock(m);
                    Merges.push_back({&m, it->second, Merged(m, *it->second, myDestructions, destructions)});
                }
                if (m.GetKind() == mkDestruction) continue;
                std::vector<TObjectId> references;
                for (const auto& record : m.Records())
                    CollectReferences(m, record, references);
                for (TObjectId ref : references)
                    if (auto d = destructions.find(ref.Value); d != destructions.end())
                        throw Exception(StrFormat(SCannotSaveReference,
                                                  {ShortClassNameOf(m), ObjectIdToStr(m.GetObjectId()),
                                                   ShortClassNameOf(*d->second), ObjectIdToStr(ref)}));
            }
        }
    }

    // This client's change of each merged set takes the merged items (new objects by their permanent ids).
    void RewriteMine(const TObjectIdRemapper& remapper) {
        for (auto& merge : Merges) {
            for (TObjectId& id : merge.Items)
                id = remapper.Map(id);
            merge.Mine->SetFieldValue(_OBShortSet_Items, merge.Items);
            merge.Mine->SetFieldValue(_OBShortSet_Count, static_cast<int64_t>(merge.Items.size()));
        }
    }
    // After the save, the queued change leaves the set as saved, and what was read again keeps only
    // what the save did not write.
    void RewriteQueued() {
        for (auto& merge : Merges) {
            merge.Queued->SetFieldValue(_OBShortSet_Items, merge.Items);
            merge.Queued->SetFieldValue(_OBShortSet_Count, static_cast<int64_t>(merge.Items.size()));
        }
        for (const TSuperseded& read : Superseded) {
            if (read.Mine->GetKind() != mkDestruction)
                for (const TModificationRecord& record : read.Mine->Records())
                    read.Queued->RemoveField(record.FieldId);
            if (read.Mine->GetKind() == mkDestruction || read.Queued->Records().empty())
                read.List->Remove(read.Queued);
        }
    }

    std::vector<TSetMerge> Merges;
    struct TSuperseded {
        TOBModificationList* List;
        TOBModification* Queued;
        const TOBModification* Mine;
    };
    std::vector<TSuperseded> Superseded;

private:
    static bool IsMergeableSetChange(const TOBModification& mine, const TOBModification& queued) {
        if (mine.GetKind() != mkChanging || queued.GetKind() != mkChanging) return false;
        TOBPersistent* target = mine.GetTarget();
        auto* set = dynamic_cast<TOBShortSet*>(target);
        if (!set || set->GetSorted() || mine.Records().size() != 2) return false;
        return mine.IndexOfField(_OBShortSet_Items) >= 0 && mine.IndexOfField(_OBShortSet_Count) >= 0 &&
               queued.IndexOfField(_OBShortSet_Items) >= 0 && queued.IndexOfField(_OBShortSet_Count) >= 0;
    }

    static TObjectIdDynArray Items(const TOBModification& modification) {
        TFieldValue value =
            modification.WholeValue(modification.Records()[modification.IndexOfField(_OBShortSet_Items)]);
        if (auto* ids = std::get_if<TObjectIdDynArray>(&value)) return std::move(*ids);
        return {};
    }

    // The queued items less those this client deletes, then this client's items that are neither among
    // them nor deleted by the other client, in their order.
    static TObjectIdDynArray Merged(const TOBModification& mine, const TOBModification& queued,
                                    const std::set<int64_t>& myDestructions,
                                    const std::map<int64_t, TOBModification*>& theirDestructions) {
        TObjectIdDynArray result;
        std::set<int64_t> seen;
        for (TObjectId id : Items(queued))
            if (!myDestructions.count(id.Value) && seen.insert(id.Value).second) result.push_back(id);
        for (TObjectId id : Items(mine))
            if (!theirDestructions.count(id.Value) && seen.insert(id.Value).second) result.push_back(id);
        return result;
    }
};

std::atomic<bool> TOBADOStorage::ManualLoadingDatabaseStructureEnabled{false};

void TOBADOStorage::SetServiceAccount(TServiceAccount account) {
    std::lock_guard lock(ServiceAccountLock);
    ServiceAccount = std::move(account);
}

TOBADOStorage::TOBADOStorage(TSqlConnection& connection, std::string connectionString,
                             const std::string& userName, const std::string& password)
    : FConnection(connection), FConnectionString(std::move(connectionString)) {
    FMergeDisabled = KordRegistry().GetBoolean("ModificationMergeDisabled", false);
    {
        TUndoOnFailure undoOnFailure([&] {
            // The threads must end before the members they might reach go.
            Shutdown();
        });
        FDatabase = std::make_unique<TOBDatabase>(*this);
        FLocker = std::make_unique<TDatabaseLocker>(FConnection, GetMainMetadata());
        {
            // The storage's lock before the database's write lock, as every transaction takes them:
            // another client of this process may hold the first and wait for the second.
            std::lock_guard storageLock(*this);
            TSqlTransaction transaction(FConnection, tmWrite);
            FLocker->AcquireConnectionId();
            FLocker->LockForWrite();
            LoadRootId();
            CreateFirstAccounts();
            auto user = std::make_unique<TOBUser>(this, userName);
            GetUser(*user);
            CheckUserCanConnect(*user, password);
            FCurrentUser = std::move(user);
            FReader = std::make_unique<TModificationListReader>(FConnection, GetMainMetadata(), this);
            transaction.Commit();
        }
        FLoadAllPending = true;
        FNotifier = std::make_unique<TADOStorageNotifier>(*this, *this, FConnectionString);
        // Its threads reach the storage, and the storage its notifier, only from here on.
        FNotifier->Start();
        if (!ManualLoadingDatabaseStructureEnabled) LoadDatabaseStructure();
    }
}

void TOBADOStorage::LoadDatabaseStructure() {
    try {
        TOBTransactionScope scope(*this);
        // The structure's objects are read one class at a time, not by the load-everything pass.
        const bool loadAll = std::exchange(FLoadAllPending, false);
        {
            TUndoOnFailure undoOnFailure([&] { FLoadAllPending = loadAll; });
            FDatabase->LoadDatabaseStructure();
        }
        FLoadAllPending = loadAll;
        scope.Commit();
    } catch (...) {
        TraceException("[Storage] Cannot load database structure");
        throw;
    }
    // Parts that a crash left half made would hold their names for ever.
    std::lock_guard storageLock(*this);
    try {
        FDatabase->RemoveLeftoverParts();
    } catch (...) {
        TraceException("Cannot look for database parts left unfinished");
    }
}

TOBADOStorage::~TOBADOStorage() {
    Shutdown();
}

// The writer thread has ended, and the storage refuses the notifier's passes from now on: the
// notifier stops, this client's connection row goes, then the parts with the attributes they hold (the
// locker reads the main part's metadata).
void TOBADOStorage::ReleaseObjects() {
    FNotifier.reset();
    {
        // The queries first: each gives its connection back.
        std::vector<std::unique_ptr<TSelectObjectsQuery>> queries;
        {
            std::lock_guard lock(FKeptConnectionsLock);
            queries.swap(FKeptQueries);
        }
        queries.clear();
        std::lock_guard lock(FKeptConnectionsLock);
        FKeptConnections.clear();
    }
    try {
        if (FLocker) FLocker->ReleaseConnectionId();
    } catch (...) {
        TraceException("Cannot remove the connection row");
    }
    FDatabase.reset();
}

TMetadata& TOBADOStorage::GetMainMetadata() const {
    return FDatabase->GetMainPart().GetMetadata();
}

void TOBADOStorage::UpdateReaderParts() {
    if (FReader && FDatabase) FReader->SetAdditionalParts(FDatabase->GetEnabledAdditionalParts());
}

std::string TOBADOStorage::GetCurrentUserName() {
    std::lock_guard lock(FUserLock);
    return FCurrentUser ? FCurrentUser->GetName() : std::string();
}

TObjectId TOBADOStorage::GetRootId() {
    return FCurrentRootId;
}

void TOBADOStorage::SetRootId(TObjectId id) {
    FCurrentRootId = id;
}

void TOBADOStorage::LoadRootId() {
    auto reader = FConnection.Query("SELECT \"ObjectId\" FROM " + GetMainMetadata().GetRootIdTableName());
    FStoredRootId = reader->Next() ? TObjectId(reader->GetInt64(0)) : EmptyObjectId;
    FCurrentRootId = FStoredRootId;
}

void TOBADOStorage::SaveRootId() {
    const std::string table = GetMainMetadata().GetRootIdTableName();
    const bool exists = !FConnection.QueryValue("SELECT \"ObjectId\" FROM " + table).IsNull();
    if (exists)
        FConnection.Execute("UPDATE " + table + " SET \"ObjectId\" = $1", {FCurrentRootId.Value});
    else
        FConnection.Execute("INSERT INTO " + table + " (\"ObjectId\") VALUES ($1)", {FCurrentRootId.Value});
}

TObjectId TOBADOStorage::GenerateObjectId(int32_t) {
    return NewTemporaryId();
}

// Logins

// Logins are read and written outside object transactions too, so they take the storage lock that keeps
// the notifier thread off the connection meanwhile.
void TOBADOStorage::GetUser(TOBUser& user) {
    std::lock_guard storageLock(*this);
    auto reader = FConnection.Query(
        "SELECT \"Name\", \"" + std::string(TMetadata::GetPasswordHashColumnName()) + "\", \"Access\" FROM " +
            GetMainMetadata().GetUsersTableName() + " WHERE \"Name\" = $1",
        {user.GetOriginalName()});
    if (reader->Next()) {
        user.SetName(reader->GetText(0));
        user.SetPassword(reader->GetText(1));
        user.SetAccess(static_cast<uint32_t>(reader->GetInt64(2)));
    } else {
        user.SetAccess(0);
    }
}

void TOBADOStorage::SetUser(TOBUser& user) {
    std::lock_guard storageLock(*this);
    ProvideBeginTransaction();
    const std::string table = GetMainMetadata().GetUsersTableName();
    FConnection.Execute("DELETE FROM " + table + " WHERE \"Name\" = $1", {user.GetOriginalName()});
    if (user.GetAccess() != 0) {
        if (!TPasswordHash::IsHash(user.GetPassword())) throw Exception(SEmptyPasswordRefused);
        FConnection.Execute(
            "INSERT INTO " + table + " (\"Name\", \"" + TMetadata::GetPasswordHashColumnName() +
                "\", \"Access\") VALUES ($1, $2, $3)",
            {user.GetName(), TSqlValue::Secret(user.GetPassword()), static_cast<int64_t>(user.GetAccess())});
    }
    user.SetOriginalName(user.GetName());
}

std::unique_ptr<TOBUser> TOBADOStorage::GetCurrentUser() {
    std::lock_guard lock(FUserLock);
    auto user = std::make_unique<TOBUser>(this, FCurrentUser->GetName());
    user->SetPassword(FCurrentUser->GetPassword());
    user->SetAccess(FCurrentUser->GetAccess());
    return user;
}

void TOBADOStorage::CheckUserCanConnect(const TOBUser& user, const std::string& password) const {
    if (OfflineMode) return;
    if (!TOBUser::CanConnect(user.GetAccess()) || !user.CheckPassword(password))
        throw TOBException(ecBadLogin);
}

// A new database admits nobody until it has accounts: it gets an administrator with a random password,
// written once to a file its owner alone can read and shown on the console, and the connecting program's
// own account when it has one.
void TOBADOStorage::CreateFirstAccounts() {
    const std::string table = GetMainMetadata().GetUsersTableName();
    if (FConnection.QueryValue("SELECT COUNT(*) FROM " + table).AsInt64() != 0) return;
    const std::string password = TPasswordHash::RandomPassword();
    TOBUser admin(this, AdministratorName);
    admin.SetPassword(TPasswordHash::Hash(password, TPasswordHash::DrawnPasswordIterations));
    admin.SetAccess(AllAccess);
    SetUser(admin);
    TServiceAccount service;
    {
        std::lock_guard lock(ServiceAccountLock);
        service = ServiceAccount;
    }
    if (!service.Name.empty() && service.Name != AdministratorName) {
        TOBUser account(this, service.Name);
        account.SetPassword(TPasswordHash::Hash(service.Password, service.HashIterations));
        account.SetAccess(AllAccess);
        SetUser(account);
    }
    const auto file = GetAdminPasswordFile();
    WriteOwnerOnlyFile(file, std::string(AdministratorName) + "\n" + password + "\n");
    // The password goes to a person at a terminal only: a log that standard error is sent to (a service
    // manager's journal, a test or benchmark run's output) would keep it in the clear.
    if (isatty(STDERR_FILENO))
        std::cerr << "A new database was created. Its administrator is \"" << AdministratorName
                  << "\" with the password " << password << " (also in " << file.string()
                  << ", readable by its owner alone)." << std::endl;
    else
        std::cerr << "A new database was created. Its administrator is \"" << AdministratorName
                  << "\"; the password is in " << file.string() << ", readable by its owner alone."
                  << std::endl;
    Trace("A new database got its administrator account; the password is in " + file.string(), tlInformation);
}

std::filesystem::path TOBADOStorage::GetAdminPasswordFile() {
    std::string name;
    if (auto* sqlite = dynamic_cast<TSqliteConnection*>(&FConnection)) {
        const std::filesystem::path file = sqlite->GetMainFileName();
        // The folder tells two databases of one name apart, as it does their files.
        if (!file.empty())
            return file.parent_path() / (MakeValidFileName(file.stem().string()) + ".admin-password");
        name = "memory";
    } else {
        // Installations may share a PostgreSQL database in schemas of their own.
        name = FConnection
                   .QueryValue("SELECT current_database() || CASE WHEN current_schema() = 'public' THEN '' "
                               "ELSE '-' || current_schema() END")
                   .AsText();
    }
    return ProgramDataFolder() / (MakeValidFileName(name) + ".admin-password");
}

void TOBADOStorage::Reconnect(const std::string& userName, const std::string& password) {
    auto user = std::make_unique<TOBUser>(this, userName);
    GetUser(*user);
    CheckUserCanConnect(*user, password);
    std::lock_guard lock(FUserLock);
    FCurrentUser = std::move(user);
}

// Loading

void TOBADOStorage::LoadObject(TObjectId id, int32_t classId, TOBModificationList& list) {
    list.PrepareToLoading();
    UpdateReaderParts();
    if (FLoadAllPending) {
        FLoadAllPending = false;
        // The whole database at start: the objects are made as they are read, without a record each.
        list.SetConstructsObjects(true);
        FReader->LoadAllObjects(list);
        list.SetConstructsObjects(false);
        if (!FindObject(id) && !list.FindModification(id)) {
            TOBModificationList single(this);
            FReader->LoadSingleObject(id, classId, single);
            for (int32_t i = 0; i < single.GetCount(); ++i)
                if (!list.FindModification(single.GetItem(i).GetObjectId())) {
                    TOBModification& copy = list.AddModification();
                    const TOBModification& source = single.GetItem(i);
                    copy.PrepareToLoading(source.GetKind(), source.GetObjectId(), source.GetClassId());
                    for (const auto& record : source.Records())
                        copy.SetFieldValue(record.FieldId, *record.Value);
                }
        }
    } else {
        FReader->LoadSingleObject(id, classId, list);
    }
    FNotifier->SubscribeForCreatedObjects(list);
}

void TOBADOStorage::LoadList(TOBModificationList& list) {
    FNotifier->SubscribeForCreatedObjects(list);
    TOBStorage::LoadList(list);
}

TOBPersistent* TOBADOStorage::LoadObjectFromRow(TObjectId id, int32_t classId,
                                                const std::function<void(TOBPersistent& object)>& fill,
                                                const std::vector<int32_t>& fieldIds) {
    FNotifier->Subscribe(id);
    return TOBStorage::LoadObjectFromRow(id, classId, fill, fieldIds);
}

void TOBADOStorage::ApplyIncomingModificationList(TOBModificationList& list) {
    TOBStorage::ApplyIncomingModificationList(list);
    if (list.GetLastModificationId() > 0) {
        std::lock_guard lock(*this);
        // Written by a check-in when one is due. Inside somebody else's transaction of the connection
        // (a query reading on it) a write would have to turn that reader into a writer: a later check-in
        // writes the id instead.
        FLocker->NoteLastModificationId(list.GetLastModificationId());
        if (!FConnection.InTransaction() && !FConnection.IsConnectionLost()) FLocker->CheckIn();
    }
}

// Locks: object locks are not kept in the database; a read lock on a class is a subscription to its
// new objects.

bool TOBADOStorage::LockObject(TLockingType, TOBPersistent*) {
    return true;
}

void TOBADOStorage::UnlockObject(TLockingType kind, TOBPersistent* object) {
    if (kind == ltRead && FNotifier && object) FNotifier->Unsubscribe(object->GetObjectId());
}

bool TOBADOStorage::LockClass(TLockingType kind, int32_t classId) {
    if (kind == ltRead && FNotifier) FNotifier->SubscribeClass(classId);
    return true;
}

void TOBADOStorage::UnlockClass(TLockingType kind, int32_t classId) {
    if (kind == ltRead && FNotifier) FNotifier->UnsubscribeClass(classId);
}

// A pass that arrived while the storage was busy runs when its outermost lock is released: the look
// at it comes after the release, so that a pass asked for during the release is not lost (it either
// takes the free lock itself or is found pending here).
void TOBADOStorage::UnlockStorage() {
    const bool outermost = GetLockDepth() == 1 && !GetTerminating();
    // Parts announced by loaded or deleted attributes are opened and closed outside transactions.
    if (outermost && FDatabase && FDatabase->HasPendingParts() && !FConnection.InTransaction()) {
        try {
            FDatabase->ProcessPendingParts();
        } catch (...) {
            TraceException("Cannot open or close a database part");
        }
    }
    if (outermost && FDatabase && FDatabase->IsRecheckDue() && !FConnection.InTransaction()) {
        try {
            FDatabase->RecheckUnavailableParts();
        } catch (...) {
            TraceException("Cannot look at the unavailable database parts again");
        }
    }
    // Read under the lock: the notifier goes only under it, and not before its threads have ended.
    TADOStorageNotifier* notifier = outermost ? FNotifier.get() : nullptr;
    TOBStorage::UnlockStorage();
    if (!notifier) return;
    try {
        notifier->RunPendingPass();
    } catch (...) {
        TraceException("Receiving modification error");
    }
}

void TOBADOStorage::CancelModifications() {
    FConnection.Rollback();
    if (FDatabase) FDatabase->CancelSave();
}

void TOBADOStorage::ProvideBeginTransaction() {
    if (!FConnection.InTransaction()) FConnection.BeginWrite();
}

void TOBADOStorage::BeginCheckedSave(int64_t key) {
    std::lock_guard storageLock(*this);
    if (!FConnection.InTransaction()) {
        CheckConnection();
        // As the save would before its transaction: SQLite attaches parts only outside one.
        FDatabase->PrepareSave();
        ProvideBeginTransaction();
    }
    if (FConnection.Engine() == sePostgres)
        FConnection.QueryValue("SELECT pg_advisory_xact_lock(" + std::to_string(key) + ")");
}

// Saving

void TOBADOStorage::SetConnectionLog(std::function<void(const std::string&)> log) {
    std::lock_guard storageLock(*this);
    FConnectionLog = std::move(log);
}

void TOBADOStorage::NoteConnectionLost(const std::string& detail) {
    if (FOutageSince) return;
    FOutageSince = std::chrono::steady_clock::now();
    FConnectionDown = true;
    const std::string line = StrFormat(SConnectionLost, {detail});
    Trace(line, tlError);
    if (FConnectionLog) FConnectionLog(line);
}

void TOBADOStorage::CheckConnection() {
    std::lock_guard storageLock(*this);
    if (FConnection.InTransaction() || !FConnection.IsConnectionLost()) return;
    NoteConnectionLost("the server closed it");
    FConnection.Reconnect();
    const auto seconds = std::chrono::duration_cast<std::chrono::seconds>(
        std::chrono::steady_clock::now() - *std::exchange(FOutageSince, std::nullopt));
    FConnectionDown = false;
    const std::string line = StrFormat(SConnectionBack, {std::to_string(seconds.count())});
    Trace(line, tlInformation);
    if (FConnectionLog) FConnectionLog(line);
}

// A write that finds the connection lost before its commit was sent is made once more on a new
// connection: the server rolled the first attempt back when the connection ended, so nothing is
// written twice. Not when the transaction held work from before the write, which the second attempt
// would not redo, nor when the commit was on its way, whose outcome nobody knows unless the write can
// look for what it wrote.
void TOBADOStorage::WriteWithReconnection(const std::function<void(TWriteAttempt& attempt)>& write,
                                          bool reloadWhenUnknown, const std::function<void()>& beforeRetry,
                                          const std::function<bool()>& committedWhenUnknown) {
    TWriteAttempt attempt;
    try {
        write(attempt);
        return;
    } catch (const std::exception& e) {
        std::lock_guard storageLock(*this);
        if (!FConnection.IsConnectionLost()) throw;
        NoteConnectionLost(e.what());
        if (attempt.Committing && !committedWhenUnknown) {
            // What this client holds is read again: the write may be in the database after all.
            if (reloadWhenUnknown) FNotifier->ReloadAllAtNextPass();
            throw Exception(SCommitOutcomeUnknown);
        }
        if (!attempt.Retriable) throw;
    }
    if (attempt.Committing) {
        // A caller told of a failure would offer the write again: stored twice if the commit arrived.
        std::lock_guard storageLock(*this);
        CheckConnection();
        if (committedWhenUnknown()) {
            Trace("The commit cut off on its way had arrived: the write is stored", tlInformation);
            return;
        }
    }
    Trace("The save is tried again on a new connection", tlInformation);
    if (beforeRetry) beforeRetry();
    CheckConnection();
    attempt = {};
    write(attempt);
}

void TOBADOStorage::SaveModifications(TOBModificationList& list) {
    if (OfflineMode) return;
    const TObjectId storedRootId = FStoredRootId;
    WriteWithReconnection([&](TWriteAttempt& attempt) { SaveOnce(list, attempt); }, true,
                          // The first attempt may have got as far as the new objects' ids: the root's
                          // row goes in again too.
                          [&] { FStoredRootId = storedRootId; });
}

void TOBADOStorage::SaveOnce(TOBModificationList& list, TWriteAttempt& attempt) {
    bool& committing = attempt.Committing;
    bool notified = false;
    {
        std::lock_guard storageLock(*this);
        CheckConnection();
        // SQLite attaches the parts a save writes into only outside a transaction.
        FDatabase->PrepareSave();
        attempt.Retriable = !FConnection.InTransaction();
        // Beginning the transaction is the connection's check.
        try {
            ProvideBeginTransaction();
        } catch (...) {
            TraceException("Database connection check failed");
            throw;
        }
    }
    {
        // Whoever began the transaction, this save ends it.
        auto transaction = TSqlTransaction::Adopt(FConnection);
        transaction.OnRollback([this] { FDatabase->CancelSave(); });
        bool committed = false;
        SendToDatabase(list, [&](size_t queued) {
            if (FSaveExtension) FSaveExtension();
            FNotifier->SubscribeForCreatedObjects(list);
            // Lists still queued are not applied yet: their rows are not recorded as this client's. The
            // notification rides on the record's statement where the engine has it.
            if (queued > 0) {
                FNotifier->SkipLastModifications();
            } else if (FConnection.Engine() == sePostgres && !FDatabase->HasDetachedWrites()) {
                // The objects' rows, still in the pipeline, the record with its notification and the
                // commit go in one round trip; a failure among them rolls the save back all the same.
                FLocker->SendLastModificationIdToNewest(FNotifier->Notification());
                FDatabase->BeforeMainCommit();
                // A connection already lost has sent no commit.
                committing = !FConnection.IsConnectionLost();
                transaction.Commit();
                committed = true;
                if (const std::optional<int64_t> newest = FLocker->TakeNewest()) {
                    FNotifier->SkipTo(*newest);
                    notified = true;
                }
            } else {
                // On PostgreSQL that statement takes the objects' rows along in its round trip.
                FNotifier->SkipTo(FLocker->SetLastModificationIdToNewest(FNotifier->Notification()));
                notified = FConnection.Engine() == sePostgres;
            }
        });
        if (!committed) {
            // The detached parts' writes first: when one cannot commit, the main database's changes are
            // rolled back with the rest, and the save fails rather than reporting rows that are lost.
            FDatabase->CommitDetachedWrites();
            FDatabase->BeforeMainCommit();
            // A connection already lost has sent no commit.
            committing = !FConnection.IsConnectionLost();
            transaction.Commit();
        }
    }
    FDatabase->ClearBoundObjects();
    // Parts whose deletion this save carried go now that it is committed.
    FDatabase->FinishCommittedSave();
    if (notified) return;
    try {
        FNotifier->SendNotification();
    } catch (...) {
        TraceException("Cannot send notifications after commit");
    }
}

void TOBADOStorage::CheckConflicts(TOBModificationList& list) {
    for (int32_t i = 0; i < list.GetCount(); ++i) {
        const TOBModification& m = list.GetItem(i);
        const TLockingType queued = GetQueuedLock(m.GetObjectId());
        if (!ConsistentLocks(ModificationKindToLockingType(m.GetKind()), queued)) RaiseCannotLock(m);
    }
}

void TOBADOStorage::SendToDatabase(TOBModificationList& list, const std::function<void(size_t)>& finish) {
    bool hasDestructions = false;
    for (int32_t i = 0; i < list.GetCount(); ++i)
        hasDestructions |= list.GetItem(i).GetKind() == mkDestruction;
    if (hasDestructions) {
        FDatabase->PrepareDestructors();
        for (int32_t i = 0; i < list.GetCount(); ++i) {
            const TOBModification& m = list.GetItem(i);
            if (m.GetKind() == mkDestruction && !m.GetObjectId().IsTemporary())
                FDatabase->RegisterObjectDestruction(m.GetObjectId(), m.GetClassId());
        }
    }
    // Each object goes to the part it is bound to. New objects get their ids in one block per part;
    // their rows go in, with their values, before the changes that may refer to them.
    auto partOf = [&](const TOBModification& m) -> TOBDatabasePart& {
        return FDatabase->GetObjectBinding(m.GetTarget());
    };
    std::vector<TOBDatabasePart*> parts;
    std::map<TOBDatabasePart*, std::vector<const TOBModification*>> constructions, changes;
    for (int32_t i = 0; i < list.GetCount(); ++i) {
        const TOBModification& m = list.GetItem(i);
        if (m.GetKind() == mkDestruction) continue;
        TOBDatabasePart& part = partOf(m);
        if (!constructions.count(&part) && !changes.count(&part)) parts.push_back(&part);
        (m.GetKind() == mkConstruction ? constructions : changes)[&part].push_back(&m);
    }
    // A block's type: one of its new objects'.
    auto blockType = [](const std::vector<const TOBModification*>& created) {
        const TClassDefinition* def = GetClassDefPtr(created.front()->GetClassId());
        if (!def) throw TOBException(ecInvalidObjectSpecified);
        return def->TypeId;
    };
    // What other clients committed meanwhile is read first, in the lock's round trip: this save is
    // checked against it. A client that had to register again reads once more, reloading what it holds.
    // The main part's new ids are asked for in that round trip too.
    FLocker->LockForWriteBefore([&] {
        for (auto& [part, created] : constructions)
            if (part->IsMainPart())
                part->GetConstructor().ReserveObjectIdsAhead(blockType(created), created.size());
        FNotifier->GetLastModifications();
    });
    if (FLocker->IsReRegistered()) FNotifier->GetLastModifications();

    // The queue stays as it is while a merge plan refers to its lists.
    std::unique_ptr<TMergePlan> plan;
    std::unique_ptr<TRestoringQueueGuard> queue;
    if (FMergeDisabled) {
        CheckConflicts(list);
    } else {
        queue = std::make_unique<TRestoringQueueGuard>(*this);
        plan = std::make_unique<TMergePlan>();
        plan->Build(list, queue->Lists());
    }

    // An object of a class kept in the database parts that belongs to the main database is also
    // written into every additional part.
    auto inEveryPart = [&](const TOBModification& m, const TOBDatabasePart& part) {
        const TClassDefinition* def = GetClassDefPtr(m.GetClassId());
        return part.IsMainPart() && def && def->InDatabaseParts;
    };
    TObjectIdRemapper remapper;
    for (auto& [part, created] : constructions) {
        const std::vector<TObjectId> ids =
            part->GetConstructor().ReserveObjectIds(blockType(created), created.size());
        for (size_t k = 0; k < created.size(); ++k)
            remapper.Add(created[k]->GetObjectId(), ids[k]);
    }
    {
        TUndoOnFailure undoOnFailure([&] {
            // Temporary ids come back, so that the framework's rollback finds the objects as they were.
            remapper.Invert();
            list.RemapObjectIdentifiers(remapper);
            FCurrentRootId = remapper.Map(FCurrentRootId);
        });
        const bool rootChanged = IsRootIdChanged();
        if (rootChanged) FCurrentRootId = remapper.Map(FCurrentRootId);
        list.RemapObjectIdentifiers(remapper);
        if (plan) plan->RewriteMine(remapper);
        for (TOBDatabasePart* part : parts) {
            const auto created = constructions.find(part);
            if (created == constructions.end()) continue;
            FDatabase->NotePartWritten(*part);
            part->GetWriter().InsertObjects(created->second);
            for (const TOBModification* m : created->second)
                if (inEveryPart(*m, *part)) {
                    FDatabase->AddObjectRowsToEveryPart(m->GetClassId(), m->GetObjectId());
                    FDatabase->UpdateObjectInEveryPart(*m);
                }
        }
        // The root's row is there now.
        if (rootChanged) SaveRootId();
        for (auto& [part, changed] : changes) {
            FDatabase->NotePartWritten(*part);
            part->GetWriter().RecordChanges(changed);
        }
        for (int32_t i = 0; i < list.GetCount(); ++i) {
            const TOBModification& m = list.GetItem(i);
            if (m.GetKind() == mkConstruction) continue;
            if (m.GetKind() == mkDestruction && m.GetObjectId().IsTemporary()) continue;
            TOBDatabasePart& part = partOf(m);
            part.GetWriter().UpdateObject(m, false);
            if (inEveryPart(m, part)) FDatabase->UpdateObjectInEveryPart(m);
        }
        if (hasDestructions) FDatabase->ExecuteDestructions();
        // The queue's lock is held by the plan's guard: the guard tells its size.
        finish(queue ? queue->Lists().size() : GetRestoringQueueSize());
        // The writers' statements may still be on their way (PostgreSQL pipelines them): their
        // failures belong to this save.
        FConnection.Flush();
    }
    FStoredRootId = FCurrentRootId;
    list.ApplyRemappedObjectIdentifiers();
    if (plan) plan->RewriteQueued();
}

double TOBADOStorage::GetServerDateTime() {
    std::lock_guard storageLock(*this);
    const auto now = std::chrono::steady_clock::now();
    if (!FServerClock || now - FServerClock->Read >= ServerClockInterval)
        FServerClock = TServerClock{
            FConnection.QueryValue("SELECT " + GetMainMetadata().ServerNowExpression()).AsDouble(), now};
    constexpr double SecondsPerDay = 86400.0;
    return FServerClock->DateTime +
           std::chrono::duration<double>(now - FServerClock->Read).count() / SecondsPerDay;
}

std::unique_ptr<TSqlConnection> TOBADOStorage::DuplicateConnection() const {
    auto connection = OpenSqlConnection(FConnectionString);
    FDatabase->AttachParts(*connection);
    return connection;
}

namespace {

constexpr size_t KeptReadConnections = 4;
constexpr size_t KeptObjectsQueries = 4;

} // namespace

std::unique_ptr<TSqlConnection> TOBADOStorage::TakeReadConnection(uint64_t& generation) const {
    generation = FDatabase->GetPartsGeneration();
    std::vector<TKeptConnection> outdated;
    {
        std::lock_guard lock(FKeptConnectionsLock);
        while (!FKeptConnections.empty()) {
            TKeptConnection kept = std::move(FKeptConnections.back());
            FKeptConnections.pop_back();
            if (kept.PartsGeneration == generation) return std::move(kept.Connection);
            outdated.push_back(std::move(kept));
        }
    }
    return DuplicateConnection();
}

void TOBADOStorage::ReturnReadConnection(std::unique_ptr<TSqlConnection> connection,
                                         uint64_t generation) const {
    if (!connection || connection->InTransaction() || !FDatabase ||
        generation != FDatabase->GetPartsGeneration())
        return;
    std::lock_guard lock(FKeptConnectionsLock);
    if (FKeptConnections.size() < KeptReadConnections)
        FKeptConnections.push_back({generation, std::move(connection)});
}

std::unique_ptr<TSelectObjectsQuery>
TOBADOStorage::TakeObjectsQuery(int32_t classId, const std::vector<TSqlCondition>& where) {
    // Outdated ones go after the lock: they give their connections back.
    std::vector<std::unique_ptr<TSelectObjectsQuery>> outdated;
    {
        std::lock_guard lock(FKeptConnectionsLock);
        std::erase_if(FKeptQueries, [&](std::unique_ptr<TSelectObjectsQuery>& kept) {
            if (kept->IsConnectionCurrent()) return false;
            outdated.push_back(std::move(kept));
            return true;
        });
        // The one that ran the same selection last, the most recent first: its reader holds that run's
        // objects (windows whose queries take turns each find theirs in memory). Else, while fewer are
        // kept than may be, a new one, and then the one given back first, so that the selections run
        // since keep theirs.
        auto found = std::find_if(FKeptQueries.rbegin(), FKeptQueries.rend(),
                                  [&](const auto& kept) { return kept->SelectedLast(classId, where); });
        if (found != FKeptQueries.rend() || FKeptQueries.size() >= KeptObjectsQueries) {
            auto taken = found != FKeptQueries.rend() ? std::prev(found.base()) : FKeptQueries.begin();
            std::unique_ptr<TSelectObjectsQuery> query = std::move(*taken);
            FKeptQueries.erase(taken);
            return query;
        }
    }
    return std::make_unique<TSelectObjectsQuery>(*this);
}

void TOBADOStorage::ReturnObjectsQuery(std::unique_ptr<TSelectObjectsQuery> query) {
    if (!query) return;
    try {
        // Its snapshot ends here; the next enumeration sets its own selection and limit.
        query->Initialize();
        query->SetTopRowCount(0);
    } catch (...) {
        return;
    }
    if (!query->IsConnectionCurrent() || query->GetConnection().InTransaction()) return;
    std::lock_guard lock(FKeptConnectionsLock);
    // One not kept goes after the lock, when the caller's pointer does.
    if (FKeptQueries.size() < KeptObjectsQueries && FDatabase) FKeptQueries.push_back(std::move(query));
}

} // namespace kord
