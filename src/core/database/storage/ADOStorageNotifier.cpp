#include "core/database/storage/ADOStorageNotifier.h"

#include "core/database/objects/OBModification.h"
#include "core/database/objects/OBPersistent.h"
#include "core/database/objects/OBStorage.h"
#include "core/database/schema/DatabaseLocker.h"
#include "core/database/schema/Metadata.h"
#include "core/database/sql/PgNotificationListener.h"
#include "core/database/sql/SqlConnection.h"
#include "core/database/sql/SqlTransaction.h"
#include "core/database/storage/ModificationListReader.h"
#include "core/database/storage/OBDatabase.h"
#include "core/database/storage/OBDatabaseAttributes.h"
#include "core/database/storage/SqlStorageSite.h"
#include "core/registry/KordRegistry.h"
#include "rtl/Trace.h"
#include "rtl/UndoOnFailure.h"

#include <algorithm>
#include <charconv>
#include <chrono>
#include <map>
#include <string_view>
#include <unistd.h>
#include <utility>

namespace kord {

namespace {

constexpr int64_t MinimumRetryMs = 60000;
constexpr int64_t MaximumRetryMs = 600000;
constexpr std::chrono::milliseconds BusyRetryDelay(50);
// About five seconds of passes BusyRetryDelay apart.
constexpr int32_t MaximumDeferredPasses = 100;
// Changes named by the notifications of one pass, beyond which the pass reads the rows first.
constexpr size_t MaximumAnnouncedChanges = 4 * TDatabaseLocker::MaxAnnouncedChanges;

std::string ChangeRowsQuery(const TMetadata& metadata) {
    return "SELECT \"ModificationId\", \"ObjectId\", \"TypeId\", \"Kind\" FROM " +
           metadata.GetModificationTableName() + " WHERE \"ModificationId\" > $1 ORDER BY \"ModificationId\"";
}

// The integers of "a,b,c" at the front of `text`, which is left after them; false when it has none.
bool ParseChange(std::string_view& text, int64_t (&values)[3]) {
    for (int i = 0; i < 3; ++i) {
        if (i > 0) {
            if (text.empty() || text.front() != ',') return false;
            text.remove_prefix(1);
        }
        const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), values[i]);
        if (ec != std::errc()) return false;
        text.remove_prefix(static_cast<size_t>(end - text.data()));
    }
    return true;
}

void Hold(TFlatMultiMap<uint8_t>& objects, int64_t id) {
    const uint64_t key = FlatKeyOf(TObjectId(id));
    if (!objects.FindFirst(key)) objects.Insert(key, 0);
}

void LetGo(TFlatMultiMap<uint8_t>& objects, int64_t id) {
    objects.Erase(FlatKeyOf(TObjectId(id)), [](uint8_t) { return true; });
}

} // namespace

std::atomic<bool> TADOStorageNotifier::BackgroundCheckingEnabled{true};

TADOStorageNotifier::TADOStorageNotifier(TOBStorage& storage, ISqlStorageSite& site,
                                         const std::string& connectionString)
    : FStorage(storage), FSite(site), FConnectionString(connectionString),
      FNotificationPayload(std::to_string(getpid()) + ":" +
                           std::to_string(reinterpret_cast<uintptr_t>(this))) {
    FReader =
        std::make_unique<TModificationListReader>(site.GetConnection(), site.GetMainMetadata(), &storage);
    // The start row is recorded with the row read, in one write transaction.
    std::lock_guard lock(storage);
    auto transaction = TSqlTransaction::UnlessOpen(site.GetConnection(), tmWrite);
    SkipLastModifications();
    site.GetLocker().SetLastModificationId(FLastModificationId);
    transaction.Commit();
}

void TADOStorageNotifier::Start() {
    const auto registry = KordRegistry().Data();
    if (FSite.GetConnection().Engine() == sePostgres && !registry->NotifierDisabled) {
        try {
            FListener = std::make_unique<TPgNotificationListener>(
                FConnectionString, ModificationChannel,
                [this](const std::vector<std::string>& payloads) {
                    NoteAnnouncedChanges(payloads);
                    ProcessNewModifications();
                },
                FNotificationPayload);
        } catch (...) {
            TraceException("Change notification by the server is off, polling only");
        }
    }
    if (BackgroundCheckingEnabled) FPoller = std::thread([this] { PollingLoop(); });
}

