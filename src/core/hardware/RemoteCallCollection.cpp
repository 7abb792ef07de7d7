/*
 * Walks the stored remote calls of a class and removes those that are no longer wanted.
 * GetEnumerator chooses a database query or a walk over registered objects by the kind of storage;
 * both enumerators start their work at the first MoveNext and hand out calls in order of object
 * id. DeleteCompletedCalls and DeleteRemoteCalls first gather what has to go and then destroy it
 * in reverse. InitializeRemoteCalls runs the first purge and sets the initialized flag after it,
 * because the purge's rules depend on that flag.
 */
#include "core/hardware/RemoteCallCollection.h"

#include "core/database/OBClient.h"
#include "core/database/storage/OBADOQuery.h"
#include "core/database/storage/OBADOQueryReader.h"
#include "core/database/storage/OBADOStorage.h"
#include "core/model/Comment.h"
#include "core/model/ModelStrings.h"
#include "core/model/Root.h"
#include "rtl/MiscServs.h"

#include <algorithm>
#include <vector>

namespace kord {

std::atomic<bool> DeleteCompletedCallsEnabled{false};

namespace {

// Date-times are doubles counted in days, so ages in seconds are divided by this: 3600 seconds
// become about 0.0417.
constexpr double SecondsPerDay = 86400.0;

// Accepts null. The dynamic_cast is what makes the later static_cast to TOMRemoteCall in the
// memory enumerator valid.
bool IsRemoteCallOf(const TOBPersistent* object, int32_t classId) {
    return object && object->InheritsFrom(classId) && dynamic_cast<const TOMRemoteCall*>(object);
}

} // namespace

// TAbstractRemoteCallEnumerator

TOBPersistent* TAbstractRemoteCallEnumerator::GetCurrent() const {
    // Reached before the first MoveNext, after the last one and after Reset.
    if (!FCurrent) throw EInvalidOperation(ModelString(seInvalidOperationNoDataToProcess));
    return FCurrent;
}

TOMRemoteCall* TAbstractRemoteCallEnumerator::GetRemoteCall() const {
    // Goes through GetCurrent, so it raises in the same cases instead of returning null.
    return dynamic_cast<TOMRemoteCall*>(GetCurrent());
}

// TAdoRemoteCallEnumerator

TAdoRemoteCallEnumerator::TAdoRemoteCallEnumerator(TOBADOStorage& storage, int32_t classId,
                                                   int32_t maxAgeSeconds)
    : FStorage(storage), FClassId(classId), FMaxAge(maxAgeSeconds) {}

TAdoRemoteCallEnumerator::~TAdoRemoteCallEnumerator() = default;

bool TAdoRemoteCallEnumerator::MoveNext() {
    FCurrent = nullptr;
    if (!FQuery) {
        // Lock and query are made once, at the first MoveNext; later calls only read on from the
        // same reader.
        FStorage.LockClass(ltRead, FClassId);
        FQuery = std::make_unique<TSelectObjectsQuery>(FStorage.GetConnection(), FStorage.GetMainMetadata(),
                                                       FStorage);
        FQuery->SelectObjects(FClassId, true);
        // Both ends of the age come from the server's clock, so that workstation clocks do not matter.
        if (FMaxAge > 0)
            FQuery->Where(
                TSqlCondition::Field(_OMRemoteCall_DateTime, soGreaterOrEqual,
                                     TSqlValue(FStorage.GetServerDateTime() - FMaxAge / SecondsPerDay)));
        // The same order as the memory enumerator's sort. The purges rely on it when they destroy
        // from the back.
        FQuery->OrderBy(_OBPersistent_ObjectId);
        FQuery->Execute();
    }
    TObjectReader& reader = FQuery->GetObjectReader();
    while (reader.ReadNext()) {
        TOBPersistent* object = reader.GetCurrentObject();
        if (IsRemoteCallOf(object, FClassId)) {
            FCurrent = object;
            return true;
        }
    }
    return false;
}

void TAdoRemoteCallEnumerator::Reset() {
    TAbstractRemoteCallEnumerator::Reset();
    // Without the query the next MoveNext selects afresh, with the age limit counted from the
    // server time at that moment.
    FQuery.reset();
}

// TMemoryRemoteCallEnumerator

TMemoryRemoteCallEnumerator::TMemoryRemoteCallEnumerator(TOBStorage& storage, int32_t classId,
                                                         int32_t maxAgeSeconds)
    : FStorage(storage), FClassId(classId), FMaxAge(maxAgeSeconds) {}

bool TMemoryRemoteCallEnumerator::MoveNext() {
    FCurrent = nullptr;
    if (!FStarted) {
        FStarted = true;
        // There is no database server to ask here, so the age is measured by this process's clock.
        const double oldest = NowDateTime() - FMaxAge / SecondsPerDay;
        // The list of ids is fixed at this point: a call registered later is not seen until Reset.
        for (TOBPersistent* object : FStorage.GetRegisteredObjects())
            if (IsRemoteCallOf(object, FClassId) &&
                (FMaxAge <= 0 || static_cast<TOMRemoteCall*>(object)->GetDateTime() >= oldest))
                FIds.push_back(object->GetObjectId());
        std::sort(FIds.begin(), FIds.end(), TObjectIdLess());
    }
    // By id: an object deleted meanwhile is passed over.
    while (FPosition < FIds.size())
        if (TOBPersistent* object = FStorage.FindObject(FIds[FPosition++])) {
            FCurrent = object;
            return true;
        }
    return false;
}

void TMemoryRemoteCallEnumerator::Reset() {
    TAbstractRemoteCallEnumerator::Reset();
    // The three go together. Ids left behind would be listed twice after the next start, and
    // FStarted left true would keep the list from being built at all.
    FIds.clear();
    FStarted = false;
    FPosition = 0;
}

// TAbstractRemoteCallCollection

TAbstractRemoteCallCollection::TAbstractRemoteCallCollection(std::optional<bool> serviceProcess,
                                                             std::string workstation)
    : FServiceProcess(serviceProcess), FWorkstation(std::move(workstation)) {}

std::unique_ptr<IRemoteCallEnumerator> TAbstractRemoteCallCollection::GetEnumerator(int32_t classId,
                                                                                    int32_t maxAgeSeconds) {
    return GetEnumerator(DatabaseClient().GetStorage(), classId, maxAgeSeconds);
}

void TAbstractRemoteCallCollection::DeleteCompletedCalls() {
    DeleteCompletedCalls(DatabaseClient().GetStorage());
}

void TAbstractRemoteCallCollection::DeleteCompletedCalls(TOBStorage& storage) {
    const bool service = FServiceProcess.value_or(DeleteCompletedCallsEnabled.load());
    const std::string workstation = FWorkstation.empty() ? GetGGWorkstationName() : FWorkstation;
    std::vector<TKeepAlive> marked;
    auto calls = GetEnumerator(storage, _OMRemoteCall, 0);
    while (calls->MoveNext()) {
        TOMRemoteCall* call = calls->GetRemoteCall();
        // The qualified name asks for the object's life-cycle state, not for the progress of the
        // call.
        if (!call || call->TOBPersistent::GetState() == osDestruction) continue;
        // The service deletes no unfinished call here: its first purge turns one into rcsFailed,
        // later purges leave it as it is. A finished call goes unless it is marked for manual
        // destruction.
        if (service) {
            if (!call->GetCompleted()) {
                // Left unfinished by an earlier run of the service.
                if (!FInitialized) call->SetState(rcsFailed);
            } else if (!call->GetManualDestruction()) {
                marked.emplace_back(call);
            }
        } else if (call->GetSenderHostName() == workstation) {
            // While FInitialized is false the second half holds for every call of this
            // workstation. A finished call marked for manual destruction is therefore deleted at
            // the first purge but kept at later ones, and so is an unfinished call.
            if ((call->GetCompleted() && !call->GetManualDestruction()) || !FInitialized)
                marked.emplace_back(call);
        }
    }
    // Ends the enumeration, and with it an open query, before the first call is destroyed.
    calls.reset();
    // Backwards through the ids, so the highest goes first. The state is checked again because
    // destroying one call may already have started the destruction of another.
    for (auto it = marked.rbegin(); it != marked.rend(); ++it)
        if (auto* call = static_cast<TOMRemoteCall*>(it->Get());
            call->TOBPersistent::GetState() != osDestruction)
            call->Destroy();
    if (service) DeleteFailedControllers(storage);
}

void TAbstractRemoteCallCollection::DeleteFailedControllers(TOBStorage& storage) {
    const int32_t recordClass = FindClassIdByName("TFailedController");
    // The class is not registered in this process, so it cannot have such records.
    if (recordClass < 0) return;
    std::vector<TKeepAlive> records;
    {
        // The records are gathered first and the block gives up the registered objects before the
        // destruction starts, so that nothing is destroyed while they are being walked.
        auto registered = storage.GetRegisteredObjects();
        for (TOBPersistent* object : registered)
            if (ClassInheritsFrom(object->GetClassId(), recordClass)) records.emplace_back(object);
    }
    for (auto it = records.rbegin(); it != records.rend(); ++it)
        if (TOBPersistent* record = it->Get(); record->GetState() != osDestruction) record->Destroy();
}

// TAdoRemoteCallCollection

std::unique_ptr<IRemoteCallEnumerator>
TAdoRemoteCallCollection::GetEnumerator(TOBStorage& storage, int32_t classId, int32_t maxAgeSeconds) {
    if (auto* database = dynamic_cast<TOBADOStorage*>(&storage))
        return std::make_unique<TAdoRemoteCallEnumerator>(*database, classId, maxAgeSeconds);
    return std::make_unique<TMemoryRemoteCallEnumerator>(storage, classId, maxAgeSeconds);
}

TAbstractRemoteCallCollection& RemoteCallCollection() {
    // Made at the first call, so it does not depend on the order of static initialization. It is
    // given no role, so each purge reads DeleteCompletedCallsEnabled anew.
    static TAdoRemoteCallCollection collection;
    return collection;
}

void InitializeRemoteCalls() {
    TAbstractRemoteCallCollection& collection = RemoteCallCollection();
    // Later root initializations stop here and leave the root collection as it is.
    if (collection.GetInitialized()) return;
    TRootCollectionSet* root = Root().GetCollectionSet();
    if (auto* calls = root->GetCollectionAs<TOMRemoteCallSet>(_OMRemoteCall))
        calls->Clear();
    else
        root->SetCollection(_OMRemoteCall, TOMRemoteCallSet::Create(nullptr));
    // Must come before SetInitialized: with the flag already set, the service would not fail old
    // unfinished calls and a workstation would keep its own. If the purge raises, the flag stays
    // false and the next attempt still counts as the first.
    collection.DeleteCompletedCalls(*root->GetStorage());
    collection.SetInitialized();
}

static TRootInitialization RemoteCallsInitialization(InitializeRemoteCalls);

void DeleteRemoteCalls(TOBStorage& storage, int32_t classId,
                       const std::function<bool(TOMRemoteCall&)>& picks) {
    std::vector<TOMRemoteCall*> doomed;
    // Age 0 sets no limit, so calls of any age are offered to picks.
    auto calls = RemoteCallCollection().GetEnumerator(storage, classId, 0);
    while (calls->MoveNext())
        if (TOMRemoteCall* call = calls->GetRemoteCall(); call && picks(*call)) doomed.push_back(call);
    for (auto it = doomed.rbegin(); it != doomed.rend(); ++it)
        if ((*it)->TOBPersistent::GetState() != osDestruction) (*it)->Destroy();
}

} // namespace kord
