// The web service as its clients meet it: through nginx over HTTPS, logged on with a web-access account,
// answering from the installation stored in the database, on each engine; a crowd of clients, a local
// program holding the service's socket, and a client guessing passwords.
#include "support/FcgiClient.h"
#include "support/NginxServer.h"
#include "support/SqlFixture.h"
#include "support/TestClient.h"

#include "core/database/OBClient.h"
#include "core/hardware/Controller.h"
#include "core/hardware/Input.h"
#include "core/hardware/TestControllerDriver.h"
#include "core/model/Root.h"
#include "core/registry/KordRegistry.h"
#include "core/settings/WebAccess.h"
#include "web/KordFcgiService.h"

#include <nlohmann/json.hpp>

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>

#include <atomic>
#include <filesystem>
#include <fstream>
#include <memory>
#include <mutex>
#include <set>
#include <sstream>
#include <thread>

using namespace kord;
using namespace kord::test;
using TJson = nlohmann::json;

namespace {

const std::string WebUser = "Tessornet_web";
const std::string WebPassword = "Gate-7 \"north\"";
// Quotes, backslashes and control characters survive the way to the client.
const std::string OddName = "Tessornet_01 \"main\" \\gate\\ \t\x01 end";

// Failed logons as the service counts them, with short delays: 50 ms after the fourth, doubling.
TWebLogonPolicy QuickPolicy() {
    TWebLogonPolicy policy;
    policy.FirstDelay = std::chrono::milliseconds(50);
    policy.MaxDelay = std::chrono::milliseconds(3200);
    return policy;
}

class WebServiceTest : public StorageTest {
protected:
    void SetUp() override {
        StorageTest::SetUp();
        if (IsSkipped() || HasFatalFailure()) return;
        Connect();
        DoInTransaction(
            [&] {
                auto driver = std::make_shared<TTestControllerDriver>(20, "Dravo62");
                First = TController::Create(Devices, OddName, driver, nullptr, 1, 1, 0x0105);
                First->SetSerial("0A0B0C0D");
                First->SetCardTouchToAlarm(5);
                First->SetInquiryPeriod(15500);
                Second = TController::Create(Devices, "Tessornet_02", driver, nullptr, 2, 2, 0x0105);
                auto* account = TModelObject::Create<TWebAccess>(WebAccesses, WebUser);
                account->SetEnabled(true);
                account->SetPassword(WebPassword);
                auto* narrow = TModelObject::Create<TWebAccess>(WebAccesses, "Tessornet_guard");
                narrow->SetEnabled(true);
                narrow->SetPassword(WebPassword);
                narrow->SetClassPermitted(_Device, false);
                narrow->GetPermittedObjects()->Add(Second);
                Guard = narrow;
                // Accounts that cannot log on: switched off, and switched on without a password.
                TModelObject::Create<TWebAccess>(WebAccesses, "Tessornet_off");
                TModelObject::Create<TWebAccess>(WebAccesses, "Tessornet_open")->SetEnabled(true);
            },
            "Cannot store the installation", true);
        FirstId = First->GetObjectId().Value;
        SecondId = Second->GetObjectId().Value;
        GuardId = Guard->GetObjectId().Value;
        First = Second = nullptr;
        Guard = nullptr;
        // What the service answers comes from the database, not from what this client made.
        Disconnect();
        Connect();
        char pattern[] = "/tmp/kordweb.XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        SocketFolder = pattern;
        StartService(QuickPolicy(), TKordFcgiService::MachineWorkerCount());
    }

    void TearDown() override {
        Nginx.reset();
        Service.reset();
        Disconnect();
        if (!SocketFolder.empty()) std::filesystem::remove_all(SocketFolder);
        StorageTest::TearDown();
    }

    // The service on a Unix socket with nginx in front, as the README sets them up.
    void StartService(const TWebLogonPolicy& policy, int workers,
                      const TFcgiTimeouts& timeouts = TFcgiTimeouts()) {
        Nginx.reset();
        Service.reset();
        Service = std::make_unique<TKordFcgiService>(SocketPath(), policy, workers, timeouts);
        Service->Run();
        Nginx = std::make_unique<TNginxServer>("unix:" + SocketPath());
    }
    std::string SocketPath() const { return (SocketFolder / "web.sock").string(); }

