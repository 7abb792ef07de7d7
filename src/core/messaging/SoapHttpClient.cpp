/*
 * Sends a single HTTP request through libcurl and hands back status, content type and body. Get
 * and Post both end in Perform, which builds a fresh handle from the stored proxy, trace and
 * timeout settings, runs it and copies the result out before the handle is freed. Nothing is kept
 * from one request to the next, so changed settings take effect with the next call. Failures leave
 * as ESoapError, with the address passed through SafeUrl first.
 */
#include "core/messaging/SoapHttpClient.h"

#include "rtl/Trace.h"

#include <curl/curl.h>

#include <memory>
#include <mutex>

namespace kord {

namespace {

const char* const SServiceNotReached = "The service at %s cannot be reached: %s";

void InitializeCurl() {
    // curl_global_init is not thread-safe on every platform: once per process, before the first handle.
    static std::once_flag once;
    std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

struct TCurlFree {
    void operator()(CURL* handle) const { curl_easy_cleanup(handle); }
};
struct TCurlListFree {
    void operator()(curl_slist* list) const { curl_slist_free_all(list); }
};

// libcurl calls this once per received piece, so the body grows by appending. Returning a number
// other than the bytes offered would make libcurl abort the transfer.
size_t AppendBody(char* data, size_t size, size_t count, void* target) {
    static_cast<std::string*>(target)->append(data, size * count);
    return size * count;
}

// The address without user information, should a caller have put a password into it.
std::string SafeUrl(const std::string& url) {
    const auto scheme = url.find("://");
    const auto start = scheme == std::string::npos ? 0 : scheme + 3;
    const auto at = url.find('@', start);
    const auto slash = url.find('/', start);
    if (at == std::string::npos || (slash != std::string::npos && at > slash)) return url;
    return url.substr(0, start) + url.substr(at + 1);
}

std::string Format(const std::string& url, const std::string& why) {
    std::string text = SServiceNotReached;
    text.replace(text.find("%s"), 2, SafeUrl(url));
    text.replace(text.find("%s"), 2, why);
    return text;
}

} // namespace

void TSoapHttpClient::SetProxy(const std::string& server, const std::string& user,
                               const std::string& password) {
    FProxy = server;
    FProxyUser = user;
    FProxyPassword = password;
}

THttpAnswer TSoapHttpClient::Get(const std::string& url) const {
    return Perform(url, nullptr, nullptr);
}

THttpAnswer TSoapHttpClient::Post(const std::string& url, const std::string& soapAction,
                                  const std::string& body) const {
    return Perform(url, &soapAction, &body);
}

// A null body means GET. With a body, soapAction must be set too, since it is dereferenced there;
// Post passes both and Get neither.
THttpAnswer TSoapHttpClient::Perform(const std::string& url, const std::string* soapAction,
                                     const std::string* body) const {
    InitializeCurl();
    std::unique_ptr<CURL, TCurlFree> curl(curl_easy_init());
    if (!curl) throw ESoapError(Format(url, "no HTTP client"));
    CURL* handle = curl.get();
    THttpAnswer answer;
    char error[CURL_ERROR_SIZE] = {};
    std::unique_ptr<curl_slist, TCurlListFree> headers;
    auto addHeader = [&](const std::string& header) {
        // On failure curl_slist_append returns null and leaves the old list intact, still owned by
        // headers. On success it returns the head, usually the same pointer, so release must come
        // before reset or the list just extended would be freed.
        curl_slist* list = curl_slist_append(headers.get(), header.c_str());
        if (!list) throw ESoapError(Format(url, "out of memory"));
        headers.release();
        headers.reset(list);
    };

    curl_easy_setopt(handle, CURLOPT_URL, url.c_str());
    curl_easy_setopt(handle, CURLOPT_PROTOCOLS_STR, "http,https");
    // Keeps libcurl from using signals for timeouts, which would disturb a program with several
    // threads.
    curl_easy_setopt(handle, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(handle, CURLOPT_FOLLOWLOCATION, 0L);
    curl_easy_setopt(handle, CURLOPT_SSL_VERIFYPEER, 1L);
    curl_easy_setopt(handle, CURLOPT_SSL_VERIFYHOST, 2L);
    curl_easy_setopt(handle, CURLOPT_ERRORBUFFER, error);
    curl_easy_setopt(handle, CURLOPT_WRITEFUNCTION, AppendBody);
    curl_easy_setopt(handle, CURLOPT_WRITEDATA, &answer.Body);
    if (FTimeout > 0) curl_easy_setopt(handle, CURLOPT_TIMEOUT, FTimeout);
    // An empty proxy switches off the ones the environment names: the settings decide.
    curl_easy_setopt(handle, CURLOPT_PROXY, FProxy.c_str());
    if (!FProxy.empty() && !FProxyUser.empty()) {
        if (FTraceAuthorization) Trace("Authorization of user \"" + FProxyUser + "\"...", tlInformation);
        curl_easy_setopt(handle, CURLOPT_PROXYAUTH, CURLAUTH_ANY);
        // Name and password go in separately, so a colon in the user name is not taken for the
        // separator.
        curl_easy_setopt(handle, CURLOPT_PROXYUSERNAME, FProxyUser.c_str());
        curl_easy_setopt(handle, CURLOPT_PROXYPASSWORD, FProxyPassword.c_str());
    }
    if (body) {
        addHeader("Content-Type: text/xml; charset=utf-8");
        addHeader("SOAPAction: \"" + *soapAction + "\"");
        curl_easy_setopt(handle, CURLOPT_POST, 1L);
        // libcurl does not copy these bytes: the caller's body must stay unchanged until
        // curl_easy_perform returns. The explicit size lets a body hold zero bytes.
        curl_easy_setopt(handle, CURLOPT_POSTFIELDS, body->data());
        curl_easy_setopt(handle, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(body->size()));
    }
    if (headers) curl_easy_setopt(handle, CURLOPT_HTTPHEADER, headers.get());

    const CURLcode result = curl_easy_perform(handle);
    // An HTTP error status such as 500 still counts as CURLE_OK here, so a SOAP fault reaches the
    // caller as an answer. The error buffer can stay empty, hence the general text as a fallback.
    if (result != CURLE_OK) throw ESoapError(Format(url, *error ? error : curl_easy_strerror(result)));
    curl_easy_getinfo(handle, CURLINFO_RESPONSE_CODE, &answer.Status);
    // The string belongs to the handle, so it is copied before the handle goes. Without the header
    // the pointer is null and ContentType stays empty.
    char* contentType = nullptr;
    if (curl_easy_getinfo(handle, CURLINFO_CONTENT_TYPE, &contentType) == CURLE_OK && contentType)
        answer.ContentType = contentType;
    return answer;
}

} // namespace kord
