/*
 * Tests file naming, folder checks, a run over several databases with one failing, a backup under
 * concurrent writes, and a backup stopped partway. The fixture tests back up live databases into a
 * temporary folder and then read the result. A SQLite backup is itself a database and is queried
 * directly, while a PostgreSQL one first goes through pg_restore to become SQL text that can be
 * searched. These tests delete their folder as the last step, after the connections opened on the
 * copies are gone.
 */
#include "support/BackupFixture.h"
#include "support/LocalTime.h"

#include "core/database/schema/DatabaseBackup.h"

#include <atomic>
#include <cstdlib>
#include <fstream>
#include <future>
#include <thread>

using namespace kord;
using namespace kord::test;

TEST(BackupNames, MainDatabaseAndPartsFollowTheMainName) {
    // A fixed local time makes the suffix predictable: year, month, day, hour, minute and second
    // run together, zero-padded, so 2 March 14:05:09 gives 20140302140509.
    const std::time_t when = LocalTime(2014, 3, 2, 14, 5, 9);
    EXPECT_EQ(MakeBackupFileName("Tessornet", when), "Tessornet_20140302140509");
    // The part number moves behind the time, so the files of one run share the prefix
    // Tessornet_20140302140509.
    EXPECT_EQ(MakeBackupFileName("Tessornet_03", when), "Tessornet_20140302140509_add_03");
}

TEST(BackupNames, TheFolderMustBeAnAbsoluteExistingPathWithoutControlCharacters) {
    EXPECT_THROW(CheckBackupFolder("relative/folder"), Exception);
    EXPECT_THROW(CheckBackupFolder("/no/such/folder/anywhere"), Exception);
    EXPECT_THROW(CheckBackupFolder(std::filesystem::temp_directory_path() / "x\ny"), Exception);
    EXPECT_NO_THROW(CheckBackupFolder(std::filesystem::temp_directory_path()));
}

using BackupTest = BackupFixture;

namespace {

// The SQL script that pg_restore makes of an archive.
std::string RestoreScript(const std::filesystem::path& archive) {
    const std::filesystem::path script = archive.string() + ".sql";
    // The quotes keep a path with spaces together as one shell argument.
    const std::string command = "pg_restore --file='" + script.string() + "' '" + archive.string() + "'";
    // A fatal assertion cannot be used in a function that returns a value, so a failed restore is
    // recorded and the function goes on to return what text it finds.
    EXPECT_EQ(std::system(command.c_str()), 0) << command;
    std::ifstream in(script);
    std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    std::filesystem::remove(script);
    return text;
}

std::filesystem::path MakeBackupFolder(const std::string& name) {
    // The process id keeps test processes running side by side out of each other's folders.
    const auto folder = std::filesystem::temp_directory_path() / (name + "-" + std::to_string(getpid()));
    // Removing a folder that does not exist is no error; one left by an earlier process with the
    // same id is emptied this way.
    std::filesystem::remove_all(folder);
    std::filesystem::create_directories(folder);
    return folder;
}

} // namespace

// Every database is backed up, the parts under their exact names; one that fails is reported and does
// not stop the others.
TEST_F(BackupTest, BacksUpEachDatabaseAndReportsEveryFailure) {
    const std::time_t when = LocalTime(2014, 3, 2, 14, 5, 9);
    const std::string part = MakeDatabases("03");
    const std::string missing = MissingPart();
    const auto backups = MakeBackupFolder("kordbackup");

    // The missing database stands between the two good ones, so a file for the last one proves
    // that the run went on after the failure.
    const TBackupResult result = BackupDatabases(Main(), {"Tessornet", missing, part}, backups, when);

    ASSERT_EQ(result.Failures.size(), 1u);
    EXPECT_EQ(result.Failures[0].Database, missing);
    ASSERT_EQ(result.Files.size(), 2u);
    // Files holds the successes alone, in the order asked for: the part was third in the request
    // but is second here.
    EXPECT_EQ(result.Files[0], backups / "Tessornet_20140302140509");
    EXPECT_EQ(result.Files[1], backups / "Tessornet_20140302140509_add_03");
    for (const auto& file : result.Files)
        EXPECT_GT(std::filesystem::file_size(file), 0u) << file;
    if (!IsPostgres()) {
        auto copy = OpenSqlConnection("sqlite:" + result.Files[0].string());
        EXPECT_EQ(copy->QueryValue("SELECT \"Name\" FROM \"Door\"").AsText(), "Main entrance");
        auto partCopy = OpenSqlConnection("sqlite:" + result.Files[1].string());
        EXPECT_EQ(partCopy->QueryValue("SELECT \"ObjectId\" FROM \"Event\"").AsInt64(), 7);
    } else {
        const std::string main = RestoreScript(result.Files[0]);
        EXPECT_NE(main.find("Main entrance"), std::string::npos);
        EXPECT_EQ(main.find("Tessornet_03"), std::string::npos) << "the main dump holds the main schema only";
        const std::string script = RestoreScript(result.Files[1]);
        EXPECT_NE(script.find("\"Tessornet_03\".\"Event\""), std::string::npos) << script;
    }
    std::filesystem::remove_all(backups);
}

