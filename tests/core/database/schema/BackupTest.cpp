#include "support/BackupFixture.h"
#include "support/LocalTime.h"

#include "core/database/schema/DatabaseBackup.h"

#include <fstream>

using namespace kord;
using namespace kord::test;

TEST(BackupNames, MainDatabaseAndPartsFollowTheMainName) {
    const std::time_t when = LocalTime(2014, 3, 2, 14, 5, 9);
    EXPECT_EQ(MakeBackupFileName("Tessornet", when), "Tessornet_20140302140509");
    EXPECT_EQ(MakeBackupFileName("Tessornet_03", when), "Tessornet_20140302140509_add_03");
}

TEST(BackupNames, TheFolderMustBeAnAbsoluteExistingPathWithoutControlCharacters) {
    EXPECT_THROW(CheckBackupFolder("relative/folder"), Exception);
    EXPECT_THROW(CheckBackupFolder("/no/such/folder/anywhere"), Exception);
    EXPECT_THROW(CheckBackupFolder(std::filesystem::temp_directory_path() / "x\ny"), Exception);
    EXPECT_NO_THROW(CheckBackupFolder(std::filesystem::temp_directory_path()));
}

using BackupTest = BackupFixture;

// Every database is backed up; one that fails is reported and does not stop the others.
TEST_F(BackupTest, BacksUpEachDatabaseAndReportsEveryFailure) {
    const std::time_t when = LocalTime(2014, 3, 2, 14, 5, 9);
    const std::string part = MakeDatabases("03");
    const std::string missing = MissingPart();
    const std::string main = IsPostgres() ? Schema() : "Tessornet";
    const auto backups = std::filesystem::temp_directory_path() / ("kordbackup-" + std::to_string(getpid()));
    std::filesystem::remove_all(backups);
    std::filesystem::create_directories(backups);

    const TBackupResult result = BackupDatabases(ConnectionString(), {main, missing, part}, backups, when);

    ASSERT_EQ(result.Failures.size(), 1u);
    EXPECT_EQ(result.Failures[0].Database, missing);
    ASSERT_EQ(result.Files.size(), 2u);
    EXPECT_EQ(result.Files[0], backups / MakeBackupFileName(main, when));
    EXPECT_EQ(result.Files[1], backups / MakeBackupFileName(part, when));
    for (const auto& file : result.Files)
        EXPECT_GT(std::filesystem::file_size(file), 0u) << file;
    if (!IsPostgres()) {
        auto copy = OpenSqlConnection("sqlite:" + result.Files[0].string());
        EXPECT_EQ(copy->QueryValue("SELECT \"Name\" FROM \"Door\"").AsText(), "Main entrance");
        auto partCopy = OpenSqlConnection("sqlite:" + result.Files[1].string());
        EXPECT_EQ(partCopy->QueryValue("SELECT \"ObjectId\" FROM \"Event\"").AsInt64(), 7);
    } else {
        std::ifstream dump(result.Files[0], std::ios::binary);
        char magic[5] = {};
        dump.read(magic, 5);
        EXPECT_EQ(std::string(magic, 5), "PGDMP") << "a pg_dump archive";
        OpenAdmin()->Execute("DROP SCHEMA IF EXISTS \"" + part + "\" CASCADE");
    }
    std::filesystem::remove_all(backups);
}
