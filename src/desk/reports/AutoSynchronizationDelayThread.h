#pragma once
// The countdown before an automatic device synchronisation: thirty steps of a second, each told to the
// dialog with the seconds left, stopped at the operator's request.
#include "desk/reports/ProgressIndicationThread.h"

namespace kord {

extern const char* const SSecondsToAutoSynchronization; // "%d seconds to automatic synchronization..."

class TAutoSynchronizationDelayThread : public TProgressIndicationThread {
public:
    static constexpr int32_t Steps = 30;

    // The step's length is one second but for tests.
    explicit TAutoSynchronizationDelayThread(std::chrono::milliseconds step = std::chrono::seconds(1),
                                             TClock clock = std::chrono::steady_clock::now);

protected:
    void Execute() override;

private:
    std::chrono::milliseconds FStep;
};

} // namespace kord
