#pragma once
// A main database with a door and a part "Tessornet_NN" with an event, for the backup tests. In
// PostgreSQL they live in a database of the test's own, the part as a schema of the part's name.
#include "support/EngineFixture.h"

#include <string>

namespace kord::test {

class BackupFixture : public EngineTest {
protected:
    void SetUp() override {
        EngineTest::SetUp();
        if (IsSkipped() || HasFatalFailure()) return;
        Db = OpenSqlConnection(OwnDatabase());
    }

    void TearDown() override {
        Db.reset();
        EngineTest::TearDown();
    }

    // The main database's connection string.
    const std::string& Main() { return OwnDatabase(); }

    // Makes the part "Tessornet_" + number and answers its name.
    std::string MakeDatabases(const std::string& number) {
        Db->Execute("CREATE TABLE \"Door\" (\"ObjectId\" bigint PRIMARY KEY, \"Name\" varchar(255))");
        Db->Execute("INSERT INTO \"Door\" VALUES (1, 'Main entrance')");
        const std::string part = "Tessornet_" + number;
        if (IsPostgres()) {
            Db->Execute("CREATE SCHEMA \"" + part + "\"");
            Db->Execute("CREATE TABLE \"" + part + "\".\"Event\" (\"ObjectId\" bigint PRIMARY KEY)");
            Db->Execute("INSERT INTO \"" + part + "\".\"Event\" VALUES (7)");
            return part;
        }
        auto partConnection = OpenSqlConnection("sqlite:" + (Folder() / (part + ".db")).string());
        partConnection->Execute("CREATE TABLE \"Event\" (\"ObjectId\" bigint PRIMARY KEY)");
        partConnection->Execute("INSERT INTO \"Event\" VALUES (7)");
        return part;
    }

    // A part that does not exist.
    static std::string MissingPart() { return "Tessornet_09"; }

    std::unique_ptr<TSqlConnection> Db;
};

} // namespace kord::test
