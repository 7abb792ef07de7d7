/*
 * Turns requests for devices (firmware, logs, reboot, door commands, element states, clock) into
 * library tasks. The request methods check or copy what they need from the model and queue the
 * rest with CallAsync. On the manager's thread the second half looks up the session record by the
 * device pointer, builds the task and hands it to MakeJob or AddTaskToBlock. A device behind a
 * Corra or Zorvan master is reached through the master's command connection and function table,
 * others through their current command connection. Outcomes of firmware updates and door commands
 * come back through hooks. The time zone cache is used on the manager's thread alone.
 */
#include "link/wire/QhxDeviceCommands.h"

#include "core/database/OBClient.h"
#include "core/hardware/Controller.h"
#include "core/hardware/Device.h"
#include "core/hardware/Elevator.h"
#include "core/hardware/Input.h"
#include "core/hardware/PhysicalAccessPoint.h"
#include "core/hardware/PhysicalDoor.h"
#include "core/hardware/Reader.h"
#include "core/hardware/ReaderDevice.h"
#include "link/framework/DeviceDriverData.h"
#include "link/wire/QhxConnectionManager.h"
#include "link/wire/QhxNativeTrace.h"
#include "rtl/DeviceTypes.h"
#include "rtl/Trace.h"
#include "rtl/WindowNotifier.h"

#include <algorithm>
#include <array>
#include <cassert>
#include <cmath>
#include <utility>