    void Connect() {
        LendKeptModelSchema(ConnectionString());
        DatabaseClient().Connect("tester", "secret", ConnectionString());
        DoInTransaction([] { Root().Initialize(DatabaseClient().GetStorage()); },
                        "Cannot load data from database", true);
    }
    void Disconnect() {
        Root().Reset();
        Devices = nullptr;
        WebAccesses = nullptr;
        if (DatabaseClient().GetConnected()) DatabaseClient().Disconnect();
    }

    THttpAnswer Get(const std::string& path, const std::string& user = WebUser,
                    const std::string& password = WebPassword, const std::string& method = "GET") {
        THttpsClient client(Nginx->Certificate());
        return client.Get(Nginx->Url(path), user, password, method);
    }
    static TJson Parse(const THttpAnswer& answer) {
        return TJson::parse(answer.Body); // raises on anything but JSON
    }

    // Only while the installation is made: the service's client loads its own.
    TController* First = nullptr;
    TController* Second = nullptr;
    TWebAccess* Guard = nullptr;
    int64_t FirstId = 0, SecondId = 0, GuardId = 0;
    std::filesystem::path SocketFolder;
    std::unique_ptr<TKordFcgiService> Service;
    std::unique_ptr<TNginxServer> Nginx;
};

TEST_F(WebServiceTest, ListsTheStoredControllersWithBothBlocks) {
    const auto answer = Get("/api/devices/panels/?config=all");
    ASSERT_EQ(answer.Status, 200) << answer.Body;
    EXPECT_NE(answer.Headers.find("application/json"), std::string::npos);
    // Its length is said, not left to chunks.
    EXPECT_NE(answer.Headers.find("Content-Length: " + std::to_string(answer.Body.size()) + "\r\n"),
              std::string::npos)
        << answer.Headers;
    const TJson panels = Parse(answer);
    ASSERT_EQ(panels.size(), 2u);
    const TJson& first = panels[0]["controlPanelId"] == FirstId ? panels[0] : panels[1];
    EXPECT_EQ(first["controlPanelId"], FirstId);
    EXPECT_EQ(first["controlPanelName"], OddName);
    EXPECT_EQ(first["controlPanelType"], 20);
    EXPECT_EQ(first["controlPanelState"], "Disconnect");
    EXPECT_EQ(first["hardwareConfig"]["serialNumber"], "0A0B0C0D");
    EXPECT_EQ(first["hardwareConfig"]["codeMatchAttempts"], 5);
    EXPECT_EQ(first["hardwareConfig"]["heartBeatPeriod"], 15);
    EXPECT_EQ(first["hardwareConfig"]["rsCompatibleID"], 1);
    // Normal is 0x44: light 0x44 & 0x66, buzzer 0x44 & 0x11; the group-access mode is not listed.
    ASSERT_EQ(first["indicationConfig"].size(), 11u);
    EXPECT_EQ(first["indicationConfig"]["normal"], (TJson{{"lightType", 0x44}, {"buzzer", 0}}));
    EXPECT_EQ(first["indicationConfig"]["accessDenied"], (TJson{{"lightType", 0x04}, {"buzzer", 0x01}}));

    // Without options only the four fields; hdw and IND are both blocks too.
    const TJson plain = Parse(Get("/api/devices/panels/?id=x," + std::to_string(SecondId)));
    ASSERT_EQ(plain.size(), 1u);
    EXPECT_EQ(plain[0].size(), 4u);
    EXPECT_EQ(plain[0]["controlPanelName"], "Tessornet_02");
    const TJson both = Parse(Get("/api/devices/panels/" + std::to_string(SecondId) + "?config=hdw,IND"));
    ASSERT_EQ(both.size(), 1u);
    EXPECT_TRUE(both[0].contains("hardwareConfig") && both[0].contains("indicationConfig"));
}

// A controller in contact is "Busy" while a call to it is under way, and in its mode otherwise.
TEST_F(WebServiceTest, AControllerWithACallUnderWayIsBusy) {
    std::string secondState;
    DoInTransaction(
        [&] {
            auto* first =
                dynamic_cast<TController*>(Devices->GetItems(Devices->IndexById(TObjectId(FirstId))));
            auto* second =
                dynamic_cast<TController*>(Devices->GetItems(Devices->IndexById(TObjectId(SecondId))));
            ASSERT_TRUE(first && second);
            for (TController* controller : std::initializer_list<TController*>{first, second}) {
                controller->SetEnabled(true);
                controller->SetInquiredState(isNormal);
            }
            first->Synchronize(true, 3, true, false);
            static const char* modes[] = {"Init", "Load", "Normal", "Enrollment", "Slave"};
            secondState = modes[second->GetMode() & 0x7F];
        },
        "Cannot post the call", true);
    const TJson panels = Parse(Get("/api/devices/panels/"));
    ASSERT_EQ(panels.size(), 2u);
    for (const auto& panel : panels)
        EXPECT_EQ(panel["controlPanelState"], panel["controlPanelId"] == FirstId ? "Busy" : secondState)
            << panel;
}

TEST_F(WebServiceTest, AnswersAnInputsStatusAndTheElementLists) {
    const std::string panel = "/api/devices/panels/" + std::to_string(FirstId);
    const TJson inputs = Parse(Get(panel + "/inputs/"));
    ASSERT_EQ(inputs.size(), 3u);
    const TJson status = Parse(Get(panel + "/inputs/1/status/"));
    ASSERT_EQ(status.size(), 1u);
    EXPECT_EQ(status[0],
              (TJson{{"zoneId", 1}, {"zoneName", inputs[1]["zoneName"]}, {"zoneState", "Normal"}}));
    EXPECT_FALSE(inputs[1]["zoneName"].get<std::string>().empty());
    // The last word needs no closing '/'.
    EXPECT_EQ(Parse(Get(panel + "/inputs/1/status")), status);

    EXPECT_TRUE(inputs[2].contains("allowedZoneTypes") && inputs[2]["allowedZoneTypes"].is_array());
    const TJson picked = Parse(Get(panel + "/outputs/?id=1,7,x,0"));
    ASSERT_EQ(picked.size(), 2u);
    EXPECT_EQ(picked[0]["outputId"], 1);
    EXPECT_EQ(picked[1]["outputId"], 0);
    const TJson reader = Parse(Get(panel + "/readers/0/status/"));
    ASSERT_EQ(reader.size(), 1u);
    EXPECT_EQ(reader[0]["readerType"], 42);
    EXPECT_EQ(reader[0].size(), 4u);
}

TEST_F(WebServiceTest, RefusesWithAStatusAndAJsonError) {
    // Every refused login costs one password hash, so the time of the refusal does not tell the logins
    // apart; a verified login is remembered and not hashed again. First, while nothing is remembered.
    struct TLogonCase {
        std::string User, Password;
        long Status;
        uint64_t Hashes;
    };
    const TLogonCase logons[] = {
        {"nobody", WebPassword, 401, 1},
        {"Tessornet_off", WebPassword, 401, 1},
        {"Tessornet_open", WebPassword, 401, 1},
        {WebUser, "wrong", 401, 1},
        {"", "", 401, 0},
        {WebUser, WebPassword, 200, 1},
        {WebUser, WebPassword, 200, 0},
        {"nobody", WebPassword, 401, 1},
    };
    for (const auto& c : logons) {
        const uint64_t before = Service->GetLogon().GetHashCount();
        EXPECT_EQ(Get("/api/devices/panels/", c.User, c.Password).Status, c.Status) << c.User;
        EXPECT_EQ(Service->GetLogon().GetHashCount() - before, c.Hashes) << c.User << ":" << c.Password;
    }

    struct TCase {
        std::string Path, User, Password, Method;
        long Status;
    };
    const std::string panel = "/api/devices/panels/" + std::to_string(FirstId);
    const TCase cases[] = {
        {"/api/devices/panels/", "", "", "GET", 401},
        {"/api/devices/panels/", WebUser, "wrong", "GET", 401},
        {"/api/devices/panels/", "nobody", WebPassword, "GET", 401},
        {"/api/devices/panel/", WebUser, WebPassword, "GET", 404},
        {"/api/other/", WebUser, WebPassword, "GET", 404},
        {"/api/pt_unknown.php", WebUser, WebPassword, "GET", 404},
        {"/api/devices/panels/12345/", WebUser, WebPassword, "GET", 404},
        {"/api/devices/panels/x/", WebUser, WebPassword, "GET", 404},
        {panel + "/inputs/3/", WebUser, WebPassword, "GET", 404},
        {panel + "/inputs/-1/", WebUser, WebPassword, "GET", 404},
        {panel + "/doors/", WebUser, WebPassword, "GET", 404},
        {"/api/devices/panels/", WebUser, WebPassword, "DELETE", 405},
        {"/api/devices/panels/?_method=PUT", WebUser, WebPassword, "GET", 405},
        // The guard sees only the second controller.
        {panel + "/", "Tessornet_guard", WebPassword, "GET", 404},
    };
    for (const auto& c : cases) {
        const auto answer = Get(c.Path, c.User, c.Password, c.Method);
        EXPECT_EQ(answer.Status, c.Status) << c.Path << " as " << c.User;
        ASSERT_NO_THROW(EXPECT_TRUE(Parse(answer).contains("error")) << c.Path) << answer.Body;
        if (c.Status == 401) {
            EXPECT_NE(answer.Headers.find("WWW-Authenticate: Basic"), std::string::npos);
        }
    }
    const TJson guarded = Parse(Get("/api/devices/panels/", "Tessornet_guard"));
    ASSERT_EQ(guarded.size(), 1u);
    EXPECT_EQ(guarded[0]["controlPanelId"], SecondId);
}

TEST_F(WebServiceTest, FourClientsReadWhileAnotherClientRenamesAController) {
    TClient writer(ConnectionString());
    TController* mine = nullptr;
    writer.InTransaction([&] { mine = writer.Storage->GetObjectAs<TController>(TObjectId(SecondId)); });
    ASSERT_NE(mine, nullptr);
    TKeepAlive keep(mine);

    std::set<std::string> names = {"Tessornet_02"};
    for (int i = 0; i < 5; ++i)
        names.insert("Tessornet_02 renamed " + std::to_string(i));
    std::atomic<bool> done{false};
    std::atomic<int> failures{0}, answers{0};
    std::vector<std::thread> clients;
    for (int c = 0; c < 4; ++c)
        clients.emplace_back([&] {
            THttpsClient client(Nginx->Certificate());
            while (!done) {
                try {
                    const auto answer =
                        client.Get(Nginx->Url("/api/devices/panels/" + std::to_string(SecondId) + "/"),
                                   WebUser, WebPassword);
                    const TJson panels = TJson::parse(answer.Body);
                    if (answer.Status != 200 || panels.size() != 1 ||
                        !names.count(panels[0]["controlPanelName"].get<std::string>()))
                        ++failures;
                    ++answers;
                } catch (const std::exception&) {
                    ++failures;
                }
            }
        });
    for (int i = 0; i < 5; ++i)
        writer.InTransaction([&] { mine->SetName("Tessornet_02 renamed " + std::to_string(i)); });
    const bool seen = WaitFor([&] {
        THttpsClient client(Nginx->Certificate());
        const auto answer = client.Get(Nginx->Url("/api/devices/panels/" + std::to_string(SecondId) + "/"),
                                       WebUser, WebPassword);
        return TJson::parse(answer.Body)[0]["controlPanelName"] == "Tessornet_02 renamed 4";
    });
    done = true;
    for (auto& client : clients)
        client.join();
    EXPECT_TRUE(seen);
    EXPECT_EQ(failures, 0);
    EXPECT_GT(answers, 0);
}

// The whole list is kept between requests: what another client changes, rights included, is in the next
// list once the service's model has it, and each account gets the list of its own rights.
TEST_F(WebServiceTest, AKeptListShowsAnotherClientsChangeAndEachAccountsOwnDevices) {
    const auto names = [&](const std::string& user) {
        std::set<std::string> found;
        for (const auto& panel : Parse(Get("/api/devices/panels/?config=all", user)))
            found.insert(panel["controlPanelName"].get<std::string>());
        return found;
    };
    const std::set<std::string> all = {OddName, "Tessornet_02"};
    // Made, then answered again as kept, alternately for the two accounts.
    for (int i = 0; i < 2; ++i) {
        EXPECT_EQ(names(WebUser), all);
        EXPECT_EQ(names("Tessornet_guard"), std::set<std::string>{"Tessornet_02"});
    }

    TClient writer(ConnectionString());
    writer.InTransaction([&] {
        auto* first = writer.Storage->GetObjectAs<TController>(TObjectId(FirstId));
        auto* guard = writer.Storage->GetObjectAs<TWebAccess>(TObjectId(GuardId));
        ASSERT_TRUE(first && guard);
        first->SetName("Tessornet_01 renamed");
        guard->GetPermittedObjects()->Add(first);
    });
    // The route of one controller is never kept: it tells when the service's model has the change.
    const std::string firstPath = "/api/devices/panels/" + std::to_string(FirstId) + "/";
    ASSERT_TRUE(WaitFor([&] {
        const auto answer = Get(firstPath, "Tessornet_guard");
        return answer.Status == 200 && Parse(answer)[0]["controlPanelName"] == "Tessornet_01 renamed";
    }));
    const std::set<std::string> renamed = {"Tessornet_01 renamed", "Tessornet_02"};
    EXPECT_EQ(names("Tessornet_guard"), renamed);
    EXPECT_EQ(names(WebUser), renamed);
}

// A local program that opens the service's socket and sends nothing stalls nobody: every request
// through nginx is answered meanwhile, and nginx keeps its connection to the service for all of them.
// The service waits long for a request here, so that a request held up behind the silent connection
// would end in nginx's timeout rather than pass late.
TEST_F(WebServiceTest, AnIdleConnectionToTheSocketStallsNobody) {
    TFcgiTimeouts patient;
    patient.Read = std::chrono::hours(1);
    StartService(QuickPolicy(), TKordFcgiService::MachineWorkerCount(), patient);
    const uint64_t connections = Service->GetConnectionCount();
    TFcgiClient idle(SocketPath());
    THttpsClient client(Nginx->Certificate());
    for (int i = 0; i < 100; ++i) {
        const auto answer = client.Get(Nginx->Url("/api/devices/panels/"), WebUser, WebPassword);
        ASSERT_EQ(answer.Status, 200) << "request " << i << ": " << answer.Body;
        ASSERT_EQ(Parse(answer).size(), 2u);
    }
    EXPECT_LE(Service->GetConnectionCount() - connections, 3u);
}

// Two hundred clients at once, each on its own connection to nginx, all answered.
TEST_F(WebServiceTest, TwoHundredClientsAtOnceAreAllAnswered) {
    std::atomic<int> answered{0};
    std::vector<std::string> failures;
    std::mutex failuresLock;
    std::vector<std::thread> clients;
    for (int c = 0; c < 200; ++c)
        clients.emplace_back([&] {
            THttpsClient client(Nginx->Certificate());
            for (int i = 0; i < 3; ++i) {
                std::string failure;
                try {
                    const auto answer =
                        client.Get(Nginx->Url("/api/devices/panels/?config=all"), WebUser, WebPassword);
                    if (answer.Status != 200 || TJson::parse(answer.Body).size() != 2)
                        failure = std::to_string(answer.Status) + " " + answer.Body;
                } catch (const std::exception& e) {
                    failure = e.what();
                }
                if (failure.empty()) {
                    ++answered;
                } else {
                    std::lock_guard lock(failuresLock);
                    failures.push_back(failure);
                }
            }
        });
    for (auto& client : clients)
        client.join();
    EXPECT_EQ(answered, 600);
    EXPECT_TRUE(failures.empty()) << failures.size() << " failed, the first: " << failures.front();
}

// Wrong passwords for one account from one address: past the free ones each refusal waits longer, and
// every one is traced with the address. Meanwhile, with the service's one worker, the right password
// from another address is answered before the refusal that is waiting, and the guessing address is
// refused unchecked until its delay is over. The tenth refusal waits 8 s, so that a loaded machine's
// slow handshakes still fit in its wait.
TEST_F(WebServiceTest, FailedLogonsWaitLongerEachTimeAndAreTraced) {
    TTraceCapture trace;
    TWebLogonPolicy policy = QuickPolicy();
    policy.FreeFailures = 7;
    policy.FirstDelay = std::chrono::milliseconds(2000);
    policy.MaxDelay = std::chrono::milliseconds(8000);
    StartService(policy, 1);
    const TWebLogonThrottle expected(policy);
    const std::string url = Nginx->Url("/api/devices/panels/");
    THttpsClient guesser(Nginx->Certificate());
    for (int i = 1; i <= 9; ++i) {
        const auto sent = std::chrono::steady_clock::now();
        EXPECT_EQ(guesser.Get(url, WebUser, "guess " + std::to_string(i)).Status, 401);
        EXPECT_GE(std::chrono::steady_clock::now() - sent, expected.DelayOf(i)) << "failure " << i;
    }
    // The tenth waits 8 s; meanwhile the others come.
    std::atomic<bool> tenthAnswered{false};
    long tenthStatus = 0;
    std::thread tenth([&] {
        tenthStatus = guesser.Get(url, WebUser, "guess 10").Status;
        tenthAnswered = true;
    });
    ASSERT_TRUE(WaitFor([&] { return trace.Text().find("(failure 10 of the login") != std::string::npos; }));
    THttpsClient elsewhere(Nginx->Certificate(), "127.0.0.2");
    EXPECT_EQ(elsewhere.Get(url, WebUser, WebPassword).Status, 200);
    EXPECT_FALSE(tenthAnswered) << "the right password waited for the refusal";
    // Until its delay is over the guessing address gets no check, not even of a right password (and costs
    // no hash); credentials verified before still pass.
    THttpsClient sameAddress(Nginx->Certificate());
    const uint64_t hashes = Service->GetLogon().GetHashCount();
    const auto unchecked = sameAddress.Get(url, "Tessornet_guard", WebPassword);
    EXPECT_EQ(unchecked.Status, 429) << unchecked.Body;
    EXPECT_NE(unchecked.Headers.find("Retry-After: "), std::string::npos) << unchecked.Headers;
    EXPECT_EQ(Service->GetLogon().GetHashCount(), hashes);
    EXPECT_EQ(sameAddress.Get(url, WebUser, WebPassword).Status, 200);
    EXPECT_FALSE(tenthAnswered);
    tenth.join();
    EXPECT_EQ(tenthStatus, 401);
    // Once the delay is over the address is checked again.
    EXPECT_EQ(sameAddress.Get(url, "Tessornet_guard", WebPassword).Status, 200);

    const std::string text = trace.Text();
    for (int i = 1; i <= 10; ++i) {
        const std::string line = "Failed web logon as \"" + WebUser + "\" from 127.0.0.1 (failure " +
                                 std::to_string(i) + " of the login, " + std::to_string(i) +
                                 " from the address): refused after " +
                                 std::to_string(expected.DelayOf(i).count()) + " ms";
        EXPECT_NE(text.find(line), std::string::npos) << line << "\n" << text;
    }
    EXPECT_NE(text.find("Web logon as \"Tessornet_guard\" from 127.0.0.1 refused unchecked"),
              std::string::npos)
        << text;
    EXPECT_EQ(text.find("127.0.0.2"), std::string::npos) << text;
}

struct TToolRun {
    int Status = -1;
    std::string Out, Err;
};

// Runs kord-web-account on this test's database with the lines on its standard input.
TToolRun RunWebAccountTool(const std::string& connectionString, const std::vector<std::string>& arguments,
                           const std::string& input) {
    const auto folder =
        std::filesystem::temp_directory_path() / ("kord-web-account-" + std::to_string(getpid()));
    std::filesystem::create_directories(folder);
    const auto registry = folder / "registry.ini";
    {
        std::ofstream(registry) << "[" << KordRegistryKey << "]\n\"DatabaseServer\"=\"" << connectionString
                                << "\"\n";
        std::ofstream(folder / "in") << input;
    }
    std::filesystem::permissions(registry,
                                 std::filesystem::perms::owner_read | std::filesystem::perms::owner_write);
    const auto program = std::filesystem::read_symlink("/proc/self/exe").parent_path() / "kord-web-account";
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, (folder / "in").c_str(), O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 1, (folder / "out").c_str(), O_WRONLY | O_CREAT | O_TRUNC,
                                     0600);
    posix_spawn_file_actions_addopen(&actions, 2, (folder / "err").c_str(), O_WRONLY | O_CREAT | O_TRUNC,
                                     0600);
    std::vector<std::string> args{program.string()};
    args.insert(args.end(), arguments.begin(), arguments.end());
    std::vector<char*> argv;
    for (auto& argument : args)
        argv.push_back(argument.data());
    argv.push_back(nullptr);
    std::vector<std::string> variables{"KORD_REGISTRY=" + registry.string()};
    for (char** variable = environ; *variable; ++variable)
        if (std::string(*variable).rfind("KORD_REGISTRY=", 0) != 0) variables.push_back(*variable);
    std::vector<char*> envp;
    for (auto& variable : variables)
        envp.push_back(variable.data());
    envp.push_back(nullptr);
    TToolRun run;
    pid_t pid = 0;
    if (posix_spawn(&pid, program.c_str(), &actions, nullptr, argv.data(), envp.data()) == 0) {
        int status = 0;
        waitpid(pid, &status, 0);
        run.Status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    }
    posix_spawn_file_actions_destroy(&actions);
    std::stringstream out, err;
    out << std::ifstream(folder / "out").rdbuf();
    err << std::ifstream(folder / "err").rdbuf();
    run.Out = out.str();
    run.Err = err.str();
    std::filesystem::remove_all(folder);
    return run;
}

