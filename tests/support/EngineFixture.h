#pragma once
// Opens the engine that KORD_TEST_ENGINE names: SQLite in a temporary folder, or PostgreSQL from
// KORD_TEST_PG in a schema of its own that is dropped afterwards (or, when it was the process's kept
// model schema, put back as it was made). Without KORD_TEST_PG the PostgreSQL tests are skipped, except
// under CI, where they fail.
#include "core/database/sql/SqlConnection.h"
#include "support/KeptModelSchema.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <unistd.h>

namespace kord::test {

// The test's own connection, opened when first used: most tests work through clients of their own
// alone, and each connection costs the server a backend start.
class TLazySqlConnection {
public:
    explicit TLazySqlConnection(std::function<std::unique_ptr<TSqlConnection>()> open)
        : FOpen(std::move(open)) {}

    TSqlConnection& operator*() const { return *get(); }
    TSqlConnection* operator->() const { return get(); }
    TSqlConnection* get() const {
        if (!FConnection) FConnection = FOpen();
        return FConnection.get();
    }
    // Whether it was opened (and not closed since): a test that never used it has nothing to undo.
    explicit operator bool() const { return FConnection != nullptr; }
    void reset() { FConnection.reset(); }

private:
    std::function<std::unique_ptr<TSqlConnection>()> FOpen;
    mutable std::unique_ptr<TSqlConnection> FConnection;
};

class EngineTest : public ::testing::Test {
protected:
    void SetUp() override {
        const char* engine = std::getenv("KORD_TEST_ENGINE");
        FEngine = engine ? engine : "sqlite";
        if (FEngine == "postgres") {
            const char* pg = std::getenv("KORD_TEST_PG");
            if (!pg || !*pg) {
                if (std::getenv("CI"))
                    FAIL() << "KORD_TEST_PG is not set: run the tests under scripts/with-postgres";
                GTEST_SKIP() << "KORD_TEST_PG is not set";
            }
            static std::atomic<int> counter{0};
            FSchema = "t" + std::to_string(getpid()) + "_" + std::to_string(counter++);
            // Every connection of the test works in the test's own schema.
            FAdminConnectionString = pg;
            FConnectionString = FAdminConnectionString +
                                (FAdminConnectionString.find('?') == std::string::npos ? "?" : "&") +
                                "options=-csearch_path%3D" + FSchema;
            TKeptModelSchema& kept = TKeptModelSchema::Instance();
            kept.SetCurrentTest(FSchema, FConnectionString, FAdminConnectionString);
            kept.WithAdmin([&](TSqlConnection& admin) {
                admin.Execute("DROP SCHEMA IF EXISTS \"" + FSchema + "\" CASCADE");
                admin.Execute("CREATE SCHEMA \"" + FSchema + "\"");
            });
        } else {
            FFolder = std::filesystem::temp_directory_path() /
                      ("kordtest-" + std::to_string(getpid()) + "-" +
                       ::testing::UnitTest::GetInstance()->current_test_info()->name());
            std::filesystem::remove_all(FFolder);
            std::filesystem::create_directories(FFolder);
            FConnectionString = "sqlite:" + (FFolder / "Tessornet.db").string();
        }
    }

    void TearDown() override {
        Connection.reset();
        TKeptModelSchema::Instance().SetCurrentOwnDatabase({}, {});
        if (!FOwnDatabase.empty())
            TKeptModelSchema::Instance().WithAdmin([&](TSqlConnection& admin) {
                admin.Execute("DROP DATABASE IF EXISTS \"" + FOwnDatabase + "\" WITH (FORCE)");
            });
        if (!FSchema.empty()) TKeptModelSchema::Instance().Release(FSchema);
        if (!FFolder.empty()) std::filesystem::remove_all(FFolder);
    }

    // A further connection to the same database (another client).
    std::unique_ptr<TSqlConnection> Open() { return OpenSqlConnection(FConnectionString); }

    const std::string& ConnectionString() const { return FConnectionString; }
    const std::string& Schema() const { return FSchema; }
    const std::filesystem::path& Folder() const { return FFolder; }
    // Runs administrative statements outside the test's schema (PostgreSQL only).
    std::unique_ptr<TSqlConnection> OpenAdmin() { return OpenSqlConnection(FAdminConnectionString); }
    // The same on the test program's administrative connection, which stays open: no new connection.
    void WithAdmin(const std::function<void(TSqlConnection&)>& fn) {
        TKeptModelSchema::Instance().WithAdmin(fn);
    }

    bool IsPostgres() const { return FEngine == "postgres"; }

    // The connection string of a database that only this test uses, dropped afterwards: in PostgreSQL
    // a database of its own (made on first use), whose schemas can carry the names of the database
    // parts (Tessornet_01, ...) without meeting those of tests running side by side; in SQLite the
    // test's database, whose folder is the test's own.
    const std::string& OwnDatabase() {
        if (!IsPostgres()) return FConnectionString;
        if (FOwnDatabaseString.empty()) {
            static std::atomic<int> counter{0};
            FOwnDatabase = "kp" + std::to_string(getpid()) + "_" + std::to_string(counter++);
            TKeptModelSchema::Instance().WithAdmin(
                [&](TSqlConnection& admin) { admin.Execute("CREATE DATABASE \"" + FOwnDatabase + "\""); });
            const size_t query = FAdminConnectionString.find('?');
            const size_t slash = FAdminConnectionString.rfind('/', query);
            FOwnDatabaseString =
                FAdminConnectionString.substr(0, slash + 1) + FOwnDatabase +
                (query == std::string::npos ? std::string() : FAdminConnectionString.substr(query));
            TKeptModelSchema::Instance().SetCurrentOwnDatabase(FOwnDatabase, FOwnDatabaseString);
        }
        return FOwnDatabaseString;
    }

    TLazySqlConnection Connection{[this] { return Open(); }};

private:
    std::string FEngine;
    std::string FConnectionString;
    std::string FAdminConnectionString;
    std::string FSchema;
    std::string FOwnDatabase;
    std::string FOwnDatabaseString;
    std::filesystem::path FFolder;
};

} // namespace kord::test
