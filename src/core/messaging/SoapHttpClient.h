#pragma once
// The HTTP client under the SOAP ports of the outside services: one libcurl request at a time, straight
// or through an HTTP proxy that may ask for a user name and password. Certificates are always checked,
// redirects are not followed, and the proxy password never reaches a trace.
#include "rtl/Exception.h"

#include <string>

namespace kord {

// The service could not be reached or did not answer as HTTP: the message says why, without secrets.
class ESoapError : public Exception {
public:
    using Exception::Exception;
};

struct THttpAnswer {
    long Status = 0;
    std::string ContentType;
    std::string Body;
};

class TSoapHttpClient {
public:
    // Server is "address:port" (an http:// or https:// prefix is allowed); empty: no proxy, also when
    // the environment names one.
    void SetProxy(const std::string& server, const std::string& user, const std::string& password);
    const std::string& GetProxy() const { return FProxy; }
    const std::string& GetProxyUser() const { return FProxyUser; }
    // Trace "Authorization of user ..." before each request sent through an authenticating proxy.
    void SetTraceAuthorization(bool value) { FTraceAuthorization = value; }
    // Seconds for the whole request (connecting included); 0 leaves libcurl's own limit.
    void SetTimeout(long seconds) { FTimeout = seconds; }

    // The answer whatever its HTTP status; ESoapError when no answer came.
    THttpAnswer Get(const std::string& url) const;
    THttpAnswer Post(const std::string& url, const std::string& soapAction, const std::string& body) const;

private:
    THttpAnswer Perform(const std::string& url, const std::string* soapAction, const std::string* body) const;

    std::string FProxy;
    std::string FProxyUser;
    std::string FProxyPassword;
    bool FTraceAuthorization = false;
    long FTimeout = 60;
};

} // namespace kord
