// How a request's parameters become its method, page name, path words and query values; the
// credentials of a request; the FastCGI records a peer may send; and the service on its socket: what
// careless or hostile clients cannot do to it, kept connections, delayed answers and stopping.
#include "web/FcgiService.h"
#include "support/FcgiClient.h"
#include "support/LoopbackPort.h"
#include "support/SqlFixture.h"
#include "support/WaitFor.h"
#include "web/FcgiConnection.h"
#include "web/FcgiRequest.h"
#include "web/WebLogon.h"
#include "web/WebLogonThrottle.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cerrno>
#include <sys/stat.h>
#include <thread>

using namespace kord;
using namespace kord::test;

namespace {

struct TParseCase {
    const char* Query;
    const char* Script;
    const char* Method;
    std::vector<std::string> Path;
    const char* Page;
    const char* ParsedMethod;
};

TEST(FcgiRequestTest, ParsesPathPageAndMethod) {
    const TParseCase cases[] = {
        {"", "/API/Devices/Panels/", "get", {"api", "devices", "panels"}, "", "GET"},
        {"", "/api/devices/panels", "GET", {"api", "devices"}, "panels", "GET"},
        {"",
         "/api/devices/panels/12/inputs/",
         "GET",
         {"api", "devices", "panels", "12", "inputs"},
         "",
         "GET"},
        {"", "/pt_events.php", "GET", {}, "pt_events.php", "GET"},
        {"", "", "GET", {}, "", "GET"},
        // The override is exact: a lower-case value leaves the method as sent.
        {"_method=delete", "/api/", "POST", {"api"}, "", "POST"},
        {"a=1&_method=DELETE", "/api/", "POST", {"api"}, "", "DELETE"},
        {"_method=PATCH", "/api/", "get", {"api"}, "", "GET"},
    };
    for (const auto& c : cases) {
        TFcgiRequest request;
        request.ParseParams(c.Query, c.Script, c.Method);
        EXPECT_EQ(std::vector<std::string>(request.GetPath().begin(), request.GetPath().end()), c.Path)
            << c.Script;
        EXPECT_EQ(request.GetScriptName(), c.Page) << c.Script;
        EXPECT_EQ(request.GetMethod(), c.ParsedMethod) << c.Query;
    }
}

TEST(FcgiRequestTest, QueryValuesAreFoundByNameIgnoringCaseAndKeptAsSent) {
    TFcgiRequest request;
    request.ParseParams("Config=all&id=1%2C2&id=3&flag", "/api/", "GET");
    EXPECT_EQ(request.GetQueryValue("config"), "all");
    // Not percent-decoded, and the first item of a name wins.
    EXPECT_EQ(request.GetQueryValue("ID"), "1%2C2");
    EXPECT_EQ(request.GetQueryValue("flag"), "");
    EXPECT_EQ(request.GetQueryValue("missing"), "");
}

TEST(FcgiRequestTest, BasicCredentialsAreReadOnlyFromTheBasicScheme) {
    // "Tessornet_web:pa:ss" and "a:" in Base64.
    auto credentials = TWebLogon::ParseBasicAuthorization("Basic VGVzc29ybmV0X3dlYjpwYTpzcw==");
    ASSERT_TRUE(credentials);
    EXPECT_EQ(credentials->User, "Tessornet_web");
    EXPECT_EQ(credentials->Password, "pa:ss");
    credentials = TWebLogon::ParseBasicAuthorization("basic YTo=");
    ASSERT_TRUE(credentials);
    EXPECT_EQ(credentials->User, "a");
    EXPECT_EQ(credentials->Password, "");
    for (const char* refused : {"", "Bearer VGVzc29ybmV0X3dlYjpwYXNz", "Basic", "Basic !!!!", "Basic YWJj",
                                "BasicVGVzc29ybmV0X3dlYjpwYXNz"})
        EXPECT_FALSE(TWebLogon::ParseBasicAuthorization(refused)) << refused;
}

// A failure from one address makes another wait only when both are one client's: the same address, or
// one IPv6 /64 network (a client may send from any address of its network).
TEST(WebLogonThrottleTest, TheAddressesOfOneClientShareTheirDelay) {
    struct TCase {
        const char* Failing;
        const char* Other;
        bool Shared;
    };
    const TCase cases[] = {
        {"192.0.2.10", "192.0.2.10", true},
        {"192.0.2.10", "192.0.2.11", false},
        {"2001:db8:1:2::5", "2001:db8:1:2:ffff:ee:dd:9", true},
        {"2001:db8:1:2::5", "2001:db8:1:3::5", false},
        {"::ffff:192.0.2.10", "::ffff:192.0.2.11", false},
        {"not an address", "not an address", true},
    };
    TWebLogonPolicy policy;
    policy.FreeFailures = 0;
    for (const auto& [failing, other, shared] : cases) {
        TWebLogonThrottle throttle(policy);
        const auto now = TWebLogonThrottle::TClock::now();
        EXPECT_EQ(throttle.Fail("Tessornet_web", failing, now).Delay, policy.FirstDelay) << failing;
        EXPECT_EQ(throttle.AddressWait(other, now) > std::chrono::milliseconds(0), shared)
            << failing << " " << other;
        EXPECT_EQ(throttle.Fail("Tessornet_guard", other, now).AddressFailures, shared ? 2 : 1)
            << failing << " " << other;
    }
}

TEST(FcgiServiceTest, StopsWithItsWorkersWaitingForRequestsAndWithoutWorkers) {
    const int port = kord::test::FreeLoopbackPort();
    {
        TFcgiService idle("127.0.0.1:" + std::to_string(port), 4);
        EXPECT_EQ(idle.GetPort(), port);
    }
    {
        TFcgiService running("127.0.0.1:" + std::to_string(port), 4);
        running.Run();
        EXPECT_TRUE(kord::test::LoopbackPortAnswers(port));
        const std::string taken = "127.0.0.1:" + std::to_string(port);
        try {
            TFcgiService second(taken, 1);
            ADD_FAILURE() << "a port in use was opened again";
        } catch (const std::exception& e) {
            EXPECT_EQ(std::string(e.what()), "Cannot initialize socket \"" + taken + "\"");
        }
    }
    EXPECT_FALSE(kord::test::LoopbackPortAnswers(port));
}

std::string BeginRecord(uint16_t id, uint16_t role, bool keep) {
    std::string out;
    const char body[8] = {static_cast<char>(role >> 8),
                          static_cast<char>(role & 0xFF),
                          static_cast<char>(keep ? 1 : 0),
                          0,
                          0,
                          0,
                          0,
                          0};
    fcgi::AppendRecord(out, fcgi::BeginRequest, id, std::string_view(body, 8));
    return out;
}

// The records of the replies, as type and request id.
std::vector<std::pair<int, int>> RecordsOf(const std::string& bytes) {
    std::vector<std::pair<int, int>> records;
    for (size_t at = 0; at + 8 <= bytes.size();) {
        const auto* h = reinterpret_cast<const unsigned char*>(bytes.data() + at);
        records.emplace_back(h[1], (h[2] << 8) | h[3]);
        at += 8 + ((h[4] << 8) | h[5]) + h[6];
    }
    return records;
}

TEST(FcgiConnectionTest, ReadsRequestsByteByByteAndAnswersWhatItOwesAtOnce) {
    TFcgiConnection connection;
    const std::string longValue(300, 'x'); // a length of four bytes
    const std::string request =
        TFcgiClient::Request(7, {{"SCRIPT_NAME", "/api/"}, {"HTTP_X", longValue}}, true, "body");
    // A slow peer: one byte at a time.
    for (size_t i = 0; i + 1 < request.size(); ++i) {
        connection.Feed(request.substr(i, 1));
        EXPECT_FALSE(connection.HasRequest());
        EXPECT_TRUE(connection.IsInsideRequest());
    }
    // The last byte, then management records and a second request that must wait its turn.
    std::string more = request.substr(request.size() - 1);
    std::string asked;
    fcgi::AppendNameValue(asked, "FCGI_MPXS_CONNS", "");
    fcgi::AppendNameValue(asked, "FCGI_MAX_REQS", "");
    fcgi::AppendRecord(more, fcgi::GetValues, 0, asked);
    more += TFcgiClient::Request(8, {{"SCRIPT_NAME", "/second"}}, false);
    connection.Feed(more);
    ASSERT_TRUE(connection.HasRequest());
    uint16_t id = 0;
    bool keep = false;
    TFcgiParams params;
    std::string input;
    connection.TakeRequest(id, keep, params, input);
    EXPECT_EQ(id, 7);
    EXPECT_TRUE(keep);
    EXPECT_EQ(params, (TFcgiParams{{"SCRIPT_NAME", "/api/"}, {"HTTP_X", longValue}}));
    EXPECT_EQ(input, "body");
    // Reading on after the first: the management record is answered, the second request is whole.
    connection.Feed({});
    EXPECT_EQ(RecordsOf(connection.Replies()),
              (std::vector<std::pair<int, int>>{{fcgi::GetValuesResult, 0}}));
    EXPECT_NE(connection.Replies().find("FCGI_MPXS_CONNS0"), std::string::npos);
    EXPECT_EQ(connection.Replies().find("FCGI_MAX_REQS"), std::string::npos);
    connection.Replies().clear();
    ASSERT_TRUE(connection.HasRequest());
    connection.TakeRequest(id, keep, params, input);
    EXPECT_EQ(id, 8);
    EXPECT_FALSE(keep);
    EXPECT_EQ(params, (TFcgiParams{{"SCRIPT_NAME", "/second"}}));
    EXPECT_FALSE(connection.IsInsideRequest());

    // One request at a time: a second begun meanwhile is refused, an aborted one ends, an unknown
    // management type and role are said so, and records of other requests are passed over.
    std::string mixed = BeginRecord(1, fcgi::RoleResponder, true) + BeginRecord(2, fcgi::RoleResponder, true);
    fcgi::AppendRecord(mixed, fcgi::Stdin, 9, "not ours");
    fcgi::AppendRecord(mixed, fcgi::AbortRequest, 1, {});
    fcgi::AppendRecord(mixed, 42, 0, {});
    mixed += BeginRecord(3, 2 /* authorizer */, false);
    connection.Feed(mixed);
    EXPECT_FALSE(connection.HasRequest());
    EXPECT_EQ(RecordsOf(connection.Replies()), (std::vector<std::pair<int, int>>{{fcgi::EndRequest, 2},
                                                                                 {fcgi::Stdout, 1},
                                                                                 {fcgi::EndRequest, 1},
                                                                                 {fcgi::UnknownType, 0},
                                                                                 {fcgi::EndRequest, 3}}));
    // The refused role did not ask to keep the connection.
    EXPECT_FALSE(connection.GetKeepOpen());
}

TEST(FcgiConnectionTest, RefusesWhatBreaksTheProtocol) {
    const std::string begin = BeginRecord(1, fcgi::RoleResponder, true);
    std::string versionTwo = begin;
    versionTwo[0] = 2;
    std::string paramsTooLarge = begin;
    for (int i = 0; i < 2; ++i)
        fcgi::AppendRecord(paramsTooLarge, fcgi::Params, 1, std::string(40000, 'p'));
    std::string paramRunsPast = begin;
    fcgi::AppendRecord(paramRunsPast, fcgi::Params, 1, std::string("\x05\x7fname", 7));
    fcgi::AppendRecord(paramRunsPast, fcgi::Params, 1, {});
    std::string lengthCutOff = begin;
    fcgi::AppendRecord(lengthCutOff, fcgi::Params, 1, std::string("\x80\x00", 2));
    fcgi::AppendRecord(lengthCutOff, fcgi::Params, 1, {});
    std::string inputTooLarge = begin;
    for (int i = 0; i < 17; ++i)
        fcgi::AppendRecord(inputTooLarge, fcgi::Stdin, 1, std::string(65535, 'b'));
    std::string stdoutFromPeer = begin;
    fcgi::AppendRecord(stdoutFromPeer, fcgi::Stdout, 1, "x");
    std::string paramsAfterEnd = begin;
    fcgi::AppendRecord(paramsAfterEnd, fcgi::Params, 1, {});
    fcgi::AppendRecord(paramsAfterEnd, fcgi::Params, 1, {});
    const std::pair<const char*, std::string> cases[] = {
        {"a record of version 2", versionTwo},
        {"parameters of more than 65536 bytes", paramsTooLarge},
        {"a parameter runs past its record", paramRunsPast},
        {"a parameter's length is cut off", lengthCutOff},
        {"a request body of more than 1048576 bytes", inputTooLarge},
        {"a record of type 6 from the web server", stdoutFromPeer},
        {"a request begun twice", begin + begin},
        {"parameters after their end", paramsAfterEnd},
    };
    for (const auto& [message, bytes] : cases) {
        TFcgiConnection connection;
        try {
            connection.Feed(bytes);
            ADD_FAILURE() << "accepted: " << message;
        } catch (const EFcgiProtocol& e) {
            EXPECT_EQ(std::string(e.what()), message);
        }
    }
}

// A service on a Unix socket of its own, answering "Status: 200 OK" and a body: the query "size=N" asks for
// N bytes, "delay=N" for the answer N milliseconds later; otherwise the script name.
class FcgiSocketTest : public ::testing::Test {
protected:
    void SetUp() override {
        char pattern[] = "/tmp/kordfcgi.XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        Folder = pattern;
        Socket = (Folder / "web.sock").string();
    }
    void TearDown() override {
        Service.reset();
        std::filesystem::remove_all(Folder);
    }

