#include "core/events/ADOEventLogStorage.h"

#include "core/database/OBClient.h"
#include "core/database/objects/OBTransaction.h"
#include "core/database/storage/NewestPartLock.h"
#include "core/database/storage/OBADOQuery.h"
#include "core/database/storage/OBADOQueryReader.h"
#include "core/database/storage/OBADOStorage.h"
#include "core/database/storage/OBDatabase.h"
#include "core/database/storage/OBDatabaseAttributes.h"
#include "core/events/EventLogSettings.h"
#include "core/events/HardwareEvent.h"
#include "core/model/Root.h"
#include "rtl/Exception.h"
#include "rtl/Trace.h"

#include <algorithm>
#include <cmath>
#include <mutex>

namespace kord {

const char* const SEventLogStorageNotInitialized = "ADO Event log storage must be initialized";
const char* const SCurrentEventLogCannotBeDeleted = "Current event log cannot be deleted";
const char* const SEventLogHasNoCurrentPart = "The event log has no current part";
const char* const SEventLogSwitchPending = "A new event log part is already pending";

namespace {

constexpr double SizeCheckInterval = 5.0 / 1440.0; // five minutes

void InitializeEventLogStorage() {
    TRootCollectionSet* root = Root().GetCollectionSet();
    auto* storage = root ? dynamic_cast<TOBADOStorage*>(root->GetStorage()) : nullptr;
    // The event log lives in the database's parts: a storage without database has none. It serves one
    // storage until let go (Finalize, before that storage disconnects); a later storage in the process
    // does not take it over, as the one it serves may be gone without a word.
    if (storage && !ADOEventLogStorage().Initialized()) ADOEventLogStorage().Initialize(*storage);
}

// Let go with the root, before the program's client disconnects: a later connection in the same
// program (a new logon, the service starting its database side again) then gets an event log of its
// own instead of parts of a storage that is gone. Only the client's own storage is known to be alive
// here; a storage of any other client may be gone already and is not touched.
void ResetEventLogStorage() {
    TADOEventLogStorage& logs = ADOEventLogStorage();
    if (logs.Initialized() && DatabaseClient().GetConnected() &&
        &DatabaseClient().GetStorage() == static_cast<TOBStorage*>(logs.GetStorage()))
        logs.Finalize();
}

TRootInitialization EventLogInitialization(InitializeEventLogStorage, ResetEventLogStorage);

} // namespace

TADOEventLogStorage& ADOEventLogStorage() {
    static TADOEventLogStorage storage;
    return storage;
}

TOBDatabase& TADOEventLogStorage::Database() const {
    return FStorage->GetDatabase();
}

void TADOEventLogStorage::CheckInitialized() const {
    if (!FStorage) throw EInvalidOperation(SEventLogStorageNotInitialized);
}

void TADOEventLogStorage::Initialize(TOBADOStorage& storage) {
    std::lock_guard lock(storage);
    Finalize();
    FStorage = &storage;
    if (OfflineMode) return;
    storage.GetTransaction().SetOnTransactionFinished(
        [this](TOBTransaction&, bool) { TransactionFinished(); });
    LoadEventLogs();
    InitializeSettings();
    // A new installation makes its first part with its first event (see GetWritingLog).
    if (TADOEventLog* log = GetCurrentLog()) log->EventsIntervalNeeded();
    FLastSizeCheck = CurrentDateTime();
    FCheckNeeded = true;
    TOBDatabase& database = Database();
    database.SetOnPartLoaded([this](TOBDatabase&, TOBDatabasePart& part) { EventLogLoaded(part); });
    database.SetOnPartUnloaded([this](TOBDatabase&, TOBDatabasePart& part) { EventLogUnloaded(part); });
}

void TADOEventLogStorage::Finalize() {
    // The storage's writer thread finishes its transactions under the storage's lock, calling the
    // handler taken away here.
    std::unique_lock<TOBADOStorage> lock;
    if (FStorage) lock = std::unique_lock(*FStorage);
    if (FStorage && !OfflineMode) {
        FStorage->GetTransaction().SetOnTransactionFinished(nullptr);
        if (TOBDatabase* database = FStorage->FindDatabase()) {
            database->SetOnPartLoaded(nullptr);
            database->SetOnPartUnloaded(nullptr);
        }
    }
    FStorage = nullptr;
    FSettings = nullptr;
    FLogs.clear();
    FPendingLog.reset();
    FNewestPartLock.reset();
    FCheckNeeded = false;
    // Switched off for the closing of one connection's program, not for the next connection's.
    FEnabled = true;
}

void TADOEventLogStorage::LoadEventLogs() {
    FLogs.clear();
    TOBDatabase& database = Database();
    for (size_t i = 0; i < database.GetAdditionalPartCount(); ++i)
        FLogs.push_back(std::make_unique<TADOEventLog>(database.GetAdditionalPart(i)));
}

void TADOEventLogStorage::InitializeSettings() {
    TSelectObjectsQuery query(FStorage->GetConnection(), FStorage->GetMainMetadata(), *FStorage);
    query.SelectObjects(_EventLogSettings);
    query.SetTopRowCount(1);
    query.Execute();
    TObjectReader& reader = query.GetObjectReader();
    FSettings = reader.ReadNext() ? dynamic_cast<TEventLogSettings*>(reader.GetCurrentObject()) : nullptr;
    if (!FSettings) FSettings = TEventLogSettings::Create(FStorage);
}

bool TADOEventLogStorage::IsCurrentLogWritable() const {
    const TADOEventLog* current = GetCurrentLog();
    return current && !Database().IsPartDamaged(current->GetPart().GetName());
}

TADOEventLog& TADOEventLogStorage::GetWritingLog() {
    CheckInitialized();
    if (IsCurrentLogWritable()) return *GetCurrentLog();
    // No part yet, or a current part that a query found damaged: the events go to a new one, as
    // nothing written into a damaged file can be read back.
    if (!FPendingLog) SwitchToNewLog();
    // Another program's part, taken in meanwhile.
    if (IsCurrentLogWritable()) return *GetCurrentLog();
    if (!FPendingLog) throw EInvalidOperation(SEventLogHasNoCurrentPart);
    return *FPendingLog;
}

void TADOEventLogStorage::RegisterEvent(THardwareEvent* event) {
    CheckInitialized();
    if (OfflineMode || !event) return;
    // Registered already: bound to a part, or stored.
    if (!event->GetObjectId().IsTemporary()) return;
    if (FPendingLog && FPendingLog->GetPart().IsObjectBound(event)) return;
    for (const auto& log : FLogs)
        if (log->GetPart().IsObjectBound(event)) return;
    GetWritingLog().RegisterEvent(event);
    CheckLogs();
}

void TADOEventLogStorage::ReloadSizeWhenDue(TADOEventLog& current) {
    const double now = CurrentDateTime();
    if (std::fabs(now - FLastSizeCheck) > SizeCheckInterval) {
        current.ReloadEstimatedFileSize();
        FLastSizeCheck = now;
    }
}

bool TADOEventLogStorage::IsOutdated(TADOEventLog& log, double today) const {
    double start = 0, finish = 0;
    try {
        log.GetEventsInterval(start, finish);
    } catch (const std::exception&) {
        // A part whose span cannot be read (its file gone or unreadable) is kept:
        // the age check must never lose events nor stop the event that triggered it.
        TraceException("Cannot read the span of event log " + log.GetPart().GetName());
        return false;
    }
    return FSettings->IsOutdatedFileDeletionRequired(finish, today);
}

bool TADOEventLogStorage::ChecksDue() {
    if (!FStorage || OfflineMode || !FEnabled || !FCheckNeeded) return false;
    TADOEventLog* current = GetCurrentLog();
    if (!current) return false;
    if (FSettings->GetMaximalFileSizeEnabled()) {
        ReloadSizeWhenDue(*current);
        if (!FPendingLog && current->GetFileSizeMB() >= FSettings->GetMaximalFileSizeMB()) return true;
    }
    if (FSettings->GetOutdatedFileDeletionEnabled()) {
        const double today = CurrentDateTime();
        for (size_t i = FLogs.size(); i-- > 1;)
            if (IsOutdated(*FLogs[i], today)) return true;
    }
    FCheckNeeded = false;
    return false;
}

void TADOEventLogStorage::CheckLogs() {
    if (!FStorage || OfflineMode || !FEnabled || !FCheckNeeded) return;
    TADOEventLog* current = GetCurrentLog();
    // The first part is still pending: its checks wait for it to become current.
    if (!current) return;
    FCheckNeeded = false;
    if (FSettings->GetMaximalFileSizeEnabled()) {
        ReloadSizeWhenDue(*current);
        if (!FPendingLog && current->GetFileSizeMB() >= FSettings->GetMaximalFileSizeMB()) SwitchToNewLog();
    }
    if (FSettings->GetOutdatedFileDeletionEnabled()) {
        const double today = CurrentDateTime();
        // Oldest first; the current part is never dropped.
        for (size_t i = FLogs.size(); i-- > 1;)
            if (IsOutdated(*FLogs[i], today)) DeleteEventLog(FLogs[i].get());
    }
}

void TADOEventLogStorage::SwitchToNewLog() {
    if (OfflineMode || !FEnabled) return;
    CheckInitialized();
    if (FPendingLog) throw EInvalidOperation(SEventLogSwitchPending);
    // Clients starting together on an empty log, or finding its current part full at once, would each
    // make a part: whoever gets the lock first makes it, and the others, once it has committed, find it.
    if (!FNewestPartLock) {
        const TADOEventLog* known = GetCurrentLog();
        FNewestPartLock = TNewestPartLock::Acquire(FStorage->GetConnection());
        if (Database().LoadPartsMadeElsewhere() && GetCurrentLog() && GetCurrentLog() != known) {
            FNewestPartLock.reset();
            return;
        }
    }
    auto log = std::make_unique<TADOEventLog>(Database().CreateAdditionalPart());
    // A new part is empty: nothing to read.
    log->EventsIntervalNeeded();
    FPendingLog = std::move(log);
}

void TADOEventLogStorage::TransactionFinished() {
    FCheckNeeded = true;
    // The part made under it is committed or undone now.
    FNewestPartLock.reset();
    if (!FPendingLog) return;
    // A rolled-back creation takes the part away again (its unload removes it): only a part the
    // database still has becomes current.
    TOBDatabase& database = Database();
    bool kept = false;
    for (size_t i = 0; i < database.GetAdditionalPartCount(); ++i)
        kept |= &database.GetAdditionalPart(i) == &FPendingLog->GetPart();
    if (kept) FLogs.insert(FLogs.begin(), std::move(FPendingLog));
    FPendingLog.reset();
}

void TADOEventLogStorage::DeleteEventLog(TADOEventLog* log) {
    if (OfflineMode || !log) return;
    CheckInitialized();
    if (log == GetCurrentLog()) throw EInvalidOperation(SCurrentEventLogCannotBeDeleted);
    Database().DeleteAdditionalPart(log->GetPart());
}

void TADOEventLogStorage::ReloadEventLogParameters() {
    if (OfflineMode) return;
    CheckInitialized();
    for (const auto& log : FLogs) {
        log->LoadEventsInterval();
        log->ReloadEstimatedFileSize();
    }
    FLastSizeCheck = CurrentDateTime();
}

void TADOEventLogStorage::EventLogLoaded(TOBDatabasePart& part) {
    if (FPendingLog && &FPendingLog->GetPart() == &part) return;
    for (const auto& log : FLogs)
        if (&log->GetPart() == &part) return;
    FLogs.insert(FLogs.begin(), std::make_unique<TADOEventLog>(part));
}

void TADOEventLogStorage::EventLogUnloaded(TOBDatabasePart& part) {
    if (FPendingLog && &FPendingLog->GetPart() == &part) FPendingLog.reset();
    std::erase_if(FLogs, [&](const std::unique_ptr<TADOEventLog>& log) { return &log->GetPart() == &part; });
}

} // namespace kord
