#pragma once
// A main database with a door and a part with an event, for the backup tests; the part's schema is
// dropped afterwards in PostgreSQL.
#include "support/EngineFixture.h"

#include <string>

namespace kord::test {

class BackupFixture : public EngineTest {
protected:
    void TearDown() override {
        if (!FPart.empty() && IsPostgres())
            OpenAdmin()->Execute("DROP SCHEMA IF EXISTS \"" + FPart + "\" CASCADE");
        EngineTest::TearDown();
    }

    // Makes the part "Tessornet_" + number (beside the test's schema in PostgreSQL) and answers it.
    std::string MakeDatabases(const std::string& number) {
        Connection->Execute("CREATE TABLE \"Door\" (\"ObjectId\" bigint PRIMARY KEY, \"Name\" varchar(255))");
        Connection->Execute("INSERT INTO \"Door\" VALUES (1, 'Main entrance')");
        if (IsPostgres()) {
            FPart = Schema() + "_" + number;
            Connection->Execute("CREATE SCHEMA \"" + FPart + "\"");
            Connection->Execute("CREATE TABLE \"" + FPart + "\".\"Event\" (\"ObjectId\" bigint PRIMARY KEY)");
            Connection->Execute("INSERT INTO \"" + FPart + "\".\"Event\" VALUES (7)");
            return FPart;
        }
        const std::string part = "Tessornet_" + number;
        auto partConnection = OpenSqlConnection("sqlite:" + (Folder() / (part + ".db")).string());
        partConnection->Execute("CREATE TABLE \"Event\" (\"ObjectId\" bigint PRIMARY KEY)");
        partConnection->Execute("INSERT INTO \"Event\" VALUES (7)");
        return part;
    }

    // A part that does not exist.
    std::string MissingPart() const { return IsPostgres() ? Schema() + "_09" : "Tessornet_09"; }

private:
    std::string FPart;
};

} // namespace kord::test
