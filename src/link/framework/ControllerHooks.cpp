/*
 * Turns what the controllers report into changes of the model. ControllerHooks hands out four
 * callbacks. The log callback keeps one TControllerLogIntake alive between calls, so its batch,
 * refused events and resumed devices carry over, while the other three hold nothing of their own.
 * Log records pass through the device's driver into an event batch, and trouble there leaves as an
 * exception. States and command results are applied inside RunInHookTransaction or MakeHookEvent,
 * and the device is checked before its object is used.
 */
#include "link/framework/ControllerHooks.h"

#include "core/database/OBClient.h"
#include "core/database/objects/OBStorage.h"
#include "core/database/objects/OBTransaction.h"
#include "core/database/storage/OBADOStorage.h"
#include "core/events/EventBatch.h"
#include "core/events/EventMessage.h"
#include "core/events/HardwareEvent.h"
#include "core/hardware/Controller.h"
#include "core/hardware/Elevator.h"
#include "core/hardware/Input.h"
#include "core/hardware/OMRemoteCall.h"
#include "core/hardware/Output.h"
#include "core/hardware/PhysicalAccessPoint.h"
#include "core/hardware/PhysicalDoor.h"
#include "core/hardware/Reader.h"
#include "core/hardware/ReaderDevice.h"
#include "core/model/Comment.h"
#include "link/framework/ControllerDriver.h"
#include "link/framework/DriverUnit.h"
#include "link/wire/QhxConnectionManager.h"
#include "rtl/HexText.h"
#include "rtl/Trace.h"
#include "rtl/WindowNotifier.h"

#include <functional>
#include <memory>
#include <stdexcept>
#include <unordered_set>

namespace kord {

const char* const SCannotCommitEventLog = "Cannot commit event log";

namespace {

// OnElementCommandFinished looks its event message up by these codes: Disabled for a successful
// pdcShunt, Enabled for the other successful shunting commands, and the error code for a failed
// one.
constexpr int32_t RemoteControlDisabledCode = 0x100000C;
constexpr int32_t RemoteControlEnabledCode = 0x100000D;
constexpr int32_t RemoteControlShuntingErrorCode = 0x100000E;

// What the log hook keeps between publishes: the prepared batch of the client's storage, the events
// of refused batches, and the devices that sent a record not stored before since their last refused
// batch.
struct TControllerLogIntake {
    // Serves only to tell whether Batch still belongs to the current storage; nothing is read
    // through it.
    TOBADOStorage* Storage = nullptr;
    std::unique_ptr<TEventBatch> Batch;
    TRefusedLogEvents Refused;
    // The pointers are mere keys here. A device that is absent gets its next reply marked
    // Resuming.
    std::unordered_set<const TDevice*> Resumed;
    // May be empty. It runs once for each batch made, before any record goes into it.
    std::function<void(TEventBatch&)> PrepareBatch;

