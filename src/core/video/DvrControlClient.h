#pragma once
// The control requests of a network recorder over HTTP: digest login, a connect time-out, parameters
// percent-encoded, no redirects followed. The recorder's data are copied once (under the model's lock);
// its password stays sealed until a request needs it and is never part of an address, a trace or an
// error text.
#include "core/video/Dvr.h"
#include "rtl/Exception.h"

#include <chrono>
#include <map>
#include <string>
#include <utility>
#include <vector>

namespace kord {

inline constexpr std::chrono::milliseconds DefaultDvrConnectTimeout{3000};

extern const char* const SDvrRequestFailed;
extern const char* const SDvrRequestRefused;

// A request that did not reach the recorder, or that it refused.
class EDvrRequestError : public Exception {
public:
    using Exception::Exception;
};
// The recorder took no answer, or gave none, within the time-out.
class EDvrRequestTimeout : public EDvrRequestError {
public:
    using EDvrRequestError::EDvrRequestError;
};

// What a driver needs of a recorder, copied from the model.
struct TDvrConnection {
    std::string Name;
    TDvrType Type = dtPinetron;
    std::string Host;
    int32_t Port = 0;
    std::string User;
    std::string SealedPassword;
    int32_t ChannelCount = 0;

    // Takes the copy under the window notifier's lock, which every writer of the model holds.
    static TDvrConnection Of(const TDvr& dvr);
    // The password in the clear, for the moment a request or a stream needs it.
    std::string OpenPassword() const;
};

class TDvrControlClient {
public:
    using TParameters = std::vector<std::pair<std::string, std::string>>;
    struct TResponse {
        long Status = 0;
        std::string Body;
    };

    explicit TDvrControlClient(TDvrConnection connection,
                               std::chrono::milliseconds connectTimeout = DefaultDvrConnectTimeout);

    // The request as it goes; EDvrRequestError when the recorder cannot be reached.
    TResponse Request(const std::string& method, const std::string& path,
                      const TParameters& parameters = {}) const;
    // The same, wanting 200 and answering the body's "name=value" lines; EDvrRequestError otherwise.
    std::map<std::string, std::string> Values(const std::string& method, const std::string& path,
                                              const TParameters& parameters = {}) const;
    // "http://host:port/path?a=1" (no credentials: there are none in it).
    std::string Url(const std::string& path, const TParameters& parameters) const;
    const TDvrConnection& GetConnection() const { return FConnection; }

private:
    TDvrConnection FConnection;
    std::chrono::milliseconds FConnectTimeout;
};

// "YYYY-MM-DDTHH:MM:SSZ" of universal time, as the recorders' protocol writes moments.
std::string FormatDvrTime(std::chrono::system_clock::time_point time);
// The moment of such a text; the clock's epoch when it is not one.
std::chrono::system_clock::time_point ParseDvrTime(const std::string& text);

} // namespace kord
