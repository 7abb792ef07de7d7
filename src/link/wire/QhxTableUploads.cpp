/*
 * Turns controller memory images, temporary cards and the Corra tables into tasks of the native
 * library, and reads controller memory back. The public methods gather what they need from the
 * model on the caller's thread and post the rest with FManager.CallAsync; the posted half looks up
 * the device's session record and picks the route to the device. A task then goes either to
 * MakeJob, whose handler reports the outcome, or to AddTaskToBlock, where the block's result
 * counts. Memory writes share CurrentUpload, PendingUploads and UploadJob of the session record,
 * which hold a device to one write at a time through retries and pauses. The table setters add a
 * table's checksum to the caller's sums before they post, so the sums are complete when the setter
 * returns.
 */
#include "link/wire/QhxTableUploads.h"

#include "core/events/FailedController.h"
#include "core/hardware/Controller.h"
#include "core/hardware/ControllerGroup.h"
#include "core/hardware/Device.h"
#include "core/model/Comment.h"
#include "core/personnel/AccessGroup.h"
#include "core/personnel/Card.h"
#include "core/registry/KordRegistry.h"
#include "link/framework/CRCChecker.h"
#include "link/tables/DeviceFileName.h"
#include "link/tables/DriverAccess.h"
#include "link/tables/PacketCard.h"
#include "link/wire/QhxConnectionManager.h"
#include "link/wire/QhxNativeTrace.h"
#include "rtl/DeviceTypes.h"
#include "rtl/MiscServs.h"
#include "rtl/Trace.h"
#include "rtl/UndoOnFailure.h"

#include <algorithm>
#include <array>
#include <cassert>
#include <chrono>
#include <cmath>
#include <cstring>
#include <ctime>
#include <memory>
#include <optional>
#include <utility>