TADOStorageNotifier::~TADOStorageNotifier() {
    {
        std::lock_guard lock(FPollLock);
        FStopping = true;
    }
    FPollSignal.notify_all();
    if (FPoller.joinable()) FPoller.join();
    FListener.reset();
    // Nothing asks for a pass any more; one that waits for the window notifier is forgotten.
    WindowNotifier().RemoveReleaseWaiter(*this);
}

void TADOStorageNotifier::Subscribe(TObjectId id) {
    std::lock_guard lock(FSubscriptionLock);
    Hold(FObjects, id.Value);
}

void TADOStorageNotifier::Unsubscribe(TObjectId id) {
    std::lock_guard lock(FSubscriptionLock);
    LetGo(FObjects, id.Value);
}

void TADOStorageNotifier::SubscribeClass(int32_t classId) {
    std::lock_guard lock(FSubscriptionLock);
    FClasses.insert(classId);
}

void TADOStorageNotifier::UnsubscribeClass(int32_t classId) {
    std::lock_guard lock(FSubscriptionLock);
    FClasses.erase(classId);
}

void TADOStorageNotifier::SubscribeForCreatedObjects(const TOBModificationList& list) {
    std::lock_guard lock(FSubscriptionLock);
    for (int32_t i = 0; i < list.GetCount(); ++i)
        if (list.GetItem(i).GetKind() == mkConstruction) Hold(FObjects, list.GetItem(i).GetObjectId().Value);
    for (int32_t i = 0; i < list.GetConstructedCount(); ++i)
        Hold(FObjects, list.GetConstructedObject(i)->GetObjectId().Value);
}

void TADOStorageNotifier::UnsubscribeDeletedObjects(const TOBModificationList& list) {
    std::lock_guard lock(FSubscriptionLock);
    for (int32_t i = 0; i < list.GetCount(); ++i)
        if (list.GetItem(i).GetKind() == mkDestruction) LetGo(FObjects, list.GetItem(i).GetObjectId().Value);
}

bool TADOStorageNotifier::IsWatched(TObjectId id, int32_t classId, int kind) {
    std::lock_guard lock(FSubscriptionLock);
    return FObjects.FindFirst(FlatKeyOf(id)) || (kind == mkConstruction && FClasses.count(classId)) ||
           // database attributes are watched by every client (they name the database parts)
           (classId >= 0 && classId == _OBDatabaseAttributes);
}

void TADOStorageNotifier::SkipLastModifications() {
    const TSqlValue newest = FSite.GetConnection().QueryValue(
        "SELECT max(\"ModificationId\") FROM " + FSite.GetMainMetadata().GetModificationTableName());
    FLastModificationId = newest.IsNull() ? 0 : newest.AsInt64();
}

bool TADOStorageNotifier::TChangedObjects::operator==(const TChangedObjects& other) const {
    if (Reload.GetCount() != other.Reload.GetCount() || Destructions != other.Destructions) return false;
    for (int32_t i = 0; i < Reload.GetCount(); ++i)
        if (Reload.GetObjectId(i) != other.Reload.GetObjectId(i) ||
            Reload.GetClassId(i) != other.Reload.GetClassId(i))
            return false;
    return true;
}

