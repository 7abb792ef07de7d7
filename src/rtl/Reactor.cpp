/*
 * Runs one thread that waits in epoll for readable descriptors and calls the handler of the
 * reaction each belongs to. A reaction takes an id when built, and SetActive enters that id both
 * in epoll and in FActive, where Run looks it up for each event. FLock guards the map and the stop
 * and running marks, but handlers run without it, so they may activate or deactivate reactions
 * themselves. Handlers share the one thread, so a slow one delays the others.
 */
#include "rtl/Reactor.h"

#include "rtl/Exception.h"
#include "rtl/ThreadSafety.h"
#include "rtl/Trace.h"

#include <cerrno>
#include <condition_variable>
#include <cstring>
#include <fcntl.h>
#include <sys/epoll.h>
#include <sys/eventfd.h>
#include <thread>
#include <unistd.h>
#include <unordered_map>

namespace kord {

namespace {

// Registration id 0 stands for the wake-up descriptor; reactions count from 1.
constexpr std::uint64_t WakeId = 0;

std::string SystemError(const char* what) {
    return std::string(what) + ": " + std::strerror(errno);
}

} // namespace

// Shared by the reactor and its reactions so that a reaction destroyed after the reactor (at process
// exit, in any order of static destruction) still finds valid descriptors and a valid lock.
struct TReactor::TCore {
    TFileDescriptor FEpoll;
    TFileDescriptor FWake;
    std::thread::id FThreadId;
    std::thread FThread;

    TMutex FLock;
    std::condition_variable FIdle;
    std::unordered_map<std::uint64_t, std::shared_ptr<std::function<void()>>> FActive GUARDED_BY(FLock);
    std::uint64_t FNextId GUARDED_BY(FLock) = WakeId + 1;
    // The reaction whose handler runs now, WakeId when none.
    std::uint64_t FRunning GUARDED_BY(FLock) = WakeId;
    bool FStopping GUARDED_BY(FLock) = false;

    TCore() {
        FEpoll.Reset(epoll_create1(EPOLL_CLOEXEC));
        if (!FEpoll) throw Exception(SystemError("epoll_create1"));
        FWake.Reset(eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK));
        if (!FWake) throw Exception(SystemError("eventfd"));
        epoll_event event{};
        event.events = EPOLLIN;
        event.data.u64 = WakeId;
        if (epoll_ctl(FEpoll.Get(), EPOLL_CTL_ADD, FWake.Get(), &event) != 0)
            throw Exception(SystemError("epoll_ctl"));
    }

    void Start() {
        FThread = std::thread([this] { Run(); });
        // Kept apart from FThread, whose own id becomes empty once it is joined or detached, while
        // Deactivate still needs the comparison.
        FThreadId = FThread.get_id();
    }

    void Stop() {
        {
            TLockGuard lock(FLock);
            if (FStopping) return;
            // Set before the write below, so that the thread woken by it finds the flag.
            FStopping = true;
        }
        std::uint64_t one = 1;
        [[maybe_unused]] auto written = write(FWake.Get(), &one, sizeof one);
        if (!FThread.joinable()) return;
        // A handler that ends the process runs the reactor's destructor on the reactor thread itself.
        if (std::this_thread::get_id() == FThreadId)
            FThread.detach();
        else
            FThread.join();
    }

