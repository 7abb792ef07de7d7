/*
 * Checks by CRC-16 sums that a controller holds the tables it was sent, and loads it again when it
 * does not. Expected sums are added before Start; each pass then runs from the scheduler, collects
 * the device's sums and ends in RetrievingFinished, which queues another pass or calls the
 * finished handler. The synchronizer's handler reloads the device and restarts the checker, or
 * gives up. Both classes take weak pointers to themselves, so both must be owned by a shared_ptr.
 * FMutex is released before a query or handler is called.
 */
#include "link/framework/CRCChecker.h"

#include "core/database/OBClient.h"
#include "core/database/objects/OBTransaction.h"
#include "core/events/HardwareEvent.h"
#include "core/hardware/Controller.h"
#include "core/model/Comment.h"
#include "link/framework/DriverUnit.h"
#include "link/wire/QhxConnectionManager.h"
#include "rtl/Hash.h"
#include "rtl/StringUtils.h"
#include "rtl/Trace.h"

#include <cstdio>

namespace kord {

const char* const SCRCCheckFailed = "CRC check failed (%s)";
const char* const SSynchronizationFailedMessageName = "Synchronization failed";

uint16_t TableChecksum(const std::vector<uint8_t>& bytes) {
    return bytes.empty() ? 0 : TCRC16::GetInstanceStandard().CalculateThreadSafe(bytes.data(), bytes.size());
}

// ---- checker ----

TCRCChecker::TCRCChecker(TController* controller, int32_t queryPeriodSeconds, bool retryOnMismatch,
                         int32_t attemptLimit)
    : TCRCChecker(controller, std::chrono::milliseconds(int64_t{queryPeriodSeconds} * 1000), retryOnMismatch,
                  attemptLimit) {}

TCRCChecker::TCRCChecker(TController* controller, std::chrono::milliseconds queryPeriod, bool retryOnMismatch,
                         int32_t attemptLimit)
    : FRetryOnMismatch(retryOnMismatch), FController(controller), FQueryPeriod(queryPeriod),
      FAttemptLimit(attemptLimit) {}

TCRCChecker::~TCRCChecker() {
    if (FQueryTask) TScheduler::GetInstance().Cancel(FQueryTask);
}

// Keeps one record per table and subtable pair. Adding a pair again replaces only the expected
// checksum; what was read from the device stays until Start clears it.
void TCRCChecker::AddConfigCRC(uint8_t table, uint8_t subTable, uint16_t checksum) {
    TLockGuard lock(FMutex);
    for (TCRCRecord& record : FRecords)
        if (record.Table == table && record.SubTable == subTable) {
            record.ConfigCRC = checksum;
            return;
        }
    FRecords.push_back({table, subTable, checksum, 0, false});
}

void TCRCChecker::AddDeviceCRC(uint8_t table, uint8_t subTable, uint16_t checksum) {
    TLockGuard lock(FMutex);
    for (TCRCRecord& record : FRecords)
        if (record.Table == table && record.SubTable == subTable) {
            record.DeviceCRC = checksum;
            // The flag, not the value, marks an answer, because 0 is a valid checksum: an empty
            // table has it.
            record.Retrieved = true;
        }
}

// Walks the whole list, since both flags can be set at once: one table read with a wrong sum,
// another not read. With no records both stay false, which counts as success.
void TCRCChecker::CheckCrc(bool& mismatch, bool& missing) const {
    TLockGuard lock(FMutex);
    mismatch = missing = false;
    for (const TCRCRecord& record : FRecords) {
        if (!record.Retrieved)
            missing = true;
        else if (record.DeviceCRC != record.ConfigCRC)
            mismatch = true;
    }
}

int32_t TCRCChecker::GetQueryPeriod() const {
    return static_cast<int32_t>(FQueryPeriod.count() / 1000);
}

int32_t TCRCChecker::GetAttemptCount() const {
    TLockGuard lock(FMutex);
    return FAttemptCount;
}

std::vector<TCRCRecord> TCRCChecker::GetRecords() const {
    TLockGuard lock(FMutex);
    return FRecords;
}

void TCRCChecker::SetOnFinished(TFinishedHandler handler) {
    TLockGuard lock(FMutex);
    FOnFinished = std::move(handler);
}

void TCRCChecker::SetQuery(TQuery query) {
    TLockGuard lock(FMutex);
    FQuery = std::move(query);
}

void TCRCChecker::Start() {
    {
        TLockGuard lock(FMutex);
        FAttemptCount = 0;
        // The expected checksums stay, so a restarted check compares against the same values
        // unless AddConfigCRC changes them.
        for (TCRCRecord& record : FRecords) {
            record.Retrieved = false;
            record.DeviceCRC = 0;
        }
    }
    ScheduleQuery();
}

// One task object is made on first use and scheduled again for later passes. It holds the checker
// weakly, since the checker owns the task and a strong pointer would keep both alive.
void TCRCChecker::ScheduleQuery() {
    if (!FQueryTask) {
        std::weak_ptr<TCRCChecker> self = weak_from_this();
        FQueryTask = std::make_shared<TCallbackTask>(
            [self] {
                if (auto checker = self.lock()) checker->RunQuery();
            },
            FQueryPeriod.count());
    }
    TScheduler::GetInstance().Schedule(FQueryTask);
}

// The query and the table list are copied under the lock and used after it, because the answers
// come back through AddDeviceCRC, which takes the same mutex.
void TCRCChecker::RunQuery() {
    TQuery query;
    std::vector<std::pair<uint8_t, uint8_t>> tables;
    {
        TLockGuard lock(FMutex);
        query = FQuery;
        for (const TCRCRecord& record : FRecords)
            tables.emplace_back(record.Table, record.SubTable);
    }
    if (query) {
        // A custom query must end with RetrievingFinished; otherwise no further pass is scheduled
        // and the finished handler is not called.
        query(*this);
        return;
    }
    std::weak_ptr<TCRCChecker> self = weak_from_this();
    RetrieveTableChecksums(FController, tables,
                           [self, tables](bool aborted, const std::vector<std::optional<uint16_t>>& sums) {
                               auto checker = self.lock();
                               if (!checker) return;
                               // The sums come in the order of the tables. An aborted retrieval
                               // can deliver an empty list, hence the second bound.
                               for (std::size_t i = 0; i < tables.size() && i < sums.size(); ++i)
                                   if (sums[i])
                                       checker->AddDeviceCRC(tables[i].first, tables[i].second, *sums[i]);
                               checker->RetrievingFinished(aborted, true);
                           });
}

void TCRCChecker::RetrievingFinished(bool aborted, bool repeatable) {
    int32_t attempts = 0;
    {
        TLockGuard lock(FMutex);
        attempts = ++FAttemptCount;
    }
    // An aborted pass is counted but not repeated, whatever the attempt limit.
    if (aborted) {
        DoNotify(false);
        return;
    }
    bool mismatch = false, missing = false;
    CheckCrc(mismatch, missing);
    // Another pass needs a missing sum. With FRetryOnMismatch off, a mismatch ends the check even
    // if other sums are missing. With a limit of 60, passes 1 to 59 can be followed by another and
    // pass 60 reports.
    if (missing && repeatable && (!mismatch || FRetryOnMismatch) && attempts < FAttemptLimit) {
        ScheduleQuery();
        return;
    }
    DoNotify(!mismatch && !missing);
}

void TCRCChecker::DoNotify(bool success) {
    if (!success) {
        Trace(StrFormat(SCRCCheckFailed, {FController ? FController->GetName() : std::string()}),
              tlInformation);
        for (const TCRCRecord& record : GetRecords()) {
            char line[128];
            std::snprintf(line, sizeof line, "CRC: Table = %d, Config CRC = %.4x, Device CRC = %.4x - %s",
                          record.Table, record.ConfigCRC, record.DeviceCRC,
                          record.Retrieved ? "retrieved" : "not retrieved");
            Trace(line, tlInformation);
        }
    }
    TFinishedHandler handler;
    {
        TLockGuard lock(FMutex);
        // The handler is copied and called outside the lock, because it may call Start, which
        // locks FMutex again.
        handler = FOnFinished;
    }
    if (handler) handler(*this, success);
}

// ---- synchroniser ----

std::shared_ptr<TCRCSynchronizer> TCRCSynchronizer::Create(TDevice* device, int32_t attemptLimit,
                                                           bool failEvent, TCRCSynchronizerOptions options) {
    // The handler is attached after construction because no weak pointer to the object exists
    // earlier. It holds the synchronizer weakly, since the synchronizer owns the checker that
    // stores it.
    auto synchronizer = std::make_shared<TCRCSynchronizer>(device, attemptLimit, failEvent, options);
    std::weak_ptr<TCRCSynchronizer> weak = synchronizer;
    synchronizer->FChecker->SetOnFinished([weak](TCRCChecker& checker, bool success) {
        if (auto self = weak.lock()) self->CheckingCRCFinished(checker, success);
    });
    WindowNotifier().RegisterEvent(NotificationMask(nmDestroyed) | NotificationMask(nmChanged), device,
                                   synchronizer.get());
    return synchronizer;
}

// A device that is not a controller leaves the mode at 0 and the checker with a null controller;
// the default retrieval then finds no service device and reports an aborted pass.
TCRCSynchronizer::TCRCSynchronizer(TDevice* device, int32_t attemptLimit, bool failEvent,
                                   TCRCSynchronizerOptions options)
    : FAttemptLimit(attemptLimit), FFailEvent(failEvent),
      FChecker(std::make_shared<TCRCChecker>(dynamic_cast<TController*>(device), options.QueryPeriod, false,
                                             options.CheckAttempts)),
      FDevice(device) {
    if (auto* controller = dynamic_cast<TController*>(device)) FMode = controller->GetMode();
}

TCRCSynchronizer::~TCRCSynchronizer() {
    WindowNotifier().UnregisterEvent(this);
}

void TCRCSynchronizer::Start() {
    {
        TLockGuard lock(FMutex);
        // Set before the checker starts, so the synchronizer still exists when the result arrives
        // even if its creator dropped the pointer.
        FSelf = shared_from_this();
    }
    FChecker->Start();
}

bool TCRCSynchronizer::IsActive() const {
    TLockGuard lock(FMutex);
    return FSelf != nullptr;
}

// Moves the self-reference into a local declared before the guard, so the mutex is unlocked before
// the object can be destroyed. Callers should touch no members afterwards. A second call finds
// null and does nothing.
void TCRCSynchronizer::Release() {
    std::shared_ptr<TCRCSynchronizer> self;
    {
        TLockGuard lock(FMutex);
        self.swap(FSelf);
    }
    // self goes last, after the lock
}

void TCRCSynchronizer::Notification(TObject*, TNotificationMessage kind, TObject* object) {
    if (kind == nmDestroyed && object == FDevice) {
        // Unregistering comes first because Release may destroy this object.
        WindowNotifier().UnregisterEvent(this);
        Release();
    }
}

void TCRCSynchronizer::CheckingCRCFinished(TCRCChecker& checker, bool success) {
    const int32_t attempts = ++FAttemptCount;
    if (success) {
        Release();
        return;
    }
    bool resynchronized = false;
    // A limit of 3 allows two reloads: failures 1 and 2 load the device again, failure 3 gives up.
    // Starting the checker again does not reset this count.
    if (attempts < FAttemptLimit) {
        TWindowNotifierLock notifications;
        TDatabaseClientLock client;
        // Without the client lock nothing is loaded, and the flow goes on to the fail event as if
        // the attempts were used up.
        if (client.Locked()) {
            TOBTransactionScope transaction(DatabaseClient().GetStorage());
            try {
                if (CheckDeviceAvailability(FDevice) && FDevice->GetDriver()) {
                    FDevice->GetDriver()->Synchronize(FDevice, 0, false, true);
                    resynchronized = true;
                }
                transaction.Commit();
            } catch (...) {
                // Commit can throw after the flag was set, so the flag is cleared here.
                resynchronized = false;
                TraceException("CheckingCRCFinished (1) Exception");
            }
        }
    }
    if (resynchronized) {
        // the tables go again; the next check comes after the query period
        checker.Start();
        return;
    }
    if (FFailEvent && CheckDeviceAvailability(FDevice)) GenerateFailEvent(FDevice);
    Release();
}

void TCRCSynchronizer::GenerateFailEvent(TDevice* device) {
    THardwareEvent* event = MakeHookEvent(
        [&]() -> THardwareEvent* {
            if (!CheckDeviceAvailability(device)) return nullptr;
            return THardwareEvent::Create(NowDateTime(), device, SynchronizationFailedCode, "", 0);
        },
        "Generate fail event synchronizer error");
    if (event) TOBPersistent::Unget(event);
}

// ---- checksums from the device ----

void RetrieveTableChecksums(
    TDevice* device, const std::vector<std::pair<uint8_t, uint8_t>>& tables,
    std::function<void(bool aborted, const std::vector<std::optional<uint16_t>>&)> done) {
    auto* manager = dynamic_cast<TQhxConnectionManager*>(QhxConnectionManager());
    if (!manager) {
        done(true, {});
        return;
    }
    manager->CallAsync("RetrieveTableChecksums", [manager, device, tables, done = std::move(done)] {
        TDevice* service = device ? device->GetServiceDevice() : nullptr;
        const QhxHandle command = service ? manager->Sessions().GetCommandProtocol(service) : 0;
        if (command == 0) {
            done(true, {});
            return;
        }
        // 0 means the service device itself is asked; a device behind another one is addressed
        // through its slave connection.
        const QhxHandle slave = service == device ? 0 : manager->Sessions().GetSlaveConnection(device);
        // Shared by the completions of one pass. Open counts the tables still unanswered and has
        // no lock, so completions must not run at the same time.
        struct TPass {
            std::vector<std::optional<uint16_t>> Sums;
            std::size_t Open = 0;
        };
        auto pass = std::make_shared<TPass>();
        pass->Sums.resize(tables.size());
        // Holds the full count before the first job is made, so a job that fails at once cannot
        // end the pass early: with three tables it goes from 3 to 2.
        pass->Open = tables.size();
        // With no tables no completion would run, so done is called here.
        if (tables.empty()) {
            done(false, pass->Sums);
            return;
        }
        for (std::size_t i = 0; i < tables.size(); ++i) {
            const QhxHandle task =
                QhxApiCorraMcTaskTableChecksumGet_Create(command, slave, tables[i].first, tables[i].second);
            // Every table has to come through here once, read or not, or Open never reaches 0 and
            // done is not called. A failed read leaves its optional empty, which the checker
            // treats as missing.
            auto finished = [pass, i, task, done](bool success) {
                uint16_t sum = 0;
                if (success && task != 0 && QhxApiMcTaskChecksum_GetResult(task, &sum, nullptr))
                    pass->Sums[i] = sum;
                if (--pass->Open == 0) done(false, pass->Sums);
            };
            const QhxHandle job = task ? QhxApiMcJob_Create(task) : 0;
            if (job == 0) {
                finished(false);
                continue;
            }
            manager->AddJob(job, finished);
        }
    });
}

} // namespace kord
