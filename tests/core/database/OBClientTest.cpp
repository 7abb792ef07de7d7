#include "core/database/OBClient.h"

#include "core/registry/KordRegistry.h"
#include "rtl/MiscServs.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <optional>
#include <pwd.h>
#include <unistd.h>

using namespace kord;

namespace {

// The process's registry file (the test main gives every test process its own) with these lines
// below the key, loaded now.
void SetRegistryLines(const std::string& lines) {
    {
        std::ofstream out(KordRegistry().GetFileName(), std::ios::trunc);
        out << "[" << KordRegistryKey << "]\n" << lines;
    }
    KordRegistry().OpenKordKey();
}

void SetDatabaseServer(const std::string& server) {
    SetRegistryLines("\"DatabaseServer\"=\"" + server + "\"\n");
}

std::string OperatingSystemUser() {
    const passwd* user = getpwuid(geteuid());
    return user ? user->pw_name : "";
}

class DataSourceTest : public ::testing::Test {
protected:
    void SetUp() override {
        if (const char* role = std::getenv("PGUSER")) FSavedRole = role;
        unsetenv("PGUSER");
    }
    void TearDown() override {
        if (FSavedRole) setenv("PGUSER", FSavedRole->c_str(), 1);
        SetRegistryLines("");
    }

private:
    std::optional<std::string> FSavedRole;
};

} // namespace

// This computer alone is the embedded database; this computer with a port or an instance is a server
// there, and stays one.
TEST_F(DataSourceTest, ALocalServerWithAPortStaysThatServer) {
    const std::string host = GetHostName();
    ASSERT_FALSE(host.empty());
    struct Case {
        std::string server, adjusted, final;
    } cases[] = {
        {"", "(local)", "(local)"},
        {host, "(local)", "(local)"},
        {".", "(local)", "(local)"},
        {"127.0.0.1", "(local)", "(local)"},
        {host + ",54331", "(local),54331", host + ",54331"},
        {"127.0.0.1,54331", "(local),54331", "127.0.0.1,54331"},
        {".,54331", "(local),54331", ".,54331"},
        {"(local),54331", "(local),54331", "(local),54331"},
        {host + "\\SQLEXPRESS", "(local)\\SQLEXPRESS", host + "\\SQLEXPRESS"},
        {"db.example,5432", "db.example,5432", "db.example,5432"},
        {"sqlite:/var/lib/kord/Tessornet.db", "sqlite:/var/lib/kord/Tessornet.db",
         "sqlite:/var/lib/kord/Tessornet.db"},
    };
    for (const auto& c : cases) {
        SetDatabaseServer(c.server);
        EXPECT_EQ(TClientAbstract::AdjustLocalServerName(c.server.empty() ? "(local)" : c.server), c.adjusted)
            << c.server;
        EXPECT_EQ(TClientAbstract::GetFinalDataSource(), c.final) << c.server;
    }
    // Which database each names: only "(local)" is the embedded file.
    const std::string role = OperatingSystemUser();
    for (const std::string server : {"127.0.0.1,54331", ".,54331", "(local),54331"}) {
        SetDatabaseServer(server);
        const std::string serverHost = server.starts_with("127") ? "127.0.0.1" : "localhost";
        EXPECT_EQ(TClientAbstract::ConnectionStringForDataSource(TClientAbstract::GetFinalDataSource()),
                  "postgresql://" + role + "@" + serverHost + ":54331/Tessornet")
            << server;
    }
    SetDatabaseServer(host);
    EXPECT_TRUE(TClientAbstract::ConnectionStringForDataSource(TClientAbstract::GetFinalDataSource())
                    .starts_with("sqlite:/"));
}

// The "host,port" form logs on as $PGUSER, else as the operating-system user, and says so in the
// connection string, so that an error names the role it tried.
TEST_F(DataSourceTest, TheHostPortFormNamesItsRole) {
    EXPECT_EQ(TClientAbstract::ConnectionStringForDataSource("db.example,5432"),
              "postgresql://" + OperatingSystemUser() + "@db.example:5432/Tessornet");
    setenv("PGUSER", "kord admin", 1);
    EXPECT_EQ(TClientAbstract::ConnectionStringForDataSource("db.example"),
              "postgresql://kord%20admin@db.example/Tessornet");
    // A URI gives a role of its own, and stays as it is.
    EXPECT_EQ(TClientAbstract::ConnectionStringForDataSource("postgresql://kord@db.example/Tessornet"),
              "postgresql://kord@db.example/Tessornet");
    try {
        TClientAbstract::ConnectionStringForDataSource("db example," + std::string(100000, '1'));
        ADD_FAILURE();
    } catch (const std::exception& e) {
        EXPECT_LT(std::string(e.what()).size(), 200u);
    }
}

// A registry file that the client cannot fully read never leads to the embedded default.
TEST_F(DataSourceTest, RegistryErrorsAboutTheDatabaseStopTheClient) {
    struct Case {
        std::string lines;
        bool refused;
    } cases[] = {
        {"\"DatabaseServer\"=dword:00000005\n", true},
        {"\"DatabaseServer\"=hex:01\n", true},
        {"\"DatabaseServer\"=db.example,5432\n", true},
        {"DatabaseServer=\"db.example,5432\"\n", true},
        {"\"TcpEnabled\"=\"yes\"\n", false},
    };
    for (const auto& c : cases) {
        SetRegistryLines(c.lines);
        if (!c.refused) {
            EXPECT_EQ(TClientAbstract::GetFinalDataSource(), "(local)") << c.lines;
            continue;
        }
        try {
            TClientAbstract::GetFinalDataSource();
            ADD_FAILURE() << c.lines;
        } catch (const EKordRegistry& e) {
            EXPECT_NE(std::string(e.what()).find(KordRegistry().GetFileName().string() + ", line 2: "),
                      std::string::npos)
                << e.what();
        }
    }
}
