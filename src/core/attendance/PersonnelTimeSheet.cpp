/*
 * Builds attendance records by replaying three sources in time order: work-schedule boundaries,
 * personal requisitions and door passages. Step takes the locks and picks the storage, DoStep
 * fixes the window [from, to) and wraps it in a transaction, and ProcessEvents fills FQueue for
 * that window and drains it into the handlers. The handlers share one idea: an employee's last
 * open record tells what he is doing now, and an item closes it, retypes it or opens the next one.
 * Records touched on the way stay in FCache, so later items of the same step see the changes.
 * FStepStorage, FQueue and FCache live for one step and are cleared whether it commits or fails.
 */
#include "core/attendance/PersonnelTimeSheet.h"

#include "core/access/AccessPoint.h"
#include "core/access/Room.h"
#include "core/attendance/ElapsedTime.h"
#include "core/attendance/PTSBuilderLock.h"
#include "core/attendance/PersonalRequisition.h"
#include "core/database/OBClient.h"
#include "core/database/objects/OBTransaction.h"
#include "core/database/storage/OBADOStorage.h"
#include "core/events/EventEnumerator.h"
#include "core/events/HardwareEvent.h"
#include "core/hardware/PhysicalAccessPoint.h"
#include "core/hardware/PhysicalDoor.h"
#include "core/model/Comment.h"
#include "core/personnel/CardHolder.h"
#include "core/personnel/PersonGroup.h"
#include "core/personnel/WTScheme.h"
#include "core/personnel/WorkingTerritory.h"
#include "core/time/DateTime.h"
#include "core/time/DayList.h"
#include "core/time/HolidaysList.h"
#include "core/time/Schedule.h"
#include "core/time/WorkSchedule.h"
#include "core/time/YearDay.h"
#include "rtl/Trace.h"

#include <algorithm>
#include <chrono>
#include <cmath>