    void Start(int workers, const TFcgiTimeouts& timeouts = TFcgiTimeouts()) {
        Service = std::make_unique<TFcgiService>(Socket, workers, timeouts);
        Service->OnRequest = [](TFcgiRequest& request) {
            std::string body = request.GetFcgiParam("SCRIPT_NAME");
            const std::string size = request.GetQueryValue("size");
            if (!size.empty()) {
                body.clear();
                for (size_t i = 0; i < std::stoul(size); ++i)
                    body.push_back(static_cast<char>('a' + i % 26));
            }
            const std::string delay = request.GetQueryValue("delay");
            if (!delay.empty()) request.DelayAnswer(std::chrono::milliseconds(std::stoi(delay)));
            request.PutString("Status: 200 OK\r\n\r\n");
            request.PutString(body);
        };
        Service->Run();
    }

    static std::string Ask(TFcgiClient& client, uint16_t id, const std::string& script,
                           const std::string& query = {}, bool keep = true) {
        client.Send(TFcgiClient::Request(id, {{"SCRIPT_NAME", script}, {"QUERY_STRING", query}}, keep));
        return client.ReadAnswer(id);
    }
    static std::string Sized(size_t size) {
        std::string body = "Status: 200 OK\r\n\r\n";
        for (size_t i = 0; i < size; ++i)
            body.push_back(static_cast<char>('a' + i % 26));
        return body;
    }

