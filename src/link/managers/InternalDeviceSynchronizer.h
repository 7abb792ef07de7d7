#pragma once
// The controller service's daily work on the devices: the automatic synchronisation of every
// controller in the window the system settings give, and the blocking of the cards of time-registration
// exceptions while their interval lasts (the cards are blocked and removed from the controllers when the
// interval begins, enabled and loaded again when it ends).
#include "link/managers/WakeClock.h"

#include <atomic>
#include <chrono>
#include <cstdint>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

namespace kord {

class TDevice;
class TTRRuleSingle;

// The automatic synchronisation runs for this host name only.
inline constexpr const char* AutoSynchronizationServiceHost = "(Service)";

class TInternalDeviceSynchronizer {
public:
    struct TOptions {
        std::shared_ptr<TWakeClock> Clock = TWakeClock::System();
        // From the start of the thread to the first run, in the controller service only.
        std::chrono::milliseconds StartDelay{300000};
        std::chrono::milliseconds Pass{10000};
        // Runs the passes whatever the process (tests); otherwise only where completed remote calls are
        // purged (the controller service).
        bool ForceService = false;
    };

    // Starts the thread.
    explicit TInternalDeviceSynchronizer(TOptions options);
    TInternalDeviceSynchronizer() : TInternalDeviceSynchronizer(TOptions{}) {}
    // Wakes the thread and joins it; card work still outstanding reports to nobody.
    ~TInternalDeviceSynchronizer();
    TInternalDeviceSynchronizer(const TInternalDeviceSynchronizer&) = delete;
    TInternalDeviceSynchronizer& operator=(const TInternalDeviceSynchronizer&) = delete;

    bool GetStarted() const;
    // Passes the thread has finished (tests wait for it).
    uint64_t GetPasses() const;

    // One pass's steps, also for tests on their own thread.
    void RunAutomaticSynchronization();
    void ProcessCardsBlockingForWorktimeExceptions();
    // The controllers in synchronisation order: each enabled root controller followed by its enabled
    // child controllers.
    static std::vector<TDevice*> SelectAutoSynchronizationDevices();
    // The rule whose cards are being processed; none otherwise.
    TTRRuleSingle* GetCurrentRule() const;

private:
    struct TShared;
    void Run();
    // The card server finished the rule's cards (blocking when not activation).
    static void CardWorkCompleted(const std::shared_ptr<TShared>& shared, TTRRuleSingle* rule,
                                  bool activation, bool success);

    TOptions FOptions;
    TWakeEvent FWake;
    std::atomic<bool> FTerminated{false};
    std::atomic<bool> FStarted{false};
    std::atomic<uint64_t> FPasses{0};
    // What the card servers' completion reaches; outlives the synchroniser when a run is outstanding.
    std::shared_ptr<TShared> FShared;
    std::thread FThread;
};

} // namespace kord
