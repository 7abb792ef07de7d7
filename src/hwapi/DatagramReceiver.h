#pragma once
// Takes the datagrams of the library's UDP ports off their sockets on a thread of its own, so that the
// kernel's buffer does not overflow (and the peers' datagrams are not lost) while the library's thread
// runs a callback that stores what arrived. The library's thread takes them, in order, when the
// descriptor of this receiver polls readable.
#include "rtl/FileDescriptor.h"
#include "rtl/ThreadSafety.h"

#include <condition_variable>
#include <cstdint>
#include <netinet/in.h>
#include <thread>
#include <unordered_map>
#include <vector>

namespace kord::qhx {

class TDatagramReceiver {
public:
    // Datagrams waiting beyond this are left in the sockets until the library's thread takes some.
    static constexpr std::size_t MaxWaiting = 16384;

    struct TDatagram {
        uint32_t Port = 0; // what Add was given with the socket
        sockaddr_in From{};
        bool Oversized = false;
        std::vector<uint8_t> Bytes;
    };

    TDatagramReceiver();
    ~TDatagramReceiver();
    TDatagramReceiver(const TDatagramReceiver&) = delete;
    TDatagramReceiver& operator=(const TDatagramReceiver&) = delete;

    // Readable while datagrams wait to be taken.
    int GetDescriptor() const { return FReady.Get(); }
    void Add(int fd, uint32_t port);
    // Once it returns the socket is read no more (it may be closed); what was read of it still waits.
    void Remove(int fd);
    // Every datagram waiting, in the order of arrival per socket.
    std::vector<TDatagram> Take();

private:
    void Run();
    void Read(int fd, uint32_t port) REQUIRES(FSocketsMutex);

    TFileDescriptor FEpoll;
    TFileDescriptor FStop;
    TFileDescriptor FReady;
    // Held while a socket is read: Remove waits for the read to end.
    TMutex FSocketsMutex;
    std::unordered_map<int, uint32_t> FSockets GUARDED_BY(FSocketsMutex);
    TMutex FQueueMutex;
    std::condition_variable FTaken;
    std::vector<TDatagram> FQueue GUARDED_BY(FQueueMutex);
    bool FStopping GUARDED_BY(FQueueMutex) = false;
    std::thread FThread;
};

} // namespace kord::qhx