    std::filesystem::path Folder;
    std::string Socket;
    std::unique_ptr<TFcgiService> Service;
};

// A client that sends nothing, one that sends half a request and one that takes no answer hold neither
// the one worker nor the accept path: every other client is answered meanwhile, and the three are
// dropped at their deadlines and traced.
TEST_F(FcgiSocketTest, NoClientHoldsTheWorkerOrTheAcceptPath) {
    TTraceCapture trace;
    TFcgiTimeouts timeouts;
    timeouts.Read = std::chrono::milliseconds(1000);
    timeouts.Write = std::chrono::milliseconds(1000);
    Start(1, timeouts);
    TFcgiClient silent(Socket);
    TFcgiClient slow(Socket);
    const std::string request = TFcgiClient::Request(1, {{"SCRIPT_NAME", "/slow"}});
    slow.Send(request.substr(0, request.size() / 2));
    // Far more than the socket holds, never read.
    TFcgiClient deaf(Socket);
    deaf.Send(TFcgiClient::Request(1, {{"SCRIPT_NAME", "/"}, {"QUERY_STRING", "size=4000000"}}));
    for (int i = 0; i < 20; ++i) {
        TFcgiClient client(Socket);
        EXPECT_EQ(Ask(client, 1, "/api/" + std::to_string(i)),
                  "Status: 200 OK\r\n\r\n/api/" + std::to_string(i));
    }
    EXPECT_TRUE(silent.ClosedWithin(30000));
    EXPECT_TRUE(slow.ClosedWithin(30000));
    const std::string peer = "local user " + std::to_string(getuid());
    EXPECT_TRUE(WaitFor([&] {
        return trace.Text().find("did not take its answer within 1 s") != std::string::npos;
    })) << trace.Text();
    EXPECT_TRUE(deaf.ClosedWithin(30000));
    const std::string text = trace.Text();
    EXPECT_NE(
        text.find("The web service dropped the connection of " + peer + ": no whole request came within 1 s"),
        std::string::npos)
        << text;
    EXPECT_NE(text.find("The web service dropped the connection of " + peer +
                        ": it did not take its answer within 1 s"),
              std::string::npos)
        << text;
}

// A peer that sends records without end, and one that asks for management replies it never takes, keep
// the service neither from its other clients nor reading ever more of them; both are dropped at the
// read deadline.
TEST_F(FcgiSocketTest, PeersThatNeverStopSendingHoldNeitherTheServiceNorItsMemory) {
    TTraceCapture trace;
    TFcgiTimeouts timeouts;
    timeouts.Read = std::chrono::milliseconds(2000);
    Start(1, timeouts);
    // Whole records of a request that never began, which the service passes over.
    std::string junk;
    for (int i = 0; i < 16; ++i)
        fcgi::AppendRecord(junk, fcgi::Stdin, 7, std::string(fcgi::MaxContent, 'x'));
    // Management records of a type the service does not know, each owed a reply twice its size.
    std::string asking;
    for (int i = 0; i < 8192; ++i)
        fcgi::AppendRecord(asking, 42, 0, {});
    TFcgiClient flooding(Socket), deaf(Socket);
    std::atomic<bool> done{false};
    // Sends until the service closes the connection or the test is over.
    const auto pour = [&done](int fd, const std::string& bytes, std::atomic<size_t>& sent) {
        const timeval second{1, 0};
        setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &second, sizeof second);
        while (!done) {
            const ssize_t n = send(fd, bytes.data(), bytes.size(), MSG_NOSIGNAL);
            if (n > 0) sent += static_cast<size_t>(n);
            if (n < 0 && errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR) return;
        }
    };
    std::atomic<size_t> poured{0}, asked{0};
    std::thread flood([&] { pour(flooding.Fd(), junk, poured); });
    std::thread ask([&] { pour(deaf.Fd(), asking, asked); });
    for (int i = 0; i < 20; ++i) {
        TFcgiClient client(Socket);
        EXPECT_EQ(Ask(client, 1, "/api/" + std::to_string(i)),
                  "Status: 200 OK\r\n\r\n/api/" + std::to_string(i));
    }
    EXPECT_TRUE(WaitFor([&] {
        const std::string text = trace.Text();
        const size_t first = text.find("no whole request came within 2 s");
        return first != std::string::npos &&
               text.find("no whole request came within 2 s", first + 1) != std::string::npos;
    })) << trace.Text();
    done = true;
    flood.join();
    ask.join();
    EXPECT_TRUE(flooding.ClosedWithin(30000));
    EXPECT_TRUE(deaf.ClosedWithin(30000));
    EXPECT_GT(poured, 0u);
    // What the service read of the deaf peer is bounded by the replies it may owe (the rest filled the
    // socket's buffers), however long the peer went on.
    EXPECT_LT(asked, size_t{4} * 1024 * 1024);
}