    void Run() {
        constexpr int MaxEvents = 32;
        epoll_event events[MaxEvents];
        for (;;) {
            int count = epoll_wait(FEpoll.Get(), events, MaxEvents, -1);
            if (count < 0) {
                // A signal interrupted the wait; nothing is wrong.
                if (errno == EINTR) continue;
                Trace(SystemError("Reactor stopped: epoll_wait"), tlError);
                return;
            }
            for (int i = 0; i < count; ++i) {
                const std::uint64_t id = events[i].data.u64;
                std::shared_ptr<std::function<void()>> handler;
                {
                    TLockGuard lock(FLock);
                    if (FStopping) return;
                    // Tested after FStopping, since a wake-up is how Stop gets the thread out of
                    // epoll_wait.
                    if (id == WakeId) continue;
                    // A reaction deactivated after epoll_wait returned is no longer in the map.
                    auto it = FActive.find(id);
                    if (it == FActive.end()) continue;
                    handler = it->second;
                    // Set under the same lock as the lookup, so Deactivate either removes the
                    // reaction before it is found or sees it running.
                    FRunning = id;
                }
                // An exception leaving the thread function would end the process; traced here, it
                // costs just this one call.
                try {
                    (*handler)();
                } catch (...) {
                    TraceException("Event reaction");
                }
                // The handler may have destroyed its reaction; our reference keeps the function alive
                // until here.
                handler.reset();
                {
                    TLockGuard lock(FLock);
                    FRunning = WakeId;
                }
                FIdle.notify_all();
            }
        }
    }

    std::uint64_t NewId() {
        TLockGuard lock(FLock);
        // Counted up and not reused, so a late event of a destroyed reaction cannot reach a newer
        // one.
        return FNextId++;
    }

    void Activate(std::uint64_t id, int fd, const std::shared_ptr<std::function<void()>>& handler) {
        TLockGuard lock(FLock);
        if (FActive.contains(id)) return;
        epoll_event event{};
        // Level-triggered: a handler that leaves its descriptor readable is called again at the
        // next wait.
        event.events = EPOLLIN;
        event.data.u64 = id;
        if (epoll_ctl(FEpoll.Get(), EPOLL_CTL_ADD, fd, &event) != 0)
            throw Exception(SystemError("epoll_ctl"));
        // Entered after epoll accepted the descriptor, so a failure leaves the reaction inactive.
        // An event arriving in between waits for FLock and then finds the handler.
        FActive.emplace(id, handler);
    }

    void Deactivate(std::uint64_t id, int fd) {
        TLockGuard lock(FLock);
        auto it = FActive.find(id);
        if (it == FActive.end()) return;
        epoll_ctl(FEpoll.Get(), EPOLL_CTL_DEL, fd, nullptr);
        FActive.erase(it);
        // A handler may deactivate its own reaction; waiting here for it to finish would block the
        // reactor thread on itself.
        if (std::this_thread::get_id() == FThreadId) return;
        // Another thread waits until the running handler has returned, so it must not hold a lock
        // which that handler needs.
        while (FRunning == id)
            FLock.Wait(FIdle);
    }

    bool IsActive(std::uint64_t id) {
        TLockGuard lock(FLock);
        return FActive.contains(id);
    }
};

// The first call builds the reactor and starts its thread; C++ runs this initialisation once even
// when several threads arrive together.
TReactor& TReactor::GetInstance() {
    static TReactor instance;
    return instance;
}

TReactor::TReactor() : FCore(std::make_shared<TCore>()) {
    FCore->Start();
}

TReactor::~TReactor() {
    FCore->Stop();
}

TEventReaction::TEventReaction(TReactor& reactor, std::function<void()> handler, int fd)
    : FCore(reactor.FCore), FHandler(std::make_shared<std::function<void()>>(std::move(handler))),
      FId(FCore->NewId()) {
    // A duplicate of its own lets the caller close fd, and lets several reactions watch the same
    // one, since epoll refuses a descriptor number it already has.
    FFd.Reset(fcntl(fd, F_DUPFD_CLOEXEC, 0));
    if (!FFd) throw Exception(SystemError("fcntl(F_DUPFD_CLOEXEC)"));
}

TEventReaction::~TEventReaction() {
    // Runs before the members go, so epoll is told while FFd still holds the descriptor.
    FCore->Deactivate(FId, FFd.Get());
}

void TEventReaction::SetActive(bool active) {
    if (active)
        FCore->Activate(FId, FFd.Get(), FHandler);
    else
        FCore->Deactivate(FId, FFd.Get());
}

bool TEventReaction::GetActive() const {
    return FCore->IsActive(FId);
}

} // namespace kord
