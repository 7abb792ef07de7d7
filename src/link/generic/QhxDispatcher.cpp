#include "link/generic/QhxDispatcher.h"

#include "hwapi/QhxApi.h"
#include "rtl/Trace.h"

#include <cerrno>
#include <poll.h>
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
        Wake();
    }
    FThread.join();
}

void TQhxDispatcher::CallAsync(std::string name, std::function<void()> call) {
    TLockGuard lock(FLock);
    FCalls.push_back({std::move(name), std::move(call)});
    // one wake is enough for a run of calls: the thread drains the whole queue
    if (FCalls.size() == 1) Wake();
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

void TQhxDispatcher::WaitForWork(bool immediately) {
    pollfd fds[2] = {{FWakeFd.Get(), POLLIN, 0}, {FLibraryFd, POLLIN, 0}};
    const nfds_t count = FLibraryFd >= 0 ? 2 : 1;
    int timeout = immediately ? 0 : -1;
    {
        TLockGuard lock(FLock);
        if (!FCalls.empty() || FStopRequested) timeout = 0;
    }
    while (poll(fds, count, timeout) < 0 && errno == EINTR) {}
    if (fds[0].revents & POLLIN) {
        uint64_t value = 0;
        [[maybe_unused]] auto got = read(FWakeFd.Get(), &value, sizeof value);
    }
}

void TQhxDispatcher::DrainCalls() {
    // A call that makes the library dispatch could get here again; the outer drain runs what it queued.
    if (FDraining) return;
    FDraining = true;
    for (;;) {
        TCall call;
        {
            TLockGuard lock(FLock);
            if (FCalls.empty()) break;
            call = std::move(FCalls.front());
            FCalls.pop_front();
        }
        try {
            call.Proc();
        } catch (...) {
            TraceException("Error at " + call.Name);
        }
    }
    FDraining = false;
}

void TQhxDispatcher::Execute() {
    int errors = 0;
    auto windowStart = FClock();
    bool again = false;
    for (;;) {
        if (FClock() - windowStart > std::chrono::minutes(1)) {
            windowStart = FClock();
            errors = 0;
        }
        try {
            WaitForWork(again);
            again = false;
            // the library's callbacks run here; an exception out of one leaves the rest of its work queued
            if (FLibraryFd >= 0) QhxApiManager_Dispatch();
            DrainCalls();
        } catch (...) {
            FDraining = false;
            again = true;
            TraceException("QHX Connection Manager error");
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
        TLockGuard lock(FLock);
        if (FStopRequested && FCalls.empty()) return;
    }
}

} // namespace kord
