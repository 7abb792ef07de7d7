#pragma once
// Runs the database backup job on its schedule inside the controller service: a thread that waits for
// the next run, backs up every database of the job to its file and traces the outcome. The settings
// are read again at least once a minute, so an administrator's change takes effect without a restart.
#include <condition_variable>
#include <ctime>
#include <mutex>
#include <optional>
#include <string>
#include <thread>

namespace kord {

class TKordRegistry;
struct TBackupResult;

class TBackupJobRunner {
public:
    TBackupJobRunner(TKordRegistry& registry, std::string connectionString);
    ~TBackupJobRunner(); // stops
    TBackupJobRunner(const TBackupJobRunner&) = delete;
    TBackupJobRunner& operator=(const TBackupJobRunner&) = delete;

    void Start();
    // Wakes the thread and waits for it; a backup under way is ended (its previous file is kept).
    void Stop();

    // Runs the job once now: every database of its list (or the main database when the list is empty).
    // Raises EBackupSchedule when there is no job or its backup name is not usable. Stop ends it.
    TBackupResult RunJob();

private:
    void Execute();
    // False when stopped meanwhile.
    bool WaitUntil(std::time_t time);

    TKordRegistry& FRegistry;
    const std::string FConnectionString;
    std::mutex FLock;
    std::condition_variable FWakeUp;
    bool FStopping = false;
    std::thread FThread;
};

} // namespace kord
