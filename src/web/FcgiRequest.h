#pragma once
// One request of the FastCGI service as its worker sees it: the kit's request record (streams and
// parameters) and what the worker parses from it before the handler runs: the query items, the page
// name, the method and the path words. A worker keeps one and reuses it for every request it accepts.
#include <fcgiapp.h>

#include <deque>
#include <string>
#include <string_view>
#include <vector>

namespace kord {

class TFcgiRequest {
public:
    TFcgiRequest() = default;
    TFcgiRequest(const TFcgiRequest&) = delete;
    TFcgiRequest& operator=(const TFcgiRequest&) = delete;

    FCGX_Request& GetRequest() { return FRequest; }
    // The current request's parameters (the kit's environment array).
    FCGX_ParamArray GetEnvp() const { return FRequest.envp; }
    // A request parameter; empty when it is absent.
    std::string GetFcgiParam(const char* name) const;
    // Writes UTF-8 text to the answer, the header lines included.
    void PutString(std::string_view text);

    // Parses the current request's "QUERY_STRING", "SCRIPT_NAME" and "REQUEST_METHOD".
    void UpdateQueryParams();
    // The same from given texts.
    void ParseParams(std::string_view queryString, std::string_view scriptName, std::string_view method);

    // Query items as sent ("name=value", not percent-decoded).
    const std::vector<std::string>& GetQuery() const { return FQuery; }
    // The value of the first query item whose name matches, ignoring case; empty when none does.
    std::string GetQueryValue(std::string_view name) const;
    // Lower case: the script name's text after its last '/'.
    const std::string& GetScriptName() const { return FScriptName; }
    // Upper case; a query item "_method" of exactly POST, PUT, GET or DELETE overrides it.
    const std::string& GetMethod() const { return FMethod; }
    // The path words before the page name; routes take them from the front.
    std::deque<std::string>& GetPath() { return FPath; }

private:
    FCGX_Request FRequest{};
    std::vector<std::string> FQuery;
    std::string FScriptName;
    std::string FMethod;
    std::deque<std::string> FPath;
};

} // namespace kord