void TADOStorageNotifier::NoteAnnouncedChanges(const std::vector<std::string>& payloads) {
    std::lock_guard lock(FAnnouncedLock);
    // The listener's connection lost or back: what changed meanwhile is not named.
    if (payloads.empty()) FAnnouncedUnknown = true;
    for (const std::string& payload : payloads) {
        if (FAnnouncedUnknown) break;
        // The sender's token, then " objectId,typeId,kind" for each change (see
        // TDatabaseLocker::TNotification); a token alone names nothing.
        const size_t space = payload.find(' ');
        bool named = space != std::string::npos;
        std::string_view rest = named ? std::string_view(payload).substr(space) : std::string_view();
        while (named && !rest.empty()) {
            rest.remove_prefix(1);
            int64_t values[3] = {};
            named = ParseChange(rest, values) && (rest.empty() || rest.front() == ' ') &&
                    FAnnounced.size() < MaximumAnnouncedChanges;
            if (named) FAnnounced.push_back({values[0], values[1], values[2]});
        }
        if (!named) FAnnouncedUnknown = true;
    }
    if (FAnnouncedUnknown) FAnnounced.clear();
}

std::optional<std::vector<TADOStorageNotifier::TAnnouncedChange>>
TADOStorageNotifier::TakeAnnouncedChanges() {
    std::lock_guard lock(FAnnouncedLock);
    std::vector<TAnnouncedChange> changes = std::exchange(FAnnounced, {});
    if (std::exchange(FAnnouncedUnknown, false) || changes.empty()) return std::nullopt;
    return changes;
}

void TADOStorageNotifier::NoteChange(TChangedObjects& changed, int64_t objectId, int64_t typeId,
                                     int64_t kind) {
    const TObjectId id(objectId);
    int32_t classId = -1;
    try {
        classId = ConvertTypeIdToClassId(static_cast<int32_t>(typeId));
    } catch (const Exception&) {}
    if (classId < 0 || !IsWatched(id, classId, static_cast<int>(kind))) return;
    if (kind == mkDestruction) {
        changed.Destructions[id.Value] = classId;
        TObjectIdToClassIdMap rest;
        for (int32_t i = 0; i < changed.Reload.GetCount(); ++i)
            if (changed.Reload.GetObjectId(i) != id)
                rest.AddItem(changed.Reload.GetObjectId(i), changed.Reload.GetClassId(i));
        changed.Reload = std::move(rest);
    } else {
        changed.Destructions.erase(id.Value);
        changed.Reload.AddItem(id, classId);
    }
}

std::unique_ptr<TOBModificationList> TADOStorageNotifier::ReadChangedObjects(const TChangedObjects& changed,
                                                                             TGoneObjects& gone) {
    // The destructions first: the reader then knows those objects and loads nothing for them.
    auto list = std::make_unique<TOBModificationList>(&FStorage);
    for (auto [id, classId] : changed.Destructions)
        list->AddModification().PrepareToLoading(mkDestruction, TObjectId(id), classId);
    list->PrepareToLoading();
    if (changed.Reload.GetCount()) FReader->ReloadMultipleObjects(changed.Reload, *list, &gone);
    return list;
}

// The rows' query waits in the pipeline (with the snapshot's BEGIN) for the first read of the objects,
// which takes it along: one round trip where reading the rows first costs two. What the rows ask for
// is what the list must hold; the objects are read again from them when the notifications named
// something else (a commit of an older client among them, a pass that came first).
std::unique_ptr<TOBModificationList>
TADOStorageNotifier::ReadAnnouncedChanges(const std::vector<TAnnouncedChange>& announced, int64_t& lastId,
                                          TChangedObjects& changed, TGoneObjects& gone) {
    auto& connection = FSite.GetConnection();
    TChangedObjects expected;
    for (const TAnnouncedChange& change : announced)
        NoteChange(expected, change.ObjectId, change.TypeId, change.Kind);
    if (!FChangeRows) FChangeRows = connection.Prepare(ChangeRowsQuery(FSite.GetMainMetadata()));
    std::vector<int64_t> rows;
    FChangeRows->BindAll({lastId});
    FChangeRows->QueryIntegerRowsDeferred(&rows);
    std::unique_ptr<TOBModificationList> list;
    if (!expected.IsEmpty()) list = ReadChangedObjects(expected, gone);
    connection.Flush();
    for (size_t row = 0; row + 4 <= rows.size(); row += 4) {
        lastId = std::max(lastId, rows[row]);
        NoteChange(changed, rows[row + 1], rows[row + 2], rows[row + 3]);
    }
    if (changed == expected) return list;
    gone.clear();
    return nullptr;
}

