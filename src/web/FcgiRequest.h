#pragma once
// One request of the FastCGI service as its worker sees it: the parameters and body the web server sent,
// and what the worker parses from them before the handler runs: the query items, the page name, the
// method and the path words. The handler writes the answer into it; the service's I/O thread sends it,
// after the delay the handler may ask for, so a delayed answer holds no worker.
#include "web/FcgiConnection.h"

#include <chrono>
#include <cstdint>
#include <deque>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace kord {

class TFcgiRequest {
public:
    using TClock = std::chrono::steady_clock;

    TFcgiRequest() = default;
    TFcgiRequest(const TFcgiRequest&) = delete;
    TFcgiRequest& operator=(const TFcgiRequest&) = delete;

    // A request parameter; empty when it is absent.
    std::string GetFcgiParam(std::string_view name) const;
    const TFcgiParams& GetParams() const { return FParams; }
    // The request's body (the FastCGI input stream).
    const std::string& GetInput() const { return FInput; }
    // The web server's end of the connection: "host:port", or "local user <uid>" over a Unix socket.
    const std::string& GetPeer() const { return FPeer; }
    // The client's address as the web server saw it ("REMOTE_ADDR"), else the connection's peer.
    std::string GetRemoteAddress() const;

    // Writes UTF-8 text to the answer, the header lines included.
    void PutString(std::string_view text) { FOutput.append(text); }
    // The answer's text as written so far: a handler may also write into it directly (a large answer
    // then needs no copy), or clear it to write another.
    std::string& Answer() { return FOutput; }
    // Sends this finished answer, which others may share, instead of the text written: a kept answer is
    // sent as it is, without a copy for each request.
    void ShareAnswer(std::shared_ptr<const std::string> text) { FShared = std::move(text); }
    // The answer is sent no sooner than the delay from now; the worker goes on to other requests.
    void DelayAnswer(std::chrono::milliseconds delay);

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
    friend class TFcgiService;

    // The service's side: a request (a reused object) read from a connection.
    void Start(uint64_t connection, const std::string& peer);

    uint64_t FConnection = 0;
    uint16_t FRequestId = 0;
    bool FKeepConnection = false;
    std::string FPeer;
    TFcgiParams FParams;
    std::string FInput;
    // Framed as STDOUT records only when sent.
    std::string FOutput;
    std::shared_ptr<const std::string> FShared;
    const std::string& AnswerText() const { return FShared ? *FShared : FOutput; }
    TClock::time_point FAnswerNotBefore{};

    std::vector<std::string> FQuery;
    std::string FScriptName;
    std::string FMethod;
    std::deque<std::string> FPath;
};

} // namespace kord
