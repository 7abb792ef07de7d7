/*
 * Carries the connection manager's reports into the device model. Starting the unit publishes the
 * driver set and installs the hooks. A report that changes the model then goes through RunHook,
 * which has MakeHookEvent do the work in one transaction and passes the resulting event to
 * AddToEvents for a second one. Code here that takes both locks takes the window-notifier lock
 * before the database-client lock; reversing that order in one place could deadlock two threads.
 */
#include "link/framework/DriverUnit.h"

#include "core/database/OBClient.h"
#include "core/database/objects/OBTransaction.h"
#include "core/events/ADOEventCollection.h"
#include "core/events/HardwareEvent.h"
#include "core/hardware/Controller.h"
#include "core/hardware/DeviceSyncronizeCall.h"
#include "core/hardware/ReaderDevice.h"
#include "core/hardware/RemoteCallCollection.h"
#include "core/model/Comment.h"
#include "link/framework/ControllerHooks.h"
#include "link/framework/DeviceDriver.h"
#include "link/framework/DeviceDriverData.h"
#include "link/framework/DriverConnection.h"
#include "link/framework/DriverSet.h"
#include "link/managers/InternalDeviceSynchronizer.h"
#include "link/managers/TimeSynchronizer.h"
#include "link/managers/WatchDog.h"
#include "rtl/Trace.h"
#include "rtl/WindowNotifier.h"

#include <chrono>
#include <functional>
#include <memory>
#include <thread>

