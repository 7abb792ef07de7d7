// The engine-neutral parts: statement texts for traces, the slow-statement hooks, connection strings
// and the value type.
#include "core/database/sql/SqlCommandHelpers.h"
#include "support/SqlFixture.h"

using namespace kord;
using namespace kord::test;

TEST(SqlText, CommandToStringHasOneLinePerParameter) {
    EXPECT_EQ(CommandToString("SELECT 1", {}), "\r\nSELECT 1\r\n");
    const TSqlParams params = {nullptr,        -5, 0.1, "Tür", TSqlBlob{0, 0xAB}, TSqlValue::Secret("pw"),
                               TSqlBlob(40, 1)};
    std::string longBlob;
    for (int i = 0; i < 32; ++i)
        longBlob += "01";
    EXPECT_EQ(CommandToString("UPDATE x", params), "\r\nUPDATE x\r\n"
                                                   "$1 = NULL\r\n"
                                                   "$2 = -5\r\n"
                                                   "$3 = 0.1\r\n"
                                                   "$4 = Tür\r\n"
                                                   "$5 = 0x00AB\r\n"
                                                   "$6 = ********\r\n"
                                                   "$7 = 0x" +
                                                       longBlob + "... (40 bytes)\r\n");
}

TEST(SqlText, SlowStatementsAreTracedPastTheThreshold) {
    TTraceCapture trace;
    TSlowCodeDetectionRecord record;
    SlowCodeDetectionBegin(record, "SELECT \"Quick\"");
    SlowCodeDetectionEnd(record, SlowSQLTimeout);
    SlowCodeDetectionBegin(record, "SELECT \"Slow\"");
    SlowCodeDetectionEnd(record, 0.0);
    const std::string text = trace.Text();
    EXPECT_NE(text.find("Slow SQL statement"), std::string::npos) << text;
    EXPECT_NE(text.find("SELECT \"Slow\""), std::string::npos) << text;
    EXPECT_EQ(text.find("Quick"), std::string::npos) << text;
    EXPECT_DOUBLE_EQ(SlowSQLTimeout * 86400, 0.4);
}

TEST(SqlText, ConnectionStringsNeverShowTheirPassword) {
    const std::pair<const char*, const char*> cases[] = {
        {"postgresql://kord:s3cret@db.example:5432/kord", "postgresql://kord:********@db.example:5432/kord"},
        {"postgres://kord:p%40ss@h/db?sslmode=require&password=two&x=1",
         "postgres://kord:********@h/db?sslmode=require&password=********&x=1"},
        {"postgresql://kord@h/db", "postgresql://kord@h/db"},
        {"postgresql:///db?host=/run/pg", "postgresql:///db?host=/run/pg"},
        {"host=h user=kord password=s3cret dbname=kord", "host=h user=kord password=******** dbname=kord"},
        {"password = 'a b\\' c' host=h", "password = '********' host=h"},
        {"host=h password=a\\ b", "host=h password=********"},
        {"sqlite:/var/lib/kord/main.db", "sqlite:/var/lib/kord/main.db"},
    };
    for (const auto& [text, expected] : cases)
        EXPECT_EQ(RedactConnectionString(text), expected) << text;
}

TEST(SqlText, OpenRefusesUnknownFormsAndHidesPasswordsInErrors) {
    auto errorOf = [](const std::string& connectionString) -> std::string {
        try {
            OpenSqlConnection(connectionString);
        } catch (const ESqlError& e) {
            return e.what();
        }
        return "(no error)";
    };
    EXPECT_NE(errorOf("Server=(local);Database=kord").find("Unknown kind of database connection string"),
              std::string::npos);
    EXPECT_NE(errorOf("sqlite:relative.db").find("absolute path"), std::string::npos);
    EXPECT_NE(errorOf("sqlite:/nonexistent-folder-kord/x/main.db").find("/nonexistent-folder-kord/x/main.db"),
              std::string::npos);

    // Nothing listens on port 1; libpq quotes a malformed password in its message.
    for (const std::string password : {"Hidden-4711", "Hidden%zz4711"}) {
        const std::string error =
            errorOf("postgresql://kord:" + password + "@127.0.0.1:1/kord?connect_timeout=5");
        EXPECT_NE(error.find("Cannot connect"), std::string::npos) << error;
        EXPECT_NE(error.find("********"), std::string::npos) << error;
        EXPECT_EQ(error.find("4711"), std::string::npos) << error;
    }
}

TEST(SqlText, ValuesCompareBitForBitAndReadTheirKindOnly) {
    EXPECT_EQ(TSqlValue(0.0), TSqlValue(0.0));
    EXPECT_NE(TSqlValue(-0.0), TSqlValue(0.0));
    EXPECT_NE(TSqlValue(1), TSqlValue(1.0));
    EXPECT_NE(TSqlValue(""), TSqlValue());
    EXPECT_NE(TSqlValue(TSqlBlob{}), TSqlValue());
    EXPECT_EQ(TSqlValue::Secret("x"), TSqlValue("x"));
    EXPECT_EQ(TSqlValue().AsInt64(), 0);
    EXPECT_EQ(TSqlValue(3).AsDouble(), 3.0);
    EXPECT_THROW(TSqlValue("3").AsInt64(), ESqlError);
    EXPECT_THROW(TSqlValue(1.5).AsInt64(), ESqlError);
}
