/*
 * Runs the SMS gateway client against a local HTTPS server that plays the gateway. For an
 * operation the client obtains a timestamp, sorts and signs its parameters and sends them in a GET
 * query; the server decodes the query, computes the signature again and answers in XML. The tests
 * steer the server through Body and Statuses, and the client's sense of time through Now. They
 * cover signing, encoding, status and error texts, certificate checks and what the trace may
 * contain.
 */
#include "support/LocalHttpsServer.h"
#include "support/WaitFor.h"

#include "core/messaging/IntisSmsGateway.h"
#include "core/registry/KordRegistry.h"
#include "rtl/Trace.h"

#include <gtest/gtest.h>
#include <openssl/evp.h>

#include <fstream>
#include <sstream>
#include <strings.h>

using namespace kord;
using namespace kord::test;

namespace {

const char* const Login = "Tessornet_01";
const char* const ApiKey = "Tessornet_01-api-key-5f2c";
// Constant, so that the query string is predictable and the server can compare the value it gets
// back.
const char* const Timestamp = "1797465600";

// Computes the expected signature independently of the client. Each byte becomes two lower-case
// digits with a leading zero, so 10 gives "0a", and the 16 bytes of an MD5 digest give 32
// characters.
std::string Md5Hex(const std::string& text) {
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    EVP_Digest(text.data(), text.size(), digest, &length, EVP_md5(), nullptr);
    std::string hex;
    char two[3];
    for (unsigned int i = 0; i < length; ++i) {
        std::snprintf(two, sizeof two, "%02x", digest[i]);
        hex += two;
    }
    return hex;
}

// Undoes query encoding: "a+b%2Bc" becomes "a b+c". A '%' without two characters after it is
// copied as it is.
std::string Decode(const std::string& text) {
    std::string decoded;
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '+')
            decoded += ' ';
        else if (text[i] == '%' && i + 2 < text.size()) {
            decoded += static_cast<char>(std::stoi(text.substr(i + 1, 2), nullptr, 16));
            // Skips the two digits; the loop's own step passes the '%'.
            i += 2;
        } else
            decoded += text[i];
    }
    return decoded;
}

// Plays the gateway: the timestamp page, and the operations for the account "Tessornet_01", checking
// each request's signature the way the gateway does.
class TFakeGateway {
public:
    TFakeGateway() : FServer([this](const THttpRequest& request) { return Answer(request); }) {}

    std::string Url() const { return FServer.Url(); }
    const std::filesystem::path& Certificate() const { return FServer.Certificate(); }
    std::vector<THttpRequest> Requests() const { return FServer.Requests(); }
    int RefusedHandshakes() const { return FServer.RefusedHandshakes(); }
    int TimestampRequests() const {
        int count = 0;
        for (const auto& request : Requests())
            count += request.Target == "/get/timestamp.php";
        return count;
    }
    // The decoded parameters of the last operation.
    std::map<std::string, std::string> LastParams() const {
        // Answer stores the parameters under the same lock, and a copy is returned so that the
        // caller holds no reference into the shared map.
        std::lock_guard lock(FLock);
        return FLastParams;
    }
    std::string Body; // when not empty, the answer to every operation
    std::map<std::string, std::string> Statuses;

private:
    THttpResponse Answer(const THttpRequest& request) {
        THttpResponse response;
        // Answered before anything else, so Body does not replace the timestamp and LastParams
        // keeps the last operation.
        if (request.Target == "/get/timestamp.php") {
            response.ContentType = "text/plain";
            response.Body = Timestamp;
            return response;
        }
        const auto question = request.Target.find('?');
        const std::string path = request.Target.substr(0, question);
        std::map<std::string, std::string> params;
        std::vector<std::string> items;
        std::string signature;
        std::istringstream query(question == std::string::npos ? "" : request.Target.substr(question + 1));
        for (std::string item; std::getline(query, item, '&');) {
            const auto equals = item.find('=');
            const std::string name = item.substr(0, equals), value = Decode(item.substr(equals + 1));
            params[name] = value;
            // The signature covers the other items and not itself, so it is kept out of the list
            // that is signed again.
            if (name == "signature")
                signature = value;
            else
                items.push_back(name + "=" + value);
        }
        {
            std::lock_guard lock(FLock);
            FLastParams = params;
        }
        // The signed text depends on the order of the items, so they are sorted by name without
        // regard to case, as the client must do.
        std::sort(items.begin(), items.end(), [](const std::string& a, const std::string& b) {
            return strcasecmp(a.c_str(), b.c_str()) < 0;
        });
        // Joins the decoded values without names or separators: login=L, return=xml and
        // timestamp=T give "LxmlT". Cutting at the first '=' keeps a later '=' as part of the
        // value.
        std::string signedText;
        for (const auto& item : items)
            signedText += item.substr(item.find('=') + 1);
        // The order of the checks matters. A set Body wins before the account is looked at, then
        // an unknown login gives error 7, then a wrong signature or timestamp gives error 6, and
        // after that the path selects the answer.
        response.Body = "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n<response>";
        if (!Body.empty())
            response.Body = Body;
        else if (params["login"] != Login)
            response.Body += "<error>7</error></response>";
        else if (signature != Md5Hex(signedText + ApiKey) || params["timestamp"] != Timestamp)
            response.Body += "<error>6</error></response>";
        else if (path == "/get/balance.php")
            response.Body += "<money>150.25</money><currency>RUB</currency></response>";
        else if (path == "/get/send.php")
            response.Body +=
                "<phones><phone phone=\"" + params["phone"] +
                "\" error=\"9\" id_sms=\"4242\" cost=\"1,50\" count_sms=\"1\"/></phones></response>";
        else if (path == "/get/status.php")
            response.Body += "<statuses><status id_sms=\"" + params["state"] + "\" status=\"" +
                             Statuses[params["state"]] +
                             "\" time=\"2026-12-17 03:00:00\"/></statuses></response>";
        else
            response.Status = 404;
        return response;
    }

