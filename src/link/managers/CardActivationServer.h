#pragma once
// The controller service's card services. TCardActivationServer brings every controller in line with a
// set of cards (loads those it should hold, removes those it should no longer hold); the deactivation
// server (CardDeactivationServer.h) removes cards from every controller that holds them. Both hand one
// operation per controller (and per antipassback master) to the drivers and follow the reports.
// Every request is a run of its own, with its own counters, failed controllers and callbacks: a new
// request never disturbs one whose operations are still outstanding.
#include "core/events/FailedController.h"
#include "core/hardware/DeviceDriver.h"

#include <cstdint>
#include <memory>
#include <mutex>
#include <vector>

namespace kord {

class TCard;
class TCardServer;
class TController;
class TDevice;
class TOBPersistent;

// What the completion routine traces when a report fails.
extern const char* const SActivationNotificationException; // "AddCardNotificationCallback exception"
extern const char* const
    SDeactivationNotificationException; // "CardDeactivationNotificationCallback exception"

// One request: the operations handed to the drivers, the reports that came back and the controllers
// that were not served. Complete once the start is over and every started operation has reported; the
// completion callback runs once, with success false when any controller failed.
class TCardServerRun : public std::enable_shared_from_this<TCardServerRun> {
public:
    struct TFailure {
        TDevice* Controller = nullptr;
        TCallFailType FailType = ccftNone;
    };

    TCardServerRun(std::weak_ptr<TCardServer> server, bool activation, TCardProgressEvent onProgress,
                   TCardCompleteEvent onComplete);
    ~TCardServerRun();
    TCardServerRun(const TCardServerRun&) = delete;
    TCardServerRun& operator=(const TCardServerRun&) = delete;

    // While the run starts operations (on the caller's thread, in its transaction).
    void AddExpected(int32_t count);
    // A controller that is not asked; the record keeps the more important kind.
    void AddFailure(TDevice* controller, TCallFailType failType);
    // Keeps the object alive while reports may still name it.
    void Hold(TOBPersistent* object);
    // The start is over: a run with nothing outstanding completes here.
    void EndStart();

    // A driver's report of one operation, on whatever thread the driver reports. Takes the
    // window-notifier lock, the database-client lock and a transaction of its own, in that order.
    // A loading operation of an activation run, a removal of a deactivation run.
    void Report(TDevice* device, TCard* card, bool success, TCallFailType failType);
    // The same for an operation that loads (true) or removes the card; the card's loaded controllers
    // follow the operation, not the kind of the run.
    void Report(bool load, TDevice* device, TCard* card, bool success, TCallFailType failType);
    // The routine handed to the drivers: reports to this run, held alive until the last report.
    std::function<void(TDevice*, TCard*, bool, TCallFailType)> Routine();
    std::function<void(TDevice*, TCard*, bool, TCallFailType)> Routine(bool load);

    bool GetActivation() const { return FActivation; }
    int32_t GetExpected() const;
    int32_t GetCompleted() const;
    bool GetFinished() const;
    std::vector<TFailure> GetFailures() const;

private:
    struct THeld;
    // Under the locks and the transaction of the caller; answers whether the run completes now.
    bool Account(TDevice* device, bool success, TCallFailType failType);
    void CallCompletion();
    void RecordFailure(TDevice* controller, TCallFailType failType);

    const std::weak_ptr<TCardServer> FServer;
    const bool FActivation;
    const TCardProgressEvent FOnProgress;
    const TCardCompleteEvent FOnComplete;
    mutable std::mutex FMutex;
    int32_t FExpected = 0;
    int32_t FCompleted = 0;
    bool FStarting = true;
    bool FFinished = false;
    std::vector<TFailure> FFailures;
    std::unique_ptr<THeld> FHeld;
};

// What both servers share: their runs and the failed controllers they hand out.
class TCardServer : public std::enable_shared_from_this<TCardServer> {
public:
    virtual ~TCardServer();

    // Empties the set and adds a record for each failed controller: of the run whose callbacks are being
    // called on this thread, else of the run started last.
    void FillFailedControllers(TOBSet* set);
    // The run started last; none before the first.
    std::shared_ptr<TCardServerRun> GetLastRun() const;
    // Runs whose operations are still outstanding.
    int32_t GetOutstandingRuns() const;

    // The run whose callbacks this thread is calling (set by the run around its callbacks).
    static TCardServerRun*& ReportingRun();

protected:
    std::shared_ptr<TCardServerRun> NewRun(bool activation, TCardProgressEvent onProgress,
                                           TCardCompleteEvent onComplete);
    // The antipassback master a controller's operations also go to, unless it was handled already.
    static TController* TakeMaster(TController* controller, std::vector<TDevice*>& handledMasters);
    // Enabled and with a controller driver.
    static bool CanServe(TDevice* device);

private:
    mutable std::mutex FMutex;
    std::vector<std::weak_ptr<TCardServerRun>> FRuns;
    std::shared_ptr<TCardServerRun> FLastRun;
};

class TCardActivationServer : public TCardServer, public ICardActivator {
public:
    // The new server becomes the process's current activation server.
    static std::shared_ptr<TCardActivationServer> Create();
    // No longer current; its outstanding runs report to nobody.
    ~TCardActivationServer() override;
    static std::shared_ptr<TCardActivationServer> GetCurrent();

    // False only while another Activate of this server is running.
    bool Activate(TOBSet* cards, TCardProgressEvent onProgress, TCardCompleteEvent onComplete) override;
    // Runs are not cancelled: the controllers report every operation.
    void Cancel() override {}
    void GetFailedControllers(TOBSet* set) override { FillFailedControllers(set); }

private:
    TCardActivationServer() = default;
    std::mutex FBusy;
};

} // namespace kord
