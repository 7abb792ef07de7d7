/*
 * Turns the parameters of a request into the query items, page name, path words and method that a
 * handler works with, and keeps the state of its answer. The objects are reused, so Start clears
 * the previous answer, while ParseParams overwrites the parsed fields. Query items stay as sent,
 * and GetQueryValue searches them at each call.
 */
#include "web/FcgiRequest.h"

#include <algorithm>
#include <cctype>

namespace kord {

namespace {

// The lambda takes an unsigned char because std::tolower is undefined for negative values other
// than EOF, which a plain char may hold.
std::string FcgiRequestLower(std::string_view text) {
    std::string result(text);
    std::transform(result.begin(), result.end(), result.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return result;
}

std::string FcgiRequestUpper(std::string_view text) {
    std::string result(text);
    std::transform(result.begin(), result.end(), result.begin(),
                   [](unsigned char c) { return static_cast<char>(std::toupper(c)); });
    return result;
}

// An empty text has no items; otherwise every delimiter separates two (possibly empty) items.
template <class Container>
void FcgiRequestSplit(std::string_view text, char delimiter, Container& items) {
    items.clear();
    if (text.empty()) return;
    size_t start = 0;
    for (;;) {
        const size_t at = text.find(delimiter, start);
        // A trailing delimiter yields a last empty item: "a=1&" gives "a=1" and "".
        items.emplace_back(
            text.substr(start, at == std::string_view::npos ? std::string_view::npos : at - start));
        if (at == std::string_view::npos) break;
        start = at + 1;
    }
}

bool FcgiRequestSameName(std::string_view a, std::string_view b) {
    // Sizes are compared first, since std::equal would otherwise read past the end of a shorter b.
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
               return std::tolower(static_cast<unsigned char>(x)) ==
                      std::tolower(static_cast<unsigned char>(y));
           });
}

} // namespace

// Names match by exact case and the first match wins. An absent parameter and an empty one look
// the same to the caller.
std::string TFcgiRequest::GetFcgiParam(std::string_view name) const {
    for (const auto& [parameter, value] : FParams)
        if (parameter == name) return value;
    return {};
}

std::string TFcgiRequest::GetRemoteAddress() const {
    std::string address = GetFcgiParam("REMOTE_ADDR");
    return address.empty() ? FPeer : address;
}

void TFcgiRequest::DelayAnswer(std::chrono::milliseconds delay) {
    // Delays do not add up and a later call cannot shorten the wait: 500 ms followed at once by
    // 200 ms stays at 500 ms.
    FAnswerNotBefore = std::max(FAnswerNotBefore, TClock::now() + delay);
}

void TFcgiRequest::Start(uint64_t connection, const std::string& peer) {
    FConnection = connection;
    FPeer = peer;
    // A reused request keeps its buffer's room, unless an unusually large answer made it huge.
    if (FOutput.capacity() > 4 * 1024 * 1024)
        std::string().swap(FOutput);
    else
        FOutput.clear();
    // A shared answer left here would be sent in place of the new text, because AnswerText prefers
    // it.
    FShared.reset();
    FAnswerNotBefore = {};
}

void TFcgiRequest::UpdateQueryParams() {
    // The temporary strings live until the call returns, so the views passed of them stay valid.
    ParseParams(GetFcgiParam("QUERY_STRING"), GetFcgiParam("SCRIPT_NAME"), GetFcgiParam("REQUEST_METHOD"));
}

void TFcgiRequest::ParseParams(std::string_view queryString, std::string_view scriptName,
                               std::string_view method) {
    // The query must be split before the method is settled, as "_method" is looked up in FQuery.
    FcgiRequestSplit(queryString, '&', FQuery);

    const std::string script = FcgiRequestLower(scriptName);
    const size_t slash = script.rfind('/');
    FScriptName = slash == std::string::npos ? script : script.substr(slash + 1);
    // From the second character, without the page name and the one character before it.
    std::string pathText;
    // "/Api/Users/List" gives the page "list" and, from 15 - 4 - 2 = 9 characters, the path
    // "api/users". For "/list" or "list" the test fails, which keeps the subtraction from
    // wrapping, and the path is empty.
    if (script.size() > FScriptName.size() + 1)
        pathText = script.substr(1, script.size() - FScriptName.size() - 2);
    FcgiRequestSplit(pathText, '/', FPath);

    FMethod = FcgiRequestUpper(method);
    // The override is exact: a lower-case value leaves the method as sent.
    const std::string overridden = GetQueryValue("_method");
    if (overridden == "POST" || overridden == "PUT" || overridden == "GET" || overridden == "DELETE")
        FMethod = overridden;
}

std::string TFcgiRequest::GetQueryValue(std::string_view name) const {
    for (const auto& item : FQuery) {
        // Only the first '=' separates, so "a=b=c" has the value "b=c". An item without one is
        // skipped as if absent.
        const size_t eq = item.find('=');
        if (eq == std::string::npos) continue;
        if (FcgiRequestSameName(std::string_view(item).substr(0, eq), name)) return item.substr(eq + 1);
    }
    return {};
}

} // namespace kord
