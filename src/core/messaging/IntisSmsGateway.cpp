/*
 * Turns each gateway operation into a signed GET and its XML answer into a result or an exception.
 * An operation fills the shared parameter list, has the mandatory parameters and the signature
 * added, and then passes through ProcessRequest, which builds the address, fetches and parses. The
 * order matters: the signature covers what the list holds at that moment, so an operation's own
 * parameters go in first. The timestamp comes from the gateway by a request of its own and is
 * reused for a short while. Failures of transport, HTTP status, parsing and the gateway itself
 * surface as EIntisSmsGatewayError.
 */
#include "core/messaging/IntisSmsGateway.h"

#include "core/registry/KordRegistry.h"
#include "rtl/Hash.h"
#include "rtl/HexText.h"
#include "rtl/SecretBox.h"
#include "rtl/StringUtils.h"
#include "rtl/Trace.h"

#include <curl/curl.h>
#include <openssl/crypto.h>

#include <algorithm>
#include <array>
#include <cstdio>
#include <memory>
#include <mutex>

namespace kord {

namespace {

const char* const SNoEndpoint =
    "The SMS gateway's address is not configured: set the registry value \"IntisSmsGatewayUrl\"";
const char* const SNotHttps = "The SMS gateway's address must be an https address: %s";
const char* const SNotSealed = "The SMS gateway's API key must be given sealed";
const char* const SUnreachable = "The SMS gateway cannot be reached (%s): %s";
const char* const SHttpStatus = "The SMS gateway answered %s with HTTP status %s";
const char* const SGatewayNotAnAnswer = "The SMS gateway's answer to %s cannot be read: %s";
const char* const SMissingElement = "The SMS gateway's answer to %s has no \"%s\" element";
const char* const SGatewayError = "INTIS%s: %s";
const char* const SUnknownGatewayError = "Неизвестная ошибка шлюза %s";
const char* const SUnknownDeliveryError = "Неизвестная ошибка доставки %s";

// Indexed directly by the gateway's error code, 0 to 30, so the order is part of the meaning: an
// entry inserted in the middle would shift the text of each later code.
const std::array<const char*, 31> GatewayErrorTexts = {
    "Сервис отключен",
    "Не указана подпись",
    "Не указан логин",
    "Не указан текст",
    "Не указан телефон",
    "Не указан отправитель",
    "Не корректная подпись",
    "Не корректный логин",
    "Не корректное имя отправителя",
    "Не зарегистрированное имя отправителя",
    "Не одобренное имя отправителя",
    "В тексте содержатся запрещенные слова",
    "Ошибка отправки СМС",
    "Номер находится в стоп-листе. Отправка на этот номер запрещена",
    "В запросе более 50 номеров",
    "Не указана база",
    "Не корректный номер",
    "Не указаны ID СМС",
    "Не получен статус",
    "Пустой ответ",
    "Номер уже существует",
    "Отсутствует название",
    "Шаблон уже существует",
    "Не указан месяц (Формат: YYYY-MM)",
    "Не указана временная метка",
    "Ошибка доступа к базе",
    "База не содержит номеров",
    "Нет валидных номеров",
    "Не указана начальная дата",
    "Не указана конечная дата",
    "Не указана дата (Формат: YYYY-MM-DD)"};

// Codes 1 to 13.
const std::array<const char*, 13> DeliveryErrorTexts = {
    "Абонент недоступен или отключен",
    "У абонента включен запрет на прием сообщений или абонента заблокировал оператор (возможно, в "
    "связи с отрицательным балансом)",
    "Номер телефона не существует или не обслуживается",
    "Память телефона абоненета переполнена",
    "Аппаратная ошибка телефона абонента",
    "Сервис коротких сообщений не предоставляется",
    "Аппарат абонента не поддерживает прием коротких сообщений",
    "Аппарат абонента занят операцией, препятствующей получению короткого сообщения",
    "Абонент находится в роуминге",
    "Время ожидания ответа от SMSC абонента истекло",
    "Внутренняя ошибка маршрутизации",
    "Внутренняя ошибка системы",
    "Ошибка коммутатора (внутренняя ошибка передачи данных)"};

// An entry's position gives the status number, index plus one. IsFinalIntisMessageStatus and
// IsSuccessfullIntisMessageStatus test those numbers, so the table must not be reordered.
struct TStatusEntry {
    const char* Word;
    const char* Text;
};
// Numbers 1 to 5.
const std::array<TStatusEntry, 5> Statuses = {{
    {"send", "Статус сообщения не получен"},
    {"not_deliver", "Сообщение не было доставлено"},
    {"expired", "Абонент находился не в сети в те моменты, когда делалась попытка доставки"},
    {"deliver", "Сообщение доставлено"},
    {"partly_deliver", "Сообщение было отправлено, но статус так и не был получен"},
}};

// Libcurl's global setup is process-wide, so call_once runs it a single time even when several
// clients make their first requests on different threads.
void InitializeGatewayCurl() {
    static std::once_flag once;
    std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

struct TGatewayCurlFree {
    void operator()(CURL* handle) const { curl_easy_cleanup(handle); }
};

// Libcurl may deliver the body in several pieces, hence the append. The count returned must equal
// the bytes given, since a smaller one makes libcurl abort the transfer.
size_t AppendGatewayBody(char* data, size_t size, size_t count, void* target) {
    static_cast<std::string*>(target)->append(data, size * count);
    return size * count;
}

// Changes ASCII letters only, independent of the locale, so the bytes of UTF-8 text keep their
// values in the signature's sort order.
char LowerAscii(char c) {
    return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}

bool LessIgnoringCase(const std::string& a, const std::string& b) {
    return std::lexicographical_compare(a.begin(), a.end(), b.begin(), b.end(), [](char x, char y) {
        // Compared as unsigned, so bytes from 0x80 up sort after ASCII; with a signed char they
        // would come first and the signature could differ.
        return static_cast<unsigned char>(LowerAscii(x)) < static_cast<unsigned char>(LowerAscii(y));
    });
}

// Cuts at the first equals sign, so a value may contain more of them: "text=a=b" gives "a=b". An
// item without one gives an empty value.
std::string ValueOf(const std::string& item) {
    const auto equals = item.find('=');
    return equals == std::string::npos ? std::string() : item.substr(equals + 1);
}

// Wipes a text that held the plain API key before its memory goes back.
struct TWipe {
    // A reference, so the wiper must be declared after its text: it is then destroyed first, while
    // the text still exists, also when an exception leaves the scope.
    std::string& Text;
    ~TWipe() { OPENSSL_cleanse(Text.data(), Text.size()); }
};

int GatewayDebugLevel() {
    return KordRegistry().GetInteger(IntisSmsGatewayDebugLevelValue, 0);
}

} // namespace

// A missing registry value gives an empty address, which is accepted here and reported by
// CheckEndpoint at the first request.
TIntisSmsGateway::TIntisSmsGateway()
    : TIntisSmsGateway(KordRegistry().GetString(IntisSmsGatewayUrlValue, "")) {}

TIntisSmsGateway::TIntisSmsGateway(std::string endpoint)
    : FEndpoint(std::move(endpoint)), FClock([] { return std::chrono::steady_clock::now(); }) {
    // The paths added later begin with "/get/", so trailing slashes are dropped to avoid a double
    // one.
    while (!FEndpoint.empty() && FEndpoint.back() == '/')
        FEndpoint.pop_back();
}

void TIntisSmsGateway::SetApiKey(std::string sealedApiKey) {
    // An empty text passes and clears the key. A text that is not sealed may be a plain key, so
    // this copy is wiped before the exception leaves.
    if (!sealedApiKey.empty() && !TSecretBox::IsSealed(sealedApiKey)) {
        OPENSSL_cleanse(sealedApiKey.data(), sealedApiKey.size());
        throw EIntisSmsGatewayError(SNotSealed);
    }
    FSealedApiKey = std::move(sealedApiKey);
}

std::string TIntisSmsGateway::GetGatewayErrorText(int32_t code) {
    if (code >= 0 && code < static_cast<int32_t>(GatewayErrorTexts.size())) return GatewayErrorTexts[code];
    return StrFormat(SUnknownGatewayError, {std::to_string(code)});
}

std::string TIntisSmsGateway::GetDeliveryErrorText(int32_t code) {
    // Delivery codes start at 1 while the array starts at 0: code 1 reads entry 0 and code 13
    // entry 12. Code 0 means no error to SendSms and has no entry.
    if (code >= 1 && code <= static_cast<int32_t>(DeliveryErrorTexts.size()))
        return DeliveryErrorTexts[code - 1];
    return StrFormat(SUnknownDeliveryError, {std::to_string(code)});
}

int32_t TIntisSmsGateway::GetStatusString(const std::string& word, std::string& text) {
    // Set before the search, so an unknown word comes back as its own text along with -1. For
    // "deliver", found at index 3, the text is replaced and the answer is 4.
    text = word;
    for (std::size_t i = 0; i < Statuses.size(); ++i)
        if (word == Statuses[i].Word) {
            text = Statuses[i].Text;
            return static_cast<int32_t>(i) + 1;
        }
    return -1;
}

std::string TIntisSmsGateway::EncodeUriText(std::string_view text) {
    std::string encoded;
    // Room for the worst case, where each byte becomes three characters.
    encoded.reserve(text.size() * 3);
    for (char c : text) {
        // Works on bytes, not characters: a Cyrillic letter, two bytes in UTF-8, becomes two %XX
        // groups. The unsigned conversion keeps bytes from 0x80 up from turning negative.
        const auto byte = static_cast<unsigned char>(c);
        if (c == ' ')
            encoded += '+';
        else if ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '!' ||
                 c == '-' || c == '.' || c == '_' || c == '~')
            encoded += c;
        else {
            encoded += '%';
            HexAppend(encoded, byte);
        }
    }
    return encoded;
}

// Reorders the caller's list, and the address is later built in that order. For a balance request
// the sorted items are login, return and timestamp, so the text hashed is the login, "xml", the
// timestamp and then the key, with no separators. Names affect the order but are not hashed.
std::string TIntisSmsGateway::GetSignature(std::vector<std::string>& items, std::string_view apiKey) {
    std::stable_sort(items.begin(), items.end(), LessIgnoringCase);
    std::string signedText;
    TWipe wipe{signedText};
    for (const std::string& item : items)
        signedText += ValueOf(item);
    signedText += apiKey;
    return TMD5::ToString(TMD5::CalculateForStringThreadSafe(signedText));
}

void TIntisSmsGateway::CheckEndpoint() const {
    if (FEndpoint.empty()) throw EIntisSmsGatewayError(SNoEndpoint);
    // Compares the first 8 characters, the length of the scheme with its slashes; a shorter
    // address simply fails the comparison.
    if (!SameText(std::string_view(FEndpoint).substr(0, 8), "https://"))
        throw EIntisSmsGatewayError(StrFormat(SNotHttps, {FEndpoint}));
}

// Status is written only once the transfer has succeeded; a transport failure leaves the caller's
// value as it was.
std::string TIntisSmsGateway::Get(const std::string& url, const char* operation, long& status) {
    InitializeGatewayCurl();
    std::unique_ptr<CURL, TGatewayCurlFree> curl(curl_easy_init());
    if (!curl) throw EIntisSmsGatewayError(StrFormat(SUnreachable, {operation, "no HTTP client"}));
    CURL* handle = curl.get();
    std::string body;
    char error[CURL_ERROR_SIZE] = {};
    curl_easy_setopt(handle, CURLOPT_URL, url.c_str());
    curl_easy_setopt(handle, CURLOPT_PROTOCOLS_STR, "https");
    // Names the lowest version accepted; newer TLS versions may still be negotiated.
    curl_easy_setopt(handle, CURLOPT_SSLVERSION, static_cast<long>(CURL_SSLVERSION_TLSv1_2));
    curl_easy_setopt(handle, CURLOPT_SSL_VERIFYPEER, 1L);
    // The value 2 requires the certificate to match the host name, which the check of the issuing
    // chain alone does not cover.
    curl_easy_setopt(handle, CURLOPT_SSL_VERIFYHOST, 2L);
    if (!FCaFile.empty()) curl_easy_setopt(handle, CURLOPT_CAINFO, FCaFile.c_str());
    // A redirect is not followed, so a 302 ends as an HTTP status error and the signed query is
    // not sent on to another address.
    curl_easy_setopt(handle, CURLOPT_FOLLOWLOCATION, 0L);
    // Keeps libcurl from using signals for its timeouts, which would be unsafe in a program with
    // several threads.
    curl_easy_setopt(handle, CURLOPT_NOSIGNAL, 1L);
    // The gateway is reached directly, as its address says.
    curl_easy_setopt(handle, CURLOPT_PROXY, "");
    // With zero or less the option stays unset, and libcurl then puts no limit on the whole
    // request.
    if (FTimeout > 0) curl_easy_setopt(handle, CURLOPT_TIMEOUT, FTimeout);
    curl_easy_setopt(handle, CURLOPT_ERRORBUFFER, error);
    curl_easy_setopt(handle, CURLOPT_WRITEFUNCTION, AppendGatewayBody);
    curl_easy_setopt(handle, CURLOPT_WRITEDATA, &body);
    // Libcurl's messages name the host at most, never the query that carries the account and the text.
    const CURLcode result = curl_easy_perform(handle);
    // The buffer holds the more precise message but can stay empty, in which case the general text
    // of the result code is used.
    if (result != CURLE_OK)
        throw EIntisSmsGatewayError(
            StrFormat(SUnreachable, {operation, *error ? error : curl_easy_strerror(result)}));
    curl_easy_getinfo(handle, CURLINFO_RESPONSE_CODE, &status);
    if (status != 200) {
        if (GatewayDebugLevel() > 0)
            Trace(StrFormat("SMS gateway %s: HTTP %s", {operation, std::to_string(status)}), tlInformation);
        throw EIntisSmsGatewayError(StrFormat(SHttpStatus, {operation, std::to_string(status)}));
    }
    return body;
}

std::string TIntisSmsGateway::GetValidTimestamp() {
    // Read before the request, so the 30 seconds also cover the time the fetch takes. If the fetch
    // throws, the validity fields stay unchanged and the next call tries again.
    const auto now = FClock();
    if (!FTimestampValid || now > FTimestampValidUntil) {
        CheckEndpoint();
        long status = 0;
        FTimestamp = Get(FEndpoint + "/get/timestamp.php", "timestamp", status);
        FTimestampValidUntil = now + std::chrono::seconds(30);
        FTimestampValid = true;
    }
    return FTimestamp;
}

// Must come after the operation's own parameters: one added later would be sent but not signed.
void TIntisSmsGateway::AddMandatoryParameters() {
    FParams.push_back("login=" + FLogin);
    FParams.push_back("timestamp=" + GetValidTimestamp());
    FParams.push_back("return=xml");
    // Opened only after the timestamp is there, so the plain key does not wait in memory during a
    // network request.
    std::string apiKey = OpenSecret(FSealedApiKey);
    TWipe wipe{apiKey};
    // The signature is computed before the item is appended, so it does not cover itself, and it
    // ends up last in the address.
    FParams.push_back("signature=" + GetSignature(FParams, apiKey));
}

xmlIntisGetResponse::TXMLResponseType TIntisSmsGateway::ProcessRequest(const char* operation) {
    CheckEndpoint();
    // Every value is encoded; the signature was made over the values as they are.
    std::string url = FEndpoint + "/get/" + operation + ".php?";
    for (std::size_t i = 0; i < FParams.size(); ++i) {
        const auto equals = FParams[i].find('=');
        // The name and its equals sign are copied as they are and only the value is encoded:
        // "text=a b" becomes "text=a+b".
        url += (i ? "&" : "") + FParams[i].substr(0, equals + 1) + EncodeUriText(ValueOf(FParams[i]));
    }
    FLastRequest = url;
    // Cleared before the request so that a failed transfer does not leave the previous answer
    // beside the new address. An answer that arrives but cannot be parsed stays readable.
    FLastAnswer.clear();
    const int debugLevel = GatewayDebugLevel();
    long status = 0;
    FLastAnswer = Get(url, operation, status);
    TXMLDocumentPtr document;
    try {
        document = ParseXMLDocument(FLastAnswer);
    } catch (const EXmlBindingError& e) {
        if (debugLevel > 0)
            Trace(StrFormat("SMS gateway %s: HTTP %s, no XML answer", {operation, std::to_string(status)}),
                  tlInformation);
        throw EIntisSmsGatewayError(StrFormat(SGatewayNotAnAnswer, {operation, e.what()}));
    }
    const auto response = xmlIntisGetResponse::Getresponse(document);
    const bool failed = response.HasError();
    const int32_t error = failed ? response.Get_Error() : 0;
    if (debugLevel > 0)
        Trace(StrFormat("SMS gateway %s: HTTP %s, error %s",
                        {operation, std::to_string(status), failed ? std::to_string(error) : "none"}),
              tlInformation);
    if (failed) {
        char code[16];
        // Pads to at least three digits: code 7 gives "007" and a message starting with "INTIS007:
        // ". The buffer has room for any 32-bit value with its sign.
        std::snprintf(code, sizeof code, "%.3d", error);
        throw EIntisSmsGatewayError(StrFormat(SGatewayError, {code, GetGatewayErrorText(error)}));
    }
    return response;
}

std::string TIntisSmsGateway::RequestBalance() {
    // The list is a member shared by the operations; without clearing, the last request's
    // parameters and signature would be signed and sent again.
    FParams.clear();
    AddMandatoryParameters();
    return ProcessRequest("balance").Get_Money();
}

int32_t TIntisSmsGateway::RequestStatus(const std::string& messageId, std::string& statusText) {
    FParams.clear();
    FParams.push_back("state=" + messageId);
    AddMandatoryParameters();
    const auto statuses = ProcessRequest("status").Get_Statuses();
    // An answer without an error element can still lack a status, so the count is checked before
    // the first entry is read. Later entries are ignored, as one message was asked for.
    if (statuses.GetCount() == 0)
        throw EIntisSmsGatewayError(StrFormat(SMissingElement, {"status", "status"}));
    return GetStatusString(statuses.Get(0).Get_Status(), statusText);
}

void TIntisSmsGateway::SendSms(const std::string& phone, const std::string& text, std::string& messageId,
                               std::string& deliveryErrorText) {
    FParams.clear();
    FParams.push_back("sender=" + FSender);
    FParams.push_back("phone=" + phone);
    FParams.push_back("text=" + text);
    AddMandatoryParameters();
    // Gateway errors have already thrown inside ProcessRequest; the error read below belongs to
    // the single phone and is returned as text instead of raised.
    const auto phones = ProcessRequest("send").Get_Phones();
    if (phones.GetCount() == 0) throw EIntisSmsGatewayError(StrFormat(SMissingElement, {"send", "phone"}));
    const auto first = phones.Get(0);
    const int32_t error = first.Get_Error();
    deliveryErrorText = error != 0 ? GetDeliveryErrorText(error) : std::string();
    // Set even when the phone has an error, so a caller must look at deliveryErrorText as well.
    // When an exception is thrown earlier, neither output is changed.
    messageId = first.Get_Id_sms();
}

} // namespace kord
