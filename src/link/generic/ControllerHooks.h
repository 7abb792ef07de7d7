#pragma once
// What the controllers report through the connection manager, turned into the model: log records into
// stored events (a batch per publish, stored in one transaction), source states into element states,
// element state changes about to be sent and the results of element commands. All run on the manager's
// thread under the window-notifier lock and the database-client lock.
#include "link/generic/QhxConnectionManager.h"

#include <cstdint>

namespace kord {

class TDevice;
class TModelObject;

extern const char* const SCannotCommitEventLog;

// Stores the events of the records; raises SCannotCommitEventLog when they cannot be stored (the
// database client away, the device gone, the batch refused), so the records stay in the controller and
// come again.
void OnDeviceLog(TDevice* device, const TQhxNativeMcLogRecord* records, int32_t count);
void OnDeviceState(TDevice* device, const TQhxNativeMcSourceState* states, int32_t count);
void OnElementStateChanging(TModelObject* element, int32_t newState);
void OnElementCommandFinished(TDevice* device, TModelObject* element, int32_t command, bool success);

// The four hooks, for the manager.
TQhxControllerHooks ControllerHooks();

} // namespace kord
