#pragma once
// A single-threaded event loop over epoll: descriptors, timers and posted work, all run by RunOnce on the
// caller's thread. The epoll descriptor itself polls readable whenever RunOnce has something to do, so
// an outer loop can wait on it. Only Wake may be called from another thread.
#include "rtl/FileDescriptor.h"

#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <unordered_map>

namespace kord::qhx {

class TEventLoop {
public:
    TEventLoop();
    ~TEventLoop();
    TEventLoop(const TEventLoop&) = delete;
    TEventLoop& operator=(const TEventLoop&) = delete;

    static int64_t NowMs();

    int GetDescriptor() const { return FEpoll.Get(); }
    void Watch(int fd, std::function<void()> onReadable);
    void Unwatch(int fd);
    // Runs fn once at the steady-clock time dueMs; answers an id for CancelTimer.
    uint64_t AddTimer(int64_t dueMs, std::function<void()> fn);
    void CancelTimer(uint64_t id);
    // Runs fn in this or the next RunOnce, after the descriptors and timers.
    void Post(std::function<void()> fn);
    void Wake();

    // Waits at most timeoutMs (-1: until something happens), then handles ready descriptors, due timers
    // and posted work. Answers the number of posted functions run. Exceptions from them propagate; the
    // rest of the posted work stays queued.
    int RunOnce(int timeoutMs);

private:
    void ArmTimerFd();

    TFileDescriptor FEpoll;
    TFileDescriptor FTimerFd;
    TFileDescriptor FWakeFd;
    std::unordered_map<int, std::shared_ptr<std::function<void()>>> FWatches;
    std::multimap<int64_t, uint64_t> FDue;
    std::unordered_map<uint64_t, std::pair<int64_t, std::function<void()>>> FTimers;
    uint64_t FNextTimer = 1;
    std::deque<std::function<void()>> FPosted;
    bool FInRun = false;
    int64_t FArmedFor = -1;
};

} // namespace kord::qhx