namespace kord {

namespace {

void QhxOpsTrace(const std::string& text) {
    TraceDebug(QhxTraceSubsystem, 1, text);
}

// The intervals of one time zone, closed with their holder.
class TQhxOpsTimeZoneIntervals : public TObject {
public:
    // Takes ownership of the handle, which must not be closed elsewhere.
    explicit TQhxOpsTimeZoneIntervals(QhxHandle handle) : Handle(handle) {}
    ~TQhxOpsTimeZoneIntervals() override { QcxApiTimeZoneDatabase_Close(Handle); }
    // A copy would close the same handle a second time, so holders are shared by pointer instead.
    TQhxOpsTimeZoneIntervals(const TQhxOpsTimeZoneIntervals&) = delete;
    TQhxOpsTimeZoneIntervals& operator=(const TQhxOpsTimeZoneIntervals&) = delete;
    const QhxHandle Handle;
};

// Days since 1899-12-30 and the library's milliseconds since 1970, both ways.
constexpr double QhxOpsUnixEpochDays = 25569.0;
constexpr double QhxOpsMsPerDay = 86400000.0;

// Builds a record that carries exactly one state of one source. The source number's meaning
// depends on the source: a reader or floor index for access points, the position plus one for
// inputs, 0 for the device itself.
TQhxNativeMcSourceState QhxOpsStateRecord(uint8_t source, uint32_t id, int state) {
    TQhxNativeMcSourceState record{};
    record.AssignedValues = 1u << qhxNativeMcSourceStateAssignedStates;
    record.Source = source;
    record.SourceId = id;
    // States is a bit set, eight states to a byte. State 11 would go to byte 1 as bit 3, value
    // 0x08. SetDeviceStateTask reads a bit back with the same arithmetic, so both must change
    // together.
    record.States[state / 8] = static_cast<uint8_t>(1u << (state % 8));
    return record;
}

// The state an element command stands for.
int QhxOpsCommandState(TPhysicalDoorCommand command) {
    // There is no default label, so a compiler can warn about a command added to the enumeration.
    // Until it has a case, such a command falls through to the normal state below.
    switch (command) {
    case pdcLetIn:
    case pdcLetOut:
        return qhxNativeMcStateDoorOpen;
    case pdcFreePass:
    case pdcFreePassIn:
    case pdcFreePassOut:
        return qhxNativeMcStateDoorFreePass;
    case pdcBlock:
        return qhxNativeMcStateDoorBlocked;
    case pdcShunt:
        return qhxNativeMcStateBypassed;
    case pdcNormal:
    case pdcUnshunt:
        return qhxNativeMcStateNormal;
    }
    return qhxNativeMcStateNormal;
}

// Which sides of a door a command reaches: the entrance unless it is for the exit alone, and back.
bool QhxOpsReachesEntrance(TPhysicalDoorCommand command) {
    // Free pass, block and normal reach both sides. Letting in reaches the entrance alone and
    // letting out the exit alone.
    return command != pdcLetOut && command != pdcFreePassOut;
}
bool QhxOpsReachesExit(TPhysicalDoorCommand command) {
    return command != pdcLetIn && command != pdcFreePassIn;
}

// Readers are numbered from 0 in their controller, inputs from 1.
uint32_t QhxOpsReaderIndex(const TController* controller, const TPhysicalAccessPoint* point) {
    // Readers are matched by identity, and the position in the controller's list is the number the
    // device knows: the third reader gives 2.
    const TReader* reader = point ? point->GetReader() : nullptr;
    for (int32_t i = 0; reader && i < controller->GetReadersCount(); ++i)
        if (controller->GetReaders(i) == reader) return static_cast<uint32_t>(i);
    return 0;
}

} // namespace

TQhxDeviceCommands::TQhxDeviceCommands(TQhxConnectionManager& manager) : FManager(manager) {}

void TQhxDeviceCommands::AssertOnThread() const {
    // The check vanishes in builds with NDEBUG, so it documents the rule rather than enforcing it.
    // Records and caches here have no lock of their own and rely on that one thread.
    assert(FManager.IsOnThread());
}

// ---- firmware ----

void TQhxDeviceCommands::UpdateFirmware(TDevice* device, std::vector<uint8_t> image) {
    // The image is moved into the queued call, which then owns it until the update task has been
    // created. The device pointer travels only as a key.
    FManager.CallAsync("UpdateFirmwareInternal",
                       [this, device, image = std::move(image)] { UpdateFirmwareInternal(device, image); });
}

// Works on the manager's copies alone: the device may have been deleted while the update waited.
void TQhxDeviceCommands::UpdateFirmwareInternal(TDevice* device, const std::vector<uint8_t>& image) {
    AssertOnThread();
    // The pointer is looked up, not followed: a device that is gone has no record, and the update
    // ends here. The service command must also be there, although the task itself is created on
    // the current command.
    TQhxDeviceRecord* record = FManager.Sessions().RecordOf(device);
    if (!record || FManager.Sessions().ServiceCommand(device) == 0) return;
    const QhxHandle command = TQhxDeviceSessions::CurrentCommand(*record);
    const auto length = static_cast<uint32_t>(image.size());
    // small images are dumped at every level of tracing, larger ones only at the highest
    QhxTraceBuffer(image.data(), image.size(), false, image.size() <= 256 ? 1 : 3);
    QhxHandle task = 0;
    if (record->TypeCode == 10) {
        task = QhxApiCorraMcTaskFirmwareUpdate_Create(command, image.data(), length, 512);
        // The update is wrapped in an instance lock keyed by the device's handle. From here on the
        // wrapping task is the one that is run and reported.
        if (task != 0) task = QhxApiMcTaskInstanceLock_Create(task, FManager.Sessions().HandleOf(device));
    } else {
        // A device that is its own service device obtains its log before the update. One behind
        // another device ignores the log and is sent with the smaller size, and its task may still
        // need a transit through the service device.
        const bool service = record->Service == device;
        task = QhxApiAbrinMcTaskFirmwareUpdate_Create(command, image.data(), length, service ? 512 : 64,
                                                      service ? qhxAbrinMcFirmwareUpdateLogObtainInitially
                                                              : qhxAbrinMcFirmwareUpdateLogIgnore,
                                                      qhxAbrinMcFirmwareUpdateLogSkipBlocking);
        task = FManager.Sessions().TransitWhenNeeded(device, *record, task);
    }
    QhxOpsTrace("FirmwareUpdate(" + record->Caption + ", " + std::to_string(length) + " bytes) returns " +
                std::to_string(task));
    if (task == 0) {
        // The text buffer is filled by the library and then cut to one character less than the
        // returned size: 20 leaves 19 characters. A size of zero or less gives an empty text, and
        // the bound keeps a larger reported size within the buffer.
        std::string text(1024, '\0');
        auto size = static_cast<int32_t>(text.size());
        QhxApiGetLastErrorMessage(text.data(), &size);
        text.resize(size > 0 ? std::min<std::size_t>(static_cast<std::size_t>(size - 1), text.size()) : 0);
        // No job exists at this point, so the hook is told directly. Otherwise the caller would
        // wait for an outcome that never comes.
        if (auto hook = FManager.Hooks().OnFirmwareUpdated) hook(device, false, text);
        return;
    }
    FManager.MakeJob(task, [this, device](bool success) {
        // The device may be removed while the update runs. Without a record the outcome is
        // dropped, so the hook does not get a device that has left the sessions.
        if (!FManager.Sessions().RecordOf(device)) return;
        if (auto hook = FManager.Hooks().OnFirmwareUpdated) hook(device, success, std::string());
    });
}

// ---- antipassback and log requests ----

void TQhxDeviceCommands::ApbCommand(TDevice* device,
                                    std::function<QhxHandle(QhxHandle command)> taskCreator) {
    // The type is read on the caller's thread, while the device is known to exist. The queued part
    // uses the pointer only to find the record.
    if (!IsDeviceTypeApbMaster(static_cast<uint32_t>(device->GetTypeCode())) || !taskCreator) return;
    FManager.CallAsync("ApbCommandInternal", [this, device, taskCreator = std::move(taskCreator)] {
        const TQhxDeviceRecord* record = FManager.Sessions().RecordOf(device);
        const QhxHandle command = record ? TQhxDeviceSessions::CurrentCommand(*record) : 0;
        // The creator runs on the manager's thread and gets the command connection valid at that
        // moment, not the one from the time of the request. It is not called at all when there is
        // no connection.
        if (command != 0) FManager.MakeJob(QhxCreated("antipassback command", taskCreator(command)), {});
    });
}

void TQhxDeviceCommands::GetLogEntire(TDevice* device) {
    // Logs are requested from service devices alone. For a device behind another one the call does
    // nothing.
    if (device->GetServiceDevice() != device) return;
    FManager.CallAsync("GetLogEntireInternal", [this, device] {
        const TQhxDeviceRecord* record = FManager.Sessions().RecordOf(device);
        const QhxHandle command = record ? TQhxDeviceSessions::CurrentCommand(*record) : 0;
        if (command != 0)
            FManager.MakeJob(
                QhxCreated("QhxApiAbrinMcTaskLogGet_Create", QhxApiAbrinMcTaskLogGet_Create(command, 0)), {});
    });
}

// Asks for the log to be emptied and for the virgin state in one library task, so the two are not
// separate requests that could be split. It joins the task block and reports no outcome of its
// own.
void TQhxDeviceCommands::GetFullLogAndSetVirgin(TDevice* device) {
    if (device->GetServiceDevice() != device) return;
    FManager.CallAsync("GetFullLogAndSetVirginInternal", [this, device] {
        const TQhxDeviceRecord* record = FManager.Sessions().RecordOf(device);
        const QhxHandle command = record ? TQhxDeviceSessions::CurrentCommand(*record) : 0;
        if (command == 0) return;
        const QhxHandle task =
            QhxCreated("QhxApiCorraMcTaskLogEnsureEmpty_Create",
                       QhxApiCorraMcTaskLogEnsureEmpty_Create(command, qhxNativeMcStateDeviceVirgin));
        if (task != 0) FManager.AddTaskToBlock(task);
    });
}

// ---- factory settings and reboot ----

void TQhxDeviceCommands::SetFactorySettings(TDevice* device) {
    // Both public commands share one internal method, and the flag picks the task. The name given
    // to CallAsync is the only other difference.
    FManager.CallAsync("SetFactorySettingsInternal", [this, device] { DeviceCommandInternal(device, true); });
}

void TQhxDeviceCommands::RebootDevice(TDevice* device) {
    FManager.CallAsync("RebootDeviceInternal", [this, device] { DeviceCommandInternal(device, false); });
}

void TQhxDeviceCommands::DeviceCommandInternal(TDevice* device, bool factorySettings) {
    AssertOnThread();
    TQhxDeviceRecord* record = FManager.Sessions().RecordOf(device);
    if (!record) return;
    QhxHandle task = 0;
    const TMasterType master = record->MasterType;
    // A device behind a Corra or Zorvan master has no command connection used here: the master is
    // given the task together with the connection of the slave it is meant for.
    if (record->Service != device && (master == mtCorra || master == mtZorvan)) {
        const QhxHandle serviceCommand = FManager.Sessions().ServiceCommand(device);
        if (serviceCommand == 0) return;
        const TQhxMasterFunctions& functions = QhxMasterFunctions(master);
        const QhxHandle slaveConnection = FManager.Sessions().GetSlaveConnection(device);
        task =
            factorySettings
                ? QhxMasterCreated(FFunctionNames, functions.FactorySettings, serviceCommand, slaveConnection)
                : QhxMasterCreated(FFunctionNames, functions.Reboot, serviceCommand, slaveConnection);
    } else {
        const QhxHandle command = TQhxDeviceSessions::CurrentCommand(*record);
        if (command == 0) return;
        task = factorySettings
                   ? QhxCreated("QhxApiAbrinMcTaskFactorySettingsSet_Create",
                                QhxApiAbrinMcTaskFactorySettingsSet_Create(command))
                   : QhxCreated("QhxApiAbrinMcTaskReboot_Create", QhxApiAbrinMcTaskReboot_Create(command));
        // The task was created on the device's own command. When the device is reached through
        // another one, it is wrapped here before it is run.
        task = FManager.Sessions().TransitWhenNeeded(device, *record, task);
    }
    FManager.MakeJob(task, {});
}

// ---- element commands ----

std::vector<TQhxNativeMcSourceState>
TQhxDeviceCommands::MakeElementCommandStates(TDevice* device, TModelObject* element,
                                             TPhysicalDoorCommand command) {
    // An empty result means that the command has nothing to act on, and ElementCommand then
    // refuses it before queueing anything. That is the case for a device that is no controller, a
    // missing element or an element of an unsupported kind.
    std::vector<TQhxNativeMcSourceState> states;
    auto* controller = dynamic_cast<TController*>(device);
    if (!controller || !element) return states;
    const int state = QhxOpsCommandState(command);
    auto* door = dynamic_cast<TPhysicalDoor*>(element);
    if (IsShuntingCommand(command)) {
        // For a two-sided door each input of the controller that allows shunting is taken,
        // whatever it is connected to. For other elements an input must be connected to the
        // element itself or to the door's entrance or exit.
        const bool everyInput = door && door->GetDoorType() == dtTwoSided;
        for (int32_t i = 0; i < controller->GetInputsCount(); ++i) {
            TInput* input = controller->GetInputs(i);
            if (!input || !input->GetShuntingEnabled()) continue;
            TModelObject* connected = input->GetConnectedObject();
            if (everyInput || connected == element ||
                (door && connected &&
                 (connected == door->GetPhysicalEntrance() || connected == door->GetPhysicalExit())))
                states.push_back(
                    QhxOpsStateRecord(qhxNativeMcSourceInput, static_cast<uint32_t>(i + 1), state));
        }
        return states;
    }
    // A floor is addressed by its floor index, not by a reader number, and has no sides. It must
    // be tested before the branch that returns when the element is no door.
    if (auto* floor = dynamic_cast<TFloor*>(element)) {
        states.push_back(QhxOpsStateRecord(qhxNativeMcSourceAccessPoint,
                                           static_cast<uint32_t>(floor->GetFloorIndex()), state));
        return states;
    }
    if (!door) return states;
    // A two-sided command gives up to two records, the entrance first. A side that the door does
    // not have is left out, so a command for the exit alone on a door without an exit yields
    // nothing.
    if (QhxOpsReachesEntrance(command) && door->GetPhysicalEntrance())
        states.push_back(QhxOpsStateRecord(
            qhxNativeMcSourceAccessPoint, QhxOpsReaderIndex(controller, door->GetPhysicalEntrance()), state));
    if (QhxOpsReachesExit(command) && door->GetPhysicalExit())
        states.push_back(QhxOpsStateRecord(qhxNativeMcSourceAccessPoint,
                                           QhxOpsReaderIndex(controller, door->GetPhysicalExit()), state));
    return states;
}

// Returns one task that sets all the given states, or 0 when the device cannot be reached at the
// moment. The caller must hand a nonzero task to a job or a block, since nothing is sent here.
QhxHandle TQhxDeviceCommands::MakeStateSetTask(TDevice* device, const TQhxDeviceRecord& record,
                                               const std::vector<TQhxNativeMcSourceState>& states) {
    AssertOnThread();
    const auto count = static_cast<int32_t>(states.size());
    if (record.Service != device && (record.MasterType == mtCorra || record.MasterType == mtZorvan)) {
        const QhxHandle serviceCommand = FManager.Sessions().ServiceCommand(device);
        const TQhxMasterFunctions& functions = QhxMasterFunctions(record.MasterType);
        if (serviceCommand == 0 || !functions.StateSetCreate) return 0;
        // Through a master the task is made in two steps: an empty one on the master's command,
        // then the states appended with the slave's connection. Directly served devices get the
        // states at creation.
        const QhxHandle task = QhxMasterCreated(FFunctionNames, functions.StateSetCreate, serviceCommand);
        if (task != 0)
            QhxMasterCall(FFunctionNames, functions.StateSetAppend, task,
                          FManager.Sessions().GetSlaveConnection(device), count, states.data());
        return task;
    }
    const QhxHandle command = TQhxDeviceSessions::CurrentCommand(record);
    if (command == 0) return 0;
    const QhxHandle task = QhxCreated("QhxApiAbrinMcTaskStateSet_Create(" + std::to_string(command) + ", " +
                                          std::to_string(count) + ")",
                                      QhxApiAbrinMcTaskStateSet_Create(command, states.data(), count));
    return FManager.Sessions().TransitWhenNeeded(device, record, task);
}

QhxHandle TQhxDeviceCommands::StateGetBehindCommand(TDevice* device, const TQhxDeviceRecord& record) {
    AssertOnThread();
    // Only a service device is asked in the same job. For a device behind another one 0 is
    // returned, and ElementCommandInternal asks the service device after the command has
    // succeeded.
    if (record.Service != device) return 0;
    const QhxHandle command = TQhxDeviceSessions::CurrentCommand(record);
    const TQhxMasterFunctions& functions = QhxMasterFunctions(record.MasterType);
    if (command == 0 || !functions.StateGet) return 0;
    return QhxMasterCreated(FFunctionNames, functions.StateGet, command);
}

// The block runs until a task fails, so the order matters: the command comes first, and after a
// failed command no state is requested. The job's result then covers both tasks.
QhxHandle TQhxDeviceCommands::CommandWithStateGet(QhxHandle command, QhxHandle stateGet) {
    const std::array<QhxHandle, 2> tasks{command, stateGet};
    return QhxCreated("QhxApiMcTaskBlock_Create(command, state request)",
                      QhxApiMcTaskBlock_Create(tasks.data(), static_cast<int32_t>(tasks.size()),
                                               qhxMcTaskExecuteUntilFailed));
}

// Returns whether the command was queued, not whether the device carried it out; the outcome comes
// through OnElementCommandFinished with the same call id. False means that nothing was queued and
// the hook will not be called.
bool TQhxDeviceCommands::ElementCommand(TDevice* device, TModelObject* element, TPhysicalDoorCommand command,
                                        TObjectId call) {
    TQueuedElementCommand queued;
    queued.Device = device;
    queued.Command = command;
    queued.Call = call;
    {
        // the caller's locks, taken again: the copies are made while nobody changes the model
        TWindowNotifierLock notifications;
        TDatabaseClientLock client;
        if (!client.Locked() || !device || !element) return false;
        // Only the id of the element is kept, because the element may be deleted before the queued
        // part runs. The caption is copied for the same reason: it names the device in a failure
        // when no record is left.
        queued.Element = element->GetObjectId();
        queued.Caption = QhxDeviceCaption(device);
        queued.States = MakeElementCommandStates(device, element, command);
        auto* reader = dynamic_cast<TLocalReader*>(device);
        // The reader's mode belongs to the model and must be read under these locks. The queued
        // part sees only this flag.
        queued.LeavesLine = device->GetTypeCode() == 2 && reader && reader->GetMode() == lrmOperation;
    }
    if (queued.States.empty()) return false;
    // The locks are released by now, so the model is not held while the call is queued.
    FManager.CallAsync("ElementCommandInternal",
                       [this, queued = std::move(queued)] { ElementCommandInternal(queued); });
    return true;
}

// Runs on copies alone: the device serves only as the key of its record, the element only by its id.
void TQhxDeviceCommands::ElementCommandInternal(const TQueuedElementCommand& queued) {
    TDevice* device = queued.Device;
    if (auto point = FManager.TestPoints().BeforeElementCommandSent) point();
    // A device can disappear between queueing and sending. The lookup decides which failure text
    // is used: the queued caption without a record, the record's caption when no task could be
    // built.
    TQhxDeviceRecord* record = FManager.Sessions().RecordOf(device);
    // every end, sent or not, reaches the hook: the stored call never stays executing
    const auto finished = [this, queued](bool success, const std::string& failure) {
        if (!success)
            Trace("Door command " + std::to_string(queued.Command) + " failed: " + failure, tlError);
        if (auto hook = FManager.ControllerHooks().OnElementCommandFinished)
            hook(queued.Device, queued.Element, queued.Command, queued.Call, success, failure);
    };
    if (!record) {
        finished(false, queued.Caption + SQhxDeviceNotReached);
        return;
    }
    const QhxHandle task = MakeStateSetTask(device, *record, queued.States);
    if (task == 0) {
        finished(false, record->Caption + SQhxMasterNotReached);
        return;
    }
    if (queued.LeavesLine) {
        // the enrolment reader leaves the line once it is back in operation
        const QhxHandle handle = FManager.Sessions().HandleOf(device);
        FManager.MakeJob(task, [this, device, handle, finished](bool success) {
            // The outcome is reported before the handle is deactivated, so the failure reason is
            // read while the device is still on the line. The handle was copied beforehand, so
            // this step does not depend on the record.
            finished(success, success ? std::string() : FManager.GetFailureReason(device));
            FManager.Sessions().DeactivateQhxDeviceHandle(handle);
        });
        return;
    }
    // The new state is asked for at once rather than left to the device's next periodic report, so
    // that whoever sent the command sees its effect without that wait. A controller served directly is
    // asked in the same job, right behind the command: the request does not wait until the log records
    // that the command brought are read and stored.
    const QhxHandle stateGet = StateGetBehindCommand(device, *record);
    const QhxHandle job = stateGet != 0 ? CommandWithStateGet(task, stateGet) : task;
    FManager.MakeJob(job, [this, device, finished, stateGet, caption = queued.Caption](bool success) {
        if (auto point = FManager.TestPoints().BeforeElementCommandFinished) point();
        // The record is looked up again, because the one found before sending may be gone when the
        // job ends. In that case even a job that succeeded is reported as not reached.
        const TQhxDeviceRecord* done = FManager.Sessions().RecordOf(device);
        if (!done) {
            finished(false, caption + SQhxDeviceNotReached);
            return;
        }
        finished(success, success ? std::string() : FManager.GetFailureReason(device));
        // The separate request is made only when the command succeeded and no state request was
        // part of the job. It goes to the service device, which reports for the devices behind it.
        if (const TQhxDeviceRecord* service =
                done->Service ? FManager.Sessions().RecordOf(done->Service) : nullptr;
            success && service && stateGet == 0)
            FManager.Sessions().GetState(FManager.Sessions().HandleOf(done->Service), 0);
    });
}

// ---- requested element states ----

void TQhxDeviceCommands::SetDeviceState(TDevice* device) {
    FManager.CallAsync("SetDeviceStateTask", [this, device] { SetDeviceStateTask(device, false); });
}

// Takes at most one waiting request from each element, turns them into state records and sends
// them as one task. With accessPointsOnly the requests of the device itself and of its inputs stay
// in their queues for a later full run.
void TQhxDeviceCommands::SetDeviceStateTask(TDevice* device, bool accessPointsOnly) {
    AssertOnThread();
    if (!FManager.Sessions().RecordOf(device)) return;
    if (auto point = FManager.TestPoints().BeforeStatesTaken) point();
    // The hook is copied once, so all elements of this run are announced to the same one.
    const auto changingHook = FManager.ControllerHooks().OnElementStateChanging;
    std::vector<TQhxNativeMcSourceState> states;
    bool leavesLine = false;
    {
        // Under the model's locks, as every thread that changes the model holds them: an element's
        // request queue is taken while nobody adds to it, and the device and its elements stay.
        TWindowNotifierLock notifications;
        TDatabaseClientLock client;
        // The device pointer has been used only as a key so far. It may be followed from here on,
        // because the tree still contains it and the locks keep it there.
        if (!client.Locked() || !Devices || !Devices->IsContain(device)) return;
        // the element's oldest untaken request, announced before it is sent
        auto take = [&](THandledElement* element, int32_t& oldState, int32_t& newState) {
            // A taken request is announced even if it yields no record below, as when an input
            // changes something other than its masking. The two values are written only on
            // success, so they must not be read after a false result.
            if (!element || !element->GetActiveChangingState() ||
                !element->GetChangingState(oldState, newState))
                return false;
            if (changingHook) changingHook(element, newState);
            return true;
        };
        int32_t oldState = 0, newState = 0;
        auto* reader = dynamic_cast<TLocalReader*>(device);
        // A reader knows two targets: enrollment, or offline for every other mode. Source 0 of the
        // device kind is the device itself.
        if (reader && !accessPointsOnly && take(reader, oldState, newState))
            states.push_back(QhxOpsStateRecord(qhxNativeMcSourceDevice, 0,
                                               TLocalReader::DecodeMode(newState) == lrmEnrollment
                                                   ? qhxNativeMcStateDeviceEnrollment
                                                   : qhxNativeMcStateDeviceOffline));
        auto* controller = dynamic_cast<TController*>(device);
        if (controller) {
            if (!accessPointsOnly) {
                if (take(controller, oldState, newState)) {
                    // The table is indexed by the decoded mode, so its order must follow the
                    // values of the controller's mode enumeration. A mode beyond its end gives no
                    // record.
                    static constexpr int ModeStates[] = {
                        qhxNativeMcStateDeviceVirgin, qhxNativeMcStateDeviceLoading,
                        qhxNativeMcStateDeviceOffline, qhxNativeMcStateDeviceEnrollment,
                        qhxNativeMcStateDeviceSlave};
                    const auto mode = static_cast<std::size_t>(TController::DecodeMode(newState));
                    if (mode < std::size(ModeStates))
                        states.push_back(QhxOpsStateRecord(qhxNativeMcSourceDevice, 0, ModeStates[mode]));
                }
                for (int32_t i = 0; i < controller->GetInputsCount(); ++i) {
                    TInput* input = controller->GetInputs(i);
                    if (!take(input, oldState, newState)) continue;
                    const bool was = (TInput::DecodeStates(oldState) & isMasked) != 0;
                    const bool is = (TInput::DecodeStates(newState) & isMasked) != 0;
                    // Only a change of masking is sent. Going from unmasked to masked sends
                    // bypassed, the way back sends normal, and an unchanged mask sends nothing.
                    if (was != is)
                        states.push_back(
                            QhxOpsStateRecord(qhxNativeMcSourceInput, static_cast<uint32_t>(i + 1),
                                              is ? qhxNativeMcStateBypassed : qhxNativeMcStateNormal));
                }
            }
            for (int32_t i = 0; i < controller->GetAccessPointsCount(); ++i) {
                TPhysicalAccessPoint* point = controller->GetAccessPoints(i);
                if (!take(point, oldState, newState)) continue;
                // Both ways of numbering access points meet here: a floor goes by its floor index,
                // another door by the position of its reader.
                auto* floor = dynamic_cast<TFloor*>(point->GetPhysicalDoor());
                const uint32_t id = floor ? static_cast<uint32_t>(floor->GetFloorIndex())
                                          : QhxOpsReaderIndex(controller, point);
                // The mode and the state flags are compared separately, so one request can give
                // two records for the same access point, the mode first.
                if (TPhysicalAccessPoint::DecodeMode(oldState) != TPhysicalAccessPoint::DecodeMode(newState))
                    states.push_back(QhxOpsStateRecord(qhxNativeMcSourceAccessPoint, id,
                                                       TPhysicalAccessPoint::DecodeMode(newState) == apmOpened
                                                           ? qhxNativeMcStateDoorOpen
                                                           : qhxNativeMcStateNormal));
                const uint32_t before = TPhysicalAccessPoint::DecodeStates(oldState);
                const uint32_t after = TPhysicalAccessPoint::DecodeStates(newState);
                // Splits the change into flags that appeared and flags that went. If burglary goes
                // and nothing appears, set is 0 and normal is sent. If fire appears while burglary
                // goes, only free pass is sent. With both appearing, fire wins over burglary,
                // because it is tested first.
                const uint32_t set = after & ~before, cleared = before & ~after;
                if (set == 0 && cleared != 0)
                    states.push_back(
                        QhxOpsStateRecord(qhxNativeMcSourceAccessPoint, id, qhxNativeMcStateNormal));
                else if (set & apsFire)
                    states.push_back(
                        QhxOpsStateRecord(qhxNativeMcSourceAccessPoint, id, qhxNativeMcStateDoorFreePass));
                else if (set & apsBurglary)
                    states.push_back(
                        QhxOpsStateRecord(qhxNativeMcSourceAccessPoint, id, qhxNativeMcStateDoorBlocked));
            }
        }
        leavesLine = device->GetTypeCode() == 2 && reader && reader->GetMode() == lrmOperation;
    }
    // The record is looked up after the locks are released and not carried over from the first
    // check, since hooks and test points have run in between.
    const TQhxDeviceRecord* record = FManager.Sessions().RecordOf(device);
    if (states.empty() || !record) return;
    const QhxHandle task = MakeStateSetTask(device, *record, states);
    if (task == 0) return;
    if (leavesLine) {
        // A reader in operation gets a job of its own, because its handle must be deactivated when
        // the states have been sent, whether that succeeded or not. A task in the shared block
        // offers no such end.
        const QhxHandle handle = FManager.Sessions().HandleOf(device);
        FManager.MakeJob(task,
                         [this, handle](bool) { FManager.Sessions().DeactivateQhxDeviceHandle(handle); });
        return;
    }
    FManager.AddTaskToBlock(task);
    const bool throughMaster =
        record->Service != device && (record->MasterType == mtCorra || record->MasterType == mtZorvan);
    // Looking at the first record is enough: the device's own state is pushed before those of
    // inputs and access points. The bit test mirrors QhxOpsStateRecord. A controller switched to
    // slave mode through its master is followed by a state request to that master.
    if (throughMaster && states.front().Source == qhxNativeMcSourceDevice &&
        (states.front().States[qhxNativeMcStateDeviceSlave / 8] >> (qhxNativeMcStateDeviceSlave % 8) & 1)) {
        const TQhxMasterFunctions& functions = QhxMasterFunctions(record->MasterType);
        if (const QhxHandle serviceCommand = FManager.Sessions().ServiceCommand(device))
            if (const QhxHandle get = QhxMasterCreated(FFunctionNames, functions.StateGet, serviceCommand))
                FManager.AddTaskToBlock(get);
    }
}

// ---- the device clock ----

QhxHandle TQhxDeviceCommands::MakeDateTimeSetTask(TDevice* device, const TQhxDeviceRecord& record,
                                                  bool withTimeZone) {
    AssertOnThread();
    const QhxHandle serviceCommand = FManager.Sessions().ServiceCommand(device);
    const TQhxMasterFunctions& functions = QhxMasterFunctions(record.MasterType);
    // The clock is set through the service command and the master's function table. A master type
    // without such a function gives 0, which callers treat as nothing to do.
    if (serviceCommand == 0 || !functions.DateTimeSet) return 0;
    return QhxMasterCreated(FFunctionNames, functions.DateTimeSet, serviceCommand, withTimeZone ? 1 : 0);
}

bool TQhxDeviceCommands::KeepsOwnTimeZone(const TDevice* device) {
    // such a controller gets UTC and converts itself
    const auto* controller = dynamic_cast<const TController*>(device);
    return controller && !controller->GetLoadedTimeZone().empty();
}

void TQhxDeviceCommands::SetDeviceDateTime(TDevice* device) {
    if (device->GetServiceDevice() != device) return;
    // The loaded time zone belongs to the model, so it is read on the caller's thread and carried
    // along as a plain flag.
    const bool withTimeZone = KeepsOwnTimeZone(device);
    FManager.CallAsync("SetDeviceDateTimeInternal", [this, device, withTimeZone] {
        const TQhxDeviceRecord* record = FManager.Sessions().RecordOf(device);
        if (!record) return;
        if (const QhxHandle task = MakeDateTimeSetTask(device, *record, withTimeZone))
            FManager.AddTaskToBlock(task);
    });
}

void TQhxDeviceCommands::SetDeviceTimeSynchronization(TDevice* device, bool enable) {
    // Only service devices are kept in time, and hubs are left out. Disabling is subject to the
    // same test.
    if (device->GetServiceDevice() != device || IsDeviceTypeHub(static_cast<uint32_t>(device->GetTypeCode())))
        return;
    const int32_t period = enable ? device->GetTimeSynchronizationPeriod() : 0;
    const bool withTimeZone = enable && KeepsOwnTimeZone(device);
    FManager.CallAsync("SetDeviceTimeSynchronizationInternal", [this, device, enable, period, withTimeZone] {
        if (TQhxDeviceRecord* record = FManager.Sessions().RecordOf(device); record && enable) {
            // The values are stored in the record because each later round starts on the manager's
            // thread without the model. If a round is already running, it keeps its old delay, and
            // the next one uses the new period and flag.
            record->ClockPeriod = period;
            record->ClockWithTimeZone = withTimeZone;
        }
        SetDeviceTimeSynchronizationInternal(device, enable);
    });
}

// Keeps a chain of jobs going: set the clock, wait one period, start again. ClockJob holds the
// current link, and a nonzero value means that the chain runs, so a second enabling does not start
// another.
void TQhxDeviceCommands::SetDeviceTimeSynchronizationInternal(TDevice* device, bool enable) {
    AssertOnThread();
    TQhxDeviceRecord* record = FManager.Sessions().RecordOf(device);
    if (!record) return;
    if (!enable) {
        FManager.CloseJob(record->ClockJob);
        return;
    }
    const int32_t period = record->ClockPeriod;
    // A period of zero or less starts no round. Since each round comes through here, it also ends
    // a running chain after its current delay.
    if (record->ClockJob != 0 || period <= 0) return;
    const QhxHandle set = MakeDateTimeSetTask(device, *record, record->ClockWithTimeZone);
    if (set == 0) return;
    // The period is in minutes and the delay in milliseconds: 60 gives 3600000. The product fits
    // 32 bits up to 71582 minutes.
    const QhxHandle delay = QhxCreated("QhxApiMcTaskDelay_Create(" + std::to_string(period) + " min)",
                                       QhxApiMcTaskDelay_Create(static_cast<uint32_t>(period) * 60000u));
    if (delay == 0) return;
    const QhxHandle tasks[] = {set, delay};
    const QhxHandle block = QhxCreated("QhxApiMcTaskBlock_Create(2 tasks, qhxMcTaskExecuteAll)",
                                       QhxApiMcTaskBlock_Create(tasks, 2, qhxMcTaskExecuteAll));
    if (block == 0) return;
    // the job's handle is known only once it is made: the handler reads it from the record
    auto job = std::make_shared<QhxHandle>(0);
    *job = FManager.MakeJob(block, [this, device, job](bool) {
        TQhxDeviceRecord* clocked = FManager.Sessions().RecordOf(device);
        // a chain that was stopped (or replaced) ends here
        if (!clocked || clocked->ClockJob != *job) return;
        // Must be cleared before the next call, which would otherwise take the chain for running
        // and return at once.
        clocked->ClockJob = 0;
        SetDeviceTimeSynchronizationInternal(device, true);
    });
    record->ClockJob = *job;
}

// ---- time zones ----

std::shared_ptr<TObject> TQhxDeviceCommands::GetTimeZoneIntervals(const std::string& name) {
    // Finds the location whose id equals the name exactly and returns a holder of its intervals,
    // or null when the database cannot be opened or no location fits. The search runs from the
    // last location to the first.
    const QhxHandle database = QcxApiTimeZoneDatabaseIana_Create();
    if (database == 0) return nullptr;
    std::shared_ptr<TObject> found;
    std::array<char, 128> id{}, text{};
    for (int32_t i = QcxApiTimeZoneDatabaseIana_GetLocationCount(database) - 1; i >= 0 && !found; --i) {
        // A location that cannot be read is skipped, as is one with another id. The buffers are
        // reused for each location, so the id is valid only after a successful call.
        if (!QcxApiTimeZoneDatabaseIana_GetLocation(database, i, 0, id.data(),
                                                    static_cast<int32_t>(id.size()), text.data(),
                                                    static_cast<int32_t>(text.size())) ||
            name != id.data())
            continue;
        if (const QhxHandle intervals = QcxApiTimeZoneDatabaseIana_GetIntervals(database, i))
            found = std::make_shared<TQhxOpsTimeZoneIntervals>(intervals);
    }
    // The intervals have a handle of their own, which their holder closes later; here only the
    // database used for the search is closed.
    QcxApiTimeZoneDatabase_Close(database);
    return found;
}

// Converts a device's UTC time to the local time of the named zone. An empty name or a zone
// without intervals leaves the time unchanged.
double TQhxDeviceCommands::DeviceTimeToLocalTime(const std::string& timeZone, double time) {
    AssertOnThread();
    if (timeZone.empty()) return time;
    auto found = FTimeZones.find(timeZone);
    // A failed search is stored as null too, so an unknown name costs the walk through the
    // database only once until Clear is called.
    if (found == FTimeZones.end()) found = FTimeZones.emplace(timeZone, GetTimeZoneIntervals(timeZone)).first;
    const auto* intervals = dynamic_cast<const TQhxOpsTimeZoneIntervals*>(found->second.get());
    if (!intervals) return time;
    // Days become milliseconds since 1970 and back. For 25569.5 the difference is half a day,
    // 43200000 ms, which is noon UTC on 1970-01-01. A zone one hour ahead adds 3600000 ms, and the
    // result is about 25569.5417. Rounding absorbs the error of the fraction of a day, where
    // truncation could lose a millisecond.
    const TQcxApiDateTime utc{std::llround((time - QhxOpsUnixEpochDays) * QhxOpsMsPerDay)};
    const TQcxApiDateTime local = QcxApiTimeZoneDatabaseIana_UtcToLocal(intervals->Handle, utc);
    return static_cast<double>(local.Value) / QhxOpsMsPerDay + QhxOpsUnixEpochDays;
}

void TQhxDeviceCommands::Clear() {
    AssertOnThread();
    // Dropping a holder closes its handle if nobody else shares it. Later conversions look their
    // zones up afresh.
    FTimeZones.clear();
}

} // namespace kord
