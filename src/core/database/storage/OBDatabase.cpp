#include "core/database/storage/OBDatabase.h"

#include "core/database/base/OBException.h"
#include "core/database/objects/OBTransaction.h"
#include "core/database/schema/BackupScheduleHelper.h"
#include "core/database/sql/SqliteConnection.h"
#include "core/database/storage/ADOObjectConstructor.h"
#include "core/database/storage/ADOObjectDestructor.h"
#include "core/database/storage/ADOObjectWriter.h"
#include "core/database/storage/OBADOQuery.h"
#include "core/database/storage/OBADOQueryReader.h"
#include "core/database/storage/OBADOStorage.h"
#include "core/database/storage/OBAdditionalDatabaseGuid.h"
#include "core/database/storage/OBDatabaseAttributes.h"
#include "rtl/FileDescriptor.h"
#include "rtl/StringUtils.h"
#include "rtl/Trace.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <unistd.h>

namespace kord {

const char* const SAdditionalDatabasesCannotBeLinked =
    "Additional database(s) %s cannot be linked to main database %s";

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
    TAlterDatabaseEnabledGuard() : FPrevious(TMetadata::AlterDatabaseEnabled.exchange(true)) {}
    ~TAlterDatabaseEnabledGuard() { TMetadata::AlterDatabaseEnabled = FPrevious; }
    TAlterDatabaseEnabledGuard(const TAlterDatabaseEnabledGuard&) = delete;
    TAlterDatabaseEnabledGuard& operator=(const TAlterDatabaseEnabledGuard&) = delete;

private:
    bool FPrevious;
};

// Every object of the class, ordered by object id, made live in the storage and used (Get) for the
// caller.
template <class T>
std::vector<T*> LoadAll(TOBADOStorage& storage, int32_t classId, std::vector<const TMetadata*> parts) {
    std::vector<T*> result;
    storage.LockClass(ltRead, classId);
    TSelectObjectsQuery query(storage.GetConnection(), storage.GetMainMetadata(), storage, std::move(parts));
    query.SelectObjects(classId);
    query.OrderBy(_OBPersistent_ObjectId);
    query.Execute();
    TObjectReader& reader = query.GetObjectReader();
    try {
        while (reader.ReadNext())
            if (auto* object = dynamic_cast<T*>(reader.GetCurrentObject())) {
                object->Get();
                result.push_back(object);
            }
    } catch (...) {
        for (T* object : result)
            object->Unget();
        throw;
    }
    query.SetPrepared(false);
    return result;
}

} // namespace

TOBDatabase::TOBDatabase(TOBADOStorage& storage) : FStorage(storage) {
    TOBDatabaseAttributes* attributes = TOBDatabaseAttributes::Create(nullptr);
    attributes->Get();
    attributes->SetName(MainDatabaseName);
    attributes->SetDatabaseGuid(TOBDatabaseAttributes::GenerateDatabaseGuid());
    try {
        FMainPart = std::make_unique<TOBDatabasePart>(storage.GetConnection(), nullptr, attributes, true);
    } catch (...) {
        attributes->Unget();
        throw;
    }
    attributes->Unget();
}

TOBDatabase::~TOBDatabase() {
    FDetachedParts.reset();
    for (const TPendingPart& entry : FPendingParts)
        entry.Attributes->_Release();
    FAdditionalParts.clear();
    FMainPart.reset();
}

TSqlConnection& TOBDatabase::GetConnection() const {
    return FStorage.GetConnection();
}

// Loading

void TOBDatabase::LoadDatabaseStructure() {
    TOBTransactionScope scope(FStorage);
    LoadDatabaseAttributes();
    LoadAdditionalDatabaseGuids();
    if (FMainPart->GetAttributes()->GetStorage() == nullptr) {
        // A database that never had its attributes: they are stored now.
        TOBDatabaseAttributes* attributes = TOBDatabaseAttributes::Create(&FStorage);
        attributes->SetName(MainDatabaseName);
        AssignMainPartAttributes(attributes);
    }
    CheckAdditionalDatabaseGuids();
    if (FMainPart->GetAttributes()->GetDatabaseGuid().empty()) InitializeDatabaseGuid();
    scope.Commit();
}

void TOBDatabase::LoadDatabaseAttributes() {
    // Loading announces each new attributes object (AttributesLoaded); their parts are opened once
    // the reading transaction is over (SQLite attaches outside transactions).
    for (TOBDatabaseAttributes* attributes :
         LoadAll<TOBDatabaseAttributes>(FStorage, _OBDatabaseAttributes, {}))
        attributes->Unget();
    ProcessPendingParts();
}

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
    if (FindPartByName(attributes->GetName())) return;
    FAdditionalParts.insert(FAdditionalParts.begin(), OpenPart(attributes));
    if (FOnPartLoaded) FOnPartLoaded(*this, *FAdditionalParts.front());
}

