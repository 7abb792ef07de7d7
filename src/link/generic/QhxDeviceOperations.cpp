// The connection manager's operations on one device: memory writes and reads, factory settings and
// reboot. Each public call copies what it needs and queues the work; on the manager's thread the work
// first checks that the device still owns its native record (it may have been re-activated or removed
// in between) and drops the operation silently otherwise.
#include "core/database/OBClient.h"
#include "core/events/FailedController.h"
#include "core/hardware/Controller.h"
#include "core/hardware/ControllerGroup.h"
#include "core/hardware/Device.h"
#include "core/hardware/Elevator.h"
#include "core/hardware/Input.h"
#include "core/hardware/PhysicalAccessPoint.h"
#include "core/hardware/PhysicalDoor.h"
#include "core/hardware/Reader.h"
#include "core/hardware/ReaderDevice.h"
#include "core/model/Comment.h"
#include "core/personnel/AccessGroup.h"
#include "core/personnel/Card.h"
#include "core/registry/KordRegistry.h"
#include "link/access/DeviceFileName.h"
#include "link/access/PacketCard.h"
#include "link/generic/DeviceDriverData.h"
#include "link/generic/QhxConnectionManager.h"
#include "link/generic/QhxMasterFunctions.h"
#include "link/generic/QhxNativeTrace.h"
#include "rtl/DeviceTypes.h"
#include "rtl/MiscServs.h"
#include "rtl/Trace.h"
#include "rtl/UndoOnFailure.h"
#include "rtl/WindowNotifier.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <stdexcept>
#include <utility>

