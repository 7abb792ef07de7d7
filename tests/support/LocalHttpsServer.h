/*
 * Serves the test's handler over TLS, using the request and response types of the plain server.
 * Construction makes a temporary folder with a certificate and key, loads both into an OpenSSL
 * context, then listens and starts the thread; destruction undoes this after the thread has ended.
 * Each accepted connection gets its own SSL object and goes through handshake, request head,
 * record, handler and answer. A failed handshake only raises a counter, which lets a test tell a
 * client that refused the certificate from one that never connected.
 */
#pragma once
// A small HTTPS server on 127.0.0.1 with an ephemeral port and a certificate made by the test, run on a
// thread of the test: it plays an outside HTTPS service. One request per connection; only requests that
// arrived over a completed TLS handshake are recorded.
#include "support/LocalHttpServer.h"
#include "support/LoopbackCertificate.h"

#include <openssl/err.h>
#include <openssl/ssl.h>

#include <cstdlib>
#include <filesystem>
#include <memory>

namespace kord::test {

class TLocalHttpsServer {
public:
    using THandler = TLocalHttpServer::THandler;

    explicit TLocalHttpsServer(THandler handler) : FHandler(std::move(handler)) {
        // mkdtemp writes the name it chose over the X's, so this has to be a writable array, not a
        // pointer to a literal. A fresh folder also keeps servers that run side by side from
        // sharing key files.
        char pattern[] = "/tmp/kordtls.XXXXXX";
        if (!mkdtemp(pattern)) throw std::runtime_error("Cannot make a folder for the certificate");
        FFolder = pattern;
        FCertificate = FFolder / "server.crt";
        MakeLoopbackCertificate(FCertificate, FFolder / "server.key");
        FContext = SSL_CTX_new(TLS_server_method());
        // The certificate goes in before the key, so OpenSSL can check that the two belong
        // together and fail here, not at the first handshake.
        if (!FContext ||
            SSL_CTX_use_certificate_file(FContext, FCertificate.c_str(), SSL_FILETYPE_PEM) != 1 ||
            SSL_CTX_use_PrivateKey_file(FContext, (FFolder / "server.key").c_str(), SSL_FILETYPE_PEM) != 1)
            throw std::runtime_error("the test's HTTPS server cannot load its certificate");

        FSocket = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t size = sizeof address;
        if (FSocket < 0 || ::bind(FSocket, reinterpret_cast<sockaddr*>(&address), size) != 0 ||
            ::listen(FSocket, 16) != 0 ||
            ::getsockname(FSocket, reinterpret_cast<sockaddr*>(&address), &size) != 0)
            throw std::runtime_error("the test's HTTPS server cannot listen");
        FPort = ntohs(address.sin_port);
        // Comes last, since the thread uses the context and the socket straight away.
        FThread = std::thread([this] { Run(); });
    }
    ~TLocalHttpsServer() {
        FStop = true;
        // Serve uses the context for its SSL objects, so the context and the socket may only be
        // released after the join.
        FThread.join();
        ::close(FSocket);
        SSL_CTX_free(FContext);
        // With an error code, a folder that cannot be removed does not throw out of the
        // destructor.
        std::error_code ignored;
        std::filesystem::remove_all(FFolder, ignored);
    }
    TLocalHttpsServer(const TLocalHttpsServer&) = delete;
    TLocalHttpsServer& operator=(const TLocalHttpsServer&) = delete;

    // The certificate a client must trust.
    const std::filesystem::path& Certificate() const { return FCertificate; }
    // Without a path the URL ends at the port, with no slash.
    std::string Url(const std::string& path = {}) const {
        return "https://127.0.0.1:" + std::to_string(FPort) + path;
    }
    std::vector<THttpRequest> Requests() const {
        std::lock_guard lock(FLock);
        return FRequests;
    }
    // Connections whose TLS handshake failed.
    int RefusedHandshakes() const { return FRefused; }

private:
    struct TSslFree {
        void operator()(SSL* ssl) const { SSL_free(ssl); }
    };

