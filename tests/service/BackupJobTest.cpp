/*
 * Runs the scheduled backup job against real databases, on PostgreSQL or SQLite as the fixture
 * provides. The helper stores the job's name and database list in a registry file, and the runner
 * reads them from there, writes one file per database and returns the files made along with the
 * failures. The job is run twice, to see that existing files are replaced by current data.
 */
#include "support/BackupFixture.h"

#include "core/database/schema/BackupScheduleHelper.h"
#include "core/database/schema/DatabaseBackup.h"
#include "core/registry/KordRegistry.h"
#include "service/BackupJobRunner.h"

#include <fcntl.h>
#include <fstream>
#include <spawn.h>
#include <sys/wait.h>

extern char** environ;

using namespace kord;
using namespace kord::test;
namespace fs = std::filesystem;

namespace {

// The exit status of a program started with an argument vector, its output discarded.
int RunQuietly(std::vector<std::string> arguments) {
    // argv points into the strings of the by-value parameter, which must stay unchanged until the
    // spawn. The null pointer ends the list, as the call requires.
    std::vector<char*> argv;
    for (auto& argument : arguments)
        argv.push_back(argument.data());
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
    pid_t pid = 0;
    const int rc = posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    // No child was started, so there is nothing to wait for.
    if (rc != 0) return -1;
    int status = 0;
    waitpid(pid, &status, 0);
    // A child ended by a signal has no exit status and gives -1, which cannot pass for success.
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

std::string FirstBytes(const fs::path& file, size_t count) {
    std::ifstream in(file, std::ios::binary);
    std::string bytes(count, '\0');
    in.read(bytes.data(), static_cast<std::streamsize>(count));
    // A file shorter than asked for yields what it has, without the zero bytes of the buffer.
    return bytes.substr(0, static_cast<size_t>(in.gcount()));
}

} // namespace

using BackupJobTest = BackupFixture;

// The job backs every database of its list up to the file named after the main file, replacing the
// previous backup, and reports a database that cannot be backed up without stopping the others.
TEST_F(BackupJobTest, RunsTheJobIntoItsFiles) {
    const fs::path backups = fs::temp_directory_path() / ("kordbackupjob-run-" + std::to_string(getpid()));
    fs::remove_all(backups);
    fs::create_directories(backups);
    const std::string part = MakeDatabases("01");
    const std::string missing = MissingPart();

    TKordRegistry registry(backups / "registry.ini");
    const std::string backupName = (backups / "daily backup.bak").string();
    {
        TBackupScheduleHelper helper(registry);
        helper.SetBackupName(backupName);
        // The missing database stands in the middle, so the one after it shows that the job goes
        // on past a failure.
        helper.GetDatabaseList() = {"Tessornet", missing, part};
        helper.CreateBackupJob();
    }
    const fs::path mainFile = backupName;
    const fs::path partFile = TBackupScheduleHelper::GetBackupFilename(backupName, part);
    // The first 21 characters are the 16 of "daily backup.bak" and the 5 of "_add_"; what follows
    // depends on the database.
    EXPECT_EQ(partFile.filename().string().substr(0, 21), "daily backup.bak_add_");

    TBackupJobRunner runner(registry, Main());
    TBackupResult result = runner.RunJob();
    ASSERT_EQ(result.Failures.size(), 1u);
    EXPECT_EQ(result.Failures[0].Database, missing);
    // The files come in the order of the list, without the failed one.
    EXPECT_EQ(result.Files, (std::vector<fs::path>{mainFile, partFile}));
    EXPECT_FALSE(fs::exists(TBackupScheduleHelper::GetBackupFilename(backupName, missing)));

    // The next run replaces the files with the current data.
    Db->Execute("UPDATE \"Door\" SET \"Name\" = 'Back door'");
    result = runner.RunJob();
    EXPECT_EQ(result.Files, (std::vector<fs::path>{mainFile, partFile}));
    if (IsPostgres()) {
        for (const auto& file : result.Files) {
            // PGDMP opens an archive in pg_dump's custom format, and pg_restore must also be able
            // to list its contents.
            EXPECT_EQ(FirstBytes(file, 5), "PGDMP") << file;
            EXPECT_EQ(RunQuietly({"pg_restore", "--list", file.string()}), 0) << file;
        }
    } else {
        auto copy = OpenSqlConnection("sqlite:" + mainFile.string());
        // The name was changed after the first run, so finding it proves that the second run
        // replaced the file.
        EXPECT_EQ(copy->QueryValue("SELECT \"Name\" FROM \"Door\"").AsText(), "Back door");
        auto partCopy = OpenSqlConnection("sqlite:" + partFile.string());
        EXPECT_EQ(partCopy->QueryValue("SELECT \"ObjectId\" FROM \"Event\"").AsInt64(), 7);
    }
    // No unfinished file may stay behind, not even for the database that failed.
    for (const auto& entry : fs::directory_iterator(backups))
        EXPECT_EQ(entry.path().string().find(".partial"), std::string::npos) << entry.path();
    fs::remove_all(backups);
}

TEST_F(BackupJobTest, WithoutAJobNothingRuns) {
    const fs::path folder = fs::temp_directory_path() / ("kordbackupjob-none-" + std::to_string(getpid()));
    fs::create_directories(folder);
    TKordRegistry registry(folder / "registry.ini");
    TBackupJobRunner runner(registry, ConnectionString());
    // The registry is empty: having no job is reported as an error, not as a run with no files.
    EXPECT_THROW(runner.RunJob(), EBackupSchedule);
    fs::remove_all(folder);
}