    mutable std::mutex FLock;
    std::map<std::string, std::string> FLastParams;
    // Declared last, so the server is constructed after the members that Answer uses and destroyed
    // before them.
    TLocalHttpsServer FServer;
};

class IntisSmsGatewayTest : public ::testing::Test {
protected:
    void SetUp() override {
        KordRegistry().GetSecretBox(true);
        Gateway.SetLogin(Login);
        // The client takes the key only in sealed form; a plain one raises an error, as the
        // certificate test checks.
        Gateway.SetApiKey(SealSecret(ApiKey));
        Gateway.SetCaFile(Fake.Certificate());
        // Tests move time by adding to Now, so the 30-second rule is checked without waiting.
        Gateway.SetClock([this] { return Now; });
    }

    TFakeGateway Fake;
    // Built from the server's address, so Fake must be declared before it.
    TIntisSmsGateway Gateway{Fake.Url()};
    std::chrono::steady_clock::time_point Now{std::chrono::hours(1000)};
};

TEST_F(IntisSmsGatewayTest, TheBalanceIsAskedForWithASignedRequestAndTheTimestampIsKeptFor30Seconds) {
    EXPECT_EQ(Gateway.RequestBalance(), "150.25");
    EXPECT_EQ(Fake.TimestampRequests(), 1);
    // Exactly 30 seconds still counts as fresh, so the second balance needs no new timestamp.
    Now += std::chrono::seconds(30);
    EXPECT_EQ(Gateway.RequestBalance(), "150.25");
    EXPECT_EQ(Fake.TimestampRequests(), 1);
    // Now 61 seconds after the timestamp was fetched and 31 after it was last used, so it has
    // expired by either measure.
    Now += std::chrono::seconds(31);
    EXPECT_EQ(Gateway.RequestBalance(), "150.25");
    EXPECT_EQ(Fake.TimestampRequests(), 2);

    // Items go out in the order they were signed in, the signature last; the key itself never.
    const auto requests = Fake.Requests();
    const std::string target = requests.back().Target;
    // rfind with position 0 can match only at the start, which makes this a prefix check; the
    // signature that follows is not spelled out.
    EXPECT_EQ(
        target.rfind("/get/balance.php?login=Tessornet_01&return=xml&timestamp=1797465600&signature=", 0), 0u)
        << target;
    EXPECT_EQ(target.find(ApiKey), std::string::npos);
    for (const auto& request : requests)
        EXPECT_EQ(request.Method, "GET");
}

