/*
 * One worker thread loops in Execute: it reads the job's settings, works out the next run, sleeps
 * in WaitUntil and calls RunJob when the time has come. FStopping, guarded by FLock, is the one
 * signal between the threads: Stop sets it, and both the sleep and a running backup look at it.
 * Failures of the settings or of a backup are traced and the loop goes on; a stop ends it.
 */
#include "service/BackupJobRunner.h"

#include "core/database/schema/BackupScheduleHelper.h"
#include "core/database/schema/DatabaseBackup.h"
#include "core/database/schema/Metadata.h"
#include "rtl/Trace.h"

#include <algorithm>
#include <chrono>

namespace kord {

namespace {

// How long the settings are trusted before they are read again.
constexpr std::time_t SettingsRecheckSeconds = 60;

std::string FormatLocalTime(std::time_t time) {
    std::tm local{};
    localtime_r(&time, &local);
    char text[32];
    std::strftime(text, sizeof(text), "%Y-%m-%d %H:%M:%S", &local);
    return text;
}

struct TSchedule {
    std::chrono::seconds Time{};
    int FrequencyDays = 0;
    bool operator==(const TSchedule&) const = default;
};

} // namespace

TBackupJobRunner::TBackupJobRunner(TKordRegistry& registry, std::string connectionString)
    : FRegistry(registry), FConnectionString(std::move(connectionString)) {}

// The thread uses the members, so it has to be joined before they go; destroying a joinable
// std::thread would also terminate the process.
TBackupJobRunner::~TBackupJobRunner() {
    Stop();
}

void TBackupJobRunner::Start() {
    // FThread is touched without the lock, so Start and Stop must not run at the same time on
    // different threads.
    if (FThread.joinable()) return;
    {
        std::lock_guard lock(FLock);
        // A Stop before this leaves the flag set, and the new thread would end at its first wait.
        FStopping = false;
    }
    FThread = std::thread([this] { Execute(); });
}

void TBackupJobRunner::Stop() {
    {
        std::lock_guard lock(FLock);
        // Set under the lock, so that the change cannot fall between the waiter's test of the flag
        // and its sleep, where the wake-up would be lost.
        FStopping = true;
    }
    FWakeUp.notify_all();
    if (FThread.joinable()) FThread.join();
}

bool TBackupJobRunner::WaitUntil(std::time_t time) {
    std::unique_lock lock(FLock);
    // The flag is tested before sleeping, so a stop that came earlier returns at once, and a
    // spurious wake-up goes back to sleep.
    FWakeUp.wait_until(lock, std::chrono::system_clock::from_time_t(time), [this] { return FStopping; });
    return !FStopping;
}

TBackupResult TBackupJobRunner::RunJob() {
    TBackupScheduleHelper helper(FRegistry);
    if (!helper.GetBackupJob())
        throw EBackupSchedule(std::string("There is no job \"") + BackupJobName + "\"");
    try {
        CheckBackupFile(helper.GetBackupName());
    } catch (const Exception& e) {
        throw EBackupSchedule(e.what());
    }
    if (helper.GetDatabaseList().empty()) helper.GetDatabaseList().push_back(MainDatabaseName);
    // The check of each database is part of its backup.
    std::vector<TBackupTarget> targets;
    for (const auto& step : helper.GetJobSteps()) {
        std::string database, file;
        if (TBackupScheduleHelper::ExtractDatabaseAndBackupNames(step.Command, database, file))
            targets.push_back({database, file});
    }
    // A stop ends a backup under way: its file is left as it was.
    TBackupResult result = BackupDatabasesToFiles(FConnectionString, targets, [this] {
        // Takes FLock, which is not recursive: RunJob must not be called with it held.
        std::lock_guard lock(FLock);
        return FStopping;
    });
    for (const auto& file : result.Files)
        Trace("Backup written to " + file.string(), tlInformation);
    return result;
}

void TBackupJobRunner::Execute() {
    std::optional<std::time_t> lastRun;
    std::optional<TSchedule> schedule;
    std::time_t nextRun = 0;
    bool reportedNoSchedule = false;
    for (;;) {
        const std::time_t now = std::time(nullptr);
        std::optional<TSchedule> current;
        try {
            TBackupScheduleHelper helper(FRegistry);
            if (helper.GetBackupJob() && helper.GetScheduleRecognized())
                current = TSchedule{helper.GetBackupTime(), helper.GetFrequencyDays()};
        } catch (const std::exception& e) {
            Trace(std::string("The backup job's settings cannot be read: ") + e.what(), tlError);
        }
        // Settings that could not be read land here too, and are tried again after the same wait.
        if (!current) {
            if (!reportedNoSchedule)
                Trace(std::string("The job \"") + BackupJobName +
                          "\" has no daily schedule; no backup is run",
                      tlInformation);
            reportedNoSchedule = true;
            schedule.reset();
            if (!WaitUntil(now + SettingsRecheckSeconds)) return;
            continue;
        }
        reportedNoSchedule = false;
        // An empty schedule differs from every filled one, so the first pass and each reset
        // compute the run anew.
        if (current != schedule) {
            schedule = current;
            nextRun = NextBackupRun(now, schedule->Time, schedule->FrequencyDays, lastRun);
            Trace("The next database backup runs at " + FormatLocalTime(nextRun), tlInformation);
        }
        if (now >= nextRun) {
            // Set before the run, so a failed backup counts as a run as well.
            lastRun = now;
            try {
                const TBackupResult result = RunJob();
                if (result.Stopped) {
                    Trace("The database backup was stopped", tlInformation);
                    return;
                }
                Trace(result.Succeeded() ? "The database backup succeeded"
                                         : "The database backup failed for " +
                                               std::to_string(result.Failures.size()) + " database(s)",
                      result.Succeeded() ? tlInformation : tlError);
            } catch (const std::exception& e) {
                Trace(std::string("The database backup failed: ") + e.what(), tlError);
            }
            // Without this, nextRun would stay in the past and the job would start again at once.
            schedule.reset(); // the next run follows from this one
            continue;
        }
        // With the run 600 seconds away this wakes after 60 to read the settings again; with 20
        // left it wakes for the run itself.
        if (!WaitUntil(std::min(nextRun, now + SettingsRecheckSeconds))) return;
    }
}

} // namespace kord
