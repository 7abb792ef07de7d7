#pragma once
// The client of the HTTPS SMS gateway: sends an SMS, asks for a message's delivery status and for the
// account's balance. Every request is one HTTPS GET signed with the account's API key, which is kept
// sealed and opened only to sign; the gateway answers with a small XML document. Synchronous, on the
// caller's thread; one client must not be used by two threads at once.
#include "core/messaging/IntisGetResponse.h"

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace kord {

// The gateway could not be reached, refused the request ("INTIS007: ...") or answered something else.
class EIntisSmsGatewayError : public Exception {
public:
    using Exception::Exception;
};

// Registry values: the gateway's https address and the debug level of its trace.
inline constexpr const char* IntisSmsGatewayUrlValue = "IntisSmsGatewayUrl";
inline constexpr const char* IntisSmsGatewayDebugLevelValue = "IntisSmsGatewayDebugLevel";

class TIntisSmsGateway {
public:
    using TClock = std::function<std::chrono::steady_clock::time_point()>;

    // At the address the registry names.
    TIntisSmsGateway();
    // At the given https address (without the "/get/..." paths).
    explicit TIntisSmsGateway(std::string endpoint);

    const std::string& GetEndpoint() const { return FEndpoint; }
    const std::string& GetLogin() const { return FLogin; }
    void SetLogin(std::string value) { FLogin = std::move(value); }
    const std::string& GetSender() const { return FSender; }
    void SetSender(std::string value) { FSender = std::move(value); }
    // The API key in its sealed form, as the notification settings keep it; EIntisSmsGatewayError for
    // a text that is not sealed.
    void SetApiKey(std::string sealedApiKey);
    // Certificates of the authorities trusted for the gateway instead of the system's.
    void SetCaFile(std::filesystem::path fileName) { FCaFile = std::move(fileName); }
    // Seconds for a whole request, connecting included.
    void SetTimeout(long seconds) { FTimeout = seconds; }
    // The clock of the timestamp cache.
    void SetClock(TClock clock) { FClock = std::move(clock); }

    // The account's balance as the gateway writes it.
    std::string RequestBalance();
    // The message's status number (1 to 5, -1 for a status word the table does not know) and its text
    // (the raw word when unknown).
    int32_t RequestStatus(const std::string& messageId, std::string& statusText);
    // Sends the text (UTF-8) to the phone; the gateway's message identifier and the delivery error's
    // text, empty when there is none.
    void SendSms(const std::string& phone, const std::string& text, std::string& messageId,
                 std::string& deliveryErrorText);

    static bool IsFinalIntisMessageStatus(int32_t status) { return status >= 2; }
    static bool IsSuccessfullIntisMessageStatus(int32_t status) { return status == 4 || status == 5; }

    static std::string GetGatewayErrorText(int32_t code);
    static std::string GetDeliveryErrorText(int32_t code);
    // The status number of a word (case-sensitive), -1 when unknown; text: its text, else the word.
    static int32_t GetStatusString(const std::string& word, std::string& text);
    // Blank as '+'; letters, digits and "!-._~" kept; every other byte as %XX.
    static std::string EncodeUriText(std::string_view text);
    // Sorts the items ("name=value") by their text without regard to letter case and answers the
    // lower-case hexadecimal MD5 of their values run together, followed by the API key.
    static std::string GetSignature(std::vector<std::string>& items, std::string_view apiKey);

    // The address of the last request and its answer. The address holds the account, the phone and
    // the text: it is kept for a caller that asks, and never traced here.
    const std::string& GetLastRequest() const { return FLastRequest; }
    const std::string& GetLastAnswer() const { return FLastAnswer; }

private:
    void AddMandatoryParameters();
    std::string GetValidTimestamp();
    xmlIntisGetResponse::TXMLResponseType ProcessRequest(const char* operation);
    // The body of a GET that answered 200.
    std::string Get(const std::string& url, const char* operation, long& status);
    void CheckEndpoint() const;

    std::string FEndpoint;
    std::string FLogin;
    std::string FSender;
    std::string FSealedApiKey;
    std::filesystem::path FCaFile;
    long FTimeout = 60;
    TClock FClock;
    std::string FTimestamp;
    std::chrono::steady_clock::time_point FTimestampValidUntil{};
    bool FTimestampValid = false;
    std::vector<std::string> FParams;
    std::string FLastRequest;
    std::string FLastAnswer;
};

} // namespace kord
