#pragma once
// A FastCGI client for the tests: speaks to the service's socket directly, as nginx does, or sends any
// bytes it is given, as a careless or hostile local program could.
#include "web/FcgiConnection.h"

#include <netinet/in.h>
#include <poll.h>
#include <stdexcept>
#include <string>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>
#include <utility>
#include <vector>

namespace kord::test {

class TFcgiClient {
public:
    // A Unix socket by its path, or a loopback TCP port.
    explicit TFcgiClient(const std::string& unixPath) {
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        if (unixPath.size() >= sizeof(address.sun_path)) throw std::runtime_error("socket path too long");
        unixPath.copy(address.sun_path, unixPath.size());
        FFd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
        if (connect(FFd, reinterpret_cast<sockaddr*>(&address), sizeof(address)) != 0) {
            close(FFd);
            throw std::runtime_error("Cannot connect to " + unixPath);
        }
    }
    explicit TFcgiClient(int port) {
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_port = htons(static_cast<uint16_t>(port));
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        FFd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        if (connect(FFd, reinterpret_cast<sockaddr*>(&address), sizeof(address)) != 0) {
            close(FFd);
            throw std::runtime_error("Cannot connect to port " + std::to_string(port));
        }
    }
    ~TFcgiClient() { close(FFd); }
    TFcgiClient(const TFcgiClient&) = delete;
    TFcgiClient& operator=(const TFcgiClient&) = delete;

    // The records of one request: BEGIN_REQUEST, the parameters and an empty body.
    static std::string Request(uint16_t id, const std::vector<std::pair<std::string, std::string>>& params,
                               bool keep = true, const std::string& input = {}) {
        std::string out;
        const char begin[8] = {0, 1, static_cast<char>(keep ? 1 : 0), 0, 0, 0, 0, 0};
        fcgi::AppendRecord(out, fcgi::BeginRequest, id, std::string_view(begin, 8));
        std::string pairs;
        for (const auto& [name, value] : params)
            fcgi::AppendNameValue(pairs, name, value);
        if (!pairs.empty()) fcgi::AppendRecord(out, fcgi::Params, id, pairs);
        fcgi::AppendRecord(out, fcgi::Params, id, {});
        if (!input.empty()) fcgi::AppendRecord(out, fcgi::Stdin, id, input);
        fcgi::AppendRecord(out, fcgi::Stdin, id, {});
        return out;
    }

    void Send(const std::string& bytes) {
        size_t sent = 0;
        while (sent < bytes.size()) {
            const ssize_t n = send(FFd, bytes.data() + sent, bytes.size() - sent, MSG_NOSIGNAL);
            if (n <= 0) throw std::runtime_error("FastCGI send failed");
            sent += static_cast<size_t>(n);
        }
    }

    // One record; false when the service closed the connection (or nothing came within the wait).
    bool ReadRecord(uint8_t& type, uint16_t& id, std::string& content, int waitMs = 60000) {
        char header[8];
        if (!ReadExactly(header, 8, waitMs)) return false;
        type = static_cast<uint8_t>(header[1]);
        id = static_cast<uint16_t>((static_cast<unsigned char>(header[2]) << 8) |
                                   static_cast<unsigned char>(header[3]));
        const size_t length = (static_cast<size_t>(static_cast<unsigned char>(header[4])) << 8) |
                              static_cast<unsigned char>(header[5]);
        const size_t padding = static_cast<unsigned char>(header[6]);
        content.assign(length + padding, '\0');
        if (!ReadExactly(content.data(), content.size(), waitMs)) return false;
        content.resize(length);
        return true;
    }

    // The STDOUT text of the request's answer, up to its END_REQUEST; throws when the connection ends
    // before.
    std::string ReadAnswer(uint16_t id, uint8_t* protocolStatus = nullptr) {
        std::string text;
        uint8_t type = 0;
        uint16_t from = 0;
        std::string content;
        while (ReadRecord(type, from, content)) {
            if (from != id) continue;
            if (type == fcgi::Stdout) text += content;
            if (type == fcgi::EndRequest) {
                if (protocolStatus)
                    *protocolStatus = content.size() > 4 ? static_cast<uint8_t>(content[4]) : 0;
                return text;
            }
        }
        throw std::runtime_error("The FastCGI connection ended before the answer did");
    }

    // Whether the service closed the connection within the wait (anything it sends first is read
    // past).
    bool ClosedWithin(int waitMs) {
        char buffer[4096];
        for (;;) {
            pollfd p{FFd, POLLIN, 0};
            if (poll(&p, 1, waitMs) <= 0) return false;
            const ssize_t n = recv(FFd, buffer, sizeof buffer, 0);
            if (n <= 0) return true;
        }
    }

    int Fd() const { return FFd; }

private:
    bool ReadExactly(char* data, size_t size, int waitMs) {
        size_t got = 0;
        while (got < size) {
            pollfd p{FFd, POLLIN, 0};
            if (poll(&p, 1, waitMs) <= 0) return false;
            const ssize_t n = recv(FFd, data + got, size - got, 0);
            if (n <= 0) return false;
            got += static_cast<size_t>(n);
        }
        return true;
    }

    int FFd = -1;
};

} // namespace kord::test
