// How a request's parameters become its method, page name, path words and query values; the
// credentials of a request; and the service's workers ending.
#include "web/FcgiService.h"
#include "support/LoopbackPort.h"
#include "web/FcgiRequest.h"
#include "web/WebLogon.h"

#include <gtest/gtest.h>

using namespace kord;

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

} // namespace
