/*
 * Checks the SMS service's SOAP client from both ends: what a call returns or raises, and what the
 * test service recorded of the HTTP requests behind it. A port comes either from
 * GetSMSATTPortType, which first downloads the service description, or from constructing
 * TSMSATTPortType with an endpoint and a namespace, which needs no download. The request indexes
 * used below follow from that difference. Each test runs a service of its own, so the recorded
 * requests of one test never mix with another's.
 */
#include "support/SmsAttTestService.h"

#include "core/messaging/SMSATTPortType.h"

#include <gtest/gtest.h>

using namespace kord;
using namespace kord::test;

namespace {

// The user name is fixed and only the password varies, so one proxy can be tried with a client it
// accepts and with one it refuses.
std::shared_ptr<TSoapHttpClient> ProxiedClient(const TLocalHttpProxy& proxy, const std::string& password) {
    auto client = std::make_shared<TSoapHttpClient>();
    client->SetProxy(proxy.Address(), "Tessornet_01-proxy", password);
    return client;
}

} // namespace

TEST(SMSATTPortTypeTest, ThePortFromTheDescriptionSendsEnvelopesInTheServicesNamespaceWithItsActions) {
    TSmsAttTestService service;
    auto port = GetSMSATTPortType(true, service.DescriptionUrl());
    // The SOAP 1.2 port of the same service is not the one taken.
    EXPECT_EQ(port->GetEndpoint(), service.EndpointUrl());
    EXPECT_EQ(port->GetNamespace(), SmsAttTestNamespace);

    EXPECT_EQ(port->GetBalance(SmsAttTestLogin, SmsAttTestPassword), "150");
    // Markup in a value travels as text, never as part of the envelope.
    EXPECT_EQ(port->GetBalance(SmsAttTestLogin, "</Password><Password>Tessornet_01-sms"), "BadUser");

    // Request 0 is the download of the description; 1 and 2 are the two GetBalance calls. The
    // count is asserted, not just expected, because the lines below index into the list.
    const auto requests = service.Requests();
    ASSERT_EQ(requests.size(), 3u);
    const THttpRequest& call = requests[1];
    // The action is sent inside double quotes. The "action/" between the namespace and the
    // operation comes from the description; a port built without one leaves it out.
    EXPECT_EQ(call.Header("soapaction"), std::string("\"") + SmsAttTestNamespace + "action/GetBalance\"");
    EXPECT_NE(call.Header("content-type").find("charset=utf-8"), std::string::npos);
    EXPECT_NE(call.Body.find(std::string("<GetBalance xmlns=\"") + SmsAttTestNamespace + "\">"),
              std::string::npos);
    // Reading the body back gives the password as one value. Had it been pasted in unescaped, the
    // element would have closed at once and a second Password would have followed.
    const auto [operation, params] = TSmsAttTestService::ReadCall(requests[2].Body);
    EXPECT_EQ(operation, "GetBalance");
    EXPECT_EQ(params.at("Password"), "</Password><Password>Tessornet_01-sms");
}

TEST(SMSATTPortTypeTest, OperationsPassTheirParametersAndReadTheirResults) {
    TSmsAttTestService service;
    // No client is passed and no description is read, so request 0 is already the first call.
    TSMSATTPortType port(nullptr, service.EndpointUrl(), SmsAttTestNamespace);

    // Such operations have two results: the return value is the service's answer word, and the
    // document itself arrives through the last parameter.
    std::string prices;
    EXPECT_EQ(port.GetPrice(SmsAttTestLogin, SmsAttTestPassword, prices), "successfully");
    EXPECT_EQ(prices, "<message><row startrange=\"1\" finishrange=\"1000\" price=\"0,95\"/></message>");

    std::vector<uint8_t> invoice;
    EXPECT_EQ(port.GetAccount(SmsAttTestLogin, SmsAttTestPassword, 1000, 950.5, "Tessornet_01 Ltd",
                              "7701234567", invoice),
              "successfully");
    EXPECT_EQ(std::string(invoice.begin(), invoice.end()), SmsAttTestInvoice);
    EXPECT_EQ(port.Registration("<message><login>Tessornet_01</login></message>"), "successfully");
    EXPECT_EQ(port.ActivationAccount(SmsAttTestLogin, "4711"), "25");

    const auto requests = service.Requests();
    ASSERT_EQ(requests.size(), 4u);
    // Without the description, each action is the namespace followed by the operation.
    EXPECT_EQ(requests[0].Header("soapaction"), std::string("\"") + SmsAttTestNamespace + "GetPrice\"");
    const auto account = TSmsAttTestService::ReadCall(requests[1].Body).second;
    EXPECT_EQ(account.at("KolSMS"), "1000");
    EXPECT_EQ(account.at("Summa"), "950.5");
    EXPECT_EQ(account.at("Firma"), "Tessornet_01 Ltd");
    EXPECT_EQ(account.at("INN"), "7701234567");
    EXPECT_EQ(TSmsAttTestService::ReadCall(requests[2].Body).second.at("Message"),
              "<message><login>Tessornet_01</login></message>");
    EXPECT_EQ(TSmsAttTestService::ReadCall(requests[3].Body).second.at("ActivationKod"), "4711");
}

