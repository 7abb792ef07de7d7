#pragma once
// Loopback ports for the tests' own servers.
#include <arpa/inet.h>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

namespace kord::test {

// A port that is free now for sockets of the type; another program may take it meanwhile, so whoever
// binds it retries with another on failure. It is looked for below the system's range for port 0
// (32768 and up): every socket of the tests bound to port 0 takes one from there, so a port handed to a
// program that binds it later would be taken now and then.
inline int FreeLoopbackPortOfType(int type) {
    // The port bound for a moment (0: the system's choice), or 0 when it is taken.
    const auto tryPort = [type](int port) {
        const int s = socket(AF_INET, type, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        address.sin_port = htons(static_cast<uint16_t>(port));
        socklen_t length = sizeof(address);
        const bool bound = bind(s, reinterpret_cast<sockaddr*>(&address), sizeof(address)) == 0 &&
                           getsockname(s, reinterpret_cast<sockaddr*>(&address), &length) == 0;
        close(s);
        return bound ? static_cast<int>(ntohs(address.sin_port)) : 0;
    };
    constexpr int First = 20000, Count = 12000;
    static std::atomic<unsigned> next{
        static_cast<unsigned>(getpid()) * 7919u +
        static_cast<unsigned>(std::chrono::steady_clock::now().time_since_epoch().count())};
    for (int attempt = 0; attempt < 500; ++attempt)
        if (const int port = tryPort(First + static_cast<int>(next.fetch_add(1) % Count))) return port;
    // All taken: the system's choice.
    return tryPort(0);
}

inline int FreeLoopbackPort() {
    return FreeLoopbackPortOfType(SOCK_STREAM);
}

inline int FreeLoopbackUdpPort() {
    return FreeLoopbackPortOfType(SOCK_DGRAM);
}

inline bool LoopbackPortAnswers(int port) {
    const int s = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(static_cast<uint16_t>(port));
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    const bool ok = connect(s, reinterpret_cast<sockaddr*>(&address), sizeof(address)) == 0;
    close(s);
    return ok;
}

} // namespace kord::test
