/*
 * Answers each request it can read with whatever the test's handler returns, and keeps a copy for
 * the test to look at later. The server's thread takes one connection at a time: it reads the head
 * and body, records the request under a lock, runs the handler, sends the answer and closes.
 * Handlers therefore run on that thread, not the test's, and state they share with the test needs
 * its own guard. The proxy is built from the same server: its handler checks the credentials,
 * opens a second connection to the named port and hands the bytes it gets back through unchanged.
 */
#pragma once
// A small HTTP/1.1 server on 127.0.0.1 with an ephemeral port, run on a thread of the test: it plays an
// outside web service, or, with TLocalHttpProxy, a forward proxy that asks for Basic credentials. One
// request per connection; every request is recorded.
#include "rtl/Base64.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cctype>
#include <functional>
#include <map>
#include <mutex>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

namespace kord::test {

struct THttpRequest {
    std::string Method;
    std::string Target;                         // as sent: a path, or an absolute URL to a proxy
    std::map<std::string, std::string> Headers; // names in lower case
    std::string Body;
    // The name must be given in lower case, since the keys are stored that way and the lookup is
    // exact. A missing header and an empty one both give an empty string.
    std::string Header(const std::string& name) const {
        auto found = Headers.find(name);
        return found == Headers.end() ? std::string() : found->second;
    }
};

// The server adds Content-Length and Connection: close itself, so ExtraHeaders should not repeat
// them. Once Raw is set, the other fields have no effect.
struct THttpResponse {
    int Status = 200;
    std::string ContentType = "text/xml; charset=utf-8";
    std::string Body;
    std::string ExtraHeaders; // whole lines, each ending in \r\n
    std::string Raw;          // when set, sent as it stands
};

namespace detail {

// A send may take only part of the data, so the loop goes on from the first unsent byte.
// MSG_NOSIGNAL turns a write to a closed peer into an error return; without it SIGPIPE could end
// the whole test process.
inline bool SendAll(int fd, const std::string& data) {
    std::size_t sent = 0;
    while (sent < data.size()) {
        const ssize_t n = ::send(fd, data.data() + sent, data.size() - sent, MSG_NOSIGNAL);
        if (n <= 0) return false;
        sent += static_cast<std::size_t>(n);
    }
    return true;
}

// Reads one request (head and Content-Length body); false when the peer sent none.
inline bool ReadRequest(int fd, THttpRequest& request) {
    std::string data;
    char buffer[4096];
    std::size_t headEnd;
    // The head may arrive in pieces. The search runs over all data so far, so a blank line split
    // between two reads is still found.
    while ((headEnd = data.find("\r\n\r\n")) == std::string::npos) {
        const ssize_t n = ::recv(fd, buffer, sizeof buffer, 0);
        if (n <= 0) return false;
        data.append(buffer, static_cast<std::size_t>(n));
    }
    const std::string head = data.substr(0, headEnd);
    std::size_t lineEnd = head.find("\r\n");
    const std::string requestLine = head.substr(0, lineEnd);
    // For "GET /a HTTP/1.1" the spaces are at 3 and 6: the method is the first 3 characters and
    // the target is the 6 - 3 - 1 = 2 characters from 4, "/a".
    const auto first = requestLine.find(' ');
    const auto second = requestLine.find(' ', first + 1);
    request.Method = requestLine.substr(0, first);
    request.Target = requestLine.substr(first + 1, second - first - 1);
    // Each pass takes the line after the last \r\n found. The head was cut before its blank line,
    // so the last header has no \r\n behind it; npos then means "to the end" and also ends the
    // loop.
    while (lineEnd != std::string::npos) {
        const std::size_t start = lineEnd + 2;
        lineEnd = head.find("\r\n", start);
        const std::string line =
            head.substr(start, lineEnd == std::string::npos ? std::string::npos : lineEnd - start);
        const auto colon = line.find(':');
        // Skipping is possible here because lineEnd has already moved on to the next line.
        if (colon == std::string::npos) continue;
        std::string name = line.substr(0, colon);
        std::transform(name.begin(), name.end(), name.begin(),
                       [](unsigned char c) { return std::tolower(c); });
        std::string value = line.substr(colon + 1);
        // Drops the spaces after the colon; a value of spaces alone becomes empty, as erase then
        // gets npos as its count.
        value.erase(0, value.find_first_not_of(' '));
        // A repeated header replaces the earlier one, so the last value stays.
        request.Headers[name] = value;
    }
    // The read that completed the head may have brought the start of the body too; these bytes
    // count towards Content-Length.
    request.Body = data.substr(headEnd + 4);
    const std::size_t length = request.Headers.count("content-length")
                                   ? static_cast<std::size_t>(std::stoul(request.Headers["content-length"]))
                                   : 0;
    while (request.Body.size() < length) {
        const ssize_t n = ::recv(fd, buffer, sizeof buffer, 0);
        if (n <= 0) return false;
        request.Body.append(buffer, static_cast<std::size_t>(n));
    }
    return true;
}

} // namespace detail

// Listens from construction to destruction. Connections are served strictly one after another, so
// a handler must not wait for another request to this same server.
class TLocalHttpServer {
public:
    using THandler = std::function<THttpResponse(const THttpRequest&)>;

