/*
 * A background thread that, once its start countdown is over, makes a pass every FOptions.Pass:
 * first the automatic synchronization of controllers, then the card blocking of time registration
 * exceptions. A rule goes from bhsBlockCardsRequired to bhsBlockingCards while its cards are being
 * removed from the controllers, then to bhsUnblockCardsRequired until its interval ends, and last
 * to bhsIgnore. The card servers answer later through CardWorkCompleted, which shares only TShared
 * with the thread, so an answer may arrive after the synchronizer is gone. FStarted, FPasses and
 * the current rule can be read from outside.
 */
#include "link/managers/InternalDeviceSynchronizer.h"

#include "core/database/OBClient.h"
#include "core/database/base/OBCommon.h"
#include "core/database/objects/OBShortSet.h"
#include "core/database/objects/OBTransaction.h"
#include "core/hardware/AutoSynchronizationWindow.h"
#include "core/hardware/Controller.h"
#include "core/hardware/Device.h"
#include "core/hardware/DeviceDriver.h"
#include "core/hardware/RemoteCallCollection.h"
#include "core/personnel/Card.h"
#include "core/personnel/CardHolder.h"
#include "core/personnel/TimeRegistrationRule.h"
#include "core/settings/Settings.h"
#include "core/time/DateTime.h"
#include "core/time/Intervals.h"
#include "link/framework/DriverUnit.h"
#include "link/managers/CardActivationServer.h"
#include "rtl/Trace.h"
#include "rtl/UndoOnFailure.h"
#include "rtl/WindowNotifier.h"

#include <algorithm>
#include <cctype>
#include <set>

namespace kord {

namespace {

bool SameTextIgnoringCase(const std::string& a, const std::string& b) {
    // The sizes must be compared first, since this form of std::equal reads as many characters of
    // b as a has. The casts matter too: toupper is undefined for negative char values.
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
               return std::toupper(static_cast<unsigned char>(x)) ==
                      std::toupper(static_cast<unsigned char>(y));
           });
}

// The rule still in the root collection (a completion may come after the rule was deleted).
bool IsExceptionRule(const TTRRuleSingle* rule) {
    // Compares addresses only, so it may be asked about a rule that no longer exists.
    for (int32_t i = 0; TimeRegistrationExceptions && i < TimeRegistrationExceptions->GetCount(); ++i)
        if (TimeRegistrationExceptions->GetRule(i) == rule) return true;
    return false;
}

// The blocked cards of the rule that are still blocked.
std::vector<TCard*> StillBlocked(const TTRRuleSingle& rule) {
    std::vector<TCard*> cards;
    TCardSet* blocked = rule.GetBlockedCards();
    // A card whose type was changed since the rule blocked it is left out, so neither a resumed
    // removal nor the unblocking touches it.
    for (int32_t i = 0; blocked && i < blocked->GetCount(); ++i)
        if (TCard* card = blocked->GetCard(i); card && card->GetCardType() == ctBlocked)
            cards.push_back(card);
    return cards;
}

} // namespace

// What outlives the synchroniser while card work it started is outstanding.
struct TInternalDeviceSynchronizer::TShared {
    std::mutex Mutex;
    // Cleared by the destructor. It covers a completion that took hold of this state just before
    // the synchronizer let go of it.
    bool Alive = true;
    // The rule that started card work last, until that work completes. If rule A starts in one
    // pass and B in the next, A's completion leaves B current.
    TTRRuleSingle* CurrentRule = nullptr;
    // rules whose card work this process waits for
    std::set<const TTRRuleSingle*> Outstanding;
};

TInternalDeviceSynchronizer::TInternalDeviceSynchronizer(TOptions options)
    : FOptions(std::move(options)), FWake(FOptions.Clock), FShared(std::make_shared<TShared>()) {
    // Started in the body, when the options, the wake signal and the shared state that Run uses
    // have been built.
    FThread = std::thread([this] { Run(); });
}

