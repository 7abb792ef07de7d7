#pragma once
// Lets a client that can only open TCP connections talk to a device that speaks UDP: each accepted
// connection gets a UDP socket towards the configured peer, and a thread of its own copies both ways
// until either side stops.
//
// A byte stream keeps no boundaries, so on the TCP side every datagram travels as one frame: a 2-byte
// length (most significant byte first) and then the datagram. A frame written in pieces still leaves
// as one datagram, and each datagram from the peer reaches the client as one frame.
#include "rtl/FileDescriptor.h"

#include <atomic>
#include <cstdint>
#include <functional>
#include <list>
#include <mutex>
#include <string>
#include <thread>

namespace kord {

// Registry values of the relay; the controller service starts it only when the port and the peer are
// set. The listening address is 127.0.0.1 unless "RelayAddress" names another.
inline constexpr const char* RelayPortValue = "RelayPort";
inline constexpr const char* RelayAddressValue = "RelayAddress";
inline constexpr const char* RelayRemoteHostValue = "RelayRemoteHost";
inline constexpr const char* RelayRemotePortValue = "RelayRemotePort";

class TKordRegistry;

class TStreamToDatagramConverter {
public:
    // A datagram (or frame) and the address ("host:port") of the socket's peer.
    using TDataEvent = std::function<void(const std::string& peer, const uint8_t* buffer, size_t count)>;
    using TErrorEvent = std::function<void(int error)>;
    using TMessageEvent = std::function<void(const std::string& text)>;

    // The largest datagram relayed (the most a UDP datagram can carry over IPv4).
    static constexpr size_t MaxDatagramSize = 65507;

    TStreamToDatagramConverter() = default;
    // Closes.
    ~TStreamToDatagramConverter();
    TStreamToDatagramConverter(const TStreamToDatagramConverter&) = delete;
    TStreamToDatagramConverter& operator=(const TStreamToDatagramConverter&) = delete;

    // Set before Open. Port 0 listens on any free port (GetLocalPort tells which).
    void SetLocalAddress(std::string address) { FLocalAddress = std::move(address); }
    void SetLocalPort(uint16_t port) { FLocalPort = port; }
    void SetRemoteHost(std::string host) { FRemoteHost = std::move(host); }
    void SetRemotePort(uint16_t port) { FRemotePort = port; }
    // Each handler may be called from several connection threads at once.
    void SetOnReceive(TDataEvent handler) { FOnReceive = std::move(handler); }
    void SetOnSend(TDataEvent handler) { FOnSend = std::move(handler); }
    void SetOnError(TErrorEvent handler) { FOnError = std::move(handler); }
    void SetOnMessage(TMessageEvent handler) { FOnMessage = std::move(handler); }

    // Whether the registry file configures the relay; when it does, configures converter from it. Raises
    // for a value that cannot be used.
    static bool Configure(const TKordRegistry& registry, TStreamToDatagramConverter& converter);

    // Listens and accepts on a thread of its own; raises when the address cannot be used.
    void Open();
    // Stops listening, ends every connection and waits for their threads.
    void Close();
    uint16_t GetLocalPort() const { return FBoundPort; }
    bool GetActive() const { return FListener.Get() >= 0; }

private:
    struct TConnection {
        TFileDescriptor Client;
        std::thread Thread;
        std::atomic<bool> Finished{false};
    };

    void AcceptLoop();
    void DoAccept(TConnection& connection);
    void DoMessage(const std::string& text);
    void Reap(bool all);

    std::string FLocalAddress = "127.0.0.1";
    uint16_t FLocalPort = 0;
    std::string FRemoteHost;
    uint16_t FRemotePort = 0;
    TDataEvent FOnReceive;
    TDataEvent FOnSend;
    TErrorEvent FOnError;
    TMessageEvent FOnMessage;

    TFileDescriptor FListener;
    // Readable once Close began: wakes every waiting thread.
    TFileDescriptor FStopEvent;
    uint16_t FBoundPort = 0;
    std::thread FAcceptThread;
    std::mutex FLock;
    std::list<TConnection> FConnections;
};

} // namespace kord
