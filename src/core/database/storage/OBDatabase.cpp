/*
 * Runs a main database and its additional parts as one store; a part is a file on SQLite and a
 * schema otherwise. Attributes records announced by loading wait in FPendingParts until
 * ProcessPendingParts opens or unloads their parts. SQLite attaches a limited number of files, so
 * the parts taken in last stay attached to the storage's connection and the others are written
 * through TDetachedParts. A save goes through PrepareSave, the writes, CommitDetachedWrites, and
 * then FinishCommittedSave or CancelSave. Each attach, detach or unload raises FPartsGeneration,
 * which outdates the kept statements and side connections.
 */
#include "core/database/storage/OBDatabase.h"

#include "core/database/base/OBException.h"
#include "core/database/objects/OBStorage.h"
#include "core/database/objects/OBTransaction.h"
#include "core/database/schema/BackupScheduleHelper.h"
#include "core/database/sql/SqliteConnection.h"
#include "core/database/storage/ADOObjectConstructor.h"
#include "core/database/storage/ADOObjectDestructor.h"
#include "core/database/storage/ADOObjectWriter.h"
#include "core/database/storage/OBADOQuery.h"
#include "core/database/storage/OBADOQueryReader.h"
#include "core/database/storage/OBAdditionalDatabaseGuid.h"
#include "core/database/storage/OBDatabaseAttributes.h"
#include "core/database/storage/SqlQuerySite.h"
#include "rtl/FileDescriptor.h"
#include "rtl/StringUtils.h"
#include "rtl/Trace.h"
#include "rtl/UndoOnFailure.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <set>
#include <sys/stat.h>
#include <unistd.h>
#include <utility>