TEST_F(IntisSmsGatewayTest, ACyrillicSmsIsSentAndItsStatusRead) {
    Gateway.SetSender("Kord & Co 1");
    std::string id, deliveryError;
    const std::string text = "Тревога: дверь 3 открыта a b+c";
    Gateway.SendSms("79991234567", text, id, deliveryError);
    EXPECT_EQ(id, "4242");
    // The server answers with an id and error 9 together. The client returns both: a delivery
    // error is reported through the parameter and does not raise an exception.
    EXPECT_EQ(deliveryError, "Абонент находится в роуминге");
    // The text, the sender with its blank and '&' and the phone arrive as they were, signed as UTF-8.
    const auto params = Fake.LastParams();
    EXPECT_EQ(params.at("text"), text);
    EXPECT_EQ(params.at("sender"), "Kord & Co 1");
    EXPECT_EQ(params.at("phone"), "79991234567");
    // The first two letters of the text as UTF-8 bytes. The next check shows blanks sent as '+'
    // and a real plus as %2B, so the two stay distinct.
    EXPECT_NE(Gateway.GetLastRequest().find("&text=%D0%A2%D1%80"), std::string::npos);
    EXPECT_NE(Gateway.GetLastRequest().find("+a+b%2Bc&"), std::string::npos) << Gateway.GetLastRequest();

    struct TCase {
        const char* Word;
        int32_t Number;
        const char* Text;
        bool Final, Successful;
    };
    // Final and successful are separate answers: "expired" is final but not successful, while
    // "partly_deliver" is both. Words are matched with regard to case, so "DELIVER" is unknown and
    // gives -1 with the word itself as text.
    const TCase cases[] = {
        {"send", 1, "Статус сообщения не получен", false, false},
        {"not_deliver", 2, "Сообщение не было доставлено", true, false},
        {"expired", 3, "Абонент находился не в сети в те моменты, когда делалась попытка доставки", true,
         false},
        {"deliver", 4, "Сообщение доставлено", true, true},
        {"partly_deliver", 5, "Сообщение было отправлено, но статус так и не был получен", true, true},
        {"DELIVER", -1, "DELIVER", false, false},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Word);
        Fake.Statuses["4242"] = c.Word;
        std::string statusText;
        const int32_t status = Gateway.RequestStatus("4242", statusText);
        EXPECT_EQ(status, c.Number);
        EXPECT_EQ(statusText, c.Text);
        EXPECT_EQ(TIntisSmsGateway::IsFinalIntisMessageStatus(status), c.Final);
        EXPECT_EQ(TIntisSmsGateway::IsSuccessfullIntisMessageStatus(status), c.Successful);
    }
    EXPECT_EQ(Fake.LastParams().at("state"), "4242");
}

TEST_F(IntisSmsGatewayTest, GatewayErrorsAndAnswersWithoutTheirElementsRaiseClearErrors) {
    struct TCase {
        std::string Body;
        std::string Message;
    };
    // The code is padded to three digits, so 7 becomes INTIS007 while 131 stays as it is. An
    // unknown code still raises an error that contains its number. The last two rows are a
    // readable answer without the expected element and an answer that is cut off.
    const TCase cases[] = {
        {"<response><error>0</error></response>", "INTIS000: Сервис отключен"},
        {"<response><error>7</error></response>", "INTIS007: Не корректный логин"},
        {"<response><error>131</error></response>", "INTIS131: Неизвестная ошибка шлюза 131"},
        {"<response><phones/></response>", "The SMS gateway's answer to send has no \"phone\" element"},
        {"<response><money>", "The SMS gateway's answer to send cannot be read"},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Body);
        Fake.Body = c.Body;
        std::string id, error;
        try {
            Gateway.SendSms("79991234567", "Tessornet_01", id, error);
            ADD_FAILURE() << "no error";
        } catch (const EIntisSmsGatewayError& e) {
            // Compares the beginning alone, so the client may add details after the expected text.
            EXPECT_EQ(std::string(e.what()).rfind(c.Message, 0), 0u) << e.what();
        }
    }
    Fake.Body = "<response><statuses/></response>";
    std::string text;
    EXPECT_THROW(Gateway.RequestStatus("4242", text), EIntisSmsGatewayError);
    // A login the gateway does not know.
    Fake.Body.clear();
    Gateway.SetLogin("Tessornet_02");
    EXPECT_THROW(Gateway.RequestBalance(), EIntisSmsGatewayError);
}

TEST_F(IntisSmsGatewayTest, AServerWithAnotherCertificateOrAPlainAddressIsRefusedBeforeAnythingIsSent) {
    TFakeGateway other;
    TIntisSmsGateway gateway(other.Url());
    gateway.SetLogin(Login);
    gateway.SetApiKey(SealSecret(ApiKey));
    gateway.SetCaFile(Fake.Certificate()); // not the other server's
    EXPECT_THROW(gateway.RequestBalance(), EIntisSmsGatewayError);
    // The server notices the handshake the client gave up on a moment after the client does.
    EXPECT_TRUE(WaitFor([&] { return other.RefusedHandshakes() >= 1; }));
    // The handshake failed before any request, so not even the timestamp page was asked for.
    EXPECT_TRUE(other.Requests().empty());

    // Creating a client with a plain or empty address raises nothing; the error comes with the
    // first operation.
    TIntisSmsGateway plain("http://127.0.0.1:9/");
    EXPECT_THROW(plain.RequestBalance(), EIntisSmsGatewayError);
    TIntisSmsGateway none("");
    EXPECT_THROW(none.RequestBalance(), EIntisSmsGatewayError);
    // An API key that is not sealed is refused at once.
    EXPECT_THROW(gateway.SetApiKey(ApiKey), EIntisSmsGatewayError);
}

