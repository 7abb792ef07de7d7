/*
 * Decides on each timer pass whether the daily device synchronisation is due on this computer and,
 * if so, runs it through the callbacks in TSite. Run asks IsDue, commits the run's mark through
 * StoreMark, then asks Countdown and last calls Synchronize. A false answer ends the pass, and a
 * failure to store or to synchronise goes through Fail first. The mark is kept in the shared
 * Settings, where IsDue reads it on the next pass.
 */
#include "desk/monitoring/AutoSynchronization.h"

#include "core/database/OBClient.h"
#include "core/database/objects/OBTransaction.h"
#include "core/hardware/AutoSynchronizationWindow.h"
#include "core/model/Comment.h"
#include "core/settings/Settings.h"
#include "desk/common/ModelReadLock.h"
#include "rtl/MiscServs.h"
#include "rtl/StringUtils.h"
#include "rtl/Trace.h"
#include "rtl/WindowNotifier.h"

#include <exception>

namespace kord {

const char* const SAutomaticSynchronizationCaption = "Automatic device synchronization";
const char* const SAutomaticSynchronizationFailed = "Automatic device synchronization failed";

TAutoSynchronization::TAutoSynchronization(TSite site) : FSite(std::move(site)) {
    // Now and HostName are called later without a test, so empty ones are filled in here; the
    // other callbacks may stay empty and are tested before each call.
    if (!FSite.Now) FSite.Now = [] { return NowDateTime(); };
    if (!FSite.HostName) FSite.HostName = [] { return GetHostName(); };
}

bool TAutoSynchronization::IsDue(double now) const {
    TModelReadLock model;
    if (!Settings || !Settings->GetAutoSynchronizationEnabled()) return false;
    // Compared as the controller service compares its own name with the setting.
    if (!SameText(Settings->GetAutoSynchronizationHostName(), FSite.HostName())) return false;
    return IsAutoSynchronizationDue(now, Settings->GetAutoSynchronizationTime(),
                                    Settings->GetAutoSynchronizationFinishTime(),
                                    Settings->GetLastAutoSynchronizationTime());
}

void TAutoSynchronization::Fail(const std::exception& e) const {
    TraceException(std::string(SAutomaticSynchronizationFailed) + "\n");
    if (FSite.ShowError) FSite.ShowError(std::string(SAutomaticSynchronizationFailed) + "\n" + e.what());
}

bool TAutoSynchronization::StoreMark(double now) {
    try {
        TWindowNotifierLock notifications;
        // One transaction covers the last-run time and the today-only switch-off, so both are
        // committed together.
        TOBTransactionScope transaction(DatabaseClient().GetStorage());
        Settings->SetLastAutoSynchronizationTime(now);
        if (Settings->GetAutoSynchronizationTodayOnly()) Settings->SetAutoSynchronizationEnabled(false);
        if (FBeforeCommit) FBeforeCommit();
        transaction.Commit();
        return true;
    } catch (const std::exception& e) {
        Fail(e);
        return false;
    }
}

bool TAutoSynchronization::Run() {
    const double now = FSite.Now();
    if (!IsDue(now)) return false;
    // Without the mark the window stays open for every later pass: synchronising now would start the
    // whole run again every 30 seconds.
    if (!StoreMark(now)) return false;
    // The mark is already committed, so stopping the countdown gives up this window's run rather
    // than postponing it, and the same goes for a Synchronize that throws. With no Countdown the
    // run starts at once.
    if (FSite.Countdown && !FSite.Countdown()) return false;
    try {
        if (FSite.Synchronize) FSite.Synchronize();
    } catch (const std::exception& e) {
        Fail(e);
        return false;
    }
    return true;
}

} // namespace kord
