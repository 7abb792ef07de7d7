/*
 * Serves watched descriptors, timers and posted functions through one epoll descriptor, which also
 * holds a timer descriptor and a wake descriptor of the loop's own. A round of RunOnce waits no
 * longer than the earliest timer allows, then calls the handlers of ready descriptors, the due
 * timers and the posted work, in that order. Timers live in two maps that must change together:
 * FDue orders them by deadline, FTimers holds the functions by id. For an outer loop's sake the
 * round ends by arming the timer descriptor and by signalling the wake descriptor if work is left.
 */
#include "hwapi/EventLoop.h"

#include "rtl/Exception.h"
#include "rtl/FileDescriptor.h"

#include <cerrno>
#include <chrono>
#include <sys/epoll.h>
#include <sys/eventfd.h>
#include <sys/timerfd.h>
#include <unistd.h>
#include <vector>

namespace kord::qhx {

TEventLoop::TEventLoop() {
    FEpoll.Reset(epoll_create1(EPOLL_CLOEXEC));
    FTimerFd.Reset(timerfd_create(CLOCK_MONOTONIC, TFD_NONBLOCK | TFD_CLOEXEC));
    FWakeFd.Reset(eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC));
    if (!FEpoll || !FTimerFd || !FWakeFd) throw Exception("Cannot create the event loop");
    for (int fd : {FTimerFd.Get(), FWakeFd.Get()}) {
        epoll_event ev{};
        ev.events = EPOLLIN;
        ev.data.fd = fd;
        epoll_ctl(FEpoll.Get(), EPOLL_CTL_ADD, fd, &ev);
    }
}

TEventLoop::~TEventLoop() = default;

int64_t TEventLoop::NowMs() {
    return std::chrono::duration_cast<std::chrono::milliseconds>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

void TEventLoop::Watch(int fd, std::function<void()> onReadable) {
    epoll_event ev{};
    ev.events = EPOLLIN;
    ev.data.fd = fd;
    if (epoll_ctl(FEpoll.Get(), EPOLL_CTL_ADD, fd, &ev) != 0) throw Exception("Cannot watch a descriptor");
    // The shared pointer lets RunOnce keep a handler alive that removes its own entry during the
    // call.
    FWatches[fd] = std::make_shared<std::function<void()>>(std::move(onReadable));
}

void TEventLoop::Unwatch(int fd) {
    epoll_ctl(FEpoll.Get(), EPOLL_CTL_DEL, fd, nullptr);
    FWatches.erase(fd);
}

uint64_t TEventLoop::AddTimer(int64_t dueMs, std::function<void()> fn) {
    uint64_t id = FNextTimer++;
    FTimers.emplace(id, std::make_pair(dueMs, std::move(fn)));
    FDue.emplace(dueMs, id);
    // With an equal deadline already queued the multimap puts the new timer behind it, and the
    // descriptor needs no new arming.
    if (FDue.begin()->second == id) ArmTimerFd();
    return id;
}

void TEventLoop::CancelTimer(uint64_t id) {
    auto it = FTimers.find(id);
    if (it == FTimers.end()) return;
    auto range = FDue.equal_range(it->second.first);
    for (auto d = range.first; d != range.second; ++d)
        if (d->second == id) {
            FDue.erase(d);
            break;
        }
    FTimers.erase(it);
}

void TEventLoop::Post(std::function<void()> fn) {
    FPosted.push_back(std::move(fn));
    if (!FInRun) Wake(); // inside RunOnce the end of the round wakes when work is left
}

void TEventLoop::Wake() {
    uint64_t one = 1;
    [[maybe_unused]] auto n = write(FWakeFd.Get(), &one, sizeof one);
}

void TEventLoop::ArmTimerFd() {
    // the timer descriptor only serves outer pollers; re-arm it when the earliest deadline moved
    // (armed too early it only fires once for nothing and is armed again then)
    int64_t due = FDue.empty() ? -1 : FDue.begin()->first;
    // FArmedFor is the deadline last armed for, -1 for none: armed for 500, a timer due at 800
    // changes nothing, one due at 300 arms again.
    if (due < 0 || (FArmedFor >= 0 && FArmedFor <= due)) return;
    FArmedFor = due;
    itimerspec spec{};
    if (!FDue.empty()) {
        int64_t wait = FDue.begin()->first - NowMs();
        if (wait < 1) wait = 1; // 0 would disarm
        spec.it_value.tv_sec = wait / 1000;
        spec.it_value.tv_nsec = (wait % 1000) * 1000000;
    }
    timerfd_settime(FTimerFd.Get(), 0, &spec, nullptr);
}

int TEventLoop::RunOnce(int timeoutMs) {
    int wait = timeoutMs;
    if (!FPosted.empty()) wait = 0;
    if (!FDue.empty()) {
        int64_t untilDue = FDue.begin()->first - NowMs();
        if (untilDue < 0) untilDue = 0;
        // A timeout of -1 gives way to the time until the timer; a timeout of 100 with a timer due
        // in 40 becomes 40.
        if (wait < 0 || untilDue < wait) wait = static_cast<int>(untilDue);
    }
    epoll_event events[32];
    int n = epoll_wait(FEpoll.Get(), events, 32, wait);
    FInRun = true;
    struct TRunFlag {
        bool& Flag;
        ~TRunFlag() { Flag = false; }
    } runFlag{FInRun};
    if (n < 0 && errno != EINTR) throw Exception("The event loop's wait failed");
    for (int i = 0; i < n; ++i) {
        int fd = events[i].data.fd;
        if (fd == FTimerFd.Get() || fd == FWakeFd.Get()) {
            uint64_t drained;
            [[maybe_unused]] auto r = read(fd, &drained, sizeof drained);
            if (fd == FTimerFd.Get()) FArmedFor = -1; // fired: arm again for what is left
            continue;
        }
        auto it = FWatches.find(fd);
        // An earlier handler of this round may have unwatched the descriptor after epoll_wait
        // reported it.
        if (it == FWatches.end()) continue;
        auto handler = it->second; // keeps the handler alive while it unwatches itself
        (*handler)();
    }
    int64_t now = NowMs();
    while (!FDue.empty() && FDue.begin()->first <= now) {
        uint64_t id = FDue.begin()->second;
        FDue.erase(FDue.begin());
        auto it = FTimers.find(id);
        if (it == FTimers.end()) continue;
        // Taken out of both maps before the call, so that the function may add timers or cancel
        // its own id without harm to the loop's state.
        auto fn = std::move(it->second.second);
        FTimers.erase(it);
        fn();
    }
    ArmTimerFd();
    int ran = 0;
    std::size_t count = FPosted.size(); // work posted by this work waits for the next round
    while (count-- > 0 && !FPosted.empty()) {
        auto fn = std::move(FPosted.front());
        FPosted.pop_front();
        ++ran;
        fn();
    }
    if (!FPosted.empty()) Wake();
    return ran;
}

} // namespace kord::qhx