    // Takes the request apart as the plain server does, but stops at the blank line: Body stays
    // empty even when the client sent one. False means the peer closed, failed or timed out before
    // the head was complete.
    static bool ReadRequest(SSL* ssl, THttpRequest& request) {
        std::string data;
        char buffer[4096];
        std::size_t headEnd;
        while ((headEnd = data.find("\r\n\r\n")) == std::string::npos) {
            const int n = SSL_read(ssl, buffer, sizeof buffer);
            if (n <= 0) return false;
            data.append(buffer, static_cast<std::size_t>(n));
        }
        const std::string head = data.substr(0, headEnd);
        std::size_t lineEnd = head.find("\r\n");
        const std::string requestLine = head.substr(0, lineEnd);
        const auto first = requestLine.find(' ');
        const auto second = requestLine.find(' ', first + 1);
        request.Method = requestLine.substr(0, first);
        request.Target = requestLine.substr(first + 1, second - first - 1);
        while (lineEnd != std::string::npos) {
            const std::size_t start = lineEnd + 2;
            lineEnd = head.find("\r\n", start);
            const std::string line =
                head.substr(start, lineEnd == std::string::npos ? std::string::npos : lineEnd - start);
            const auto colon = line.find(':');
            if (colon == std::string::npos) continue;
            // Names are lowered because THttpRequest::Header looks them up in lower case.
            std::string name = line.substr(0, colon);
            std::transform(name.begin(), name.end(), name.begin(),
                           [](unsigned char c) { return std::tolower(c); });
            std::string value = line.substr(colon + 1);
            value.erase(0, value.find_first_not_of(' '));
            request.Headers[name] = value;
        }
        return true;
    }

    // The caller keeps ownership of the descriptor: SSL_set_fd does not take it over, so freeing
    // the SSL object leaves it open for Run to close.
    void Serve(int connection) {
        std::unique_ptr<SSL, TSslFree> ssl(SSL_new(FContext));
        SSL_set_fd(ssl.get(), connection);
        if (SSL_accept(ssl.get()) != 1) {
            // OpenSSL keeps its errors in a queue for each thread, and this thread serves the next
            // client too; leftovers could be taken for that client's errors.
            ERR_clear_error();
            // A client that connects and then stays silent also ends up here, once the receive
            // timeout has passed.
            ++FRefused;
            return;
        }
        THttpRequest request;
        if (!ReadRequest(ssl.get(), request)) return;
        {
            // Done before the handler runs, so the record is there by the time the client has its
            // answer.
            std::lock_guard lock(FLock);
            FRequests.push_back(request);
        }
        const THttpResponse response = FHandler(request);
        // Only Status, ContentType and Body are used here; a handler's ExtraHeaders and Raw have
        // no effect over HTTPS.
        const std::string raw = "HTTP/1.1 " + std::to_string(response.Status) +
                                " Test\r\nContent-Type: " + response.ContentType +
                                "\r\nContent-Length: " + std::to_string(response.Body.size()) +
                                "\r\nConnection: close\r\n\r\n" + response.Body;
        SSL_write(ssl.get(), raw.data(), static_cast<int>(raw.size()));
        // Sends the close notice, so the client can tell a finished answer from a cut connection.
        // It is called once and does not wait for the client's own notice.
        SSL_shutdown(ssl.get());
    }

    void Run() {
        while (!FStop) {
            pollfd waiting{FSocket, POLLIN, 0};
            // Wakes every 50 ms at the latest to look at FStop.
            if (::poll(&waiting, 1, 50) <= 0) continue;
            const int connection = ::accept4(FSocket, nullptr, nullptr, SOCK_CLOEXEC);
            if (connection < 0) continue;
            // A client that stalls cannot hold the server for ever.
            timeval timeout{5, 0};
            ::setsockopt(connection, SOL_SOCKET, SO_RCVTIMEO, &timeout, sizeof timeout);
            Serve(connection);
            ::close(connection);
        }
    }

    THandler FHandler;
    std::filesystem::path FFolder;
    std::filesystem::path FCertificate;
    SSL_CTX* FContext = nullptr;
    int FSocket = -1;
    uint16_t FPort = 0;
    std::atomic<bool> FStop{false};
    // Raised on the server's thread and read from the test's without the lock, hence atomic.
    std::atomic<int> FRefused{0};
    mutable std::mutex FLock;
    std::vector<THttpRequest> FRequests;
    std::thread FThread;
};

} // namespace kord::test
