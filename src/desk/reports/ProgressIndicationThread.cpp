/*
 * Runs Execute on its own std::thread and posts the handlers to the mailbox given to Start.
 */
#include "desk/reports/ProgressIndicationThread.h"

namespace kord {

TProgressIndicationThread::TProgressIndicationThread(TClock clock) : FClock(std::move(clock)) {}

TProgressIndicationThread::~TProgressIndicationThread() {
    Join();
}

void TProgressIndicationThread::Start(TMainThreadMailbox::TSender mailbox) {
    FMailbox = std::move(mailbox);
    FContinue = true;
    FThread = std::thread([this] { Run(); });
}

void TProgressIndicationThread::Join() {
    if (FThread.joinable()) FThread.join();
}

void TProgressIndicationThread::Run() {
    Execute();
    if (FOnTerminate) FMailbox.Post(FOnTerminate);
}

void TProgressIndicationThread::ReportProgress(const TProgressInfo& info, bool& continueWork) {
    // Read before the interval test, so that a report held back still tells the worker to stop.
    continueWork = FContinue;
    if (!info.Forced) {
        std::lock_guard lock(FLock);
        const auto now = FClock();
        // Only a report that passes moves the time: unforced ones at 0, 60, 100 and 150 ms deliver
        // those at 0 and 100.
        if (FLastDelivery && now - *FLastDelivery < ProgressInterval) return;
        FLastDelivery = now;
    }
    ForwardProgress(info);
}

void TProgressIndicationThread::ForwardProgress(const TProgressInfo& info) {
    if (FOnProgress) FMailbox.Post([handler = FOnProgress, info] { handler(info); });
}

} // namespace kord
