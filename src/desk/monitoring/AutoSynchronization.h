#pragma once
// The workstation's part of the daily automatic device synchronisation, run by the Control window's
// timer: when enabled for this computer and the configured window has opened since the last run, the
// run is marked in the settings (at most one per window; "today only" switches itself off), the
// operator gets a countdown in which to stop it, and then every listed controller is synchronised.
// Nothing is synchronised when the mark cannot be stored: each later pass would start it again.
#include <functional>
#include <string>

namespace kord {

extern const char* const SAutomaticSynchronizationCaption; // "Automatic device synchronization"
extern const char* const SAutomaticSynchronizationFailed;  // "Automatic device synchronization failed"

class TAutoSynchronization {
public:
    struct TSite {
        // The current moment; the system clock when not given.
        std::function<double()> Now;
        // This computer's name; GetHostName when not given.
        std::function<std::string()> HostName;
        // The countdown before the run: false when the operator stopped it.
        std::function<bool()> Countdown;
        // Synchronises every listed controller.
        std::function<void()> Synchronize;
        // Tells the operator of a failure (the message after the failure's text).
        std::function<void(const std::string& message)> ShowError;
    };

    explicit TAutoSynchronization(TSite site);

    // One pass of the timer; true when the controllers were synchronised.
    bool Run();

    // Runs before the mark's transaction commits (tests make the storing fail).
    void SetBeforeCommit(std::function<void()> hook) { FBeforeCommit = std::move(hook); }

private:
    bool IsDue(double now) const;
    bool StoreMark(double now);
    void Fail(const std::exception& e) const;

    TSite FSite;
    std::function<void()> FBeforeCommit;
};

} // namespace kord