    explicit TLocalHttpServer(THandler handler) : FHandler(std::move(handler)) {
        FSocket = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t size = sizeof address;
        // The port is left at 0, so the system picks a free one and getsockname writes it back
        // into address. Listening starts before the constructor returns, so a client may connect
        // at once, even if the thread is not yet running.
        if (FSocket < 0 || ::bind(FSocket, reinterpret_cast<sockaddr*>(&address), size) != 0 ||
            ::listen(FSocket, 16) != 0 ||
            ::getsockname(FSocket, reinterpret_cast<sockaddr*>(&address), &size) != 0)
            throw std::runtime_error("the test's HTTP server cannot listen");
        FPort = ntohs(address.sin_port);
        FThread = std::thread([this] { Run(); });
    }
    ~TLocalHttpServer() {
        // The flag must be set before the join, or Run would never leave its loop. An idle thread
        // notices it within about 50 ms; a connection being served is finished first. The socket
        // is closed last because the thread polls it until then.
        FStop = true;
        FThread.join();
        ::close(FSocket);
    }
    TLocalHttpServer(const TLocalHttpServer&) = delete;
    TLocalHttpServer& operator=(const TLocalHttpServer&) = delete;

    uint16_t Port() const { return FPort; }
    std::string Address() const { return "127.0.0.1:" + std::to_string(FPort); }
    std::string Url(const std::string& path) const { return "http://" + Address() + path; }
    // Returns a copy, so the test can go through it while the thread adds more.
    std::vector<THttpRequest> Requests() const {
        std::lock_guard lock(FLock);
        return FRequests;
    }

private:
    void Run() {
        while (!FStop) {
            pollfd waiting{FSocket, POLLIN, 0};
            // The 50 ms limit is there so that FStop is looked at even when nobody connects.
            if (::poll(&waiting, 1, 50) <= 0) continue;
            const int connection = ::accept4(FSocket, nullptr, nullptr, SOCK_CLOEXEC);
            if (connection < 0) continue;
            THttpRequest request;
            if (detail::ReadRequest(connection, request)) {
                {
                    // Recording comes before the handler and the answer, so a client that has its
                    // response will find its request in Requests(). The lock is released before
                    // the handler runs, which lets a handler call Requests() itself.
                    std::lock_guard lock(FLock);
                    FRequests.push_back(request);
                }
                const THttpResponse response = FHandler(request);
                std::string raw = response.Raw;
                if (raw.empty())
                    raw = "HTTP/1.1 " + std::to_string(response.Status) +
                          " Test\r\nContent-Type: " + response.ContentType +
                          "\r\nContent-Length: " + std::to_string(response.Body.size()) + "\r\n" +
                          response.ExtraHeaders + "Connection: close\r\n\r\n" + response.Body;
                detail::SendAll(connection, raw);
            }
            ::close(connection);
        }
    }

    THandler FHandler;
    int FSocket = -1;
    uint16_t FPort = 0;
    // Written by the destructor and read by the server's thread, hence atomic.
    std::atomic<bool> FStop{false};
    mutable std::mutex FLock;
    std::vector<THttpRequest> FRequests;
    std::thread FThread;
};

// A forward proxy for plain HTTP: a request without the user's Basic credentials gets 407; one with them
// goes on to the server its absolute URL names, on 127.0.0.1 only, and the server's answer comes back.
class TLocalHttpProxy {
public:
    TLocalHttpProxy(std::string user, std::string password)
        : FCredentials("Basic " + BasicToken(user + ":" + password)),
          FServer([this](const THttpRequest& request) { return Forward(request); }) {}

    std::string Address() const { return FServer.Address(); }
    std::vector<THttpRequest> Requests() const { return FServer.Requests(); }

private:
    static std::string BasicToken(const std::string& pair) {
        return Base64Encode(reinterpret_cast<const uint8_t*>(pair.data()), pair.size());
    }

    // Runs on the server's thread. The request is recorded before this check, so Requests()
    // includes the refused ones.
    THttpResponse Forward(const THttpRequest& request) {
        if (request.Header("proxy-authorization") != FCredentials) {
            THttpResponse refused;
            refused.Status = 407;
            refused.ContentType = "text/plain";
            refused.Body = "proxy authentication required";
            refused.ExtraHeaders = "Proxy-Authenticate: Basic realm=\"Tessornet\"\r\n";
            return refused;
        }
        const std::string prefix = "http://127.0.0.1:";
        // The answer for a target that is not on loopback, a failed connection, or a server that
        // sent nothing back.
        THttpResponse failed;
        failed.Status = 502;
        failed.ContentType = "text/plain";
        if (request.Target.rfind(prefix, 0) != 0) return failed;
        const std::size_t slash = request.Target.find('/', prefix.size());
        const int port = std::stoi(request.Target.substr(prefix.size(), slash - prefix.size()));
        const std::string path = slash == std::string::npos ? "/" : request.Target.substr(slash);

        const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        address.sin_port = htons(static_cast<uint16_t>(port));
        if (fd < 0 || ::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
            if (fd >= 0) ::close(fd);
            return failed;
        }
        std::string out = request.Method + " " + path + " HTTP/1.1\r\n";
        // Headers meant for the proxy stop here, so the server behind it never sees the
        // credentials. Content-Length is passed on and still fits, as the body is sent unchanged.
        for (const auto& [name, value] : request.Headers)
            if (name.rfind("proxy-", 0) != 0 && name != "connection") out += name + ": " + value + "\r\n";
        // Asking for a close matters: the loop below takes the end of the connection as the end of
        // the answer and does not look at its length.
        out += "connection: close\r\n\r\n" + request.Body;
        THttpResponse answer;
        if (detail::SendAll(fd, out)) {
            char buffer[4096];
            ssize_t n;
            while ((n = ::recv(fd, buffer, sizeof buffer, 0)) > 0)
                answer.Raw.append(buffer, static_cast<std::size_t>(n));
        }
        ::close(fd);
        return answer.Raw.empty() ? failed : answer;
    }

    // Must stay above FServer: the server's thread may call Forward as soon as FServer is built,
    // and it is joined before this string is destroyed.
    std::string FCredentials;
    TLocalHttpServer FServer;
};

} // namespace kord::test
