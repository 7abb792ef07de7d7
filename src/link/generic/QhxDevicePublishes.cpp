// What the native library publishes on its own: log records of a device become the controller driver's
// events and source states its element states. Both run on the manager's thread.
#include "core/hardware/Device.h"
#include "core/hardware/ReaderDevice.h"
#include "core/registry/KordRegistry.h"
#include "link/generic/QhxConnectionManager.h"
#include "rtl/DeviceTypes.h"
#include "rtl/Trace.h"

#include <memory>
#include <stdexcept>

namespace kord {

namespace {

constexpr auto QhxPublishRegistryPeriod = std::chrono::seconds(10);
// The trace text in StatePublish spells out the 500 ms itself, so a change of this value has to be
// made there too.
constexpr int QhxPublishSerialPollMs = 500;

// States are packed eight to a byte, lowest bit first: state 10 is bit 2 of States[1]. The index
// is not checked, so state has to lie within the record's array.
bool QhxPublishHasState(const TQhxNativeMcSourceState& record, int state) {
    return (record.States[state / 8] >> (state % 8) & 1) != 0;
}

} // namespace

// The connection leads to a device number in FConnectionLinks, and that number to the device in
// FDevices. Each obstacle on the way throws its own message. The test for an empty batch comes
// last, so even an empty batch throws while events are disabled.
void TQhxConnectionManager::SaveLog(QhxHandle connection, const TQhxNativeMcLogRecord* records,
                                    int32_t count) {
    AssertOnThread();
    const auto now = FClock();
    // The setting is read on the first call and again once more than ten seconds have passed. A
    // change made 3 s after a read is therefore seen by the first call that comes over 10 s after
    // that read.
    if (!FReceivingEventsReadAt || now - *FReceivingEventsReadAt > QhxPublishRegistryPeriod) {
        FReceivingEventsEnabled = KordRegistry().GetBoolean("ReceivingEventsEnabled", true);
        FReceivingEventsReadAt = now;
    }
    if (!FReceivingEventsEnabled) throw std::runtime_error(SCannotSaveLogDisabled);
    if (connection >= FConnectionLinks.size())
        throw std::runtime_error(SCannotSaveLogInvalidConnection + std::to_string(connection));
    const TConnectionLink link = FConnectionLinks[connection];
    // Device number 0 means that the connection has no device, so slot 0 of FDevices is never used
    // here.
    if (link.Device == 0 || link.Device >= FDevices.size())
        throw std::runtime_error(SCannotSaveLogNotAssociated);
    const auto hook = ControllerHooks().OnDeviceLog;
    if (!hook) throw std::runtime_error(SCannotSaveLogNoHandler);
    TDevice* device = FDevices[link.Device].Device;
    if (!device) throw std::runtime_error(SCannotSaveLogNoDevice);
    if (!records || count <= 0) return;
    hook(device, records, count);
}

void TQhxConnectionManager::StatePublish(QhxHandle handle, const TQhxNativeMcSourceState* states,
                                         int32_t count) {
    AssertOnThread();
    // a connection's handle never names a device's record
    if (handle < FConnectionLinks.size() && FConnectionLinks[handle].Device != 0) return;
    if (handle == 0 || handle >= FDevices.size() || !states || count < 0) return;
    const auto hook = ControllerHooks().OnDeviceState;
    TDevice* device = FDevices[handle].Device;
    if (!hook || !device) return;
    // One disconnected record of the device itself decides for the whole batch: the loss is
    // reported, the other states are dropped and LastAnswer keeps its old time.
    for (int32_t i = 0; i < count; ++i)
        if (states[i].Source == qhxNativeMcSourceDevice &&
            QhxPublishHasState(states[i], qhxNativeMcStateDisconnected)) {
            if (auto lost = Hooks().OnDeviceConnectionState) lost(device, dcsLost);
            return;
        }
    // States from a device that is not in its normal state count as its return, which is announced
    // before the states themselves are passed on.
    if (device->GetInquiredState() != isNormal) {
        if (auto restored = Hooks().OnDeviceConnectionState) restored(device, dcsRestored);
        // the hook may have changed the tables: look the record up again
        if (handle >= FDevices.size() || FDevices[handle].Device != device) return;
        TQhxDeviceRecord& record = FDevices[handle];
        // The previous poll job is closed before its handle is overwritten, since the record has
        // room for only one.
        CloseJob(record.PollJob);
        if (record.ComNumber > 0) {
            const QhxHandle command = CurrentCommand(record);
            const QhxHandle task = QhxApiAbrinMcTaskPollEx_Create(command, QhxPublishSerialPollMs);
            TraceDebug("QhxConnectionManager", 1,
                       "QhxApiAbrinMcTaskPollEx_Create(" + std::to_string(command) + ", 500 ms) returns " +
                           std::to_string(task));
            // the library frees a finished job's handle for reuse: forget it then
            auto job = std::make_shared<QhxHandle>(0);
            *job = MakeJob(task, [this, device, job](bool) {
                // The record is looked up by device because the tables may have changed by the
                // time the job ends. Comparing handles keeps a late callback from clearing the
                // handle of a newer job.
                if (TQhxDeviceRecord* polled = RecordOf(device); polled && polled->PollJob == *job)
                    polled->PollJob = 0;
            });
            record.PollJob = *job;
        }
        if (!IsDeviceTypeE1(static_cast<uint32_t>(device->GetTypeCode())))
            RequestDeviceTypeAndVersionInternal(device);
        if (handle >= FDevices.size() || FDevices[handle].Device != device) return;
    }
    hook(device, states, count);
    // The state hook may also have removed or replaced the record, so the time is stamped only if
    // the slot still belongs to this device.
    if (handle < FDevices.size() && FDevices[handle].Device == device) FDevices[handle].LastAnswer = FClock();
}

} // namespace kord
