#pragma once
// The SQL layer's tests: the engine fixture with a database part at hand, values printed readably, and
// the trace read back.
#include "core/database/sql/SqlConnection.h"
#include "rtl/Trace.h"
#include "support/EngineFixture.h"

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

class SqlTest : public EngineTest {
protected:
    void TearDown() override {
        if (Connection) {
            Connection->SetStatementLog({});
            Connection->Rollback();
        }
        if (!FPart.empty() && IsPostgres())
            WithAdmin([&](TSqlConnection& admin) {
                admin.Execute("DROP SCHEMA IF EXISTS " + QuoteIdentifier(FPart) + " CASCADE");
            });
        EngineTest::TearDown();
    }

    // A database part of the main connection: a schema in PostgreSQL, an attached file in SQLite.
    std::string MakePart() {
        if (IsPostgres()) {
            FPart = Schema() + "_part";
            Connection->Execute("CREATE SCHEMA " + QuoteIdentifier(FPart));
            return FPart;
        }
        FPart = "part";
        Connection->Execute("ATTACH DATABASE $1 AS \"part\"", {(Folder() / "part.db").string()});
        return FPart;
    }

private:
    std::string FPart;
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
