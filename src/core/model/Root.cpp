/*
 * Keeps the ids of the model's top-level collections in one persistent object, indexed by database
 * type id, and starts the units that use them. Units register procedures under a lock; Initialize
 * then loads or creates the collection set and runs the procedures, which can reach it through
 * Root. The current set, its storage and the number of procedures already run are shared state: a
 * failed start or another storage makes the next start run them all again.
 */
#include "core/model/Root.h"

#include "core/database/base/OBCommon.h"
#include "core/database/base/OBException.h"
#include "core/database/objects/OBSet.h"
#include "core/database/objects/OBStorage.h"
#include "core/database/storage/OBADOStorage.h"
#include "core/database/storage/OBDatabase.h"
#include "core/database/storage/OBDatabaseAttributes.h"
#include "rtl/SoftwareVersion.h"
#include "rtl/UndoOnFailure.h"

namespace kord {

int32_t _RootCollectionSet = -1;
int32_t _RootCollectionSet_Identifiers = -1;

namespace {

const char* const SRootIsNotACollectionSet = "The root object is not a root collection set";
const char* const SRootNeedsDatabaseStorage = "The model root needs a database storage";

TAutoInitMetadata<TRootCollectionSet> RootCollectionSetMetadata;

// Every program that links the model requires this software's database version: the schema check at
// connection compares it, and the root writes it into the database attributes.
const bool RequiredDatabaseVersionSet = [] {
    SetRequiredDatabaseVersion(SoftwareVersion);
    return true;
}();

} // namespace

void TRootCollectionSet::InitMetadata() {
    RegisterClass<TRootCollectionSet, TOBPersistent>(_RootCollectionSet, "TRootCollectionSet")
        .ObjectIdArray(_RootCollectionSet_Identifiers, &TRootCollectionSet::FIdentifiers, "FIdentifiers");
}

int32_t TRootCollectionSet::GetCollectionIndex(int32_t classId) {
    return GetTypeId(classId);
}

TOBSet* TRootCollectionSet::GetCollection(int32_t classId) {
    const int32_t index = GetCollectionIndex(classId);
    // An index past the end means that no collection was stored for the class yet: with five
    // slots, index 7 answers nullptr, and ProvideRootCollection then creates one.
    if (index < 0 || index >= static_cast<int32_t>(FIdentifiers.size())) return nullptr;
    const TObjectId id = FIdentifiers[index];
    if (id.IsEmpty() || !GetStorage()) return nullptr;
    auto* set = dynamic_cast<TOBSet*>(GetStorage()->GetObject(id));
    // A filled slot that yields no set is an error, not an empty slot: on nullptr
    // ProvideRootCollection would create a new collection and overwrite the id.
    if (!set) throw TOBException(ecInvalidObjectSpecified);
    return set;
}

void TRootCollectionSet::SetCollection(int32_t classId, TOBSet* set) {
    const int32_t index = GetCollectionIndex(classId);
    if (index < 0) throw TOBException(ecInvalidItemClass);
    BeforeChange(_RootCollectionSet_Identifiers);
    // The array grows just far enough: with three slots and index 5 it gets six, and slots 3 and 4
    // hold default ids.
    if (index >= static_cast<int32_t>(FIdentifiers.size())) FIdentifiers.resize(index + 1);
    if (set && !set->GetStorage() && GetStorage()) set->SetStorage(GetStorage());
    FIdentifiers[index] = GetPersistentObjectId(set);
}

void TRoot::RegisterInitializationProcedure(TInitializationProcedure procedure) {
    std::lock_guard lock(FLock);
    FProcedures.push_back(std::move(procedure));
}

void TRoot::RegisterResetProcedure(TInitializationProcedure procedure) {
    std::lock_guard lock(FLock);
    FResetProcedures.push_back(std::move(procedure));
}

void TRoot::Reset() {
    FCollectionSet = nullptr;
    FStorage = nullptr;
    std::vector<TInitializationProcedure> procedures;
    {
        std::lock_guard lock(FLock);
        // The procedures run from a copy, outside the lock: the mutex is not recursive, so one
        // that registers another would otherwise block on it.
        procedures = FResetProcedures;
    }
    for (const TInitializationProcedure& procedure : procedures)
        procedure();
}

void TRoot::Initialize(TOBStorage& storage) {
    // A new connection has its own objects: the set of an earlier storage is not reused, and every unit
    // finds or creates its collections in the new one.
    if (FStorage != &storage) FCollectionSet = nullptr;
    FStorage = &storage;
    if (!FCollectionSet) FProceduresRun = 0;
    {
        // Clearing the set is enough to start over, because Initialize zeroes FProceduresRun
        // whenever it finds no set.
        TUndoOnFailure undoOnFailure([&] {
            // The transaction is rolled back: a later start begins again, with every procedure.
            FCollectionSet = nullptr;
        });
        if (OfflineMode) BindTypeIdsToClassIds();
        if (!FCollectionSet) {
            const TObjectId rootId = storage.GetRootId();
            if (!rootId.IsEmpty()) {
                FCollectionSet = dynamic_cast<TRootCollectionSet*>(storage.GetObject(rootId));
                if (!FCollectionSet) throw Exception(SRootIsNotACollectionSet);
            } else {
                FCollectionSet = TOBPersistent::New<TRootCollectionSet>(&storage);
                storage.SetRootId(FCollectionSet->GetObjectId());
            }
        }
        auto* database = dynamic_cast<TOBADOStorage*>(&storage);
        if (!database) throw Exception(SRootNeedsDatabaseStorage);
        if (!OfflineMode)
            database->GetDatabase().GetMainPart().GetAttributes()->SetVersion(
                TModuleVersionInfo::VersionToString(GetRequiredDatabaseVersion(), 3));
        // A later start on the same storage runs only the procedures of units loaded since.
        std::vector<TInitializationProcedure> procedures;
        {
            std::lock_guard lock(FLock);
            procedures.assign(FProcedures.begin() + static_cast<std::ptrdiff_t>(FProceduresRun),
                              FProcedures.end());
        }
        for (const TInitializationProcedure& procedure : procedures)
            procedure();
        // Counted after the whole loop and by the size of the copy: with five registered and three
        // run before, two run now and the count becomes five. One registered during the loop waits
        // for the next Initialize.
        FProceduresRun += procedures.size();
    }
}

TRoot& Root() {
    // Built at the first call, so static objects of other units can register whatever the order of
    // their construction.
    static TRoot root;
    return root;
}

} // namespace kord