namespace kord {

const char* const SEventAdditionError = "Event addition error";
const char* const SConnectionRestoredNotSaved = "Connection restored but event is not saved";
const char* const SConnectionLostNotSaved = "Connection lost but event is not saved";
const char* const SConnectionUnknownNotSaved = "Connection state unknown but it is not saved";
const char* const SSavingDeviceVersionError = "Saving device version error";
const char* const SSavingFirmwareUpdateError = "Saving firmware update error";

namespace {

constexpr int32_t ConnectionLostCode = 65;
constexpr int32_t ConnectionRestoredCode = 66;
constexpr int32_t FirmwareUpdateCompletedCode = 0x1000009;
constexpr int32_t FirmwareUpdateFailedCode = 0x100000A;

// Owns the set that the global Drivers merely points to, and doubles as the "already started" flag
// of StartDriverUnit.
std::unique_ptr<TDriverSet> DriverUnitSet;
// The unit's threads: the clock setting of scheduled devices and, in the controller service, the daily
// synchronisation and the worktime-exception card blocking.
std::unique_ptr<TTimeSynchronizer> UnitTimeSynchronizer;
std::unique_ptr<TInternalDeviceSynchronizer> UnitDeviceSynchronizer;

// False as well when the device has no driver-specific object or one of another type, since the
// cast then yields null.
bool HasNativeHandle(const TDevice* device) {
    const auto* specific = dynamic_cast<const TDeviceDriverSpecific*>(device->GetDriverSpecificInfo());
    return specific && specific->GetNativeHandle() != 0;
}

// Talks for itself and is not the desktop's enrolment reader.
bool ReportsItsOwnConnection(TDevice* device) {
    return device->GetServiceDevice() == device && !dynamic_cast<TLocalReader*>(device);
}

// A hook's work whose event goes to the log once the locks are released. A failure waits a little (the
// connection manager reports again soon).
void RunHook(const std::function<THardwareEvent*()>& work, const char* failureCaption) {
    // The locks are local to MakeHookEvent, so they are free again once it returns. A null event
    // stands for three cases alike: no client connection, work that made no event, and a failure.
    THardwareEvent* event = MakeHookEvent(work, failureCaption, std::chrono::milliseconds(10));
    if (!event) return;
    AddToEvents(event);
    // Gives back the hold taken in MakeHookEvent, whether or not the log took the event.
    TOBPersistent::Unget(event);
}

} // namespace

THardwareEvent* MakeHookEvent(const std::function<THardwareEvent*()>& work, const char* failureCaption,
                              std::chrono::milliseconds pauseOnFailure) {
    // The declaration order matters at the end too: locals are destroyed backwards, so the
    // transaction closes first, then the client lock goes, then the notifier lock.
    TWindowNotifierLock notifications;
    TDatabaseClientLock client;
    if (!client.Locked()) return nullptr;
    TOBTransactionScope transaction(DatabaseClient().GetStorage());
    THardwareEvent* event = nullptr;
    try {
        event = work();
        // This hold is the caller's: whoever receives the event must Unget it.
        if (event) TOBPersistent::Get(event);
        transaction.Commit();
    } catch (...) {
        // An event is present here only if a step after work() failed, such as the commit; when
        // work() itself throws, the assignment never happened. Clearing the pointer makes the
        // function answer none, so an uncommitted event never reaches the log.
        if (event) TOBPersistent::UngetAndNil(event);
        if (pauseOnFailure.count() > 0) std::this_thread::sleep_for(pauseOnFailure);
        TraceException(failureCaption);
    }
    return event;
}

// The null event means no hold is taken, so the result can be dropped. The pause keeps its default
// of zero, and a failure is traced without sleeping.
void RunInHookTransaction(const std::function<void()>& work, const char* failureCaption) {
    MakeHookEvent(
        [&]() -> THardwareEvent* {
            work();
            return nullptr;
        },
        failureCaption);
}

void StartDriverUnit(IDriverConnection* connectionManager) {
    if (DriverUnitSet) return;
    DriverUnitSet = std::make_unique<TDriverSet>();
    Drivers = DriverUnitSet.get();
    SetQhxConnectionManager(connectionManager);
    if (connectionManager)
        connectionManager->SetHooks(
            {OnDeviceConnectionState, OnDeviceTypeAndVersion, OnFirmwareUpdated, InquiredStateOf});
    // the controllers' log records, states and element results reach the model through these
    if (auto* qhx = dynamic_cast<TQhxConnectionManager*>(connectionManager))
        qhx->SetControllerHooks(ControllerHooks());
    // Created last, so that Drivers and the connection manager are in place before the
    // synchronisers exist.
    UnitTimeSynchronizer = std::make_unique<TTimeSynchronizer>();
    UnitDeviceSynchronizer = std::make_unique<TInternalDeviceSynchronizer>();
}

void EndDriverUnit() {
    // The synchronisers go while Drivers is still valid, and Drivers is cleared before its set is
    // destroyed, so the global never points at a freed set.
    UnitDeviceSynchronizer.reset();
    UnitTimeSynchronizer.reset();
    TWatchDog::GetSingleton().SetActive(false);
    Drivers = nullptr;
    DriverUnitSet.reset();
    if (IDriverConnection* manager = QhxConnectionManager()) {
        manager->SetHooks({});
        if (auto* qhx = dynamic_cast<TQhxConnectionManager*>(manager)) qhx->SetControllerHooks({});
    }
    SetQhxConnectionManager(nullptr);
}

bool AddToEvents(THardwareEvent* event) {
    if (!event) return false;
    TWindowNotifierLock notifications;
    TDatabaseClientLock client;
    if (!client.Locked()) return false;
    TOBTransactionScope transaction(DatabaseClient().GetStorage());
    try {
        // Without a collection, or for an event whose id is no longer temporary, nothing is
        // registered and the answer is still true: true means no failure, not a new log entry.
        if (EventCollection && event->GetObjectId().IsTemporary()) EventCollection->RegisterEvent(event);
        transaction.Commit();
        return true;
    } catch (...) {
        TraceException(SEventAdditionError);
        return false;
    }
}

bool CheckDeviceAvailability(TOBPersistent* object) {
    // Also false while Devices itself is null.
    return object && Devices && Devices->IsContain(object);
}

// Elements other than controllers are ignored. One controller may have several unfinished calls,
// and each gets the same outcome.
void UpdateBusyValue(TModelObject* element, bool success, const std::string& reason) {
    auto* controller = dynamic_cast<TController*>(element);
    if (!controller) return;
    auto calls = RemoteCallCollection().GetEnumerator(_DeviceSyncronizeCall, 0);
    while (calls->MoveNext()) {
        auto* call = dynamic_cast<TDeviceSyncronizeCall*>(calls->GetRemoteCall());
        if (!call || call->GetDevice() != controller || call->GetCompleted()) continue;
        if (!success && !reason.empty()) call->SetMessage(reason);
        call->SetState(success ? rcsCompleted : rcsFailed);
    }
}

// The stored inquired state filters repeated reports. When an active device is lost, it is marked
// disconnected, so a second "lost" changes nothing and makes no event; a later "restored" finds it
// disconnected and may log.
void OnDeviceConnectionState(TDevice* device, int32_t kind) {
    const char* caption = kind == dcsRestored ? SConnectionRestoredNotSaved
                          : kind == dcsLost   ? SConnectionLostNotSaved
                                              : SConnectionUnknownNotSaved;
    RunHook(
        [&]() -> THardwareEvent* {
            if (!CheckDeviceAvailability(device)) return nullptr;
            const bool disconnected = device->GetInquiredState() == isDisconnected;
            THardwareEvent* event = nullptr;
            if (kind == dcsRestored) {
                // Only the event is made here; the inquired state is left as it was.
                if (disconnected && ReportsItsOwnConnection(device))
                    event = THardwareEvent::Create(NowDateTime(), device, ConnectionRestoredCode, "", 0);
            } else if (kind == dcsLost) {
                if (!disconnected) {
                    // The event needs a native handle, but the marking below does not: a device
                    // without one becomes disconnected silently.
                    if (ReportsItsOwnConnection(device) && HasNativeHandle(device))
                        event = THardwareEvent::Create(NowDateTime(), device, ConnectionLostCode, "", 0);
                    device->SetDisconnected();
                }
            } else if (!disconnected) {
                // A device already known to be disconnected keeps that state rather than being
                // weakened to unknown.
                device->SetUnknown();
            }
            return event;
        },
        caption);
}

std::optional<TInquiredState> InquiredStateOf(TDevice* device) {
    TWindowNotifierLock notifications;
    TDatabaseClientLock client;
    // No value means either that the client is not connected or that the device is gone; callers
    // cannot tell which.
    if (!client.Locked() || !CheckDeviceAvailability(device)) return std::nullopt;
    return device->GetInquiredState();
}

void OnDeviceTypeAndVersion(TDevice* device, int32_t typeCode, int32_t version) {
    RunHook(
        [&]() -> THardwareEvent* {
            if (!CheckDeviceAvailability(device)) return nullptr;
            // Stored before the comparison, so a mismatch is recorded too. For example, a device
            // set up as type 12 that answers as 15 gets actual code 15 and is disabled, and the
            // reported version is ignored.
            device->SetActualTypeCode(typeCode);
            if (typeCode == device->GetTypeCode()) {
                if (TDeviceDriver* driver = GetDriverObject(device->GetDriver().get()))
                    driver->UpdateDeviceVersion(device, version);
            } else {
                // Another model answers at the device's address: it is not loaded with this one's tables.
                device->SetEnabled(false);
            }
            return nullptr;
        },
        SSavingDeviceVersionError);
}

void OnFirmwareUpdated(TDevice* device, bool success, const std::string& text) {
    RunHook(
        [&]() -> THardwareEvent* {
            if (!CheckDeviceAvailability(device)) return nullptr;
            THardwareEvent* event = THardwareEvent::Create(
                NowDateTime(), device, success ? FirmwareUpdateCompletedCode : FirmwareUpdateFailedCode, "",
                0);
            // Set inside the work, so the text is committed together with the event.
            event->SetComment(text);
            return event;
        },
        SSavingFirmwareUpdateError);
}

} // namespace kord