namespace kord {

const char* const SAdditionalDatabasesCannotBeLinked =
    "Additional database(s) %s cannot be linked to main database %s";

// Size in bytes, log included, up to which CheckPartFile reads a part page by page without being
// asked to.
std::atomic<uint64_t> TOBDatabase::QuickCheckLimit{DefaultQuickCheckLimit};

namespace {

const char* const SPartNotInList = "The database part is not one of the additional parts";
const char* const SMainAttributesAlreadyAssigned = "The main database part has its attributes already";
const char* const STooManyPartsWritten =
    "A save writes into %s database parts, but only %s can be open at once";
const char* const SPartCannotBeOpenedForWriting =
    "The database part %s cannot be opened for writing within a transaction";

// Raises AlterDatabaseEnabled for its life and restores the previous value.
class TAlterDatabaseEnabledGuard {
public:
    // The exchange stores true and hands back the old value in one step, so nested guards unwind
    // properly: the inner one restores true, the outer one the value from before both.
    TAlterDatabaseEnabledGuard() : FPrevious(TMetadata::AlterDatabaseEnabled.exchange(true)) {}
    ~TAlterDatabaseEnabledGuard() { TMetadata::AlterDatabaseEnabled = FPrevious; }
    TAlterDatabaseEnabledGuard(const TAlterDatabaseEnabledGuard&) = delete;
    TAlterDatabaseEnabledGuard& operator=(const TAlterDatabaseEnabledGuard&) = delete;

private:
    bool FPrevious;
};

// Every object of the class, ordered by object id, made live in the storage and used for the caller.
template <class T>
TOBUseList<T> LoadAll(ISqlQuerySite& storage, int32_t classId, std::vector<const TMetadata*> parts) {
    TOBUseList<T> result;
    storage.GetObjectStorage().LockClass(ltRead, classId);
    TSelectObjectsQuery query(storage.GetConnection(), storage.GetMainMetadata(), storage.GetObjectStorage(),
                              std::move(parts));
    query.SelectObjects(classId);
    query.OrderBy(_OBPersistent_ObjectId);
    query.Execute();
    TObjectReader& reader = query.GetObjectReader();
    // An object that is not a T is skipped without an error, so the list can be shorter than the
    // number of rows read.
    while (reader.ReadNext())
        if (auto* object = dynamic_cast<T*>(reader.GetCurrentObject())) result.Add(object);
    query.SetPrepared(false);
    return result;
}

} // namespace

// The main part starts with placeholder attributes that belong to no storage. A null GetStorage()
// on them is the sign, tested by LoadDatabaseStructure and LoadDatabasePart, that the database's
// own record has not been found or made yet.
TOBDatabase::TOBDatabase(ISqlQuerySite& storage) : FStorage(storage) {
    TOBDatabaseAttributes* attributes = TOBDatabaseAttributes::Create(nullptr);
    TOBUseGuard use(attributes);
    attributes->SetName(MainDatabaseName);
    attributes->SetDatabaseGuid(TOBDatabaseAttributes::GenerateDatabaseGuid());
    FMainPart = std::make_unique<TOBDatabasePart>(storage.GetConnection(), nullptr, attributes, true);
}

// The attributes in FUnavailableAttributes and FPendingParts are held by references taken by hand
// with _AddRef, so they are given back by hand here.
TOBDatabase::~TOBDatabase() {
    for (const auto& [name, attributes] : FUnavailableAttributes)
        attributes->_Release();
    FCreationLock.reset();
    FDetachedParts.reset();
    for (const TPendingPart& entry : FPendingParts)
        entry.Attributes->_Release();
    // The additional parts go before the main part, because each was opened with a pointer to the
    // main part's metadata.
    FAdditionalParts.clear();
    FMainPart.reset();
}

TSqlConnection& TOBDatabase::GetConnection() const {
    return FStorage.GetConnection();
}

// Loading

void TOBDatabase::LoadDatabaseStructure() {
    // A throw below, for instance from CheckAdditionalDatabaseGuids, leaves this scope without
    // reaching Commit, so the records and GUIDs set here are not committed.
    TOBTransactionScope scope(FStorage.GetObjectStorage());
    // The attributes come first because processing them opens the parts, and the next step reads
    // its GUID records out of those opened parts.
    LoadDatabaseAttributes();
    LoadAdditionalDatabaseGuids();
    if (FMainPart->GetAttributes()->GetStorage() == nullptr) {
        // A database that never had its attributes: they are stored now.
        TOBDatabaseAttributes* attributes = TOBDatabaseAttributes::Create(&FStorage.GetObjectStorage());
        attributes->SetName(MainDatabaseName);
        AssignMainPartAttributes(attributes);
    }
    // The check has to run before an empty main GUID is filled in. With an empty main GUID, a part
    // that carries a GUID of its own differs and raises the exception; in the other order that
    // GUID would be overwritten and a part of another database taken over.
    CheckAdditionalDatabaseGuids();
    if (FMainPart->GetAttributes()->GetDatabaseGuid().empty()) InitializeDatabaseGuid();
    scope.Commit();
}

// The list that LoadAll returns is dropped at once; the attributes live on because
// AttributesLoaded takes a reference for each pending entry.
void TOBDatabase::LoadDatabaseAttributes() {
    // Loading announces each new attributes object (AttributesLoaded); their parts are opened once
    // the reading transaction is over (SQLite attaches outside transactions).
    LoadAll<TOBDatabaseAttributes>(FStorage, _OBDatabaseAttributes, {});
    ProcessPendingParts();
}

// Looks for attributes records this object has not met yet and takes their parts in. The result
// tells whether the list of open parts changed in size: a new record whose file is missing ends
// among the unavailable ones and gives false. Within a transaction nothing is tried, since the
// parts could not be attached.
bool TOBDatabase::LoadPartsMadeElsewhere() {
    if (GetConnection().InTransaction()) return false;
    // Unavailable and pending records count as known too. Without them a part that was left out
    // would look new at each call and cause a full load every time.
    std::set<int64_t> known{FMainPart->GetAttributes()->GetObjectId().Value};
    for (const auto& part : FAdditionalParts)
        known.insert(part->GetAttributes()->GetObjectId().Value);
    for (const auto& [name, attributes] : FUnavailableAttributes)
        known.insert(attributes->GetObjectId().Value);
    for (const TPendingPart& pending : FPendingParts)
        known.insert(pending.Attributes->GetObjectId().Value);
    bool unknown = false;
    {
        // The ids alone first: mostly nothing is new.
        TSelectObjectTypesQuery query(GetConnection(), FMainPart->GetMetadata());
        query.SelectTypes(_OBDatabaseAttributes);
        query.WhereClassId(_OBDatabaseAttributes);
        TTypeReader& reader = query.GetTypeReader();
        query.Execute();
        // The first unknown id is enough to decide, so the reading stops there.
        while (!unknown && reader.ReadNext())
            unknown = !known.count(reader.GetCurrentObjectId().Value);
        query.SetPrepared(false);
    }
    if (!unknown) return false;
    const size_t before = FAdditionalParts.size();
    LoadDatabaseAttributes();
    return FAdditionalParts.size() != before;
}

// Sorts one attributes record into its place: the main name replaces the placeholder of the main
// part, a name already open changes nothing, and another name is checked and opened. A part that
// fails either step is recorded under its name with the reason instead of raising an exception.
void TOBDatabase::LoadDatabasePart(TOBDatabaseAttributes* attributes) {
    if (attributes->GetName() == MainDatabaseName) {
        TOBDatabaseAttributes* current = FMainPart->GetAttributes();
        if (current == attributes) return;
        if (current->GetStorage() == nullptr) {
            AssignMainPartAttributes(attributes);
            return;
        }
        // Two programs that met a database without attributes at once each stored a record.
        Trace("A further attributes record of the main database is ignored: " +
                  ObjectIdToStr(attributes->GetObjectId()),
              tlError);
        return;
    }
    const std::string& name = attributes->GetName();
    if (FindPartByName(name)) return;
    // A damaged or missing part is left out, so that the main database and the other parts keep
    // working; it is reported until an operator restores or removes it.
    std::string problem = CheckPartFile(name);
    std::unique_ptr<TOBDatabasePart> part;
    // The file is checked before the opening because attaching a missing file would make a new one
    // in its place. An exception from the opening becomes a text, handled just as a failed check
    // is.
    if (problem.empty()) try {
            part = OpenPart(attributes);
        } catch (const std::exception& e) {
            problem = "The database part " + (Sqlite() ? PartFileName(name) : name) +
                      " cannot be opened: " + e.what();
        }
    if (!problem.empty()) {
        // Traced once, and again only when what is wrong changes.
        if (FUnavailableParts[name] != problem)
            Trace(problem + "; it is left out until it is restored or removed", tlError);
        FUnavailableParts[name] = problem;
        // One reference is held for each name. Rechecks come here again with the same record, and
        // a second _AddRef would never be released.
        if (!FUnavailableAttributes.count(name)) {
            attributes->_AddRef();
            FUnavailableAttributes[name] = attributes;
        }
        return;
    }
    if (FUnavailableParts.count(name))
        Trace("The database part " + name + " is available again and taken in", tlInformation);
    // This may release the reference held for the unavailable part. The attributes stay alive
    // meanwhile, as the pending entry being processed has a reference of its own.
    ForgetUnavailablePart(name);
    // The part taken in last stands at the front. FitAttachedParts fills its places from the
    // front, and NotePartWritten treats the front part apart from the others, so the order
    // matters.
    FAdditionalParts.insert(FAdditionalParts.begin(), std::move(part));
    if (FOnPartLoaded) FOnPartLoaded(*this, *FAdditionalParts.front());
}

// Works once: after a record with a storage has replaced the placeholder, a further call throws.
void TOBDatabase::AssignMainPartAttributes(TOBDatabaseAttributes* attributes) {
    if (FMainPart->GetAttributes()->GetStorage() != nullptr) throw Exception(SMainAttributesAlreadyAssigned);
    FMainPart->SetAttributes(attributes);
}

// Makes the part object for a record, attaching its file first when that is needed. The caller
// puts the part into the list; nothing here registers it.
std::unique_ptr<TOBDatabasePart> TOBDatabase::OpenPart(TOBDatabaseAttributes* attributes) {
    const std::string& name = attributes->GetName();
    // The name becomes part of a file name and of a quoted SQL identifier, so quotes, slashes,
    // backslashes and a leading dot are refused. A name such as ../x would otherwise lead out of
    // the main database's folder.
    if (name.empty() || name.find_first_of("\"/\\") != std::string::npos || name.starts_with("."))
        throw Exception("Invalid database part name " + name);
    // The schema check runs on the storage's connection: the part takes the place kept free there.
    const bool attach = Sqlite() && !FAttachedParts.count(name);
    if (attach) {
        // Brings the attached parts down to one less than the limit before the new one comes. With
        // a limit of 10, at most 9 remain and this part takes the tenth place.
        FitAttachedParts();
        AttachPart(name);
    }
    {
        // Undoes the attachment only if it was made here, so a part attached before the call stays
        // so. An error of the detach is swallowed, because the error that caused the undo is the
        // one to report.
        TUndoOnFailure undoOnFailure([&] {
            if (attach) try {
                    DetachPart(name);
                } catch (...) {}
        });
        return std::make_unique<TOBDatabasePart>(GetConnection(), &FMainPart->GetMetadata(), attributes,
                                                 false);
    }
}

// Gives each open part the record, stored in the part itself, that names the main database it
// belongs to. A part without such a record gets a new one, except where its record could not be
// read because of damage.
void TOBDatabase::LoadAdditionalDatabaseGuids() {
    if (FAdditionalParts.empty()) return;
    // From every part: a disabled part is still linked to this main database.
    TOBUseList<TOBAdditionalDatabaseGuid> loaded;
    // One query over all the parts is the usual way. Its failure through damage does not tell
    // which part is at fault, so the parts are then read one by one; an error of another kind is
    // passed on in both cases.
    try {
        loaded = LoadAll<TOBAdditionalDatabaseGuid>(FStorage, _OBAdditionalDatabaseGuid,
                                                    GetAdditionalPartsMetadata(false));
    } catch (const ESqlError& error) {
        if (!error.IsDamaged()) throw;
        // A damaged part among them: each is read alone, and a damaged one is left out.
        for (const TMetadata* part : GetAdditionalPartsMetadata(false))
            try {
                loaded.Append(
                    LoadAll<TOBAdditionalDatabaseGuid>(FStorage, _OBAdditionalDatabaseGuid, {part}));
            } catch (const ESqlError& alone) {
                if (!alone.IsDamaged()) throw;
                NotePartDamaged(part->GetDatabaseName(), alone.what());
            }
    }
    for (TOBAdditionalDatabaseGuid* guid : loaded) {
        TOBDatabasePart* part = FindPartByName(guid->GetName());
        // The first record found for a part counts. Records that name the main part or a part not
        // in the list are passed over.
        if (part && !part->IsMainPart() && !part->GetAdditionalGuid()) part->SetAdditionalGuid(guid);
    }
    // A part the main database lists but whose own record is missing: a crash between the commits of
    // the main file and the part's file (SQLite commits them one by one) left it so. The main
    // database's record is the one that says the part was made for it.
    const std::string& mainGuid = FMainPart->GetAttributes()->GetDatabaseGuid();
    // A damaged part is skipped: its record may well exist and merely be unreadable, so a second
    // one must not be made.
    for (auto& part : FAdditionalParts)
        if (!part->GetAdditionalGuid() && !IsPartDamaged(part->GetName())) {
            TOBAdditionalDatabaseGuid* guid =
                TOBAdditionalDatabaseGuid::Create(&FStorage.GetObjectStorage(), part->GetName());
            guid->SetDatabaseGuid(mainGuid);
            part->SetAdditionalGuid(guid);
            // Binding sends the record into the part's own database. Unbound, GetObjectBinding
            // would answer with the main part and the link would be stored in the wrong place.
            part->BindObject(guid);
            // With an empty main GUID there was no link to lose: InitializeDatabaseGuid fills both
            // sides later, so nothing is traced.
            if (!mainGuid.empty())
                Trace("The database part " + part->GetName() + " lacked its link to " + MainDatabaseName +
                          " (its creation was interrupted); it is linked again",
                      tlError);
        }
}

// Gathers the names of all the parts with a different GUID, so that a single exception reports
// them together. A part with no record, as when it is damaged, is not compared.
void TOBDatabase::CheckAdditionalDatabaseGuids() {
    const std::string& mainGuid = FMainPart->GetAttributes()->GetDatabaseGuid();
    std::string names;
    for (auto& part : FAdditionalParts)
        if (part->GetAdditionalGuid() && part->GetAdditionalGuid()->GetDatabaseGuid() != mainGuid) {
            if (!names.empty()) names += ", ";
            names += part->GetName();
        }
    if (names.empty()) return;
    throw Exception(StrFormat(SAdditionalDatabasesCannotBeLinked, {names, MainDatabaseName}));
}

// Gives the main database and the records of its parts the same new GUID. LoadDatabaseStructure
// calls this after the check has shown that those records are as empty as the main one.
void TOBDatabase::InitializeDatabaseGuid() {
    const std::string guid = TOBDatabaseAttributes::GenerateDatabaseGuid();
    FMainPart->GetAttributes()->SetDatabaseGuid(guid);
    for (auto& part : FAdditionalParts)
        if (part->GetAdditionalGuid()) part->GetAdditionalGuid()->SetDatabaseGuid(guid);
}

// Parts

std::string TOBDatabase::PartFileName(const std::string& name) const {
    // Without SQLite a part has no file and the answer is an empty string; callers test Sqlite()
    // before they use the path.
    auto* sqlite = Sqlite();
    if (!sqlite) return {};
    const std::string main = sqlite->GetMainFileName();
    // A part's path is built from that of the main file, which a database in memory lacks.
    if (main.empty()) throw Exception("A database in memory has no additional parts");
    return SqlitePartFileName(main, name);
}

// Null on a connection of another kind, which makes this the test between parts kept as files and
// parts kept as schemas.
TSqliteConnection* TOBDatabase::Sqlite() const {
    return dynamic_cast<TSqliteConnection*>(&GetConnection());
}

void TOBDatabase::AttachPart(const std::string& name) {
    // The name enters FAttachedParts after the attach has succeeded, so a throw leaves the set in
    // step with the connection.
    Sqlite()->Attach(PartFileName(name), name);
    FAttachedParts.insert(name);
    // Written through the storage's connection from now on.
    ForgetDetachedExtremes();
}

// Does nothing for a part that is not attached, so callers need not ask first. The name leaves the
// set after the detach has succeeded; a failed one is still listed as attached.
void TOBDatabase::DetachPart(const std::string& name) {
    if (!FAttachedParts.count(name)) return;
    Sqlite()->Detach(name);
    FAttachedParts.erase(name);
    ForgetDetachedExtremes();
}

// An empty result means that nothing is kept for this key and part, and the caller has to read the
// value itself.
std::optional<TSqlValue> TOBDatabase::FindPartExtreme(const std::string& partName,
                                                      const std::string& key) const {
    std::lock_guard lock(FDetachedExtremesLock);
    const auto byKey = FDetachedExtremes.find(key);
    if (byKey == FDetachedExtremes.end()) return std::nullopt;
    const auto found = byKey->second.find(partName);
    if (found == byKey->second.end()) return std::nullopt;
    return found->second;
}

// Answers for many parts under a single lock, so that all the values come from the same state of
// the map and no clearing falls between them. found gets one entry for each of the parts, at the
// same index, left empty where nothing is kept.
void TOBDatabase::FindPartExtremes(const std::string& key, const std::vector<const TMetadata*>& parts,
                                   std::vector<std::optional<TSqlValue>>& found) const {
    found.assign(parts.size(), std::nullopt);
    std::lock_guard lock(FDetachedExtremesLock);
    const auto byKey = FDetachedExtremes.find(key);
    if (byKey == FDetachedExtremes.end()) return;
    for (size_t i = 0; i < parts.size(); ++i)
        if (const auto value = byKey->second.find(parts[i]->GetDatabaseName()); value != byKey->second.end())
            found[i] = value->second;
}

void TOBDatabase::KeepPartExtreme(const std::string& partName, const std::string& key,
                                  const TSqlValue& value) {
    std::lock_guard lock(FDetachedExtremesLock);
    FDetachedExtremes[key][partName] = value;
}

// The shared pointer lets a caller go on using a statement after the cache has been cleared by
// another thread.
std::shared_ptr<const TOBDatabase::TPartStatementText>
TOBDatabase::FindPartStatement(const std::string& key) const {
    std::lock_guard lock(FPartStatementsLock);
    // The whole cache belongs to one generation of the parts; after any change of them none of its
    // texts is handed out.
    if (FPartStatementsGeneration != FPartsGeneration.load()) return nullptr;
    const auto found = FPartStatements.find(key);
    return found == FPartStatements.end() ? nullptr : found->second;
}

// The generation is the one the caller read before it built the text. Passing a number read
// afterwards would let a text for the former parts enter the cache as current.
void TOBDatabase::KeepPartStatement(const std::string& key,
                                    std::shared_ptr<const TPartStatementText> statement,
                                    uint64_t generation) {
    constexpr size_t KeptPartStatements = 256;
    std::lock_guard lock(FPartStatementsLock);
    // Made for parts since changed: nothing of it holds.
    if (generation != FPartsGeneration.load()) return;
    // The cache is emptied as a whole, either because its texts are of another generation or
    // because it is full: the 257th statement clears the 256 kept ones and then stands alone.
    if (FPartStatementsGeneration != generation || FPartStatements.size() >= KeptPartStatements) {
        FPartStatements.clear();
        FPartStatementsGeneration = generation;
    }
    // When two threads have built the same statement, the first one stored stays and the second is
    // dropped.
    FPartStatements.emplace(key, std::move(statement));
}

// A write into the main part or into the front additional part leaves the kept extremes as they
// are; a write into another part clears them all. An extreme kept for one of those two would
// therefore outlive such a write.
void TOBDatabase::NotePartWritten(const TOBDatabasePart& part) {
    if (part.IsMainPart() || (!FAdditionalParts.empty() && &part == FAdditionalParts.front().get())) return;
    ForgetPartExtremes();
}

namespace {

// The limit counts the connections of all the combinations of parts together, not of each.
constexpr size_t KeptSideConnections = 16;

// The order of the names is part of the key: the same two parts listed the other way round make a
// different key and do not share connections.
std::string SideConnectionKey(const std::vector<std::string>& partNames) {
    return StrJoin(partNames, "\n");
}

} // namespace

// Hands out a read connection that has the given parts, a kept one if possible. The generation is
// read before the search and goes back to the caller, who has to pass it to ReturnSideConnection;
// a change of the parts in between then shows as a difference.
std::unique_ptr<TSqlConnection> TOBDatabase::TakeSideConnection(const std::string& mainFile,
                                                                const std::vector<std::string>& partNames,
                                                                uint64_t& generation) {
    generation = FPartsGeneration.load();
    // Connections of an older generation are moved here so that they close when the function ends,
    // after the lock has been let go.
    std::vector<TSideConnection> outdated;
    {
        std::lock_guard lock(FSideConnectionsLock);
        auto [first, last] = FSideConnections.equal_range(SideConnectionKey(partNames));
        while (first != last) {
            // Taking the connection out of the map gives it to this caller alone until it is
            // returned.
            TSideConnection kept = std::move(first->second);
            first = FSideConnections.erase(first);
            if (kept.PartsGeneration == generation) return std::move(kept.Connection);
            outdated.push_back(std::move(kept));
        }
    }
    // Opening files happens without the lock, so other threads are not held up by it.
    return TDetachedParts::OpenReadConnection(mainFile, partNames);
}

void TOBDatabase::ReturnSideConnection(const std::vector<std::string>& partNames,
                                       std::unique_ptr<TSqlConnection> connection, uint64_t generation) {
    // A connection with a transaction still open, or made for parts that have changed since, is
    // not kept. It is owned by the parameter and closes as the function returns, as it does
    // further below when the pool is full.
    if (!connection || connection->InTransaction() || generation != FPartsGeneration.load()) return;
    std::lock_guard lock(FSideConnectionsLock);
    // Those of an older generation go first.
    for (auto it = FSideConnections.begin(); it != FSideConnections.end();)
        it = it->second.PartsGeneration == generation ? std::next(it) : FSideConnections.erase(it);
    if (FSideConnections.size() < KeptSideConnections)
        FSideConnections.emplace(SideConnectionKey(partNames),
                                 TSideConnection{generation, std::move(connection)});
}

// To be called whenever the set of parts or their attachment changes. Raising the generation comes
// before the pool is emptied, so a connection that is out at that moment is refused when it comes
// back.
void TOBDatabase::ForgetDetachedExtremes() {
    ++FPartsGeneration;
    ForgetPartExtremes();
    // Their files may go now.
    std::multimap<std::string, TSideConnection> outdated;
    std::lock_guard lock(FSideConnectionsLock);
    // The swap takes the place of a clear under the lock: outdated is declared before the lock and
    // thus destroyed after it, so the connections close while the lock is free.
    outdated.swap(FSideConnections);
}

void TOBDatabase::ForgetPartExtremes() {
    std::lock_guard lock(FDetachedExtremesLock);
    FDetachedExtremes.clear();
    // Raised under the same lock as the clearing, so that the count and the emptied map change
    // together.
    ++FExtremesForgotten;
}

// Schemas are reached through the one connection without attaching, so without SQLite each part
// counts as attached.
bool TOBDatabase::IsPartAttached(const std::string& name) const {
    return !Sqlite() || FAttachedParts.count(name) != 0;
}

// Chooses which part files are attached: those needed first, then the ones at the front of the
// list until the places are used up. Detaching and attaching happen outside a transaction only.
void TOBDatabase::FitAttachedParts(const std::vector<const TOBDatabasePart*>& needed) {
    TSqliteConnection* sqlite = Sqlite();
    if (!sqlite) return;
    // Within a transaction the attachments stay as they are. The call then merely verifies that
    // the needed parts are attached, and throws for the first that is not.
    if (sqlite->InTransaction()) {
        for (const TOBDatabasePart* part : needed)
            if (!FAttachedParts.count(part->GetName()))
                throw Exception(StrFormat(SPartCannotBeOpenedForWriting, {part->GetName()}));
        return;
    }
    // One place stays free for the part that OpenPart may attach next: a limit of 10 gives 9
    // places. The lower bound keeps one place even where the limit is 1.
    const size_t places = static_cast<size_t>(std::max(sqlite->GetAttachLimit() - 1, 1));
    std::set<std::string> wanted;
    for (const TOBDatabasePart* part : needed)
        wanted.insert(part->GetName());
    if (wanted.size() > places)
        throw Exception(
            StrFormat(STooManyPartsWritten, {std::to_string(wanted.size()), std::to_string(places)}));
    // With 9 places and 2 needed parts, up to 7 others are added from the front. A needed part met
    // again here adds nothing to the set.
    for (const auto& part : FAdditionalParts) {
        if (wanted.size() >= places) break;
        wanted.insert(part->GetName());
    }
    // Detaching comes before attaching, so the limit is not exceeded on the way. The loop runs
    // over a copy because DetachPart erases from the set itself.
    for (const std::string& name : std::set<std::string>(FAttachedParts))
        if (!wanted.count(name)) DetachPart(name);
    for (const std::string& name : wanted)
        if (!FAttachedParts.count(name)) AttachPart(name);
}

// Attaches the parts that have objects bound to them for writing. It belongs before the start of
// the SQL transaction, since FitAttachedParts can no longer attach within one and would throw.
void TOBDatabase::PrepareSave() {
    if (!Sqlite()) return;
    std::vector<const TOBDatabasePart*> bound;
    bool missing = false;
    for (const auto& part : FAdditionalParts)
        if (part->HasBoundObjects()) {
            bound.push_back(part.get());
            missing |= !FAttachedParts.count(part->GetName());
        }
    // All the bound parts are passed, not just the missing ones, so that making room for one does
    // not detach another that this save also writes.
    if (missing) FitAttachedParts(bound);
}

// Gives access to the parts that are not attached, opening connections for them. It needs a SQLite
// connection, as the main file name comes from it; the loops over the parts get here only for a
// part IsPartAttached denies, which happens with SQLite alone.
TDetachedParts& TOBDatabase::ProvideDetachedParts() {
    // Whatever is written there may go beyond what was kept of the parts.
    ForgetDetachedExtremes();
    if (!FDetachedParts)
        FDetachedParts =
            std::make_unique<TDetachedParts>(Sqlite()->GetMainFileName(), FMainPart->GetMetadata());
    // Every detached part at once, so that they share as few connections as can be.
    std::vector<std::string> names;
    for (const auto& part : FAdditionalParts)
        if (!IsPartAttached(part->GetName())) names.push_back(part->GetName());
    FDetachedParts->Open(names);
    return *FDetachedParts;
}

// May be called when nothing was written or no detached connection was ever made; it then does
// nothing.
void TOBDatabase::CancelDetachedWrites() noexcept {
    if (FDetachedParts) FDetachedParts->Rollback();
}

TSqlConnection& TOBDatabase::GetDetachedConnection(const std::string& name) {
    return ProvideDetachedParts().GetConnection(name);
}

// Commits what was written through the detached connections; FinishCommittedSave concludes it
// later. An error is traced and passed on, so that the caller can cancel the save.
void TOBDatabase::CommitDetachedWrites() {
    if (!FDetachedParts) return;
    try {
        // Set up before the callback runs, so that a throw from the callback rolls the detached
        // writes back just as a failed commit does.
        TUndoOnFailure undoOnFailure([&] { FDetachedParts->Rollback(); });
        if (FBeforeDetachedCommit && FDetachedParts->HasWrites()) FBeforeDetachedCommit();
        FDetachedParts->Commit();
    } catch (...) {
        TraceException("Cannot commit the writes into the detached database parts; the save is cancelled");
        throw;
    }
}

// On SQLite a log file alone is enough for the name to count as taken, even if the database file
// beside it is gone.
bool TOBDatabase::IsDatabaseExists(const std::string& name) {
    if (Sqlite()) {
        std::error_code ec;
        return std::filesystem::exists(PartFileName(name), ec) ||
               std::filesystem::exists(PartFileName(name) + "-wal", ec);
    }
    return !GetConnection().QueryValue("SELECT 1 FROM pg_namespace WHERE nspname = $1", {name}).IsNull();
}

std::string TOBDatabase::PartName(int number) {
    char suffix[16];
    // At least two digits, padded with a zero: 1 gives _01, 12 gives _12 and 100 gives _100.
    std::snprintf(suffix, sizeof(suffix), "_%2.2d", number);
    return std::string(MainDatabaseName) + suffix;
}

std::string TOBDatabase::GetAdditionalPartName() {
    for (int number = 1;; ++number) {
        const std::string name = PartName(number);
        // Takes the lowest free number. Names of unavailable parts are passed over although their
        // files may be missing, since such a part can be restored: with _01 open and _02
        // unavailable, the answer is _03 if nothing has that name.
        if (!FindPartByName(name) && !FUnavailableParts.count(name) && !IsDatabaseExists(name)) return name;
    }
}

void TOBDatabase::CreateSqlDatabase(const std::string& name) {
    if (dynamic_cast<TSqliteConnection*>(&GetConnection())) return; // the attach makes the file
    GetConnection().Execute("CREATE SCHEMA " + QuoteIdentifier(name));
}

// Removes a part's database for good. On SQLite an error in removing a file is traced and the
// other files are still tried; dropping a schema raises its errors to the caller.
void TOBDatabase::DropSqlDatabase(const std::string& name) {
    if (Sqlite()) {
        DetachPart(name);
        const std::string file = PartFileName(name);
        // The log, the shared memory file and the journal go with the database file. One that does
        // not exist is no error for remove.
        for (const char* suffix : {"", "-wal", "-shm", "-journal"}) {
            std::error_code ec;
            std::filesystem::remove(file + suffix, ec);
            if (ec) Trace("Cannot remove " + file + suffix + ": " + ec.message(), tlError);
        }
        return;
    }
    GetConnection().Execute("DROP SCHEMA " + QuoteIdentifier(name) + " CASCADE");
}

// Finds a free name and claims it at once by making the schema or an empty file, so that another
// program cannot choose the same one.
std::string TOBDatabase::ReserveAdditionalPartName() {
    if (!dynamic_cast<TSqliteConnection*>(&GetConnection())) {
        // If the schema cannot be made but exists by now, the search starts again. Within a
        // transaction the error is final, because PostgreSQL refuses further statements after an
        // error until a rollback.
        for (;;) {
            const std::string name = GetAdditionalPartName();
            try {
                CreateSqlDatabase(name);
                return name;
            } catch (const std::exception&) {
                // Another program took the name meanwhile: the next one.
                if (GetConnection().InTransaction() || !IsDatabaseExists(name)) throw;
            }
        }
    }
    // The file is created exclusively: of two programs making a part at once, each gets a file of
    // its own, and a rollback in one removes only its own.
    for (int number = 1;; ++number) {
        const std::string name = PartName(number);
        if (FindPartByName(name) || FUnavailableParts.count(name)) continue;
        const std::string file = PartFileName(name);
        std::error_code ec;
        if (std::filesystem::exists(file + "-wal", ec)) continue;
        // O_EXCL makes the test and the creation one step. The descriptor closes at the end of the
        // block and leaves a file of zero bytes for the attach to fill; after a crash here,
        // IsLeftoverPart recognizes it by that size.
        const TFileDescriptor fd(::open(file.c_str(), O_CREAT | O_EXCL | O_WRONLY | O_CLOEXEC, 0644));
        if (!fd) {
            if (errno == EEXIST) continue;
            throw Exception("Cannot create the database part file " + file + ": " + std::strerror(errno));
        }
        return name;
    }
}

// Makes a new part within the running transaction: a name is reserved, the attributes record made,
// the tables created, the link record bound to the part, and the part put at the front of the
// list. It stays in FUncommittedParts until FinishCommittedSave, or until it is unloaded.
TOBDatabasePart& TOBDatabase::CreateAdditionalPart() {
    FStorage.GetObjectStorage().GetTransaction().CheckStarted();
    // Held until the part's creation has committed or been undone: until then, the part's file or
    // schema is no leftover for another program to remove.
    if (!FCreationLock) FCreationLock = TPartCreationLock::AcquireShared(GetConnection());
    std::string name;
    {
        // Without a name there is nothing to protect, so the lock is let go, unless an earlier
        // part of the same transaction is still uncommitted.
        TUndoOnFailure undoOnFailure([&] { ReleaseCreationLockWhenDone(); });
        name = ReserveAdditionalPartName();
    }
    // Declared outside the block so that the undo can tell whether the record was made already and
    // has to be destroyed.
    TOBDatabaseAttributes* attributes = nullptr;
    std::unique_ptr<TOBDatabasePart> part;
    {
        // Covers all that fails between the reserving of the name and the finished tables. The
        // drop has its own catch, so that its failure does not keep the record from being
        // destroyed and the lock from being released.
        TUndoOnFailure undoOnFailure([&] {
            try {
                DropSqlDatabase(name);
            } catch (...) {
                TraceException("Cannot drop the database part " + name);
            }
            if (attributes) attributes->Destroy();
            ReleaseCreationLockWhenDone();
        });
        PartCreationStep("name reserved", name);
        if (FOnPartNameReserved) FOnPartNameReserved(name);
        attributes = TOBDatabaseAttributes::Create(&FStorage.GetObjectStorage());
        attributes->SetName(name);
        // Creating the part's tables needs the permission to alter the database. It ends with this
        // block, before the part is registered.
        TAlterDatabaseEnabledGuard alter;
        part = OpenPart(attributes);
        PartCreationStep("tables made", name);
    }
    TOBAdditionalDatabaseGuid* guid = TOBAdditionalDatabaseGuid::Create(&FStorage.GetObjectStorage(), name);
    // The next start compares this value with the main GUID in CheckAdditionalDatabaseGuids; a
    // difference there stops the loading.
    guid->SetDatabaseGuid(FMainPart->GetAttributes()->GetDatabaseGuid());
    part->SetAdditionalGuid(guid);
    part->BindObject(guid);
    FAdditionalParts.insert(FAdditionalParts.begin(), std::move(part));
    // ProcessPendingParts looks here to learn whether the database of an unloaded part has to be
    // dropped as well, because its creation was rolled back.
    FUncommittedParts.push_back(FAdditionalParts.front().get());
    // The new part is the newest: the oldest attached one makes room (when it cannot yet, the place
    // kept free stays taken until the next fit).
    try {
        FitAttachedParts();
    } catch (...) {
        TraceException("Cannot detach the oldest attached database part");
    }
    UpdateBackupSchedule();
    PartCreationStep("registered", name);
    return *FAdditionalParts.front();
}

// Reports the progress of a creation to the callback, if one is set. The steps come in the order
// name reserved, tables made, registered and, from FinishCommittedSave, committed.
void TOBDatabase::PartCreationStep(const char* step, const std::string& name) {
    if (FOnPartCreationStep) FOnPartCreationStep(step, name);
}

// One lock serves all the parts made in a transaction, so it is kept while any of them is
// uncommitted.
void TOBDatabase::ReleaseCreationLockWhenDone() {
    if (FUncommittedParts.empty()) FCreationLock.reset();
}

// Returns an empty string for the answer ok and otherwise a text about the damage. The argument 1
// ends the check at the first problem; an SQL error while opening or reading counts as damage too.
std::string TOBDatabase::QuickCheck(const std::string& path) {
    try {
        TSqliteConnection file(path);
        auto rows = file.Query("PRAGMA quick_check(1)");
        const std::string answer = rows->Next() ? rows->GetText(0) : std::string();
        return answer == "ok" ? std::string() : answer;
    } catch (const ESqlError& e) {
        return e.what();
    }
}

// Returns an empty string when nothing wrong was found, and otherwise the text to report. The
// tests go from cheap to costly: existence, size, header, and last the reading of the pages, which
// a large file gets only when wholly is set.
std::string TOBDatabase::CheckPartFile(const std::string& name, bool wholly) {
    if (!Sqlite()) {
        if (!IsDatabaseExists(name))
            return "The database part " + name + " is missing: its schema does not exist";
        return {};
    }
    const std::string path = PartFileName(name);
    std::error_code ec;
    if (!std::filesystem::exists(path, ec)) return "The database part file " + path + " is missing";
    // A file whose newest pages are still in its log cannot be judged by its size.
    const auto logged = std::filesystem::file_size(path + "-wal", ec);
    // A missing log sets the error code, which here simply means that no pages wait in a log. The
    // code is overwritten by the next call.
    const bool inLog = !ec && logged > 0;
    const auto size = std::filesystem::file_size(path, ec);
    if (ec) return "The database part file " + path + " cannot be read: " + ec.message();
    if (!inLog) {
        if (size == 0) return "The database part file " + path + " is empty";
        unsigned char header[100] = {};
        std::FILE* file = std::fopen(path.c_str(), "rb");
        const size_t read = file ? std::fread(header, 1, sizeof(header), file) : 0;
        if (file) std::fclose(file);
        // Sixteen bytes are compared, the fifteen characters and the zero that ends them, which is
        // also part of the header. A file shorter than the header fails as well.
        if (read < sizeof(header) || std::memcmp(header, "SQLite format 3", 16) != 0)
            return "The database part file " + path + " is damaged: it is no SQLite database";
        // Numbers in the header have their highest byte first: the bytes 16 and 0 give 16 * 256 =
        // 4096.
        auto number = [&](size_t at, size_t bytes) {
            uint64_t value = 0;
            for (size_t i = 0; i < bytes; ++i)
                value = value << 8 | header[at + i];
            return value;
        };
        // A page size of 65536 does not fit into two bytes and is stored as 1. The size test below
        // then works like this: pages of 4096 bytes and a count of 10 require 40960 bytes, so a
        // file of 36864 is reported as cut short, while a longer one passes.
        const uint64_t pageSize = number(16, 2) == 1 ? 65536 : number(16, 2);
        // The page count in the header holds only while the change counter matches its own copy.
        if (number(24, 4) == number(92, 4) && size < pageSize * number(28, 4))
            return "The database part file " + path + " is damaged: it is cut short (" +
                   std::to_string(size) + " of " + std::to_string(pageSize * number(28, 4)) + " bytes)";
    }
    // Page by page where that is cheap (a small file), or when asked for.
    if (wholly || size + (inLog ? logged : 0) <= QuickCheckLimit.load())
        if (const std::string damage = QuickCheck(path); !damage.empty())
            return "The database part file " + path + " is damaged: " + damage +
                   "; restore it from the backup";
    return {};
}

// Decides whether an unlisted part may be removed. It may if it has no tables, or if its link
// records all carry this main database's GUID; a link table without rows counts as well, as a
// creation can stop before its record is committed.
bool TOBDatabase::IsLeftoverPart(const std::string& name) {
    // Owns the connection opened for a SQLite file. The part is not attached, so it cannot be read
    // through the storage's connection.
    std::unique_ptr<TSqlConnection> file;
    TSqlConnection* connection = &GetConnection();
    // The catalog's index of what depends on the schema, not information_schema's views, which read
    // every schema's rows.
    std::string tablesQuery =
        "SELECT c.relname FROM pg_catalog.pg_class c WHERE c.relkind IN ('r', 'p', 'v', 'f') AND c.oid IN "
        "(SELECT d.objid FROM pg_catalog.pg_depend d JOIN pg_catalog.pg_namespace n ON n.oid = d.refobjid "
        "WHERE d.refclassid = 'pg_catalog.pg_namespace'::regclass "
        "AND d.classid = 'pg_catalog.pg_class'::regclass AND n.nspname = $1)";
    std::string guidTable = QuoteIdentifier(name) + ".\"OBAdditionalDatabaseGuid\"";
    TSqlParams params{name};
    if (Sqlite()) {
        const std::string path = PartFileName(name);
        std::error_code ec;
        const auto size = std::filesystem::file_size(path, ec);
        // Zero bytes and no log is the state ReserveAdditionalPartName leaves behind when the
        // creation goes no further.
        if (!ec && size == 0 && !std::filesystem::exists(path + "-wal", ec)) return true;
        file = std::make_unique<TSqliteConnection>(path);
        connection = file.get();
        tablesQuery = "SELECT name FROM sqlite_master WHERE type = 'table'";
        guidTable = "\"OBAdditionalDatabaseGuid\"";
        // The SQLite query has no placeholder, so the schema name must not be passed along.
        params.clear();
    }
    std::set<std::string> tables;
    for (auto reader = connection->Query(tablesQuery, params); reader->Next();)
        tables.insert(reader->GetText(0));
    if (tables.empty()) return true;
    // Tables without the link table do not come from a creation here, so the database is left
    // alone.
    if (!tables.count("OBAdditionalDatabaseGuid")) return false;
    const std::string& mainGuid = FMainPart->GetAttributes()->GetDatabaseGuid();
    for (auto reader = connection->Query("SELECT \"DatabaseGuid\" FROM " + guidTable); reader->Next();)
        if (reader->GetText(0) != mainGuid) return false;
    return true;
}

// Removes part databases that an interrupted creation left behind. It does nothing within a
// transaction, while this object has uncommitted parts itself, or for a database in memory.
void TOBDatabase::RemoveLeftoverParts() {
    TSqliteConnection* sqlite = Sqlite();
    if (GetConnection().InTransaction() || !FUncommittedParts.empty() ||
        (sqlite && sqlite->GetMainFileName().empty()))
        return;
    // Creators hold this lock shared, so getting it exclusively shows that no creation is under
    // way. It is held to the end of the function, which keeps new ones from starting during the
    // removal.
    const auto lock = TPartCreationLock::TryAcquireExclusive(GetConnection());
    if (!lock) return; // another program makes a part: the next start clears up
    const std::string prefix = std::string(MainDatabaseName) + "_";
    // Accepts the main name followed by an underscore and digits alone: an ending of _01 fits,
    // while _ and _1a do not.
    auto isPartName = [&](const std::string& name) {
        return name.size() > prefix.size() && name.starts_with(prefix) &&
               name.find_first_not_of("0123456789", prefix.size()) == std::string::npos;
    };
    std::vector<std::string> names;
    if (sqlite) {
        std::error_code ec;
        // A main file given without a folder has an empty parent path, which stands for the
        // current folder.
        const auto folder = std::filesystem::path(sqlite->GetMainFileName()).parent_path();
        for (const auto& entry : std::filesystem::directory_iterator(folder.empty() ? "." : folder, ec))
            if (entry.path().extension() == ".db" && isPartName(entry.path().stem().string()))
                names.push_back(entry.path().stem().string());
    } else {
        for (auto reader = GetConnection().Query("SELECT nspname FROM pg_namespace"); reader->Next();)
            if (isPartName(reader->GetText(0))) names.push_back(reader->GetText(0));
    }
    // The names were collected first, so dropping does not disturb the listing they come from.
    // Each is tried on its own: an error is traced and the next name follows. An unavailable part
    // keeps its row in the attributes table and is therefore not removed.
    for (const std::string& name : names) {
        if (FindPartByName(name)) continue;
        try {
            // A part that another program has made since this one loaded the structure is listed.
            if (!GetConnection()
                     .QueryValue("SELECT 1 FROM \"OBDatabaseAttributes\" WHERE \"Name\" = $1", {name})
                     .IsNull() ||
                !IsLeftoverPart(name))
                continue;
            DropSqlDatabase(name);
            Trace("The database part " + name + ", left unfinished by an interrupted creation, is removed",
                  tlError);
        } catch (...) {
            TraceException("Cannot check or remove the database " + name);
        }
    }
}

// Marks the part for deletion by destroying its attributes. It stays open but is left out of
// GetAdditionalPartsMetadata; FinishCommittedSave unloads and drops it, and CancelSave withdraws
// the deletion.
void TOBDatabase::DeleteAdditionalPart(TOBDatabasePart& part) {
    auto it = std::find_if(FAdditionalParts.begin(), FAdditionalParts.end(),
                           [&](const auto& p) { return p.get() == &part; });
    if (it == FAdditionalParts.end()) throw Exception(SPartNotInList);
    FStorage.GetObjectStorage().GetTransaction().CheckStarted();
    // AttributesDestroyed records the deletion.
    part.GetAttributes()->Destroy();
}

TOBDatabasePart* TOBDatabase::FindPartByAttributes(const TOBDatabaseAttributes* attributes) const {
    for (const auto& part : FAdditionalParts)
        if (part->GetAttributes() == attributes) return part.get();
    return nullptr;
}

// Only queues the record, as SQLite cannot attach during the reading that announces it.
// ProcessPendingParts releases the reference taken here.
void TOBDatabase::AttributesLoaded(TOBDatabaseAttributes* attributes) {
    attributes->_AddRef();
    FPendingParts.push_back({attributes, true});
}

void TOBDatabase::ForgetUnavailablePart(const std::string& name) {
    FUnavailableParts.erase(name);
    if (auto it = FUnavailableAttributes.find(name); it != FUnavailableAttributes.end()) {
        // The entry is erased before the reference is released, so the map does not hold a pointer
        // to an object that may be gone. The name can be the key of this very entry, as
        // AttributesDestroyed passes it, and must not be used after the erase.
        TOBDatabaseAttributes* attributes = it->second;
        FUnavailableAttributes.erase(it);
        attributes->_Release();
    }
}

// True when some part is left out and the interval since the last recheck has passed. The steady
// clock is not moved by changes of the system time.
bool TOBDatabase::IsRecheckDue() const {
    return (!FUnavailableAttributes.empty() || FHasDamagedParts.load()) &&
           std::chrono::steady_clock::now() - FLastRecheck >= FRecheckInterval;
}

std::map<std::string, std::string> TOBDatabase::GetUnavailableParts() const {
    std::map<std::string, std::string> parts = FUnavailableParts;
    // The flag spares the lock when nothing is damaged. Where a name is in both maps, emplace
    // leaves the text from FUnavailableParts.
    if (FHasDamagedParts.load()) {
        std::lock_guard lock(FDamagedLock);
        for (const auto& [name, damage] : FDamagedParts)
            parts.emplace(name, damage.Problem);
    }
    return parts;
}

std::optional<TOBDatabase::TFileStamp> TOBDatabase::StampOf(const std::string& path) {
    struct stat status {};
    if (::stat(path.c_str(), &status) != 0) return std::nullopt;
    // The time is put into one number of nanoseconds: 5 seconds and 7 nanoseconds give 5000000007.
    // The inode tells a file put in place of another even when size and time agree.
    return TFileStamp{static_cast<uintmax_t>(status.st_size),
                      static_cast<int64_t>(status.st_mtim.tv_sec) * 1000000000 + status.st_mtim.tv_nsec,
                      static_cast<uint64_t>(status.st_ino)};
}

// Records that reading a part has failed through damage. The part remains in FAdditionalParts, but
// GetAdditionalPartsMetadata leaves it out until RecheckDamagedParts finds it whole.
void TOBDatabase::NotePartDamaged(const std::string& name, const std::string& detail) {
    const bool sqlite = Sqlite() != nullptr;
    const std::string file = sqlite ? PartFileName(name) : std::string();
    TDamage damage;
    damage.Problem = "The database part " + (sqlite ? "file " + file : name) + " is damaged: " + detail +
                     "; restore it from the backup";
    if (sqlite) damage.Stamp = StampOf(file);
    // Copied because the damage is moved into the map before the text is traced.
    const std::string problem = damage.Problem;
    {
        std::lock_guard lock(FDamagedLock);
        // The first report for a part is kept and traced; later ones end here, so many failing
        // queries make one message.
        if (!FDamagedParts.emplace(name, std::move(damage)).second) return;
        FHasDamagedParts = true;
    }
    // Queries read the parts anew from now on.
    ForgetPartExtremes();
    Trace(problem + "; it is left out until it is restored or removed", tlError);
}

bool TOBDatabase::IsPartDamaged(const std::string& name) const {
    // Most calls end at this flag without taking the lock.
    if (!FHasDamagedParts.load()) return false;
    std::lock_guard lock(FDamagedLock);
    return FDamagedParts.count(name) != 0;
}

void TOBDatabase::RecheckDamagedParts() {
    std::map<std::string, TDamage> damaged;
    {
        std::lock_guard lock(FDamagedLock);
        // Works on a copy, since checking a file can take long and readers need the lock
        // meanwhile.
        damaged = FDamagedParts;
    }
    for (const auto& [name, damage] : damaged) {
        TOBDatabasePart* part = FindPartByName(name);
        bool whole = false;
        if (Sqlite()) {
            // Checked page by page only once the file is another (restored): a large file takes a while.
            const std::string file = PartFileName(name);
            const auto stamp = StampOf(file);
            // A missing file, or one unchanged since the damage was noted, cannot have been
            // restored and is passed over.
            if (!stamp || stamp == damage.Stamp) continue;
            whole = CheckPartFile(name, true).empty();
        } else if (part) {
            // A schema has no file to compare, so a small read is tried. A damage error means it
            // is still unusable; any other error goes to the caller.
            try {
                GetConnection().QueryValue(
                    "SELECT 1 FROM " + part->GetMetadata().GetTableNameForClass(_OBAdditionalDatabaseGuid));
                whole = true;
            } catch (const ESqlError& e) {
                if (!e.IsDamaged()) throw;
            }
        }
        {
            std::lock_guard lock(FDamagedLock);
            if (!whole) {
                // The new stamp is kept, so that a replaced file which is damaged too is not read
                // through again until it changes once more.
                if (auto found = FDamagedParts.find(name); found != FDamagedParts.end() && Sqlite())
                    found->second.Stamp = StampOf(PartFileName(name));
                continue;
            }
            FDamagedParts.erase(name);
            FHasDamagedParts = !FDamagedParts.empty();
        }
        // Opened anew: the connections that read the damaged file let it go.
        if (part && !part->IsMainPart()) {
            TOBDatabaseAttributes* attributes = part->GetAttributes();
            // Unloading destroys the part, so the reference for the pending entry is taken
            // beforehand. Processing that entry then opens the part from the same record.
            attributes->_AddRef();
            UnloadDatabasePart(*part);
            FPendingParts.push_back({attributes, true});
        }
        Trace("The database part " + name + " is whole again and taken in", tlInformation);
    }
    ProcessPendingParts();
}

// A part whose file or schema was missing or damaged is taken in once it is restored: it goes the way of
// a part another client made, and is left out again when it turns out to be linked to another main
// database.
void TOBDatabase::RecheckUnavailableParts() {
    // Set at the start, so that a recheck that throws also waits for the interval before the next
    // one.
    FLastRecheck = std::chrono::steady_clock::now();
    if (FHasDamagedParts.load()) RecheckDamagedParts();
    std::vector<std::string> names;
    for (const auto& [name, attributes] : FUnavailableAttributes)
        if (attributes->GetState() != osDestruction) {
            attributes->_AddRef();
            FPendingParts.push_back({attributes, true});
            // The names are noted because a part that opens successfully disappears from the map.
            names.push_back(name);
        }
    ProcessPendingParts();
    // Opening a part does not compare its GUID, so each part that came back is checked here; one
    // linked to another main database is unloaded again.
    for (const std::string& name : names) {
        TOBDatabasePart* part = FindPartByName(name);
        if (!part) continue;
        std::string problem;
        try {
            problem = ForeignLinkOf(name);
        } catch (const std::exception& e) {
            problem = "The database part " + name + " cannot be read: " + e.what();
        }
        if (problem.empty()) continue;
        TOBDatabaseAttributes* attributes = part->GetAttributes();
        // This reference passes to FUnavailableAttributes, and has to be taken before the
        // unloading destroys the part.
        attributes->_AddRef();
        UnloadDatabasePart(*part);
        FUnavailableParts[name] = problem;
        FUnavailableAttributes[name] = attributes;
        Trace(problem + "; it is left out until it is restored or removed", tlError);
    }
}

// Returns an error text if the part has a link to another main database and an empty string
// otherwise, also when it holds no link record at all.
std::string TOBDatabase::ForeignLinkOf(const std::string& name) {
    std::unique_ptr<TSqlConnection> file;
    TSqlConnection* connection = &GetConnection();
    std::string guidTable = QuoteIdentifier(name) + ".\"OBAdditionalDatabaseGuid\"";
    if (Sqlite()) {
        file = std::make_unique<TSqliteConnection>(PartFileName(name));
        connection = file.get();
        guidTable = "\"OBAdditionalDatabaseGuid\"";
    }
    const std::string& mainGuid = FMainPart->GetAttributes()->GetDatabaseGuid();
    for (auto reader = connection->Query("SELECT \"DatabaseGuid\" FROM " + guidTable); reader->Next();)
        if (reader->GetText(0) != mainGuid)
            return StrFormat(SAdditionalDatabasesCannotBeLinked, {name, MainDatabaseName});
    return {};
}

// Handles two kinds of removal. One reported from the database is queued, and the part unloaded by
// ProcessPendingParts; one made here waits in FPendingDeletions until the save has committed.
void TOBDatabase::AttributesDestroyed(TOBDatabaseAttributes* attributes, bool fromDatabase) {
    // An operator removed an unavailable part: it is no longer reported.
    for (const auto& [name, held] : FUnavailableAttributes)
        if (held == attributes) {
            ForgetUnavailablePart(name);
            // The loop has to end here, because the entry it stands on has just been erased.
            break;
        }
    TOBDatabasePart* part = FindPartByAttributes(attributes);
    if (!part) return;
    if (fromDatabase) {
        attributes->_AddRef();
        FPendingParts.push_back({attributes, false});
    } else if (std::find(FPendingDeletions.begin(), FPendingDeletions.end(), part) ==
               FPendingDeletions.end()) {
        FPendingDeletions.push_back(part);
    }
}

// Works through the queue one entry at a time. An entry that fails does not stop the others; the
// first error is raised at the end, after all the references have been released.
void TOBDatabase::ProcessPendingParts() {
    // Opening or unloading a part can lead back here. The inner call returns, and the outer loop
    // picks up whatever was queued meanwhile.
    if (FProcessingParts) return;
    FProcessingParts = true;
    std::exception_ptr error;
    while (!FPendingParts.empty()) {
        // Copied and erased before it is handled, since the handling may add entries to the
        // vector.
        const TPendingPart entry = FPendingParts.front();
        FPendingParts.erase(FPendingParts.begin());
        try {
            if (entry.Load) {
                // A record destroyed while it waited in the queue is not opened any more.
                if (entry.Attributes->GetState() != osDestruction) LoadDatabasePart(entry.Attributes);
            } else if (TOBDatabasePart* part = FindPartByAttributes(entry.Attributes)) {
                const std::string name = part->GetName();
                // Has to be found out before the unloading, which takes the part out of
                // FUncommittedParts and destroys it; the name is copied for the same reason.
                const bool drop = std::find(FUncommittedParts.begin(), FUncommittedParts.end(), part) !=
                                  FUncommittedParts.end();
                UnloadDatabasePart(*part);
                // A part whose creation was rolled back leaves no database behind.
                if (drop) {
                    DropSqlDatabase(name);
                    UpdateBackupSchedule();
                }
            }
        } catch (...) {
            if (!error) error = std::current_exception();
        }
        entry.Attributes->_Release();
    }
    FProcessingParts = false;
    ReleaseCreationLockWhenDone();
    try {
        FitAttachedParts();
    } catch (...) {
        if (!error) error = std::current_exception();
    }
    if (error) std::rethrow_exception(error);
}

// To be called once the save has committed: the created parts become permanent, and the deleted
// ones are unloaded and dropped. Errors in the dropping are traced only, as the commit can no
// longer be undone.
void TOBDatabase::FinishCommittedSave() {
    if (FDetachedParts) FDetachedParts->Conclude();
    const auto created = std::exchange(FUncommittedParts, {});
    for (TOBDatabasePart* part : created)
        PartCreationStep("committed", part->GetName());
    // Released after the last callback, so that the new parts stay under the lock until their
    // creation has been reported as committed.
    FCreationLock.reset();
    // Moved to a local list because UnloadDatabasePart erases from FPendingDeletions, which would
    // disturb a loop over it.
    auto pending = std::move(FPendingDeletions);
    FPendingDeletions.clear();
    // An unloaded part has left the list already.
    for (TOBDatabasePart* part : pending) {
        const std::string name = part->GetName();
        UnloadDatabasePart(*part);
        try {
            DropSqlDatabase(name);
        } catch (...) {
            TraceException("Cannot drop the database part " + name);
        }
    }
    // The pointers in this list are dead by now; it still tells whether anything was deleted.
    if (pending.empty()) return;
    UpdateBackupSchedule();
    try {
        FitAttachedParts();
    } catch (...) {
        TraceException("Cannot attach the newest database parts");
    }
}

// Drops what the save had gathered, so parts marked for deletion stay in use. FUncommittedParts is
// left alone: ProcessPendingParts needs it to recognize a part whose creation was rolled back.
void TOBDatabase::CancelSave() {
    FPendingDeletions.clear();
    FDestroyedPartObjects.clear();
    CancelDetachedWrites();
    ClearBoundObjects();
}

// Takes a part out of use without touching its data; dropping the database is up to the caller.
// The reference passed in is dead after the return, so a name or attributes needed later must be
// secured first.
void TOBDatabase::UnloadDatabasePart(TOBDatabasePart& part) {
    auto it = std::find_if(FAdditionalParts.begin(), FAdditionalParts.end(),
                           [&](const auto& p) { return p.get() == &part; });
    if (it == FAdditionalParts.end()) return;
    // The callback runs while the part is still in the list and whole.
    if (FOnPartUnloaded) FOnPartUnloaded(*this, part);
    std::unique_ptr<TOBDatabasePart> removed = std::move(*it);
    FAdditionalParts.erase(it);
    // Both lists hold plain pointers to parts, so they are cleared of this one before it is
    // destroyed at the end of the function.
    std::erase(FUncommittedParts, removed.get());
    std::erase(FPendingDeletions, removed.get());
    if (Sqlite()) DetachPart(removed->GetName());
    // A part made later may take the name again.
    ForgetDetachedExtremes();
}

// Gives another connection the same attached parts as the storage's own. FAttachedParts describes
// the storage's connection alone and is not changed here.
void TOBDatabase::AttachParts(TSqlConnection& connection) const {
    auto* sqlite = dynamic_cast<TSqliteConnection*>(&connection);
    if (!sqlite) return;
    for (const std::string& name : FAttachedParts)
        if (!sqlite->IsAttached(name)) sqlite->Attach(PartFileName(name), name);
}

TOBDatabasePart* TOBDatabase::FindPartByName(const std::string& name) const {
    if (FMainPart->GetName() == name) return FMainPart.get();
    for (const auto& part : FAdditionalParts)
        if (part->GetName() == name) return part.get();
    return nullptr;
}

// An object bound to no additional part belongs to the main part, so the answer always refers to a
// part.
TOBDatabasePart& TOBDatabase::GetObjectBinding(const TOBPersistent* object) const {
    for (const auto& part : FAdditionalParts)
        if (part->IsObjectBound(object)) return *part;
    return *FMainPart;
}

void TOBDatabase::ClearBoundObjects() {
    for (auto& part : FAdditionalParts)
        part->ClearBoundObjects();
}

std::vector<const TMetadata*> TOBDatabase::GetEnabledAdditionalParts() const {
    return GetAdditionalPartsMetadata(true);
}

// Lists the parts that queries may read: those marked for deletion or damaged are left out, and
// the disabled ones too if asked. Unavailable parts are not in the list to begin with.
std::vector<const TMetadata*> TOBDatabase::GetAdditionalPartsMetadata(bool enabledOnly) const {
    std::vector<const TMetadata*> parts;
    // Asked for by every query over the parts: one allocation, not one per doubling.
    parts.reserve(FAdditionalParts.size());
    const bool anyDamaged = FHasDamagedParts.load();
    for (const auto& part : FAdditionalParts) {
        if (std::find(FPendingDeletions.begin(), FPendingDeletions.end(), part.get()) !=
            FPendingDeletions.end())
            continue;
        if (anyDamaged && IsPartDamaged(part->GetName())) continue;
        if (!enabledOnly || (part->GetAttributes() && part->GetAttributes()->GetEnabled()))
            parts.push_back(&part->GetMetadata());
    }
    return parts;
}

// Starts a round of deletions: RegisterObjectDestruction follows for each object, and
// ExecuteDestructions does the deleting.
void TOBDatabase::PrepareDestructors() {
    FDestroyedPartObjects.clear();
    FMainPart->GetDestructor().Prepare();
    for (auto& part : FAdditionalParts)
        part->GetDestructor().Prepare();
}

void TOBDatabase::RegisterObjectDestruction(TObjectId id, int32_t classId) {
    FMainPart->GetDestructor().ClearObject(id, classId);
    const TClassDefinition* def = GetClassDefPtr(classId);
    // Detached parts cannot see the scratch table on the storage's connection, so the ids they may
    // hold are remembered here as well.
    if (def && def->InDatabaseParts) FDestroyedPartObjects.push_back(id);
}

void TOBDatabase::ExecuteDestructions() {
    FMainPart->GetDestructor().DeleteClearedObjects();
    // The attached parts share the scratch table: each deletes what it holds of the objects. Only
    // objects of the classes kept in the parts can be in a detached one.
    std::vector<std::string> detached;
    for (auto& part : FAdditionalParts)
        if (IsPartAttached(part->GetName()))
            part->GetDestructor().DeleteClearedObjects();
        else
            detached.push_back(part->GetName());
    // The detached connections are opened only if there is something to delete from them.
    if (!detached.empty() && !FDestroyedPartObjects.empty())
        ProvideDetachedParts().DeleteObjects(detached, FDestroyedPartObjects);
    FDestroyedPartObjects.clear();
}

// Attached parts are written through the storage's connection, detached ones through their own.
// Rows written into the latter last only once CommitDetachedWrites has run.
void TOBDatabase::AddObjectRowsToEveryPart(int32_t classId, TObjectId id) {
    ForgetPartExtremes();
    for (auto& part : FAdditionalParts)
        if (IsPartAttached(part->GetName()))
            part->GetConstructor().AddObjectRows(classId, id);
        else {
            TDetachedParts& detached = ProvideDetachedParts();
            detached.GetConstructor(part->GetName()).AddObjectRows(classId, id);
            detached.NoteInserted(part->GetName(), id);
        }
}

void TOBDatabase::UpdateObjectInEveryPart(const TOBModification& modification) {
    ForgetPartExtremes();
    for (auto& part : FAdditionalParts)
        if (IsPartAttached(part->GetName()))
            part->GetWriter().UpdateObject(modification, false);
        else
            ProvideDetachedParts().GetWriter(part->GetName()).UpdateObject(modification, false);
}

// Writes the current list of databases, the main one first, into the backup job if there is one.
// Errors are traced and go no further, so that a failing schedule does not break the creation or
// removal of a part.
void TOBDatabase::UpdateBackupSchedule() {
    try {
        TBackupScheduleHelper helper;
        if (!helper.GetBackupJob()) return;
        auto& list = helper.GetDatabaseList();
        list.clear();
        list.push_back(FMainPart->GetName());
        for (const auto& part : FAdditionalParts)
            list.push_back(part->GetName());
        helper.SaveDatabaseListOnly();
    } catch (...) {
        TraceException("Cannot update the backup job's database list");
    }
}

} // namespace kord
