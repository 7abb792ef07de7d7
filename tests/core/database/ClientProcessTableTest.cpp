#include "support/TestClient.h"

#include "core/database/ClientProcessHeartbeat.h"
#include "core/database/OBClient.h"
#include "core/database/schema/ClientProcessTable.h"
#include "core/database/sql/ConnectionActivity.h"

#include <algorithm>
#include <chrono>

using namespace kord;
using namespace kord::test;
using namespace std::chrono_literals;

namespace {

using ClientProcessTableTest = StorageTest;

TClientProcessIdentity Identity(const std::string& application, int64_t processId) {
    return {application, "Tessornet_01", "10.0.0.7", "TCP/IP", "tester", processId};
}

std::vector<std::string> LiveApplications(TSqlConnection& connection) {
    std::vector<std::string> names;
    for (const auto& row : TClientProcessTable(connection).ReadLive())
        names.push_back(row.Identity.Application);
    return names;
}

// Moves a row's heartbeat back by the given number of its periods.
void AgeHeartbeat(TSqlConnection& connection, int64_t id, double periods) {
    connection.Execute(
        "UPDATE \"OBClientProcess\" SET \"Heartbeat\" = \"Heartbeat\" - $1 * \"HeartbeatPeriod\" / "
        "86400000.0 WHERE \"ClientProcessId\" = $2",
        {periods, id});
}

} // namespace

// A row is read back as written; a row whose heartbeat is more than three periods old is no longer
// shown and goes at the next purge, a row within them stays; a beat of a purged row says it is gone.
TEST_F(ClientProcessTableTest, RowsLiveWhileTheirHeartbeatIsFresh) {
    TClient client(ConnectionString());
    TSqlConnection& connection = *Connection;
    TClientProcessTable table(connection);
    TClientProcessFigures figures;
    figures.Connections = 3;
    figures.IoOperations = 1234;
    figures.CpuMilliseconds = 5678;
    figures.SinceLastActivity = 60000ms;
    const int64_t desk = table.Register(Identity("Tessor Net", 101), figures, 10s);
    const int64_t service = table.Register(Identity("(Service)", 102), {}, 10s);

    auto rows = table.ReadLive();
    ASSERT_EQ(rows.size(), 2u);
    const auto& first = rows[0].Identity.Application == "Tessor Net" ? rows[0] : rows[1];
    EXPECT_EQ(first.Id, desk);
    EXPECT_EQ(first.Identity.Host, "Tessornet_01");
    EXPECT_EQ(first.Identity.Address, "10.0.0.7");
    EXPECT_EQ(first.Identity.Type, "TCP/IP");
    EXPECT_EQ(first.Identity.User, "tester");
    EXPECT_EQ(first.Identity.ProcessId, 101);
    EXPECT_EQ(first.Figures.Connections, 3);
    EXPECT_EQ(first.Figures.IoOperations, 1234);
    EXPECT_EQ(first.Figures.CpuMilliseconds, 5678);
    // The last activity a minute before the login (both the server's clock).
    EXPECT_NEAR((first.LoginTime - first.LastActivity) * 86400.0, 60.0, 5.0);
    const auto& second = rows[0].Identity.Application == "(Service)" ? rows[0] : rows[1];
    EXPECT_EQ(second.LastActivity, 0.0);

    AgeHeartbeat(connection, desk, 2.5);
    AgeHeartbeat(connection, service, 3.5);
    EXPECT_EQ(LiveApplications(connection), std::vector<std::string>{"Tessor Net"});
    EXPECT_EQ(connection.QueryValue("SELECT count(*) FROM \"OBClientProcess\"").AsInt64(), 2);
    table.PurgeExpired();
    EXPECT_EQ(connection.QueryValue("SELECT count(*) FROM \"OBClientProcess\"").AsInt64(), 1);
    EXPECT_FALSE(table.Beat(service, figures));
    EXPECT_TRUE(table.Beat(desk, figures));
    table.Remove(desk);
    EXPECT_TRUE(table.ReadLive().empty());
}

// A program that names itself has its row while it is connected, with its user and its open
// connections, and takes it away when it disconnects; one without a name has none.
TEST_F(ClientProcessTableTest, AConnectedProgramKeepsItsRowUntilItDisconnects) {
    // Open before the program connects, for the figures it sends to count it.
    TSqlConnection& own = *Connection;
    SetDatabaseApplicationName("Tessor Net");
    LendKeptModelSchema(ConnectionString());
    DatabaseClient().Connect("tester", "secret", ConnectionString());
    SetDatabaseApplicationName("");
    auto rows = TClientProcessTable(own).ReadLive();
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_EQ(rows[0].Identity.Application, "Tessor Net");
    EXPECT_EQ(rows[0].Identity.User, "tester");
    EXPECT_EQ(rows[0].Identity.ProcessId, static_cast<int64_t>(getpid()));
    EXPECT_EQ(rows[0].Identity.Host, TClientProcessHeartbeat::HostName());
    const std::string type = rows[0].Identity.Type;
    if (IsPostgres())
        EXPECT_TRUE(type == "TCP/IP" || type == "Unix socket") << type;
    else
        EXPECT_EQ(type, "Local file");
    // The storage's connection, the heartbeat's and the test's own at least.
    EXPECT_GE(rows[0].Figures.Connections, 3);
    EXPECT_GT(rows[0].Figures.CpuMilliseconds, 0);
    DatabaseClient().Disconnect();
    EXPECT_TRUE(TClientProcessTable(own).ReadLive().empty());

    TClient unnamed(ConnectionString());
    EXPECT_TRUE(TClientProcessTable(own).ReadLive().empty());
}

// The count of open connections follows the connections of the process, and the heartbeat's own
// statements are no activity of the program.
TEST_F(ClientProcessTableTest, TheFiguresFollowTheProcess) {
    const int32_t before = GetOpenSqlConnectionCount();
    {
        auto extra = Open();
        EXPECT_EQ(GetOpenSqlConnectionCount(), before + 1);
        extra->QueryValue("SELECT 1");
        const auto since = GetTimeSinceLastStatement();
        ASSERT_TRUE(since.has_value());
        {
            TQuietStatements quiet;
            std::this_thread::sleep_for(20ms);
            extra->QueryValue("SELECT 1");
        }
        EXPECT_GE(*GetTimeSinceLastStatement(), 20ms);
    }
    EXPECT_EQ(GetOpenSqlConnectionCount(), before);
}
