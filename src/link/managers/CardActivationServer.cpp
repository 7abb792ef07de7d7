/*
 * Loads cards into controllers, takes out those that no longer belong there, and counts the
 * drivers' answers until the whole operation is complete. Activate sorts the requested cards for
 * each controller and starts the driver operations, handing each a routine bound to one
 * TCardServerRun. A report through that routine updates the card's list of loaded controllers and
 * calls the progress callback; the report that completes the count also calls the completion. The
 * run guards its counts and failures with its own mutex, which is released before a callback is
 * called. The server keeps the last run, so its failures can still be read afterwards.
 */
#include "link/managers/CardActivationServer.h"

#include "core/database/OBClient.h"
#include "core/database/objects/OBSet.h"
#include "core/hardware/Controller.h"
#include "core/hardware/ControllerLoadedElement.h"
#include "core/model/ModelSet.h"
#include "core/personnel/AccessGroup.h"
#include "core/personnel/Card.h"
#include "core/personnel/CardHolder.h"
#include "link/framework/ControllerDriver.h"
#include "link/framework/DriverUnit.h"
#include "rtl/WindowNotifier.h"

#include <algorithm>
#include <utility>

namespace kord {

const char* const SActivationNotificationException = "AddCardNotificationCallback exception";
const char* const SDeactivationNotificationException = "CardDeactivationNotificationCallback exception";

namespace {

std::mutex CurrentServersMutex;
// Weak, so that being current does not keep a server alive; whoever called Create owns it.
std::weak_ptr<TCardActivationServer> CurrentActivationServer;

// Marks the run whose callbacks this thread calls, for FillFailedControllers, and restores the previous.
class TReportingScope {
public:
    // The previous run is put back rather than null, so a report made inside another run's
    // callback leaves the outer one marked when it returns.
    explicit TReportingScope(TCardServerRun* run)
        : FPrevious(std::exchange(TCardServer::ReportingRun(), run)) {}
    ~TReportingScope() { TCardServer::ReportingRun() = FPrevious; }
    TReportingScope(const TReportingScope&) = delete;
    TReportingScope& operator=(const TReportingScope&) = delete;

private:
    TCardServerRun* FPrevious;
};

} // namespace

// ---- the run ----

// The devices and cards a run's reports may still name.
struct TCardServerRun::THeld {
    std::vector<TKeepAlive> Objects;
};

TCardServerRun::TCardServerRun(std::weak_ptr<TCardServer> server, bool activation,
                               TCardProgressEvent onProgress, TCardCompleteEvent onComplete)
    : FServer(std::move(server)), FActivation(activation), FOnProgress(std::move(onProgress)),
      FOnComplete(std::move(onComplete)), FHeld(std::make_unique<THeld>()) {}

// The list is moved out under FMutex, and the mutex is released before the notifier and client
// locks are taken, so the run's mutex is never held while waiting for those two.
TCardServerRun::~TCardServerRun() {
    // the objects are let go under the client's lock, as every reference count of the model is
    std::unique_ptr<THeld> held;
    {
        std::lock_guard lock(FMutex);
        held = std::move(FHeld);
    }
    if (!held || held->Objects.empty()) return;
    TWindowNotifierLock notifications;
    TDatabaseClientLock client;
    // A client that disconnected took its objects with it: nothing is left to let go.
    if (!client.Locked()) {
        (void)held.release();
        return;
    }
    // The explicit reset matters: locals are destroyed in reverse order, so without it both locks
    // would be gone before the references are dropped.
    held.reset();
}

// A negative count is taken as zero, so the expected total can only grow.
void TCardServerRun::AddExpected(int32_t count) {
    std::lock_guard lock(FMutex);
    FExpected += std::max(count, 0);
}

// Records a failure without counting a report, for a controller on which nothing was started. Hold
// comes first because it takes FMutex itself.
void TCardServerRun::AddFailure(TDevice* controller, TCallFailType failType) {
    Hold(controller);
    std::lock_guard lock(FMutex);
    RecordFailure(controller, failType);
}

void TCardServerRun::Hold(TOBPersistent* object) {
    if (!object) return;
    std::lock_guard lock(FMutex);
    if (FHeld) FHeld->Objects.emplace_back(object);
}

// Keeps one entry for each controller, with its most important failure type; on equal importance
// the earlier one stays. The caller has to hold FMutex.
void TCardServerRun::RecordFailure(TDevice* controller, TCallFailType failType) {
    auto record = std::find_if(FFailures.begin(), FFailures.end(),
                               [&](const TFailure& failure) { return failure.Controller == controller; });
    if (record == FFailures.end())
        FFailures.push_back({controller, failType});
    else if (CallFailTypeImportance.at(static_cast<std::size_t>(failType)) >
             CallFailTypeImportance.at(static_cast<std::size_t>(record->FailType)))
        record->FailType = failType;
}

// Ends the start phase and completes the run if the reports are already in. With nothing started,
// 0 of 0 counts as complete, so a run that met only disabled controllers ends here, with success
// false.
void TCardServerRun::EndStart() {
    bool complete = false;
    {
        std::lock_guard lock(FMutex);
        FStarting = false;
        complete = FCompleted >= FExpected && !FFinished;
        if (complete) FFinished = true;
    }
    // the caller's transaction (the remote call's) takes the completion
    if (complete) CallCompletion();
}

// Counts one report and returns true for the one that ends the run. While FStarting is set no
// report can end it, because the expected total is still growing: if the first of two controllers
// has answered 3 of 3, the second may not have been started yet. FFinished makes sure that
// completion is handed out once.
bool TCardServerRun::Account(TDevice* device, bool success, TCallFailType failType) {
    std::lock_guard lock(FMutex);
    ++FCompleted;
    // A failure that comes without a type is stored as ccftFail, so the list never shows a failed
    // report as ccftNone.
    if (!success) RecordFailure(device, failType == ccftNone ? ccftFail : failType);
    if (FStarting || FFinished || FCompleted < FExpected) return false;
    FFinished = true;
    return true;
}

void TCardServerRun::CallCompletion() {
    if (!FOnComplete) return;
    bool success = false;
    {
        std::lock_guard lock(FMutex);
        // Success means that no controller failed at all, including those refused before anything
        // was started.
        success = FFailures.empty();
    }
    auto server = FServer.lock();
    TReportingScope reporting(this);
    FOnComplete(server.get(), success);
}

void TCardServerRun::Report(TDevice* device, TCard* card, bool success, TCallFailType failType) {
    Report(FActivation, device, card, success, failType);
}

// The load argument may differ from FActivation, since an activation run also removes cards; it
// decides whether the device is added to the card's list or deleted from it. The list changes only
// on success, and a repeated report leaves it as it is.
void TCardServerRun::Report(bool load, TDevice* device, TCard* card, bool success, TCallFailType failType) {
    auto server = FServer.lock();
    // a server that is gone has nobody to report to
    if (!server) return;
    bool complete = false, completionCalled = false;
    const char* caption = FActivation ? SActivationNotificationException : SDeactivationNotificationException;
    RunInHookTransaction(
        [&] {
            complete = Account(device, success, failType);
            if (success && card && device) {
                card->ProvideLoadedControllers();
                if (TDeviceSet* loaded = card->GetLoadedControllers()) {
                    if (load && !loaded->IsContain(device))
                        loaded->Add(device);
                    else if (!load && loaded->IsContain(device))
                        loaded->Delete(device);
                }
            }
            if (FOnProgress) {
                // The numbers are copied so that the callback runs without FMutex. During the
                // start a driver may report before its operations are added to the total, so
                // completed can exceed expected for a while.
                int32_t expected = 0, completed = 0;
                {
                    std::lock_guard lock(FMutex);
                    expected = FExpected;
                    completed = FCompleted;
                }
                TReportingScope reporting(this);
                FOnProgress(server.get(), expected, completed);
            }
            if (complete) {
                // Set before the call, so that a completion which throws is not called a second
                // time below.
                completionCalled = true;
                CallCompletion();
            }
        },
        caption);
    // A failed report (rolled back) still counted: the run it ends completes all the same.
    if (complete && !completionCalled) RunInHookTransaction([&] { CallCompletion(); }, caption);
}

TCardOperationFinished TCardServerRun::Routine() {
    return Routine(FActivation);
}

TCardOperationFinished TCardServerRun::Routine(bool load) {
    return
        [run = shared_from_this(), load](TDevice* device, TCard* card, bool success, TCallFailType failType) {
            run->Report(load, device, card, success, failType);
        };
}

int32_t TCardServerRun::GetExpected() const {
    std::lock_guard lock(FMutex);
    return FExpected;
}

int32_t TCardServerRun::GetCompleted() const {
    std::lock_guard lock(FMutex);
    return FCompleted;
}

bool TCardServerRun::GetFinished() const {
    std::lock_guard lock(FMutex);
    return FFinished;
}

std::vector<TCardServerRun::TFailure> TCardServerRun::GetFailures() const {
    std::lock_guard lock(FMutex);
    return FFailures;
}

// ---- what both servers share ----

TCardServer::~TCardServer() = default;

TCardServerRun*& TCardServer::ReportingRun() {
    thread_local TCardServerRun* run = nullptr;
    return run;
}

std::shared_ptr<TCardServerRun> TCardServer::NewRun(bool activation, TCardProgressEvent onProgress,
                                                    TCardCompleteEvent onComplete) {
    // The run refers back to the server weakly; a strong reference would form a cycle with
    // FLastRun and neither would be freed.
    auto run = std::make_shared<TCardServerRun>(weak_from_this(), activation, std::move(onProgress),
                                                std::move(onComplete));
    std::lock_guard lock(FMutex);
    std::erase_if(FRuns, [](const std::weak_ptr<TCardServerRun>& old) {
        auto alive = old.lock();
        return !alive || alive->GetFinished();
    });
    FRuns.push_back(run);
    FLastRun = run;
    return run;
}

// Inside a callback this lists the failures of the run that is reporting, even if a newer one has
// been started; elsewhere it takes the last run. The set is cleared first, so without a run it
// ends up empty.
void TCardServer::FillFailedControllers(TOBSet* set) {
    if (!set) return;
    set->Clear();
    std::shared_ptr<TCardServerRun> last;
    const TCardServerRun* run = ReportingRun();
    if (!run) {
        last = GetLastRun();
        run = last.get();
    }
    if (!run) return;
    // copies: the caller's set owns its records
    for (const TCardServerRun::TFailure& failure : run->GetFailures())
        set->Add(TFailedController::Create(set->GetStorage(), failure.Controller, failure.FailType));
}

std::shared_ptr<TCardServerRun> TCardServer::GetLastRun() const {
    std::lock_guard lock(FMutex);
    return FLastRun;
}

int32_t TCardServer::GetOutstandingRuns() const {
    std::lock_guard lock(FMutex);
    int32_t count = 0;
    for (const auto& weak : FRuns)
        if (auto run = weak.lock(); run && !run->GetFinished()) ++count;
    return count;
}

// Returns the controller's master only the first time it is met with this list and null after
// that, so two controllers sharing a master do not both get it.
TController* TCardServer::TakeMaster(TController* controller, std::vector<TDevice*>& handledMasters) {
    if (!controller || !controller->GetIsApbMasterUsed()) return nullptr;
    auto* master = dynamic_cast<TController*>(controller->GetApbMaster());
    if (!master || std::find(handledMasters.begin(), handledMasters.end(), master) != handledMasters.end())
        return nullptr;
    handledMasters.push_back(master);
    return master;
}

bool TCardServer::CanServe(TDevice* device) {
    return device && device->GetEnabled() && GetControllerDriver(device) != nullptr;
}

// ---- activation ----

std::shared_ptr<TCardActivationServer> TCardActivationServer::Create() {
    std::shared_ptr<TCardActivationServer> server(new TCardActivationServer());
    std::lock_guard lock(CurrentServersMutex);
    CurrentActivationServer = server;
    return server;
}

TCardActivationServer::~TCardActivationServer() {
    // By the time this destructor runs the server's own weak reference has expired, so one that
    // has not expired belongs to another server.
    std::lock_guard lock(CurrentServersMutex);
    // a newer server stays current
    if (CurrentActivationServer.expired()) CurrentActivationServer.reset();
}

std::shared_ptr<TCardActivationServer> TCardActivationServer::GetCurrent() {
    std::lock_guard lock(CurrentServersMutex);
    return CurrentActivationServer.lock();
}

// Returns false at once, without calling either callback, while another activation is being
// started. True means only that the run was started; the results come through the callbacks.
bool TCardActivationServer::Activate(TOBSet* cards, TCardProgressEvent onProgress,
                                     TCardCompleteEvent onComplete) {
    std::unique_lock busy(FBusy, std::try_to_lock);
    if (!busy.owns_lock()) return false;
    std::shared_ptr<TCardServerRun> run = NewRun(true, std::move(onProgress), std::move(onComplete));
    std::vector<TCard*> requested;
    for (int32_t i = 0; cards && i < cards->GetCount(); ++i)
        if (auto* card = dynamic_cast<TCard*>(cards->GetItems(i))) {
            requested.push_back(card);
            // The drivers may answer after the caller has let go of its set, so the run holds the
            // cards itself.
            run->Hold(card);
        }
    std::vector<TDevice*> handledMasters;
    for (int32_t d = 0; Devices && d < Devices->GetCount(); ++d) {
        auto* controller = dynamic_cast<TController*>(Devices->GetDevice(d));
        if (!controller) continue;
        TController* master = TakeMaster(controller, handledMasters);
        // To load, by holder: each holder's cards go to the driver with the holder's access group.
        std::vector<std::pair<TCardHolder*, std::vector<TCard*>>> load;
        std::vector<TCard*> remove;
        for (TCard* card : requested) {
            TCardHolder* holder = card->GetCardHolder();
            TAccessGroup* access = holder ? holder->GetAccess() : nullptr;
            const TCardType type = card->GetCardType();
            // A card is loaded if it is neither disabled nor defective and its holder's access
            // group has elements for this controller. Otherwise it is removed if the controller is
            // in its loaded list, and left alone if not. A card whose type became ctDisabled thus
            // goes to the removal list of each controller that still has it.
            if (type != ctDisabled && type != ctDefective && access && access->GetLoadedElements() &&
                TControllerLoadedElement::HasElementsForController(controller,
                                                                   *access->GetLoadedElements())) {
                auto entry = std::find_if(load.begin(), load.end(),
                                          [&](const auto& item) { return item.first == holder; });
                if (entry == load.end()) entry = load.insert(load.end(), {holder, {}});
                entry->second.push_back(card);
            } else if (card->GetLoadedControllers() && card->GetLoadedControllers()->IsContain(controller)) {
                remove.push_back(card);
            }
        }
        // A controller with nothing to load or remove is passed over before the check below, so
        // being disabled does not make it a failure.
        if (load.empty() && remove.empty()) continue;
        bool refused = false;
        if (!CanServe(controller)) {
            run->AddFailure(controller, ccftDisabled);
            refused = true;
        }
        // Checked even if the controller was already refused, so that both appear among the
        // failures. Either one is enough to skip the pair.
        if (master && !CanServe(master)) {
            run->AddFailure(master, ccftDisabled);
            refused = true;
        }
        if (refused) continue;
        std::vector<TController*> targets{controller};
        if (master) targets.push_back(master);
        for (TController* target : targets) {
            run->Hold(target);
            TControllerDriver* driver = GetControllerDriver(target);
            // Only an operation the driver accepted is expected to report; counting a refused one
            // would leave the run waiting forever.
            for (TCard* card : remove)
                if (driver->DeactivateCard(target, card, run->Routine(false))) run->AddExpected(1);
            for (const auto& [holder, holderCards] : load) {
                TCardActivationParameter parameter(holderCards, false);
                int32_t started = 0;
                driver->ActivateCards(target, parameter, run->Routine(true), started);
                // The driver says how many operations it started, which need not be the number of
                // cards: if it starts 2 for 3 cards, the run waits for 2 reports.
                run->AddExpected(started);
            }
        }
    }
    // Has to follow the last AddExpected: until this call even a full count does not complete the
    // run.
    run->EndStart();
    return true;
}

} // namespace kord
