/*
 * Counts down on the worker thread, sleeping one FStep per step and reporting the seconds left
 * after each sleep.
 */
#include "desk/reports/AutoSynchronizationDelayThread.h"

namespace kord {

const char* const SSecondsToAutoSynchronization = "%d seconds to automatic synchronization...";

TAutoSynchronizationDelayThread::TAutoSynchronizationDelayThread(std::chrono::milliseconds step, TClock clock)
    : TProgressIndicationThread(std::move(clock)), FStep(step) {}

void TAutoSynchronizationDelayThread::Execute() {
    bool go = true;
    for (int32_t elapsed = 0; go && elapsed < Steps; ++elapsed) {
        std::string text = SSecondsToAutoSynchronization;
        text.replace(text.find("%d"), 2, std::to_string(Steps - elapsed));
        std::this_thread::sleep_for(FStep);
        // The call rewrites go even when the report itself is held back, so a stop ends the loop
        // within one step.
        ReportProgress(ProgressInfo(text, elapsed, Steps, false), go);
    }
}

} // namespace kord
