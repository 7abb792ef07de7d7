#pragma once
// A lossy link on loopback for tests of the controller protocol: a UDP relay between the hardware
// library and a simulated controller that drops datagrams on purpose, by a fixed pattern.
#include <arpa/inet.h>
#include <atomic>
#include <cstdint>
#include <mutex>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace kord::test {

// A UDP socket on 127.0.0.1 at an ephemeral port.
class TWireSocket {
public:
    TWireSocket() {
        FFd = socket(AF_INET, SOCK_DGRAM, 0);
        int buffer = 4 << 20;
        setsockopt(FFd, SOL_SOCKET, SO_RCVBUF, &buffer, sizeof buffer);
        sockaddr_in local = Loopback(0);
        bind(FFd, reinterpret_cast<sockaddr*>(&local), sizeof local);
        socklen_t length = sizeof local;
        getsockname(FFd, reinterpret_cast<sockaddr*>(&local), &length);
        Port = ntohs(local.sin_port);
    }
    ~TWireSocket() { close(FFd); }
    TWireSocket(const TWireSocket&) = delete;
    TWireSocket& operator=(const TWireSocket&) = delete;

    static sockaddr_in Loopback(uint16_t port) {
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        a.sin_port = htons(port);
        return a;
    }
    void SendTo(uint16_t port, const std::vector<uint8_t>& bytes) {
        sockaddr_in to = Loopback(port);
        sendto(FFd, bytes.data(), bytes.size(), 0, reinterpret_cast<sockaddr*>(&to), sizeof to);
    }
    int Fd() const { return FFd; }
    uint16_t Port = 0;

private:
    int FFd = -1;
};

// Between the library and a simulated controller: drops every dropEvery-th datagram in each direction (0:
// none) and keeps a copy of what it passed on, the controller's and the library's apart.
class TLossyProxy {
public:
    TLossyProxy(uint16_t library, uint16_t controller, int dropEvery = 5)
        : FLibrary(library), FController(controller), FDropEvery(dropEvery), FThread([this] { Run(); }) {}
    ~TLossyProxy() {
        FStop = true;
        FThread.join();
    }
    uint16_t Port() const { return FSocket.Port; }
    // the datagrams passed on from the controller (up) or from the library
    std::vector<std::vector<uint8_t>> Passed(bool up) {
        std::lock_guard lock(FMutex);
        return up ? FUp : FDown;
    }
    // sends a datagram from the proxy's own address
    void Inject(uint16_t port, const std::vector<uint8_t>& datagram) { FSocket.SendTo(port, datagram); }
    // While cut, nothing the library sends reaches the controller (its acknowledgements included).
    void SetLibraryCut(bool cut) { FLibraryCut = cut; }

private:
    void Run() {
        uint8_t buffer[2048];
        uint64_t up = 0, down = 0;
        while (!FStop) {
            pollfd p{FSocket.Fd(), POLLIN, 0};
            if (poll(&p, 1, 50) <= 0) continue;
            sockaddr_in from{};
            socklen_t length = sizeof from;
            ssize_t n =
                recvfrom(FSocket.Fd(), buffer, sizeof buffer, 0, reinterpret_cast<sockaddr*>(&from), &length);
            if (n <= 0) continue;
            std::vector<uint8_t> datagram(buffer, buffer + n);
            bool fromController = ntohs(from.sin_port) == FController;
            uint64_t count = fromController ? ++up : ++down;
            if (FDropEvery > 0 && count % static_cast<uint64_t>(FDropEvery) == 0) continue;
            if (!fromController && FLibraryCut) continue;
            FSocket.SendTo(fromController ? FLibrary : FController, datagram);
            std::lock_guard lock(FMutex);
            (fromController ? FUp : FDown).push_back(std::move(datagram));
        }
    }
    TWireSocket FSocket;
    uint16_t FLibrary, FController;
    int FDropEvery;
    std::mutex FMutex;
    std::vector<std::vector<uint8_t>> FUp, FDown;
    std::atomic<bool> FStop{false};
    std::atomic<bool> FLibraryCut{false};
    std::thread FThread;
};

} // namespace kord::test