// Several requests in turn on one kept connection, two sent at once, large answers in many records,
// and a connection not kept closed after its answer; a client that breaks the protocol loses only its
// own connection.
TEST_F(FcgiSocketTest, KeptConnectionsCarryRequestsInTurnAndAnswersWhole) {
    TTraceCapture trace;
    Start(2);
    TFcgiClient kept(Socket);
    EXPECT_EQ(Ask(kept, 1, "/", "size=10"), Sized(10));
    EXPECT_EQ(Ask(kept, 2, "/", "size=300000"), Sized(300000));
    EXPECT_EQ(Ask(kept, 3, "/", "size=0"), Sized(0));
    EXPECT_EQ(Ask(kept, 4, "/", "size=65517"), Sized(65517)); // exactly one full record
    kept.Send(TFcgiClient::Request(5, {{"SCRIPT_NAME", "/five"}}) +
              TFcgiClient::Request(6, {{"SCRIPT_NAME", "/six"}}));
    EXPECT_EQ(kept.ReadAnswer(5), "Status: 200 OK\r\n\r\n/five");
    EXPECT_EQ(kept.ReadAnswer(6), "Status: 200 OK\r\n\r\n/six");

    TFcgiClient once(Socket);
    EXPECT_EQ(Ask(once, 9, "/once", {}, false), "Status: 200 OK\r\n\r\n/once");
    EXPECT_TRUE(once.ClosedWithin(30000));

    TFcgiClient broken(Socket);
    broken.Send(std::string(8, '\x02'));
    EXPECT_TRUE(broken.ClosedWithin(30000));
    EXPECT_NE(trace.Text().find("it broke the FastCGI protocol: a record of version 2"), std::string::npos);
    EXPECT_EQ(Ask(kept, 7, "/still"), "Status: 200 OK\r\n\r\n/still");
}