TInternalDeviceSynchronizer::~TInternalDeviceSynchronizer() {
    // The flag goes before the signal, so the woken thread sees it and leaves its loop instead of
    // making another pass.
    FTerminated = true;
    FWake.Set();
    if (FThread.joinable()) FThread.join();
    std::lock_guard lock(FShared->Mutex);
    FShared->Alive = false;
}

bool TInternalDeviceSynchronizer::GetStarted() const {
    return FStarted;
}

uint64_t TInternalDeviceSynchronizer::GetPasses() const {
    return FPasses;
}

TTRRuleSingle* TInternalDeviceSynchronizer::GetCurrentRule() const {
    std::lock_guard lock(FShared->Mutex);
    return FShared->CurrentRule;
}

void TInternalDeviceSynchronizer::Run() {
    InitThreadLocale();
    try {
        // Only passes on which the service is forced or DeleteCompletedCallsEnabled is set count
        // down; on others the countdown stands still. With a delay of 30 s and passes of 10 s, the
        // second counted pass sets FStarted and the one after it does the first work.
        auto countdown = FOptions.StartDelay;
        while (!FTerminated) {
            if (FStarted) {
                RunAutomaticSynchronization();
                ProcessCardsBlockingForWorktimeExceptions();
            } else if (FOptions.ForceService || DeleteCompletedCallsEnabled) {
                countdown -= FOptions.Pass;
                if (countdown <= FOptions.Pass) FStarted = true;
            }
            ++FPasses;
            FWake.Wait(FOptions.Pass);
        }
    } catch (...) {
        // Reached only by what the steps of a pass did not catch themselves. The thread ends here
        // and FPasses no longer grows.
        TraceException("Device synchronizer abnormally terminated");
    }
}

std::vector<TDevice*> TInternalDeviceSynchronizer::SelectAutoSynchronizationDevices() {
    std::vector<TDevice*> devices;
    const auto isController = [](TDevice* device) { return dynamic_cast<TController*>(device) != nullptr; };
    for (int32_t i = 0; Devices && i < Devices->GetCount(); ++i) {
        TDevice* root = Devices->GetDevice(i);
        // A root is an enabled controller whose parent is not one. A device without a parent
        // qualifies, as the cast of a null pointer gives null.
        if (!root || !root->GetEnabled() || !isController(root) || isController(root->GetParentDevice()))
            continue;
        devices.push_back(root);
        // Puts the enabled controllers directly below a root right behind it, so a master is
        // synchronized before its children.
        for (int32_t c = 0; c < Devices->GetCount(); ++c) {
            TDevice* child = Devices->GetDevice(c);
            if (child && child->GetEnabled() && isController(child) && child->GetParentDevice() == root)
                devices.push_back(child);
        }
    }
    return devices;
}

void TInternalDeviceSynchronizer::RunAutomaticSynchronization() {
    double now = 0;
    bool due = false;
    {
        // The locks are held just for the decision and released before the two hook transactions
        // start.
        TWindowNotifierLock notifications;
        TDatabaseClientLock client;
        if (!client.Locked() || !Settings) return;
        if (!Settings->GetAutoSynchronizationEnabled() ||
            !SameTextIgnoringCase(Settings->GetAutoSynchronizationHostName(), AutoSynchronizationServiceHost))
            return;
        // The same moment is used for the decision and stored below as the last synchronization,
        // so the two cannot differ by the time spent in between.
        now = FOptions.Clock->DateTimeNow();
        due = IsAutoSynchronizationDue(now, Settings->GetAutoSynchronizationTime(),
                                       Settings->GetAutoSynchronizationFinishTime(),
                                       Settings->GetLastAutoSynchronizationTime());
    }
    if (!due) return;
    // The time is recorded ahead of the work and separately from it. A failure while synchronizing
    // then leaves it in place, and the next pass does not begin the whole round again.
    RunInHookTransaction(
        [&] {
            Settings->SetLastAutoSynchronizationTime(now);
            // A setting for today only switches itself off as soon as its one run begins.
            if (Settings->GetAutoSynchronizationTodayOnly()) Settings->SetAutoSynchronizationEnabled(false);
        },
        "Automatic device synchronization failed (1)");
    RunInHookTransaction(
        [&] {
            // Zero retries when retrying is switched off, whatever count the settings still hold.
            const int32_t retries =
                Settings->GetSynchronizationRetryEnabled() ? Settings->GetSynchronizationRetryCount() : 0;
            const bool failEvent = Settings->GetGenerateEventIfSynchronizationRetryFailed();
            for (TDevice* device : SelectAutoSynchronizationDevices()) {
                Trace("Synchronize " + device->GetName() + " ...", tlInformation);
                device->Synchronize(true, retries, failEvent, true);
            }
        },
        "Automatic device synchronization failed (2)");
}

