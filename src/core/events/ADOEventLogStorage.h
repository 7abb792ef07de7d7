#pragma once
// The event log as a chain of database parts (SQLite files beside the main file, PostgreSQL schemas),
// the newest first. New events are bound to the newest part; a new part starts when it has grown past
// the size limit (it becomes current when the transaction that made it ends, so the events of one
// transaction stay together), and parts whose newest event is older than the age limit are dropped.
// Everything runs under the storage's lock of the caller's transaction.
#include "core/events/ADOEventLog.h"

#include <memory>
#include <vector>

namespace kord {

class TEventLogSettings;
class TNewestPartLock;
class THardwareEvent;
class TOBADOStorage;
class TOBDatabase;
class TOBDatabasePart;

extern const char* const SEventLogStorageNotInitialized;
extern const char* const SCurrentEventLogCannotBeDeleted;
extern const char* const SEventLogHasNoCurrentPart;
extern const char* const SEventLogSwitchPending;

class TADOEventLogStorage {
public:
    // Takes the storage's chain and settings (settings made with the defaults when there are none,
    // stored with the running transaction). In offline mode only the storage is recorded.
    void Initialize(TOBADOStorage& storage);
    // Lets the storage go (before it disconnects).
    void Finalize();
    bool Initialized() const { return FStorage != nullptr; }
    TOBADOStorage* GetStorage() const { return FStorage; }

    // Binds a new event to the current part (making a new part when the chain is empty or its current
    // part was found damaged), then runs the checks. An event registered already (bound, or stored)
    // changes nothing.
    void RegisterEvent(THardwareEvent* event);
    // The part that new events go to now: the current part, or the new one while it is pending.
    TADOEventLog& GetWritingLog();
    // Whether there is a current part and it takes new events (not found damaged).
    bool IsCurrentLogWritable() const;
    // The size and age checks, once per ended transaction.
    void CheckLogs();
    // Whether the checks would make or drop a part now (which takes a transaction); when not, they
    // count as done. Reads only.
    bool ChecksDue();
    // Makes a new part that becomes current when the running transaction ends. Programs that want one
    // at the same time agree on one (TNewestPartLock): a program that finds a newer part another made
    // meanwhile takes that one in as current instead, and makes none.
    void SwitchToNewLog();
    // Drops a part other than the current one (once the running transaction commits).
    void DeleteEventLog(TADOEventLog* log);
    // Reads every part's span and size again.
    void ReloadEventLogParameters();
    // The running transaction ended (either way).
    void TransactionFinished();

    TEventLogSettings* GetSettings() const { return FSettings; }
    size_t GetEventLogCount() const { return FLogs.size(); }
    TADOEventLog& GetEventLog(size_t index) const { return *FLogs.at(index); }
    // None while the chain is empty.
    TADOEventLog* GetCurrentLog() const { return FLogs.empty() ? nullptr : FLogs.front().get(); }
    TADOEventLog* GetPendingLog() const { return FPendingLog.get(); }
    bool GetEnabled() const { return FEnabled; }
    void SetEnabled(bool value) { FEnabled = value; }
    // The moment of the last size reload; tests move it back.
    double GetLastSizeCheck() const { return FLastSizeCheck; }
    void SetLastSizeCheck(double value) { FLastSizeCheck = value; }

private:
    void LoadEventLogs();
    void ReloadSizeWhenDue(TADOEventLog& current);
    bool IsOutdated(TADOEventLog& log, double today) const;
    void InitializeSettings();
    void EventLogLoaded(TOBDatabasePart& part);
    void EventLogUnloaded(TOBDatabasePart& part);
    void CheckInitialized() const;
    TOBDatabase& Database() const;

    TOBADOStorage* FStorage = nullptr;
    TEventLogSettings* FSettings = nullptr;
    std::vector<std::unique_ptr<TADOEventLog>> FLogs;
    std::unique_ptr<TADOEventLog> FPendingLog;
    // Held from a switch to a new part until the transaction that made it ends.
    std::unique_ptr<TNewestPartLock> FNewestPartLock;
    double FLastSizeCheck = 0;
    bool FCheckNeeded = false;
    bool FEnabled = true;
};

// The process's event-log chain.
TADOEventLogStorage& ADOEventLogStorage();

} // namespace kord
