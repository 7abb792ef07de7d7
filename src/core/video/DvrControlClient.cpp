/*
 * Sends HTTP requests to a network recorder through libcurl and turns its answers into values. Of
 * copies the recorder's data out of the model, the client keeps that copy, and Request opens the
 * sealed password for one transfer at a time. Request throws when the transfer itself fails but
 * returns whatever HTTP status arrives; Values builds on it, insists on 200 and splits the body
 * into names and values. The time functions convert between clock values and the protocol's text,
 * in whole seconds.
 */
#include "core/video/DvrControlClient.h"

#include "core/database/objects/ClassDefinitions.h"
#include "core/registry/KordRegistry.h"
#include "rtl/HexText.h"
#include "rtl/StringUtils.h"
#include "rtl/Trace.h"
#include "rtl/WindowNotifier.h"

#include <curl/curl.h>

#include <cstdio>
#include <ctime>
#include <memory>
#include <sstream>

namespace kord {

const char* const SDvrRequestFailed = "The recorder %s at %s does not answer: %s";
const char* const SDvrRequestRefused = "The recorder %s answered %s to %s";

namespace {

// The overall limit of one request once connected.
constexpr long RequestTimeoutMs = 10000;

// libcurl may deliver one body in several pieces, none of them null-terminated, so the length is
// passed along. Returning any other number than the bytes received would make it abort the
// transfer.
size_t Append(char* data, size_t size, size_t count, void* target) {
    static_cast<std::string*>(target)->append(data, size * count);
    return size * count;
}

struct TCurlDeleter {
    void operator()(CURL* curl) const { curl_easy_cleanup(curl); }
};

// The static runs the global initialisation once, even when several threads make their first
// request together.
void InitializeCurl() {
    static const bool initialized = curl_global_init(CURL_GLOBAL_DEFAULT) == CURLE_OK;
    (void)initialized;
}

} // namespace

std::string FormatDvrTime(std::chrono::system_clock::time_point time) {
    const std::time_t t = std::chrono::system_clock::to_time_t(time);
    std::tm tm{};
    gmtime_r(&t, &tm);
    // The text takes 20 characters and its terminator.
    char text[32];
    std::strftime(text, sizeof text, "%Y-%m-%dT%H:%M:%SZ", &tm);
    return text;
}

std::chrono::system_clock::time_point ParseDvrTime(const std::string& text) {
    std::tm tm{};
    char zone = 0;
    int consumed = 0;
    // %n is not counted among the seven conversions; it tells where reading stopped.
    // "2024-05-06T07:08:09Z" stops at 20, its full length, while the same text with one more
    // character also converts seven items but fails the length check.
    if (std::sscanf(text.c_str(), "%4d-%2d-%2dT%2d:%2d:%2d%c%n", &tm.tm_year, &tm.tm_mon, &tm.tm_mday,
                    &tm.tm_hour, &tm.tm_min, &tm.tm_sec, &zone, &consumed) != 7 ||
        zone != 'Z' || static_cast<std::size_t>(consumed) != text.size())
        return {};
    // tm counts years from 1900 and months from 0, so 2024 and 5 become 124 and 4.
    tm.tm_year -= 1900;
    tm.tm_mon -= 1;
    // timegm takes the fields as universal time, where mktime would apply the local time zone.
    return std::chrono::system_clock::from_time_t(timegm(&tm));
}

TDvrConnection TDvrConnection::Of(const TDvr& dvr) {
    // Held over all the reads, so that the address, login and password belong to the same state of
    // the recorder.
    TWindowNotifierLock lock;
    TDvrConnection connection;
    connection.Name = dvr.GetName();
    connection.Type = dvr.GetDvrType();
    connection.Host = dvr.GetIPAddress();
    connection.Port = dvr.GetIPPort();
    connection.User = dvr.GetSerial();
    // Read through the metadata because GetPassword would open the seal.
    connection.SealedPassword = std::get<std::string>(GetFieldValue(dvr, _Dvr_Password));
    connection.ChannelCount = dvr.GetChannelCount();
    return connection;
}

std::string TDvrConnection::OpenPassword() const {
    return OpenSecret(SealedPassword);
}

// The client works on its own copy: later changes to the recorder reach only a client made from a
// new one.
TDvrControlClient::TDvrControlClient(TDvrConnection connection, std::chrono::milliseconds connectTimeout)
    : FConnection(std::move(connection)), FConnectTimeout(connectTimeout) {}

// Parameters a=1 and b=2 on "/path" end the address in "/path?a=1&b=2"; without parameters no
// question mark is added. The path goes in as given, so the caller encodes it where needed.
std::string TDvrControlClient::Url(const std::string& path, const TParameters& parameters) const {
    std::string url = "http://" + FConnection.Host + ":" + std::to_string(FConnection.Port) + path;
    char separator = '?';
    for (const auto& [name, value] : parameters) {
        url += separator + PercentEncode(name) + "=" + PercentEncode(value);
        separator = '&';
    }
    return url;
}

TDvrControlClient::TResponse TDvrControlClient::Request(const std::string& method, const std::string& path,
                                                        const TParameters& parameters) const {
    InitializeCurl();
    std::unique_ptr<CURL, TCurlDeleter> curl(curl_easy_init());
    if (!curl)
        throw EDvrRequestError(
            StrFormat(SDvrRequestFailed, {FConnection.Name, FConnection.Host, "no HTTP client"}));
    const std::string url = Url(path, parameters);
    TResponse response;
    {
        // Opened here and gone at the end of the scope; libcurl keeps its own copy while the handle lives.
        const std::string password = FConnection.OpenPassword();
        curl_easy_setopt(curl.get(), CURLOPT_URL, url.c_str());
        curl_easy_setopt(curl.get(), CURLOPT_PROTOCOLS_STR, "http,https");
        curl_easy_setopt(curl.get(), CURLOPT_FOLLOWLOCATION, 0L);
        // Keeps libcurl from using signals for its time-outs, which would not suit a program with
        // several threads.
        curl_easy_setopt(curl.get(), CURLOPT_NOSIGNAL, 1L);
        curl_easy_setopt(curl.get(), CURLOPT_CONNECTTIMEOUT_MS, static_cast<long>(FConnectTimeout.count()));
        // Bounds the whole transfer, connecting included: with the default connect limit, up to 3
        // of the 10 seconds may go on the connection.
        curl_easy_setopt(curl.get(), CURLOPT_TIMEOUT_MS, RequestTimeoutMs);
        curl_easy_setopt(curl.get(), CURLOPT_HTTPAUTH, CURLAUTH_DIGEST);
        curl_easy_setopt(curl.get(), CURLOPT_USERNAME, FConnection.User.c_str());
        curl_easy_setopt(curl.get(), CURLOPT_PASSWORD, password.c_str());
        curl_easy_setopt(curl.get(), CURLOPT_WRITEFUNCTION, Append);
        curl_easy_setopt(curl.get(), CURLOPT_WRITEDATA, &response.Body);
        if (method == "POST") {
            curl_easy_setopt(curl.get(), CURLOPT_POST, 1L);
            // The parameters travel in the address, so the body is empty. Without this line
            // libcurl would try to read a body through its read callback.
            curl_easy_setopt(curl.get(), CURLOPT_POSTFIELDS, "");
            curl_easy_setopt(curl.get(), CURLOPT_POSTFIELDSIZE, 0L);
        } else if (method != "GET") {
            // Replaces only the method word; libcurl otherwise handles the transfer as a GET.
            curl_easy_setopt(curl.get(), CURLOPT_CUSTOMREQUEST, method.c_str());
        }
        TraceDebug("Dvr", 1, method + " " + url);
        const CURLcode code = curl_easy_perform(curl.get());
        // A status such as 401 or 404 still counts as CURLE_OK here and is returned to the caller.
        if (code != CURLE_OK) {
            const std::string text =
                StrFormat(SDvrRequestFailed,
                          {FConnection.Name, FConnection.Host + ":" + std::to_string(FConnection.Port),
                           curl_easy_strerror(code)});
            // The time-out type derives from EDvrRequestError, so callers may catch it separately
            // or together with the other failures.
            if (code == CURLE_OPERATION_TIMEDOUT) throw EDvrRequestTimeout(text);
            throw EDvrRequestError(text);
        }
    }
    curl_easy_getinfo(curl.get(), CURLINFO_RESPONSE_CODE, &response.Status);
    TraceDebug("Dvr", 1, method + " " + url + ": " + std::to_string(response.Status));
    return response;
}

std::map<std::string, std::string> TDvrControlClient::Values(const std::string& method,
                                                             const std::string& path,
                                                             const TParameters& parameters) const {
    const TResponse response = Request(method, path, parameters);
    // Other success codes, such as 204, are refused too.
    if (response.Status != 200)
        throw EDvrRequestError(StrFormat(
            SDvrRequestRefused, {FConnection.Name, std::to_string(response.Status), method + " " + path}));
    std::map<std::string, std::string> values;
    std::istringstream in(response.Body);
    for (std::string line; std::getline(in, line);) {
        // Split at the first equals sign, so "a=b=c" gives a the value "b=c". Lines without one
        // are skipped, and a repeated name keeps its last value.
        const std::size_t eq = line.find('=');
        if (eq != std::string::npos) values[line.substr(0, eq)] = line.substr(eq + 1);
    }
    return values;
}

} // namespace kord