namespace kord {

namespace {

// The subsystem name under which this file's debug traces appear.
constexpr std::string_view QhxOpsSubsystem = "QhxConnectionManager";
// This and the next value are the state argument of the memory write tasks. A controller in a
// group behind a mtCorra or mtZorvan master gets the second one, the other devices the first.
constexpr int32_t QhxOpsStateDeviceOffline = 14;
constexpr int32_t QhxOpsStateDeviceSlave = 16;

void QhxOpsTrace(const std::string& text) {
    TraceDebug(QhxOpsSubsystem, 1, text);
}

// Answers 0 for a null device and for one whose driver data is absent or of another kind, so
// callers need no test of their own before asking.
QhxHandle QhxOpsHandleOf(const TDevice* device) {
    const auto* data =
        device ? dynamic_cast<TDeviceDriverSpecific*>(device->GetDriverSpecificInfo()) : nullptr;
    return data ? data->GetNativeHandle() : 0;
}

// 0 from a creating call is traced with the library's reason; the handle is answered as it is.
QhxHandle QhxOpsChecked(const std::string& call, QhxHandle handle) {
    if (handle == 0) {
        std::string text(1024, '\0');
        // The length is passed in as the room in the buffer and comes back as the length of the
        // message.
        auto length = static_cast<int32_t>(text.size());
        QhxApiGetLastErrorMessage(text.data(), &length);
        // The returned length counts the closing zero, which the string must not contain: 21 gives
        // 20 characters. A length of 0 or less gives an empty text, and the minimum keeps a length
        // beyond the buffer from growing the string.
        text.resize(length > 0 ? std::min<std::size_t>(static_cast<std::size_t>(length - 1), text.size())
                               : 0);
        Trace(call + " failed: " + text, tlError);
    }
    return handle;
}

// A handle the library made, traced.
QhxHandle QhxOpsCreated(const std::string& call, QhxHandle handle) {
    // The result is traced before it is checked, so the debug trace also shows calls that answered
    // 0, followed by the error with the library's reason.
    QhxOpsTrace(call + " returns " + std::to_string(handle));
    return QhxOpsChecked(call, handle);
}

// The intervals of one time zone, closed with their holder.
class TQhxOpsTimeZoneIntervals : public TObject {
public:
    // Takes over the handle: from here on the destructor is what closes it, and the creator must
    // not.
    explicit TQhxOpsTimeZoneIntervals(QhxHandle handle) : Handle(handle) {}
    ~TQhxOpsTimeZoneIntervals() override { QcxApiTimeZoneDatabase_Close(Handle); }
    // A copy would close the same handle a second time, so holders are shared by pointer instead.
    TQhxOpsTimeZoneIntervals(const TQhxOpsTimeZoneIntervals&) = delete;
    TQhxOpsTimeZoneIntervals& operator=(const TQhxOpsTimeZoneIntervals&) = delete;
    const QhxHandle Handle;
};

// A secret's bytes are overwritten before their memory goes back.
void QhxOpsWipe(void* data, std::size_t size) {
    // The writes go through a volatile pointer. Without it the compiler may leave them out,
    // because nothing reads the memory before it is freed.
    auto* bytes = static_cast<volatile uint8_t*>(data);
    for (std::size_t i = 0; i < size; ++i)
        bytes[i] = 0;
}

// Days since 1899-12-30 and the library's milliseconds since 1970, both ways.
constexpr double QhxOpsUnixEpochDays = 25569.0;
// 24 hours of 3600000 ms each.
constexpr double QhxOpsMsPerDay = 86400000.0;

// Builds a record that asks for exactly one state of one source. States is a bit field with eight
// states to a byte: state 14 sets bit 6 of byte 1, which is 0x40, and state 16 sets bit 0 of byte
// 2. AssignedValues marks the states as the part of the record that is filled in; the rest stays
// zero.
TQhxNativeMcSourceState QhxOpsStateRecord(uint8_t source, uint32_t id, int state) {
    TQhxNativeMcSourceState record{};
    record.AssignedValues = 1u << qhxNativeMcSourceStateAssignedStates;
    record.Source = source;
    record.SourceId = id;
    record.States[state / 8] = static_cast<uint8_t>(1u << (state % 8));
    return record;
}

// The state an element command stands for.
int QhxOpsCommandState(TPhysicalDoorCommand command) {
    // Several commands share a state, as the direction is not part of it: letting in and letting
    // out both open. The direction is expressed by the access points that get the record, chosen
    // by the two functions below.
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
    // Reached only by a value outside the listed commands.
    return qhxNativeMcStateNormal;
}

// Which sides of a door a command reaches: the entrance unless it is for the exit alone, and back.
bool QhxOpsReachesEntrance(TPhysicalDoorCommand command) {
    // pdcLetIn reaches the entrance alone, pdcLetOut the exit alone, and a command without a
    // direction such as pdcBlock passes both tests and reaches both sides.
    return command != pdcLetOut && command != pdcFreePassOut;
}
bool QhxOpsReachesExit(TPhysicalDoorCommand command) {
    return command != pdcLetIn && command != pdcFreePassIn;
}

// Readers are numbered from 0 in their controller, inputs from 1.
uint32_t QhxOpsReaderIndex(const TController* controller, const TPhysicalAccessPoint* point) {
    // The position among the controller's readers is the number sent. The loop does not start for
    // a point without a reader; that case and a reader not found in the controller answer 0.
    const TReader* reader = point ? point->GetReader() : nullptr;
    for (int32_t i = 0; reader && i < controller->GetReadersCount(); ++i)
        if (controller->GetReaders(i) == reader) return static_cast<uint32_t>(i);
    return 0;
}

} // namespace

QhxHandle TQhxConnectionManager::CurrentCommand(const TQhxDeviceRecord& record) const {
    // A record has several slots, and CurrentSlot names the one in use. The handle is looked up
    // anew for each operation, because a stored copy would be outdated once the slot changes.
    return record.Slots[static_cast<std::size_t>(record.CurrentSlot)].CommandProtocol;
}

QhxHandle TQhxConnectionManager::ServiceCommand(TDevice* device) {
    // Two lookups are needed: the device's own record names its service device, and the record of
    // that one holds the connection. If either is gone the answer is 0, which callers treat as a
    // master that cannot be reached. For a device that is its own service device the result equals
    // CurrentCommand.
    const TQhxDeviceRecord* own = RecordOf(device);
    TDevice* service = own ? own->Service : nullptr;
    const TQhxDeviceRecord* record = service ? RecordOf(service) : nullptr;
    return record ? CurrentCommand(*record) : 0;
}

QhxHandle TQhxConnectionManager::TransitWhenNeeded(TDevice* device, const TQhxDeviceRecord& record,
                                                   QhxHandle task) {
    // Three cases pass the task through untouched: a failed creation, so that 0 stays 0 for the
    // caller's check; a master other than mtIlvan; and a device that is served directly. Otherwise
    // the task is wrapped into one that the master carries to the device, and the caller must go
    // on with the returned handle.
    if (task == 0 || record.MasterType != mtIlvan || record.Service == device) return task;
    const QhxHandle master = ServiceCommand(device);
    const QhxHandle slaveConnection = GetSlaveConnection(device);
    return QhxOpsCreated("QhxApiIlvanMcTaskTransitJob_Create(" + std::to_string(master) + ", " +
                             std::to_string(slaveConnection) + ", " + std::to_string(task) + ")",
                         QhxApiIlvanMcTaskTransitJob_Create(master, slaveConnection, task));
}

// The parameter types are taken from the function pointer alone. std::type_identity_t keeps the
// arguments out of the deduction, so a plain int or a handle is converted to the type the library
// function declares instead of causing a conflict. The function's name for the error trace is
// looked up by its pointer.
template <class... P>
QhxHandle TQhxConnectionManager::MasterCreated(QhxHandle (*function)(P...),
                                               std::type_identity_t<P>... arguments) {
    return QhxOpsChecked(FFunctionNames.Find(QhxAnyFunction(function)),
                         QhxMasterCall(FFunctionNames, function, arguments...));
}

// Turns a task into a running job. The handler may be empty, and then the outcome is not reported.
// If the task is 0 or the job cannot be made, the handler runs with false inside this very call,
// before the caller has the return value, so callers must have their state in order before they
// call.
QhxHandle TQhxConnectionManager::MakeJob(QhxHandle task, TJobHandler handler) {
    if (task == 0) {
        // nothing can run: the caller hears of the failure at once
        if (handler) handler(false);
        return 0;
    }
    const QhxHandle job =
        QhxOpsCreated("QhxApiMcJob_Create(" + std::to_string(task) + ")", QhxApiMcJob_Create(task));
    if (job == 0) {
        if (handler) handler(false);
        return 0;
    }
    // A job without a handler is not registered, but its handle is still returned so that it can
    // be closed.
    if (handler) AddJob(job, std::move(handler));
    return job;
}

// The entry in FJobs is cleared before the handle is closed. The handle is taken by reference and
// set to 0, so a second call with the same variable does nothing.
void TQhxConnectionManager::CloseJob(QhxHandle& job) {
    if (job == 0) return;
    if (job < FJobs.size()) FJobs[job] = nullptr;
    QhxApiMcHandle_Close(job);
    job = 0;
}

// ---- memory write ----

void TQhxConnectionManager::UploadMemory(TDevice* device, const uint8_t* data, const uint8_t* mask,
                                         uint32_t size, uint32_t sectorSize, int32_t retries,
                                         std::function<void(TDevice*, bool)> onFinished) {
    // The simple form makes one block that starts at address 0 and covers the whole size. Callers
    // with several blocks, card records or an OnJobFinished handler build the parameter themselves
    // and use UploadMemoryEx.
    auto parameter = std::make_shared<TECMUploadMemoryParameter>(device, retries);
    parameter->AddBlock(data, mask, 0, size, sectorSize);
    parameter->OnFinished = std::move(onFinished);
    UploadMemoryEx(std::move(parameter));
}

void TQhxConnectionManager::UploadMemoryEx(std::shared_ptr<TECMUploadMemoryParameter> parameter) {
    CallAsync("UploadMemoryInternal",
              [this, parameter = std::move(parameter)] { UploadMemoryInternal(parameter); });
}

void TQhxConnectionManager::UploadMemoryInternal(
    const std::shared_ptr<TECMUploadMemoryParameter>& parameter) {
    TDevice* device = parameter->GetDevice();
    // The state of a write lives in the device's record: CurrentUpload is the write in progress,
    // UploadJob its job or the pause before a retry, and PendingUploads the writes that wait.
    // CurrentUpload has to be released on every end, or the waiting writes would never start.
    TQhxDeviceRecord* record = RecordOf(device);
    if (!record) return;
    // A retry comes back with the parameter that is already current, so it passes this test and is
    // not queued behind itself.
    if (record->CurrentUpload && record->CurrentUpload != parameter) {
        // One write at a time: a single card queued behind a full load waits for it, and both report.
        record->PendingUploads.push_back(parameter);
        return;
    }
    CloseJob(record->UploadJob);
    record->CurrentUpload = parameter;
    TDevice* service = device->GetServiceDevice();
    if (auto* controller = dynamic_cast<TController*>(device);
        controller && controller->GetMode() > cmLoading)
        if (service) GetState(QhxOpsHandleOf(service), 0);
    // The blocks can be empty although UploadMemory adds one, because a block without a masked
    // byte is not kept.
    if (parameter->GetBlocks().empty()) {
        // A mask of zeros everywhere leaves nothing to write: done, and nothing was sent.
        UploadMemoryEnded(parameter, true);
        SetDeviceStateTask(device, true);
        return;
    }
    const QhxHandle handle = QhxOpsHandleOf(device);
    QhxHandle task = 0;
    // There are two ways to write. A device served directly or through an mtIlvan master gets a
    // task on its own command handle, made from the first block. Behind an mtCorra or mtZorvan
    // master the service device's command is used, and each block is appended to one task.
    if (service == device || record->MasterType == mtIlvan) {
        const TECMMemoryBlock& block = parameter->GetBlocks().front();
        const QhxHandle command = CurrentCommand(*record);
        // Empty data or an empty mask is passed as null. The last argument tells the library
        // whether the device is served directly. Such a task is then put under the lock of the
        // device's own handle, while one behind an mtIlvan master is wrapped for transit.
        task = QhxOpsCreated("QhxApiAbrinMcTaskEepromSetFull_Create(" + std::to_string(command) + ", " +
                                 std::to_string(block.Address) + ", " + std::to_string(block.Size) + ")",
                             QhxApiAbrinMcTaskEepromSetFull_Create(
                                 command, block.Data.empty() ? nullptr : block.Data.data(),
                                 block.Mask.empty() ? nullptr : block.Mask.data(), block.Size,
                                 block.SectorSize, QhxOpsStateDeviceOffline, service == device));
        // a task the library refused fails the upload below like a failed write
        if (task != 0 && (service == device || record->MasterType != mtIlvan))
            task = QhxOpsCreated("QhxApiMcTaskInstanceLock_Create(" + std::to_string(task) + ")",
                                 QhxApiMcTaskInstanceLock_Create(task, handle));
        else if (task != 0)
            task = TransitWhenNeeded(device, *record, task);
        const auto deviceType = static_cast<uint32_t>(device->GetTypeCode());
        // Card records are sent along only to devices that work as such a master. A task that has
        // already failed is not extended, so it reaches MakeJob as 0.
        if (task != 0 && !parameter->ApbCards.empty() &&
            (IsDeviceTypeSrdMaster(deviceType) || IsDeviceTypeApbMaster(deviceType))) {
            // A card record has 44 bytes, so 4400 bytes are 100 cards.
            const QhxHandle cards = QhxOpsCreated("QhxApiAbrinMcTaskCardExSynchronize_Create",
                                                  QhxApiAbrinMcTaskCardExSynchronize_Create(
                                                      command, parameter->ApbCards.data(),
                                                      static_cast<int32_t>(parameter->ApbCards.size() / 44)));
            const QhxHandle tasks[] = {task, cards};
            // The block stops at the first failure, so the cards are not synchronized after a
            // failed memory write. If the card task cannot be made, the whole upload counts as
            // failed rather than as written without its cards.
            task = cards == 0
                       ? 0
                       : QhxOpsCreated("QhxApiMcTaskBlock_Create(2 tasks, qhxMcTaskExecuteUntilFailed)",
                                       QhxApiMcTaskBlock_Create(tasks, 2, qhxMcTaskExecuteUntilFailed));
        }
    } else if (record->MasterType == mtCorra || record->MasterType == mtZorvan) {
        const QhxHandle serviceCommand = ServiceCommand(device);
        if (serviceCommand == 0) {
            // the master cannot be reached: the write fails rather than hold back those queued behind it
            parameter->FailureReason = GetFailureReason(device) + ": its master cannot be reached";
            UploadMemoryEnded(parameter, false);
            return;
        }
        // The two master types offer the same operations under different library functions. The
        // table picks the right set, so the code below is the same for both.
        const TQhxMasterFunctions& functions = QhxMasterFunctions(record->MasterType);
        auto* controller = dynamic_cast<TController*>(device);
        const int32_t state =
            controller && controller->GetParentGroup() ? QhxOpsStateDeviceSlave : QhxOpsStateDeviceOffline;
        // The task is created empty and each block is appended to it, so that all blocks succeed
        // or fail as one job. With a task of 0 the loop does not run, and MakeJob below reports
        // the failure.
        task = MasterCreated(functions.MemoryWriteCreate, serviceCommand, GetSlaveConnection(device), state);
        for (std::size_t i = 0; task != 0 && i < parameter->GetBlocks().size(); ++i) {
            const TECMMemoryBlock& block = parameter->GetBlocks()[i];
            QhxMasterCall(FFunctionNames, functions.MemoryWriteAppend, task, block.Address,
                          block.Data.empty() ? nullptr : block.Data.data(),
                          block.Mask.empty() ? nullptr : block.Mask.data(), block.Size, block.SectorSize);
        }
        if (task != 0 && FCallBlock) {
            // part of the caller's block: the block's result is the upload's
            AddTaskToBlock(task);
            // No job is made on this path, so nothing would release the upload later. It is
            // released here, the handlers of the parameter are not called, and the next waiting
            // write may start.
            record->CurrentUpload.reset();
            SetDeviceStateTask(device, true);
            StartNextUpload(device);
            return;
        }
        // The lock is that of the service device, the same one GetEEPROMInternal takes, so writes
        // and reads through one master share it.
        if (task != 0)
            task = QhxOpsCreated("QhxApiMcTaskInstanceLock_Create(" + std::to_string(task) + ")",
                                 QhxApiMcTaskInstanceLock_Create(task, QhxOpsHandleOf(service)));
    } else {
        parameter->FailureReason = GetFailureReason(device) + ": no master that writes its memory reaches it";
        UploadMemoryEnded(parameter, false);
        return;
    }
    // Cleared before MakeJob and not after it: a handler that runs at once may store the job of
    // the retry pause in this field, and clearing it afterwards would lose that job.
    record->UploadJob = 0;
    // without a task the handler has run already (and may have started the pause before a retry)
    const QhxHandle job =
        MakeJob(task, [this, parameter](bool success) { UploadMemoryJobFinished(parameter, success); });
    // The record is looked up again because the handler may have run already. The job is noted
    // only if this parameter is still the current write; otherwise the field belongs to a later
    // one.
    if (TQhxDeviceRecord* uploading = RecordOf(device);
        job != 0 && uploading && uploading->CurrentUpload == parameter)
        uploading->UploadJob = job;
    SetDeviceStateTask(device, true);
}

void TQhxConnectionManager::UploadMemoryJobFinished(
    const std::shared_ptr<TECMUploadMemoryParameter>& parameter, bool success) {
    TDevice* device = parameter->GetDevice();
    TQhxDeviceRecord* record = RecordOf(device);
    // A result that arrives after the device was removed, or after another write took over,
    // changes nothing.
    if (!record || record->CurrentUpload != parameter) return;
    parameter->SetSuccess(success);
    // Retries counts attempts, the first one included. With 3, two failures lower it to 2 and 1
    // and each is followed by another attempt; the third lowers it to 0 and ends the upload. With
    // 1 there is a single attempt.
    parameter->SetRetries(parameter->GetRetries() - 1);
    record->UploadJob = 0;
    if (!success) {
        parameter->FailureReason = GetFailureReason(device);
        Trace(parameter->FailureReason + (parameter->GetRetries() > 0 ? "; the write is tried again" : ""),
              tlError);
    }
    if (!success && parameter->GetRetries() > 0) {
        // The pause is a job of its own, so the manager's thread is free to serve other devices
        // meanwhile. CurrentUpload stays set during the pause, which keeps the waiting writes
        // behind this one.
        const QhxHandle delay =
            QhxOpsCreated("QhxApiMcTaskDelay_Create(" + std::to_string(FSettings.UploadRetryDelayMs) + ")",
                          QhxApiMcTaskDelay_Create(static_cast<uint32_t>(FSettings.UploadRetryDelayMs)));
        record->UploadJob = MakeJob(delay, [this, parameter](bool) {
            TQhxDeviceRecord* waiting = RecordOf(parameter->GetDevice());
            // During the pause the device may have been removed or the write replaced; then the
            // retry is dropped.
            if (!waiting || waiting->CurrentUpload != parameter) return;
            waiting->UploadJob = 0;
            UploadMemoryInternal(parameter);
        });
        return;
    }
    UploadMemoryEnded(parameter, success);
}

// Common end of a write, whether it was sent, refused or had nothing to send. The order matters:
// first the record is released, then the handlers run, and the next write starts last. A handler
// thus finds the device without a current write.
void TQhxConnectionManager::UploadMemoryEnded(const std::shared_ptr<TECMUploadMemoryParameter>& parameter,
                                              bool success) {
    TDevice* device = parameter->GetDevice();
    parameter->SetSuccess(success);
    if (TQhxDeviceRecord* record = RecordOf(device); record && record->CurrentUpload == parameter) {
        record->CurrentUpload.reset();
        record->UploadJob = 0;
    }
    {
        // the handlers ask GetFailureReason: the write's own reason, whichever job ran last
        const std::string previous = std::exchange(FEndingFailure, success ? "" : parameter->FailureReason);
        // Restoring in a destructor also covers a handler that throws. The earlier text is kept
        // because one ending can happen inside another.
        struct TRestore {
            std::string& Slot;
            std::string Previous;
            ~TRestore() { Slot = std::move(Previous); }
        } restore{FEndingFailure, previous};
        // Either handler may be empty. OnFinished gets just the device, OnJobFinished the whole
        // parameter with its blocks; both hear the same result.
        if (parameter->OnFinished) parameter->OnFinished(device, success);
        if (parameter->OnJobFinished) parameter->OnJobFinished(*parameter, success);
    }
    // Called after the scope above is closed. The next write can fail at once and come back
    // through UploadMemoryEnded, which then sets a reason of its own.
    StartNextUpload(device);
}

void TQhxConnectionManager::StartNextUpload(TDevice* device) {
    TQhxDeviceRecord* record = RecordOf(device);
    // Nothing starts while a write is current, for instance one that a handler has just begun. Its
    // end calls this method again, so the queue is not forgotten.
    if (!record || record->CurrentUpload || record->PendingUploads.empty()) return;
    // The oldest write goes first. It is taken out of the queue before it starts, because a write
    // that ends at once leads back here and must not find itself still waiting.
    std::shared_ptr<TECMUploadMemoryParameter> next = std::move(record->PendingUploads.front());
    record->PendingUploads.pop_front();
    UploadMemoryInternal(next);
}

// ---- memory read ----

void TQhxConnectionManager::GetEEPROM(TDevice* device, uint32_t size, uint32_t sectorSize,
                                      std::function<void(TECMUploadMemoryParameter&, bool)> onRead) {
    // A read uses the same parameter type as a write. The block has neither data nor mask, only
    // its range, and the bytes are filled in by GetEEPROMJobFinished. The caller gets them through
    // OnJobFinished.
    auto parameter = std::make_shared<TECMUploadMemoryParameter>(device, 1);
    parameter->AddBlock(nullptr, nullptr, 0, size, sectorSize);
    parameter->OnJobFinished = std::move(onRead);
    GetEEPROMEx(std::move(parameter));
}

void TQhxConnectionManager::GetEEPROMEx(std::shared_ptr<TECMUploadMemoryParameter> parameter) {
    // the controllers of that type are read table by table, never as memory
    if (parameter->GetDevice()->GetTypeCode() == 10) return;
    CallAsync("GetEEPROMInternal",
              [this, parameter = std::move(parameter)] { GetEEPROMInternal(parameter); });
}

void TQhxConnectionManager::GetEEPROMInternal(const std::shared_ptr<TECMUploadMemoryParameter>& parameter) {
    TDevice* device = parameter->GetDevice();
    TQhxDeviceRecord* record = RecordOf(device);
    const QhxHandle serviceCommand = record ? ServiceCommand(device) : 0;
    if (serviceCommand == 0) return;
    const TMasterType master = record->MasterType;
    const TQhxMasterFunctions& functions = QhxMasterFunctions(master);
    // The result starts as success, and each failed block turns it to false. It is not set back to
    // true, so one failed block makes the whole read a failure.
    parameter->SetSuccess(true);
    auto& blocks = parameter->GetBlocks();
    for (std::size_t i = 0; i < blocks.size(); ++i) {
        TECMMemoryBlock& block = blocks[i];
        QhxHandle task = 0;
        if (master == mtIlvan) {
            task = QhxOpsCreated("QhxApiAbrinMcTaskEepromGetEx_Create(" + std::to_string(block.Address) +
                                     ", " + std::to_string(block.Size) + ")",
                                 QhxApiAbrinMcTaskEepromGetEx_Create(CurrentCommand(*record), block.Address,
                                                                     block.Size, block.SectorSize));
            // The reading task itself is remembered before it is wrapped. The bytes are fetched
            // from this handle later; the transit task or the lock around it only gets it carried
            // out.
            block.ReadTask = task;
            task = TransitWhenNeeded(device, *record, task);
        } else {
            task = MasterCreated(functions.MemoryReadCreate, serviceCommand, GetSlaveConnection(device),
                                 block.Address, block.Size, block.SectorSize);
            block.ReadTask = task;
            // under the lock a memory write takes: a read queued before a write sees none of it
            TDevice* service = device->GetServiceDevice();
            if (task != 0)
                task = QhxOpsCreated(
                    "QhxApiMcTaskInstanceLock_Create(" + std::to_string(task) + ")",
                    QhxApiMcTaskInstanceLock_Create(task, QhxOpsHandleOf(service ? service : device)));
        }
        // a block whose task could not be made reads as erased memory
        if (block.ReadTask == 0) block.ReadTask = static_cast<QhxHandle>(-1);
        // Each block has a job of its own, and the index tells the shared handler which block has
        // ended.
        MakeJob(task, [this, parameter, i](bool success) { GetEEPROMJobFinished(parameter, i, success); });
    }
}

void TQhxConnectionManager::GetEEPROMJobFinished(const std::shared_ptr<TECMUploadMemoryParameter>& parameter,
                                                 std::size_t index, bool success) {
    auto& blocks = parameter->GetBlocks();
    TECMMemoryBlock& block = blocks[index];
    // 0 marks a block that is already finished, which makes a second report for it harmless.
    if (block.ReadTask == 0) return;
    TDevice* device = parameter->GetDevice();
    const TQhxDeviceRecord* record = RecordOf(device);
    // The buffer gets its full size before the library writes into it. The bytes are 0xFF from the
    // start, so a block that could not be read still has the expected length.
    block.Data.assign(block.Size, 0xFF);
    // The handle -1 stands for a task that could not be made, so there is no result to fetch from
    // it.
    if (success && record && block.ReadTask != static_cast<QhxHandle>(-1)) {
        const TQhxMasterFunctions& functions = QhxMasterFunctions(record->MasterType);
        if (!QhxMasterCall(FFunctionNames, functions.MemoryReadResult, block.ReadTask, block.Data.data(),
                           block.Size)) {
            // The buffer is filled again, because a failed fetch may have left part of it
            // overwritten.
            block.Data.assign(block.Size, 0xFF);
            success = false;
        }
    }
    block.ReadTask = 0;
    if (!success) parameter->SetSuccess(false);
    // The jobs of several blocks end one after the other. While another block still has a task,
    // the dump and the handler wait for it.
    for (const TECMMemoryBlock& other : blocks)
        if (other.ReadTask != 0) return;
    // The dump is also written for a read that failed in part; the blocks that failed then show as
    // 0xFF. It needs the record, since the file name is made from the device.
    if (RecordOf(device)) SaveMemoryDump(*parameter);
    if (parameter->OnJobFinished) parameter->OnJobFinished(*parameter, parameter->GetSuccess());
}

// ---- firmware ----

void TQhxConnectionManager::UpdateFirmware(TDevice* device, std::vector<uint8_t> image) {
    // The image is moved into the queued work, which owns it until the update has been set up, so
    // the caller may drop its copy at once.
    CallAsync("UpdateFirmwareInternal",
              [this, device, image = std::move(image)] { UpdateFirmwareInternal(device, image); });
}

void TQhxConnectionManager::UpdateFirmwareInternal(TDevice* device, const std::vector<uint8_t>& image) {
    TQhxDeviceRecord* record = RecordOf(device);
    if (!record || ServiceCommand(device) == 0) return;
    const QhxHandle command = CurrentCommand(*record);
    const auto length = static_cast<uint32_t>(image.size());
    // small images are dumped at every level of tracing, larger ones only at the highest
    QhxTraceBuffer(image.data(), image.size(), false, image.size() <= 256 ? 1 : 3);
    QhxHandle task = 0;
    // A type-10 controller has an update function of its own and runs it under the lock of its
    // handle. The other devices share one function, with settings that depend on whether the
    // device is served directly, and may need the transit through their master.
    if (device->GetTypeCode() == 10) {
        task = QhxApiCorraMcTaskFirmwareUpdate_Create(command, image.data(), length, 512);
        if (task != 0) task = QhxApiMcTaskInstanceLock_Create(task, QhxOpsHandleOf(device));
    } else {
        const bool service = device->GetServiceDevice() == device;
        task = QhxApiAbrinMcTaskFirmwareUpdate_Create(command, image.data(), length, service ? 512 : 64,
                                                      service ? qhxAbrinMcFirmwareUpdateLogObtainInitially
                                                              : qhxAbrinMcFirmwareUpdateLogIgnore,
                                                      qhxAbrinMcFirmwareUpdateLogSkipBlocking);
        task = TransitWhenNeeded(device, *record, task);
    }
    QhxOpsTrace("FirmwareUpdate(" + device->GetName() + ", " + std::to_string(length) + " bytes) returns " +
                std::to_string(task));
    // An update that cannot be started is reported to the hook here, together with the library's
    // text. A job that fails later reports false with an empty text, so the hook must cope with
    // both.
    if (task == 0) {
        std::string text(1024, '\0');
        auto size = static_cast<int32_t>(text.size());
        QhxApiGetLastErrorMessage(text.data(), &size);
        text.resize(size > 0 ? std::min<std::size_t>(static_cast<std::size_t>(size - 1), text.size()) : 0);
        if (auto hook = Hooks().OnFirmwareUpdated) hook(device, false, text);
        return;
    }
    MakeJob(task, [this, device](bool success) {
        // The device pointer is used only to find the record. Without a record the device may be
        // gone, and the hook must not get it.
        if (!RecordOf(device)) return;
        if (auto hook = Hooks().OnFirmwareUpdated) hook(device, success, std::string());
    });
}

// ---- temporary cards ----

std::vector<uint8_t> TQhxConnectionManager::MakeTemporaryCardRecords(TDevice* device,
                                                                     const std::vector<TCard*>& cards,
                                                                     bool groupEntries) {
    auto* controller = dynamic_cast<TController*>(device);
    // groups is above 0 only if both the controller and its list of groups exist. The code below
    // relies on that when it uses them without another test.
    const int32_t groups = controller && controller->GetGroups() ? controller->GetGroups()->GetCount() : 0;
    const bool corra = groupEntries;
    // Group 0 is described in the fixed part of the record, and each further group adds one entry
    // behind it: three groups give the fixed size plus two entries. With no group or one the
    // record has just the fixed size.
    const std::size_t size =
        QhxTemporaryCardSize +
        (corra ? QhxTemporaryCardGroupEntrySize * static_cast<std::size_t>(std::max(groups - 1, 0)) : 0);
    // All records lie one after the other with equal size and start as zeros, so bytes that are
    // not set below, such as 19 to 23, are sent as 0.
    std::vector<uint8_t> records(size * cards.size(), 0);
    for (std::size_t i = 0; i < cards.size(); ++i) {
        TCard* card = cards[i];
        // Bytes 0 to 4 hold the card code, 5 to 7 the PIN, 8 to 15 the end of validity, 16 the
        // index of the access group, 17 and 18 the flags, 24 to 31 the start of validity and 32 to
        // 35 the two pass counts.
        uint8_t* r = records.data() + i * size;
        HexToByteArray(card->GetCardCodeForReaderType(rt42Bit), std::span(r, 5), 4);
        if (card->HasPIN()) {
            std::string pin = card->GetPIN();
            {
                // If the conversion throws, the undo wipes the plain PIN; the call after the inner
                // block does so when it succeeds. Both are needed, since the string's memory would
                // otherwise be freed with the digits still in it.
                TUndoOnFailure undoOnFailure([&] { QhxOpsWipe(pin.data(), pin.size()); });
                HexToByteArray(pin, std::span(r + 5, 3), 2);
            }
            QhxOpsWipe(pin.data(), pin.size());
        } else {
            // A card without a PIN is marked by three bytes of 0xFF. Leaving the zeros would look
            // like a PIN of zeros.
            std::fill_n(r + 5, 3, uint8_t{0xFF});
        }
        TAccessGroup* access = nullptr;
        double start = 0, end = 0;
        GetCardActivationParameters(card, access, start, end);
        // Copied byte by byte because the field need not be aligned for a double: the records are
        // packed and their size need not be a multiple of 8.
        std::memcpy(r + 8, &end, 8);
        r[16] = static_cast<uint8_t>(GetLoadedElementIndex(access, controller, 0));
        FillCardFlags(card, r[17], r[18]);
        std::memcpy(r + 24, &start, 8);
        // Both counts keep 0xFFFF for a card without an access group.
        uint16_t passA = 0xFFFF, passB = 0xFFFF;
        // With group entries the pass counts belong to groups, and the fixed part holds those of
        // group 0. Without them the counts are those of the whole controller, and the flag for a
        // room's owner is set as well.
        if (corra) {
            if (access && groups > 0)
                access->GetPassCountsForGroup(controller->GetGroups()->GetGroup(0), passA, passB);
            for (int32_t g = 1; g < groups; ++g) {
                // Group g has its entry at position g - 1, as group 0 has none. An entry holds the
                // index of the access group in its first byte, then the two pass counts of two
                // bytes each.
                uint8_t* entry = r + QhxTemporaryCardSize +
                                 QhxTemporaryCardGroupEntrySize * static_cast<std::size_t>(g - 1);
                uint16_t groupA = 0xFFFF, groupB = 0xFFFF;
                if (access)
                    access->GetPassCountsForGroup(controller->GetGroups()->GetGroup(g), groupA, groupB);
                entry[0] = static_cast<uint8_t>(GetLoadedElementIndex(access, controller, g));
                std::memcpy(entry + 1, &groupA, 2);
                std::memcpy(entry + 3, &groupB, 2);
            }
        } else {
            if (access && controller) access->GetPassCountsForController(controller, passA, passB);
            if (controller) SetRoomOwnerFlag(controller, card, r[18]);
        }
        std::memcpy(r + 32, &passA, 2);
        std::memcpy(r + 34, &passB, 2);
    }
    return records;
}

TJobHandler TQhxConnectionManager::TemporaryCardsFinished(TDevice* device,
                                                          const TTemporaryCardHandler& handler,
                                                          std::vector<TCard*> done) {
    // Without a handler an empty job handler is returned, so MakeJob registers nothing for the
    // job.
    if (!handler) return {};
    return [this, device, handler, done = std::move(done)](bool success) {
        // every card is reported, also for a device deactivated meanwhile: its caller counts on it
        if (!RecordOf(device)) success = false;
        // The kind is worked out while the job is finishing, as FFinishingJobError belongs to the
        // job that ends now. A device that did not answer gives ccftTimeout, another failure
        // ccftFail, a success ccftNone.
        const TCallFailType kind =
            success ? ccftNone : (FFinishingJobError == QhxDeviceDoesNotAnswer ? ccftTimeout : ccftFail);
        for (TCard* card : done)
            handler(device, card, success, kind);
    };
}

namespace {

// Cards whose operation could not even start still report, once each.
void TemporaryCardsNotStarted(TDevice* device, const std::vector<TCard*>& cards,
                              const TTemporaryCardHandler& handler) {
    if (!handler) return;
    for (TCard* card : cards)
        handler(device, card, false, ccftFail);
}

} // namespace

void TQhxConnectionManager::AddTemporaryCards(TDevice* device, std::vector<TCard*> cards,
                                              TTemporaryCardHandler handler) {
    CallAsync("AddTemporaryCardInternal",
              [this, device, cards = std::move(cards), handler = std::move(handler)] {
                  AddTemporaryCardsInternal(device, cards, handler);
              });
}

void TQhxConnectionManager::AddTemporaryCardsInternal(TDevice* device, const std::vector<TCard*>& cards,
                                                      const TTemporaryCardHandler& handler) {
    TQhxDeviceRecord* record = RecordOf(device);
    // An empty list must end here: the size of one record is found below by dividing by the number
    // of cards.
    if (!record || cards.empty()) {
        TemporaryCardsNotStarted(device, cards, handler);
        return;
    }
    std::vector<uint8_t> records = MakeTemporaryCardRecords(device, cards, device->GetTypeCode() == 10);
    // The size is taken back from the result and not computed again, so it follows the layout that
    // MakeTemporaryCardRecords chose.
    const std::size_t size = records.size() / cards.size();
    QhxTraceTemporaryCards(records.data(), size, cards.size());
    const bool own = device->GetServiceDevice() == device;
    // On this route each card has a task of its own on the device's command handle. The other
    // route sends all cards in one task through the service device, so there a single result holds
    // for all of them.
    if ((device->GetTypeCode() != 10 && own) || record->MasterType == mtIlvan) {
        const QhxHandle command = CurrentCommand(*record);
        for (std::size_t i = 0; i < cards.size(); ++i) {
            QhxHandle task =
                QhxOpsCreated("QhxApiAbrinMcTaskTemporaryCardAdd_Create",
                              QhxApiAbrinMcTaskTemporaryCardAdd_Create(command, records.data() + i * size));
            task = TransitWhenNeeded(device, *record, task);
            // With a handler each card becomes a job and reports its own outcome. Without one the
            // task joins the caller's block, and a task of 0 is left out.
            if (handler)
                MakeJob(task, TemporaryCardsFinished(device, handler, {cards[i]}));
            else if (task != 0)
                AddTaskToBlock(task);
        }
    } else if (const QhxHandle serviceCommand = ServiceCommand(device)) {
        auto* controller = dynamic_cast<TController*>(device);
        const int32_t groups =
            controller && controller->GetGroups() ? controller->GetGroups()->GetCount() : 0;
        const QhxHandle task =
            QhxOpsCreated("QhxApiCorraMcTaskCardTemporaryAddEx_Create",
                          QhxApiCorraMcTaskCardTemporaryAddEx_Create(
                              serviceCommand, GetSlaveConnection(device), records.data(),
                              static_cast<int32_t>(cards.size()), std::max(groups - 1, 0)));
        if (handler)
            MakeJob(task, TemporaryCardsFinished(device, handler, cards));
        else if (task != 0)
            AddTaskToBlock(task);
    } else {
        TemporaryCardsNotStarted(device, cards, handler);
    }
    // The records contain PINs, so they are overwritten before the vector gives its memory back.
    QhxOpsWipe(records.data(), records.size());
}

void TQhxConnectionManager::DeleteTemporaryCards(TDevice* device, std::vector<TCard*> cards,
                                                 TTemporaryCardHandler handler) {
    CallAsync("DeleteTemporaryCardInternal",
              [this, device, cards = std::move(cards), handler = std::move(handler)] {
                  DeleteTemporaryCardsInternal(device, cards, handler);
              });
}

void TQhxConnectionManager::DeleteTemporaryCardsInternal(TDevice* device, const std::vector<TCard*>& cards,
                                                         const TTemporaryCardHandler& handler) {
    TQhxDeviceRecord* record = RecordOf(device);
    if (!record || cards.empty()) {
        TemporaryCardsNotStarted(device, cards, handler);
        return;
    }
    // A card is deleted by its code alone, five bytes for each card, in the same form as the first
    // five bytes of the record that added it. No PIN is involved, so there is nothing to wipe
    // afterwards.
    std::vector<uint8_t> ids(cards.size() * 5);
    for (std::size_t i = 0; i < cards.size(); ++i)
        HexToByteArray(cards[i]->GetCardCodeForReaderType(rt42Bit), std::span(ids.data() + i * 5, 5), 4);
    QhxTraceBuffer(ids.data(), ids.size(), false);
    // The route is chosen as in AddTemporaryCardsInternal, so a card is deleted by the way it was
    // added. The two conditions have to be changed together.
    if ((device->GetTypeCode() != 10 && device->GetServiceDevice() == device) ||
        record->MasterType == mtIlvan) {
        const QhxHandle command = CurrentCommand(*record);
        for (std::size_t i = 0; i < cards.size(); ++i) {
            const QhxHandle task = TransitWhenNeeded(
                device, *record,
                QhxOpsCreated("QhxApiAbrinMcTaskTemporaryCardDelete_Create",
                              QhxApiAbrinMcTaskTemporaryCardDelete_Create(command, ids.data() + i * 5)));
            // Unlike when adding, a job is made even without a handler, and the tasks do not join
            // the caller's block.
            MakeJob(task, TemporaryCardsFinished(device, handler, {cards[i]}));
        }
    } else if (const QhxHandle serviceCommand = ServiceCommand(device)) {
        MakeJob(QhxOpsCreated("QhxApiCorraMcTaskCardTemporaryDeleteEx_Create",
                              QhxApiCorraMcTaskCardTemporaryDeleteEx_Create(
                                  serviceCommand, GetSlaveConnection(device), ids.data(),
                                  static_cast<int32_t>(cards.size()))),
                TemporaryCardsFinished(device, handler, cards));
    } else {
        TemporaryCardsNotStarted(device, cards, handler);
    }
}

// ---- antipassback and log requests ----

void TQhxConnectionManager::ApbCommand(TDevice* device,
                                       std::function<QhxHandle(QhxHandle command)> taskCreator) {
    // The caller supplies the function that makes the task and this method the connection. The
    // function runs later on the manager's thread, where the command handle is current, so
    // whatever it captures must live until then.
    if (!IsDeviceTypeApbMaster(static_cast<uint32_t>(device->GetTypeCode())) || !taskCreator) return;
    CallAsync("ApbCommandInternal", [this, device, taskCreator = std::move(taskCreator)] {
        const TQhxDeviceRecord* record = RecordOf(device);
        const QhxHandle command = record ? CurrentCommand(*record) : 0;
        // The job gets no handler: a command that fails shows in the trace if its task could not
        // be made, but is not reported to the caller.
        if (command != 0) MakeJob(QhxOpsCreated("antipassback command", taskCreator(command)), {});
    });
}

void TQhxConnectionManager::UploadCardsToApbMaster(
    std::function<QhxHandle(QhxHandle command, const uint8_t* records, int32_t count)> taskCreator,
    TDevice* device, TTemporaryCardHandler handler, std::vector<uint8_t> records, std::vector<TCard*> cards) {
    if (!IsDeviceTypeApbMaster(static_cast<uint32_t>(device->GetTypeCode())) || !taskCreator) return;
    CallAsync("UploadCardsToApbMasterInternal", [this, device, taskCreator = std::move(taskCreator),
                                                 handler = std::move(handler), records = std::move(records),
                                                 cards = std::move(cards)] {
        const TQhxDeviceRecord* record = RecordOf(device);
        const QhxHandle command = record ? CurrentCommand(*record) : 0;
        if (command == 0) return;
        // The count comes from the size of the records at 44 bytes each, so 132 bytes are 3 cards.
        // The list of cards is used only for the reports and is not compared with that count.
        const QhxHandle task =
            QhxOpsCreated("antipassback cards",
                          taskCreator(command, records.data(), static_cast<int32_t>(records.size() / 44)));
        if (!handler) {
            MakeJob(task, {});
            return;
        }
        MakeJob(task, [this, device, handler, cards](bool success) {
            if (!RecordOf(device)) return;
            for (TCard* card : cards)
                handler(device, card, success, ccftFail);
        });
    });
}

void TQhxConnectionManager::GetLogEntire(TDevice* device) {
    // The log is requested only from a device that is its own service device. For one behind a
    // master the call does nothing.
    if (device->GetServiceDevice() != device) return;
    CallAsync("GetLogEntireInternal", [this, device] {
        const TQhxDeviceRecord* record = RecordOf(device);
        const QhxHandle command = record ? CurrentCommand(*record) : 0;
        if (command != 0)
            MakeJob(
                QhxOpsCreated("QhxApiAbrinMcTaskLogGet_Create", QhxApiAbrinMcTaskLogGet_Create(command, 0)),
                {});
    });
}

void TQhxConnectionManager::GetFullLogAndSetVirgin(TDevice* device) {
    if (device->GetServiceDevice() != device) return;
    CallAsync("GetFullLogAndSetVirginInternal", [this, device] {
        const TQhxDeviceRecord* record = RecordOf(device);
        const QhxHandle command = record ? CurrentCommand(*record) : 0;
        if (command == 0) return;
        const QhxHandle task =
            QhxOpsCreated("QhxApiCorraMcTaskLogEnsureEmpty_Create",
                          QhxApiCorraMcTaskLogEnsureEmpty_Create(command, qhxNativeMcStateDeviceVirgin));
        // The task joins the caller's block and is not started as a job, so it runs in order with
        // the other tasks of that block.
        if (task != 0) AddTaskToBlock(task);
    });
}

// ---- memory dumps ----

std::filesystem::path TQhxConnectionManager::GetMemoryDumpFolder() {
    return ProgramDataFolder() / "debug";
}

void TQhxConnectionManager::SaveMemoryDump(const TECMUploadMemoryParameter& parameter) {
    // a dump holds the controller's tables: written only when asked for
    if (!KordRegistry().GetBoolean(QhxMemoryDumpValue, false)) return;
    try {
        std::vector<uint8_t> bytes;
        // The file begins with the first block, so its address is the offset from which the secret
        // ranges are counted.
        uint32_t start = parameter.GetBlocks().empty() ? 0 : parameter.GetBlocks().front().Address;
        for (const TECMMemoryBlock& block : parameter.GetBlocks())
            bytes.insert(bytes.end(), block.Data.begin(), block.Data.end());
        // Secret bytes are replaced by 0xFF before anything is written to disk. With a start of
        // 256, a range of 4 bytes at address 300 covers the bytes 44 to 47 of the file. This needs
        // blocks that follow one another without gaps, because the file keeps no addresses.
        for (const TECMUploadMemoryParameter::TSecretRange& secret : parameter.SecretRanges)
            for (uint32_t i = 0; i < secret.Size; ++i) {
                // Calculated in 64 bits, so a range near the top of the address space does not
                // wrap round to 0. The comparison with start comes before the subtraction, which
                // would otherwise turn into a huge number.
                const uint64_t at = uint64_t{secret.Address} + i;
                if (at >= start && at - start < bytes.size()) bytes[at - start] = 0xFF;
            }
        const std::filesystem::path folder = GetMemoryDumpFolder();
        std::filesystem::create_directories(folder);
        // The rights are replaced on each dump, so a folder that already existed with wider rights
        // is narrowed as well.
        std::filesystem::permissions(folder, std::filesystem::perms::owner_all,
                                     std::filesystem::perm_options::replace);
        WriteOwnerOnlyFile(folder / MakeFileNameForDevice(parameter.GetDevice(), NowDateTime(), "EEPROM"),
                           std::string(bytes.begin(), bytes.end()));
    } catch (const std::exception& e) {
        // A dump that cannot be written is only traced. The read that caused it goes on and still
        // reports its own result.
        Trace(std::string("Cannot save the memory dump: ") + e.what(), tlError);
    }
}

// ---- factory settings and reboot ----

void TQhxConnectionManager::SetFactorySettings(TDevice* device) {
    CallAsync("SetFactorySettingsInternal", [this, device] { DeviceCommandInternal(device, true); });
}

void TQhxConnectionManager::RebootDevice(TDevice* device) {
    CallAsync("RebootDeviceInternal", [this, device] { DeviceCommandInternal(device, false); });
}

// Both commands take the same route and differ only in the library function. Behind an mtCorra or
// mtZorvan master the master's connection carries them with the device's slave connection as the
// target. Otherwise the device's own command handle is used, with the transit task added behind an
// mtIlvan master.
void TQhxConnectionManager::DeviceCommandInternal(TDevice* device, bool factorySettings) {
    TQhxDeviceRecord* record = RecordOf(device);
    if (!record) return;
    QhxHandle task = 0;
    const TMasterType master = record->MasterType;
    if (device->GetServiceDevice() != device && (master == mtCorra || master == mtZorvan)) {
        const QhxHandle serviceCommand = ServiceCommand(device);
        if (serviceCommand == 0) return;
        const TQhxMasterFunctions& functions = QhxMasterFunctions(master);
        const QhxHandle slaveConnection = GetSlaveConnection(device);
        task = factorySettings ? MasterCreated(functions.FactorySettings, serviceCommand, slaveConnection)
                               : MasterCreated(functions.Reboot, serviceCommand, slaveConnection);
    } else {
        const QhxHandle command = CurrentCommand(*record);
        if (command == 0) return;
        task = factorySettings
                   ? QhxOpsCreated("QhxApiAbrinMcTaskFactorySettingsSet_Create",
                                   QhxApiAbrinMcTaskFactorySettingsSet_Create(command))
                   : QhxOpsCreated("QhxApiAbrinMcTaskReboot_Create", QhxApiAbrinMcTaskReboot_Create(command));
        task = TransitWhenNeeded(device, *record, task);
    }
    // No handler is given, so the outcome of the job is not passed to the caller.
    MakeJob(task, {});
}

// ---- element commands ----

std::vector<TQhxNativeMcSourceState>
TQhxConnectionManager::MakeElementCommandStates(TDevice* device, TModelObject* element,
                                                TPhysicalDoorCommand command) {
    // An empty result means that the command has nothing to act on, and ElementCommand then
    // refuses it.
    std::vector<TQhxNativeMcSourceState> states;
    auto* controller = dynamic_cast<TController*>(device);
    if (!controller || !element) return states;
    const int state = QhxOpsCommandState(command);
    auto* door = dynamic_cast<TPhysicalDoor*>(element);
    // Shunting concerns inputs and not access points. An input takes part if shunting is enabled
    // for it and it is connected to the element or to one side of the door. For a two-sided door
    // each enabled input of the controller takes part, whatever it is connected to.
    if (IsShuntingCommand(command)) {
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
    // A floor is addressed by its own index and not by a reader, and it gets one record whatever
    // the direction of the command.
    if (auto* floor = dynamic_cast<TFloor*>(element)) {
        states.push_back(QhxOpsStateRecord(qhxNativeMcSourceAccessPoint,
                                           static_cast<uint32_t>(floor->GetFloorIndex()), state));
        return states;
    }
    if (!door) return states;
    // pdcLetIn gives one record, for the entrance. pdcBlock gives two on a door that has both
    // sides and one on a door without an exit.
    if (QhxOpsReachesEntrance(command) && door->GetPhysicalEntrance())
        states.push_back(QhxOpsStateRecord(
            qhxNativeMcSourceAccessPoint, QhxOpsReaderIndex(controller, door->GetPhysicalEntrance()), state));
    if (QhxOpsReachesExit(command) && door->GetPhysicalExit())
        states.push_back(QhxOpsStateRecord(qhxNativeMcSourceAccessPoint,
                                           QhxOpsReaderIndex(controller, door->GetPhysicalExit()), state));
    return states;
}

QhxHandle TQhxConnectionManager::MakeStateSetTask(TDevice* device, const TQhxDeviceRecord& record,
                                                  const std::vector<TQhxNativeMcSourceState>& states) {
    const auto count = static_cast<int32_t>(states.size());
    // Behind these masters the task is created on the service device's command, and the states are
    // appended together with the slave connection they are meant for. A master type without a
    // function for setting states answers 0, which callers treat as a failure.
    if (record.Service != device && (record.MasterType == mtCorra || record.MasterType == mtZorvan)) {
        const QhxHandle serviceCommand = ServiceCommand(device);
        const TQhxMasterFunctions& functions = QhxMasterFunctions(record.MasterType);
        if (serviceCommand == 0 || !functions.StateSetCreate) return 0;
        const QhxHandle task = MasterCreated(functions.StateSetCreate, serviceCommand);
        if (task != 0)
            QhxMasterCall(FFunctionNames, functions.StateSetAppend, task, GetSlaveConnection(device), count,
                          states.data());
        return task;
    }
    const QhxHandle command = CurrentCommand(record);
    if (command == 0) return 0;
    const QhxHandle task = QhxOpsCreated("QhxApiAbrinMcTaskStateSet_Create(" + std::to_string(command) +
                                             ", " + std::to_string(count) + ")",
                                         QhxApiAbrinMcTaskStateSet_Create(command, states.data(), count));
    return TransitWhenNeeded(device, record, task);
}

QhxHandle TQhxConnectionManager::StateGetBehindCommand(TDevice* device, const TQhxDeviceRecord& record) {
    // Only a device that is its own service device can be asked in the same job. For the others 0
    // is returned, and ElementCommandInternal asks the service device after the job has ended.
    if (record.Service != device) return 0;
    const QhxHandle command = CurrentCommand(record);
    const TQhxMasterFunctions& functions = QhxMasterFunctions(record.MasterType);
    if (command == 0 || !functions.StateGet) return 0;
    return MasterCreated(functions.StateGet, command);
}

QhxHandle TQhxConnectionManager::CommandWithStateGet(QhxHandle command, QhxHandle stateGet) {
    // The order is the point: the command comes first and the state request follows only if it
    // succeeded, so the state that comes back already shows its effect.
    const std::array<QhxHandle, 2> tasks{command, stateGet};
    return QhxOpsCreated("QhxApiMcTaskBlock_Create(command, state request)",
                         QhxApiMcTaskBlock_Create(tasks.data(), static_cast<int32_t>(tasks.size()),
                                                  qhxMcTaskExecuteUntilFailed));
}

bool TQhxConnectionManager::ElementCommand(TDevice* device, TModelObject* element,
                                           TPhysicalDoorCommand command, TObjectId call) {
    // Collects all that the manager's thread will need, so that it does not have to touch the
    // model without its locks.
    TQueuedElementCommand queued;
    queued.Device = device;
    queued.Command = command;
    queued.Call = call;
    {
        // the caller's locks, taken again: the copies are made while nobody changes the model
        TWindowNotifierLock notifications;
        TDatabaseClientLock client;
        if (!device || !element) return false;
        queued.Element = element->GetObjectId();
        queued.Caption = QhxDeviceCaption(device);
        queued.States = MakeElementCommandStates(device, element, command);
        auto* reader = dynamic_cast<TLocalReader*>(device);
        // Whether the reader leaves the line afterwards is decided by its mode at the time of the
        // call, since the mode may change before the work runs.
        queued.LeavesLine = device->GetTypeCode() == 2 && reader && reader->GetMode() == lrmOperation;
    }
    // False means that nothing was queued, and then the hook is not called either. True means only
    // that the command is on its way; its outcome arrives through OnElementCommandFinished.
    if (queued.States.empty()) return false;
    CallAsync("ElementCommandInternal",
              [this, queued = std::move(queued)] { ElementCommandInternal(queued); });
    return true;
}

// Runs on copies alone: the device serves only as the key of its record, the element only by its id.
void TQhxConnectionManager::ElementCommandInternal(const TQueuedElementCommand& queued) {
    TDevice* device = queued.Device;
    if (auto point = TestPoints().BeforeElementCommandSent) point();
    TQhxDeviceRecord* record = RecordOf(device);
    // every end, sent or not, reaches the hook: the stored call never stays executing
    const auto finished = [this, queued](bool success, const std::string& failure) {
        if (!success)
            Trace("Door command " + std::to_string(queued.Command) + " failed: " + failure, tlError);
        if (auto hook = ControllerHooks().OnElementCommandFinished)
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
    // The handle is read now and kept for the job's end, so the reader's line is given up for the
    // handle that the command used, even if the device has another one by then. The outcome is
    // reported before that, and the line is left after a failure too.
    if (queued.LeavesLine) {
        // the enrolment reader leaves the line once it is back in operation
        const QhxHandle handle = HandleOf(device);
        MakeJob(task, [this, device, handle, finished](bool success) {
            finished(success, success ? std::string() : GetFailureReason(device));
            DeactivateQhxDeviceHandle(handle);
        });
        return;
    }
    // The new state is asked for at once rather than left to the device's next periodic report, so
    // that whoever sent the command sees its effect without that wait. A controller served directly is
    // asked in the same job, right behind the command: the request does not wait until the log records
    // that the command brought are read and stored.
    const QhxHandle stateGet = StateGetBehindCommand(device, *record);
    const QhxHandle job = stateGet != 0 ? CommandWithStateGet(task, stateGet) : task;
    // The caption is copied into the handler because the record, which also holds one, may be gone
    // when the job ends.
    MakeJob(job, [this, device, finished, stateGet, caption = queued.Caption](bool success) {
        if (auto point = TestPoints().BeforeElementCommandFinished) point();
        const TQhxDeviceRecord* done = RecordOf(device);
        if (!done) {
            finished(false, caption + SQhxDeviceNotReached);
            return;
        }
        finished(success, success ? std::string() : GetFailureReason(device));
        // Without a request in the same job, the service device is asked for its states now, after
        // a success. With one the answer has already been requested, and asking again would only
        // repeat it.
        if (const TQhxDeviceRecord* service = done->Service ? RecordOf(done->Service) : nullptr;
            success && service && stateGet == 0)
            GetState(HandleOf(done->Service), 0);
    });
}

// ---- requested element states ----

void TQhxConnectionManager::SetDeviceState(TDevice* device) {
    CallAsync("SetDeviceStateTask", [this, device] { SetDeviceStateTask(device, false); });
}

void TQhxConnectionManager::SetDeviceStateTask(TDevice* device, bool accessPointsOnly) {
    // Sends the state changes that the model's elements have queued. SetDeviceState takes all of
    // them, while the calls around a memory write pass true and leave the requests of the device
    // itself and its inputs where they are.
    if (!RecordOf(device)) return;
    if (auto point = TestPoints().BeforeStatesTaken) point();
    const auto changingHook = ControllerHooks().OnElementStateChanging;
    std::vector<TQhxNativeMcSourceState> states;
    bool leavesLine = false;
    {
        // Under the model's locks, as every thread that changes the model holds them: an element's
        // request queue is taken while nobody adds to it, and the device and its elements stay.
        TWindowNotifierLock notifications;
        TDatabaseClientLock client;
        // The device was only a key until here. The model is asked whether it still contains it
        // before it is used as an object.
        if (!Devices || !Devices->IsContain(device)) return;
        // the element's oldest untaken request, announced before it is sent
        auto take = [&](THandledElement* element, int32_t& oldState, int32_t& newState) {
            // GetChangingState gives the old and the new value, and the caller compares them. An
            // element without an active change gives false and is skipped without calling the
            // hook.
            if (!element || !element->GetActiveChangingState() ||
                !element->GetChangingState(oldState, newState))
                return false;
            if (changingHook) changingHook(element, newState);
            return true;
        };
        int32_t oldState = 0, newState = 0;
        auto* reader = dynamic_cast<TLocalReader*>(device);
        // The modes of a reader come down to two states: enrollment, or offline for each other
        // mode.
        if (reader && !accessPointsOnly && take(reader, oldState, newState))
            states.push_back(QhxOpsStateRecord(qhxNativeMcSourceDevice, 0,
                                               TLocalReader::DecodeMode(newState) == lrmEnrollment
                                                   ? qhxNativeMcStateDeviceEnrollment
                                                   : qhxNativeMcStateDeviceOffline));
        auto* controller = dynamic_cast<TController*>(device);
        if (controller) {
            if (!accessPointsOnly) {
                if (take(controller, oldState, newState)) {
                    // Indexed by the controller's mode, so the order must follow that of the mode
                    // values. A mode beyond the list sends nothing, although its request has been
                    // taken.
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
                    // Only a change of the masking is sent to the controller. The request counts
                    // as taken even if other bits changed.
                    if (was != is)
                        states.push_back(
                            QhxOpsStateRecord(qhxNativeMcSourceInput, static_cast<uint32_t>(i + 1),
                                              is ? qhxNativeMcStateBypassed : qhxNativeMcStateNormal));
                }
            }
            for (int32_t i = 0; i < controller->GetAccessPointsCount(); ++i) {
                TPhysicalAccessPoint* point = controller->GetAccessPoints(i);
                if (!take(point, oldState, newState)) continue;
                auto* floor = dynamic_cast<TFloor*>(point->GetPhysicalDoor());
                const uint32_t id = floor ? static_cast<uint32_t>(floor->GetFloorIndex())
                                          : QhxOpsReaderIndex(controller, point);
                // A change of mode and a change of the states are looked at separately, so one
                // request can give two records for the same access point, the mode first.
                if (TPhysicalAccessPoint::DecodeMode(oldState) != TPhysicalAccessPoint::DecodeMode(newState))
                    states.push_back(QhxOpsStateRecord(qhxNativeMcSourceAccessPoint, id,
                                                       TPhysicalAccessPoint::DecodeMode(newState) == apmOpened
                                                           ? qhxNativeMcStateDoorOpen
                                                           : qhxNativeMcStateNormal));
                const uint32_t before = TPhysicalAccessPoint::DecodeStates(oldState);
                const uint32_t after = TPhysicalAccessPoint::DecodeStates(newState);
                // The two values hold the bits that appear and those that vanish. From apsFire to
                // apsFire and apsBurglary, set is apsBurglary and the point is blocked. From
                // apsFire to none, only cleared is filled and the point returns to normal. If both
                // appear at once, fire wins and the door is released.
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
    // Looked up after the locks are released, as the record belongs to the manager's thread and
    // not to the model.
    const TQhxDeviceRecord* record = RecordOf(device);
    if (states.empty() || !record) return;
    const QhxHandle task = MakeStateSetTask(device, *record, states);
    if (task == 0) return;
    if (leavesLine) {
        const QhxHandle handle = HandleOf(device);
        // The reader's line may be left only when the state has been sent, so this case needs a
        // job whose end can be acted on. The other cases join the task block.
        MakeJob(task, [this, handle](bool) { DeactivateQhxDeviceHandle(handle); });
        return;
    }
    AddTaskToBlock(task);
    const bool throughMaster =
        record->Service != device && (record->MasterType == mtCorra || record->MasterType == mtZorvan);
    // The controller's own record is the first one if its mode was changed, so looking at the
    // front is enough. The bit is tested the way QhxOpsStateRecord sets it, byte by division and
    // bit by remainder. After such a change the master is asked for its states in the same block,
    // behind the task that sets them.
    if (throughMaster && states.front().Source == qhxNativeMcSourceDevice &&
        (states.front().States[qhxNativeMcStateDeviceSlave / 8] >> (qhxNativeMcStateDeviceSlave % 8) & 1)) {
        const TQhxMasterFunctions& functions = QhxMasterFunctions(record->MasterType);
        if (const QhxHandle serviceCommand = ServiceCommand(device))
            if (const QhxHandle get = MasterCreated(functions.StateGet, serviceCommand)) AddTaskToBlock(get);
    }
}

// ---- the device clock ----

QhxHandle TQhxConnectionManager::MakeDateTimeSetTask(TDevice* device, const TQhxDeviceRecord& record) {
    const QhxHandle serviceCommand = ServiceCommand(device);
    const TQhxMasterFunctions& functions = QhxMasterFunctions(record.MasterType);
    // The clock is set through the service device. An unreachable one, or a master type without a
    // function for it, gives 0, and the callers then send nothing.
    if (serviceCommand == 0 || !functions.DateTimeSet) return 0;
    // a controller that keeps its own time zone gets UTC and converts itself
    const auto* controller = dynamic_cast<TController*>(device);
    const int32_t withTimeZone = controller && !controller->GetLoadedTimeZone().empty() ? 1 : 0;
    return MasterCreated(functions.DateTimeSet, serviceCommand, withTimeZone);
}

void TQhxConnectionManager::SetDeviceDateTime(TDevice* device) {
    // Only a service device has its clock set from here; for a device behind a master the call
    // does nothing.
    if (device->GetServiceDevice() != device) return;
    CallAsync("SetDeviceDateTimeInternal", [this, device] { SetDeviceDateTimeInternal(device); });
}

void TQhxConnectionManager::SetDeviceDateTimeInternal(TDevice* device) {
    const TQhxDeviceRecord* record = RecordOf(device);
    if (!record) return;
    if (const QhxHandle task = MakeDateTimeSetTask(device, *record)) AddTaskToBlock(task);
}

void TQhxConnectionManager::SetDeviceTimeSynchronization(TDevice* device, bool enable) {
    if (device->GetServiceDevice() != device || IsDeviceTypeHub(static_cast<uint32_t>(device->GetTypeCode())))
        return;
    CallAsync("SetDeviceTimeSynchronizationInternal",
              [this, device, enable] { SetDeviceTimeSynchronizationInternal(device, enable); });
}

void TQhxConnectionManager::SetDeviceTimeSynchronizationInternal(TDevice* device, bool enable) {
    TQhxDeviceRecord* record = RecordOf(device);
    if (!record) return;
    if (!enable) {
        // CloseJob also sets ClockJob to 0, which ends the chain: no later handler finds its own
        // job in the record.
        CloseJob(record->ClockJob);
        return;
    }
    const int32_t period = device->GetTimeSynchronizationPeriod();
    // A chain that is already running is left alone, so enabling twice does not set the clock
    // twice as often. It also keeps its period until the next round. A period of 0 or less means
    // no synchronization.
    if (record->ClockJob != 0 || period <= 0) return;
    const QhxHandle set = MakeDateTimeSetTask(device, *record);
    if (set == 0) return;
    // The period is in minutes and the delay in milliseconds: 30 becomes 1800000.
    const QhxHandle delay = QhxOpsCreated("QhxApiMcTaskDelay_Create(" + std::to_string(period) + " min)",
                                          QhxApiMcTaskDelay_Create(static_cast<uint32_t>(period) * 60000u));
    if (delay == 0) return;
    const QhxHandle tasks[] = {set, delay};
    // The clock is set first and the wait follows in the same job. All tasks are executed, so the
    // wait also takes place after a clock that could not be set, and the next attempt comes one
    // period later rather than at once.
    const QhxHandle block = QhxOpsCreated("QhxApiMcTaskBlock_Create(2 tasks, qhxMcTaskExecuteAll)",
                                          QhxApiMcTaskBlock_Create(tasks, 2, qhxMcTaskExecuteAll));
    if (block == 0) return;
    // the job's handle is known only once it is made: the handler reads it from the record
    auto job = std::make_shared<QhxHandle>(0);
    *job = MakeJob(block, [this, device, job](bool) {
        TQhxDeviceRecord* clocked = RecordOf(device);
        // a chain that was stopped (or replaced) ends here
        if (!clocked || clocked->ClockJob != *job) return;
        // Must be 0 before the call below, which would otherwise take the chain for a running one
        // and stop it there. Each round makes a new job and reads the period again.
        clocked->ClockJob = 0;
        SetDeviceTimeSynchronizationInternal(device, true);
    });
    record->ClockJob = *job;
}

// ---- time zones ----

std::shared_ptr<TObject> TQhxConnectionManager::GetTimeZoneIntervals(const std::string& name) {
    // Gives a shared holder that closes the list of intervals when its last owner lets go, or null
    // if the name is unknown or the database cannot be opened.
    const QhxHandle database = QcxApiTimeZoneDatabaseIana_Create();
    if (database == 0) return nullptr;
    std::shared_ptr<TObject> found;
    std::array<char, 128> id{}, text{};
    // Searches from the last location to the first and stops as soon as a list has been found. An
    // entry that cannot be read is passed over like one with another name.
    for (int32_t i = QcxApiTimeZoneDatabaseIana_GetLocationCount(database) - 1; i >= 0 && !found; --i) {
        if (!QcxApiTimeZoneDatabaseIana_GetLocation(database, i, 0, id.data(),
                                                    static_cast<int32_t>(id.size()), text.data(),
                                                    static_cast<int32_t>(text.size())) ||
            name != id.data())
            continue;
        if (const QhxHandle intervals = QcxApiTimeZoneDatabaseIana_GetIntervals(database, i))
            found = std::make_shared<TQhxOpsTimeZoneIntervals>(intervals);
    }
    QcxApiTimeZoneDatabase_Close(database);
    return found;
}

double TQhxConnectionManager::DeviceTimeToLocalTime(TDevice* device, double time) {
    auto* controller = dynamic_cast<TController*>(device);
    auto* data =
        controller ? dynamic_cast<TControllerDriverSpecific*>(controller->GetDriverSpecificInfo()) : nullptr;
    // Without a controller or its driver data the time is returned unchanged, as it is for a
    // controller whose zone is not found.
    if (!data) return time;
    // The intervals are kept in the driver data together with the name they belong to, so the
    // database is searched only when the loaded zone changes. The name is stored before the
    // search: an unknown zone leaves null intervals, and later calls do not search for it again.
    if (controller->GetLoadedTimeZone() != data->GetTimeZoneName()) {
        data->SetTimeZoneName(controller->GetLoadedTimeZone());
        data->SetTimeZoneIntervals(GetTimeZoneIntervals(controller->GetLoadedTimeZone()));
    }
    const auto* intervals = dynamic_cast<const TQhxOpsTimeZoneIntervals*>(data->GetTimeZoneIntervals().get());
    if (!intervals) return time;
    // The day number becomes milliseconds since 1970: 45000.5 minus 25569 is 19431.5 days, which
    // gives 1678881600000. It is rounded and not cut off, because a fraction of a day is rarely
    // exact in a double and cutting could lose a millisecond.
    const TQcxApiDateTime utc{std::llround((time - QhxOpsUnixEpochDays) * QhxOpsMsPerDay)};
    const TQcxApiDateTime local = QcxApiTimeZoneDatabaseIana_UtcToLocal(intervals->Handle, utc);
    return static_cast<double>(local.Value) / QhxOpsMsPerDay + QhxOpsUnixEpochDays;
}

} // namespace kord