std::unique_ptr<TOBModificationList>
TADOStorageNotifier::LoadModificationListFromDatabase(const std::vector<TAnnouncedChange>* announced) {
    auto& connection = FSite.GetConnection();
    auto& locker = FSite.GetLocker();
    try {
        // A client whose row was dropped while it was quiet (an hour without a checkpoint) may have
        // missed rows that were cleaned away meanwhile: it registered again and reloads what it holds.
        if (locker.TakeReRegistered()) FReloadAll = true;
        int64_t lastId = FLastModificationId;
        TChangedObjects changed;
        TObjectIdToClassIdMap& reload = changed.Reload;
        std::map<int64_t, int32_t>& destructions = changed.Destructions;
        const std::vector<const TMetadata*> parts = FSite.GetDatabase().GetEnabledAdditionalParts();
        FReader->SetAdditionalParts(parts);
        // Read ahead from what notifications named, and the objects no longer stored.
        std::unique_ptr<TOBModificationList> list;
        TGoneObjects gone;
        if (FReloadAll) {
            Trace("This client's connection row was removed: registering again and reloading its objects",
                  tlInformation);
            const TSqlValue newest = connection.QueryValue(
                "SELECT max(\"ModificationId\") FROM " + FSite.GetMainMetadata().GetModificationTableName());
            lastId = newest.IsNull() ? 0 : newest.AsInt64();
            for (TOBPersistent* object : FStorage.GetRegisteredObjects())
                if (!object->GetObjectId().IsTemporary())
                    reload.AddItem(object->GetObjectId(), object->GetClassId());
        } else if (announced && FDeferred.empty() && FHeld.empty()) {
            // Nothing held over from earlier passes joins the rows' objects: the list read ahead may be
            // the pass's whole list.
            list = ReadAnnouncedChanges(*announced, lastId, changed, gone);
            if (list) ++FReadAheadPasses;
        } else {
            auto rows = connection.Query(ChangeRowsQuery(FSite.GetMainMetadata()), {lastId});
            while (rows->Next()) {
                lastId = std::max(lastId, rows->GetInt64(0));
                NoteChange(changed, rows->GetInt64(1), rows->GetInt64(2), rows->GetInt64(3));
            }
        }
        // Objects of the event-log parts that a pass could not find in the parts known then: a part
        // made by another client is loaded only once its attributes, read in that same pass, are applied.
        const bool partsPending =
            reload.HasClassId(_OBDatabaseAttributes) || FStorage.GetRestoringQueueSize() > 0;
        std::map<int64_t, int32_t> deferred = std::exchange(FDeferred, {});
        // Looked for again while the parts are those of the first miss, for a bounded number of passes.
        const bool keepWaiting = parts == FDeferredParts && ++FDeferredPasses < MaximumDeferredPasses;
        for (const auto& [id, classId] : deferred)
            if (!destructions.count(id) && reload.IndexOf(TObjectId(id)) < 0)
                reload.AddItem(TObjectId(id), classId);
        for (const auto& [id, classId] : destructions)
            FHeld.erase(id);
        if (!FHeld.empty() && parts != FHeldParts)
            for (const auto& [id, classId] : std::exchange(FHeld, {}))
                if (reload.IndexOf(TObjectId(id)) < 0) reload.AddItem(TObjectId(id), classId);
        if (reload.GetCount() || !destructions.empty()) {
            if (!list) list = ReadChangedObjects(changed, gone);
            // Not found in the parts while parts may still arrive: looked for again by the next pass.
            const bool partsLeftOut = !gone.empty() && !FSite.GetDatabase().GetUnavailableParts().empty();
            std::erase_if(gone, [&](const std::pair<TObjectId, int32_t>& object) {
                const TClassDefinition* def = GetClassDefPtr(object.second);
                if (!def || !def->InDatabaseParts) return false;
                if (partsPending || (deferred.count(object.first.Value) && keepWaiting)) {
                    FDeferred.emplace(object.first.Value, object.second);
                    return true;
                }
                if (!partsLeftOut) return false;
                FHeld.emplace(object.first.Value, object.second);
                FHeldParts = parts;
                return true;
            });
            if (FDeferred.empty()) {
                FDeferredPasses = 0;
            } else {
                if (deferred.empty() || !keepWaiting) FDeferredPasses = 0;
                FDeferredParts = parts;
                std::lock_guard lock(FPollLock);
                FRetryDeferred = true;
                FRetryPass = true;
                FPollSignal.notify_all();
            }
            // An object deleted meanwhile (its change rows cleaned away) leaves as if its deletion had
            // arrived.
            for (auto [id, classId] : gone)
                list->AddModification().PrepareToLoading(mkDestruction, id, classId);
            list->PrepareToLoading();
            list->SetLastModificationId(lastId);
            // Everything held, as the database has it now: no change of another client's as such.
            list->SetReadAgain(FReloadAll);
        }
        FLastModificationId = lastId;
        FReloadAll = false;
        return list;
    } catch (...) {
        TraceException("Receiving modification error");
        throw;
    }
}