void TOBDatabase::AssignMainPartAttributes(TOBDatabaseAttributes* attributes) {
    if (FMainPart->GetAttributes()->GetStorage() != nullptr) throw Exception(SMainAttributesAlreadyAssigned);
    FMainPart->SetAttributes(attributes);
}

std::unique_ptr<TOBDatabasePart> TOBDatabase::OpenPart(TOBDatabaseAttributes* attributes) {
    const std::string& name = attributes->GetName();
    if (name.empty() || name.find_first_of("\"/\\") != std::string::npos || name.starts_with("."))
        throw Exception("Invalid database part name " + name);
    // The schema check runs on the storage's connection: the part takes the place kept free there.
    const bool attach = Sqlite() && !FAttachedParts.count(name);
    if (attach) {
        FitAttachedParts();
        AttachPart(name);
    }
    try {
        return std::make_unique<TOBDatabasePart>(GetConnection(), &FMainPart->GetMetadata(), attributes,
                                                 false);
    } catch (...) {
        if (attach) try {
                DetachPart(name);
            } catch (...) {}
        throw;
    }
}

void TOBDatabase::LoadAdditionalDatabaseGuids() {
    if (FAdditionalParts.empty()) return;
    // From every part: a disabled part is still linked to this main database.
    const auto loaded = LoadAll<TOBAdditionalDatabaseGuid>(FStorage, _OBAdditionalDatabaseGuid,
                                                           GetAdditionalPartsMetadata(false));
    for (TOBAdditionalDatabaseGuid* guid : loaded) {
        TOBDatabasePart* part = FindPartByName(guid->GetName());
        if (part && !part->IsMainPart() && !part->GetAdditionalGuid()) part->SetAdditionalGuid(guid);
        guid->Unget();
    }
    for (auto& part : FAdditionalParts)
        if (!part->GetAdditionalGuid()) {
            TOBAdditionalDatabaseGuid* guid = TOBAdditionalDatabaseGuid::Create(&FStorage, part->GetName());
            part->SetAdditionalGuid(guid);
            part->BindObject(guid);
        }
}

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

void TOBDatabase::InitializeDatabaseGuid() {
    const std::string guid = TOBDatabaseAttributes::GenerateDatabaseGuid();
    FMainPart->GetAttributes()->SetDatabaseGuid(guid);
    for (auto& part : FAdditionalParts)
        if (part->GetAdditionalGuid()) part->GetAdditionalGuid()->SetDatabaseGuid(guid);
}

// Parts

std::string TOBDatabase::PartFileName(const std::string& name) const {
    auto* sqlite = Sqlite();
    if (!sqlite) return {};
    const std::string main = sqlite->GetMainFileName();
    if (main.empty()) throw Exception("A database in memory has no additional parts");
    return SqlitePartFileName(main, name);
}

TSqliteConnection* TOBDatabase::Sqlite() const {
    return dynamic_cast<TSqliteConnection*>(&GetConnection());
}

void TOBDatabase::AttachPart(const std::string& name) {
    Sqlite()->Attach(PartFileName(name), name);
    FAttachedParts.insert(name);
}

void TOBDatabase::DetachPart(const std::string& name) {
    if (!FAttachedParts.count(name)) return;
    Sqlite()->Detach(name);
    FAttachedParts.erase(name);
}

bool TOBDatabase::IsPartAttached(const std::string& name) const {
    return !Sqlite() || FAttachedParts.count(name) != 0;
}

void TOBDatabase::FitAttachedParts(const std::vector<const TOBDatabasePart*>& needed) {
    TSqliteConnection* sqlite = Sqlite();
    if (!sqlite) return;
    if (sqlite->InTransaction()) {
        for (const TOBDatabasePart* part : needed)
            if (!FAttachedParts.count(part->GetName()))
                throw Exception(StrFormat(SPartCannotBeOpenedForWriting, {part->GetName()}));
        return;
    }
    const size_t places = static_cast<size_t>(std::max(sqlite->GetAttachLimit() - 1, 1));
    std::set<std::string> wanted;
    for (const TOBDatabasePart* part : needed)
        wanted.insert(part->GetName());
    if (wanted.size() > places)
        throw Exception(
            StrFormat(STooManyPartsWritten, {std::to_string(wanted.size()), std::to_string(places)}));
    for (const auto& part : FAdditionalParts) {
        if (wanted.size() >= places) break;
        wanted.insert(part->GetName());
    }
    for (const std::string& name : std::set<std::string>(FAttachedParts))
        if (!wanted.count(name)) DetachPart(name);
    for (const std::string& name : wanted)
        if (!FAttachedParts.count(name)) AttachPart(name);
}