// With one worker, answers held back for a while do not keep it from answering the next request.
TEST_F(FcgiSocketTest, ADelayedAnswerHoldsNoWorker) {
    Start(1);
    std::vector<std::unique_ptr<TFcgiClient>> delayed;
    const auto sent = std::chrono::steady_clock::now();
    for (uint16_t i = 1; i <= 3; ++i) {
        delayed.push_back(std::make_unique<TFcgiClient>(Socket));
        delayed.back()->Send(
            TFcgiClient::Request(i, {{"SCRIPT_NAME", "/late"}, {"QUERY_STRING", "delay=3000"}}));
    }
    TFcgiClient now(Socket);
    EXPECT_EQ(Ask(now, 1, "/now"), "Status: 200 OK\r\n\r\n/now");
    for (auto& client : delayed) {
        pollfd p{client->Fd(), POLLIN, 0};
        EXPECT_EQ(poll(&p, 1, 0), 0) << "a delayed answer came before the one after it";
    }
    for (uint16_t i = 1; i <= 3; ++i)
        EXPECT_EQ(delayed[i - 1]->ReadAnswer(i), "Status: 200 OK\r\n\r\n/late");
    EXPECT_GE(std::chrono::steady_clock::now() - sent, std::chrono::milliseconds(3000));
}

