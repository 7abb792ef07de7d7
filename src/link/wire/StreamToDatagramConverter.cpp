/*
 * Relays between TCP clients and one UDP peer, with one thread for accepting and one for each
 * client. Open prepares the listener and the stop event before AcceptLoop starts; the loop puts
 * each client into FConnections and runs DoAccept for it on a new thread. Each DoAccept owns its
 * UDP socket and its buffers, so connections share only the settings, the handlers and the stop
 * event. Close signals that event, joins the accept thread first and the connection threads next,
 * and only then releases the descriptors they were waiting on.
 */
#include "link/wire/StreamToDatagramConverter.h"

#include "core/registry/KordRegistry.h"
#include "rtl/Exception.h"
#include "rtl/Trace.h"

#include <arpa/inet.h>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <netdb.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>
#include <vector>

namespace kord {

namespace {

// Numeric flags keep getnameinfo from asking a name server, so making a label cannot stall the
// relay. An IPv6 host gets no brackets: host ::1 with port 5000 gives "::1:5000".
std::string PeerText(const sockaddr_storage& address) {
    char host[NI_MAXHOST] = {};
    char port[NI_MAXSERV] = {};
    if (getnameinfo(reinterpret_cast<const sockaddr*>(&address), sizeof(address), host, sizeof(host), port,
                    sizeof(port), NI_NUMERICHOST | NI_NUMERICSERV) != 0)
        return "?";
    return std::string(host) + ":" + port;
}

// A peer that has already gone yields "?" instead of an error, as the text serves only messages
// and handlers.
std::string SocketPeer(int socket) {
    sockaddr_storage address{};
    socklen_t length = sizeof(address);
    if (getpeername(socket, reinterpret_cast<sockaddr*>(&address), &length) != 0) return "?";
    return PeerText(address);
}

// The first address of host and port for the socket type; raises when there is none.
addrinfo* Resolve(const std::string& host, uint16_t port, int type, bool passive) {
    addrinfo hints{};
    // Either IPv4 or IPv6 may come back, so callers create their socket with the family of the
    // result.
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = type;
    hints.ai_flags = passive ? AI_PASSIVE : 0;
    addrinfo* found = nullptr;
    const std::string portText = std::to_string(port);
    if (const int error = getaddrinfo(host.c_str(), portText.c_str(), &hints, &found); error != 0)
        throw Exception("The relay cannot use the address " + host + ":" + portText + ": " +
                        gai_strerror(error));
    // The caller owns the list and must release it with freeaddrinfo.
    return found;
}

// Writes all of count bytes; false when the connection fails.
bool WriteAll(int socket, const uint8_t* data, size_t count) {
    while (count > 0) {
        // MSG_NOSIGNAL turns a write to a closed connection into an error; without it SIGPIPE
        // would by default end the whole process.
        const ssize_t written = send(socket, data, count, MSG_NOSIGNAL);
        if (written < 0 && errno == EINTR) continue;
        if (written <= 0) return false;
        data += written;
        count -= static_cast<size_t>(written);
    }
    return true;
}

} // namespace

TStreamToDatagramConverter::~TStreamToDatagramConverter() {
    Close();
}

bool TStreamToDatagramConverter::Configure(const TKordRegistry& registry,
                                           TStreamToDatagramConverter& converter) {
    const int port = registry.GetInteger(RelayPortValue, 0);
    const std::string host = registry.GetString(RelayRemoteHostValue, "");
    const int remotePort = registry.GetInteger(RelayRemotePortValue, 0);
    // Without a port and a host the relay counts as switched off. One of them alone is a mistake
    // and raises below, before converter has been changed.
    if (port == 0 && host.empty()) return false;
    if (port <= 0 || port > 65535 || host.empty() || remotePort <= 0 || remotePort > 65535)
        throw Exception(std::string("The relay needs \"") + RelayPortValue + "\", \"" + RelayRemoteHostValue +
                        "\" and \"" + RelayRemotePortValue + "\" (ports from 1 to 65535)");
    converter.SetLocalPort(static_cast<uint16_t>(port));
    converter.SetLocalAddress(registry.GetString(RelayAddressValue, "127.0.0.1"));
    converter.SetRemoteHost(host);
    converter.SetRemotePort(static_cast<uint16_t>(remotePort));
    return true;
}

void TStreamToDatagramConverter::Open() {
    // A second Open while listening changes nothing.
    if (FListener) return;
    addrinfo* found = Resolve(FLocalAddress, FLocalPort, SOCK_STREAM, true);
    TFileDescriptor listener(socket(found->ai_family, SOCK_STREAM | SOCK_CLOEXEC, 0));
    const int on = 1;
    const bool bound = listener &&
                       setsockopt(listener.Get(), SOL_SOCKET, SO_REUSEADDR, &on, sizeof(on)) == 0 &&
                       bind(listener.Get(), found->ai_addr, found->ai_addrlen) == 0 &&
                       listen(listener.Get(), SOMAXCONN) == 0;
    // Saved at once, because freeaddrinfo may overwrite errno before the message is built.
    const int error = errno;
    freeaddrinfo(found);
    if (!bound)
        throw Exception("The relay cannot listen on " + FLocalAddress + ":" + std::to_string(FLocalPort) +
                        ": " + std::strerror(error));
    // Asks the socket for its real port, which differs from FLocalPort when that is 0 and the
    // system chose one.
    sockaddr_storage address{};
    socklen_t length = sizeof(address);
    getsockname(listener.Get(), reinterpret_cast<sockaddr*>(&address), &length);
    FBoundPort = ntohs(address.ss_family == AF_INET6 ? reinterpret_cast<sockaddr_in6&>(address).sin6_port
                                                     : reinterpret_cast<sockaddr_in&>(address).sin_port);
    FStopEvent.Reset(eventfd(0, EFD_CLOEXEC));
    if (!FStopEvent) throw Exception(std::string("The relay cannot start: ") + std::strerror(errno));
    // Set only after the steps above succeeded, so when one of them raises, GetActive stays false
    // and Open can be tried again. It must precede the thread, which polls FListener straight
    // away.
    FListener = std::move(listener);
    FAcceptThread = std::thread([this] { AcceptLoop(); });
}

// Waits for the connection threads, which also run the handlers, so a handler must not call it:
// its thread would wait for itself.
void TStreamToDatagramConverter::Close() {
    if (!FListener) return;
    const uint64_t one = 1;
    // Nobody reads the event, so it stays readable and this single write wakes the accept thread
    // and every connection thread.
    [[maybe_unused]] const ssize_t written = write(FStopEvent.Get(), &one, sizeof(one));
    // Once this thread has ended no connection can be added, so the Reap below sees the complete
    // list.
    if (FAcceptThread.joinable()) FAcceptThread.join();
    Reap(true);
    FListener.Reset();
    FStopEvent.Reset();
    FBoundPort = 0;
}

// Joins and removes the connections whose thread has finished, or with all every connection,
// waiting for those still running. Connection threads never take FLock, so joining them while
// holding it cannot deadlock.
void TStreamToDatagramConverter::Reap(bool all) {
    std::lock_guard lock(FLock);
    for (auto connection = FConnections.begin(); connection != FConnections.end();) {
        if (!all && !connection->Finished.load()) {
            ++connection;
            continue;
        }
        if (connection->Thread.joinable()) connection->Thread.join();
        connection = FConnections.erase(connection);
    }
}

void TStreamToDatagramConverter::AcceptLoop() {
    for (;;) {
        pollfd waits[2] = {{FListener.Get(), POLLIN, 0}, {FStopEvent.Get(), POLLIN, 0}};
        if (poll(waits, 2, -1) < 0) {
            if (errno == EINTR) continue;
            if (FOnError) FOnError(errno);
            return;
        }
        if (waits[1].revents) return;
        TFileDescriptor client(accept4(FListener.Get(), nullptr, nullptr, SOCK_CLOEXEC));
        if (!client) continue;
        // Finished connections are collected when the next client arrives. This must come before
        // the lock below, since Reap takes FLock itself and the mutex is not recursive.
        Reap(false);
        std::lock_guard lock(FLock);
        // The thread keeps this reference; a std::list leaves its elements in place when others
        // are added or erased.
        TConnection& connection = FConnections.emplace_back();
        connection.Client = std::move(client);
        connection.Thread = std::thread([this, &connection] {
            // An exception leaving a thread function would terminate the process, so a failure
            // such as an unresolvable host ends this connection alone.
            try {
                DoAccept(connection);
            } catch (...) {
                TraceException("TCP-to-UDP relay error");
            }
            // Closed here so that the client sees the end at once, not when the entry is reaped.
            connection.Client.Reset();
            connection.Finished = true;
        });
    }
}

void TStreamToDatagramConverter::DoMessage(const std::string& text) {
    if (!FOnMessage) return;
    char thread[16];
    // Prefixes the kernel thread id in hexadecimal, so lines of parallel connections can be told
    // apart: id 4660 gives "[00001234] ".
    std::snprintf(thread, sizeof(thread), "[%.8X] ", static_cast<unsigned>(gettid()));
    FOnMessage(thread + text);
}

void TStreamToDatagramConverter::DoAccept(TConnection& connection) {
    const int client = connection.Client.Get();
    const std::string clientPeer = SocketPeer(client);
    DoMessage("Connection from " + clientPeer);
    addrinfo* found = Resolve(FRemoteHost, FRemotePort, SOCK_DGRAM, false);
    TFileDescriptor udp(socket(found->ai_family, SOCK_DGRAM | SOCK_CLOEXEC, 0));
    // Connecting a UDP socket fixes its peer: send needs no address, and datagrams from other
    // senders are not delivered.
    const bool connected = udp && connect(udp.Get(), found->ai_addr, found->ai_addrlen) == 0;
    freeaddrinfo(found);
    if (!connected) {
        if (FOnError) FOnError(errno);
        return;
    }
    const std::string udpPeer = SocketPeer(udp.Get());
    // What came from the client and does not yet make a whole frame.
    std::vector<uint8_t> pending;
    // The two bytes in front leave room for the length, so a datagram received behind them becomes
    // a frame without being copied.
    std::vector<uint8_t> buffer(MaxDatagramSize + 2);
    for (;;) {
        pollfd waits[3] = {{client, POLLIN, 0}, {udp.Get(), POLLIN, 0}, {FStopEvent.Get(), POLLIN, 0}};
        if (poll(waits, 3, -1) < 0) {
            if (errno == EINTR) continue;
            if (FOnError) FOnError(errno);
            break;
        }
        if (waits[2].revents) break;
        // Tests for any event, not just POLLIN, so that a hang-up or socket error also reaches
        // recv, which reports it.
        if (waits[0].revents) {
            const ssize_t received = recv(client, buffer.data(), 8192, 0);
            if (received <= 0) break;
            // Here the handler gets the raw piece of the stream, which may hold part of a frame or
            // several frames.
            if (FOnReceive) FOnReceive(clientPeer, buffer.data(), static_cast<size_t>(received));
            pending.insert(pending.end(), buffer.begin(), buffer.begin() + received);
            bool failed = false;
            size_t used = 0;
            // Sends every complete frame. With 00 03 61 62 63 00 05 68 pending, the first pass
            // sends 3 bytes and sets used to 5; the second finds length 5 with one byte present
            // and stops, leaving 00 05 68 for the next read.
            while (pending.size() - used >= 2) {
                const size_t length = size_t(pending[used]) << 8 | pending[used + 1];
                if (pending.size() - used - 2 < length) break;
                const uint8_t* datagram = pending.data() + used + 2;
                // A length beyond what UDP can carry fails here and ends the connection; length 0
                // sends an empty datagram.
                if (send(udp.Get(), datagram, length, 0) != static_cast<ssize_t>(length)) {
                    failed = true;
                    break;
                }
                if (FOnSend) FOnSend(udpPeer, datagram, length);
                used += 2 + length;
            }
            // Removed after the loop, as datagram points into pending while frames are being sent.
            pending.erase(pending.begin(), pending.begin() + static_cast<std::ptrdiff_t>(used));
            if (failed) break;
        }
        if (waits[1].revents) {
            const ssize_t received = recv(udp.Get(), buffer.data() + 2, MaxDatagramSize, 0);
            // Unlike on the TCP side, 0 is no end here: it is an empty datagram and goes to the
            // client as the frame 00 00.
            if (received < 0) break;
            if (FOnReceive) FOnReceive(udpPeer, buffer.data() + 2, static_cast<size_t>(received));
            // A datagram of 300 bytes (0x012C) gets the prefix 01 2C.
            buffer[0] = static_cast<uint8_t>(received >> 8);
            buffer[1] = static_cast<uint8_t>(received & 0xFF);
            if (!WriteAll(client, buffer.data(), static_cast<size_t>(received) + 2)) break;
            if (FOnSend) FOnSend(clientPeer, buffer.data(), static_cast<size_t>(received) + 2);
        }
    }
    DoMessage("Connection from " + clientPeer + " closed");
}

} // namespace kord
