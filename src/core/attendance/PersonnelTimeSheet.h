#pragma once
// The personnel time-sheet builder: keeps the ledger of TPTSRecord current in the background. It
// replays the work-schedule boundaries, the ends of personal requisitions and the passages of the event
// log in time order and opens, closes and retypes each employee's records, in steps of at most one day,
// each one transaction that also stores where the builder stands (TPTSProgress).
//
// Threads: Activate starts one thread that runs the steps; it takes the window-notifier lock, then the
// database-client lock (or the given storage's transaction), as every thread does. The window notifier
// only wakes it: the passages are read from the event log, in its insertion order, so a passage stored
// while no builder ran, or uploaded late with its original time, counts exactly once.
#include "core/attendance/PTSRecord.h"
#include "core/model/Interval.h"
#include "rtl/WindowNotifier.h"

#include <condition_variable>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <thread>
#include <vector>

namespace kord {

class TAccessPoint;
class TCardHolder;
class THardwareEvent;
class TOBADOStorage;
class TPersonalRequisition;
class TPTSBuilderLock;
class TWorkSchedule;

extern const char* const SPTSFatalError; // "Personnel Time Sheet fatal error"
extern const char* const SPTSEventError; // "Personnel Time Sheet event processing error (1)"
extern const char* const SPTSStepError;  // "Personnel Time Sheet event processing error (2)"

// The boundaries of the work day of a moment; false when the schedule has no day for it.
struct TWorkDayBounds {
    double WorkStart = FutureInfinity;
    double WorkFinish = PastInfinity;
    double BreakStart = FutureInfinity;
    double BreakFinish = PastInfinity;
};

class TPersonnelTimeSheet final : public IWindowNotificationHandler {
public:
    // The current local date-time (the model's wall-clock days).
    using TClock = std::function<double()>;
    // Where a step stands when the hook is called; a hook that raises makes the step fail there.
    enum TStepPoint {
        spEventsProcessed, // the records are changed in memory
        spProgressStored,  // the progress is changed too, nothing is committed yet
        spCommitted        // the step's transaction is committed
    };
    using TStepHook = std::function<void(TStepPoint)>;

    // The process's builder over the database client.
    static TPersonnelTimeSheet& GetInstance();

    // Over the given storage (none: the database client's, under its lock), with the given clock
    // (none: this computer's local time).
    explicit TPersonnelTimeSheet(TOBADOStorage* storage = nullptr, TClock clock = nullptr);
    ~TPersonnelTimeSheet() override;
    TPersonnelTimeSheet(const TPersonnelTimeSheet&) = delete;
    TPersonnelTimeSheet& operator=(const TPersonnelTimeSheet&) = delete;

    // Starts the thread; nothing when active.
    void Activate();
    // Stops the thread after the step under way (finished or rolled back, never cut); nothing when
    // inactive.
    void Deactivate();
    bool IsActive() const;

    // One step up to min(Now, the last moment processed + 1 day). False when nothing was done: the
    // builder is not behind, the database client is not connected, another builder holds the
    // database's builder lock, or the step failed (traced, rolled back).
    bool Step();
    // Steps until the ledger reaches Now; answers how many were done.
    int32_t CatchUp();
    // Whether this builder holds the database's builder lock (it takes it at its first step).
    bool HoldsBuilderLock() const;
    // Gives up the builder lock (as a stopped host does), so that another builder takes over.
    void ReleaseBuilderLock();
    void SetStepHook(TStepHook hook);

    // The stored records, as TPTSRecordEnumerator describes them.
    static std::unique_ptr<TPTSRecordEnumerator> Select(TOBStorage& storage, const TCardHolder* employee,
                                                        const TInterval& interval, TPTSRTIndexSet types = 0,
                                                        int32_t limit = 0, int32_t dateFieldId = -1);
    static std::unique_ptr<TPTSRecordTypeEnumerator> SelectRecordTypes(TOBStorage& storage);
    // The boundaries of the schedule's work day at the moment (a work across midnight belongs to the
    // day it starts on; a break before the work start, or ending before it starts, is on the next day).
    static bool GetWorkSchedule(const TWorkSchedule* schedule, double moment, TWorkDayBounds& bounds);
    // The entrances and exits of the working rooms of the employee's scheme's territory; true when
    // there is an entrance.
    static bool GetWorkAccessPoints(const TCardHolder* employee, std::vector<TAccessPoint*>& entrances,
                                    std::vector<TAccessPoint*>& exits);
    // Where a ledger without stored progress resumes: the opening of the newest open record, else the
    // end of the newest record + 1 s, else yesterday 00:00.
    static double SelectLastProcessingTime(TOBStorage& storage, double now);

    void Notification(TObject* sender, TNotificationMessage kind, TObject* object) override;

private:
    // One item of the step's queue, ordered by time, then kind, then the object's identity.
    enum TQueueKind : int32_t {
        qkHardwareEvent,
        qkWorkSchedule,
        qkPersonalRequisition
    };
    struct TQueueKey {
        double Time = 0;
        TQueueKind Kind = qkHardwareEvent;
        int64_t Identity = 0;
        TOBPersistent* Object = nullptr; // events and requisitions hold a use
        bool Start = false, Finish = false, Break = false;
    };
    struct TQueueOrder {
        bool operator()(const TQueueKey& a, const TQueueKey& b) const;
    };
    struct TEmployeeCache {
        std::vector<TPTSRecord*> Records; // each with a use held
    };

    double Now() const;
    void Run();
    TOBADOStorage* LockStorage(bool& clientLocked);
    void DoStep(TOBADOStorage& storage, double now);
    int64_t ProcessEvents(TOBADOStorage& storage, double from, double to, int64_t lastEventId);
    void QueueWorkSchedule(TWorkSchedule* schedule, double from, double to);
    void ProcessWorktimeEvent(TWorkSchedule* schedule, bool start, bool finish, bool isBreak, double t);
    void ProcessHardwareEvent(THardwareEvent* event);
    void ProcessPersonalRequisitionEvent(TCardHolder* employee, bool finish, double t);
    // A requisition of the employee that is not rejected runs at t (started at or before it, finishing
    // after it).
    bool HasRunningRequisition(TCardHolder* employee, double t);
    bool IsInBreak(TCardHolder* employee, double t);

    TPTSRecord* CreatePTSRecord(TPTSRTIndex index, TCardHolder* employee, double openedAt, double recordDate);
    TPTSRecord* GetLastOpenRecord(TCardHolder* employee);
    TPTSRecord* GetTimeWorkedRecord(TCardHolder* employee, double dayStart);
    void Uncache(TCardHolder* employee, TPTSRecord* record);
    void ClearCache() noexcept;
    void ClearQueue() noexcept;

    TOBADOStorage* FStorage;
    TOBADOStorage* FStepStorage = nullptr; // the storage of the step under way
    TClock FClock;
    TStepHook FHook;
    std::multiset<TQueueKey, TQueueOrder> FQueue;
    double FLastProcessed = 0; // after the last step
    bool FBehind = true;       // the last step ended at its one-day bound, before Now
    std::map<TCardHolder*, TEmployeeCache> FCache;
    std::unique_ptr<TPTSBuilderLock> FBuilderLock;

    mutable std::mutex FLock; // guards the flags below and the thread's sleep
    std::condition_variable FWake;
    bool FActive = false;
    bool FWoken = false;
    std::thread FThread;
};

} // namespace kord
