#pragma once
// Opens the engine that KORD_TEST_ENGINE names (SQLite when unset): a new SQLite file in a temporary
// folder, or PostgreSQL from KORD_TEST_PG in a schema of its own, dropped at the end. Without
// KORD_TEST_PG the PostgreSQL tests are skipped, except under CI, where they fail.
#include "core/database/SqlConnection.h"
#include "rtl/Trace.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <ostream>
#include <sstream>
#include <string>
#include <unistd.h>

namespace kord {

inline void PrintTo(const TSqlValue& value, std::ostream* out) {
    static const char* kinds[] = {"null", "integer", "double", "text", "blob"};
    *out << kinds[value.Kind()] << " " << value.ToString();
}

namespace test {

inline std::string UniqueSuffix() {
    static int counter = 0;
    return std::to_string(getpid()) + "_" + std::to_string(++counter);
}

class SqlTest : public ::testing::Test {
protected:
    void SetUp() override {
        const char* engine = std::getenv("KORD_TEST_ENGINE");
        FPostgres = engine && std::string(engine) == "postgres";
        if (FPostgres) {
            const char* uri = std::getenv("KORD_TEST_PG");
            if (!uri || !*uri) {
                if (std::getenv("CI"))
                    FAIL() << "KORD_TEST_PG is not set: run the tests under scripts/with-postgres";
                GTEST_SKIP() << "KORD_TEST_PG is not set (scripts/with-postgres sets it)";
            }
            FConnectionString = uri;
            FSchema = "sqltest_" + UniqueSuffix();
            Db = OpenSqlConnection(FConnectionString);
            Db->Execute("CREATE SCHEMA " + TSqlDialect::Quote(FSchema));
            UseSchema(*Db);
        } else {
            FFolder = std::filesystem::temp_directory_path() / ("kordsql_" + UniqueSuffix());
            std::filesystem::create_directories(FFolder);
            FConnectionString = "sqlite:" + (FFolder / "main.db").string();
            Db = OpenSqlConnection(FConnectionString);
        }
    }

    void TearDown() override {
        if (!FSchema.empty() && Db) {
            Db->SetStatementLog({});
            Db->Rollback();
            Db->Execute("DROP SCHEMA " + TSqlDialect::Quote(FSchema) + " CASCADE");
            if (FPartCreated)
                Db->Execute("DROP SCHEMA " + TSqlDialect::Quote(FSchema + "_part") + " CASCADE");
        }
        Db.reset();
        if (!FFolder.empty()) std::filesystem::remove_all(FFolder);
    }

    bool IsPostgres() const { return FPostgres; }
    const std::string& ConnectionString() const { return FConnectionString; }
    const std::filesystem::path& Folder() const { return FFolder; }

    // Another client of the same database.
    std::unique_ptr<TSqlConnection> OpenAnother() {
        auto connection = OpenSqlConnection(FConnectionString);
        if (FPostgres) UseSchema(*connection);
        return connection;
    }

    // A database part of the main connection: a schema in PostgreSQL, an attached file in SQLite.
    std::string MakePart() {
        FPartCreated = true;
        if (FPostgres) {
            const std::string part = FSchema + "_part";
            Db->Execute("CREATE SCHEMA " + TSqlDialect::Quote(part));
            return part;
        }
        Db->Execute("ATTACH DATABASE $1 AS \"part\"", {(FFolder / "part.db").string()});
        return "part";
    }

    std::unique_ptr<TSqlConnection> Db;

private:
    void UseSchema(TSqlConnection& connection) {
        connection.QueryValue("SELECT set_config('search_path', $1, false)", {TSqlDialect::Quote(FSchema)});
    }

    bool FPostgres = false;
    bool FPartCreated = false;
    std::string FConnectionString;
    std::string FSchema;
    std::filesystem::path FFolder;
};

// Sends the trace into a folder of its own for as long as it lives, and reads back what was written.
class TTraceCapture {
public:
    TTraceCapture() : FSubdir("sqltrace_" + UniqueSuffix()) {
        TTracer::GetInstance().SetProgramDataSubdir(FSubdir);
    }
    ~TTraceCapture() {
        TTracer::GetInstance().SetProgramDataSubdir("");
        std::error_code ec;
        std::filesystem::remove_all(ProgramDataFolder() / FSubdir, ec);
    }

    std::string Text() const {
        TTracer::GetInstance().Flush();
        std::string text;
        std::error_code ec;
        for (const auto& entry : std::filesystem::directory_iterator(ProgramDataFolder() / FSubdir, ec)) {
            std::ifstream in(entry.path(), std::ios::binary);
            std::stringstream content;
            content << in.rdbuf();
            text += content.str();
        }
        return text;
    }

private:
    std::string FSubdir;
};

} // namespace test
} // namespace kord
