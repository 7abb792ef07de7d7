#pragma once
// What the controllers report through the connection manager, turned into the model: log records into
// stored events (a batch per publish, stored in one transaction), source states into element states,
// element state changes about to be sent and the results of element commands. All run on the manager's
// thread under the window-notifier lock and the database-client lock.
#include "link/wire/QhxConnectionManager.h"

#include <cstdint>
#include <functional>
#include <string>

namespace kord {

class TDevice;
class TEventBatch;
class TModelObject;

extern const char* const SCannotCommitEventLog;

// Stores the events of the records; raises SCannotCommitEventLog when they cannot be stored (the
// database client away, the device gone, the batch refused), so the records stay in the controller and
// come again.
void OnDeviceLog(TDevice* device, const TQhxNativeMcLogRecord* records, int32_t count);
void OnDeviceState(TDevice* device, const TQhxNativeMcSourceState* states, int32_t count);
void OnElementStateChanging(TModelObject* element, int32_t newState);
// The end of a door command: its stored call (if any) completed, or failed with the cause; and a
// shunting command's event, for the element of that id when it is still the device's (none when it was
// deleted meanwhile).
void OnElementCommandFinished(TDevice* device, TObjectId element, TPhysicalDoorCommand command,
                              TObjectId call, bool success, const std::string& failure);

// The four hooks, for the manager. `prepareBatch` is given each event batch the log hook makes (a test
// stops its commit there).
TQhxControllerHooks ControllerHooks(std::function<void(TEventBatch&)> prepareBatch = {});

} // namespace kord
