#pragma once
// What the driver framework hands to the connection manager, which owns the native hardware library on
// a thread of its own: activating a device, its clock, its time synchronisation and element commands;
// and the hooks through which the manager reports a device's connection state, its type and version
// and the result of a firmware update. The manager implements this interface; a program that never
// starts one (the desktop) has none, and the operations then do nothing.
#include "core/database/base/ObjectId.h"
#include "core/hardware/PhysicalDoorCommand.h"

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace kord {

class TDevice;
class TModelObject;
enum TInquiredState : uint32_t;

// Kinds of connection-state reports.
enum TDeviceConnectionState : int32_t {
    dcsRestored = 1,
    dcsLost = 2
};

struct TDriverConnectionHooks {
    std::function<void(TDevice* device, int32_t kind)> OnDeviceConnectionState;
    std::function<void(TDevice* device, int32_t typeCode, int32_t version)> OnDeviceTypeAndVersion;
    std::function<void(TDevice* device, bool success, const std::string& text)> OnFirmwareUpdated;
    // The device's inquired state, copied under the model's locks; none for a device the model no
    // longer holds, or while the database client is away.
    std::function<std::optional<TInquiredState>(TDevice* device)> InquiredState;
};

class IDriverConnection {
public:
    virtual ~IDriverConnection() = default;
    // Queues a change of the device's activation; false when none was needed.
    virtual bool InquiryDevice(TDevice* device, bool enable) = 0;
    virtual void SetDeviceDateTime(TDevice* device) = 0;
    virtual void SetDeviceTimeSynchronization(TDevice* device, bool enable) = 0;
    // Queues a door command; true when its end will settle the stored call of that id (none: no call).
    virtual bool ElementCommand(TDevice* device, TModelObject* element, TPhysicalDoorCommand command,
                                TObjectId call) = 0;
    // Writes a new firmware image into the device; OnFirmwareUpdated hears the result.
    virtual void UpdateFirmware(TDevice*, std::vector<uint8_t>) {}
    // The hooks run on the manager's thread.
    virtual void SetHooks(TDriverConnectionHooks hooks) = 0;
};

// The connection manager of this process, installed by the driver framework's start; none without one.
IDriverConnection* QhxConnectionManager();
void SetQhxConnectionManager(IDriverConnection* manager);

} // namespace kord
