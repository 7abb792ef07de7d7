// Writes into an embedded database that finds no room: the message says so, rather than SQLite's
// "disk I/O error". The full disk is a small memory file system in a mount namespace of the test's own,
// where the system allows one.
#include "core/database/sql/SqliteConnection.h"
#include "support/EngineFixture.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <spawn.h>
#include <string>
#include <sys/statvfs.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

using namespace kord;
using namespace kord::test;

namespace {

// Writes 64 KB rows, each in a transaction of its own, until a write fails; answers its message.
std::string FillUntilFailure(const std::filesystem::path& file) {
    TSqliteConnection connection(file.string());
    connection.Execute("CREATE TABLE \"Event\" (\"Data\" BLOB)");
    for (int i = 0; i < 1000; ++i) {
        try {
            connection.BeginWrite();
            connection.Execute("INSERT INTO \"Event\" VALUES (zeroblob(65536))");
            connection.Commit();
        } catch (const ESqlError& e) {
            connection.Rollback();
            return e.what();
        }
    }
    return "no write failed";
}

// What the first write into a new database says when only `room` bytes are left on the disk of `folder`.
std::string FirstWriteWithRoomLeft(const std::filesystem::path& folder, uint64_t room) {
    struct statvfs disk {};
    if (statvfs(folder.c_str(), &disk) != 0) return "no file system";
    const uint64_t free = static_cast<uint64_t>(disk.f_bavail) * disk.f_frsize;
    if (free > room) {
        std::ofstream pad(folder / "pad", std::ios::binary);
        const std::string block(4096, '\0');
        for (uint64_t written = 0; written + block.size() <= free - room; written += block.size())
            pad << block;
    }
    try {
        TSqliteConnection connection((folder / "Tessornet_01.db").string());
        connection.Execute("CREATE TABLE \"Event\" (\"Data\" BLOB)");
        connection.Execute("INSERT INTO \"Event\" VALUES (zeroblob(65536))");
    } catch (const ESqlError& e) {
        return e.what();
    }
    return "no write failed";
}

} // namespace

TEST(SqliteDiskFullTest, AFullDiskIsReportedAsSuch) {
    if (const char* folder = std::getenv("KORD_TEST_FULL_DISK")) {
        // Inside the namespace, on the small file system.
        // A database that fills the disk, and one begun with 16 KB left, where SQLite's shared-memory
        // file cannot grow and SQLite says "disk I/O error".
        const std::string expected =
            "The disk is full: the database in " + std::string(folder) + " cannot grow";
        const std::string filled = FillUntilFailure(std::filesystem::path(folder) / "Tessornet.db");
        EXPECT_NE(filled.find(expected), std::string::npos) << filled;
        std::filesystem::remove(std::filesystem::path(folder) / "Tessornet.db");
        const std::string begun = FirstWriteWithRoomLeft(folder, 16 * 1024);
        EXPECT_NE(begun.find(expected), std::string::npos) << begun;
        return;
    }
    if (const char* engine = std::getenv("KORD_TEST_ENGINE"); engine && std::string(engine) != "sqlite")
        GTEST_SKIP() << "the embedded engine's files";
    const auto folder = std::filesystem::temp_directory_path() / ("kordfull-" + std::to_string(getpid()));
    std::filesystem::create_directories(folder);
    const std::string self = std::filesystem::read_symlink("/proc/self/exe").string();
    // 77: no tmpfs mounted; 78: the message was wrong; anything else: no namespace to be had.
    const std::string script =
        "mount -t tmpfs -o size=512k tmpfs \"$0\" 2>/dev/null || exit 77; "
        "\"$1\" --gtest_filter=SqliteDiskFullTest.AFullDiskIsReportedAsSuch && exit 0; "
        "exit 78";
    std::vector<std::string> arguments{"unshare", "-rm", "sh", "-c", script, folder.string(), self};
    std::vector<char*> argv;
    for (auto& argument : arguments)
        argv.push_back(argument.data());
    argv.push_back(nullptr);
    setenv("KORD_TEST_FULL_DISK", folder.c_str(), 1);
    pid_t pid = 0;
    const bool started = posix_spawnp(&pid, "unshare", nullptr, nullptr, argv.data(), environ) == 0;
    unsetenv("KORD_TEST_FULL_DISK");
    int status = 0;
    const bool ran = started && waitpid(pid, &status, 0) == pid && WIFEXITED(status);
    std::filesystem::remove_all(folder);
    if (!ran || (WEXITSTATUS(status) != 0 && WEXITSTATUS(status) != 78)) {
        // CI's machines allow one: there a full disk left untested is a failure, not a skip.
        const char* ci = std::getenv("CI");
        if (ci && std::string(ci) == "true")
            FAIL() << "no memory file system in a mount namespace of the test's own (unshare -rm, mount -t "
                      "tmpfs): the full disk went untested";
        GTEST_SKIP() << "no memory file system in a mount namespace of the test's own here";
    }
    EXPECT_EQ(WEXITSTATUS(status), 0) << "the full disk's message was not the system's own (see above)";
}