TEST_F(IntisSmsGatewayTest, TheTraceAtTheHighestLevelHoldsNoAccountPhoneTextOrKey) {
    ASSERT_TRUE(KordRegistry().SetInteger("", IntisSmsGatewayDebugLevelValue, 9));
    // The sender and the message text both contain the login, so one search of the trace covers
    // all three.
    Gateway.SetSender("Tessornet_01");
    std::string id, error;
    Gateway.SendSms("79991234567", "Tessornet_01 door 3 open", id, error);
    Gateway.RequestBalance();
    Fake.Body = "<response><error>7</error></response>";
    EXPECT_THROW(Gateway.RequestBalance(), EIntisSmsGatewayError);
    ASSERT_TRUE(KordRegistry().SetInteger("", IntisSmsGatewayDebugLevelValue, 0));

    // The trace is read from its files, so lines still held in memory must be written out first.
    TTracer::GetInstance().Flush();
    std::string traces;
    std::error_code ec;
    // With the error code passed in, a missing folder gives an empty range and no exception; the
    // trace checks below then fail on the empty text.
    for (const auto& entry :
         std::filesystem::recursive_directory_iterator(TTracer::GetInstance().GetFolder(), ec))
        if (entry.is_regular_file()) {
            std::ifstream in(entry.path());
            traces += std::string(std::istreambuf_iterator<char>(in), {});
        }
    // These two lines must be there, which also keeps the search for forbidden words below from
    // passing on an empty trace.
    EXPECT_NE(traces.find("SMS gateway send: HTTP 200, error none"), std::string::npos) << traces;
    EXPECT_NE(traces.find("SMS gateway balance: HTTP 200, error 7"), std::string::npos) << traces;
    for (const char* secret : {"Tessornet_01", "79991234567", "door", ApiKey, "signature"})
        EXPECT_EQ(traces.find(secret), std::string::npos) << secret;
}

TEST(IntisSmsGatewaySignatureTest, ItemsAreSortedIgnoringCaseAndTheirValuesSignedWithTheKey) {
    using TItems = std::vector<std::string>;
    struct TCase {
        TItems Items;
        TItems Sorted;
        std::string Signed;
    };
    // In the fourth row the order ignoring case is alpha, Beta, Zeta, and the value of Beta is
    // "3=4", so the signed text is "2", "3=4" and "1" joined: "23=41".
    const TCase cases[] = {
        {{"login=L", "timestamp=T", "return=xml"}, {"login=L", "return=xml", "timestamp=T"}, "LxmlT"},
        {{"sender=S", "phone=7999", "text=a b+c", "login=L", "timestamp=T", "return=xml"},
         {"login=L", "phone=7999", "return=xml", "sender=S", "text=a b+c", "timestamp=T"},
         "L7999xmlSa b+cT"},
        {{"state=4242", "login=L", "timestamp=T", "return=xml"},
         {"login=L", "return=xml", "state=4242", "timestamp=T"},
         "Lxml4242T"},
        {{"Zeta=1", "alpha=2", "Beta=3=4"}, {"alpha=2", "Beta=3=4", "Zeta=1"}, "23=41"},
        {{"text=Привет"}, {"text=Привет"}, "Привет"},
    };
    for (const TCase& c : cases) {
        // GetSignature sorts the list it is given in place, so it gets a copy of the constant row,
        // and the sorted copy is checked afterwards.
        TItems items = c.Items;
        EXPECT_EQ(TIntisSmsGateway::GetSignature(items, "key"), Md5Hex(c.Signed + "key")) << c.Signed;
        EXPECT_EQ(items, c.Sorted);
    }
    // The value "a" and the key "b" make the text "ab", whose digest is written out here so that
    // this check does not depend on Md5Hex.
    TItems one{"login=a"};
    EXPECT_EQ(TIntisSmsGateway::GetSignature(one, "b"), "187ef4436122d1cc2f40dc2b92f0eba0");
    EXPECT_EQ(TIntisSmsGateway::EncodeUriText("a b+c"), "a+b%2Bc");
    // Letters, digits and - _ . ~ ! stay as they are, while other characters are escaped byte by
    // byte, so the two-byte Cyrillic letter becomes two escapes.
    EXPECT_EQ(TIntisSmsGateway::EncodeUriText("A-z_0.9~!&=\"ж"), "A-z_0.9~!%26%3D%22%D0%B6");
    EXPECT_EQ(TIntisSmsGateway::GetDeliveryErrorText(14), "Неизвестная ошибка доставки 14");
}

} // namespace
