#pragma once
// The driver framework of a program: its start and end, which the host program calls explicitly, the
// hooks it installs on the connection manager, and the small routines the drivers share.
#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>

namespace kord {

class IDriverConnection;
class TDevice;
class THardwareEvent;
class TModelObject;
enum TInquiredState : uint32_t;
class TOBPersistent;

extern const char* const SEventAdditionError;
extern const char* const SConnectionRestoredNotSaved;
extern const char* const SConnectionLostNotSaved;
extern const char* const SConnectionUnknownNotSaved;
extern const char* const SSavingDeviceVersionError;
extern const char* const SSavingFirmwareUpdateError;

// Once per process, before any device is loaded: makes Drivers (which answers RequestDriverProc), takes
// the connection manager when there is one, installs the hooks below on it and starts the time and
// device synchronisers. A second call does nothing. The device manager registers the drivers afterwards
// (RegisterStaticDrivers).
void StartDriverUnit(IDriverConnection* connectionManager = nullptr);
// Stops the synchronisers (device synchroniser first) and the watchdog, frees Drivers and lets the
// connection manager go, its hooks removed.
void EndDriverUnit();

// Registers an event made in an earlier, committed transaction with the event log, in a transaction of
// its own. The event registered itself when it was made, so a stored event is not registered again
// (the log's size estimate counts each event once). False (traced) on a failure.
bool AddToEvents(THardwareEvent* event);
// Whether Devices still holds the object: a device reported by the connection manager may have been
// deleted meanwhile.
bool CheckDeviceAvailability(TOBPersistent* object);
// For a controller: its synchronisation calls that have not finished become completed or failed, a
// failed one with the reason as its message. In the caller's transaction.
void UpdateBusyValue(TModelObject* element, bool success, const std::string& reason = {});

// How every hook writes: work runs in one transaction under the window-notifier lock, then the
// database-client lock (nothing runs while the client is not connected). Answers the event work made,
// held, once its transaction has committed; none when work made none. A failure rolls back, waits the
// pause (under the locks) and is traced with the caption.
THardwareEvent* MakeHookEvent(const std::function<THardwareEvent*()>& work, const char* failureCaption,
                              std::chrono::milliseconds pauseOnFailure = {});
// The same for work that makes no event.
void RunInHookTransaction(const std::function<void()>& work, const char* failureCaption);

// The connection manager's hooks. Each takes the window-notifier lock, then the database-client lock
// (nothing happens while the client is not connected), works in one transaction and, once the locks
// are released, adds the event it made to the log. Failures are traced, never raised.
void OnDeviceConnectionState(TDevice* device, int32_t kind);
void OnDeviceTypeAndVersion(TDevice* device, int32_t typeCode, int32_t version);
void OnFirmwareUpdated(TDevice* device, bool success, const std::string& text);
// The device's inquired state under the model's locks; none for a device the model no longer holds.
std::optional<TInquiredState> InquiredStateOf(TDevice* device);

} // namespace kord
