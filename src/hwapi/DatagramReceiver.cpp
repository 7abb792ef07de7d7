/*
 * Runs a thread of its own that waits on the added UDP sockets with epoll, reads them in batches
 * and queues the datagrams until Take fetches them all. FReady turns readable when the queue stops
 * being empty, which tells the taker to call Take. FSocketsMutex is held while a socket is read
 * and FQueueMutex is taken inside it, so never lock them the other way round.
 */
#include "hwapi/DatagramReceiver.h"

#include "hwapi/DatagramBatch.h"
#include "rtl/Exception.h"

#include <sys/epoll.h>
#include <sys/eventfd.h>
#include <unistd.h>

namespace kord::qhx {

TDatagramReceiver::TDatagramReceiver() {
    FEpoll.Reset(epoll_create1(EPOLL_CLOEXEC));
    FStop.Reset(eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC));
    FReady.Reset(eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC));
    if (!FEpoll || !FStop || !FReady) throw Exception("Cannot create the datagram receiver");
    epoll_event ev{};
    ev.events = EPOLLIN;
    ev.data.fd = FStop.Get();
    epoll_ctl(FEpoll.Get(), EPOLL_CTL_ADD, FStop.Get(), &ev);
    FThread = std::thread([this] { Run(); });
}

TDatagramReceiver::~TDatagramReceiver() {
    {
        TLockGuard lock(FQueueMutex);
        // Set under the mutex, so Run cannot miss it between its check and its wait. The notify
        // ends a wait on a full queue, FStop one in epoll_wait.
        FStopping = true;
    }
    FTaken.notify_all();
    uint64_t one = 1;
    [[maybe_unused]] auto n = write(FStop.Get(), &one, sizeof one);
    FThread.join();
}

void TDatagramReceiver::Add(int fd, uint32_t port) {
    TLockGuard lock(FSocketsMutex);
    FSockets[fd] = port;
    epoll_event ev{};
    ev.events = EPOLLIN;
    ev.data.fd = fd;
    if (epoll_ctl(FEpoll.Get(), EPOLL_CTL_ADD, fd, &ev) != 0) {
        FSockets.erase(fd);
        throw Exception("Cannot watch a descriptor");
    }
}

void TDatagramReceiver::Remove(int fd) {
    // Waits out a read in progress; afterwards the descriptor is no longer read and may be closed.
    TLockGuard lock(FSocketsMutex);
    epoll_ctl(FEpoll.Get(), EPOLL_CTL_DEL, fd, nullptr);
    FSockets.erase(fd);
}

std::vector<TDatagramReceiver::TDatagram> TDatagramReceiver::Take() {
    uint64_t drained = 0;
    // Drained before the swap: the other way round, a signal raised in between would be lost, and
    // the non-empty queue would raise no other.
    [[maybe_unused]] auto n = read(FReady.Get(), &drained, sizeof drained);
    std::vector<TDatagram> taken;
    {
        TLockGuard lock(FQueueMutex);
        taken.swap(FQueue);
    }
    FTaken.notify_all();
    return taken;
}

void TDatagramReceiver::Run() {
    epoll_event events[16];
    for (;;) {
        {
            // The limit is checked once a round, so the queue can pass it by up to 16 sockets of
            // 256 datagrams, 4096.
            TLockGuard lock(FQueueMutex);
            // A full queue waits for the library's thread; meanwhile the sockets' buffers hold the rest.
            while (!FStopping && FQueue.size() >= MaxWaiting)
                FQueueMutex.Wait(FTaken);
            if (FStopping) return;
        }
        const int n = epoll_wait(FEpoll.Get(), events, 16, -1);
        for (int i = 0; i < n; ++i) {
            const int fd = events[i].data.fd;
            if (fd == FStop.Get()) return;
            TLockGuard lock(FSocketsMutex);
            // removed after the wait began: its descriptor may already be closed or reused
            auto it = FSockets.find(fd);
            if (it != FSockets.end()) Read(fd, it->second);
        }
    }
}

void TDatagramReceiver::Read(int fd, uint32_t port) {
    std::vector<TDatagram> read;
    ReceiveDatagrams(fd, [&](std::span<const uint8_t> frame, const sockaddr_in& sender, bool oversized) {
        TDatagram& datagram = read.emplace_back();
        datagram.Port = port;
        datagram.From = sender;
        datagram.Oversized = oversized;
        // An oversized datagram is still queued, with its sender but no bytes.
        if (!oversized) datagram.Bytes.assign(frame.begin(), frame.end());
        return true;
    });
    if (read.empty()) return;
    bool wasEmpty = false;
    {
        TLockGuard lock(FQueueMutex);
        wasEmpty = FQueue.empty();
        if (wasEmpty)
            FQueue.swap(read);
        else
            FQueue.insert(FQueue.end(), std::make_move_iterator(read.begin()),
                          std::make_move_iterator(read.end()));
    }
    if (wasEmpty) {
        uint64_t one = 1;
        [[maybe_unused]] auto n = write(FReady.Get(), &one, sizeof one);
    }
}

} // namespace kord::qhx
