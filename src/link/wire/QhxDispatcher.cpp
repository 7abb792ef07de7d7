#include "link/wire/QhxDispatcher.h"

#include "hwapi/QhxApi.h"
#include "rtl/Trace.h"

#include <cerrno>
#include <poll.h>
#include <sched.h>
#include <sys/eventfd.h>
#include <unistd.h>

namespace kord {

TQhxDispatcher::TQhxDispatcher(std::function<void()> onFatal, TClock clock)
    : FOnFatal(std::move(onFatal)),
      FClock(clock ? std::move(clock) : TClock([] { return std::chrono::steady_clock::now(); })),
      FWakeFd(eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK)) {
    if (!FWakeFd)
        throw std::system_error(errno, std::generic_category(), "Cannot create the wake descriptor");
    FThread = std::thread([this] { Execute(); });
}

TQhxDispatcher::~TQhxDispatcher() {
    {
        TLockGuard lock(FLock);
        FStopRequested = true;
        FWorkPending.store(true, std::memory_order_release);
        if (FSleeping) {
            FSleeping = false;
            Wake();
        }
    }
    FThread.join();
}

void TQhxDispatcher::CallAsync(const char* name, std::function<void()> call) {
    TLockGuard lock(FLock);
    FCalls.push_back({name, std::move(call)});
    if (!FWorkPending.load(std::memory_order_relaxed)) FWorkPending.store(true, std::memory_order_release);
    // an awake thread finds the call by itself; only a sleeping one is worth a system call, and only once
    if (FSleeping) {
        FSleeping = false;
        Wake();
    }
}

bool TQhxDispatcher::IsOnThread() const noexcept {
    return std::this_thread::get_id() == FThread.get_id();
}

bool TQhxDispatcher::IsAlive() const noexcept {
    return FAlive.load();
}

void TQhxDispatcher::AttachLibrary() {
    const int fd = QhxApiManager_GetWaitDescriptor();
    if (fd < 0)
        throw std::runtime_error("The hardware library is not started on the connection manager's thread");
    FLibraryFd = fd;
    TLockGuard lock(FLock);
    FLibraryAttached = true;
}

void TQhxDispatcher::DetachLibrary() {
    {
        TLockGuard lock(FLock);
        FLibraryAttached = false;
    }
    FLibraryFd = -1;
}

void TQhxDispatcher::Wake() {
    // The library's wake is safe only while its loop exists, which the lock guarantees: attaching and
    // detaching take it, and the library starts and stops only on this object's thread in between.
    if (FLibraryAttached) {
        QhxApiManager_Wake();
    } else {
        const uint64_t one = 1;
        [[maybe_unused]] auto written = write(FWakeFd.Get(), &one, sizeof one);
    }
}

TQhxDispatcher::TWork TQhxDispatcher::SpinForWork() const {
    // the real clock even under a test's clock: this bound is about the processor, not the time rules
    const auto until = std::chrono::steady_clock::now() + SpinBeforeSleep;
    pollfd library{FLibraryFd, POLLIN, 0};
    do {
        if (FLibraryFd >= 0 && poll(&library, 1, 0) > 0) return TWork::Library;
        if (FWorkPending.load(std::memory_order_acquire)) return TWork::Calls;
        sched_yield();
    } while (std::chrono::steady_clock::now() < until);
    return TWork::None;
}

bool TQhxDispatcher::WaitForWork(bool immediately) {
    // after an error the library may hold work it did not signal: look again without waiting
    if (immediately) return true;
    if (const TWork work = SpinForWork(); work != TWork::None) return work == TWork::Library;
    {
        TLockGuard lock(FLock);
        if (!FCalls.empty() || FStopRequested) return false;
        FSleeping = true;
    }
    pollfd fds[2] = {{FWakeFd.Get(), POLLIN, 0}, {FLibraryFd, POLLIN, 0}};
    const nfds_t count = FLibraryFd >= 0 ? 2 : 1;
    while (poll(fds, count, -1) < 0 && errno == EINTR) {}
    {
        TLockGuard lock(FLock);
        FSleeping = false;
    }
    if (fds[0].revents & POLLIN) {
        uint64_t value = 0;
        [[maybe_unused]] auto got = read(FWakeFd.Get(), &value, sizeof value);
    }
    return count == 2 && (fds[1].revents & POLLIN) != 0;
}

bool TQhxDispatcher::DrainCalls() {
    // A call that makes the library dispatch could get here again; the outer drain runs what it queued.
    if (FDraining) return false;
    FDraining = true;
    bool stop = false;
    for (;;) {
        if (FNextRunning == FRunning.size()) {
            FRunning.clear();
            FNextRunning = 0;
            // the whole queue at once: callers meet the lock once per run of calls, not once per call
            TLockGuard lock(FLock);
            if (FCalls.empty()) {
                stop = FStopRequested;
                break;
            }
            FRunning.swap(FCalls);
            FWorkPending.store(FStopRequested, std::memory_order_relaxed);
        }
        // counted as run before it runs, so that an error out of the trace cannot run it twice
        TCall& call = FRunning[FNextRunning++];
        try {
            call.Proc();
        } catch (...) {
            TraceException(std::string("Error at ") + call.Name);
        }
        call.Proc = nullptr; // what it holds goes now, as if it had been run alone
    }
    FDraining = false;
    return stop;
}

void TQhxDispatcher::Execute() {
    int errors = 0;
    auto windowStart = FClock();
    bool again = false;
    for (;;) {
        bool stop = false;
        try {
            const bool libraryReady = WaitForWork(again);
            again = false;
            // the library's callbacks run here; an exception out of one leaves the rest of its work queued
            if (libraryReady && FLibraryFd >= 0) QhxApiManager_Dispatch();
            stop = DrainCalls();
        } catch (...) {
            FDraining = false;
            again = true;
            TraceException("QHX Connection Manager error");
            // the clock is read only on errors: the loop of calls costs none
            if (const auto now = FClock(); now - windowStart > std::chrono::minutes(1)) {
                windowStart = now;
                errors = 0;
            }
            if (++errors >= MaxErrorsPerMinute) {
                Trace("QHX Connection Manager fatal error: Too many errors occured during last minute",
                      tlError);
                FAlive = false;
                // nobody wakes the library any more: the host may stop it from onFatal
                DetachLibrary();
                if (FOnFatal) FOnFatal();
                return;
            }
            continue;
        }
        if (stop) return;
    }
}

} // namespace kord