    // Reuses the kept batch as long as the storage is the same object and builds a new one
    // otherwise. The reference stays good only until Batch is replaced or reset.
    TEventBatch& BatchFor(TOBADOStorage& storage) {
        if (!Batch || Storage != &storage) {
            Batch = std::make_unique<TEventBatch>(storage);
            Storage = &storage;
            if (PrepareBatch) PrepareBatch(*Batch);
        }
        return *Batch;
    }
};

// Bits are counted through the byte array, lowest bit of each byte first: bit 27 is bit 3 of
// States[3]. The bit must lie inside the array.
bool StateBit(const TQhxNativeMcSourceState& state, int bit) {
    return (state.States[bit / 8] >> (bit % 8)) & 1u;
}

// Tells which fields of the state were filled in. The state bits, levels and card id are read
// below only after their own flag was found set.
bool StateFlag(const TQhxNativeMcSourceState& state, int bit) {
    return (state.AssignedValues >> bit) & 1u;
}

std::string StateCardCode(const TQhxNativeMcSourceState& state) {
    return HexEncode(state.CardId);
}

// Refusals ahead of BatchFor leave the intake as it was; a failure inside the try block drops the
// batch and the device's resumed mark. Either way the caller sees the same exception text.
void RunLogIntake(TControllerLogIntake& intake, TDevice* device, const TQhxNativeMcLogRecord* records,
                  int32_t count) {
    // The notifier lock is taken before the client lock and, as locals are destroyed in reverse,
    // released after it. Both cover everything down to the store.
    TWindowNotifierLock notifications;
    TDatabaseClientLock client;
    // This has to throw and not just return, because a normal return would mean that the records
    // were taken. The device is checked only once the client lock is held.
    if (!client.Locked() || !CheckDeviceAvailability(device)) throw std::runtime_error(SCannotCommitEventLog);
    auto* storage = dynamic_cast<TOBADOStorage*>(&DatabaseClient().GetStorage());
    TControllerDriver* driver = GetControllerDriver(device);
    if (!storage || !driver) throw std::runtime_error(SCannotCommitEventLog);
    TEventBatch& batch = intake.BatchFor(*storage);
    // The driver fills this reply: Resumed and Keys are read back below, after success and after
    // failure respectively.
    TLogReply reply(batch, &intake.Refused);
    // The set starts empty, so after a restart the first reply of every device is a resuming one.
    reply.Resuming = !intake.Resumed.contains(device);
    // The time zone is copied here, under the model's locks; its rules are the manager's, on its thread.
    if (const auto* controller = dynamic_cast<const TController*>(device);
        controller && !controller->GetLoadedTimeZone().empty())
        if (auto* manager = dynamic_cast<TQhxConnectionManager*>(QhxConnectionManager()))
            reply.LocalTime = [manager, zone = controller->GetLoadedTimeZone()](double time) {
                // The zone is the lambda's own copy, so the controller is not touched when a time
                // is converted. Without a loaded zone or a manager of this type, LocalTime stays
                // unset.
                return manager->Commands().DeviceTimeToLocalTime(zone, time);
            };
    try {
        driver->GetLogReply(records, count, device, reply);
        // Records that led to no event leave the batch empty; nothing is stored then and the call
        // still succeeds.
        if (batch.GetCount() > 0) batch.Store();
        // Comes after the store, so a device is never marked by a batch that failed.
        if (reply.Resumed) intake.Resumed.insert(device);
    } catch (...) {
        TraceException("Get Log (1) Exception");
        // The next reply is given this same list, which is how it learns of the events refused
        // now.
        intake.Refused.Add(reply.Keys);
        // A batch can fail after its commit arrived (its answer lost and no new connection, or the log's
        // checks after it): the device's next records are looked for in the log as after a restart,
        // so the ones stored already are passed over instead of stored twice.
        intake.Resumed.erase(device);
        // a new batch next time: the failed one keeps its rows
        intake.Batch.reset();
        // The cause is replaced by the fixed text here, so its details are found only in the trace
        // written above.
        throw std::runtime_error(SCannotCommitEventLog);
    }
}

// Makes two passes. The access-point case of the second reads the controller's mode, so the
// device's own source is applied first, wherever it stands in the array.
void UpdateControllerStates(TController* controller, const TQhxNativeMcSourceState* states, int32_t count) {
    for (int32_t i = 0; i < count; ++i) {
        const TQhxNativeMcSourceState& s = states[i];
        if (!StateFlag(s, qhxNativeMcSourceStateAssignedStates) || s.Source != qhxNativeMcSourceDevice)
            continue;
        // The first bit that is set decides: with both virgin and offline set the mode becomes
        // cmVirgin. Disconnected counts only when none of the others is set, and with no bit set
        // the mode is left alone.
        if (StateBit(s, qhxNativeMcStateDeviceVirgin))
            controller->UpdateState(cmVirgin, sufInquired);
        else if (StateBit(s, qhxNativeMcStateDeviceLoading))
            controller->UpdateState(cmLoading, sufInquired);
        else if (StateBit(s, qhxNativeMcStateDeviceOffline))
            controller->UpdateState(cmOffline, sufInquired);
        else if (StateBit(s, qhxNativeMcStateDeviceEnrollment))
            controller->UpdateState(cmRegister, sufInquired);
        else if (StateBit(s, qhxNativeMcStateDeviceSlave))
            controller->UpdateState(cmSlave, sufInquired);
        else if (StateBit(s, qhxNativeMcStateDisconnected))
            controller->SetDisconnected();
    }
    // Positions for StateBit: the battery case tests the first two, the output case the third.
    constexpr int BatteryLowCritical = 27;
    constexpr int BatteryLow = 8;
    constexpr int Trouble = 7;
    for (int32_t i = 0; i < count; ++i) {
        const TQhxNativeMcSourceState& s = states[i];
        const bool withStates = StateFlag(s, qhxNativeMcSourceStateAssignedStates);
        // Inputs and outputs are numbered from 1 on the wire, readers and access points from 0.
        const int64_t index = s.SourceId;
        switch (s.Source) {
        case qhxNativeMcSourceInput:
            // With four inputs, ids 1 to 4 reach indexes 0 to 3, while 0 and 5 are ignored.
            if (withStates && index >= 1 && index <= controller->GetInputsCount()) {
                TInput* input = controller->GetInputs(static_cast<int32_t>(index - 1));
                // Starts from the present mode, so an input with none of the three bits set keeps
                // it while its mask is still refreshed. A short outranks a break, and a break
                // outranks normal.
                TInputMode mode = input->GetMode();
                if (StateBit(s, qhxNativeMcStateInputShort))
                    mode = imShorten;
                else if (StateBit(s, qhxNativeMcStateInputBreak))
                    mode = imBroken;
                else if (StateBit(s, qhxNativeMcStateNormal))
                    mode = imNormal;
                input->UpdateState(mode, StateBit(s, qhxNativeMcStateBypassed) ? isMasked : 0, sufInquired);
            }
            break;
        case qhxNativeMcSourceBattery:
            if (withStates) {
                // The critical bit is tested first, so a battery with both bits set is reported as
                // cblLowCritical.
                const TControllerBatteryLevel level = StateBit(s, BatteryLowCritical) ? cblLowCritical
                                                      : StateBit(s, BatteryLow)       ? cblLow
                                                                                      : cblNormal;
                // A report without a level still updates the battery, with voltage 0.
                const int32_t voltage =
                    StateFlag(s, qhxNativeMcSourceStateAssignedLevel1) ? static_cast<int32_t>(s.Level1) : 0;
                controller->UpdateBatteryLevel(level, voltage);
            }
            break;
        case qhxNativeMcSourceAccessPoint:
            // The index selects a reader, and the state goes to that reader's access point. It is
            // dropped while the controller's mode is below cmOffline.
            if (withStates && index >= 0 && index < controller->GetReadersCount() &&
                controller->GetMode() >= cmOffline) {
                TPhysicalAccessPoint* point =
                    controller->GetReaders(static_cast<int32_t>(index))->GetAccessPoint();
                // Floors are passed over here; the elevator button case updates them.
                if (point && !dynamic_cast<TFloor*>(point->GetPhysicalDoor())) {
                    // Built from zero for each report, so a condition whose bit is no longer set
                    // drops out of the flags.
                    uint32_t flags = 0;
                    if (StateBit(s, qhxNativeMcStateDoorBlocked)) flags |= apsBurglary;
                    if (StateBit(s, qhxNativeMcStateDoorFreePass)) flags |= apsFire;
                    if (StateBit(s, qhxNativeMcStateAlarm)) flags |= apsAlarm;
                    point->UpdateState(StateBit(s, qhxNativeMcStateDoorOpen) ? apmOpened : apmClosed, flags,
                                       sufInquired);
                }
            }
            break;
        case qhxNativeMcSourceOutput:
            if (withStates && index >= 1 && index <= controller->GetOutputsCount())
                controller->GetOutputs(static_cast<int32_t>(index - 1))
                    ->UpdateState(StateBit(s, qhxNativeMcStateOutputOn) ? omOn : omOff,
                                  StateBit(s, Trouble) ? osTrouble : 0, sufInquired);
            break;
        case 14: // an elevator button: the floor on the access point of that index
            // This index counts the controller's access points, not its readers as in the
            // access-point case above.
            if (withStates && index >= 0 && index < controller->GetAccessPointsCount()) {
                TPhysicalAccessPoint* point = controller->GetAccessPoints(static_cast<int32_t>(index));
                if (point && dynamic_cast<TFloor*>(point->GetPhysicalDoor())) {
                    uint32_t flags = 0;
                    if (StateBit(s, qhxNativeMcStateDoorBlocked)) flags |= apsBurglary;
                    if (StateBit(s, qhxNativeMcStateDoorFreePass)) flags |= apsFire;
                    // A floor is passed on as closed whatever its open bit says; only the blocked
                    // and free-pass bits matter here.
                    point->UpdateState(apmClosed, flags, sufInquired);
                }
            }
            break;
        case 13: // a radio communicator
            // Both levels are needed: a report with just one of them sets the strength to unknown.
            if (StateFlag(s, qhxNativeMcSourceStateAssignedLevel1) &&
                StateFlag(s, qhxNativeMcSourceStateAssignedLevel2))
                controller->UpdateSignalStrength(static_cast<int32_t>(s.Level1),
                                                 static_cast<int32_t>(s.Level2));
            else
                controller->SetSignalStrength(cssUnknown);
            break;
        case qhxNativeMcSourceReader:
            // Depends on the card flag alone, so a reader's state without a card id changes
            // nothing.
            if (StateFlag(s, qhxNativeMcSourceStateAssignedCardId) && index >= 0 &&
                index < controller->GetReadersCount())
                controller->GetReaders(static_cast<int32_t>(index))->UpdateCardState(StateCardCode(s));
            break;
        default:
            break;
        }
    }
}

} // namespace

// Works on an intake that lasts for this call only: each call makes its own batch, starts as
// resuming and forgets its refused events at the end.
void OnDeviceLog(TDevice* device, const TQhxNativeMcLogRecord* records, int32_t count) {
    TControllerLogIntake intake;
    RunLogIntake(intake, device, records, count);
}

void OnDeviceState(TDevice* device, const TQhxNativeMcSourceState* states, int32_t count) {
    // Tested first, so that an empty report opens no transaction.
    if (!states || count <= 0) return;
    RunInHookTransaction(
        [&] {
            // Must precede the casts below, since dynamic_cast reads the object and the device may
            // be gone by now.
            if (!CheckDeviceAvailability(device)) return;
            if (auto* controller = dynamic_cast<TController*>(device)) {
                UpdateControllerStates(controller, states, count);
            } else if (auto* reader = dynamic_cast<TLocalReader*>(device)) {
                // a desktop enrolment reader reports only the cards at it
                for (int32_t i = 0; i < count; ++i)
                    if (StateFlag(states[i], qhxNativeMcSourceStateAssignedCardId) &&
                        states[i].Source == qhxNativeMcSourceReader && reader->GetReader())
                        reader->GetReader()->UpdateCardState(StateCardCode(states[i]));
            }
        },
        "Get State Exception");
}

// Passes the new state on to elements that can handle one; other objects and null are ignored
// before a transaction is opened.
void OnElementStateChanging(TModelObject* element, int32_t newState) {
    auto* handled = dynamic_cast<THandledElement*>(element);
    if (!handled) return;
    RunInHookTransaction(
        [&] {
            handled->UpdateHardwareState(newState,
                                         dynamic_cast<TLocalReader*>(element) ? sufLoaded : sufLoadingFailed);
        },
        "Loading State Exception");
}

namespace {

TOMRemoteCall* FindStoredCall(TObjectId id) {
    if (id.IsEmpty()) return nullptr;
    auto* call = dynamic_cast<TOMRemoteCall*>(DatabaseClient().GetStorage().FindObject(id));
    // The qualified name asks for the object's life-cycle state, whatever GetState means in the
    // derived class. An object of another type, or one being destroyed, counts as not found.
    return call && call->TOBPersistent::GetState() != osDestruction ? call : nullptr;
}

// Looks the element up by id because a pointer kept since the command was sent might be stale. The
// device itself is dereferenced, so the caller must have checked it.
TModelObject* FindCommandedElement(TDevice* device, TObjectId id) {
    TOBStorage* storage = device->GetStorage();
    auto* element = storage ? dynamic_cast<TModelObject*>(storage->FindObject(id)) : nullptr;
    if (!element || element->TOBPersistent::GetState() == osDestruction) return nullptr;
    // a door that was moved to another controller is no longer this command's
    if (auto* door = dynamic_cast<TPhysicalDoor*>(element); door && door->GetController() != device)
        return nullptr;
    return element;
}

} // namespace

// Closes the stored call first, for any command and even when the device is gone. Only then does a
// shunting command get an event; a null result from the lambda means there is none to publish.
void OnElementCommandFinished(TDevice* device, TObjectId elementId, TPhysicalDoorCommand command,
                              TObjectId callId, bool success, const std::string& failure) {
    THardwareEvent* event = MakeHookEvent(
        [&]() -> THardwareEvent* {
            // the call that carried the command ends with it, a failure with its cause
            if (auto* call = FindStoredCall(callId); call && !call->GetCompleted()) {
                // Set before the state, so the cause is already in place when the call turns to
                // failed.
                if (!success) call->SetMessage(failure);
                call->SetState(success ? rcsCompleted : rcsFailed);
            }
            if (!IsShuntingCommand(command) || !CheckDeviceAvailability(device) || !Messages) return nullptr;
            // the door may have been deleted while its command was on the wire: then no event names it
            TModelObject* element = FindCommandedElement(device, elementId);
            if (!element) {
                Trace("Shunting command of a deleted element " + std::to_string(elementId.Value) +
                          " finished" + (success ? "" : ": " + failure),
                      tlInformation);
                return nullptr;
            }
            // Failure is tested first, so a failed pdcShunt yields the error code and not the
            // Disabled one.
            const int32_t code = !success              ? RemoteControlShuntingErrorCode
                                 : command == pdcShunt ? RemoteControlDisabledCode
                                                       : RemoteControlEnabledCode;
            TEventMessage* message = Messages->GetEventMessageByCode(code);
            if (!message) return nullptr;
            return THardwareEvent::Create("", NowDateTime(), message, device, "", nullptr, nullptr, element);
        },
        "Cannot save shunting inputs event");
    if (!event) return;
    AddToEvents(event);
    // Gives up this function's hold on the event, so it stays the last use of the pointer.
    TOBPersistent::Unget(event);
}

TQhxControllerHooks ControllerHooks(std::function<void(TEventBatch&)> prepareBatch) {
    // Shared so that every copy of the log callback works on the same intake, which lives as long
    // as the last copy. RunLogIntake takes its locks before touching it.
    auto intake = std::make_shared<TControllerLogIntake>();
    intake->PrepareBatch = std::move(prepareBatch);
    return {[intake](TDevice* device, const TQhxNativeMcLogRecord* records, int32_t count) {
                RunLogIntake(*intake, device, records, count);
            },
            OnDeviceState, OnElementStateChanging, OnElementCommandFinished};
}

} // namespace kord
