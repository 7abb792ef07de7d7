// The controller service as a process: what it prints, where it refuses to start, and that it never
// opens another database than the one its settings name.
#include "core/database/sql/SqlConnection.h"
#include "core/registry/KordRegistry.h"
#include "rtl/MiscServs.h"
#include "rtl/SoftwareVersion.h"
#include "service/ServiceWorkstation.h"
#include "support/LoopbackPort.h"
#include "support/WaitFor.h"

#include <gtest/gtest.h>

#include <csignal>
#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <map>
#include <netinet/in.h>
#include <pwd.h>
#include <sstream>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

using namespace kord;
using kord::test::FreeLoopbackPort;
using kord::test::LoopbackPortAnswers;
using kord::test::WaitFor;
namespace fs = std::filesystem;

namespace {

const std::string Key = std::string("[") + KordRegistryKey + "]\n";
// A running service's hardware library takes a free UDP port: tests run side by side.
std::string UdpPortLine() {
    char line[64];
    std::snprintf(line, sizeof line, "\"QhxUdpPort\"=dword:%08x\n", kord::test::FreeLoopbackUdpPort());
    return line;
}

std::string ReadText(const fs::path& file) {
    std::ifstream in(file);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

std::size_t Occurrences(const std::string& text, const std::string& what) {
    std::size_t n = 0;
    for (auto at = text.find(what); at != std::string::npos; at = text.find(what, at + 1))
        ++n;
    return n;
}

mode_t ModeOf(const fs::path& file) {
    struct stat st {};
    return stat(file.c_str(), &st) == 0 ? (st.st_mode & 07777) : 0;
}

struct TRun {
    int Status = -1; // the exit status; 128 + the signal when killed
    std::string Out, Err;
};

class KordServiceTest : public ::testing::Test {
protected:
    void SetUp() override {
        char pattern[] = "/tmp/kordservice.XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        Root = pattern;
        Data = Root / "data";
        Registry = Root / "registry.ini";
    }
    void TearDown() override {
        if (Child > 0) {
            kill(Child, SIGKILL);
            waitpid(Child, nullptr, 0);
        }
        if (!HasFailure()) fs::remove_all(Root);
    }

    void WriteRegistry(const std::string& text, mode_t mode = 0644) {
        {
            std::ofstream out(Registry, std::ios::trunc);
            out << text;
        }
        ASSERT_EQ(chmod(Registry.c_str(), mode), 0);
    }

    // Starts KordService with the arguments, its settings and data in this test's folder and input
    // on its standard input.
    void Start(const std::vector<std::string>& args, const std::string& input = "") {
        { std::ofstream(Root / "stdin") << input; }
        Child = fork();
        ASSERT_GE(Child, 0);
        if (Child == 0) {
            setenv("KORD_DATA_DIR", Data.c_str(), 1);
            setenv("KORD_REGISTRY", Registry.c_str(), 1);
            setenv("LC_ALL", "C.UTF-8", 1);
            const int in = open((Root / "stdin").c_str(), O_RDONLY);
            const int out = open((Root / "stdout").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
            const int err = open((Root / "stderr").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
            if (in < 0 || out < 0 || err < 0) _exit(126);
            dup2(in, 0);
            dup2(out, 1);
            dup2(err, 2);
            std::vector<char*> argv{const_cast<char*>(KORD_SERVICE_PROGRAM)};
            for (const auto& arg : args)
                argv.push_back(const_cast<char*>(arg.c_str()));
            argv.push_back(nullptr);
            execv(KORD_SERVICE_PROGRAM, argv.data());
            _exit(127);
        }
    }

    TRun Wait() {
        TRun run;
        int status = 0;
        // A service that does not end is killed, so the test fails instead of hanging.
        if (!WaitFor([&] { return waitpid(Child, &status, WNOHANG) == Child; }, std::chrono::seconds(120))) {
            kill(Child, SIGKILL);
            waitpid(Child, &status, 0);
        }
        Child = -1;
        run.Status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
        run.Out = ReadText(Root / "stdout");
        run.Err = ReadText(Root / "stderr");
        return run;
    }

    TRun Run(const std::vector<std::string>& args, const std::string& input = "") {
        Start(args, input);
        return Wait();
    }

    std::string Output() const { return ReadText(Root / "stdout"); }

    fs::path Root, Data, Registry;
    pid_t Child = -1;
};

std::string OperatingSystemUser() {
    const passwd* user = getpwuid(geteuid());
    return user ? user->pw_name : "";
}

} // namespace

TEST_F(KordServiceTest, HelpSaysWhatItDoesAndItsOptions) {
    auto help = Run({"--help"});
    EXPECT_EQ(help.Status, 0);
    for (const char* what : {"controller service", "--prepare", "--reset-service-account", "KORD_REGISTRY",
                             "KORD_DATA_DIR", "service-credentials", "admin-password", "DatabaseServer"})
        EXPECT_NE(help.Out.find(what), std::string::npos) << what << "\n" << help.Out;
    EXPECT_NE(help.Out.find(SoftwareVersionText), std::string::npos);
    EXPECT_FALSE(fs::exists(Data)) << "help touches nothing";

    auto version = Run({"--version"});
    EXPECT_EQ(version.Status, 0);
    EXPECT_EQ(version.Out, std::string("KordService ") + SoftwareVersionText + "\n");

    auto wrong = Run({"--frobnicate"});
    EXPECT_EQ(wrong.Status, 2);
    EXPECT_EQ(wrong.Err, "KordService: unknown option --frobnicate (KordService --help lists them)\n");
}

// A new embedded database is created with the accounts' files readable by their owner alone; a second
// start finds it ready; the running service says so and stops cleanly.
TEST_F(KordServiceTest, PreparesRunsAndStops) {
    auto prepared = Run({"--prepare"});
    ASSERT_EQ(prepared.Status, 0) << prepared.Err;
    const auto database = Data / "Tessornet.db";
    EXPECT_GT(fs::file_size(database), 0u);
    EXPECT_EQ(ModeOf(Data / "service-credentials"), 0600);
    EXPECT_EQ(ModeOf(Data / "Tessornet.admin-password"), 0600);
    EXPECT_EQ(ModeOf(database), 0640);
    EXPECT_NE(prepared.Err.find("A new database was created"), std::string::npos) << prepared.Err;
    const auto adminPassword = ReadText(Data / "Tessornet.admin-password");

    auto again = Run({"--prepare"});
    ASSERT_EQ(again.Status, 0) << again.Err;
    EXPECT_EQ(again.Err, "");
    EXPECT_EQ(again.Out, "KordService: the database is ready (sqlite:" + database.string() + ")\n");
    EXPECT_EQ(ReadText(Data / "Tessornet.admin-password"), adminPassword);
    // The model's root was created and recorded in the new database.
    EXPECT_EQ(OpenSqlConnection("sqlite:" + database.string())
                  ->QueryValue("SELECT COUNT(*) FROM \"RootObjectId\"")
                  .AsInt64(),
              1);

    WriteRegistry(Key + UdpPortLine());
    Start({});
    const std::string running =
        "KordService " + std::string(SoftwareVersionText) + ": running on sqlite:" + database.string();
    ASSERT_TRUE(WaitFor([&] { return Output().find("Ctrl+C stops it\n") != std::string::npos; },
                        std::chrono::seconds(60)))
        << Output() << ReadText(Root / "stderr");
    EXPECT_EQ(Output().find(running), 0u) << Output();
    kill(Child, SIGTERM);
    auto stopped = Wait();
    EXPECT_EQ(stopped.Status, 0);
    EXPECT_EQ(stopped.Err, "");
    EXPECT_NE(stopped.Out.find("Ctrl+C stops it\nKordService: stopped\n"), std::string::npos) << stopped.Out;
}

// With the web service switched on the service listens where the registry file says, and stopping it
// ends the web service's workers, which wait for connections that never come; a local program holding a
// connection to the service's socket open without a word keeps it neither from answering nor from
// stopping.
TEST_F(KordServiceTest, RunsTheWebServiceWhenSwitchedOnAndStopsIt) {
    const int port = FreeLoopbackPort();
    WriteRegistry(Key + UdpPortLine() +
                  "\"WebServiceEnabled\"=dword:00000001\n\"WebServiceAddress\"=\"127.0.0.1:" +
                  std::to_string(port) + "\"\n");
    Start({});
    ASSERT_TRUE(WaitFor([&] { return Output().find("Ctrl+C stops it\n") != std::string::npos; },
                        std::chrono::seconds(60)))
        << Output() << ReadText(Root / "stderr");
    EXPECT_TRUE(LoopbackPortAnswers(port));
    const int idle = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(static_cast<uint16_t>(port));
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ASSERT_EQ(connect(idle, reinterpret_cast<sockaddr*>(&address), sizeof(address)), 0);
    const auto stopping = std::chrono::steady_clock::now();
    kill(Child, SIGTERM);
    auto stopped = Wait();
    // About a second on a quiet machine; far less than the idle connection's life, which goes on.
    EXPECT_LT(std::chrono::steady_clock::now() - stopping, std::chrono::seconds(15));
    close(idle);
    EXPECT_EQ(stopped.Status, 0);
    EXPECT_NE(stopped.Out.find("KordService: stopped\n"), std::string::npos) << stopped.Out;
    EXPECT_FALSE(LoopbackPortAnswers(port));
}

// The watchdog ends a service whose main thread stops beating (a test hook silences it) with a non-zero
// status; one that beats keeps running past many timeouts. The timeout (2 s) leaves a loaded machine
// room to finish starting the service's other parts after the watchdog.
TEST_F(KordServiceTest, AServiceWhoseHeartStopsBeatingExitsNonZero) {
    WriteRegistry(Key + UdpPortLine() + "\"WatchDogTimeout\"=dword:000007d0\n");
    ASSERT_EQ(Run({"--prepare"}).Status, 0);
    {
        // The watchdog guards a service that drives an enabled device.
        kord::test::TServiceWorkstation workstation("sqlite:" + (Data / "Tessornet.db").string(),
                                                    Data / "Tessornet.admin-password");
        workstation.InTransaction(
            [&] { ASSERT_NE(workstation.AddCorra("Tessornet_01", "4B0000003401"), nullptr); });
    }
    setenv("KORD_SERVICE_TEST_SILENT_HEART", "1", 1);
    Start({});
    unsetenv("KORD_SERVICE_TEST_SILENT_HEART");
    auto silent = Wait();
    // The watchdog's own status, not an error's.
    EXPECT_EQ(silent.Status, 3) << silent.Out << silent.Err;
    EXPECT_NE(silent.Out.find("Ctrl+C stops it"), std::string::npos) << silent.Out << silent.Err;
}

// A service that cannot drive the hardware does not run on without it: a UDP port another program holds
// and settings of the hardware library it cannot use stop it with the cause on its standard error.
TEST_F(KordServiceTest, AServiceThatCannotDriveTheHardwareStopsWithTheCause) {
    ASSERT_EQ(Run({"--prepare"}).Status, 0);
    const int port = kord::test::FreeLoopbackUdpPort();
    // Held as the library binds it: on every address.
    const int holder = socket(AF_INET, SOCK_DGRAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(static_cast<uint16_t>(port));
    ASSERT_EQ(bind(holder, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    char portLine[64];
    std::snprintf(portLine, sizeof portLine, "\"QhxUdpPort\"=dword:%08x\n", port);
    const struct {
        std::string Settings;
        std::string Cause;
    } cases[] = {
        {portLine, "Cannot open the controllers' UDP port " + std::to_string(port) +
                       " (registry value QhxUdpPort): Cannot bind UDP port " + std::to_string(port) +
                       ": Address already in use"},
        {"\"QhxUdpPort\"=dword:00011170\n",
         "The registry value QhxUdpPort must be a port number from 1 to 65535, not 70000"},
        {UdpPortLine() + "\"QhxFactoryKey\"=\"00112233\"\n",
         "The registry value QhxFactoryKey must be 64 hexadecimal digits"},
    };
    for (const auto& c : cases) {
        WriteRegistry(Key + c.Settings);
        const auto run = Run({});
        EXPECT_EQ(run.Status, 1) << c.Settings << run.Out << run.Err;
        EXPECT_NE(run.Err.find("KordService: " + c.Cause), std::string::npos) << run.Err;
        EXPECT_EQ(run.Out.find("Ctrl+C stops it"), std::string::npos) << run.Out;
    }
    close(holder);
}

// Settings that the service cannot use stop it with the line and the reason, printed once; it opens no
// database, least of all a new embedded one.
TEST_F(KordServiceTest, SettingsItCannotUseStopItBeforeAnyDatabase) {
    const std::string host = GetHostName();
    const std::string role = OperatingSystemUser();
    struct Case {
        std::string text;
        mode_t mode;
        std::string message;
    } cases[] = {
        {Key + "\"DatabaseServer\"=dword:00000005\n", 0644,
         "line 2: \"DatabaseServer\" must be a text in quotes (\"...\"), not a dword"},
        {Key + "\"DatabaseServer\"=hex:01,02\n", 0644,
         "line 2: \"DatabaseServer\" must be a text in quotes (\"...\"), not binary data"},
        {Key + "\"DatabaseServer\"=127.0.0.1,54331\n", 0644,
         "line 2: \"DatabaseServer\": its value is not understood"},
        {"\"DatabaseServer\"=\"127.0.0.1,1\"\n", 0644,
         "line 1: \"DatabaseServer\" stands before any section"},
        {Key + "\"TcpEnabled\"=\"1\"\n", 0644, "line 2: \"TcpEnabled\" must be a dword"},
        {Key + "\"DatabaseServer\"=\"" + std::string(5 * 1024 * 1024, 'x') + "\"\n", 0644,
         "line 2: \"DatabaseServer\": its value is 5242880 bytes long; at most 65536 are read"},
        {Key + "\"DatabaseServer\"=\"postgresql://kord:pw-7f3a9c@127.0.0.1:1/Tessornet\"\n", 0644,
         "line 2: \"DatabaseServer\" holds a password, which is honoured only from a file readable by its "
         "owner "
         "alone (chmod 600 " +
             Registry.string() + ")"},
        // A local server with a port is that server: nothing listens on port 1.
        {Key + "\"DatabaseServer\"=\"127.0.0.1,1\"\n", 0644,
         "Cannot connect to the PostgreSQL database postgresql://" + role + "@127.0.0.1:1/Tessornet"},
        {Key + "\"DatabaseServer\"=\".,1\"\n", 0644,
         "Cannot connect to the PostgreSQL database postgresql://" + role + "@localhost:1/Tessornet"},
        {Key + "\"DatabaseServer\"=\"" + host + ",1\"\n", 0644,
         "Cannot connect to the PostgreSQL database postgresql://" + role + "@" + host + ":1/Tessornet"},
        {Key + "\"DatabaseServer\"=\"postgresql://kord:pw-7f3a9c@127.0.0.1:1/Tessornet\"\n", 0600,
         "Cannot connect to the PostgreSQL database postgresql://kord:********@127.0.0.1:1/Tessornet"},
    };
    for (const auto& c : cases) {
        WriteRegistry(c.text, c.mode);
        auto run = Run({"--prepare"});
        const std::string shown = c.text.substr(0, 200);
        EXPECT_EQ(run.Status, 1) << shown;
        EXPECT_EQ(Occurrences(run.Err, c.message), 1u) << shown << "\n" << run.Err.substr(0, 2000);
        EXPECT_EQ(run.Err.find("KordService: "), 0u) << run.Err.substr(0, 2000);
        EXPECT_LT(run.Err.size(), 2000u) << shown;
        EXPECT_EQ(run.Out, "") << shown;
        EXPECT_EQ(run.Err.find("pw-7f3a9c"), std::string::npos) << shown;
        EXPECT_FALSE(fs::exists(Data / "Tessornet.db")) << shown;
        EXPECT_FALSE(fs::exists(Data / "service-credentials")) << shown;
    }
}

// Without its credential file the service does not make a new one for a database that has its
// accounts: it says which file and account, and how an administrator gives the account a new password.
TEST_F(KordServiceTest, AMissingCredentialFileIsRestoredByAnAdministrator) {
    ASSERT_EQ(Run({"--prepare"}).Status, 0);
    const auto credentials = Data / "service-credentials";
    const std::string adminLines = ReadText(Data / "Tessornet.admin-password");
    fs::remove(credentials);

    auto refused = Run({"--prepare"});
    EXPECT_EQ(refused.Status, 1);
    EXPECT_EQ(Occurrences(refused.Err, "The service credential file " + credentials.string() +
                                           " is missing, and the database already has its accounts, so the "
                                           "service cannot log on as \"KordService\""),
              1u)
        << refused.Err;
    EXPECT_NE(refused.Err.find("KordService --reset-service-account"), std::string::npos);
    EXPECT_FALSE(fs::exists(credentials));
    EXPECT_EQ(ReadText(Data / "Tessornet.admin-password"), adminLines);

    // Only an administrator's login gives the account a new password.
    auto wrong = Run({"--reset-service-account"}, "admin\nnot-the-password\n");
    EXPECT_EQ(wrong.Status, 1);
    EXPECT_NE(wrong.Err.find("Bad login or password of the administrator \"admin\""), std::string::npos)
        << wrong.Err;
    EXPECT_FALSE(fs::exists(credentials));

    auto reset = Run({"--reset-service-account"}, adminLines);
    ASSERT_EQ(reset.Status, 0) << reset.Err;
    EXPECT_EQ(reset.Out, "KordService: the account \"KordService\" has a new password, written to " +
                             credentials.string() + "\n");
    EXPECT_EQ(ModeOf(credentials), 0600);
    auto prepared = Run({"--prepare"});
    EXPECT_EQ(prepared.Status, 0) << prepared.Err;

    // A credential file of another database: the account and the file are named.
    {
        std::ofstream out(credentials, std::ios::trunc);
        out << "KordService\nsomething-else\n";
    }
    auto refusedLogin = Run({"--prepare"});
    EXPECT_EQ(refusedLogin.Status, 1);
    EXPECT_EQ(Occurrences(refusedLogin.Err, "The database refused the service account \"KordService\" from " +
                                                credentials.string() + ": Bad login or password"),
              1u)
        << refusedLogin.Err;
}

// An empty database file is no new database: it is refused, and nothing is written for it.
TEST_F(KordServiceTest, AnEmptyDatabaseFileIsRefused) {
    fs::create_directories(Data);
    std::ofstream(Data / "Tessornet.db").close();
    auto run = Run({"--prepare"});
    EXPECT_EQ(run.Status, 1);
    EXPECT_EQ(Occurrences(run.Err, "The database file " + (Data / "Tessornet.db").string() +
                                       " is empty (0 bytes): it is no database"),
              1u)
        << run.Err;
    EXPECT_EQ(fs::file_size(Data / "Tessornet.db"), 0u);
    EXPECT_FALSE(fs::exists(Data / "Tessornet.admin-password"));
    EXPECT_FALSE(fs::exists(Data / "service-credentials"));
}

// On PostgreSQL: "host,port" with this computer is that server, and losing the data folder does not
// lock the service out for good.
class KordServicePostgresTest : public KordServiceTest {
protected:
    void SetUp() override {
        KordServiceTest::SetUp();
        const char* pg = std::getenv("KORD_TEST_PG");
        if (!pg || !*pg) {
            if (std::getenv("CI"))
                FAIL() << "KORD_TEST_PG is not set: run the tests under scripts/with-postgres";
            GTEST_SKIP() << "KORD_TEST_PG is not set";
        }
        Admin = pg;
        Schema = "svc" + std::to_string(getpid());
        OpenSqlConnection(Admin)->Execute("DROP SCHEMA IF EXISTS \"" + Schema + "\" CASCADE");
        OpenSqlConnection(Admin)->Execute("CREATE SCHEMA \"" + Schema + "\"");
    }
    void TearDown() override {
        if (!Schema.empty())
            OpenSqlConnection(Admin)->Execute("DROP SCHEMA IF EXISTS \"" + Schema + "\" CASCADE");
        KordServiceTest::TearDown();
    }
    // The test server's port.
    std::string Port() const {
        const auto colon = Admin.rfind(':');
        return Admin.substr(colon + 1, Admin.find('/', colon) - colon - 1);
    }

    // Named after the test server's database and the schema.
    std::filesystem::path AdminPasswordFile() const {
        return Data / (OpenSqlConnection(Admin)->QueryValue("SELECT current_database()").AsText() + "-" +
                       Schema + ".admin-password");
    }

    std::string Admin, Schema;
};

TEST_F(KordServicePostgresTest, ALocalHostWithAPortIsThatServer) {
    WriteRegistry(Key + "\"DatabaseServer\"=\"127.0.0.1," + Port() + "\"\n");
    auto run = Run({"--prepare"});
    // The test server has no database "Tessornet" (and perhaps no role of this user): the error is the
    // server's, and names the role that was tried.
    EXPECT_EQ(run.Status, 1);
    EXPECT_EQ(Occurrences(run.Err, "Cannot connect to the PostgreSQL database postgresql://" +
                                       OperatingSystemUser() + "@127.0.0.1:" + Port() + "/Tessornet: "),
              1u)
        << run.Err;
    EXPECT_NE(run.Err.find("does not exist"), std::string::npos) << run.Err;
    EXPECT_FALSE(fs::exists(Data / "Tessornet.db"));
}

TEST_F(KordServicePostgresTest, ALostDataFolderIsRestoredByAnAdministrator) {
    WriteRegistry(Key + "\"DatabaseServer\"=\"" + Admin + "?options=-csearch_path%3D" + Schema + "\"\n");
    auto prepared = Run({"--prepare"});
    ASSERT_EQ(prepared.Status, 0) << prepared.Err;
    const std::string adminLines = ReadText(AdminPasswordFile());
    fs::remove_all(Data);

    auto refused = Run({"--prepare"});
    EXPECT_EQ(refused.Status, 1);
    EXPECT_NE(
        refused.Err.find("The service credential file " + (Data / "service-credentials").string() +
                         " is missing, and the database already has its accounts, so the service cannot "
                         "log on as \"KordService\""),
        std::string::npos)
        << refused.Err;
    EXPECT_FALSE(fs::exists(Data / "service-credentials"));
    EXPECT_FALSE(fs::exists(AdminPasswordFile()));

    auto reset = Run({"--reset-service-account"}, adminLines);
    ASSERT_EQ(reset.Status, 0) << reset.Err;
    auto again = Run({"--prepare"});
    EXPECT_EQ(again.Status, 0) << again.Err;
    EXPECT_FALSE(fs::exists(AdminPasswordFile())) << "the database is not new";
}