namespace kord {

// The three texts mark how far an error reaches: the first ends the builder's thread, (1) drops a
// single queue item while the step goes on, and (2) gives up the whole step, which is tried again
// later.
const char* const SPTSFatalError = "Personnel Time Sheet fatal error";
const char* const SPTSEventError = "Personnel Time Sheet event processing error (1)";
const char* const SPTSStepError = "Personnel Time Sheet event processing error (2)";

namespace {

// Date-times are doubles counting days, the time of day being the fraction: 0.375 is 09:00.
constexpr double Millisecond = 1.0 / 86400000;
constexpr double Second = 1.0 / 86400;

// Day bounds are sums of a date and a fraction, formed along different paths, so equal moments may
// differ in their last bits. Half a millisecond absorbs that without merging moments a full
// millisecond apart.
bool SameBuilderMoment(double a, double b) {
    return std::abs(a - b) < Millisecond / 2;
}

bool IsHoliday(double date) {
    THolidaysList* holidays = DayLists ? DayLists->GetHolidaysList() : nullptr;
    return holidays && holidays->GetHolidays() && holidays->GetHolidays()->FindDate(std::floor(date));
}

// The bounds of the work day that starts on the date (its slot of the cycle); false for an empty slot.
bool WorkDayOfDate(const TWorkSchedule* schedule, double date, TWorkDayBounds& bounds) {
    const int64_t period = schedule->GetPeriod();
    if (period < 1) return false;
    // The remainder keeps the sign of the dividend, so a date before the schedule's start gives a
    // negative slot that must be wrapped. With a start date of 100 and a period of 7, date 98
    // gives -2, which becomes slot 5.
    int64_t slot = (static_cast<int64_t>(std::floor(date)) -
                    static_cast<int64_t>(std::trunc(schedule->GetStartDate()))) %
                   period;
    if (slot < 0) slot += period;
    const TWorkDay* day = schedule->GetDay(static_cast<int32_t>(slot));
    if (!day) return false;
    const double start = TimeOf(day->GetWork().Start), finish = TimeOf(day->GetWork().Finish);
    bounds.WorkStart = std::floor(date) + start;
    // A finish at or before the start falls on the next day: 22:00 to 06:00 on date 100 runs from
    // 100.917 to 101.25. Equal times therefore mean a full 24 hours.
    bounds.WorkFinish = std::floor(date) + finish + (CompareDateTime(start, finish) >= 0 ? 1 : 0);
    bounds.BreakStart = std::floor(date) + TimeOf(day->GetBreak().Start);
    // A break earlier than the work start belongs after midnight. For work from 22:00 with a break
    // 02:00 to 02:30, both ends move to the next day: first the start, then the finish because it
    // would now precede the start.
    if (bounds.BreakStart < bounds.WorkStart) bounds.BreakStart += 1;
    bounds.BreakFinish = std::floor(date) + TimeOf(day->GetBreak().Finish);
    if (bounds.BreakFinish < bounds.BreakStart) bounds.BreakFinish += 1;
    return true;
}

TWorkSchedule* EmployeeSchedule(const TCardHolder* employee) {
    TWTScheme* scheme = employee ? employee->GetWorktimeScheme() : nullptr;
    return scheme ? scheme->GetWorkSchedule() : nullptr;
}

// The employee's work day at t; a public holiday is no work day.
bool EmployeeDay(const TCardHolder* employee, double t, TWorkDayBounds& bounds) {
    bounds = {};
    const TWorkSchedule* schedule = EmployeeSchedule(employee);
    // On a false result the bounds stay at their inverted infinities, so no moment lies inside the
    // work or the break. ProcessHardwareEvent relies on this when it compares with WorkFinish
    // without looking at the result again.
    if (!schedule || !TPersonnelTimeSheet::GetWorkSchedule(schedule, t, bounds)) return false;
    // The day the work starts on decides, not the day of t: a night shift begun on the eve of a
    // holiday remains a work day after midnight. QueueWorkSchedule tests holidays the same way,
    // and the two must agree.
    if (!IsHoliday(bounds.WorkStart)) return true;
    bounds = {};
    return false;
}

void CollectEmployees(const TCardHolderSet* set, std::vector<TCardHolder*>& employees) {
    for (int32_t i = 0; set && i < set->GetCount(); ++i) {
        TCardHolder* holder = set->GetCardHolder(i);
        if (auto* group = dynamic_cast<TPersonGroup*>(holder))
            CollectEmployees(group->GetChildren(), employees);
        else if (holder)
            employees.push_back(holder);
    }
}

// The passages of a step: those whose time lies in [from, to), and those stored after the newest one
// taken before (the log's insertion order) with an earlier time: uploaded late.
class TStepEventEnumerator : public TEventEnumerator {
public:
    TStepEventEnumerator(TOBStorage& storage, double from, double to, int64_t lastEventId)
        : TEventEnumerator(storage, TimeUniversum, 0), FFrom(from), FTo(to), FLastEventId(lastEventId) {}
    // Example with from 10, to 11 and last id 500: event 480 at 10.2 is taken by its time, event
    // 501 at 9.5 by its id, and event 502 at 11.3 waits for the step whose window reaches it.
    void Reset() override {
        TEventEnumerator::Reset();
        Where(TSqlCondition::Field(_CommonEvent_DateTime, soLess, TSqlValue(FTo)));
        Where(TSqlCondition::Field(_CommonEvent_DateTime, soGreaterOrEqual, TSqlValue(FFrom)) ||
              TSqlCondition::ObjectId(soGreater, TSqlValue(FLastEventId)));
        Where(TSqlCondition::IsNotNull(TSqlColumnRef::Field(_HardwareEvent_CardHolder)));
    }

private:
    double FFrom, FTo;
    int64_t FLastEventId;
};

// The newest event of the log by insertion order; 0 for an empty log.
int64_t NewestEventId(TOBStorage& storage) {
    // The answer comes from the id bounds of the log's parts, so the events themselves need not be
    // walked.
    TEventEnumerator events(storage, TimeUniversum, 0);
    int64_t count = 0, newest = 0;
    for (const TPartSelectionBounds& part : events.GetBounds(count))
        newest = std::max(newest, part.Bounds.MaxObjectId);
    return newest;
}

} // namespace

// At equal times the order of TQueueKind decides, so a passage precedes a schedule boundary, and
// that precedes the end of a requisition. ProcessWorktimeEvent counts on it for an entry exactly
// at the work start. Keys may still compare equal, such as the work finish and break finish of one
// schedule at the same moment; the multiset keeps both, in order of insertion.
bool TPersonnelTimeSheet::TQueueOrder::operator()(const TQueueKey& a, const TQueueKey& b) const {
    if (a.Time != b.Time) return a.Time < b.Time;
    if (a.Kind != b.Kind) return a.Kind < b.Kind;
    return a.Identity < b.Identity;
}

// Built on the first call and without a storage, so its steps go through the database client and
// its lock.
TPersonnelTimeSheet& TPersonnelTimeSheet::GetInstance() {
    static TPersonnelTimeSheet instance;
    return instance;
}

TPersonnelTimeSheet::TPersonnelTimeSheet(TOBADOStorage* storage, TClock clock)
    : FStorage(storage), FClock(std::move(clock)) {
    THardwareEvent::InitMetadata();
    WindowNotifier().RegisterEvent(NotificationMask(nmCreated), _HardwareEvent, true, this);
}

// The order matters: first no more notifications may arrive, then the thread is joined, and after
// that nothing else works on the queue and the cache while they are emptied.
TPersonnelTimeSheet::~TPersonnelTimeSheet() {
    WindowNotifier().UnregisterEvent(this);
    Deactivate();
    ClearQueue();
    ClearCache();
}

double TPersonnelTimeSheet::Now() const {
    return FClock ? FClock() : NowDateTime();
}

// A step reads FHook without taking FLock, so set the hook before Activate.
void TPersonnelTimeSheet::SetStepHook(TStepHook hook) {
    FHook = std::move(hook);
}

void TPersonnelTimeSheet::Notification(TObject*, TNotificationMessage kind, TObject*) {
    if (kind != nmCreated) return;
    // The passage is read from the log at the next step; the thread only wakes earlier.
    std::lock_guard lock(FLock);
    // The flag outlives the notify: if a step is running and nobody waits, the next wait in Run
    // sees it and returns at once, so the wake-up is not lost.
    FWoken = true;
    FWake.notify_all();
}

void TPersonnelTimeSheet::Activate() {
    std::lock_guard lock(FLock);
    if (FActive) return;
    FActive = true;
    // Makes the first wait in Run return immediately instead of sleeping before the first step.
    FWoken = true;
    FThread = std::thread([this] { Run(); });
}

void TPersonnelTimeSheet::Deactivate() {
    std::thread thread;
    {
        std::lock_guard lock(FLock);
        if (!FActive) return;
        FActive = false;
        FWake.notify_all();
        // The thread is moved out so that it can be joined without FLock. Run needs that lock to
        // notice that FActive is false, so joining under it would deadlock. The builder lock is
        // given up after the join, when the thread can no longer be inside a step.
        thread = std::move(FThread);
    }
    if (thread.joinable()) thread.join();
    ReleaseBuilderLock();
}

bool TPersonnelTimeSheet::IsActive() const {
    std::lock_guard lock(FLock);
    return FActive;
}

void TPersonnelTimeSheet::Run() {
    try {
        for (;;) {
            std::unique_lock lock(FLock);
            const double now = Now();
            std::chrono::milliseconds pause{100};
            // Steps follow each other quickly while a step stopped at its one-day bound short of Now.
            if (!FBehind) {
                // Aims at the next full minute but sleeps at least 10 seconds: at second 45 the
                // pause is 15 seconds, at second 55 it is 10 rather than 5.
                const double seconds = std::fmod(std::round(TimeOf(now) * 86400), 60);
                pause = std::chrono::milliseconds(static_cast<int64_t>(std::max(10.0, 60 - seconds) * 1000));
            }
            FWake.wait_for(lock, pause, [this] { return !FActive || FWoken; });
            if (!FActive) break;
            // Cleared before the step, not after it, so a passage reported while the step runs
            // triggers another one.
            FWoken = false;
            // Notification, Deactivate and IsActive need FLock, and a step may take long, so it
            // runs without it.
            lock.unlock();
            Step();
        }
    } catch (...) {
        TraceException(SPTSFatalError);
    }
}

bool TPersonnelTimeSheet::HoldsBuilderLock() const {
    return FBuilderLock != nullptr;
}

void TPersonnelTimeSheet::ReleaseBuilderLock() {
    FBuilderLock.reset();
}

bool TPersonnelTimeSheet::Step() {
    TWindowNotifierLock notifier;
    TOBADOStorage* storage = FStorage;
    // Declared at function level so that the client stays locked until Step returns; the storage
    // taken from it is used up to the final clean-up.
    std::unique_ptr<TDatabaseClientLock> client;
    if (!storage) {
        client = std::make_unique<TDatabaseClientLock>();
        if (!client->Locked()) return false;
        storage = dynamic_cast<TOBADOStorage*>(&DatabaseClient().GetStorage());
        if (!storage) return false;
    }
    // Once acquired, the lock is kept across steps until ReleaseBuilderLock or destruction. While
    // another builder has it, each call to Step tries again.
    if (!FBuilderLock) {
        try {
            FBuilderLock = TPTSBuilderLock::TryAcquire(*storage);
        } catch (const std::exception&) {
            TraceException(SPTSStepError);
            return false;
        }
        // Another builder keeps this database's ledger.
        if (!FBuilderLock) return false;
    }
    // DoStep sets FLastProcessed to its starting point before it does any work. Without restoring
    // the old value, a failed step could look like progress in the result and keep CatchUp
    // looping. The next window does not depend on this field: it is read from the storage again.
    const double before = FLastProcessed;
    try {
        FStepStorage = storage;
        DoStep(*storage, Now());
    } catch (const std::exception&) {
        TraceException(SPTSStepError);
        FLastProcessed = before;
    }
    FStepStorage = nullptr;
    // Runs after success and failure alike, while the client lock is still held. After a failure
    // the queue may still hold items with uses, and the cached records carry changes that were not
    // committed, so neither may reach the next step.
    ClearQueue();
    ClearCache();
    return FLastProcessed > before;
}

// Ends at the first Step that answers false, which may also be a failure or a missing lock, so the
// count alone does not prove that the ledger is current. With a fixed clock and a stored progress
// 2.5 days back it answers 3.
int32_t TPersonnelTimeSheet::CatchUp() {
    int32_t steps = 0;
    while (Step())
        ++steps;
    return steps;
}

void TPersonnelTimeSheet::DoStep(TOBADOStorage& storage, double now) {
    TOBTransactionScope transaction(storage);
    InitializeDefaultRecordTypes(storage);
    TPTSProgress* progress = TPTSProgress::Find(storage);
    TOBUseGuard progressUse(progress);
    TOBPersistent::Unget(progress);
    const double from = progress ? progress->GetLastProcessingTime() : SelectLastProcessingTime(storage, now);
    // The passages stored before the first step are history: only those of its period count.
    const int64_t lastEventId = progress ? progress->GetLastEventId() : NewestEventId(storage);
    FLastProcessed = from;
    // With from 97.5 and now 100.25, the steps end at 98.5, 99.5 and 100.25, and FBehind turns
    // false with the third. If the clock was set back and now lies before from, the test below
    // leaves without changing the progress.
    const double to = std::min(now, from + 1);
    FBehind = to < now;
    if (!(from < to)) return;
    const int64_t newestEventId = ProcessEvents(storage, from, to, lastEventId);
    if (FHook) FHook(spEventsProcessed);
    // The progress goes into the same transaction as the records. Committed apart, a failure
    // between the two would either replay passages already counted or skip some that were not.
    if (progress) {
        progress->SetLastProcessingTime(to);
        progress->SetLastEventId(newestEventId);
    } else {
        TPTSProgress::Create(&storage, to, newestEventId);
    }
    if (FHook) FHook(spProgressStored);
    transaction.Commit();
    // Advanced after the commit, because Step reports success by comparing this value with the
    // earlier one.
    FLastProcessed = to;
    if (FHook) FHook(spCommitted);
}

// Fills the queue from all three sources before handling anything, since the right order emerges
// only when they are merged. An item that raises is traced and the rest still runs, so one bad
// item does not fail the step. Answers the highest event id taken, or lastEventId when there was
// none higher.
int64_t TPersonnelTimeSheet::ProcessEvents(TOBADOStorage& storage, double from, double to,
                                           int64_t lastEventId) {
    auto requisitions = TPersonalRequisition::Select(storage, nullptr, {from, to}, true);
    while (requisitions->MoveNext()) {
        TPersonalRequisition* requisition = requisitions->GetCurrentRequisition();
        if (requisition->GetState() == prsRejected || !requisition->GetEmployee()) continue;
        const TInterval& interval = requisition->GetInterval();
        for (const auto& [t, start] : {std::pair{interval.Start, true}, std::pair{interval.Finish, false}}) {
            // The two ends are judged separately, because a requisition may start in one step's
            // window and finish in another's.
            if (t < from || t >= to) continue;
            // One use per queued item: a requisition with both ends in the window is queued twice
            // and gets two uses, matching the Unget after each item below.
            requisition->Get();
            FQueue.insert({t, qkPersonalRequisition, requisition->GetObjectId().Value, requisition, start,
                           !start, false});
        }
    }
    for (int32_t i = 0; WorkSchedules && i < WorkSchedules->GetCount(); ++i)
        if (auto* schedule = dynamic_cast<TWorkSchedule*>(WorkSchedules->GetItems(i)))
            QueueWorkSchedule(schedule, from, to);
    int64_t newestEventId = lastEventId;
    TStepEventEnumerator events(storage, from, to, lastEventId);
    while (events.MoveNext()) {
        THardwareEvent* event = events.GetEvent();
        newestEventId = std::max(newestEventId, event->GetObjectId().Value);
        event->Get();
        FQueue.insert({event->GetDateTime(), qkHardwareEvent, event->GetObjectId().Value, event});
    }
    while (!FQueue.empty()) {
        // A copy, since the erase destroys the element while the key is still needed.
        const TQueueKey key = *FQueue.begin();
        FQueue.erase(FQueue.begin());
        try {
            switch (key.Kind) {
            case qkHardwareEvent:
                ProcessHardwareEvent(static_cast<THardwareEvent*>(key.Object));
                break;
            case qkWorkSchedule:
                ProcessWorktimeEvent(static_cast<TWorkSchedule*>(key.Object), key.Start, key.Finish,
                                     key.Break, key.Time);
                break;
            case qkPersonalRequisition:
                ProcessPersonalRequisitionEvent(static_cast<TPersonalRequisition*>(key.Object)->GetEmployee(),
                                                key.Finish, key.Time);
                break;
            }
        } catch (const std::exception&) {
            TraceException(SPTSEventError);
        }
        // Schedules are queued without taking a use, so none is given back for them.
        if (key.Kind != qkWorkSchedule) TOBPersistent::Unget(key.Object);
    }
    return newestEventId;
}

void TPersonnelTimeSheet::QueueWorkSchedule(TWorkSchedule* schedule, double from, double to) {
    // Every boundary lies in exactly one step's [from, to): the work days that may have one there are
    // those starting from the day before `from` to the day of `to`.
    for (double date = std::floor(from) - 1; date <= std::floor(to); date += 1) {
        TWorkDayBounds day;
        // Skipping the date drops the start, the finish and the break together, so no shift is
        // left with half its boundaries.
        if (!WorkDayOfDate(schedule, date, day) || IsHoliday(date)) continue;
        auto queue = [&](double t, bool start, bool finish, bool isBreak) {
            // A boundary exactly at `to` is left for the next step, whose window begins there.
            if (t >= from && t < to)
                FQueue.insert(
                    {t, qkWorkSchedule, schedule->GetObjectId().Value, schedule, start, finish, isBreak});
        };
        queue(day.WorkStart, true, false, false);
        queue(day.WorkFinish, false, true, false);
        // Equal ends mean that there is no break, and nothing is queued for it.
        if (day.BreakStart < day.BreakFinish) {
            queue(day.BreakStart, true, false, true);
            queue(day.BreakFinish, false, true, true);
        }
    }
}

void TPersonnelTimeSheet::ProcessWorktimeEvent(TWorkSchedule* schedule, bool start, bool finish, bool isBreak,
                                               double t) {
    TWorkDayBounds day;
    // At the finish of a night shift t is the morning moment, and GetWorkSchedule counts it to the
    // shift that is ending, so the bounds are those of the day just worked.
    if (!GetWorkSchedule(schedule, t, day)) return;
    std::vector<TCardHolder*> employees;
    CollectEmployees(Personnel, employees);
    for (TCardHolder* employee : employees) {
        if (employee->IsDismissed() || EmployeeSchedule(employee) != schedule) continue;
        if (isBreak) {
            // A break's end is handled like the end of a requisition: it may turn a reasoned
            // absence into an unreasoned one. A break's start has no effect, since finish is then
            // false.
            ProcessPersonalRequisitionEvent(employee, finish, t);
        } else if (start) {
            // No open record means that nobody came in before the start, so an absence begins: a
            // delay if a requisition covers the start, otherwise a failure to appear. An open
            // record normally means early presence: overtime since 08:40 is closed at 09:00 and
            // working time opens. Overtime opened exactly at the start is retyped instead, which
            // avoids an overtime record of zero length.
            TPTSRecord* record = GetLastOpenRecord(employee);
            if (!record) {
                record = CreatePTSRecord(priFailureToAppear, employee, day.WorkStart, day.WorkStart);
                if (HasRunningRequisition(employee, day.WorkStart)) record->SetRecordType(priDelay);
            } else if (record->GetRecordType() == priOvertimeWorked &&
                       SameBuilderMoment(record->GetLastIntervalStart(), day.WorkStart)) {
                record->SetRecordType(priTimeWorked);
                record->SetRecordDate(day.WorkStart);
            } else {
                record->Close(day.WorkStart);
                GetTimeWorkedRecord(employee, day.WorkStart)->Open(day.WorkStart);
            }
            // Gives the day its working-time record even when the employee is absent. It is
            // created closed, so GetLastOpenRecord passes it by until an entry opens it.
            GetTimeWorkedRecord(employee, day.WorkStart);
        } else if (finish) {
            TPTSRecord* record = GetLastOpenRecord(employee);
            if (!record) continue;
            // The finish makes the absence final. Someone who left at 17:30 without a reason has
            // an unreasoned absence open; at 18:00 it becomes an early leaving of 30 minutes.
            if (record->GetRecordType() == priFailureToAppear) record->SetRecordType(priTruancy);
            if (record->GetRecordType() == priAbsenceUnreasoned) record->SetRecordType(priEarlyLeaving);
            record->Close(day.WorkFinish);
            // Working time still open at the finish means that the employee has not left, so
            // overtime starts at that very moment.
            if (record->GetRecordType() == priTimeWorked)
                CreatePTSRecord(priOvertimeWorked, employee, day.WorkFinish, day.WorkFinish);
        }
    }
}

void TPersonnelTimeSheet::ProcessHardwareEvent(THardwareEvent* event) {
    TCardHolder* employee = event ? event->GetCardHolder() : nullptr;
    const auto* physical = event ? dynamic_cast<const TPhysicalAccessPoint*>(event->GetSender()) : nullptr;
    if (!employee || !physical || dynamic_cast<TPersonGroup*>(employee)) return;
    const TPhysicalDoor* door = physical->GetPhysicalDoor();
    TAccessPoint* point = door ? door->GetCorrespondAccessPoint(physical) : nullptr;
    std::vector<TAccessPoint*> entrances, exits;
    if (!point || !GetWorkAccessPoints(employee, entrances, exits)) return;
    bool entering = std::find(entrances.begin(), entrances.end(), point) != entrances.end();
    bool exiting = std::find(exits.begin(), exits.end(), point) != exits.end();
    // A door between two working rooms leaves the employee at work.
    if (entering == exiting) return;
    // A cancelled grant counts as a passage the other way: cancelling an entrance acts like an
    // exit and closes what the entrance opened. Events that neither grant nor cancel are dropped.
    if (event->IsCancelGranting())
        std::swap(entering, exiting);
    else if (!event->IsGranting())
        return;
    const double t = event->GetDateTime();
    TWorkDayBounds day;
    const bool workDay = EmployeeDay(employee, t, day);
    TPTSRecord* record = GetLastOpenRecord(employee);
    if (!record) {
        // Also on a day without work: presence is overtime.
        if (entering) CreatePTSRecord(priOvertimeWorked, employee, t, t);
        return;
    }
    // Without a work day at t, the time is booked on the day of the record that is open.
    const double dayStart = workDay ? day.WorkStart : record->GetRecordDate();
    switch (record->GetRecordType()) {
    case priFailureToAppear:
    case priDelay:
        if (!entering) return;
        // The absence turns into lateness once the employee arrives. Work from 09:00 and an entry
        // at 09:20 give 20 minutes of lateness and working time open from 09:20.
        record->SetRecordType(priLateness);
        record->Close(t);
        GetTimeWorkedRecord(employee, dayStart)->Open(t);
        return;
    case priAbsenceReasoned:
    case priAbsenceUnreasoned:
        if (!entering) return;
        record->Close(t);
        GetTimeWorkedRecord(employee, dayStart)->Open(t);
        return;
    case priTimeWorked:
        if (!exiting) return;
        record->Close(t);
        // An exit at the exact finish opens no absence. The passage is handled before the
        // boundary, which then finds no open record and starts no overtime. Outside a work day
        // WorkFinish is the past infinity, so the test fails there as well.
        if (t < day.WorkFinish) {
            const bool reasoned =
                (t >= day.BreakStart && t < day.BreakFinish) || HasRunningRequisition(employee, t);
            CreatePTSRecord(reasoned ? priAbsenceReasoned : priAbsenceUnreasoned, employee, t, t);
        }
        return;
    case priOvertimeWorked:
        if (exiting) record->Close(t);
        return;
    default:
        return;
    }
}

// Reacts to ends only: a start changes nothing, so an absence already open keeps its type. A
// requisition no longer runs at its own finish, while one starting at that moment does: with 10:00
// to 12:00 followed by 12:00 to 13:00, the absence stays reasoned at 12:00.
void TPersonnelTimeSheet::ProcessPersonalRequisitionEvent(TCardHolder* employee, bool finish, double t) {
    if (!finish || !employee) return;
    TPTSRecord* record = GetLastOpenRecord(employee);
    if (!record) return;
    const TPTSRTIndex type = record->GetRecordType();
    if (type != priDelay && type != priAbsenceReasoned) return;
    // The absence stays reasoned while another requisition runs, and a reasoned absence while the break
    // runs.
    if (HasRunningRequisition(employee, t) || (type == priAbsenceReasoned && IsInBreak(employee, t))) return;
    // The type is not changed in place, because the time up to t was reasoned. That part is closed
    // as it is, and a new record takes the rest.
    record->Close(t);
    CreatePTSRecord(type == priDelay ? priFailureToAppear : priAbsenceUnreasoned, employee, t, t);
}

// Reads through FStepStorage, so it may be called only while a step is under way. The query
// preselects and the loop applies the exact test.
bool TPersonnelTimeSheet::HasRunningRequisition(TCardHolder* employee, double t) {
    auto requisitions = TPersonalRequisition::Select(*FStepStorage, employee, {t, t}, false);
    while (requisitions->MoveNext()) {
        const TPersonalRequisition* requisition = requisitions->GetCurrentRequisition();
        if (requisition->GetState() != prsRejected && requisition->GetInterval().Start <= t &&
            t < requisition->GetInterval().Finish)
            return true;
    }
    return false;
}

bool TPersonnelTimeSheet::IsInBreak(TCardHolder* employee, double t) {
    TWorkDayBounds day;
    return EmployeeDay(employee, t, day) && t >= day.BreakStart && t < day.BreakFinish;
}

// Takes a use for the cache, which ClearCache gives back. An openedAt of 0 creates the record
// closed. Appending keeps the newest last, which the backward searches depend on.
TPTSRecord* TPersonnelTimeSheet::CreatePTSRecord(TPTSRTIndex index, TCardHolder* employee, double openedAt,
                                                 double recordDate) {
    TPTSRecord* record = TPTSRecord::Create(index, employee, recordDate);
    record->Get();
    FCache[employee].Records.push_back(record);
    if (openedAt > 0) record->Open(openedAt);
    return record;
}

// The cache goes first, because records changed in this step may not yet be stored that way. A
// record the query returns that is already cached was found closed in the first loop, so it is
// passed over.
TPTSRecord* TPersonnelTimeSheet::GetLastOpenRecord(TCardHolder* employee) {
    std::vector<TPTSRecord*>& cached = FCache[employee].Records;
    for (auto i = cached.rbegin(); i != cached.rend(); ++i)
        if ((*i)->IsOpened()) return *i;
    // What the database holds as open; a record changed in this step is judged as it is now.
    auto records =
        Select(*FStepStorage, employee, {FutureInfinity, Millisecond}, 0, 0, _PTSRecord_LastIntervalStart);
    while (records->MoveNext()) {
        TPTSRecord* record = records->GetCurrentRecord();
        if (!record->IsOpened() || std::find(cached.begin(), cached.end(), record) != cached.end()) continue;
        record->Get();
        cached.push_back(record);
        return record;
    }
    return nullptr;
}

// A day has one working-time record that is opened again and again: in at 09:00, out at 11:00 and
// in at 12:00 use the same one. The newest such record, from the cache or else the database, is
// accepted if its date matches dayStart. The caller opens it.
TPTSRecord* TPersonnelTimeSheet::GetTimeWorkedRecord(TCardHolder* employee, double dayStart) {
    std::vector<TPTSRecord*>& cached = FCache[employee].Records;
    TPTSRecord* found = nullptr;
    for (auto i = cached.rbegin(); i != cached.rend() && !found; ++i)
        if ((*i)->GetRecordType() == priTimeWorked) found = *i;
    if (!found) {
        auto records =
            Select(*FStepStorage, employee, {FutureInfinity, PastInfinity}, PTSRTIndexBit(priTimeWorked), 1);
        if (records->MoveNext()) {
            found = records->GetCurrentRecord();
            if (std::find(cached.begin(), cached.end(), found) == cached.end()) {
                found->Get();
                cached.push_back(found);
            }
        }
    }
    if (found && SameBuilderMoment(found->GetRecordDate(), dayStart)) return found;
    // Another day's record: a new one for this day, closed.
    if (found && found->IsOpened()) found->SetLastIntervalStart(0);
    return CreatePTSRecord(priTimeWorked, employee, 0, dayStart);
}

void TPersonnelTimeSheet::ClearCache() noexcept {
    for (auto& [employee, cache] : FCache)
        for (TPTSRecord* record : cache.Records)
            TOBPersistent::Unget(record);
    FCache.clear();
}

// After a completed drain there is nothing left here; items remain when a step is abandoned
// midway.
void TPersonnelTimeSheet::ClearQueue() noexcept {
    for (const TQueueKey& key : FQueue)
        if (key.Kind != qkWorkSchedule) TOBPersistent::Unget(key.Object);
    FQueue.clear();
}

std::unique_ptr<TPTSRecordEnumerator>
TPersonnelTimeSheet::Select(TOBStorage& storage, const TCardHolder* employee, const TInterval& interval,
                            TPTSRTIndexSet types, int32_t limit, int32_t dateFieldId) {
    return std::make_unique<TPTSRecordEnumerator>(storage, employee, interval, types, limit, dateFieldId);
}

std::unique_ptr<TPTSRecordTypeEnumerator> TPersonnelTimeSheet::SelectRecordTypes(TOBStorage& storage) {
    return std::make_unique<TPTSRecordTypeEnumerator>(storage);
}

bool TPersonnelTimeSheet::GetWorkSchedule(const TWorkSchedule* schedule, double moment,
                                          TWorkDayBounds& bounds) {
    bounds = {};
    const TWorkDay* day = schedule ? schedule->GetDayByDateTime(moment) : nullptr;
    if (!day) return false;
    double start = TimeOf(day->GetWork().Start), finish = TimeOf(day->GetWork().Finish);
    // For 22:00 to 06:00, 02:00 on date 100 belongs to the shift from 99.917 to 100.25, and 23:00
    // to the one from 100.917 to 101.25. The comparison includes the finish, so 06:00 itself still
    // counts to the ending shift.
    if (CompareDateTime(start, finish) >= 0) {
        if (CompareDateTime(TimeOf(moment), finish) <= 0)
            start -= 1;
        else
            finish += 1;
    }
    const double date = std::floor(moment);
    bounds.WorkStart = date + start;
    bounds.WorkFinish = date + finish;
    // Counted from the date of the work start, not of the moment, which may already be the next
    // day.
    bounds.BreakStart = std::floor(bounds.WorkStart) + TimeOf(day->GetBreak().Start);
    if (bounds.BreakStart < bounds.WorkStart) bounds.BreakStart += 1;
    bounds.BreakFinish = std::floor(bounds.WorkStart) + TimeOf(day->GetBreak().Finish);
    if (bounds.BreakFinish < bounds.BreakStart) bounds.BreakFinish += 1;
    return true;
}

bool TPersonnelTimeSheet::GetWorkAccessPoints(const TCardHolder* employee,
                                              std::vector<TAccessPoint*>& entrances,
                                              std::vector<TAccessPoint*>& exits) {
    entrances.clear();
    exits.clear();
    TWTScheme* scheme = employee ? employee->GetWorktimeScheme() : nullptr;
    TWorkingTerritory* territory = scheme ? scheme->GetTerritory() : nullptr;
    TRoomSet* rooms = territory ? territory->GetWorkingRooms() : nullptr;
    for (int32_t i = 0; rooms && i < rooms->GetCount(); ++i) {
        TRoom* room = rooms->GetRoom(i);
        if (!room) continue;
        // A point can land in both lists, as the exit of one working room and the entrance of
        // another; ProcessHardwareEvent recognizes inner doors by that.
        for (auto [set, list] :
             {std::pair{room->GetEntrances(), &entrances}, std::pair{room->GetExits(), &exits}})
            for (int32_t j = 0; set && j < set->GetCount(); ++j)
                if (auto* point = dynamic_cast<TAccessPoint*>(set->GetItems(j))) list->push_back(point);
    }
    return !entrances.empty();
}

double TPersonnelTimeSheet::SelectLastProcessingTime(TOBStorage& storage, double now) {
    auto open = Select(storage, nullptr, {FutureInfinity, PastInfinity}, 0, 1, _PTSRecord_LastIntervalStart);
    // Sorted by the opening, the first record decides: if it is not open, the search goes on with
    // the newest record by date.
    if (open->MoveNext() && open->GetCurrentRecord()->IsOpened())
        return open->GetCurrentRecord()->GetLastIntervalStart();
    auto newest = Select(storage, nullptr, {FutureInfinity, PastInfinity}, 0, 1);
    if (newest->MoveNext())
        return newest->GetCurrentRecord()->GetRecordDate() + newest->GetCurrentRecord()->GetDuration() +
               Second;
    return std::floor(now) - 1;
}

} // namespace kord