namespace kord {

namespace {

// Device states handed to the memory write tasks: 16 for a controller in a group that is written
// through a Corra or Zorvan master, 14 for the other writes.
constexpr int32_t QhxOpsStateDeviceOffline = 14;
constexpr int32_t QhxOpsStateDeviceSlave = 16;

// A secret's bytes are overwritten before their memory goes back.
void QhxOpsWipe(void* data, std::size_t size) {
    // Stores through a volatile pointer may not be dropped by the compiler; a plain fill just
    // before the memory is freed could be.
    auto* bytes = static_cast<volatile uint8_t*>(data);
    for (std::size_t i = 0; i < size; ++i)
        bytes[i] = 0;
}

} // namespace

namespace qhx_corra_tables {
namespace {

// Null answers false, so a table setter called without a device returns as quietly as for a device
// of another type.
bool IsCorra(const TDevice* device) {
    return device && device->GetTypeCode() == CorraTypeCode;
}

// A task the library made, traced with its name only: the card records hold PINs.
QhxHandle Created(const char* call, QhxHandle handle) {
    // Name and handle are all that is written, and a 0 is passed on after the error line: the
    // callers test for it before they touch the task or add it to the block.
    TraceDebug(QhxTraceSubsystem, 1, std::string(call) + " returns " + std::to_string(handle));
    if (handle == 0) Trace(std::string(call) + " failed", tlError);
    return handle;
}

// 2000-01-01 00:00 UTC in milliseconds since 1970.
constexpr int64_t RulesBaseMs = 946684800000LL;

// The year is taken from the UTC clock, not from the controller's zone: at 23:30 UTC on 31
// December the old year still counts, though zones to the east are already in the new one. tm_year
// counts from 1900, hence the addition.
int64_t StartOfCurrentYearUtcMs() {
    const std::time_t now = std::time(nullptr);
    std::tm parts{};
    gmtime_r(&now, &parts);
    return QcxApiDateTime_FromParts(parts.tm_year + 1900, 1, 1, 0, 0, 0, 0).Value;
}

// The interval list of a location of the library's time-zone database; 0 for an unknown name. The
// caller closes it.
QhxHandle FindIntervals(const std::string& name) {
    // An empty zone name is answered before a database is opened, so there is nothing to close on
    // this way out.
    if (name.empty()) return 0;
    const QhxHandle database = QcxApiTimeZoneDatabaseIana_Create();
    if (database == 0) return 0;
    QhxHandle intervals = 0;
    std::array<char, 128> id{}, text{};
    // A linear search for an exact, case-sensitive match of the location's id. It stops as soon as
    // an interval list was obtained, because the loop also tests that intervals is still 0.
    for (int32_t i = 0; i < QcxApiTimeZoneDatabaseIana_GetLocationCount(database) && intervals == 0; ++i)
        if (QcxApiTimeZoneDatabaseIana_GetLocation(database, i, 0, id.data(), static_cast<int32_t>(id.size()),
                                                   text.data(), static_cast<int32_t>(text.size())) &&
            name == id.data())
            intervals = QcxApiTimeZoneDatabaseIana_GetIntervals(database, i);
    // The database goes as soon as the search is over, found or not. The interval list is used
    // after this, so it is treated as a handle of its own with its own close.
    QcxApiTimeZoneDatabase_Close(database);
    return intervals;
}

// Null sums mean that the caller wants no checksums. The index tells tables of one kind apart: the
// shift tables count up from 0, the other tables use 0.
void AddSum(TCorraTableSums* sums, uint8_t table, uint8_t index, const std::vector<uint8_t>& records) {
    if (sums) sums->push_back({table, index, TableChecksum(records)});
}

} // namespace
} // namespace qhx_corra_tables

TQhxTableUploads::TQhxTableUploads(TQhxConnectionManager& manager) : FManager(manager) {}

// Runs when the last holder of the shared records lets go, thus after the posted call has handed
// them to the library. The finished vector is moved into Bytes and not grown there; growing it
// would free an old buffer with PIN bytes still in it.
TQhxTableUploads::TCardRecords::~TCardRecords() {
    QhxOpsWipe(Bytes.data(), Bytes.size());
}

// Session records, the queue of uploads and the job handles are changed here without a lock, which
// holds only as long as one thread does it. The check is gone in builds with NDEBUG, so it
// documents the rule rather than enforces it there.
void TQhxTableUploads::AssertOnThread() const {
    assert(FManager.IsOnThread());
}

// ---- memory write ----

void TQhxTableUploads::UploadMemory(TDevice* device, const uint8_t* data, const uint8_t* mask, uint32_t size,
                                    uint32_t sectorSize, int32_t retries,
                                    std::function<void(TDevice*, bool)> onFinished) {
    // The one-region form of UploadMemoryEx: a single block that starts at address 0. Callers with
    // several regions or with OnJobFinished fill the parameter themselves.
    auto parameter = std::make_shared<TECMUploadMemoryParameter>(device, retries);
    parameter->AddBlock(data, mask, 0, size, sectorSize);
    parameter->OnFinished = std::move(onFinished);
    UploadMemoryEx(std::move(parameter));
}

void TQhxTableUploads::UploadMemoryEx(std::shared_ptr<TECMUploadMemoryParameter> parameter) {
    // what the write needs of the controller, as it is now: the manager's thread never reads it
    if (const auto* controller = dynamic_cast<const TController*>(parameter->GetDevice())) {
        // A device that is no controller skips this, and both flags keep the values they were made
        // with.
        parameter->PastLoading = controller->GetMode() > cmLoading;
        parameter->InControllerGroup = controller->GetParentGroup() != nullptr;
    }
    // The posted call owns the parameter but holds only a plain this, so this object has to
    // outlive the calls that still wait in the manager.
    FManager.CallAsync("UploadMemoryInternal",
                       [this, parameter = std::move(parameter)] { UploadMemoryInternal(parameter); });
}

// Starts a write or queues it. It is entered from three places: the posted call, the end of a
// retry pause and StartNextUpload. A device without a session record ends the matter here, with no
// handler called.
void TQhxTableUploads::UploadMemoryInternal(const std::shared_ptr<TECMUploadMemoryParameter>& parameter) {
    AssertOnThread();
    TDevice* device = parameter->GetDevice();
    TQhxDeviceRecord* record = FManager.Sessions().RecordOf(device);
    if (!record) return;
    // The comparison lets a retry through: it comes back with its own parameter still in
    // CurrentUpload and must not queue behind itself.
    if (record->CurrentUpload && record->CurrentUpload != parameter) {
        // One write at a time: a single card queued behind a full load waits for it, and both report.
        record->PendingUploads.push_back(parameter);
        return;
    }
    FManager.CloseJob(record->UploadJob);
    // Set before any of the exits below, because UploadMemoryEnded frees the slot only for the
    // upload that holds it, and StartNextUpload does nothing while the slot is taken.
    record->CurrentUpload = parameter;
    TDevice* service = record->Service;
    if (parameter->PastLoading && service)
        FManager.Sessions().GetState(FManager.Sessions().HandleOf(service), 0);
    if (parameter->GetBlocks().empty()) {
        // A mask of zeros everywhere leaves nothing to write: done, and nothing was sent.
        UploadMemoryEnded(parameter, true);
        FManager.Commands().SetDeviceStateTask(device, true);
        return;
    }
    const QhxHandle handle = FManager.Sessions().HandleOf(device);
    QhxHandle task = 0;
    // Three ways from here: a device that is its own service, or one behind an Ilvan master, is
    // written with the Abrin command; a Corra or Zorvan master writes through its function table;
    // anything else fails at once.
    if (service == device || record->MasterType == mtIlvan) {
        // front() is valid here because a parameter without blocks has returned above.
        const TECMMemoryBlock& block = parameter->GetBlocks().front();
        const QhxHandle command = TQhxDeviceSessions::CurrentCommand(*record);
        // An empty vector goes as null, since data() of an empty vector may be any pointer. The
        // last argument tells the library whether the device is written directly or through a
        // master.
        task = QhxCreated("QhxApiAbrinMcTaskEepromSetFull_Create(" + std::to_string(command) + ", " +
                              std::to_string(block.Address) + ", " + std::to_string(block.Size) + ")",
                          QhxApiAbrinMcTaskEepromSetFull_Create(
                              command, block.Data.empty() ? nullptr : block.Data.data(),
                              block.Mask.empty() ? nullptr : block.Mask.data(), block.Size, block.SectorSize,
                              QhxOpsStateDeviceOffline, service == device));
        // a task the library refused fails the upload below like a failed write
        if (task != 0 && (service == device || record->MasterType != mtIlvan))
            task = QhxCreated("QhxApiMcTaskInstanceLock_Create(" + std::to_string(task) + ")",
                              QhxApiMcTaskInstanceLock_Create(task, handle));
        else if (task != 0)
            task = FManager.Sessions().TransitWhenNeeded(device, *record, task);
        // For the master types tested below the antipassback cards travel with the memory in one
        // job, so both share one result and one retry.
        const auto deviceType = static_cast<uint32_t>(record->TypeCode);
        if (task != 0 && !parameter->ApbCards.empty() &&
            (IsDeviceTypeSrdMaster(deviceType) || IsDeviceTypeApbMaster(deviceType))) {
            // ApbCards holds records of 44 bytes back to back: 88 bytes make a count of 2.
            const QhxHandle cards = QhxCreated("QhxApiAbrinMcTaskCardExSynchronize_Create",
                                               QhxApiAbrinMcTaskCardExSynchronize_Create(
                                                   command, parameter->ApbCards.data(),
                                                   static_cast<int32_t>(parameter->ApbCards.size() / 44)));
            // The memory write stands first, so that under qhxMcTaskExecuteUntilFailed the cards
            // are not attempted after a failed write. If the card task could not be made, task
            // becomes 0 and the whole upload counts as failed instead of going out without its
            // cards.
            const QhxHandle tasks[] = {task, cards};
            task = cards == 0 ? 0
                              : QhxCreated("QhxApiMcTaskBlock_Create(2 tasks, qhxMcTaskExecuteUntilFailed)",
                                           QhxApiMcTaskBlock_Create(tasks, 2, qhxMcTaskExecuteUntilFailed));
        }
    } else if (record->MasterType == mtCorra || record->MasterType == mtZorvan) {
        // Fetched before any task is made, so the way out for an unreachable master leaves no task
        // behind.
        const QhxHandle serviceCommand = FManager.Sessions().ServiceCommand(device);
        if (serviceCommand == 0) {
            // the master cannot be reached: the write fails rather than hold back those queued behind it
            parameter->FailureReason = FManager.GetFailureReason(device) + ": its master cannot be reached";
            UploadMemoryEnded(parameter, false);
            return;
        }
        // Corra and Zorvan masters share the code below; only the table of library functions
        // differs between them.
        const TQhxMasterFunctions& functions = QhxMasterFunctions(record->MasterType);
        const int32_t state =
            parameter->InControllerGroup ? QhxOpsStateDeviceSlave : QhxOpsStateDeviceOffline;
        task = QhxMasterCreated(FFunctionNames, functions.MemoryWriteCreate, serviceCommand,
                                FManager.Sessions().GetSlaveConnection(device), state);
        // The task is made empty and the blocks are appended one by one, each with its own
        // address, so regions that lie apart go out in one task. With task 0 the loop does not
        // run.
        for (std::size_t i = 0; task != 0 && i < parameter->GetBlocks().size(); ++i) {
            const TECMMemoryBlock& block = parameter->GetBlocks()[i];
            QhxMasterCall(FFunctionNames, functions.MemoryWriteAppend, task, block.Address,
                          block.Data.empty() ? nullptr : block.Data.data(),
                          block.Mask.empty() ? nullptr : block.Mask.data(), block.Size, block.SectorSize);
        }
        // Tested only on this route: a write that goes out with the Abrin command gets a job of
        // its own even inside a block.
        if (task != 0 && FManager.InCallBlock()) {
            // part of the caller's block: the block's result is the upload's
            FManager.AddTaskToBlock(task);
            // No job will come back for this parameter, so the slot is freed at once; otherwise
            // the uploads queued behind it would wait forever. OnFinished and OnJobFinished are
            // not called on this path.
            record->CurrentUpload.reset();
            FManager.Commands().SetDeviceStateTask(device, true);
            StartNextUpload(device);
            return;
        }
        // The lock is taken on the handle of the service device, not of the written one, and
        // GetEEPROMInternal takes the same, so reads and writes through one master share it.
        if (task != 0)
            task = QhxCreated("QhxApiMcTaskInstanceLock_Create(" + std::to_string(task) + ")",
                              QhxApiMcTaskInstanceLock_Create(task, FManager.Sessions().HandleOf(service)));
    } else {
        // The reason is stored before UploadMemoryEnded runs, because that method hands it to
        // RunWithFailure for the handlers to ask.
        parameter->FailureReason =
            FManager.GetFailureReason(device) + ": no master that writes its memory reaches it";
        UploadMemoryEnded(parameter, false);
        return;
    }
    // Cleared before MakeJob and not after: for a task of 0 the handler runs inside MakeJob and
    // may store the job of the retry pause here, which a later reset would wipe out.
    record->UploadJob = 0;
    // without a task the handler has run already (and may have started the pause before a retry)
    const QhxHandle job = FManager.MakeJob(
        task, [this, parameter](bool success) { UploadMemoryJobFinished(parameter, success); });
    // The record is looked up afresh, since the handler may already have ended this upload and
    // started the next. Storing this job then would replace the job of another upload.
    if (TQhxDeviceRecord* uploading = FManager.Sessions().RecordOf(device);
        job != 0 && uploading && uploading->CurrentUpload == parameter)
        uploading->UploadJob = job;
    FManager.Commands().SetDeviceStateTask(device, true);
}

// Result of one attempt: a success or the last failure goes to UploadMemoryEnded, an earlier
// failure starts a pause and then the next attempt.
void TQhxTableUploads::UploadMemoryJobFinished(const std::shared_ptr<TECMUploadMemoryParameter>& parameter,
                                               bool success) {
    TDevice* device = parameter->GetDevice();
    TQhxDeviceRecord* record = FManager.Sessions().RecordOf(device);
    // A result that arrives after the device lost its record, or after another upload took the
    // slot, is dropped.
    if (!record || record->CurrentUpload != parameter) return;
    parameter->SetSuccess(success);
    // The count is of attempts, not of repeats: with 3, failures leave 2, 1 and 0 and the third
    // one is final. A count of 1 or 0 both give a single attempt.
    parameter->SetRetries(parameter->GetRetries() - 1);
    record->UploadJob = 0;
    if (!success) {
        // Read at once, because a later job, such as the pause below, may change what
        // GetFailureReason answers.
        parameter->FailureReason = FManager.GetFailureReason(device);
        Trace(parameter->FailureReason + (parameter->GetRetries() > 0 ? "; the write is tried again" : ""),
              tlError);
    }
    if (!success && parameter->GetRetries() > 0) {
        // The pause is a task of the library and not a sleep, so the manager's thread goes on with
        // other devices. CurrentUpload stays set meanwhile, so a write queued for this device
        // cannot slip in between two attempts.
        const QhxHandle delay = QhxCreated(
            "QhxApiMcTaskDelay_Create(" + std::to_string(FManager.Settings().UploadRetryDelayMs) + ")",
            QhxApiMcTaskDelay_Create(static_cast<uint32_t>(FManager.Settings().UploadRetryDelayMs)));
        // The outcome of the pause is ignored: the next attempt follows even when the pause itself
        // failed.
        record->UploadJob = FManager.MakeJob(delay, [this, parameter](bool) {
            TQhxDeviceRecord* waiting = FManager.Sessions().RecordOf(parameter->GetDevice());
            // The device may have lost its record during the pause; the retry is then given up.
            if (!waiting || waiting->CurrentUpload != parameter) return;
            waiting->UploadJob = 0;
            // Goes through the full start again, so command, route and tasks are made from the
            // state of the session at this moment.
            UploadMemoryInternal(parameter);
        });
        return;
    }
    UploadMemoryEnded(parameter, success);
}

// The common end of an upload, whether a job finished, nothing had to be written or no route was
// found. It frees the slot, tells the handlers and starts the next upload, in that order.
void TQhxTableUploads::UploadMemoryEnded(const std::shared_ptr<TECMUploadMemoryParameter>& parameter,
                                         bool success) {
    TDevice* device = parameter->GetDevice();
    // Needed although the job handler sets it as well, because UploadMemoryInternal also comes
    // here directly, without a job.
    parameter->SetSuccess(success);
    if (TQhxDeviceRecord* record = FManager.Sessions().RecordOf(device);
        record && record->CurrentUpload == parameter) {
        // Freed before the handlers run, so they see the device without a current upload.
        record->CurrentUpload.reset();
        record->UploadJob = 0;
    }
    // the handlers ask GetFailureReason: the write's own reason, whichever job ran last
    FManager.RunWithFailure(success ? std::string() : parameter->FailureReason, [&] {
        // The success goes to OnFinished first; OnJobFinished follows and gets the parameter
        // itself, with its blocks and its reason.
        if (parameter->OnFinished) parameter->OnFinished(device, success);
        if (parameter->OnJobFinished) parameter->OnJobFinished(*parameter, success);
    });
    // The device is passed on and not the record found above: the handlers have run since, and
    // StartNextUpload looks the record up again.
    StartNextUpload(device);
}

void TQhxTableUploads::StartNextUpload(TDevice* device) {
    TQhxDeviceRecord* record = FManager.Sessions().RecordOf(device);
    // Calling this at any time does no harm: it acts only with a free slot and something in the
    // queue.
    if (!record || record->CurrentUpload || record->PendingUploads.empty()) return;
    // Taken off the queue before it starts. An upload that ends at once, for instance because its
    // master cannot be reached, comes back here from within the call below and must find the one
    // after it in front.
    std::shared_ptr<TECMUploadMemoryParameter> next = std::move(record->PendingUploads.front());
    record->PendingUploads.pop_front();
    UploadMemoryInternal(next);
}

// ---- memory read ----

void TQhxTableUploads::GetEEPROM(TDevice* device, uint32_t size, uint32_t sectorSize,
                                 std::function<void(TECMUploadMemoryParameter&, bool)> onRead) {
    // Without data and mask the block only names the region to read; its Data is filled when the
    // result arrives. The retry count of 1 plays no part, as a read is not repeated.
    auto parameter = std::make_shared<TECMUploadMemoryParameter>(device, 1);
    parameter->AddBlock(nullptr, nullptr, 0, size, sectorSize);
    parameter->OnJobFinished = std::move(onRead);
    GetEEPROMEx(std::move(parameter));
}

void TQhxTableUploads::GetEEPROMEx(std::shared_ptr<TECMUploadMemoryParameter> parameter) {
    // the controllers of that type are read table by table, never as memory
    if (parameter->GetDevice()->GetTypeCode() == 10) return;
    FManager.CallAsync("GetEEPROMInternal",
                       [this, parameter = std::move(parameter)] { GetEEPROMInternal(parameter); });
}

// Makes one job per block. A block's ReadTask is not 0 from here until its result was taken, and
// by this GetEEPROMJobFinished knows whether others are still outstanding.
void TQhxTableUploads::GetEEPROMInternal(const std::shared_ptr<TECMUploadMemoryParameter>& parameter) {
    AssertOnThread();
    TDevice* device = parameter->GetDevice();
    TQhxDeviceRecord* record = FManager.Sessions().RecordOf(device);
    // A missing record gives 0 and thus the return below, which is why record can be used without
    // a further test afterwards.
    const QhxHandle serviceCommand = record ? FManager.Sessions().ServiceCommand(device) : 0;
    if (serviceCommand == 0) return;
    const TMasterType master = record->MasterType;
    const TQhxMasterFunctions& functions = QhxMasterFunctions(master);
    // Starts as true; one failed block is enough to turn it, and nothing turns it back.
    parameter->SetSuccess(true);
    auto& blocks = parameter->GetBlocks();
    for (std::size_t i = 0; i < blocks.size(); ++i) {
        TECMMemoryBlock& block = blocks[i];
        QhxHandle task = 0;
        if (master == mtIlvan) {
            task =
                QhxCreated("QhxApiAbrinMcTaskEepromGetEx_Create(" + std::to_string(block.Address) + ", " +
                               std::to_string(block.Size) + ")",
                           QhxApiAbrinMcTaskEepromGetEx_Create(TQhxDeviceSessions::CurrentCommand(*record),
                                                               block.Address, block.Size, block.SectorSize));
            // The bare read task is kept before task is replaced by the transit wrapper: the bytes
            // are later fetched from the read itself, while the job runs the outermost task.
            block.ReadTask = task;
            task = FManager.Sessions().TransitWhenNeeded(device, *record, task);
        } else {
            task = QhxMasterCreated(FFunctionNames, functions.MemoryReadCreate, serviceCommand,
                                    FManager.Sessions().GetSlaveConnection(device), block.Address, block.Size,
                                    block.SectorSize);
            // Kept ahead of the lock wrapper for the same reason as on the Ilvan route above.
            block.ReadTask = task;
            // under the lock a memory write takes: a read queued before a write sees none of it
            TDevice* service = record->Service;
            if (task != 0)
                task = QhxCreated("QhxApiMcTaskInstanceLock_Create(" + std::to_string(task) + ")",
                                  QhxApiMcTaskInstanceLock_Create(
                                      task, FManager.Sessions().HandleOf(service ? service : device)));
        }
        // a block whose task could not be made reads as erased memory
        if (block.ReadTask == 0) block.ReadTask = static_cast<QhxHandle>(-1);
        // The handler carries the index of the block and shares the parameter, so the block it
        // writes to is still there whenever the job ends.
        FManager.MakeJob(task,
                         [this, parameter, i](bool success) { GetEEPROMJobFinished(parameter, i, success); });
    }
}

void TQhxTableUploads::GetEEPROMJobFinished(const std::shared_ptr<TECMUploadMemoryParameter>& parameter,
                                            std::size_t index, bool success) {
    AssertOnThread();
    auto& blocks = parameter->GetBlocks();
    TECMMemoryBlock& block = blocks[index];
    // The block's result was taken already; a further call for it changes nothing.
    if (block.ReadTask == 0) return;
    TDevice* device = parameter->GetDevice();
    const TQhxDeviceRecord* record = FManager.Sessions().RecordOf(device);
    // Filled before anything is fetched, so a failed block has its full size in 0xFF bytes and the
    // blocks behind it keep their place in the dump.
    block.Data.assign(block.Size, 0xFF);
    // The value -1 marks a block without a task. It keeps the block counted as outstanding until
    // its handler ran, but must not reach the library as a handle.
    if (success && record && block.ReadTask != static_cast<QhxHandle>(-1)) {
        const TQhxMasterFunctions& functions = QhxMasterFunctions(record->MasterType);
        if (!QhxMasterCall(FFunctionNames, functions.MemoryReadResult, block.ReadTask, block.Data.data(),
                           block.Size)) {
            // The refused call may have written part of the buffer, so the whole block goes back
            // to 0xFF.
            block.Data.assign(block.Size, 0xFF);
            success = false;
        }
    }
    block.ReadTask = 0;
    // Blocks that were read keep their bytes; only the overall result turns to failed.
    if (!success) parameter->SetSuccess(false);
    for (const TECMMemoryBlock& other : blocks)
        if (other.ReadTask != 0) return;
    // The dump is written before the handler, which gets the parameter by reference and may change
    // it. It is written for a partly failed read too.
    if (FManager.Sessions().RecordOf(device)) SaveMemoryDump(*parameter);
    if (parameter->OnJobFinished) parameter->OnJobFinished(*parameter, parameter->GetSuccess());
}

// ---- temporary cards ----

std::vector<uint8_t> TQhxTableUploads::MakeTemporaryCardRecords(TDevice* device,
                                                                const std::vector<TCard*>& cards,
                                                                bool groupEntries) {
    // Layout of a record: card id at 0 to 4, PIN at 5 to 7, end at 8, loaded index of the access
    // group at 16, flags at 17 and 18, start at 24, pass counts at 32 and 34. With groupEntries an
    // entry per further group follows: index at 0, pass counts at 1 and 3. Numbers are copied in
    // the byte order of this machine.
    auto* controller = dynamic_cast<TController*>(device);
    const int32_t groups = controller && controller->GetGroups() ? controller->GetGroups()->GetCount() : 0;
    const bool corra = groupEntries;
    // Group 0 lives in the base record, so 4 groups add 3 entries. For a device without groups max
    // holds the number at 0; a -1 turned into size_t would ask for an enormous buffer.
    const std::size_t size =
        QhxTemporaryCardSize +
        (corra ? QhxTemporaryCardGroupEntrySize * static_cast<std::size_t>(std::max(groups - 1, 0)) : 0);
    // Zero-filled, so the bytes 19 to 23, which nothing below sets, go out as 0. The full size is
    // allocated once, and no reallocation leaves PIN bytes behind.
    std::vector<uint8_t> records(size * cards.size(), 0);
    for (std::size_t i = 0; i < cards.size(); ++i) {
        TCard* card = cards[i];
        uint8_t* r = records.data() + i * size;
        HexToByteArray(card->GetCardCodeForReaderType(rt42Bit), std::span(r, 5), 4);
        if (card->HasPIN()) {
            std::string pin = card->GetPIN();
            {
                // Covers an exception from HexToByteArray, which would otherwise free the text of
                // the PIN unwiped. On the normal way the guard ends with this inner block and the
                // line after it does the wiping.
                TUndoOnFailure undoOnFailure([&] { QhxOpsWipe(pin.data(), pin.size()); });
                HexToByteArray(pin, std::span(r + 5, 3), 2);
            }
            QhxOpsWipe(pin.data(), pin.size());
        } else {
            // Without a PIN the three bytes are 0xFF, not the zeros of the fresh record.
            std::fill_n(r + 5, 3, uint8_t{0xFF});
        }
        TAccessGroup* access = nullptr;
        double start = 0, end = 0;
        // Fills access, start and end together. access may stay null, so it is tested before each
        // use of its pass counts below.
        GetCardActivationParameters(card, access, start, end);
        std::memcpy(r + 8, &end, 8);
        r[16] = static_cast<uint8_t>(GetLoadedElementIndex(access, controller, 0));
        FillCardFlags(card, r[17], r[18]);
        std::memcpy(r + 24, &start, 8);
        // 0xFFFF is what goes out when no access group supplies a count.
        uint16_t passA = 0xFFFF, passB = 0xFFFF;
        if (corra) {
            // The test of groups also covers the controller: groups is above 0 only when the
            // controller and its group list exist.
            if (access && groups > 0)
                access->GetPassCountsForGroup(controller->GetGroups()->GetGroup(0), passA, passB);
            for (int32_t g = 1; g < groups; ++g) {
                // Entry g - 1 belongs to group g: group 1 starts right behind the base record,
                // group 3 two entries further on.
                uint8_t* entry = r + QhxTemporaryCardSize +
                                 QhxTemporaryCardGroupEntrySize * static_cast<std::size_t>(g - 1);
                uint16_t groupA = 0xFFFF, groupB = 0xFFFF;
                if (access)
                    access->GetPassCountsForGroup(controller->GetGroups()->GetGroup(g), groupA, groupB);
                entry[0] = static_cast<uint8_t>(GetLoadedElementIndex(access, controller, g));
                // The counts lie at odd offsets of an entry, so they are copied bytewise instead
                // of being stored through a uint16_t pointer.
                std::memcpy(entry + 1, &groupA, 2);
                std::memcpy(entry + 3, &groupB, 2);
            }
        } else {
            if (access && controller) access->GetPassCountsForController(controller, passA, passB);
            // Has to follow FillCardFlags, which writes the same byte: the other way round the
            // room owner flag could be lost.
            if (controller) SetRoomOwnerFlag(controller, card, r[18]);
        }
        std::memcpy(r + 32, &passA, 2);
        std::memcpy(r + 34, &passB, 2);
    }
    return records;
}

// Builds the job handler that reports the given cards. It holds copies of the handler and the card
// list, because the job ends long after the method that made it has returned. Without a handler
// the result is empty.
TJobHandler TQhxTableUploads::TemporaryCardsFinished(TDevice* device, const TTemporaryCardHandler& handler,
                                                     std::vector<TCard*> done) {
    if (!handler) return {};
    return [this, device, handler, done = std::move(done)](bool success) {
        // every card is reported, also for a device deactivated meanwhile: its caller counts on it
        if (!FManager.Sessions().RecordOf(device)) success = false;
        // FinishingJobError belongs to the job that is ending, so it is asked here and not later.
        // A device that does not answer is reported as ccftTimeout, any other failure as ccftFail.
        const TCallFailType kind =
            success ? ccftNone
                    : (FManager.FinishingJobError() == QhxDeviceDoesNotAnswer ? ccftTimeout : ccftFail);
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

void TQhxTableUploads::AddTemporaryCards(TDevice* device, std::vector<TCard*> cards,
                                         TTemporaryCardHandler handler) {
    // The records are made here, under the caller's locks: the cards and the controller may change or
    // go before the manager's thread sends them, and the cards then serve only to name the results.
    auto records = std::make_shared<TCardRecords>();
    if (device && !cards.empty()) {
        records->Bytes = MakeTemporaryCardRecords(device, cards, device->GetTypeCode() == 10);
        auto* controller = dynamic_cast<TController*>(device);
        // Stored next to the records because both must describe the same moment; the manager's
        // thread does not ask the controller for it again.
        records->Groups = controller && controller->GetGroups() ? controller->GetGroups()->GetCount() : 0;
    }
    // The records go along as a shared pointer, so copying the posted call does not multiply the
    // PIN bytes.
    FManager.CallAsync("AddTemporaryCardInternal",
                       [this, device, cards = std::move(cards), records, handler = std::move(handler)] {
                           AddTemporaryCardsInternal(device, cards, *records, handler);
                       });
}

// Sends the prepared records by one of two routes: a task per card with the Abrin command, or a
// single task for all cards through the service device. With a handler a task becomes a job,
// without one it joins the block.
void TQhxTableUploads::AddTemporaryCardsInternal(TDevice* device, const std::vector<TCard*>& cards,
                                                 TCardRecords& made, const TTemporaryCardHandler& handler) {
    AssertOnThread();
    TQhxDeviceRecord* record = FManager.Sessions().RecordOf(device);
    if (!record || cards.empty()) {
        TemporaryCardsNotStarted(device, cards, handler);
        return;
    }
    const std::vector<uint8_t>& records = made.Bytes;
    // The size follows from the buffer instead of being worked out again; the check for an empty
    // card list above keeps the divisor from being 0. With 2 cards the second record starts at
    // size.
    const std::size_t size = records.size() / cards.size();
    QhxTraceTemporaryCards(records.data(), size, cards.size());
    const bool own = record->Service == device;
    // Type 10 is excluded even when the device is its own service, and then takes the single-task
    // route below. Behind an Ilvan master the type does not matter.
    if ((record->TypeCode != 10 && own) || record->MasterType == mtIlvan) {
        const QhxHandle command = TQhxDeviceSessions::CurrentCommand(*record);
        for (std::size_t i = 0; i < cards.size(); ++i) {
            QhxHandle task =
                QhxCreated("QhxApiAbrinMcTaskTemporaryCardAdd_Create",
                           QhxApiAbrinMcTaskTemporaryCardAdd_Create(command, records.data() + i * size));
            task = FManager.Sessions().TransitWhenNeeded(device, *record, task);
            // With a handler even a task of 0 goes to MakeJob, so that the card is still reported
            // as failed. Each job names one card, so one refused card does not spoil the result of
            // the others.
            if (handler)
                FManager.MakeJob(task, TemporaryCardsFinished(device, handler, {cards[i]}));
            else if (task != 0)
                FManager.AddTaskToBlock(task);
        }
    } else if (const QhxHandle serviceCommand = FManager.Sessions().ServiceCommand(device)) {
        const int32_t groups = made.Groups;
        // One task carries all records, so all cards share one result, whichever of them caused a
        // failure.
        const QhxHandle task =
            QhxCreated("QhxApiCorraMcTaskCardTemporaryAddEx_Create",
                       QhxApiCorraMcTaskCardTemporaryAddEx_Create(
                           serviceCommand, FManager.Sessions().GetSlaveConnection(device), records.data(),
                           static_cast<int32_t>(cards.size()), std::max(groups - 1, 0)));
        if (handler)
            FManager.MakeJob(task, TemporaryCardsFinished(device, handler, cards));
        else if (task != 0)
            FManager.AddTaskToBlock(task);
    } else {
        // No service command means no way to the device; the cards are reported as failed at once.
        TemporaryCardsNotStarted(device, cards, handler);
    }
}

void TQhxTableUploads::DeleteTemporaryCards(TDevice* device, std::vector<TCard*> cards,
                                            TTemporaryCardHandler handler) {
    // the card ids are copied here, under the caller's locks, as for a load
    std::vector<uint8_t> ids(cards.size() * 5);
    // Five bytes per card, so the id of card 2 lies at 10 to 14. The conversion is the one used
    // for the first five bytes of a record, so an id deleted here matches the one that was loaded.
    for (std::size_t i = 0; i < cards.size(); ++i)
        HexToByteArray(cards[i]->GetCardCodeForReaderType(rt42Bit), std::span(ids.data() + i * 5, 5), 4);
    FManager.CallAsync("DeleteTemporaryCardInternal", [this, device, cards = std::move(cards),
                                                       ids = std::move(ids), handler = std::move(handler)] {
        DeleteTemporaryCardsInternal(device, cards, ids, handler);
    });
}

// Takes the same two routes as a load. The tasks always become jobs here and never join a block;
// without a handler MakeJob gets an empty one.
void TQhxTableUploads::DeleteTemporaryCardsInternal(TDevice* device, const std::vector<TCard*>& cards,
                                                    const std::vector<uint8_t>& ids,
                                                    const TTemporaryCardHandler& handler) {
    AssertOnThread();
    TQhxDeviceRecord* record = FManager.Sessions().RecordOf(device);
    if (!record || cards.empty()) {
        TemporaryCardsNotStarted(device, cards, handler);
        return;
    }
    // The ids may be traced as they are, for unlike the card records they hold no PIN.
    QhxTraceBuffer(ids.data(), ids.size(), false);
    if ((record->TypeCode != 10 && record->Service == device) || record->MasterType == mtIlvan) {
        const QhxHandle command = TQhxDeviceSessions::CurrentCommand(*record);
        for (std::size_t i = 0; i < cards.size(); ++i) {
            const QhxHandle task = FManager.Sessions().TransitWhenNeeded(
                device, *record,
                QhxCreated("QhxApiAbrinMcTaskTemporaryCardDelete_Create",
                           QhxApiAbrinMcTaskTemporaryCardDelete_Create(command, ids.data() + i * 5)));
            FManager.MakeJob(task, TemporaryCardsFinished(device, handler, {cards[i]}));
        }
    } else if (const QhxHandle serviceCommand = FManager.Sessions().ServiceCommand(device)) {
        // A single result for all cards, as with a load on this route.
        FManager.MakeJob(QhxCreated("QhxApiCorraMcTaskCardTemporaryDeleteEx_Create",
                                    QhxApiCorraMcTaskCardTemporaryDeleteEx_Create(
                                        serviceCommand, FManager.Sessions().GetSlaveConnection(device),
                                        ids.data(), static_cast<int32_t>(cards.size()))),
                         TemporaryCardsFinished(device, handler, cards));
    } else {
        TemporaryCardsNotStarted(device, cards, handler);
    }
}

void TQhxTableUploads::UploadCardsToApbMaster(
    std::function<QhxHandle(QhxHandle command, const uint8_t* records, int32_t count)> taskCreator,
    TDevice* device, TTemporaryCardHandler handler, std::vector<uint8_t> records, std::vector<TCard*> cards) {
    // For another device type or without a taskCreator nothing is posted and the handler is not
    // called.
    if (!IsDeviceTypeApbMaster(static_cast<uint32_t>(device->GetTypeCode())) || !taskCreator) return;
    FManager.CallAsync("UploadCardsToApbMasterInternal",
                       [this, device, taskCreator = std::move(taskCreator), handler = std::move(handler),
                        records = std::move(records), cards = std::move(cards)] {
                           const TQhxDeviceRecord* record = FManager.Sessions().RecordOf(device);
                           const QhxHandle command = record ? TQhxDeviceSessions::CurrentCommand(*record) : 0;
                           if (command == 0) return;
                           // taskCreator picks the library call and runs here, on the manager's
                           // thread; the trace can therefore only give a general name. Records are
                           // 44 bytes long: 132 bytes give a count of 3.
                           const QhxHandle task = QhxCreated(
                               "antipassback cards", taskCreator(command, records.data(),
                                                                 static_cast<int32_t>(records.size() / 44)));
                           if (!handler) {
                               // The job is made even when nobody wants the result, because it is
                               // what runs the task.
                               FManager.MakeJob(task, {});
                               return;
                           }
                           FManager.MakeJob(task, [this, device, handler, cards](bool success) {
                               if (!FManager.Sessions().RecordOf(device)) return;
                               for (TCard* card : cards)
                                   handler(device, card, success, ccftFail);
                           });
                       });
}

// ---- memory dumps ----

std::filesystem::path TQhxTableUploads::GetMemoryDumpFolder() {
    return ProgramDataFolder() / "debug";
}

// Writes the blocks read as one file, with the secret ranges blanked. An exception ends here in a
// trace line, so that a full disk does not keep the caller from getting the result of the read.
void TQhxTableUploads::SaveMemoryDump(const TECMUploadMemoryParameter& parameter) {
    // a dump holds the controller's tables: written only when asked for
    if (!KordRegistry().GetBoolean(QhxMemoryDumpValue, false)) return;
    try {
        std::vector<uint8_t> bytes;
        // The blocks are laid end to end and positions counted from the first one's address: with
        // a start of 0x100 the address 0x105 is byte 5. This takes the blocks as adjoining and in
        // ascending order.
        uint32_t start = parameter.GetBlocks().empty() ? 0 : parameter.GetBlocks().front().Address;
        for (const TECMMemoryBlock& block : parameter.GetBlocks())
            bytes.insert(bytes.end(), block.Data.begin(), block.Data.end());
        for (const TECMUploadMemoryParameter::TSecretRange& secret : parameter.SecretRanges)
            for (uint32_t i = 0; i < secret.Size; ++i) {
                // Added in 64 bits, since a range near the top of the 32-bit address space would
                // wrap to 0.
                const uint64_t at = uint64_t{secret.Address} + i;
                // A secret range may lie partly or wholly outside the region that was read; just
                // the bytes inside it are overwritten.
                if (at >= start && at - start < bytes.size()) bytes[at - start] = 0xFF;
            }
        const std::filesystem::path folder = GetMemoryDumpFolder();
        std::filesystem::create_directories(folder);
        // replace sets the rights to exactly the owner's, also on a folder that existed before
        // with wider ones.
        std::filesystem::permissions(folder, std::filesystem::perms::owner_all,
                                     std::filesystem::perm_options::replace);
        WriteOwnerOnlyFile(folder / MakeFileNameForDevice(parameter.GetDevice(), NowDateTime(), "EEPROM"),
                           std::string(bytes.begin(), bytes.end()));
    } catch (const std::exception& e) {
        Trace(std::string("Cannot save the memory dump: ") + e.what(), tlError);
    }
}

// Pattern of the table setters: records and checksum are made here, where access is valid, and the
// posted part uses only the finished parameter. The command handle is fetched in the posted part,
// because it belongs to the session and may change until then.
void TQhxTableUploads::SetCards(TDevice* device, TDriverAccess& access, TCorraTableSums* sums) {
    if (!qhx_corra_tables::IsCorra(device)) return;
    auto parameter = std::make_shared<TCorraTableParameter>(MakeSetCardsParameter(device, access));
    // An empty card table is neither summed nor sent.
    if (parameter->Count == 0) return;
    qhx_corra_tables::AddSum(sums, ctbCards, 0, parameter->Records);
    FManager.CallAsync("SetCardsInternal", [this, parameter] {
        const QhxHandle command = FManager.Sessions().GetCommandProtocol(parameter->Device);
        // Without a command the table is left out and nothing is reported from here.
        if (command == 0) return;
        const QhxHandle task =
            qhx_corra_tables::Created("QhxApiCorraMcTaskCardSetEx_Create",
                                      QhxApiCorraMcTaskCardSetEx_Create(
                                          command, FManager.Sessions().GetSlaveConnection(parameter->Device),
                                          parameter->Records.data(), parameter->Count));
        if (task != 0) FManager.AddTaskToBlock(task);
    });
}

// No checksum is offered for the constants, as they are sent as single values and not as records.
void TQhxTableUploads::SetConstants(TDevice* device, TDriverAccess& access, bool reverseCardSorting) {
    if (!qhx_corra_tables::IsCorra(device)) return;
    auto parameter = std::make_shared<TSetConstantsParameter>(
        MakeSetConstantsParameter(device, access, reverseCardSorting));
    FManager.CallAsync("SetConstantsInternal", [this, parameter] {
        const QhxHandle command = FManager.Sessions().GetCommandProtocol(parameter->Device);
        if (command == 0) return;
        const QhxHandle task = qhx_corra_tables::Created(
            "QhxApiCorraMcTaskConstantsSet_Create",
            QhxApiCorraMcTaskConstantsSet_Create(command,
                                                 FManager.Sessions().GetSlaveConnection(parameter->Device)));
        if (task == 0) return;
        using TSetter = int32_t (*)(QhxHandle, uint16_t);
        // The position is the link to the values: Values[0] goes to SetCardIdLength, Values[6] to
        // SetFlags. A setter added or moved here needs the same change in
        // MakeSetConstantsParameter.
        static constexpr std::array<TSetter, 12> setters = {
            QhxApiCorraMcTaskConstantsSet_SetCardIdLength,
            QhxApiCorraMcTaskConstantsSet_SetCardGroupsCount,
            QhxApiCorraMcTaskConstantsSet_SetCardTriesCount,
            QhxApiCorraMcTaskConstantsSet_SetCardsCount,
            QhxApiCorraMcTaskConstantsSet_SetDaysPerWeek,
            QhxApiCorraMcTaskConstantsSet_SetFacilityCodesCount,
            QhxApiCorraMcTaskConstantsSet_SetFlags,
            QhxApiCorraMcTaskConstantsSet_SetLogicalGroupsCount,
            QhxApiCorraMcTaskConstantsSet_SetSchedulesCount,
            QhxApiCorraMcTaskConstantsSet_SetTemporaryCardsCount,
            QhxApiCorraMcTaskConstantsSet_SetTimezonesPerDay,
            QhxApiCorraMcTaskConstantsSet_SetWeekzonesCount};
        for (std::size_t i = 0; i < setters.size(); ++i)
            setters[i](task, parameter->Values[i]);
        // Added only after all values are in, so the block never gets a half-filled task.
        FManager.AddTaskToBlock(task);
    });
}

// An empty table is not skipped here: a count of 0 is summed and sent too, unlike with the cards.
void TQhxTableUploads::SetHolidays(TDevice* device, TDriverAccess& access, TCorraTableSums* sums) {
    if (!qhx_corra_tables::IsCorra(device)) return;
    auto parameter = std::make_shared<TCorraTableParameter>(MakeSetHolidaysParameter(device, access));
    qhx_corra_tables::AddSum(sums, ctbHolidays, 0, parameter->Records);
    FManager.CallAsync("SetHolidaysInternal", [this, parameter] {
        const QhxHandle command = FManager.Sessions().GetCommandProtocol(parameter->Device);
        if (command == 0) return;
        const QhxHandle task =
            qhx_corra_tables::Created("QhxApiCorraMcTaskHolidaySetEx_Create",
                                      QhxApiCorraMcTaskHolidaySetEx_Create(
                                          command, FManager.Sessions().GetSlaveConnection(parameter->Device),
                                          parameter->Records.data(), parameter->Count));
        if (task != 0) FManager.AddTaskToBlock(task);
    });
}

// Like the holidays, the time zones are summed and sent even when there are none.
void TQhxTableUploads::SetTimezones(TDevice* device, TDriverAccess& access, TCorraTableSums* sums) {
    if (!qhx_corra_tables::IsCorra(device)) return;
    auto parameter = std::make_shared<TCorraTableParameter>(MakeSetTimezonesParameter(device, access));
    qhx_corra_tables::AddSum(sums, ctbTimezones, 0, parameter->Records);
    FManager.CallAsync("SetTimezonesInternal", [this, parameter] {
        const QhxHandle command = FManager.Sessions().GetCommandProtocol(parameter->Device);
        if (command == 0) return;
        const QhxHandle task =
            qhx_corra_tables::Created("QhxApiCorraMcTaskTimezoneSetEx_Create",
                                      QhxApiCorraMcTaskTimezoneSetEx_Create(
                                          command, FManager.Sessions().GetSlaveConnection(parameter->Device),
                                          parameter->Records.data(), parameter->Count));
        if (task != 0) FManager.AddTaskToBlock(task);
    });
}

void TQhxTableUploads::SetWeekzones(TDevice* device, TDriverAccess& access, TCorraTableSums* sums) {
    if (!qhx_corra_tables::IsCorra(device)) return;
    auto parameter = std::make_shared<TSetWeekzonesParameter>(MakeSetWeekzonesParameter(device, access));
    if (parameter->Count <= 0) return;
    qhx_corra_tables::AddSum(sums, ctbWeekzones, 0, parameter->Records);
    FManager.CallAsync("SetWeekzonesInternal", [this, parameter] {
        const QhxHandle command = FManager.Sessions().GetCommandProtocol(parameter->Device);
        if (command == 0) return;
        // The library needs BlockSize besides the count to divide the records, so both come from
        // the same parameter.
        const QhxHandle task =
            qhx_corra_tables::Created("QhxApiCorraMcTaskWeekzoneSetEx_Create",
                                      QhxApiCorraMcTaskWeekzoneSetEx_Create(
                                          command, FManager.Sessions().GetSlaveConnection(parameter->Device),
                                          parameter->Records.data(), parameter->Count, parameter->BlockSize));
        if (task != 0) FManager.AddTaskToBlock(task);
    });
}

void TQhxTableUploads::SetAccessForGroups(TDevice* device, TDriverAccess& access, TCorraTableSums* sums) {
    if (!qhx_corra_tables::IsCorra(device)) return;
    auto parameter = std::make_shared<TCorraTableParameter>(MakeSetAccessForGroupsParameter(device, access));
    if (parameter->Count <= 0) return;
    qhx_corra_tables::AddSum(sums, ctbAccessForGroups, 0, parameter->Records);
    FManager.CallAsync("SetAccessForGroupsInternal", [this, parameter] {
        const QhxHandle command = FManager.Sessions().GetCommandProtocol(parameter->Device);
        if (command == 0) return;
        // The number of cards is derived: 600 bytes with a Count of 4 mean 150 cards. The early
        // return on a Count of 0 or less keeps this division valid.
        const auto cards =
            static_cast<int32_t>(parameter->Records.size() / static_cast<std::size_t>(parameter->Count));
        const QhxHandle task =
            qhx_corra_tables::Created("QhxApiCorraMcTaskAccessForGroupsSetEx_Create",
                                      QhxApiCorraMcTaskAccessForGroupsSetEx_Create(
                                          command, FManager.Sessions().GetSlaveConnection(parameter->Device),
                                          parameter->Records.data(), cards, parameter->Count));
        if (task != 0) FManager.AddTaskToBlock(task);
    });
}

// Yields several tables, not one. A table's place in the vector is its number, both in the
// checksum and in the task, so the order given by MakeSetShiftsParameters must be kept.
void TQhxTableUploads::SetShifts(TDevice* device, TDriverAccess& access, TCorraTableSums* sums) {
    if (!qhx_corra_tables::IsCorra(device)) return;
    auto tables =
        std::make_shared<std::vector<TCorraTableParameter>>(MakeSetShiftsParameters(device, access));
    for (std::size_t i = 0; i < tables->size(); ++i)
        qhx_corra_tables::AddSum(sums, ctbShifts, static_cast<uint8_t>(i), (*tables)[i].Records);
    // The device is captured on its own because the vector may be empty and then has no parameter
    // to take it from.
    FManager.CallAsync("SetShiftsInternal", [this, device, tables] {
        const QhxHandle command = FManager.Sessions().GetCommandProtocol(device);
        if (command == 0) return;
        for (std::size_t i = 0; i < tables->size(); ++i) {
            const TCorraTableParameter& table = (*tables)[i];
            const QhxHandle task =
                qhx_corra_tables::Created("QhxApiCorraMcTaskShiftSetEx_Create",
                                          QhxApiCorraMcTaskShiftSetEx_Create(
                                              command, FManager.Sessions().GetSlaveConnection(device),
                                              static_cast<int32_t>(i), table.Records.data(), table.Count));
            // A table whose task could not be made is passed over, and the tables after it are
            // still added.
            if (task != 0) FManager.AddTaskToBlock(task);
        }
    });
}

void TQhxTableUploads::SetScheduledManagements(TDevice* device, TDriverAccess& access,
                                               TCorraTableSums* sums) {
    if (!qhx_corra_tables::IsCorra(device)) return;
    auto parameter =
        std::make_shared<TCorraTableParameter>(MakeSetScheduledManagementsParameter(device, access));
    if (parameter->Count == 0) return;
    qhx_corra_tables::AddSum(sums, ctbScheduledManagements, 0, parameter->Records);
    FManager.CallAsync("SetScheduledManagementsInternal", [this, parameter] {
        const QhxHandle command = FManager.Sessions().GetCommandProtocol(parameter->Device);
        if (command == 0) return;
        const QhxHandle task =
            qhx_corra_tables::Created("QhxApiCorraMcTaskScheduledManagementSetEx_Create",
                                      QhxApiCorraMcTaskScheduledManagementSetEx_Create(
                                          command, FManager.Sessions().GetSlaveConnection(parameter->Device),
                                          parameter->Records.data(), parameter->Count));
        if (task != 0) FManager.AddTaskToBlock(task);
    });
}

// Goes the way of AddTemporaryCards but without a handler, so the tasks join the block instead of
// becoming jobs and no card is reported singly.
void TQhxTableUploads::SetTemporaryCards(TDevice* device, TDriverAccess& access) {
    if (!qhx_corra_tables::IsCorra(device)) return;
    std::vector<TCard*> cards;
    TddCardList& list = access.GetTemporaryCardList();
    // List entries without a card are left out.
    for (int32_t i = 0; i < list.GetCount(); ++i)
        if (TCard* card = list.GetCards(i)->GetCard()) cards.push_back(card);
    if (!cards.empty()) AddTemporaryCards(device, std::move(cards), nullptr);
}

void TQhxTableUploads::SetLogicalGroupAssignGroups(TDevice* device, TCorraTableSums* sums) {
    // IsCorra stands first, so the port is not asked of a null device. Without a port for media 2
    // there is nothing to assign.
    if (!qhx_corra_tables::IsCorra(device) || !device->GetPortByMedia(2)) return;
    auto parameter = std::make_shared<TCorraTableParameter>(MakeLogicalGroupAssignmentParameter(device));
    if (parameter->Count == 0) return;
    qhx_corra_tables::AddSum(sums, ctbLogicalGroupAssignments, 0, parameter->Records);
    FManager.CallAsync("SetLogicalGroupAssignGroupsInternal", [this, parameter] {
        const QhxHandle command = FManager.Sessions().GetCommandProtocol(parameter->Device);
        if (command == 0) return;
        // This call takes no slave connection, unlike most of the table calls above: the
        // assignment goes to the command's own device.
        const QhxHandle task =
            qhx_corra_tables::Created("QhxApiCorraMcTaskLogicalGroupAssignmentSet_Create",
                                      QhxApiCorraMcTaskLogicalGroupAssignmentSet_Create(
                                          command, parameter->Records.data(), parameter->Count));
        if (task != 0) FManager.AddTaskToBlock(task);
    });
}

// Works in two modes. With null rules it only counts the intervals from the one in force at
// fromUtcMs to the end; otherwise it appends at most count of them. The return value is the number
// counted or appended, 0 for an unknown zone.
int32_t TQhxTableUploads::SetLocalTimeRules(const std::string& timeZone,
                                            std::vector<TTimeStandardRule>* rules, int32_t count,
                                            int64_t fromUtcMs) {
    const QhxHandle intervals = qhx_corra_tables::FindIntervals(timeZone);
    if (intervals == 0) return 0;
    const int32_t total = QcxApiTimeZoneDatabaseIana_GetIntervalCount(intervals);
    auto intervalAt = [&](int32_t index) {
        TQcxApiTimeZoneInterval interval{};
        QcxApiTimeZoneDatabaseIana_GetInterval(intervals, index, &interval);
        return interval;
    };
    // the first interval used is the one in force at the start
    int32_t index = 0;
    // Moves on while the next interval has already begun: with starts at 0, 100 and 200 and a
    // moment of 150 it stops at index 1. A moment before the first start stays at index 0. The
    // starts are taken to ascend.
    while (index + 1 < total && fromUtcMs >= intervalAt(index + 1).Start.Value)
        ++index;
    int32_t filled = 0;
    if (!rules) {
        // With 3 intervals and index 1 this gives 2. An empty list leaves index at 0 and gives 0.
        filled = std::max(total - index, 0);
    } else {
        for (; index < total && filled < count; ++index, ++filled) {
            const TQcxApiTimeZoneInterval interval = intervalAt(index);
            TTimeStandardRule rule;
            // Minutes since 2000: a start one hour after the base is 3600000 ms later and gives
            // 60.
            const double minutes =
                static_cast<double>(interval.Start.Value - qhx_corra_tables::RulesBaseMs) / 60000.0;
            // An interval in force since before 2000 gives a negative number, which is held at 0
            // because the unsigned field would turn it into a moment far in the future.
            rule.Start = static_cast<uint32_t>(std::max<int64_t>(std::llround(minutes), 0));
            rule.FirstOffset = static_cast<uint8_t>(interval.Save / 60);
            // The division by 60 takes 3600 to 60 and -18000 to -300; the signed field is needed
            // for zones west of Greenwich.
            rule.SecondOffset = static_cast<int16_t>(interval.UtcOffset / 60);
            rules->push_back(rule);
        }
    }
    // FindIntervals leaves this close to its caller; there is no return between the two that would
    // skip it.
    QcxApiTimeZoneDatabase_Close(intervals);
    return filled;
}

// Sends the zone's coming clock changes, starting with the rule in force at fromUtcMs or, without
// one, at the start of the current UTC year.
void TQhxTableUploads::SetTimeStandardRules(TDevice* device, TCorraTableSums* sums,
                                            std::optional<int64_t> fromUtcMs) {
    auto* controller = dynamic_cast<TController*>(device);
    if (!qhx_corra_tables::IsCorra(device) || !controller) return;
    const int64_t from = fromUtcMs.value_or(qhx_corra_tables::StartOfCurrentYearUtcMs());
    const std::string& zone = controller->GetTimeZone();
    // A first pass counts and a second one fills, both from the same moment, so they start at the
    // same interval. An unknown or empty zone counts 0 and nothing is sent.
    const int32_t available = SetLocalTimeRules(zone, nullptr, 0, from);
    if (available <= 0) return;
    std::vector<TTimeStandardRule> rules;
    // The cap keeps the earliest rules and drops the latest, so the one in force now is among
    // those sent.
    SetLocalTimeRules(zone, &rules, std::min(available, CorraMaximalTimeStandardRules), from);
    auto records = std::make_shared<std::vector<uint8_t>>(PackTimeStandardRules(rules));
    // Taken from the rules actually filled in, not from the number available, which may be above
    // the cap.
    const auto count = static_cast<int32_t>(rules.size());
    qhx_corra_tables::AddSum(sums, ctbTimeStandardRules, 0, *records);
    FManager.CallAsync("SetTimeStandardRulesInternal", [this, device, records, count] {
        const QhxHandle command = FManager.Sessions().GetCommandProtocol(device);
        if (command == 0) return;
        const QhxHandle task = qhx_corra_tables::Created(
            "QhxApiCorraMcTaskTimeStandardSetEx_Create",
            QhxApiCorraMcTaskTimeStandardSetEx_Create(command, records->data(), count));
        if (task != 0) FManager.AddTaskToBlock(task);
    });
}

} // namespace kord
