#pragma once
// The base of the desktop's worker threads that run behind the progress dialog. The worker's progress
// reports reach the main thread at most ten times a second (forced reports always), through the
// dialog's mailbox: the worker never touches a widget. The operator's stop request is answered to the
// worker at its next report.
#include "core/reports/Report.h"
#include "desk/common/MainThreadMailbox.h"

#include <atomic>
#include <chrono>
#include <functional>
#include <mutex>
#include <optional>
#include <thread>

namespace kord {

class TProgressIndicationThread {
public:
    using TClock = std::function<std::chrono::steady_clock::time_point()>;
    // Run on the main thread.
    using TProgressHandler = std::function<void(const TProgressInfo& info)>;
    using TTerminateHandler = std::function<void()>;

    static constexpr std::chrono::milliseconds ProgressInterval{100};

    explicit TProgressIndicationThread(TClock clock = std::chrono::steady_clock::now);
    // Waits for the worker to end.
    virtual ~TProgressIndicationThread();
    TProgressIndicationThread(const TProgressIndicationThread&) = delete;
    TProgressIndicationThread& operator=(const TProgressIndicationThread&) = delete;

    // Set before Start; both are called through the mailbox, the terminate handler after every
    // progress call.
    void SetOnProgress(TProgressHandler handler) { FOnProgress = std::move(handler); }
    void SetOnTerminate(TTerminateHandler handler) { FOnTerminate = std::move(handler); }
    void Start(TMainThreadMailbox::TSender mailbox);
    void Join();

    // Any thread; the worker hears of it at its next report.
    void RequestStop() { FContinue = false; }
    bool GetStopRequested() const { return !FContinue; }

    // The worker's progress callback: answers whether to go on, and hands the report on unless one
    // passed less than the interval ago (a forced one always passes).
    void ReportProgress(const TProgressInfo& info, bool& continueWork);
    // Hands the report on without the interval test.
    void ForwardProgress(const TProgressInfo& info);

protected:
    // The work, on the worker thread.
    virtual void Execute() = 0;

private:
    void Run();

    TClock FClock;
    TProgressHandler FOnProgress;
    TTerminateHandler FOnTerminate;
    TMainThreadMailbox::TSender FMailbox;
    std::atomic<bool> FContinue{true};
    // The time of the last report that passed the interval test; the clock may be the caller's.
    std::mutex FLock;
    std::optional<std::chrono::steady_clock::time_point> FLastDelivery;
    std::thread FThread;
};

} // namespace kord
