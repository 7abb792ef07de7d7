#pragma once
// The one thread that owns the native hardware library. Calls queued from any thread run there one at a
// time, in queue order and never inside one another; the library's callbacks run there too, from the
// library's own dispatch, so nothing the library or the connection manager holds needs a lock.
#include "rtl/FileDescriptor.h"
#include "rtl/ThreadSafety.h"

#include <atomic>
#include <chrono>
#include <deque>
#include <functional>
#include <string>
#include <thread>

namespace kord {

class TQhxDispatcher {
public:
    using TClock = std::function<std::chrono::steady_clock::time_point()>;
    // Errors out of the library's dispatch within one minute that end the thread for good.
    static constexpr int MaxErrorsPerMinute = 1000;

    // Starts the thread at once. onFatal runs on the thread when it gives up after too many errors, so
    // that the host can stop rather than run on without hardware. clock replaces the steady clock.
    explicit TQhxDispatcher(std::function<void()> onFatal = {}, TClock clock = {});
    // Lets the calls queued so far run, then ends the thread.
    ~TQhxDispatcher();
    TQhxDispatcher(const TQhxDispatcher&) = delete;
    TQhxDispatcher& operator=(const TQhxDispatcher&) = delete;

    // Any thread. name says in the trace which call failed.
    void CallAsync(std::string name, std::function<void()> call);
    bool IsOnThread() const noexcept;
    // False once the thread gave up after too many errors.
    bool IsAlive() const noexcept;

    // On the thread: the library was started there (QhxApiManager_Startup), so its wait descriptor is
    // watched and it is woken for every queued call.
    void AttachLibrary();
    // On the thread, before QhxApiManager_Shutdown.
    void DetachLibrary();

private:
    struct TCall {
        std::string Name;
        std::function<void()> Proc;
    };

    void Execute();
    void WaitForWork(bool immediately);
    void DrainCalls();
    void Wake() REQUIRES(FLock);

    const std::function<void()> FOnFatal;
    const TClock FClock;
    TFileDescriptor FWakeFd;
    mutable TMutex FLock;
    std::deque<TCall> FCalls GUARDED_BY(FLock);
    bool FLibraryAttached GUARDED_BY(FLock) = false;
    bool FStopRequested GUARDED_BY(FLock) = false;
    // thread only
    int FLibraryFd = -1;
    bool FDraining = false;
    std::atomic<bool> FAlive{true};
    std::thread FThread;
};

} // namespace kord
