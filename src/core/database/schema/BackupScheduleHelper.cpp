/*
 * Keeps the settings of the database backup job in the registry, builds the job's SQL steps from
 * them and works out when it runs next. The settings are read once, on first access; setters check
 * and change only the copy in memory, and CreateBackupJob, SaveSettings or SaveDatabaseListOnly
 * writes it back. The job counts as existing when its backup name is not empty. The naming, script
 * and time helpers convert both ways between settings, file names, commands and numbers, so each
 * pair must change together.
 */
#include "core/database/schema/BackupScheduleHelper.h"

#include "core/database/schema/DatabaseBackup.h"
#include "core/database/schema/Metadata.h"
#include "core/registry/KordRegistry.h"
#include "rtl/StringUtils.h"

#include <algorithm>
#include <cctype>
#include <cstring>
#include <string_view>

namespace kord {

namespace {

constexpr const char* BackupCommandStart = "BACKUP DATABASE ";
constexpr const char* BackupCommandDisk = " TO DISK='";
constexpr const char* BackupCommandEnd = "' WITH INIT";
constexpr const char* CheckCommand = "DBCC CHECKDB";
constexpr const char* AddSuffix = "_add_";
constexpr int DefaultSQLDMOTime = 20000; // 02:00:00
constexpr int MinFrequencyDays = 1;
constexpr int MaxFrequencyDays = 366;

char Upper(char c) {
    // toupper is undefined for negative values, which a plain char above 127 may have, hence the
    // cast.
    return static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
}

// Position of what in text from position from, letter case ignored; npos when missing.
size_t FindNoCase(std::string_view text, std::string_view what, size_t from = 0) {
    // Capping from at the text's length keeps the start iterator inside the text.
    auto it = std::search(text.begin() + static_cast<std::ptrdiff_t>(std::min(from, text.size())), text.end(),
                          what.begin(), what.end(), [](char a, char b) { return Upper(a) == Upper(b); });
    return it == text.end() ? std::string_view::npos : static_cast<size_t>(it - text.begin());
}

bool StartsWithNoCase(std::string_view text, std::string_view prefix) {
    return text.size() >= prefix.size() && FindNoCase(text.substr(0, prefix.size()), prefix) == 0;
}

bool EndsWithNoCase(std::string_view text, std::string_view suffix) {
    return text.size() >= suffix.size() && FindNoCase(text.substr(text.size() - suffix.size()), suffix) == 0;
}

// The digits after the last "_add_" when the name ends in "_add_" and digits only, else npos.
size_t AddSuffixPosition(std::string_view file) {
    // The result is where "_add_" itself starts, so callers add its length to reach the digits:
    // "nightly_add_2" gives 7, "nightly_add_x" gives npos. Letter case matters here.
    const auto position = file.rfind(AddSuffix);
    if (position == std::string_view::npos) return position;
    const auto digits = file.substr(position + std::strlen(AddSuffix));
    if (digits.empty() ||
        !std::all_of(digits.begin(), digits.end(), [](char c) { return c >= '0' && c <= '9'; }))
        return std::string_view::npos;
    return position;
}

} // namespace

TBackupScheduleHelper::TBackupScheduleHelper() : FRegistry(KordRegistry()) {}

TBackupScheduleHelper::TBackupScheduleHelper(TKordRegistry& registry) : FRegistry(registry) {}

void TBackupScheduleHelper::LoadSettings() {
    // One read per helper: changes made to the registry elsewhere afterwards are not seen by this
    // instance.
    if (FLoaded) return;
    FLoaded = true;
    FBackupName = FRegistry.GetString(BackupJobSubkey, "BackupName", "");
    FDatabaseList.clear();
    const std::string databases = FRegistry.GetString(BackupJobSubkey, "Databases", "");
    // The <= lets the part after the last comma be taken too. Blank parts are dropped, so "A, ,B"
    // gives A and B, and an empty text gives no names.
    for (size_t start = 0; start <= databases.size();) {
        auto end = databases.find(',', start);
        if (end == std::string::npos) end = databases.size();
        if (std::string name(StrTrim(std::string_view(databases).substr(start, end - start))); !name.empty())
            FDatabaseList.push_back(name);
        start = end + 1;
    }
    // A missing value reads as 0, which is below the minimum and leaves the schedule unrecognized.
    const int frequencyDays = FRegistry.GetInteger(BackupJobSubkey, "FrequencyDays", 0);
    FScheduleRecognized =
        !FBackupName.empty() && frequencyDays >= MinFrequencyDays && frequencyDays <= MaxFrequencyDays;
    // Otherwise the frequency and time keep the values they had before loading.
    if (FScheduleRecognized) {
        FFrequencyDays = frequencyDays;
        FBackupTime =
            SQLDMOTimeToTime(FRegistry.GetInteger(BackupJobSubkey, "BackupTime", DefaultSQLDMOTime));
    }
}

bool TBackupScheduleHelper::GetBackupJob() {
    LoadSettings();
    // This looks at the name in memory, so it turns true after SetBackupName even before anything
    // is written.
    return !FBackupName.empty();
}

std::vector<std::string>& TBackupScheduleHelper::GetDatabaseList() {
    LoadSettings();
    // Callers get the list itself and may edit it; the registry sees the change only after a save.
    return FDatabaseList;
}

std::string TBackupScheduleHelper::GetBackupName() {
    LoadSettings();
    return FBackupName;
}

void TBackupScheduleHelper::SetBackupName(const std::string& name) {
    LoadSettings();
    try {
        // The check comes before the assignment, so a refused name leaves the old one in place.
        // Its error is raised again as EBackupSchedule, the type the other setters use.
        CheckBackupFile(std::string(StrTrim(name)));
    } catch (const Exception& e) {
        throw EBackupSchedule(e.what());
    }
    FBackupName = StrTrim(name);
}

std::chrono::seconds TBackupScheduleHelper::GetBackupTime() {
    LoadSettings();
    return FBackupTime;
}

void TBackupScheduleHelper::SetBackupTime(std::chrono::seconds time) {
    LoadSettings();
    // The last time accepted is 23:59:59; 24:00:00 would not fit the stored hour range of 0 to 23.
    if (time.count() < 0 || time.count() >= 24 * 3600)
        throw EBackupSchedule("The backup time is no time of day");
    FBackupTime = time;
}

int TBackupScheduleHelper::GetFrequencyDays() {
    LoadSettings();
    return FFrequencyDays;
}

void TBackupScheduleHelper::SetFrequencyDays(int days) {
    LoadSettings();
    if (days < MinFrequencyDays || days > MaxFrequencyDays)
        throw EBackupSchedule("The backup frequency must be from 1 to 366 days");
    FFrequencyDays = days;
}

bool TBackupScheduleHelper::GetScheduleRecognized() {
    LoadSettings();
    return FScheduleRecognized;
}

std::vector<TBackupJobStep> TBackupScheduleHelper::GetJobSteps() {
    LoadSettings();
    return MakeJobSteps(FDatabaseList, FBackupName);
}

void TBackupScheduleHelper::WriteString(const char* name, const std::string& value) {
    // Settings are written one at a time, so an error here leaves those written earlier in place.
    if (!FRegistry.SetString(BackupJobSubkey, name, value))
        throw EBackupSchedule(std::string("Cannot write the backup job's setting ") + name);
}

void TBackupScheduleHelper::WriteInteger(const char* name, int value) {
    if (!FRegistry.SetInteger(BackupJobSubkey, name, value))
        throw EBackupSchedule(std::string("Cannot write the backup job's setting ") + name);
}

std::string TBackupScheduleHelper::JoinedDatabaseList() const {
    std::string joined;
    // LoadSettings splits at commas, so a name containing one would come back as two.
    for (const auto& name : FDatabaseList)
        joined += (joined.empty() ? "" : ",") + name;
    return joined;
}

void TBackupScheduleHelper::CreateBackupJob() {
    LoadSettings();
    // Asks the registry and not GetBackupJob, which is already true once SetBackupName has been
    // called. An existing job is left as it is.
    if (!FRegistry.GetString(BackupJobSubkey, "BackupName", "").empty()) return;
    if (FBackupName.empty()) throw EBackupSchedule("The backup job needs the backup file name");
    // A new job starts daily at 02:00, replacing any frequency or time set before. Another
    // schedule has to be set after this call and stored with SaveSettings.
    FFrequencyDays = 1;
    FBackupTime = SQLDMOTimeToTime(DefaultSQLDMOTime);
    WriteInteger("FrequencyDays", FFrequencyDays);
    WriteInteger("BackupTime", DefaultSQLDMOTime);
    WriteString("Databases", JoinedDatabaseList());
    // Last: the job exists from the moment its backup name is there.
    WriteString("BackupName", FBackupName);
    FScheduleRecognized = true;
}

void TBackupScheduleHelper::SaveDatabaseListOnly() {
    if (!GetBackupJob()) return;
    WriteString("Databases", JoinedDatabaseList());
}

void TBackupScheduleHelper::SaveSettings() {
    // Without a backup name nothing is written and no error is raised.
    if (!GetBackupJob()) return;
    WriteInteger("FrequencyDays", FFrequencyDays);
    WriteInteger("BackupTime", TimeToSQLDMOTime(FBackupTime));
    WriteString("Databases", JoinedDatabaseList());
    WriteString("BackupName", FBackupName);
    // The stored schedule now comes from the values held here, so one that was unrecognized at
    // loading is replaced.
    FScheduleRecognized = true;
}

std::vector<TBackupJobStep> TBackupScheduleHelper::MakeJobSteps(const std::vector<std::string>& databases,
                                                                const std::string& backupName) {
    std::vector<TBackupJobStep> steps;
    const int count = static_cast<int>(databases.size());
    for (int c = 0; c < count; ++c) {
        const std::string& database = databases[static_cast<size_t>(c)];
        // Each database gets two steps, the check before its backup. Two databases give steps 1 to
        // 4, and the closing flag is true for all but step 4, the last backup.
        steps.push_back({2 * c + 1, "Check  " + database + " database", database, CheckCommand, true});
        steps.push_back({2 * c + 2, "Backup " + database + " database", database,
                         MakeBackupScript(database, GetBackupFilename(backupName, database)), c + 1 < count});
    }
    return steps;
}

std::string TBackupScheduleHelper::MakeBackupScript(const std::string& database, const std::string& file) {
    // A file name with a blank is put in brackets inside the quotes, as in DISK='[my file]'.
    // ExtractDatabaseAndBackupNames takes them off again.
    const std::string disk = file.find(' ') == std::string::npos ? file : "[" + file + "]";
    return BackupCommandStart + database + BackupCommandDisk + disk + BackupCommandEnd;
}

bool TBackupScheduleHelper::ExtractDatabaseAndBackupNames(const std::string& command, std::string& database,
                                                          std::string& file) {
    // Cleared first, so both are empty whenever false is returned.
    database.clear();
    file.clear();
    const std::string_view start = BackupCommandStart, disk = BackupCommandDisk, end = BackupCommandEnd;
    if (command.size() < start.size() + end.size() || !StartsWithNoCase(command, start) ||
        !EndsWithNoCase(command, end))
        return false;
    // fileEnd is where the closing "' WITH INIT" begins, and the file name lies between the disk
    // part and it.
    const size_t fileEnd = command.size() - end.size();
    const size_t diskPosition = FindNoCase(command, disk, start.size());
    // The second test refuses a command whose single quote would serve both parts: in "BACKUP
    // DATABASE x TO DISK=' WITH INIT" the disk part ends one character past fileEnd.
    if (diskPosition == std::string::npos || diskPosition + disk.size() > fileEnd) return false;
    database = command.substr(start.size(), diskPosition - start.size());
    file = command.substr(diskPosition + disk.size(), fileEnd - diskPosition - disk.size());
    if (file.size() >= 2 && file.front() == '[' && file.back() == ']') file = file.substr(1, file.size() - 2);
    return true;
}

std::string TBackupScheduleHelper::GetBackupFilename(const std::string& backupName,
                                                     const std::string& database) {
    // What follows the first underscore tells the database's file apart: with "nightly", Main_2
    // gives "nightly_add_2", and a name without an underscore gives plain "nightly". Only digits
    // there can be read back by GetMainBackupName and GetDatabaseName.
    const auto underscore = database.find('_');
    if (underscore == std::string::npos) return std::string(StrTrim(backupName));
    return std::string(StrTrim(backupName + AddSuffix + database.substr(underscore + 1)));
}

std::string TBackupScheduleHelper::GetMainBackupName(const std::string& file) {
    const auto position = AddSuffixPosition(file);
    // "nightly_add_2" gives "nightly"; a name without the suffix and digits comes back whole.
    return position == std::string::npos ? file : file.substr(0, position);
}

std::string TBackupScheduleHelper::GetDatabaseName(const std::string& file) {
    const auto position = AddSuffixPosition(file);
    // A file without the suffix belongs to the main database; with it, the digits follow the main
    // name and an underscore.
    if (position == std::string::npos) return MainDatabaseName;
    return std::string(MainDatabaseName) + "_" + file.substr(position + std::strlen(AddSuffix));
}

int TBackupScheduleHelper::TimeToSQLDMOTime(std::chrono::seconds time) {
    const auto total = time.count();
    // The digits read as hours, minutes, seconds: 05:07:09 is 18429 seconds and gives 50709.
    return static_cast<int>(total / 3600 * 10000 + total / 60 % 60 * 100 + total % 60);
}

std::chrono::seconds TBackupScheduleHelper::SQLDMOTimeToTime(int value) {
    const int hours = value / 10000, minutes = value / 100 % 100, seconds = value % 100;
    // Each part is checked by itself, since the number can hold impossible times: 2460 has 60
    // seconds. Such values fall back to the default's full hour, 02:00, which is 7200 seconds.
    if (value < 0 || hours > 23 || minutes > 59 || seconds > 59)
        return std::chrono::seconds(DefaultSQLDMOTime / 10000 * 3600);
    return std::chrono::seconds(hours * 3600 + minutes * 60 + seconds);
}

namespace {

// The local time on the day of day at the given time of day, days later.
std::time_t AtTimeOfDay(std::time_t day, std::chrono::seconds time, int days) {
    std::tm local{};
    localtime_r(&day, &local);
    // The day may run past the month's end; mktime carries it over, so January 31 plus 1 becomes
    // February 1.
    local.tm_mday += days;
    const auto total = time.count();
    local.tm_hour = static_cast<int>(total / 3600);
    local.tm_min = static_cast<int>(total / 60 % 60);
    local.tm_sec = static_cast<int>(total % 60);
    // Makes mktime find out whether daylight saving applies on the target day. Keeping the
    // starting day's flag would shift the run by an hour across a change of clocks.
    local.tm_isdst = -1;
    return std::mktime(&local);
}

} // namespace

std::time_t NextBackupRun(std::time_t now, std::chrono::seconds time, int frequencyDays,
                          std::optional<std::time_t> lastRun) {
    if (lastRun) {
        // Counts from the calendar day of the last run and sets the time anew, so a run that
        // started late does not delay the following ones.
        const std::time_t next = AtTimeOfDay(*lastRun, time, frequencyDays);
        if (next > now) return next;
    }
    // Reached without a last run or when the due time has passed. A weekly 02:00 job last run on
    // Monday and found overdue on Tuesday of the next week at 10:00 runs on Wednesday at 02:00,
    // not a week later. A time equal to now does not count, so the result lies in the future.
    for (int days = 0;; ++days) {
        const std::time_t next = AtTimeOfDay(now, time, days);
        if (next > now) return next;
    }
}

} // namespace kord
