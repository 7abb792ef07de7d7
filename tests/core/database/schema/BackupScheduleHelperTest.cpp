/*
 * Checks how a backup job is turned into steps and back, when it runs next, and how its settings
 * survive in the registry. The first tests are pure conversions: database names become numbered
 * steps with commands and file names, and those texts are parsed back to the names. The time tests
 * cover the numeric form of a time of day and the choice of the next run. The fixture tests pass
 * settings from one helper to the next through a shared registry, so a value reaches a later
 * helper only if it was saved.
 */
#include "core/database/schema/BackupScheduleHelper.h"

#include "core/registry/KordRegistry.h"
#include "support/LocalTime.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <unistd.h>

using namespace kord;
using kord::test::LocalTime;
using namespace std::chrono_literals;
namespace fs = std::filesystem;
using Helper = TBackupScheduleHelper;

// Each database gives a check followed by a backup, numbered on from the previous database. The
// number in Tessornet_01 moves into its file name as _add_01, so the two backups don't overwrite
// each other. The final flag is true on all steps but the last. The texts are compared exactly,
// down to the two spaces after Check.
TEST(BackupJobSteps, EveryDatabaseIsCheckedAndBackedUpToItsOwnFile) {
    const auto steps = Helper::MakeJobSteps({"Tessornet", "Tessornet_01"}, "/backup/daily.bak");
    const std::vector<TBackupJobStep> expected{
        {1, "Check  Tessornet database", "Tessornet", "DBCC CHECKDB", true},
        {2, "Backup Tessornet database", "Tessornet",
         "BACKUP DATABASE Tessornet TO DISK='/backup/daily.bak' WITH INIT", true},
        {3, "Check  Tessornet_01 database", "Tessornet_01", "DBCC CHECKDB", true},
        {4, "Backup Tessornet_01 database", "Tessornet_01",
         "BACKUP DATABASE Tessornet_01 TO DISK='/backup/daily.bak_add_01' WITH INIT", false},
    };
    EXPECT_EQ(steps, expected);
}

TEST(BackupJobSteps, BackupCommandsAreReadBack) {
    struct TCase {
        std::string Command;
        bool IsBackup;
        std::string Database, File;
    };
    // The first two commands are generated, so they prove the round trip; the third shows that
    // keywords match in any case. The last two each lack a piece, WITH INIT or the TO DISK part,
    // and are not taken as backups.
    const TCase cases[] = {
        {Helper::MakeBackupScript("Tessornet", "/backup/my daily.bak"), true, "Tessornet",
         "/backup/my daily.bak"},
        {Helper::MakeBackupScript("Tessornet_02", "/backup/d.bak_add_02"), true, "Tessornet_02",
         "/backup/d.bak_add_02"},
        {"backup database Tessornet to disk='/b/x.bak' with init", true, "Tessornet", "/b/x.bak"},
        {"DBCC CHECKDB", false, "", ""},
        {"BACKUP DATABASE Tessornet TO DISK='/b/x.bak'", false, "", ""},
        {"BACKUP DATABASE Tessornet' WITH INIT", false, "", ""},
    };
    for (const auto& c : cases) {
        // Filled beforehand, because a command that isn't a backup must clear both outputs rather
        // than leave old names in them.
        std::string database = "stale", file = "stale";
        EXPECT_EQ(Helper::ExtractDatabaseAndBackupNames(c.Command, database, file), c.IsBackup) << c.Command;
        EXPECT_EQ(database, c.Database) << c.Command;
        EXPECT_EQ(file, c.File) << c.Command;
    }
    EXPECT_EQ(Helper::MakeBackupScript("Tessornet", "/backup/my daily.bak"),
              "BACKUP DATABASE Tessornet TO DISK='[/backup/my daily.bak]' WITH INIT");
}

