#pragma once
// Loopback ports for the tests' own servers.
#include <arpa/inet.h>
#include <cstdint>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

namespace kord::test {

// A port that is free now (the system's choice for port 0) for sockets of the type; another program may
// take it meanwhile, so whoever binds it retries with another on failure.
inline int FreeLoopbackPortOfType(int type) {
    const int s = socket(AF_INET, type, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof(address);
    bind(s, reinterpret_cast<sockaddr*>(&address), sizeof(address));
    getsockname(s, reinterpret_cast<sockaddr*>(&address), &length);
    close(s);
    return ntohs(address.sin_port);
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