void TInternalDeviceSynchronizer::ProcessCardsBlockingForWorktimeExceptions() {
    TWindowNotifierLock notifications;
    TDatabaseClientLock client;
    if (!client.Locked() || !TimeRegistrationExceptions) return;
    const double now = FOptions.Clock->DateTimeNow();
    for (int32_t i = 0; i < TimeRegistrationExceptions->GetCount(); ++i) {
        TTRRuleSingle* rule = TimeRegistrationExceptions->GetRule(i);
        if (!rule) continue;
        const TInterval interval = rule->GetInterval();
        const TBlockHandlingState state = rule->GetBlockHandlingState();
        bool outstanding = false;
        {
            std::lock_guard lock(FShared->Mutex);
            outstanding = FShared->Outstanding.contains(rule);
        }
        // Without this the resume case below would fire on every pass, because the rule stays in
        // bhsBlockingCards until its completion arrives.
        if (outstanding) continue;
        // The interval includes its start and excludes its end. For one from 9:00 to 12:00,
        // blocking applies from 9:00 on, and at exactly 12:00 only unblocking does.
        const bool block = state == bhsBlockCardsRequired && interval.Start <= now && interval.Finish > now;
        const bool unblock = state == bhsUnblockCardsRequired && interval.Finish <= now;
        // blocking whose removal a former run of the service left unfinished: removed again
        const bool resume = state == bhsBlockingCards;
        if (!block && !unblock && !resume) continue;
        // Covers the rule's state, the card types and the request to the card service together;
        // leaving without Commit undoes the first two.
        TOBTransactionScope transaction(DatabaseClient().GetStorage());
        try {
            std::vector<TCard*> cards;
            if (block) {
                rule->SetBlockHandlingState(bhsBlockingCards);
                // Must come before the loop, which adds to the set of blocked cards without
                // checking that it exists.
                rule->ProvideBlockedCards();
                TCardHolderSet* holders = rule->GetCardHolders();
                for (int32_t h = 0; holders && h < holders->GetCount(); ++h) {
                    TCardSet* holderCards =
                        holders->GetCardHolder(h) ? holders->GetCardHolder(h)->GetCards() : nullptr;
                    for (int32_t c = 0; holderCards && c < holderCards->GetCount(); ++c) {
                        TCard* card = holderCards->GetCard(c);
                        // Cards that are not enabled are not taken into the rule's set, so the end
                        // of the interval does not enable them. Of a holder's three cards with one
                        // blocked already, two are blocked here and the same two come back.
                        if (!card || card->GetCardType() != ctEnabled) continue;
                        card->SetCardType(ctBlocked);
                        rule->GetBlockedCards()->Add(card);
                        cards.push_back(card);
                    }
                }
                // nothing to remove: the end of the interval is all that is left to wait for
                if (cards.empty()) rule->SetBlockHandlingState(bhsUnblockCardsRequired);
            } else if (resume) {
                // The card types were changed by the earlier run, so only the request to the
                // controllers is repeated.
                cards = StillBlocked(*rule);
                if (cards.empty()) rule->SetBlockHandlingState(bhsUnblockCardsRequired);
            } else {
                rule->SetBlockHandlingState(bhsIgnore);
                // only the cards the rule blocked, and only while they are still blocked: an operator's
                // later change stands
                cards = StillBlocked(*rule);
                for (TCard* card : cards)
                    card->SetCardType(ctEnabled);
                if (rule->GetBlockedCards()) rule->GetBlockedCards()->Clear();
            }
            // With no card to send, the new state is all there is to save, and the pass goes on to
            // the next rule.
            if (cards.empty()) {
                transaction.Commit();
                continue;
            }
            // False for a first blocking and for a resumed one: both ask the deactivator.
            const bool activation = unblock;
            {
                std::lock_guard lock(FShared->Mutex);
                FShared->CurrentRule = rule;
                // Entered before the service is asked. A completion that came first would find
                // nothing to erase, and the later entry would keep the rule out of every following
                // pass.
                FShared->Outstanding.insert(rule);
            }
            // a set of the transaction's own, gone again before the commit
            TOBShortSet* set = TOBShortSet::Create(&DatabaseClient().GetStorage(), _Card);
            for (TCard* card : cards)
                set->Add(card);
            // The completion captures this weak pointer and not the synchronizer, which may be
            // destroyed while the card work is still under way.
            std::weak_ptr<TShared> shared = FShared;
            auto completed = [shared, rule, activation](void*, bool success) {
                CardWorkCompleted(shared.lock(), rule, activation, success);
            };
            bool accepted = false;
            // The controllers are asked inside the transaction: a service that is busy rolls the
            // state back and the next pass tries again. Their reports wait for the client's lock.
            {
                TUndoOnFailure undoOnFailure([&] { set->Destroy(); });
                if (activation) {
                    if (auto server = GetCardActivator()) accepted = server->Activate(set, {}, completed);
                } else if (auto server = GetCardDeactivator()) {
                    accepted = server->Deactivate(set, {}, completed);
                }
            }
            set->Destroy();
            // A missing service and a refusal end alike: the exception skips the commit, and the
            // handler below takes the rule off the outstanding list so that it can be tried again.
            if (!accepted) throw std::runtime_error("The card service is not available");
            transaction.Commit();
        } catch (...) {
            {
                std::lock_guard lock(FShared->Mutex);
                FShared->Outstanding.erase(rule);
                if (FShared->CurrentRule == rule) FShared->CurrentRule = nullptr;
            }
            TraceException("ProcessCardsBlockingForWorktimeExceptions exception");
        }
        // at most one rule starts card work per pass
        return;
    }
}

