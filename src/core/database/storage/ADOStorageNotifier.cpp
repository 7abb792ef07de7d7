#include "core/database/storage/ADOStorageNotifier.h"

#include "core/database/objects/OBModification.h"
#include "core/database/objects/OBPersistent.h"
#include "core/database/sql/PgNotificationListener.h"
#include "core/database/storage/ModificationListReader.h"
#include "core/database/storage/OBADOStorage.h"
#include "core/database/storage/OBDatabaseAttributes.h"
#include "core/settings/KordRegistry.h"
#include "rtl/Trace.h"

#include <algorithm>
#include <chrono>
#include <map>

namespace kord {

namespace {

constexpr int64_t MinimumRetryMs = 60000;
constexpr int64_t MaximumRetryMs = 600000;

} // namespace

TADOStorageNotifier::TADOStorageNotifier(TOBADOStorage& storage, const std::string& connectionString)
    : FStorage(storage) {
    FReader = std::make_unique<TModificationListReader>(storage.GetConnection(), storage.GetMainMetadata(),
                                                        &storage);
    storage.LockStorage();
    try {
        const bool own = !storage.GetConnection().InTransaction();
        if (own) storage.GetConnection().BeginRead();
        SkipLastModifications();
        storage.GetLocker().SetLastModificationId(FLastModificationId);
        if (own) storage.GetConnection().Commit();
    } catch (...) {
        storage.GetConnection().Rollback();
        storage.UnlockStorage();
        throw;
    }
    storage.UnlockStorage();
    const auto registry = KordRegistry().Data();
    if (storage.GetConnection().Engine() == sePostgres && !registry->NotifierDisabled) {
        try {
            FListener = std::make_unique<TPgNotificationListener>(connectionString, ModificationChannel,
                                                                  [this] { ProcessNewModifications(); });
        } catch (...) {
            TraceException("Change notification by the server is off, polling only");
        }
    }
    FPoller = std::thread([this] { PollingLoop(); });
}

TADOStorageNotifier::~TADOStorageNotifier() {
    {
        std::lock_guard lock(FPollLock);
        FStopping = true;
    }
    FPollSignal.notify_all();
    if (FPoller.joinable()) FPoller.join();
    FListener.reset();
}

void TADOStorageNotifier::Subscribe(TObjectId id) {
    std::lock_guard lock(FSubscriptionLock);
    FObjects.insert(id.Value);
}

void TADOStorageNotifier::Unsubscribe(TObjectId id) {
    std::lock_guard lock(FSubscriptionLock);
    FObjects.erase(id.Value);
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
        if (list.GetItem(i).GetKind() == mkConstruction) FObjects.insert(list.GetItem(i).GetObjectId().Value);
}

void TADOStorageNotifier::UnsubscribeDeletedObjects(const TOBModificationList& list) {
    std::lock_guard lock(FSubscriptionLock);
    for (int32_t i = 0; i < list.GetCount(); ++i)
        if (list.GetItem(i).GetKind() == mkDestruction) FObjects.erase(list.GetItem(i).GetObjectId().Value);
}

bool TADOStorageNotifier::IsWatched(TObjectId id, int32_t classId, int kind) {
    std::lock_guard lock(FSubscriptionLock);
    return FObjects.count(id.Value) || (kind == mkConstruction && FClasses.count(classId)) ||
           // database attributes are watched by every client (they name the database parts)
           (classId >= 0 && classId == _OBDatabaseAttributes);
}

void TADOStorageNotifier::SkipLastModifications() {
    const TSqlValue newest = FStorage.GetConnection().QueryValue(
        "SELECT max(\"ModificationId\") FROM " + FStorage.GetMainMetadata().GetModificationTableName());
    FLastModificationId = newest.IsNull() ? 0 : newest.AsInt64();
}

std::unique_ptr<TOBModificationList> TADOStorageNotifier::LoadModificationListFromDatabase() {
    auto& connection = FStorage.GetConnection();
    auto& locker = FStorage.GetLocker();
    try {
        // A client whose row was dropped while it was quiet (an hour without a checkpoint) may have
        // missed rows that were cleaned away meanwhile: it registers again and reloads what it holds.
        const bool registered = locker.LockForRead() && !locker.TakeReRegistered();
        TObjectIdToClassIdMap reload;
        std::map<int64_t, int32_t> destructions;
        if (!registered) {
            Trace("This client's connection row was removed: registering again and reloading its objects",
                  tlInformation);
            if (locker.GetConnectionId() == 0 ||
                !connection
                     .QueryValue("SELECT 1 FROM " + FStorage.GetMainMetadata().GetConnectionTableName() +
                                     " WHERE \"ConnectionId\" = $1",
                                 {locker.GetConnectionId()})
                     .AsInt64())
                locker.AcquireConnectionId();
            SkipLastModifications();
            for (TOBPersistent* object : FStorage.GetRegisteredObjects())
                if (!object->GetObjectId().IsTemporary())
                    reload.AddItem(object->GetObjectId(), object->GetClassId());
        } else {
            auto rows =
                connection.Query("SELECT \"ModificationId\", \"ObjectId\", \"TypeId\", \"Kind\" FROM " +
                                     FStorage.GetMainMetadata().GetModificationTableName() +
                                     " WHERE \"ModificationId\" > $1 ORDER BY \"ModificationId\"",
                                 {FLastModificationId.load()});
            while (rows->Next()) {
                FLastModificationId = std::max(FLastModificationId.load(), rows->GetInt64(0));
                const TObjectId id(rows->GetInt64(1));
                int32_t classId = -1;
                try {
                    classId = ConvertTypeIdToClassId(static_cast<int32_t>(rows->GetInt64(2)));
                } catch (const Exception&) {}
                const auto kind = static_cast<int>(rows->GetInt64(3));
                if (classId < 0 || !IsWatched(id, classId, kind)) continue;
                if (kind == mkDestruction) {
                    destructions[id.Value] = classId;
                    TObjectIdToClassIdMap rest;
                    for (int32_t i = 0; i < reload.GetCount(); ++i)
                        if (reload.GetObjectId(i) != id)
                            rest.AddItem(reload.GetObjectId(i), reload.GetClassId(i));
                    reload = std::move(rest);
                } else {
                    destructions.erase(id.Value);
                    reload.AddItem(id, classId);
                }
            }
        }
        if (reload.GetCount() == 0 && destructions.empty()) return nullptr;
        auto list = std::make_unique<TOBModificationList>(&FStorage);
        if (reload.GetCount()) FReader->ReloadMultipleObjects(reload, *list);
        for (auto [id, classId] : destructions)
            list->AddModification().PrepareToLoading(mkDestruction, TObjectId(id), classId);
        list->PrepareToLoading();
        list->SetLastModificationId(FLastModificationId);
        return list;
    } catch (...) {
        TraceException("Receiving modification error");
        throw;
    }
}

void TADOStorageNotifier::GetLastModifications() {
    auto list = LoadModificationListFromDatabase();
    FPassPending = false;
    if (!list) return;
    UnsubscribeDeletedObjects(*list);
    SubscribeForCreatedObjects(*list);
    FStorage.RestoreModifications(std::move(list));
}

void TADOStorageNotifier::ProcessNewModifications() {
    if (FPassPending.exchange(true)) return; // a pass is waiting already
    if (!FStorage.TryLockStorage()) return;  // the storage runs it when its lock is released
    auto& connection = FStorage.GetConnection();
    try {
        if (!connection.InTransaction()) {
            connection.BeginRead();
            GetLastModifications();
            connection.Commit();
        }
    } catch (...) {
        connection.Rollback();
        FPassPending = false;
        FStorage.UnlockStorage();
        throw;
    }
    FStorage.UnlockStorage();
}

void TADOStorageNotifier::SendNotification() {
    auto& connection = FStorage.GetConnection();
    if (connection.Engine() == sePostgres)
        connection.Execute("SELECT pg_notify($1, '')", {ModificationChannel});
}

// Polls every "DatabasePollTimeoutInSeconds"; a failing pass is retried after a wait that grows up to
// ten minutes, for as long as the storage lives, and the stale state is traced.
void TADOStorageNotifier::PollingLoop() {
    InitThreadLocale();
    int64_t wait = 0;
    while (true) {
        const int64_t period =
            static_cast<int64_t>(KordRegistry().Data()->DatabasePollTimeoutInSeconds) * 1000;
        if (wait == 0) wait = period > 0 ? period : 1000;
        {
            std::unique_lock lock(FPollLock);
            if (FPollSignal.wait_for(lock, std::chrono::milliseconds(wait), [this] { return FStopping; }))
                return;
        }
        if (period <= 0) {
            wait = 1000; // polling is off; look at the setting again later
            continue;
        }
        try {
            ProcessNewModifications();
            if (FFailedPasses.exchange(0) > 0) Trace("Receiver works again", tlInformation);
            wait = period;
        } catch (...) {
            const int32_t failures = ++FFailedPasses;
            TraceException("Receiver error");
            Trace("Changes of other clients are not followed: " + std::to_string(failures) +
                      " failed passes in a row",
                  tlInformation);
            wait = std::min<int64_t>(std::max<int64_t>(period, MinimumRetryMs) << std::min(failures - 1, 4),
                                     MaximumRetryMs);
        }
    }
}

} // namespace kord