// Until the desktop program's page is there, a site makes its web-access accounts with kord-web-account,
// another program: the running service logs the new account on, and no longer once it is switched off.
TEST_F(WebServiceTest, AnAccountMadeWithTheToolLogsOn) {
    const std::string url = Nginx->Url("/api/devices/panels/");
    // Another address for each attempt, so that waiting for the service to see the change is not slowed
    // as guessing would be.
    int attempt = 0;
    const auto status = [&](const std::string& password) {
        THttpsClient client(Nginx->Certificate(), "127.0.1." + std::to_string(++attempt % 250 + 1));
        return client.Get(url, "Tessornet_kiosk", password).Status;
    };
    const auto made =
        RunWebAccountTool(ConnectionString(), {"--login", "Tessornet_kiosk"}, "tester\nsecret\nKiosk 7\n");
    ASSERT_EQ(made.Status, 0) << made.Err;
    EXPECT_EQ(made.Out,
              "kord-web-account: the web-access account \"Tessornet_kiosk\" is made and switched on\n");
    EXPECT_TRUE(WaitFor([&] { return status("Kiosk 7") == 200; }));

    const auto off = RunWebAccountTool(ConnectionString(), {"--login", "Tessornet_kiosk", "--disable"},
                                       "tester\nsecret\n");
    ASSERT_EQ(off.Status, 0) << off.Err;
    EXPECT_TRUE(WaitFor([&] { return status("Kiosk 7") == 401; }));

    const auto refused =
        RunWebAccountTool(ConnectionString(), {"--login", "Tessornet_other"}, "tester\nwrong\nOther 1\n");
    EXPECT_EQ(refused.Status, 1);
    EXPECT_NE(refused.Err.find("kord-web-account: "), std::string::npos) << refused.Err;
    const auto noLogin = RunWebAccountTool(ConnectionString(), {"--disable"}, "");
    EXPECT_EQ(noLogin.Status, 2);
}

} // namespace