bool TADOStorageNotifier::ReceiveInTransaction(bool wakeWriter, bool announced) {
    // A pass asked for from now on reads what this one may miss.
    FPassPending = false;
    // What notifications named so far, this pass reads in any case.
    const auto changes = TakeAnnouncedChanges();
    auto list = LoadModificationListFromDatabase(announced && changes ? &*changes : nullptr);
    if (!list) return false;
    UnsubscribeDeletedObjects(*list);
    SubscribeForCreatedObjects(*list);
    FStorage.RestoreModifications(std::move(list), wakeWriter);
    FLastReceiveTime = CurrentDateTime();
    return true;
}

void TADOStorageNotifier::GetLastModifications() {
    // Inside a save: the list waits for the writer thread. The save reads each statement's own state
    // (under the write lock): nothing is read ahead.
    ReceiveInTransaction(true, false);
}

bool TADOStorageNotifier::Receive() {
    auto& connection = FSite.GetConnection();
    // The check-in, when one is due, is one statement that commits by itself.
    FSite.GetLocker().CheckIn();
    // The pass reads one committed state of the database (a snapshot, taken by its first statement):
    // the change rows and the objects they name agree, whatever commits meanwhile, and it waits for
    // no writer and keeps none waiting. Writers take their change rows' ids in their commits' order
    // (under the write lock), so a writer under way at the snapshot has only ids above those read,
    // and the next pass finds them.
    TSqlTransaction read(connection, tmSnapshot);
    const bool received = ReceiveInTransaction(false, connection.Engine() == sePostgres);
    // The pass wrote nothing: neither the pass nor the list it queued waits for its commit's answer.
    read.CommitWithoutWaiting();
    return received;
}

namespace {

// The notifier whose pass the calling thread runs: the storage's releases on the way do not start
// another one.
thread_local const TADOStorageNotifier* RunningPass = nullptr;

class TRunningPassScope {
public:
    explicit TRunningPassScope(const TADOStorageNotifier* notifier) : FPrevious(RunningPass) {
        RunningPass = notifier;
    }
    ~TRunningPassScope() { RunningPass = FPrevious; }
    TRunningPassScope(const TRunningPassScope&) = delete;
    TRunningPassScope& operator=(const TRunningPassScope&) = delete;

private:
    const TADOStorageNotifier* FPrevious;
};

} // namespace

void TADOStorageNotifier::ProcessNewModifications() {
    FPassPending = true;
    RunPendingPass();
}

