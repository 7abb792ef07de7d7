#pragma once
// The connection manager's states and commands: the states requested of a device's elements, door
// commands, the device's clock, its log requests, firmware, reboot and factory settings. What is read
// of the model is read on the caller's thread, or on the manager's thread under the model's locks, into
// copies: a queued command holds its element's id, never the element.
#include "core/database/base/ObjectId.h"
#include "core/hardware/PhysicalDoorCommand.h"
#include "hwapi/QhxApi.h"
#include "link/wire/QhxMasterFunctions.h"
#include "rtl/ThreadSafety.h"

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace kord {

class TDevice;
class TModelObject;
class TObject;
class TQhxConnectionManager;
struct TQhxDeviceRecord;

// Failures of an operation whose device left the manager (deactivated or deleted) before it was sent or
// answered, and of one whose master cannot be reached; each follows the device's caption.
inline constexpr const char* SQhxDeviceNotReached = ": the device is no longer reached";
inline constexpr const char* SQhxMasterNotReached = ": its master cannot be reached";

class TQhxDeviceCommands {
public:
    explicit TQhxDeviceCommands(TQhxConnectionManager& manager);
    TQhxDeviceCommands(const TQhxDeviceCommands&) = delete;
    TQhxDeviceCommands& operator=(const TQhxDeviceCommands&) = delete;

    // ---- any thread; the work is queued to the manager's thread ----
    // Sends an element of a controller (a physical door, a floor; its inputs for shunting and unshunting)
    // the state the command stands for; OnElementCommandFinished hears the result. The records are made
    // here, on the caller's thread under the model's locks: what is queued holds copies and the
    // element's id, never the element. True when the command was queued: its end, success or not,
    // reaches the hook with call. Nothing is queued while the database client is not connected.
    bool ElementCommand(TDevice* device, TModelObject* element, TPhysicalDoorCommand command,
                        TObjectId call = {});
    // The source-state records of an element command; none for an element the command does not reach.
    // Reads the model: the caller holds its locks.
    static std::vector<TQhxNativeMcSourceState>
    MakeElementCommandStates(TDevice* device, TModelObject* element, TPhysicalDoorCommand command);
    // Sends every requested state of the device's elements.
    void SetDeviceState(TDevice* device);
    // The result reaches OnFirmwareUpdated, with the library's reason when the update could not start.
    void UpdateFirmware(TDevice* device, std::vector<uint8_t> image);
    void SetFactorySettings(TDevice* device);
    void RebootDevice(TDevice* device);
    // A command of an antipassback master: reset, start or stop, built on its command protocol.
    void ApbCommand(TDevice* device, std::function<QhxHandle(QhxHandle command)> taskCreator);
    // Log requests of a device that talks for itself: the whole log; the log emptied as the device turns
    // virgin.
    void GetLogEntire(TDevice* device);
    void GetFullLogAndSetVirgin(TDevice* device);
    // Sets the clock of a device that talks for itself (UTC to one that keeps its own time zone). Reads
    // the model: the caller holds its locks.
    void SetDeviceDateTime(TDevice* device);
    // Starts or stops setting the clock once per the device's synchronisation period, as the device has
    // it now. Reads the model: the caller holds its locks.
    void SetDeviceTimeSynchronization(TDevice* device, bool enable);
    // The time-zone intervals of a location of the library's database; none for an unknown name.
    static std::shared_ptr<TObject> GetTimeZoneIntervals(const std::string& name);

    // ---- on the manager's thread ----
    // Sends the states requested of the device's elements (only its access points'); each element's
    // change is announced through OnElementStateChanging first. The requests are taken under the
    // model's locks: an element's queue is never read while another thread adds to it, and none are
    // taken while the database client is not connected.
    void SetDeviceStateTask(TDevice* device, bool accessPointsOnly);
    // Starts (or stops) the clock chain with the period and time-zone rule the record holds.
    void SetDeviceTimeSynchronizationInternal(TDevice* device, bool enable);
    // A controller's log time as local time of the time zone it was loaded with (the caller's copy,
    // taken under the model's locks); unchanged for none or an unknown one. The zones' rules are the
    // library's and stay here, on its thread.
    double DeviceTimeToLocalTime(const std::string& timeZone, double time);
    // Closes the zones' rules before the library ends.
    void Clear();

private:
    // An element command as it is queued: copies only.
    struct TQueuedElementCommand {
        TDevice* Device = nullptr;
        TObjectId Element;
        TPhysicalDoorCommand Command = pdcNormal;
        TObjectId Call;
        // the device as an operator names it, for a failure
        std::string Caption;
        std::vector<TQhxNativeMcSourceState> States;
        // an enrolment reader in operation leaves the line once the command is sent
        bool LeavesLine = false;
    };

    void ElementCommandInternal(const TQueuedElementCommand& command);
    // The state request of a controller served directly, to run behind a command in its job; 0 when
    // the device is reached through another one (it is asked for afterwards).
    QhxHandle StateGetBehindCommand(TDevice* device, const TQhxDeviceRecord& record);
    // The command and then the state request, the request only when the command succeeded.
    static QhxHandle CommandWithStateGet(QhxHandle command, QhxHandle stateGet);
    // A state set of the records for the device, through its master or on its own command protocol;
    // 0 when it cannot be sent.
    QhxHandle MakeStateSetTask(TDevice* device, const TQhxDeviceRecord& record,
                               const std::vector<TQhxNativeMcSourceState>& states);
    void DeviceCommandInternal(TDevice* device, bool factorySettings);
    void UpdateFirmwareInternal(TDevice* device, const std::vector<uint8_t>& image);
    // The master type's date-time set for the device; 0 when it has none.
    QhxHandle MakeDateTimeSetTask(TDevice* device, const TQhxDeviceRecord& record, bool withTimeZone);
    // A controller with a loaded time zone. Reads the model: the caller holds its locks.
    static bool KeepsOwnTimeZone(const TDevice* device);
    // Checks (in debug builds) that the caller runs on the manager's thread.
    void AssertOnThread() const ASSERT_CAPABILITY(FThread);

    TQhxConnectionManager& FManager;
    // The manager's thread: what only it touches is guarded by this role.
    TThreadRole FThread;
    TQhxFunctionNames FFunctionNames GUARDED_BY(FThread);
    // the rules of each time zone asked for, none for an unknown one
    std::map<std::string, std::shared_ptr<TObject>> FTimeZones GUARDED_BY(FThread);
};

} // namespace kord
