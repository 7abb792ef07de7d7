#pragma once
// After a controller was loaded, the checksums of the tables it holds are compared with those of the
// tables it was given, and the controller is loaded again while they differ. TCRCChecker keeps the
// expected and the retrieved checksums of one controller and decides after each retrieval pass whether
// to query again or to report; TCRCSynchronizer owns a checker for one device, loads the device again
// when a check fails, up to a number of attempts, and raises "Synchronization failed" when it gives up.
#include "rtl/Scheduler.h"
#include "rtl/ThreadSafety.h"
#include "rtl/WindowNotifier.h"

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace kord {

class TController;
class TDevice;

extern const char* const SCRCCheckFailed;
extern const char* const SSynchronizationFailedMessageName;
inline constexpr int32_t SynchronizationFailedCode = 0x1000005;

struct TCRCRecord {
    uint8_t Table = 0;
    uint8_t SubTable = 0;
    uint16_t ConfigCRC = 0;
    uint16_t DeviceCRC = 0;
    bool Retrieved = false;
};

// The checksum of a table as the controllers compute it (CRC-16/ARC; 0 for an empty table).
uint16_t TableChecksum(const std::vector<uint8_t>& bytes);

class TCRCChecker : public std::enable_shared_from_this<TCRCChecker> {
public:
    using TFinishedHandler = std::function<void(TCRCChecker& checker, bool success)>;
    // One retrieval pass: reads the device's checksums, hands each to AddDeviceCRC and ends with
    // RetrievingFinished. Runs on the scheduler's thread; the answers may come on any thread.
    using TQuery = std::function<void(TCRCChecker& checker)>;

    // The query period in seconds, as the drivers give it; the tests may give a shorter one.
    TCRCChecker(TController* controller, int32_t queryPeriodSeconds, bool retryOnMismatch,
                int32_t attemptLimit);
    TCRCChecker(TController* controller, std::chrono::milliseconds queryPeriod, bool retryOnMismatch,
                int32_t attemptLimit);
    ~TCRCChecker();
    TCRCChecker(const TCRCChecker&) = delete;
    TCRCChecker& operator=(const TCRCChecker&) = delete;

    // A table to check with the checksum of what was sent.
    void AddConfigCRC(uint8_t table, uint8_t subTable, uint16_t checksum);
    // The checksum read from the device; a pair without a record is ignored.
    void AddDeviceCRC(uint8_t table, uint8_t subTable, uint16_t checksum);
    // mismatch: a retrieved checksum differs from the expected one; missing: some record not retrieved.
    void CheckCrc(bool& mismatch, bool& missing) const;
    int32_t GetQueryPeriod() const;
    int32_t GetAttemptCount() const;
    std::vector<TCRCRecord> GetRecords() const;
    TController* GetController() const { return FController; }

    void SetOnFinished(TFinishedHandler handler);
    // The default query reads the table checksums through the connection manager.
    void SetQuery(TQuery query);
    // A new check: the records count as not retrieved and the passes as not made; the first pass
    // comes after the query period.
    void Start();
    // The end of a retrieval pass: reports, or schedules the next pass.
    void RetrievingFinished(bool aborted, bool repeatable);
    // Traces a failure with every record and calls the finished handler.
    void DoNotify(bool success);

private:
    void RunQuery();
    void ScheduleQuery();

    const bool FRetryOnMismatch;
    TController* const FController;
    const std::chrono::milliseconds FQueryPeriod;
    const int32_t FAttemptLimit;
    mutable TMutex FMutex;
    std::vector<TCRCRecord> FRecords GUARDED_BY(FMutex);
    int32_t FAttemptCount GUARDED_BY(FMutex) = 0;
    TFinishedHandler FOnFinished GUARDED_BY(FMutex);
    TQuery FQuery GUARDED_BY(FMutex);
    std::shared_ptr<TCallbackTask> FQueryTask;
};

// What the synchroniser takes from its creator.
struct TCRCSynchronizerOptions {
    std::chrono::milliseconds QueryPeriod{10000};
    int32_t CheckAttempts = 60;
};

class TCRCSynchronizer : public std::enable_shared_from_this<TCRCSynchronizer>,
                         public IWindowNotificationHandler {
public:
    // A synchroniser for the device's controller (query period 10 s, no retry on mismatch, 60 passes),
    // registered for the device's destruction. It keeps itself alive once started until the check
    // succeeds, it gives up or the device is deleted.
    static std::shared_ptr<TCRCSynchronizer> Create(TDevice* device, int32_t attemptLimit, bool failEvent,
                                                    TCRCSynchronizerOptions options = {});
    ~TCRCSynchronizer() override;

    TCRCChecker& GetChecker() { return *FChecker; }
    TDevice* GetDevice() const { return FDevice; }
    int32_t GetAttemptCount() const { return FAttemptCount.load(); }
    // The controller's mode when the synchroniser was made.
    int32_t GetMode() const { return FMode; }
    // Starts the first check; from here on the synchroniser keeps itself.
    void Start();
    // Whether it still waits for a result.
    bool IsActive() const;

    void CheckingCRCFinished(TCRCChecker& checker, bool success);
    // The event "Synchronization failed" for the device, in a transaction of its own under the locks.
    static void GenerateFailEvent(TDevice* device);

    // The device's destruction frees the synchroniser; changes do nothing.
    void Notification(TObject* sender, TNotificationMessage kind, TObject* object) override;

    TCRCSynchronizer(TDevice* device, int32_t attemptLimit, bool failEvent, TCRCSynchronizerOptions options);

private:
    void Release();

    const int32_t FAttemptLimit;
    std::atomic<int32_t> FAttemptCount{0};
    const bool FFailEvent;
    std::shared_ptr<TCRCChecker> FChecker;
    int32_t FMode = 0;
    TDevice* const FDevice;
    mutable TMutex FMutex;
    std::shared_ptr<TCRCSynchronizer> FSelf GUARDED_BY(FMutex);
};

// Reads the checksums of the tables through the connection manager; done gets each pair's checksum
// (none where it could not be read) on the manager's thread, or aborted when the device cannot be
// reached at all.
void RetrieveTableChecksums(
    TDevice* device, const std::vector<std::pair<uint8_t, uint8_t>>& tables,
    std::function<void(bool aborted, const std::vector<std::optional<uint16_t>>&)> done);

} // namespace kord