// Stopping ends every connection at once, whatever the clients are doing, rather than waiting for their
// deadlines; the socket is refused after it and its file is gone.
TEST_F(FcgiSocketTest, StopsAtOnceWhateverItsClientsDo) {
    TFcgiTimeouts patient;
    patient.Read = patient.Write = patient.Idle = std::chrono::hours(1);
    Start(2, patient);
    TFcgiClient silent(Socket);
    TFcgiClient slow(Socket);
    slow.Send(TFcgiClient::Request(1, {{"SCRIPT_NAME", "/"}}).substr(0, 20));
    TFcgiClient kept(Socket);
    EXPECT_EQ(Ask(kept, 1, "/"), "Status: 200 OK\r\n\r\n/");
    TFcgiClient waiting(Socket);
    waiting.Send(TFcgiClient::Request(1, {{"SCRIPT_NAME", "/"}, {"QUERY_STRING", "delay=3600000"}}));
    Service->Stop();
    for (TFcgiClient* client : {&silent, &slow, &kept, &waiting})
        EXPECT_TRUE(client->ClosedWithin(0));
    EXPECT_FALSE(std::filesystem::exists(Socket));
    EXPECT_THROW(TFcgiClient{Socket}, std::runtime_error);
}

// Only the socket's owner and group may connect; a socket left by an earlier run is replaced, any other
// file at its path is left alone and refused.
TEST_F(FcgiSocketTest, AUnixSocketIsOpenToItsOwnerAndGroupOnly) {
    {
        // A socket file as a run that ended without closing leaves it.
        const int stale = socket(AF_UNIX, SOCK_STREAM, 0);
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        Socket.copy(address.sun_path, Socket.size());
        ASSERT_EQ(bind(stale, reinterpret_cast<sockaddr*>(&address), sizeof(address)), 0);
        close(stale);
    }
    Start(1);
    struct stat status {};
    ASSERT_EQ(stat(Socket.c_str(), &status), 0);
    EXPECT_EQ(status.st_mode & 0777, 0660u);
    TFcgiClient client(Socket);
    EXPECT_EQ(Ask(client, 1, "/"), "Status: 200 OK\r\n\r\n/");
    Service.reset();

    const auto file = Folder / "registry.ini";
    std::ofstream(file) << "kept";
    EXPECT_THROW(TFcgiService(file.string(), 1), Exception);
    std::ifstream in(file);
    std::string text;
    in >> text;
    EXPECT_EQ(text, "kept");
}

} // namespace
