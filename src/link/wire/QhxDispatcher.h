#pragma once
// The one thread that owns the native hardware library. Calls queued from any thread run there one at a
// time, in queue order and never inside one another; the library's callbacks run there too, from the
// library's own dispatch, so nothing the library or the connection manager holds needs a lock.
#include "rtl/FileDescriptor.h"
#include "rtl/ThreadSafety.h"

#include <atomic>
#include <chrono>
#include <functional>
#include <string>
#include <thread>
#include <vector>

namespace kord {

class TQhxDispatcher {
public:
    using TClock = std::function<std::chrono::steady_clock::time_point()>;
    // Errors out of the library's dispatch within one minute that end the thread for good.
    static constexpr int MaxErrorsPerMinute = 1000;
    // After its work the thread keeps watching for calls and for the library this long before it sleeps:
    // a caller's next call or a controller's answer on a near network then costs no wake-up on either
    // side, and an idle thread still costs nothing. Between its looks it yields the processor, so on a
    // busy machine it gives way to the threads it waits for (a caller, the controller's side).
    static constexpr std::chrono::microseconds SpinBeforeSleep{100};

    // Starts the thread at once. onFatal runs on the thread when it gives up after too many errors, so
    // that the host can stop rather than run on without hardware. clock replaces the steady clock.
    explicit TQhxDispatcher(std::function<void()> onFatal = {}, TClock clock = {});
    // Lets the calls queued so far run, then ends the thread.
    ~TQhxDispatcher();
    TQhxDispatcher(const TQhxDispatcher&) = delete;
    TQhxDispatcher& operator=(const TQhxDispatcher&) = delete;

    // Any thread. name says in the trace which call failed: a literal, kept by pointer so that a queued
    // call stays small.
    void CallAsync(const char* name, std::function<void()> call);
    bool IsOnThread() const noexcept;
    // False once the thread gave up after too many errors.
    bool IsAlive() const noexcept;

    // On the thread: the library was started there (QhxApiManager_Startup), so its wait descriptor is
    // watched and it wakes the thread for a call queued while the thread sleeps.
    void AttachLibrary();
    // On the thread, before QhxApiManager_Shutdown.
    void DetachLibrary();

private:
    struct TCall {
        const char* Name;
        std::function<void()> Proc;
    };

    void Execute();
    enum class TWork {
        None,
        Calls,
        Library
    };
    // Spins, then sleeps until there is work; true when the library has some.
    bool WaitForWork(bool immediately);
    // Spins up to SpinBeforeSleep; what work came meanwhile, the library's first.
    TWork SpinForWork() const;
    // Runs the queued calls; true once the stop was asked and none is left.
    bool DrainCalls();
    void Wake() REQUIRES(FLock);

    const std::function<void()> FOnFatal;
    const TClock FClock;
    TFileDescriptor FWakeFd;
    mutable TMutex FLock;
    // swapped whole with FRunning, so both keep their room and a steady flow of calls allocates nothing
    std::vector<TCall> FCalls GUARDED_BY(FLock);
    bool FLibraryAttached GUARDED_BY(FLock) = false;
    bool FStopRequested GUARDED_BY(FLock) = false;
    // The thread waits, or is about to, in its blocking wait: only then does a new call wake it.
    bool FSleeping GUARDED_BY(FLock) = false;
    // Calls or the stop are pending: read by the spinning thread without the lock, on a cache line of its
    // own so that its reads do not slow the callers' lock.
    alignas(64) std::atomic<bool> FWorkPending{false};
    // thread only, from the next cache line on
    alignas(64) int FLibraryFd = -1;
    bool FDraining = false;
    // the calls taken from the queue at once, run up to FNextRunning
    std::vector<TCall> FRunning;
    std::size_t FNextRunning = 0;
    std::atomic<bool> FAlive{true};
    std::thread FThread;
};

} // namespace kord
