#pragma once
// The database backup job: its steps (per database an integrity check and a backup to a file of its
// own, overwritten each time) and its daily schedule. The job is kept in the registry file's subkey
// "BackupJob" and run by the controller service:
//   BackupName     text   the main database's backup file, an absolute path; the job exists when it is set
//   FrequencyDays  dword  every so many days (1..366)
//   BackupTime     dword  the time of day as hhmmss
//   Databases      text   the database names in step order, joined by ","
// A part's backup file is the main file's name, "_add_" and the part's number: the part Tessornet_03
// goes to /backup/daily.bak_add_03 when the main file is /backup/daily.bak.
#include "rtl/Exception.h"

#include <chrono>
#include <ctime>
#include <optional>
#include <string>
#include <vector>

namespace kord {

class TKordRegistry;

inline constexpr const char* BackupJobName = "Access Control System Database Backup";
inline constexpr const char* BackupJobSubkey = "BackupJob";

class EBackupSchedule : public Exception {
public:
    using Exception::Exception;
};

// One step of the job. Command is a description of what the service does, in the form
// "BACKUP DATABASE D TO DISK='file' WITH INIT" for a backup step and "DBCC CHECKDB" for a check.
struct TBackupJobStep {
    int Id = 0;
    std::string Name;
    std::string Database;
    std::string Command;
    bool GoToNextStep = false; // every step but the last one goes on with the next

    bool operator==(const TBackupJobStep&) const = default;
};

class TBackupScheduleHelper {
public:
    TBackupScheduleHelper(); // on KordRegistry()
    explicit TBackupScheduleHelper(TKordRegistry& registry);

    // The settings are read from the registry on first use of any of these.
    bool GetBackupJob(); // the job exists
    std::vector<std::string>& GetDatabaseList();
    std::string GetBackupName();
    // Raises EBackupSchedule unless name is an absolute file path in an existing folder without
    // control characters.
    void SetBackupName(const std::string& name);
    std::chrono::seconds GetBackupTime(); // time of day
    void SetBackupTime(std::chrono::seconds time);
    int GetFrequencyDays();
    void SetFrequencyDays(int days);
    bool GetScheduleRecognized();
    // The steps for the database list and the backup name.
    std::vector<TBackupJobStep> GetJobSteps();

    // Creates the job, daily at 02:00:00, when there is none; the backup name must be set.
    void CreateBackupJob();
    // When the job exists: writes the database list alone.
    void SaveDatabaseListOnly();
    // When the job exists: writes the backup name, the schedule and the database list.
    void SaveSettings();

    static std::vector<TBackupJobStep> MakeJobSteps(const std::vector<std::string>& databases,
                                                    const std::string& backupName);
    // "BACKUP DATABASE D TO DISK='file' WITH INIT"; a file with a blank is written in square brackets.
    static std::string MakeBackupScript(const std::string& database, const std::string& file);
    // The database and the file of a backup command (brackets around the file removed); false for any
    // other command.
    static bool ExtractDatabaseAndBackupNames(const std::string& command, std::string& database,
                                              std::string& file);
    // The backup file of database: backupName for the main database, backupName + "_add_" + the text after
    // the first "_" for a part; trimmed.
    static std::string GetBackupFilename(const std::string& backupName, const std::string& database);
    // The inverse of GetBackupFilename: "x_add_03" gives "x" and "Tessornet_03", "x" gives "x" and
    // "Tessornet".
    static std::string GetMainBackupName(const std::string& file);
    static std::string GetDatabaseName(const std::string& file);
    // Time of day as hours * 10000 + minutes * 100 + seconds, and back (02:00:00 for a number that is
    // no valid time).
    static int TimeToSQLDMOTime(std::chrono::seconds time);
    static std::chrono::seconds SQLDMOTimeToTime(int value);

private:
    void LoadSettings();
    void WriteString(const char* name, const std::string& value);
    void WriteInteger(const char* name, int value);
    std::string JoinedDatabaseList() const;

    TKordRegistry& FRegistry;
    bool FLoaded = false;
    std::string FBackupName;
    bool FScheduleRecognized = false;
    int FFrequencyDays = 1;
    std::chrono::seconds FBackupTime{2 * 3600};
    std::vector<std::string> FDatabaseList;
};

// The next run of a daily schedule at time (local time of day), every frequencyDays days: lastRun's day
// plus frequencyDays at time when that is still ahead of now; otherwise (no run yet, or a run missed)
// the first time after now.
std::time_t NextBackupRun(std::time_t now, std::chrono::seconds time, int frequencyDays,
                          std::optional<std::time_t> lastRun);

} // namespace kord