// A SQLite database that another client writes all the time is still backed up, with one state of
// its data.
TEST_F(BackupTest, ABackupFinishesWhileAnotherClientWrites) {
    if (IsPostgres()) GTEST_SKIP() << "pg_dump reads one snapshot of its own";
    Db->Execute("CREATE TABLE \"Event\" (\"ObjectId\" integer PRIMARY KEY, \"Text\" varchar(255))");
    // Some 8 MB, several thousand pages.
    Db->Execute("WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 30000) "
                "INSERT INTO \"Event\" SELECT i, $1 FROM n",
                {std::string(250, 'x')});
    // Both variables are shared between this thread and the writer, hence atomic.
    std::atomic<bool> writing{true};
    std::atomic<int> writes{0};
    std::thread writer([&] {
        auto connection = OpenSqlConnection(Main());
        // The ids start well above the 30000 rows already there, so no insert clashes with the
        // primary key.
        for (int id = 100000; writing; ++id) {
            connection->Execute("INSERT INTO \"Event\" VALUES ($1, 'new')", {id});
            ++writes;
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
    });
    const auto backups = MakeBackupFolder("kordbackup-busy");
    // The backup gets a thread of its own so that the wait below can give up after two minutes.
    auto backup = std::async(std::launch::async, [&] {
        return BackupDatabases(Main(), {"Tessornet"}, backups, std::time(nullptr));
    });
    const bool finished = backup.wait_for(std::chrono::seconds(120)) == std::future_status::ready;
    const int writtenMeanwhile = writes;
    // The writer is stopped and joined before the first fatal assertion: leaving the test with a
    // joinable thread would terminate the process. It also lets a backup held up by the writes
    // come to its end, which the future's destructor waits for.
    writing = false;
    writer.join();
    ASSERT_TRUE(finished) << "the backup never finished under the writes";
    const TBackupResult result = backup.get();
    ASSERT_TRUE(result.Succeeded());
    ASSERT_EQ(result.Files.size(), 1u);
    EXPECT_GT(writtenMeanwhile, 0);
    auto copy = OpenSqlConnection("sqlite:" + result.Files[0].string());
    // The copy may hold some of the writer's rows as well, so 30000 is the least to expect.
    EXPECT_GE(copy->QueryValue("SELECT COUNT(*) FROM \"Event\"").AsInt64(), 30000);
    std::filesystem::remove_all(backups);
}

// A stop ends the backup under way: nothing half-written is left and the previous backup stays.
TEST_F(BackupTest, AStoppedBackupKeepsThePreviousFile) {
    const std::string part = MakeDatabases("01");
    const auto backups = MakeBackupFolder("kordbackup-stop");
    const auto file = backups / "daily.bak";
    const auto partFile = backups / "daily.bak_add_01";
    ASSERT_TRUE(BackupDatabasesToFiles(Main(), {{"Tessornet", file}, {part, partFile}}).Succeeded());
    const auto size = std::filesystem::file_size(file);

    // The data now differs from the first backup, so the name read at the end tells which of the
    // two the file holds.
    Db->Execute("UPDATE \"Door\" SET \"Name\" = 'Back door'");
    std::atomic<int> asked{0};
    // The callback answers false the first time it is asked (1 > 1) and true from the second on (2
    // > 1), so the stop comes after one go-ahead. The targets are the files of the first backup,
    // which an unfinished run must not replace.
    const TBackupResult result =
        BackupDatabasesToFiles(Main(), {{"Tessornet", file}, {part, partFile}}, [&] { return ++asked > 1; });
    EXPECT_TRUE(result.Stopped);
    EXPECT_FALSE(result.Succeeded());
    EXPECT_TRUE(result.Files.empty());
    EXPECT_TRUE(result.Failures.empty()) << "a stop is no failure";
    EXPECT_EQ(std::filesystem::file_size(file), size);
    for (const auto& entry : std::filesystem::directory_iterator(backups))
        EXPECT_EQ(entry.path().string().find(".partial"), std::string::npos) << entry.path();
    if (!IsPostgres()) {
        auto copy = OpenSqlConnection("sqlite:" + file.string());
        EXPECT_EQ(copy->QueryValue("SELECT \"Name\" FROM \"Door\"").AsText(), "Main entrance");
    }
    std::filesystem::remove_all(backups);
}