TEST(SMSATTPortTypeTest, FaultsBadAnswersAndMissingServicesRaise) {
    TSmsAttTestService service;
    TSMSATTPortType port(nullptr, service.EndpointUrl(), SmsAttTestNamespace);
    try {
        // The login "fault" makes the test service answer with a SOAP fault. FAIL stands right
        // after the call because a call that returned normally would otherwise let the test pass.
        port.GetBalance("fault", "");
        FAIL() << "a SOAP fault must raise";
    } catch (const ESmsAttError& e) {
        EXPECT_NE(std::string(e.what()).find("Server was unable to process request"), std::string::npos);
    }
    // Cutting the description's address before "/SMSATT" keeps the running service's host and
    // port. The connection therefore succeeds and only the path is wrong, unlike the closed port
    // further down.
    TSMSATTPortType nowhere(
        nullptr, service.DescriptionUrl().substr(0, service.DescriptionUrl().find("/SMSATT")) + "/missing",
        SmsAttTestNamespace);
    EXPECT_THROW(nowhere.GetBalance(SmsAttTestLogin, SmsAttTestPassword), ESmsAttError);
    // A description without the port, and no address at all.
    EXPECT_THROW(GetSMSATTPortType(true, service.EndpointUrl() + "?nothing"), ESmsAttError);
    EXPECT_THROW(GetSMSATTPortType(true, ""), ESmsAttError);

    // Nobody listens on a port that was just free.
    std::string closed;
    {
        // This server exists only to be given a port. Its address is copied out before the block
        // ends, and leaving the block destroys it.
        TLocalHttpServer gone([](const THttpRequest&) { return THttpResponse{}; });
        closed = gone.Url("/SMSATT.asmx");
    }
    TSMSATTPortType unreachable(nullptr, closed, SmsAttTestNamespace);
    EXPECT_THROW(unreachable.GetBalance(SmsAttTestLogin, SmsAttTestPassword), ESoapError);
}

TEST(SMSATTPortTypeTest, ThroughAProxyTheDescriptionAndTheCallsGoWithTheProxysCredentials) {
    TSmsAttTestService service;
    TLocalHttpProxy proxy("Tessornet_01-proxy", "proxy-Tessornet_01");

    auto port = GetSMSATTPortType(true, service.DescriptionUrl(), ProxiedClient(proxy, "proxy-Tessornet_01"));
    EXPECT_EQ(port->GetBalance(SmsAttTestLogin, SmsAttTestPassword), "150");
    // Every request the service saw came through the proxy, with absolute addresses and credentials.
    const auto served = service.Requests();
    // One request for the description and one for the balance: the client passed in serves both.
    ASSERT_EQ(served.size(), 2u);
    std::size_t forwarded = 0;
    for (const THttpRequest& request : proxy.Requests()) {
        EXPECT_EQ(request.Target.rfind("http://127.0.0.1:", 0), 0u) << request.Target;
        // Requests without credentials are tolerated in the proxy's record, but the number that
        // carry them must equal the number the service received.
        if (!request.Header("proxy-authorization").empty()) ++forwarded;
    }
    EXPECT_EQ(forwarded, served.size());
    // These credentials are meant for the proxy alone, so it must strip them before passing a
    // request on.
    for (const THttpRequest& request : served)
        EXPECT_TRUE(request.Header("proxy-authorization").empty());

    // A wrong proxy password gets no further than the proxy.
    EXPECT_THROW(GetSMSATTPortType(true, service.DescriptionUrl(), ProxiedClient(proxy, "wrong")),
                 ESmsAttError);
    EXPECT_EQ(service.Requests().size(), 2u);
}