// Whoever lets the storage's lock go looks at the pending pass after its release, and a pass asked
// for sets itself pending before it tries the lock: so either the try succeeds, or the holder at that
// moment finds the pass pending when it lets go. The window notifier's lock, taken first, keeps a
// failed try for its holder's release in the same way. A connection inside somebody else's
// transaction (a query reading on it) leaves the pass to the polling thread's next try.
void TADOStorageNotifier::RunPendingPass() {
    if (RunningPass == this) return;
    while (FPassPending) {
        bool busy = false;
        {
            TRunningPassScope running(this);
            // A thread inside work of its own under the notifier's lock (a window walking objects) must
            // not see them change under it: the lists its pass reads go to the writer thread.
            const bool heldBefore = WindowNotifier().IsHeldByThisThread();
            if (!FStorage.TryLockOrWait(*this)) return;
            std::unique_lock lock(FStorage, std::adopt_lock);
            busy = FSite.GetConnection().InTransaction();
            if (!busy && FPassPending) {
                // A list queued by a pass that failed after it is the writer's.
                TUndoOnFailure wakeOnFailure([&] { FStorage.WakeWriter(); });
                bool received = false;
                {
                    TUndoOnFailure undoOnFailure([&] { FPassPending = false; });
                    FSite.CheckConnection();
                    try {
                        received = Receive();
                    } catch (...) {
                        // A connection lost during the pass is repaired, and the pass run again, once.
                        if (!FSite.GetConnection().IsConnectionLost()) throw;
                        FSite.CheckConnection();
                        received = Receive() || FStorage.GetRestoringQueueSize() > 0;
                    }
                }
                // Holding both locks for nothing else, the pass applies what it read itself, after
                // the lists queued before.
                if (received && !heldBefore && FStorage.GetLockDepth() == 1)
                    FStorage.ApplyQueuedLists();
                else if (received)
                    FStorage.WakeWriter();
            }
        }
        if (busy) {
            std::lock_guard lock(FPollLock);
            FRetryPass = true;
            FPollSignal.notify_all();
            return;
        }
    }
}

void TADOStorageNotifier::LockReleased() {
    try {
        RunPendingPass();
    } catch (...) {
        TraceException("Receiving modification error");
    }
}

void TADOStorageNotifier::SendNotification() {
    auto& connection = FSite.GetConnection();
    if (connection.Engine() == sePostgres)
        connection.Execute("SELECT pg_notify($1, $2)", {ModificationChannel, FNotificationPayload});
}

// Polls every "DatabasePollTimeoutInSeconds"; a failing pass is retried after a wait that grows up to
// ten minutes, for as long as the storage lives, and the stale state is traced. A pass that found the
// connection busy is tried again shortly, also when polling is off.
void TADOStorageNotifier::PollingLoop() {
    InitThreadLocale();
    int64_t wait = 0;
    while (true) {
        const int64_t period =
            static_cast<int64_t>(KordRegistry().Data()->DatabasePollTimeoutInSeconds) * 1000;
        if (wait == 0) wait = period > 0 ? period : 1000;
        {
            std::unique_lock lock(FPollLock);
            FPollSignal.wait_for(lock, std::chrono::milliseconds(wait),
                                 [this] { return FStopping || FRetryPass; });
            if (FStopping) return;
            // The connection's other user is given a moment to finish.
            if (std::exchange(FRetryPass, false) &&
                FPollSignal.wait_for(lock, BusyRetryDelay, [this] { return FStopping; }))
                return;
        }
        if (FRetryDeferred.exchange(false)) FPassPending = true;
        if (period <= 0 && !FPassPending) {
            wait = 1000; // polling is off; look at the setting again later
            continue;
        }
        try {
            if (period > 0)
                ProcessNewModifications();
            else
                RunPendingPass();
            if (FFailedPasses.exchange(0) > 0) Trace("Receiver works again", tlInformation);
            wait = period > 0 ? period : 1000;
        } catch (...) {
            const int32_t failures = ++FFailedPasses;
            TraceException("Receiver error");
            Trace("Changes of other clients are not followed: " + std::to_string(failures) +
                      " failed passes in a row",
                  tlInformation);
            // The database server away: it is looked for again soon, then less and less often, so that
            // the client follows the others again shortly after a restart.
            if (FSite.IsConnectionDown())
                wait = std::min<int64_t>(std::max<int64_t>(period, 1000) << std::min(failures - 1, 6),
                                         MinimumRetryMs);
            else
                wait = std::min<int64_t>(
                    std::max<int64_t>(period, MinimumRetryMs) << std::min(failures - 1, 4), MaximumRetryMs);
        }
    }
}

} // namespace kord