void TInternalDeviceSynchronizer::CardWorkCompleted(const std::shared_ptr<TShared>& shared,
                                                    TTRRuleSingle* rule, bool activation, bool success) {
    // Null when the synchronizer and its shared state are gone. The rule then keeps its state, and
    // a rule in bhsBlockingCards is resumed by the next run of the service.
    if (!shared) return;
    {
        std::lock_guard lock(shared->Mutex);
        if (!shared->Alive) return;
        // Done before the check that the rule still exists, so the address of a deleted rule does
        // not linger in the set.
        shared->Outstanding.erase(rule);
        if (shared->CurrentRule == rule) shared->CurrentRule = nullptr;
    }
    try {
        // in the reporting transaction of the card server
        const TCardServerRun* run = TCardServer::ReportingRun();
        // A run can report success as a whole and still list failures; either counts as failed.
        // Outside a reporting run only the flag decides.
        const bool failed = !success || (run && !run->GetFailures().empty());
        if (!IsExceptionRule(rule)) return;
        // Set after a failed removal as well, so the cards are enabled again when the interval
        // ends. After an activation nothing is set, as the rule went to bhsIgnore when the work
        // was started.
        if (!activation) rule->SetBlockHandlingState(bhsUnblockCardsRequired);
        if (failed)
            Trace("Cards activation error occured when processing worktime exception \"" + rule->GetName() +
                      "\"",
                  tlInformation);
    } catch (...) {
        TraceException("Automatical cards blocking exception");
    }
}

} // namespace kord