void TOBDatabase::PrepareSave() {
    if (!Sqlite()) return;
    std::vector<const TOBDatabasePart*> bound;
    bool missing = false;
    for (const auto& part : FAdditionalParts)
        if (part->HasBoundObjects()) {
            bound.push_back(part.get());
            missing |= !FAttachedParts.count(part->GetName());
        }
    if (missing) FitAttachedParts(bound);
}

TDetachedParts& TOBDatabase::ProvideDetachedParts() {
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

void TOBDatabase::CancelDetachedWrites() noexcept {
    if (FDetachedParts) FDetachedParts->Rollback();
}

TSqlConnection& TOBDatabase::GetDetachedConnection(const std::string& name) {
    return ProvideDetachedParts().GetConnection(name);
}

void TOBDatabase::CommitDetachedWrites() noexcept {
    if (!FDetachedParts) return;
    try {
        FDetachedParts->Commit();
    } catch (...) {
        TraceException("The writes into the detached database parts are lost");
    }
}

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
    std::snprintf(suffix, sizeof(suffix), "_%2.2d", number);
    return std::string(MainDatabaseName) + suffix;
}

std::string TOBDatabase::GetAdditionalPartName() {
    for (int number = 1;; ++number) {
        const std::string name = PartName(number);
        if (!FindPartByName(name) && !IsDatabaseExists(name)) return name;
    }
}

void TOBDatabase::CreateSqlDatabase(const std::string& name) {
    if (dynamic_cast<TSqliteConnection*>(&GetConnection())) return; // the attach makes the file
    GetConnection().Execute("CREATE SCHEMA " + QuoteIdentifier(name));
}

void TOBDatabase::DropSqlDatabase(const std::string& name) {
    if (Sqlite()) {
        DetachPart(name);
        const std::string file = PartFileName(name);
        for (const char* suffix : {"", "-wal", "-shm", "-journal"}) {
            std::error_code ec;
            std::filesystem::remove(file + suffix, ec);
            if (ec) Trace("Cannot remove " + file + suffix + ": " + ec.message(), tlError);
        }
        return;
    }
    GetConnection().Execute("DROP SCHEMA " + QuoteIdentifier(name) + " CASCADE");
}

std::string TOBDatabase::ReserveAdditionalPartName() {
    if (!dynamic_cast<TSqliteConnection*>(&GetConnection())) {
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
        if (FindPartByName(name)) continue;
        const std::string file = PartFileName(name);
        std::error_code ec;
        if (std::filesystem::exists(file + "-wal", ec)) continue;
        const TFileDescriptor fd(::open(file.c_str(), O_CREAT | O_EXCL | O_WRONLY | O_CLOEXEC, 0644));
        if (!fd) {
            if (errno == EEXIST) continue;
            throw Exception("Cannot create the database part file " + file + ": " + std::strerror(errno));
        }
        return name;
    }
}

TOBDatabasePart& TOBDatabase::CreateAdditionalPart() {
    FStorage.GetTransaction().CheckStarted();
    const std::string name = ReserveAdditionalPartName();
    TOBDatabaseAttributes* attributes = nullptr;
    std::unique_ptr<TOBDatabasePart> part;
    try {
        if (FOnPartNameReserved) FOnPartNameReserved(name);
        attributes = TOBDatabaseAttributes::Create(&FStorage);
        attributes->SetName(name);
        TAlterDatabaseEnabledGuard alter;
        part = OpenPart(attributes);
    } catch (...) {
        try {
            DropSqlDatabase(name);
        } catch (...) {
            TraceException("Cannot drop the database part " + name);
        }
        if (attributes) attributes->Destroy();
        throw;
    }
    TOBAdditionalDatabaseGuid* guid = TOBAdditionalDatabaseGuid::Create(&FStorage, name);
    guid->SetDatabaseGuid(FMainPart->GetAttributes()->GetDatabaseGuid());
    part->SetAdditionalGuid(guid);
    part->BindObject(guid);
    FAdditionalParts.insert(FAdditionalParts.begin(), std::move(part));
    FUncommittedParts.push_back(FAdditionalParts.front().get());
    // The new part is the newest: the oldest attached one makes room (when it cannot yet, the place
    // kept free stays taken until the next fit).
    try {
        FitAttachedParts();
    } catch (...) {
        TraceException("Cannot detach the oldest attached database part");
    }
    UpdateBackupSchedule();
    return *FAdditionalParts.front();
}