TEST(BackupJobSteps, FileNamesOfPartsFollowTheMainFileAndAreInverted) {
    EXPECT_EQ(Helper::GetBackupFilename(" /backup/daily.bak ", "Tessornet"), "/backup/daily.bak");
    EXPECT_EQ(Helper::GetBackupFilename("/backup/daily.bak", "Tessornet_03"), "/backup/daily.bak_add_03");
    struct TCase {
        std::string File, Main, Database;
    };
    // Only a final _add_ followed by digits alone marks a part. With no digits, or with 0x, the
    // whole text stays the main name and the database is the plain Tessornet. In the last case the
    // earlier _add_1 is kept, since only the tail is cut.
    const TCase cases[] = {
        {"/backup/daily.bak_add_03", "/backup/daily.bak", "Tessornet_03"},
        {"/backup/daily.bak", "/backup/daily.bak", "Tessornet"},
        {"/backup/daily.bak_add_", "/backup/daily.bak_add_", "Tessornet"},
        {"/backup/daily.bak_add_0x", "/backup/daily.bak_add_0x", "Tessornet"},
        {"/b/x_add_1.bak_add_12", "/b/x_add_1.bak", "Tessornet_12"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(Helper::GetMainBackupName(c.File), c.Main) << c.File;
        EXPECT_EQ(Helper::GetDatabaseName(c.File), c.Database) << c.File;
    }
}

// The time is packed as decimal hours, minutes and seconds: 22 * 10000 + 30 * 100 = 223000. Hours
// below ten lose their leading zero, so 9:05:07 is 90507.
TEST(BackupJobTime, SQLDMOTimeConversions) {
    EXPECT_EQ(Helper::TimeToSQLDMOTime(22h + 30min), 223000);
    EXPECT_EQ(Helper::TimeToSQLDMOTime(9h + 5min + 7s), 90507);
    EXPECT_EQ(Helper::SQLDMOTimeToTime(223000), 22h + 30min);
    EXPECT_EQ(Helper::SQLDMOTimeToTime(90507), 9h + 5min + 7s);
    EXPECT_EQ(Helper::SQLDMOTimeToTime(235959), 23h + 59min + 59s);
    // Hour 25, minute 60, second 60 and a negative number each fall back to two o'clock.
    for (int invalid : {250000, 126000, 120060, -1})
        EXPECT_EQ(Helper::SQLDMOTimeToTime(invalid), 2h) << invalid;
}

TEST(BackupJobTime, NextRunFollowsTheDailySchedule) {
    struct TCase {
        const char* What;
        std::time_t Now;
        std::chrono::seconds Time;
        int Days;
        std::optional<std::time_t> LastRun;
        std::time_t Expected;
    };
    // Without a last run the interval is ignored and the next occurrence strictly after now is
    // taken. Otherwise the days are added to the date of the last run, not to its hour: 10 May
    // plus 3 gives 13 May. If that moment has passed, the old rhythm is dropped: 13 May is gone by
    // noon on 20 May, so the run falls on 21 May, not 22 May.
    const TCase cases[] = {
        {"first run later today", LocalTime(2024, 5, 10, 1, 0), 2h, 1, {}, LocalTime(2024, 5, 10, 2, 0)},
        {"first run tomorrow", LocalTime(2024, 5, 10, 3, 0), 2h, 3, {}, LocalTime(2024, 5, 11, 2, 0)},
        {"exactly at the time", LocalTime(2024, 5, 10, 2, 0), 2h, 1, {}, LocalTime(2024, 5, 11, 2, 0)},
        {"every third day", LocalTime(2024, 5, 10, 2, 5), 2h, 3, LocalTime(2024, 5, 10, 2, 0),
         LocalTime(2024, 5, 13, 2, 0)},
        {"across the month", LocalTime(2024, 5, 31, 23, 0), 22h + 30min, 2, LocalTime(2024, 5, 30, 22, 30),
         LocalTime(2024, 6, 1, 22, 30)},
        {"time moved earlier after the run", LocalTime(2024, 5, 10, 2, 5), 1h, 1,
         LocalTime(2024, 5, 10, 2, 0), LocalTime(2024, 5, 11, 1, 0)},
        {"missed run skipped", LocalTime(2024, 5, 20, 12, 0), 2h, 3, LocalTime(2024, 5, 10, 2, 0),
         LocalTime(2024, 5, 21, 2, 0)},
    };
    for (const auto& c : cases)
        EXPECT_EQ(NextBackupRun(c.Now, c.Time, c.Days, c.LastRun), c.Expected) << c.What;
}

// Gives each test an empty folder with its own registry file. The process id keeps parallel
// processes apart, while tests within one process reuse the path, so it is wiped before and after
// each.
class BackupJobSettings : public ::testing::Test {
protected:
    void SetUp() override {
        FFolder = fs::temp_directory_path() / ("kordbackupjob-" + std::to_string(getpid()));
        fs::remove_all(FFolder);
        fs::create_directories(FFolder);
        FRegistry = std::make_unique<TKordRegistry>(FFolder / "registry.ini");
    }
    void TearDown() override {
        // The registry is destroyed first, while the folder holding its file still exists.
        FRegistry.reset();
        fs::remove_all(FFolder);
    }
    fs::path FFolder;
    std::unique_ptr<TKordRegistry> FRegistry;
};

TEST_F(BackupJobSettings, CreatedJobIsDailyAtTwoAndSavedSettingsAreReadBack) {
    const std::string backupName = (FFolder / "daily.bak").string();
    {
        Helper helper(*FRegistry);
        EXPECT_FALSE(helper.GetBackupJob());
        EXPECT_THROW(helper.CreateBackupJob(), EBackupSchedule) << "no backup name yet";
        helper.SaveSettings(); // no job: nothing is written
        EXPECT_FALSE(fs::exists(FFolder / "registry.ini"));
        helper.SetBackupName(backupName);
        helper.GetDatabaseList() = {"Tessornet"};
        helper.CreateBackupJob();
    }
    {
        // A new helper on the same registry knows only what creating the job stored, here the
        // daily default at two.
        Helper helper(*FRegistry);
        ASSERT_TRUE(helper.GetBackupJob());
        EXPECT_TRUE(helper.GetScheduleRecognized());
        EXPECT_EQ(helper.GetFrequencyDays(), 1);
        EXPECT_EQ(helper.GetBackupTime(), 2h);
        EXPECT_EQ(helper.GetBackupName(), backupName);
        EXPECT_EQ(helper.GetDatabaseList(), std::vector<std::string>{"Tessornet"});
        helper.SetFrequencyDays(7);
        helper.SetBackupTime(22h + 30min);
        helper.GetDatabaseList() = {"Tessornet", "Tessornet_01", "Tessornet_02"};
        helper.SaveSettings();
    }
    // Read straight from the registry to pin the stored form: the packed time and a
    // comma-separated list.
    EXPECT_EQ(FRegistry->GetInteger(BackupJobSubkey, "BackupTime", 0), 223000);
    EXPECT_EQ(FRegistry->GetString(BackupJobSubkey, "Databases", ""), "Tessornet,Tessornet_01,Tessornet_02");
    {
        Helper helper(*FRegistry);
        EXPECT_EQ(helper.GetFrequencyDays(), 7);
        EXPECT_EQ(helper.GetBackupTime(), 22h + 30min);
        // Changed but deliberately not saved, so the final helper must still read 7.
        helper.SetFrequencyDays(2);
        helper.GetDatabaseList() = {"Tessornet", "Tessornet_03"};
        helper.SaveDatabaseListOnly();
    }
    Helper helper(*FRegistry);
    EXPECT_EQ(helper.GetFrequencyDays(), 7) << "the list alone was saved";
    EXPECT_EQ(helper.GetDatabaseList(), (std::vector<std::string>{"Tessornet", "Tessornet_03"}));
    // Two databases with a check and a backup each make four steps.
    EXPECT_EQ(helper.GetJobSteps().size(), 4u);
}

TEST_F(BackupJobSettings, UnusableSettingsAreRefusedOrNotRecognised) {
    Helper helper(*FRegistry);
    EXPECT_THROW(helper.SetBackupName("relative/daily.bak"), EBackupSchedule);
    EXPECT_THROW(helper.SetBackupName((FFolder / "missing" / "daily.bak").string()), EBackupSchedule);
    EXPECT_THROW(helper.SetBackupName((FFolder / "daily\n.bak").string()), EBackupSchedule);
    EXPECT_THROW(helper.SetFrequencyDays(0), EBackupSchedule);
    EXPECT_THROW(helper.SetFrequencyDays(367), EBackupSchedule);

    // Writing to the registry directly gets round the setter's range check. The job still counts
    // as present, but its schedule is reported as not recognised.
    for (int days : {0, 367}) {
        ASSERT_TRUE(FRegistry->SetString(BackupJobSubkey, "BackupName", (FFolder / "daily.bak").string()));
        ASSERT_TRUE(FRegistry->SetInteger(BackupJobSubkey, "FrequencyDays", days));
        Helper reader(*FRegistry);
        EXPECT_TRUE(reader.GetBackupJob());
        EXPECT_FALSE(reader.GetScheduleRecognized()) << days;
    }
}