void TOBDatabase::DeleteAdditionalPart(TOBDatabasePart& part) {
    auto it = std::find_if(FAdditionalParts.begin(), FAdditionalParts.end(),
                           [&](const auto& p) { return p.get() == &part; });
    if (it == FAdditionalParts.end()) throw Exception(SPartNotInList);
    FStorage.GetTransaction().CheckStarted();
    // AttributesDestroyed records the deletion.
    part.GetAttributes()->Destroy();
}

TOBDatabasePart* TOBDatabase::FindPartByAttributes(const TOBDatabaseAttributes* attributes) const {
    for (const auto& part : FAdditionalParts)
        if (part->GetAttributes() == attributes) return part.get();
    return nullptr;
}

void TOBDatabase::AttributesLoaded(TOBDatabaseAttributes* attributes) {
    attributes->_AddRef();
    FPendingParts.push_back({attributes, true});
}

void TOBDatabase::AttributesDestroyed(TOBDatabaseAttributes* attributes, bool fromDatabase) {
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

void TOBDatabase::ProcessPendingParts() {
    if (FProcessingParts) return;
    FProcessingParts = true;
    std::exception_ptr error;
    while (!FPendingParts.empty()) {
        const TPendingPart entry = FPendingParts.front();
        FPendingParts.erase(FPendingParts.begin());
        try {
            if (entry.Load) {
                if (entry.Attributes->GetState() != osDestruction) LoadDatabasePart(entry.Attributes);
            } else if (TOBDatabasePart* part = FindPartByAttributes(entry.Attributes)) {
                const std::string name = part->GetName();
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
    try {
        FitAttachedParts();
    } catch (...) {
        if (!error) error = std::current_exception();
    }
    if (error) std::rethrow_exception(error);
}

void TOBDatabase::FinishCommittedSave() {
    FUncommittedParts.clear();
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
    if (pending.empty()) return;
    UpdateBackupSchedule();
    try {
        FitAttachedParts();
    } catch (...) {
        TraceException("Cannot attach the newest database parts");
    }
}

void TOBDatabase::CancelSave() {
    FPendingDeletions.clear();
    FDestroyedPartObjects.clear();
    CancelDetachedWrites();
    ClearBoundObjects();
}

void TOBDatabase::UnloadDatabasePart(TOBDatabasePart& part) {
    auto it = std::find_if(FAdditionalParts.begin(), FAdditionalParts.end(),
                           [&](const auto& p) { return p.get() == &part; });
    if (it == FAdditionalParts.end()) return;
    if (FOnPartUnloaded) FOnPartUnloaded(*this, part);
    std::unique_ptr<TOBDatabasePart> removed = std::move(*it);
    FAdditionalParts.erase(it);
    std::erase(FUncommittedParts, removed.get());
    std::erase(FPendingDeletions, removed.get());
    if (Sqlite()) DetachPart(removed->GetName());
}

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

std::vector<const TMetadata*> TOBDatabase::GetAdditionalPartsMetadata(bool enabledOnly) const {
    std::vector<const TMetadata*> parts;
    for (const auto& part : FAdditionalParts) {
        if (std::find(FPendingDeletions.begin(), FPendingDeletions.end(), part.get()) !=
            FPendingDeletions.end())
            continue;
        if (!enabledOnly || (part->GetAttributes() && part->GetAttributes()->GetEnabled()))
            parts.push_back(&part->GetMetadata());
    }
    return parts;
}

void TOBDatabase::PrepareDestructors() {
    FDestroyedPartObjects.clear();
    FMainPart->GetDestructor().Prepare();
    for (auto& part : FAdditionalParts)
        part->GetDestructor().Prepare();
}

void TOBDatabase::RegisterObjectDestruction(TObjectId id, int32_t classId) {
    FMainPart->GetDestructor().ClearObject(id, classId);
    const TClassDefinition* def = GetClassDefPtr(classId);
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
    if (!detached.empty() && !FDestroyedPartObjects.empty())
        ProvideDetachedParts().DeleteObjects(detached, FDestroyedPartObjects);
    FDestroyedPartObjects.clear();
}

void TOBDatabase::AddObjectRowsToEveryPart(int32_t classId, TObjectId id) {
    for (auto& part : FAdditionalParts)
        if (IsPartAttached(part->GetName()))
            part->GetConstructor().AddObjectRows(classId, id);
        else
            ProvideDetachedParts().GetConstructor(part->GetName()).AddObjectRows(classId, id);
}

void TOBDatabase::UpdateObjectInEveryPart(const TOBModification& modification) {
    for (auto& part : FAdditionalParts)
        if (IsPartAttached(part->GetName()))
            part->GetWriter().UpdateObject(modification, false);
        else
            ProvideDetachedParts().GetWriter(part->GetName()).UpdateObject(modification, false);
}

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
