/*
 * Runs the hardware library from one dispatcher thread: model devices become native devices,
 * protocols and connections, and the library's callbacks become status changes, job results and
 * hook calls. Initialize comes first, because StartInternal makes the host, keys and UDP port that
 * activations use. InquiryDevice then updates the model on the caller's thread and queues the
 * native part. Library handles index the device, job and connection tables, which belong to the
 * dispatcher thread, with element 0 standing for no handle. FLock guards what other threads share:
 * the keys, hooks, open task blocks and activation tickets.
 */
#include "link/generic/QhxConnectionManager.h"

#include "core/hardware/Controller.h"
#include "core/hardware/Device.h"
#include "core/hardware/Host.h"
#include "core/hardware/Port.h"
#include "core/hardware/ReaderDevice.h"
#include "core/registry/KordRegistry.h"
#include "link/generic/DeviceDriverData.h"
#include "link/generic/QhxMasterFunctions.h"
#include "link/generic/QhxNativeTrace.h"
#include "link/generic/SerialPortMap.h"
#include "rtl/DeviceTypes.h"
#include "rtl/Exception.h"
#include "rtl/HexText.h"
#include "rtl/Trace.h"

#include <cassert>
#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <future>
#include <stdexcept>
#include <sys/random.h>
#include <system_error>
#include <utility>

namespace kord {

namespace {

constexpr std::string_view QhxManagerSubsystem = "QhxConnectionManager";

// The library calls back through plain functions; they reach the manager that started it.
TQhxConnectionManager* GQhxCallbackTarget = nullptr;

void QhxManagerTrace(int minLevel, const std::string& text) {
    TraceDebug(QhxManagerSubsystem, minLevel, text);
}

// The length goes in as the buffer's size and comes back as the size of the message with its
// closing zero. If the first call fails, the buffer takes the reported length and the call is
// repeated. A length of 6 gives 5 characters, and 0 gives an empty text.
std::string QhxManagerLastError() {
    std::string text(1024, '\0');
    auto length = static_cast<int32_t>(text.size());
    if (!QhxApiGetLastErrorMessage(text.data(), &length)) {
        text.assign(static_cast<std::size_t>(length), '\0');
        QhxApiGetLastErrorMessage(text.data(), &length);
    }
    text.resize(length > 0 ? static_cast<std::size_t>(length - 1) : 0);
    return text;
}

// A failed creation raises with the library's reason.
QhxHandle QhxManagerRequired(const std::string& call, QhxHandle handle) {
    if (handle == 0) throw std::runtime_error(call + " failed: " + QhxManagerLastError());
    return handle;
}

// A handle the library made, traced; a failed creation raises with the library's reason.
QhxHandle QhxManagerChecked(const std::string& call, QhxHandle handle) {
    // Traced before the check, so that a failed creation shows up in the trace with its 0.
    QhxManagerTrace(1, call + " returns " + std::to_string(handle));
    return QhxManagerRequired(call, handle);
}

std::string QhxManagerKeyHex(const TQhxKey& key) {
    return HexEncode(key);
}

const char* QhxManagerTaskStateName(TQhxMcTaskState state) {
    switch (state) {
    case qhxMcTaskIdle:
        return "qhxMcTaskIdle";
    case qhxMcTaskRunning:
        return "qhxMcTaskRunning";
    case qhxMcTaskSucceeded:
        return "qhxMcTaskSucceeded";
    case qhxMcTaskFailed:
        return "qhxMcTaskFailed";
    case qhxMcTaskCancelled:
        return "qhxMcTaskCancelled";
    case qhxMcTaskSkipped:
        return "qhxMcTaskSkipped";
    }
    // A value outside the listed states still gets a name for the trace line.
    return "UNKNOWN";
}

void QhxManagerOnJobFinished(QhxHandle job, const char* errorMessage, TQhxMcTaskState state) {
    std::string text = "JobFinished(" + std::to_string(job) + ", " + QhxManagerTaskStateName(state) + ")";
    // Null and empty both count as no message, and the test keeps a null pointer away from
    // std::string.
    if (errorMessage != nullptr && *errorMessage != '\0')
        text += "\nErrorMessage = '" + std::string(errorMessage) + "'";
    QhxManagerTrace(1, text);
    if (GQhxCallbackTarget != nullptr) GQhxCallbackTarget->JobFinished(job, errorMessage, state);
    QhxManagerTrace(1, "JobFinished handled");
}

void QhxManagerOnJobProgress(QhxHandle job, int32_t progress) {
    QhxManagerTrace(1, "JobProgress(" + std::to_string(job) + ", " + std::to_string(progress) + ")");
}

// Established and restored both arrive as active, so the manager sees a connection as up or down
// and works out the transition from the slot's previous status.
void QhxManagerActivity(const char* name, QhxHandle connection, bool active) {
    QhxManagerTrace(1, std::string(name) + "(" + std::to_string(connection) + ")");
    if (GQhxCallbackTarget != nullptr) GQhxCallbackTarget->SetQhxConnectionStatus(connection, active);
    QhxManagerTrace(1, std::string(name) + " handled");
}

void QhxManagerOnActivityEstablished(QhxHandle connection) {
    QhxManagerActivity("ConnectionActivityEstablished", connection, true);
}

void QhxManagerOnActivityMissing(QhxHandle connection) {
    QhxManagerActivity("ConnectionActivityMissing", connection, false);
}

void QhxManagerOnActivityRestore(QhxHandle connection) {
    QhxManagerActivity("ConnectionActivityRestore", connection, true);
}

// Only traced: no table changes here. The address is split from its highest byte down, so bits 24
// to 31 print as the first number.
void QhxManagerOnUdpChanged(QhxHandle connection, int32_t addressKnown, int32_t addressChanged,
                            uint32_t address, uint16_t port) {
    QhxManagerTrace(
        1, "ConnectionUDPChanged(" + std::to_string(connection) + ", " + (addressKnown ? "True" : "False") +
               ", " + (addressChanged ? "True" : "False") + ", " + std::to_string(address >> 24) + "." +
               std::to_string((address >> 16) & 255) + "." + std::to_string((address >> 8) & 255) + "." +
               std::to_string(address & 255) + ", " + std::to_string(port) + ")");
}

void QhxManagerOnTypePublish(QhxHandle device, uint16_t typeCode, uint32_t version) {
    QhxManagerTrace(1, "TypePublish(" + std::to_string(device) + ", " + std::to_string(typeCode) + ", " +
                           std::to_string(version) + ")");
    if (GQhxCallbackTarget != nullptr) GQhxCallbackTarget->SetDeviceTypeAndVersion(device, typeCode, version);
    QhxManagerTrace(1, "TypePublish handled");
}

void QhxManagerOnLogPublish(QhxHandle connection, const TQhxNativeMcLogRecord* records, int32_t count) {
    QhxManagerTrace(1, "EventLogPublish(" + std::to_string(connection) + ", " +
                           std::to_string(reinterpret_cast<uintptr_t>(records)) + ", " +
                           std::to_string(count) + ")");
    // The level is tested before the loop, so the record texts are not built when nobody reads
    // them. A null array is passed over.
    if (TTracer::GetInstance().GetDebugLevel(QhxManagerSubsystem) >= 1)
        for (int32_t i = 0; records && i < count; ++i)
            QhxManagerTrace(1, QhxTraceLogRecordText(i, records[i]));
    // The other callbacks skip their work when there is no manager. This one raises, because a
    // normal return would let the records pass as stored.
    if (GQhxCallbackTarget == nullptr) throw std::runtime_error(SCannotSaveLogNotActive);
    GQhxCallbackTarget->SaveLog(connection, records, count);
    QhxManagerTrace(1, "EventLogPublish handled");
}

void QhxManagerOnStatePublish(QhxHandle device, const TQhxNativeMcSourceState* states, int32_t count) {
    QhxManagerTrace(2, "SourceStatePublish(" + std::to_string(device) + ", " +
                           std::to_string(reinterpret_cast<uintptr_t>(states)) + ", " +
                           std::to_string(count) + ")");
    if (QhxTraceLevel() > 1)
        for (int32_t i = 0; states && i < count; ++i)
            QhxManagerTrace(2, QhxTraceSourceStateText(i, states[i]));
    if (GQhxCallbackTarget != nullptr) GQhxCallbackTarget->StatePublish(device, states, count);
    QhxManagerTrace(2, "SourceStatePublish handled");
}

void QhxManagerOnAnnounce(QhxHandle connection, QhxHandle masterDevice,
                          const TQhxNativeMcDeviceAnnounceParameters* parameters) {
    QhxManagerTrace(2, "DeviceAnnounce(" + std::to_string(connection) + ", " + std::to_string(masterDevice) +
                           ")");
    // Null parameters are neither traced in detail nor handed on, since the manager takes them by
    // reference.
    if (parameters != nullptr && QhxTraceLevel() > 1) QhxManagerTrace(2, QhxTraceAnnounceText(*parameters));
    if (GQhxCallbackTarget != nullptr && parameters != nullptr)
        GQhxCallbackTarget->DeviceAnnounce(connection, masterDevice, *parameters);
    QhxManagerTrace(2, "DeviceAnnounce handled");
}

// ---- how a device is reached ----

constexpr int32_t CorraMasterTypeCode = 10;
constexpr int32_t BelvoReaderTypeCode = 2;
constexpr const char* EthernetPortName = "Ethernet";

// Tells which family of library functions speaks for the devices behind this one. A service device
// that is no master gives mtNone, for which activation makes no transit connection.
TMasterType QhxMasterTypeOf(const TDevice* serviceDevice) {
    const int32_t code = serviceDevice->GetTypeCode();
    const auto type = static_cast<uint32_t>(code);
    if (code == CorraMasterTypeCode) return mtCorra;
    if (IsDeviceTypeArveltMaster(type)) return mtZorvan;
    if (IsDeviceTypeSrdMaster(type) || IsDeviceTypeElevatorMaster(type)) return mtIlvan;
    return mtNone;
}

// Null for a null device, for one without driver data and for data of another class. Callers take
// each of these as a device that is not served.
TDeviceDriverSpecific* QhxDriverData(const TDevice* device) {
    return device ? dynamic_cast<TDeviceDriverSpecific*>(device->GetDriverSpecificInfo()) : nullptr;
}

QhxHandle QhxNativeHandleOf(const TDevice* device) {
    const TDeviceDriverSpecific* data = QhxDriverData(device);
    return data ? data->GetNativeHandle() : 0;
}

void QhxCloseHandle(QhxHandle& handle) {
    if (handle == 0) return;
    // The variable is zeroed after the close, so a second call does nothing and a cleanup can run
    // over slots that were never filled.
    QhxApiMcHandle_Close(handle);
    handle = 0;
}

std::chrono::steady_clock::time_point QhxSteadyNow() {
    return std::chrono::steady_clock::now();
}

} // namespace

// Reads exactly twelve hexadecimal digits of either case, two for each byte with the high digit
// first: "1F" gives 1 * 16 + 15 = 31. On false the serial may already hold the leading bytes, so
// use it only after true.
bool TryStrToQhxNativeMdDeviceSerial(const std::string& text, TQhxNativeMdDeviceSerial& serial) {
    if (text.size() != 12) return false;
    for (std::size_t i = 0; i < 6; ++i) {
        int value = 0;
        for (char c : {text[2 * i], text[2 * i + 1]}) {
            int digit = -1;
            if (c >= '0' && c <= '9') digit = c - '0';
            if (c >= 'a' && c <= 'f') digit = c - 'a' + 10;
            if (c >= 'A' && c <= 'F') digit = c - 'A' + 10;
            if (digit < 0) return false;
            value = value * 16 + digit;
        }
        serial.Bytes[i] = static_cast<uint8_t>(value);
    }
    return true;
}

TQhxConnectionManager& RequiredQhxConnectionManager() {
    // The cast gives null both when no manager exists and when the current one is of another
    // class, and both raise.
    auto* manager = dynamic_cast<TQhxConnectionManager*>(QhxConnectionManager());
    if (!manager) throw EInvalidOperation("The connection manager is not running");
    return *manager;
}

// The job, device and link tables start with one empty element. Handle 0 is therefore a valid
// index that leads to nothing, and lookups need no special case for it. An empty clock falls back
// to the steady clock for FClock.
TQhxConnectionManager::TQhxConnectionManager(TQhxConnectionSettings settings, std::function<void()> onFatal,
                                             TClock clock)
    : FSettings(std::move(settings)), FClock(clock ? clock : TClock(QhxSteadyNow)), FJobs(1), FDevices(1),
      FConnectionLinks(1), FDispatcher(std::move(onFatal), clock) {}

TQhxConnectionManager::~TQhxConnectionManager() {
    // Queued, not called, because the library and the tables are used on the dispatcher thread
    // alone.
    FDispatcher.CallAsync("InternalShutdown", [this] { InternalShutdown(); });
    // FDispatcher's destructor, first of the members, runs the queue out and ends the thread
}

void TQhxConnectionManager::Initialize(const TQhxNativeMdDeviceSerial& systemSerial, const TQhxKey& key) {
    {
        TLockGuard lock(FLock);
        FSystemSerial = systemSerial;
        // ZeroGostKey asks for a new random key. The caller learns which key was taken from
        // GetInstallationKey. Serial and key are stored before the start, because StartInternal
        // reads them.
        FInstallationKey = key == ZeroGostKey ? GenerateNewKey() : key;
    }
    // Waiting on the dispatcher thread for a queued call would block the very thread that has to
    // run it, so here the start runs directly and its exception goes straight to the caller.
    if (IsOnThread()) {
        StartInternal();
        return;
    }
    // The dispatcher traces and drops what a queued call raises: the start's outcome comes back here.
    auto started = std::make_shared<std::promise<void>>();
    std::future<void> outcome = started->get_future();
    // The call shares ownership of the promise, so it can still deliver its result after this
    // function has left through the exception below.
    FDispatcher.CallAsync("StartInternal", [this, started] {
        try {
            StartInternal();
            started->set_value();
        } catch (...) {
            started->set_exception(std::current_exception());
        }
    });
    // Waits in steps of 100 ms, because a thread that has ended would leave the promise unanswered
    // and a plain wait would not return.
    while (outcome.wait_for(std::chrono::milliseconds(100)) != std::future_status::ready)
        if (!IsAlive()) throw std::runtime_error("The connection manager's thread has stopped");
    // Raises here, on the caller's thread, whatever StartInternal raised.
    outcome.get();
}

TQhxConnectionSettings TQhxConnectionManager::ReadSettings(const TKordRegistry& registry,
                                                           const TSerialPortMap* ports) {
    // A side effect besides the returned settings: the subsystem's trace level takes effect at
    // once.
    TTracer::GetInstance().SetDebugLevel(QhxManagerSubsystem,
                                         registry.Data()->QhxConnectionManagerDebugLevel);
    TQhxConnectionSettings settings;
    const std::string keyText = registry.GetString(QhxFactoryKeyValue, "");
    if (!keyText.empty()) {
        // The length is checked first, so the pairs cut out in the loop lie inside the text. An
        // absent value leaves the default key of the settings in place.
        bool valid = keyText.size() == 2 * settings.FactoryKey.size();
        for (std::size_t i = 0; valid && i < settings.FactoryKey.size(); ++i) {
            const std::string pair = keyText.substr(2 * i, 2);
            // Both characters are tested because std::stoi alone would accept "+1" or stop early
            // at "1g". The cast to unsigned char is needed because isxdigit is undefined for
            // negative values. "7f" becomes 127.
            valid = std::isxdigit(static_cast<unsigned char>(pair[0])) &&
                    std::isxdigit(static_cast<unsigned char>(pair[1]));
            if (valid) settings.FactoryKey[i] = static_cast<uint8_t>(std::stoi(pair, nullptr, 16));
        }
        // the text itself stays out of the message: it is a key
        if (!valid)
            throw std::runtime_error("The registry value QhxFactoryKey must be 64 hexadecimal digits");
    }
    const int port = registry.GetInteger(QhxUdpPortValue, settings.UdpPort);
    // Checked before the value is narrowed to 16 bits, where 65536 would turn into 0.
    if (port < 1 || port > 65535)
        throw std::runtime_error("The registry value QhxUdpPort must be a port number from 1 to 65535, not " +
                                 std::to_string(port));
    settings.UdpPort = static_cast<uint16_t>(port);
    // The function keeps the plain pointer, so the port map must outlive these settings and the
    // manager built from them.
    if (ports)
        settings.SerialPortPath = [ports](const std::string& name) { return ports->GetPortPath(name); };
    return settings;
}

TQhxKey TQhxConnectionManager::GetInstallationKey() const {
    TLockGuard lock(FLock);
    return FInstallationKey;
}

TQhxKey TQhxConnectionManager::GenerateNewKey() {
    TQhxKey key{};
    std::size_t filled = 0;
    while (filled < key.size()) {
        // The call may deliver fewer bytes than asked, so the loop goes on from the filled count:
        // 20 of 32 bytes leave 12 for the next turn. An interruption by a signal is retried. Any
        // other error raises, so a partly filled key is not returned.
        const ssize_t got = getrandom(key.data() + filled, key.size() - filled, 0);
        if (got < 0) {
            if (errno == EINTR) continue;
            throw std::system_error(errno, std::generic_category(), "Cannot make an installation key");
        }
        filled += static_cast<std::size_t>(got);
    }
    return key;
}

// Queues the call for the dispatcher thread. If the calling thread has a task block open, the call
// carries that block along, and the tasks it makes through AddTaskToBlock are collected there and
// not started one by one.
void TQhxConnectionManager::CallAsync(const char* name, std::function<void()> call) {
    std::shared_ptr<TTaskBlock> block;
    {
        TLockGuard lock(FLock);
        if (auto it = FOpenBlocks.find(std::this_thread::get_id()); it != FOpenBlocks.end())
            block = it->second;
    }
    // The usual case: without an open block the call is queued as it is.
    if (!block) {
        FDispatcher.CallAsync(name, std::move(call));
        return;
    }
    FDispatcher.CallAsync(name, [this, block = std::move(block), call = std::move(call)] {
        // The destructor clears FCallBlock even when the call raises. Otherwise the next call on
        // the thread would add its tasks to a block that is not its own.
        struct TReset {
            std::shared_ptr<TTaskBlock>& Slot;
            ~TReset() { Slot.reset(); }
        } reset{FCallBlock};
        FCallBlock = block;
        call();
    });
}

// Opens a block for the calling thread, found again by the thread's id. Each thread may have one
// open block, and a second begin before EndTaskBlock raises. The tasks themselves arrive later,
// when the queued calls run.
void TQhxConnectionManager::BeginTaskBlock(std::function<void(bool success)> onFinished,
                                           QhxHandle lockDevice) {
    auto block = std::make_shared<TTaskBlock>();
    block->OnFinished = std::move(onFinished);
    block->LockDevice = lockDevice;
    TLockGuard lock(FLock);
    if (!FOpenBlocks.emplace(std::this_thread::get_id(), std::move(block)).second)
        throw std::logic_error("A task block is already open on this thread");
}

// Closes the calling thread's block, or does nothing if none is open. The end takes the same queue
// as the block's calls and relies on their order, since the tasks have to be collected before they
// are joined.
void TQhxConnectionManager::EndTaskBlock() {
    std::shared_ptr<TTaskBlock> block;
    {
        TLockGuard lock(FLock);
        auto it = FOpenBlocks.find(std::this_thread::get_id());
        if (it == FOpenBlocks.end()) return;
        block = std::move(it->second);
        FOpenBlocks.erase(it);
    }
    FDispatcher.CallAsync("EndTaskBlockInternal", [this, block] { EndTaskBlockInternal(block); });
}

// Joins the collected tasks into one native block that stops at the first failure and runs it as
// one job, so the caller gets a single result for the whole group.
void TQhxConnectionManager::EndTaskBlockInternal(const std::shared_ptr<TTaskBlock>& block) {
    if (block->Tasks.empty()) {
        // nothing reached the hardware: nothing failed either
        if (block->OnFinished) block->OnFinished(true);
        return;
    }
    QhxHandle task = QhxManagerChecked("QhxApiMcTaskBlock_Create(" + std::to_string(block->Tasks.size()) +
                                           " tasks, qhxMcTaskExecuteUntilFailed)",
                                       QhxApiMcTaskBlock_Create(block->Tasks.data(),
                                                                static_cast<int32_t>(block->Tasks.size()),
                                                                qhxMcTaskExecuteUntilFailed));
    // With a device to lock, the block is wrapped in a lock task and the variable moves on to the
    // wrapper. The job has to be made after this step to run the locked form.
    if (block->LockDevice != 0)
        task = QhxManagerChecked("QhxApiMcTaskInstanceLock_Create(" + std::to_string(task) + ", " +
                                     std::to_string(block->LockDevice) + ")",
                                 QhxApiMcTaskInstanceLock_Create(task, block->LockDevice));
    const QhxHandle job =
        QhxManagerChecked("QhxApiMcJob_Create(" + std::to_string(task) + ")", QhxApiMcJob_Create(task));
    // The handler is copied out of the block, which may be released before the job ends. The
    // wrapper also gives the job a handler when the caller passed none.
    AddJob(job, [onFinished = block->OnFinished](bool success) {
        if (onFinished) onFinished(success);
    });
}

// Within a block the task is only collected and the answer is 0: it has no job of its own, and its
// result comes with the block's. Outside a block the task becomes a job at once and the job's
// handle is returned for AddJob.
QhxHandle TQhxConnectionManager::AddTaskToBlock(QhxHandle task) {
    if (FCallBlock) {
        FCallBlock->Tasks.push_back(task);
        return 0;
    }
    return QhxManagerChecked("QhxApiMcJob_Create(" + std::to_string(task) + ")", QhxApiMcJob_Create(task));
}

void TQhxConnectionManager::AddJob(QhxHandle job, TJobHandler handler) {
    // The table grows to the needed index or to twice its size, whichever is larger: size 1 and
    // job 5 give 6 elements, size 6 and job 6 give 12.
    if (job >= FJobs.size()) FJobs.resize(std::max<std::size_t>(job + 1, FJobs.size() * 2));
    FJobs[job] = std::move(handler);
}

void TQhxConnectionManager::JobFinished(QhxHandle job, const char* errorMessage, TQhxMcTaskState state) {
    // Jobs started without a handler end here, such as the type requests, whose answer comes
    // through another callback.
    if (job >= FJobs.size() || !FJobs[job]) return;
    // the slot is free before the handler runs: the handler may make a job that reuses the handle
    TJobHandler handler = std::move(FJobs[job]);
    FJobs[job] = nullptr;
    // Kept for the time of the handler, so that GetFailureReason can put the library's message
    // into its text. The guard clears it afterwards, also when the handler raises, and a later
    // failure does not inherit it.
    FFinishingJobError = errorMessage ? errorMessage : "";
    struct TClear {
        std::string& Error;
        ~TClear() { Error.clear(); }
    } clear{FFinishingJobError};
    // Failed, cancelled and skipped all reach the handler as false.
    handler(state == qhxMcTaskSucceeded);
}

// Reads the name and serial from the model device, for example "Controller 'Gate' (serial
// 0A1B2C3D4E5F)". A null device gives the bare word "Device".
std::string QhxDeviceCaption(const TDevice* device) {
    std::string who = dynamic_cast<const TController*>(device) ? "Controller" : "Device";
    if (device) {
        who += " '" + device->GetName() + "'";
        if (!device->GetSerial().empty()) who += " (serial " + device->GetSerial() + ")";
    }
    return who;
}

std::string TQhxConnectionManager::GetFailureReason(const TDevice* device) const {
    // The error texts below belong to the dispatcher thread, so any other thread gets the general
    // sentence only.
    if (!IsOnThread()) return QhxDeviceCaption(device) + ": the operation failed";
    AssertOnThread();
    // on the thread the device is named from the manager's own copy
    const auto found = FDeviceHandles.find(device);
    const std::string who = found != FDeviceHandles.end() && found->second < FDevices.size() &&
                                    FDevices[found->second].Device == device
                                ? FDevices[found->second].Caption
                                : QhxDeviceCaption(nullptr);
    // A text set here replaces the whole sentence and takes precedence over the library's message.
    if (!FEndingFailure.empty()) return FEndingFailure;
    if (FFinishingJobError == QhxDeviceDoesNotAnswer) {
        // every request of the job had its tries: the library's time-out for each
        const auto setting = [&](const char* name, int fallback) {
            const auto it = FSettings.LibrarySettings.find(name);
            return it == FSettings.LibrarySettings.end() ? fallback : std::atoi(it->second.c_str());
        };
        // The first try is added to the retries. The fallbacks give (3 + 1) * 300 = 1200 ms, shown
        // as "1.2". The lower bound of 1 covers a setting text that std::atoi reads as 0 or below.
        const int tries = std::max(1, setting("RequestRetries", 3) + 1);
        const int timeoutMs = std::max(1, setting("RequestTimeoutMs", 300));
        char seconds[32];
        std::snprintf(seconds, sizeof seconds, "%.1f", tries * timeoutMs / 1000.0);
        return who + " did not answer within " + seconds + " s";
    }
    if (!FFinishingJobError.empty()) return who + ": " + FFinishingJobError;
    return who + ": the operation failed";
}

// Builds the key list for an E1 transport: the installation key first when the device is paired
// and the key exists, then the factory key in every case. A list of one key is traced at level 0.
QhxHandle TQhxConnectionManager::CreateE1Protocol(uint8_t kind, uint8_t options, bool paired) {
    std::vector<QhxHandle> keys;
    if (paired && FInstallationKeyHandle != 0) keys.push_back(FInstallationKeyHandle);
    keys.push_back(FFactoryKeyHandle);
    if (keys.size() == 1) QhxManagerTrace(0, "Device not paired: the factory key speaks for it");
    return QhxManagerChecked(
        "QhxApiTE1McProtocol_Create(keys=" + std::to_string(keys.size()) + ", kind=" + std::to_string(kind) +
            ", options=" + std::to_string(options) + ")",
        QhxApiTE1McProtocol_Create(keys.data(), static_cast<int32_t>(keys.size()), kind, 0, options, 1048));
}

int TQhxConnectionManager::GetSerialPortNumber(const std::string& portName) {
    int number = 0;
    // Accepts "COM" followed by one to three digits with a value from 1 to 255. "COM12" gives 12,
    // while "COM", "COMx" and "COM300" give -1 and an error trace. The length limit also keeps the
    // number far from overflow.
    bool valid = portName.size() > 3 && portName.size() <= 6 && portName.compare(0, 3, "COM") == 0;
    for (std::size_t i = 3; valid && i < portName.size(); ++i) {
        valid = portName[i] >= '0' && portName[i] <= '9';
        number = number * 10 + (portName[i] - '0');
    }
    if (valid && number >= 1 && number <= 255) return number;
    Trace("Invalid serial port name: \"" + portName + "\"", tlError);
    return -1;
}

// Opens a COM port for one more user and answers its handle, or 0 on failure. Devices on the same
// port share one native port, which is counted here and released by CloseSerialPort.
QhxHandle TQhxConnectionManager::OpenSerialPort(int number) {
    if (number < 1 || number > 255) return 0;
    const auto index = static_cast<std::size_t>(number - 1);
    // The table is indexed by number minus one and grows with some room: COM3 has index 2 and
    // gives 12 elements.
    if (index >= FSerialPorts.size()) FSerialPorts.resize(index + 10);
    TSerialPortUse& use = FSerialPorts[index];
    if (use.Users == 0) {
        const std::string name = "COM" + std::to_string(number);
        const std::string path = FSettings.SerialPortPath ? FSettings.SerialPortPath(name) : std::string();
        // The path has to be set before the port is created, because the creation passes the
        // number alone.
        if (!path.empty()) QhxApiManager_SetSetting(("SerialPort." + name).c_str(), path.c_str());
        use.Port = QhxApiMcPortRS232_Create(number, 19200);
        QhxManagerTrace(1, "QhxApiMcPortRS232_Create(COM" + std::to_string(number) + ", 19200) returns " +
                               std::to_string(use.Port));
        // The user count is still 0 at this point, so the next device on this port tries to open
        // it again.
        if (use.Port == 0) {
            Trace("Cannot open " + name + ": " + QhxManagerLastError(), tlError);
            return 0;
        }
    }
    ++use.Users;
    return use.Port;
}

void TQhxConnectionManager::CloseSerialPort(int number) {
    // Unknown numbers and ports without users are ignored, so the count cannot fall below zero.
    if (number < 1 || static_cast<std::size_t>(number) > FSerialPorts.size()) return;
    TSerialPortUse& use = FSerialPorts[static_cast<std::size_t>(number - 1)];
    if (use.Users == 0) return;
    // Only the last user closes the native port. The others still talk through it.
    if (--use.Users == 0) {
        QhxApiMcHandle_Close(use.Port);
        use.Port = 0;
    }
}

void TQhxConnectionManager::StartInternal() {
    // A second start changes nothing, since the callbacks, keys and port are already in place.
    if (FStarted) return;
    if (!QhxApiManager_Startup())
        throw std::runtime_error("The hardware library cannot start: " + QhxManagerLastError());
    // Set as soon as the library runs: if a later step raises, InternalShutdown still finds
    // something to shut down.
    FStarted = true;
    // Set before the callbacks are installed, because they find the manager through this pointer.
    GQhxCallbackTarget = this;
    TQhxApiCallbacks callbacks{};
    callbacks.FMcConnectionActivityEstablished = QhxManagerOnActivityEstablished;
    callbacks.FMcConnectionActivityMissing = QhxManagerOnActivityMissing;
    callbacks.FMcConnectionActivityRestore = QhxManagerOnActivityRestore;
    callbacks.FMcConnectionUDPChanged = QhxManagerOnUdpChanged;
    callbacks.FMcJobFinished = QhxManagerOnJobFinished;
    callbacks.FMcJobProgress = QhxManagerOnJobProgress;
    callbacks.FNativeMcTypePublish = QhxManagerOnTypePublish;
    callbacks.FNativeMcLogPublish = QhxManagerOnLogPublish;
    callbacks.FNativeMcSourceStatePublish = QhxManagerOnStatePublish;
    callbacks.FNativeMcDeviceAnnounce = QhxManagerOnAnnounce;
    QhxApiManager_SetCallbacks(&callbacks);
    for (const auto& [name, value] : FSettings.LibrarySettings)
        if (!QhxApiManager_SetSetting(name.c_str(), value.c_str()))
            throw std::runtime_error("The hardware library refused the setting " + name + ": " +
                                     QhxManagerLastError());
    // the key's text goes to the library only, never to the trace
    if (!QhxApiManager_SetSetting("FactoryKey", QhxManagerKeyHex(FSettings.FactoryKey).c_str()))
        throw std::runtime_error("The factory key was refused: " + QhxManagerLastError());
    // Copied under the lock and used after its release, so no library call runs while FLock is
    // held.
    TQhxNativeMdDeviceSerial serial{};
    TQhxKey installationKey{};
    {
        TLockGuard lock(FLock);
        serial = FSystemSerial;
        installationKey = FInstallationKey;
    }
    FHost = QhxManagerChecked("QhxApiNativeMcHost_Create", QhxApiNativeMcHost_Create(&serial));
    // the AEAD of the wire needs no substitution table
    FFactoryKeyHandle = QhxManagerChecked("QhxApiTE1McKey_Create(factory key)",
                                          QhxApiTE1McKey_Create(FSettings.FactoryKey.data(), nullptr, 0));
    // Without an installation key the handle stays 0, and CreateE1Protocol then offers the factory
    // key alone.
    if (installationKey != ZeroGostKey)
        FInstallationKeyHandle = QhxManagerChecked("QhxApiTE1McKey_Create(installation key)",
                                                   QhxApiTE1McKey_Create(installationKey.data(), nullptr, 0));
    FUdpPort = QhxApiMcPortUDP_Create(FSettings.UdpPort);
    QhxManagerTrace(1, "QhxApiMcPortUDP_Create(" + std::to_string(FSettings.UdpPort) + ") returns " +
                           std::to_string(FUdpPort));
    // The message names the registry value, because a port that is taken or refused is put right
    // there.
    if (FUdpPort == 0)
        throw std::runtime_error("Cannot open the controllers' UDP port " +
                                 std::to_string(FSettings.UdpPort) + " (registry value " + QhxUdpPortValue +
                                 "): " + QhxManagerLastError());
    // This and the attachment come last, when the host, the keys and the UDP port are all there.
    InitializeAnnounceHandling();
    FDispatcher.AttachLibrary();
}

void TQhxConnectionManager::InternalShutdown() {
    AssertOnThread();
    // A manager that was not started, or is already shut down, has nothing to release.
    if (!FStarted) return;
    FinalizeAnnounceHandling();
    FDispatcher.DetachLibrary();
    QhxApiManager_Shutdown();
    // Cleared after the library's shutdown, so a callback made during it would still find the
    // manager.
    GQhxCallbackTarget = nullptr;
    FStarted = false;
    // The handles are forgotten without closing them one by one, since the library they came from
    // is shut down as a whole.
    FHost = FFactoryKeyHandle = FInstallationKeyHandle = FUdpPort = 0;
    // The tables return to their starting form with the one empty element for handle 0.
    FJobs.assign(1, nullptr);
    FDevices.assign(1, {});
    FDeviceHandles.clear();
    FConnectionLinks.assign(1, {});
    FSerialPorts.clear();
}

uint16_t TQhxConnectionManager::GetUdpLocalPort() const {
    // Answers 0 while no port is open, and otherwise the port the library reports, not the
    // configured one.
    return FUdpPort == 0 ? 0 : static_cast<uint16_t>(QhxApiMcPortUDP_GetLocalPort(FUdpPort));
}

void TQhxConnectionManager::SetHooks(TDriverConnectionHooks hooks) {
    TLockGuard lock(FLock);
    FHooks = std::move(hooks);
}

void TQhxConnectionManager::SetControllerHooks(TQhxControllerHooks hooks) {
    TLockGuard lock(FLock);
    FControllerHooks = std::move(hooks);
}

TQhxControllerHooks TQhxConnectionManager::ControllerHooks() const {
    TLockGuard lock(FLock);
    return FControllerHooks;
}

void TQhxConnectionManager::SetTestPoints(TQhxTestPoints points) {
    TLockGuard lock(FLock);
    FTestPoints = std::move(points);
}

TQhxTestPoints TQhxConnectionManager::TestPoints() const {
    TLockGuard lock(FLock);
    return FTestPoints;
}

TDriverConnectionHooks TQhxConnectionManager::Hooks() const {
    // The hooks are copied out under the lock and called after its release. A hook may thus call
    // back into the manager, and a SetHooks on another thread does not change it in mid-call.
    TLockGuard lock(FLock);
    return FHooks;
}

// ---- devices ----

bool TQhxConnectionManager::InquiryDevice(TDevice* device, bool enable) {
    // Updates the model's data on the caller's thread and queues the native work. False means that
    // nothing was queued: the device has no fitting driver data, is neither a controller nor a
    // local reader, or needs no change.
    TDeviceDriverSpecific* data = QhxDriverData(device);
    if (!data) return false;
    if (dynamic_cast<TController*>(device)) {
        auto* controllerData = dynamic_cast<TControllerDriverSpecific*>(data);
        if (!controllerData) return false;
        if (!controllerData->GetInquiry() && !enable) return false;
        // Compares the settings copied at the last change with the device's present ones. A
        // controller that is already on goes through a new activation if its serial, port, bus id
        // or inquiry period has changed since.
        if (enable == controllerData->GetInquiry() && controllerData->GetSerial() == device->GetSerial() &&
            controllerData->GetConnectedPort() == device->GetConnectedPort() &&
            controllerData->GetSlavePhysicalId() == device->GetSlavePhysicalId() &&
            controllerData->GetInquiryPeriod() == device->GetInquiryPeriod())
            return false;
        // the devices it talks for lose their way to the hardware with it
        if (device->GetState() != osDestruction) {
            // This also runs when the controller is being enabled again: its native handle will
            // change, and the slaves' transit connections are tied to the old one. The slaves are
            // switched off here and have to be enabled again afterwards. A controller in
            // destruction is not searched.
            TPortSet* ports = device->GetPorts();
            for (int32_t i = 0; ports && i < ports->GetCount(); ++i) {
                TDeviceSet* slaves = ports->GetPorts(i)->GetDevices();
                for (int32_t j = 0; slaves && j < slaves->GetCount(); ++j)
                    if (TDevice* slave = slaves->GetDevice(j); slave && slave->GetServiceDevice() == device)
                        InquiryDevice(slave, false);
            }
        }
        // These copies are what the comparison above reads at the next call.
        controllerData->SetInquiry(enable);
        controllerData->SetSerial(device->GetSerial());
        controllerData->SetConnectedPort(device->GetConnectedPort());
        controllerData->SetSlavePhysicalId(device->GetSlavePhysicalId());
        controllerData->SetInquiryPeriod(device->GetInquiryPeriod());
        // Queued ahead of the activation, so the hook hears of the undetermined state before
        // anything the new connection reports.
        CallAsync("ReportUndetermined", [this, device] {
            if (auto hook = Hooks().OnDeviceConnectionState) hook(device, 0);
        });
    } else if (dynamic_cast<TLocalReader*>(device)) {
        if (enable == data->GetInquiry()) return false;
        data->SetInquiry(enable);
    } else {
        return false;
    }
    QhxHandle handle = 0;
    TDevice* target = device;
    std::shared_ptr<TActivationTicket> ticket;
    if (enable) {
        ticket = NewActivationTicket(device);
    } else {
        // The ticket is revoked before the handle is read. An activation in progress is waited for
        // and has then stored its handle, so the handle read next is the one to close.
        RevokeActivationTicket(device);
        handle = data->GetNativeHandle();
        // The enrolment reader keeps its handle until its native device is closed after going offline;
        // any other device is without one at once, and so is a reader that is being destroyed.
        if (!dynamic_cast<TLocalReader*>(device) || device->GetState() == osDestruction) {
            // With a null target the queued call works from the handle alone and does not touch
            // the device, which may no longer exist when the call runs.
            target = nullptr;
            data->SetNativeHandle(0);
        }
    }
    CallAsync("InquiryDeviceInternal", [this, target, enable, handle, ticket] {
        // Switching off carries no ticket. An activation holds its ticket's lock while it reads
        // the device, and RevokeActivationTicket waits on that same lock.
        if (!ticket) return InquiryDeviceInternal(target, enable, handle);
        std::lock_guard lock(ticket->Lock);
        if (!ticket->Revoked) InquiryDeviceInternal(target, enable, handle);
    });
    return true;
}

std::shared_ptr<TQhxConnectionManager::TActivationTicket>
TQhxConnectionManager::NewActivationTicket(TDevice* device) {
    // Gives the device a new ticket and revokes the one it replaces. The old ticket is locked
    // after FLock is released, so waiting for a running activation does not hold up the other
    // users of FLock.
    auto ticket = std::make_shared<TActivationTicket>();
    std::shared_ptr<TActivationTicket> previous;
    {
        TLockGuard lock(FLock);
        std::shared_ptr<TActivationTicket>& slot = FActivationTickets[device];
        previous = std::exchange(slot, ticket);
    }
    // a newer activation supersedes one still queued
    if (previous) {
        std::lock_guard lock(previous->Lock);
        previous->Revoked = true;
    }
    return ticket;
}

void TQhxConnectionManager::RevokeActivationTicket(TDevice* device) {
    std::shared_ptr<TActivationTicket> ticket;
    {
        TLockGuard lock(FLock);
        const auto found = FActivationTickets.find(device);
        // No ticket means that no activation has been queued since the last revocation, so there
        // is nothing to wait for.
        if (found == FActivationTickets.end()) return;
        ticket = std::move(found->second);
        FActivationTickets.erase(found);
    }
    // waits for an activation already reading the device: once this returns, none ever will
    std::lock_guard lock(ticket->Lock);
    ticket->Revoked = true;
}

void TQhxConnectionManager::InquiryDeviceInternal(TDevice* device, bool active, QhxHandle handle) {
    if (active) {
        TDeviceDriverSpecific* data = QhxDriverData(device);
        if (!data) return;
        // The old native device goes first, which also gives back its use of a COM port before the
        // new one asks for it. On a first activation the handle is 0 and the call does nothing.
        DeactivateQhxDeviceHandle(data->GetNativeHandle());
        data->SetNativeHandle(ActivateQhxDevice(device));
    } else if (device) {
        if (TDeviceDriverSpecific* data = QhxDriverData(device)) data->SetNativeHandle(0);
    } else {
        // Closes by handle alone, as queued by InquiryDevice when the device itself must not be
        // touched.
        DeactivateQhxDeviceHandle(handle);
    }
}

// Creates the native device with its record and connections. It answers 0 if the device cannot be
// reached at all, but a handle also when the device exists and only its connection could not be
// made.
QhxHandle TQhxConnectionManager::ActivateQhxDevice(TDevice* device) {
    AssertOnThread();
    TPort* port = device->GetConnectedPort();
    TDevice* parent = device->GetParentDevice();
    if (!port || !parent) return 0;
    const int32_t typeCode = device->GetTypeCode();
    const auto type = static_cast<uint32_t>(typeCode);
    const bool onEthernet = port->GetName() == EthernetPortName;
    // A Corra master is served on the Ethernet port alone.
    if (typeCode == CorraMasterTypeCode && !onEthernet) return 0;
    TQhxNativeMdDeviceSerial serial{};
    // Only types with a GID need a readable serial. For the others the text is not parsed and the
    // zeroed serial goes to the library.
    if (IsDeviceTypeWithGID(type) && !TryStrToQhxNativeMdDeviceSerial(device->GetSerial(), serial)) {
        QhxManagerTrace(1, "Invalid serial \"" + device->GetSerial() + "\" of device " + device->GetName());
        return 0;
    }
    TDevice* service = device->GetServiceDevice();
    if (!service) return 0;
    const QhxHandle serviceHandle = service == device ? 0 : QhxNativeHandleOf(service);
    // A device behind another one needs its service device active first, because the connection is
    // built on that native handle.
    if (service != device && serviceHandle == 0) return 0;
    const TMasterType master = QhxMasterTypeOf(service);
    // SRD slaves and devices behind a Corra master are created with the functions for no master.
    // The record still keeps the real master type, which MakeConnection and the later requests go
    // by.
    const bool plainDevice =
        IsDeviceTypeSrdSlave(type) || (service != device && service->GetTypeCode() == CorraMasterTypeCode);
    const TQhxMasterFunctions& functions = QhxMasterFunctions(plainDevice ? mtNone : master);
    const QhxHandle handle =
        QhxMasterCall(FFunctionNames, functions.DeviceCreate, &serial, static_cast<uint16_t>(typeCode));
    if (handle == 0) {
        Trace("Cannot create the device " + device->GetName() + ": " + QhxManagerLastError(), tlError);
        return 0;
    }
    if (handle >= FDevices.size()) FDevices.resize(std::max<std::size_t>(handle + 1, FDevices.size() * 2));
    // The library may give a closed handle out again, so the record starts empty and takes over no
    // slots, jobs or status of an earlier device.
    FDevices[handle] = {};
    FDevices[handle].Device = device;
    FDevices[handle].Service = service;
    FDevices[handle].TypeCode = typeCode;
    FDevices[handle].Caption = QhxDeviceCaption(device);
    FDevices[handle].MasterType = master;
    FDeviceHandles[device] = handle;

    // A type with both kinds of network gets two connections, the wired one in slot 0 and the
    // Wi-Fi one in slot 1. SetQhxConnectionStatus chooses between them by these positions.
    if (onEthernet) {
        if (IsDeviceTypeEthernet(type)) MakeConnection(device, handle, 0, 2, 0, FUdpPort);
        if (IsDeviceTypeWiFi(type)) MakeConnection(device, handle, 0, 6, 1, FUdpPort);
        return handle;
    }
    // The device hangs on a serial port of the host itself. A bad port name or a port that does
    // not open leaves it with a handle but no connection.
    if (dynamic_cast<THost*>(parent)) {
        const int number = GetSerialPortNumber(port->GetName());
        if (number < 1) return handle;
        const QhxHandle serialPort = OpenSerialPort(number);
        if (serialPort == 0) return handle;
        // A number above 0 marks a device that holds a COM port: its state is asked for again and
        // again, and deactivation gives the port back.
        FDevices[handle].ComNumber = number;
        MakeConnection(device, handle, 0, 9, 0, serialPort);
        // The time of silence counts from now, so the first failed request does not pass for a
        // loss before a full inquiry period is over.
        FDevices[handle].LastAnswer = FClock();
        GetState(handle, FSettings.StateDelayMs);
        return handle;
    }
    // What remains sits on a bus of another device. It gets a transit connection through that
    // device, and the state request goes to the service device, which answers for its bus.
    if (master == mtNone) return handle;
    MakeConnection(device, handle, serviceHandle, 0, 0, 0);
    GetState(serviceHandle, FSettings.StateDelayMs);
    return handle;
}

// Fills one slot of the device's record. With a master handle the way leads through the master and
// needs no transport protocol of its own. Without one a transport, a command protocol and a UDP or
// serial connection are made. The device's record must exist before the call.
void TQhxConnectionManager::MakeConnection(TDevice* device, QhxHandle handle, QhxHandle masterHandle,
                                           uint8_t kind, int slot, QhxHandle port) {
    AssertOnThread();
    const int32_t typeCode = device->GetTypeCode();
    const auto type = static_cast<uint32_t>(typeCode);
    // Types other than E1 get period 0.
    const int32_t period = IsDeviceTypeE1(type) ? device->GetInquiryPeriod() : 0;
    const auto busId = static_cast<uint8_t>(device->GetSlavePhysicalId());
    TQhxConnectionSlot& connectionSlot = FDevices[handle].Slots[static_cast<std::size_t>(slot)];
    connectionSlot.TransportProtocol = 0;
    connectionSlot.Status = ecsUnknown;
    QhxHandle connection = 0;
    if (masterHandle != 0) {
        const TMasterType master = FDevices[handle].MasterType;
        // Behind an Ilvan master the slave has its own command protocol, which the type request
        // later wraps in a transit job. For the other masters the function table makes the
        // connection from period and bus id, and the slot's command protocol is not set here.
        if (master == mtIlvan) {
            connectionSlot.CommandProtocol =
                QhxManagerChecked("QhxApiAbrinMcProtocol_Create", QhxApiAbrinMcProtocol_Create());
            connection =
                QhxApiIlvanMcTransitConnection_Create(handle, masterHandle, connectionSlot.CommandProtocol);
            QhxManagerTrace(1, "QhxIlvanMcTransitConnection_Create(slaveDevice=" + std::to_string(handle) +
                                   ", masterDevice=" + std::to_string(masterHandle) +
                                   ", command=" + std::to_string(connectionSlot.CommandProtocol) +
                                   ") returns " + std::to_string(connection));
        } else if (master != mtNone) {
            const TQhxMasterFunctions& functions = QhxMasterFunctions(master);
            connection = QhxMasterCall(FFunctionNames, functions.SlaveConnectionCreate, handle, masterHandle,
                                       period, busId);
        }
    } else {
        const TDevice* service = device->GetServiceDevice();
        const int32_t serviceCode = service ? service->GetTypeCode() : typeCode;
        const auto serviceType = static_cast<uint32_t>(serviceCode);
        if (IsDeviceTypeE1(type)) {
            // The options are 2, and 3 for the Corra master.
            connectionSlot.TransportProtocol = CreateE1Protocol(
                kind, static_cast<uint8_t>(2 + (typeCode == CorraMasterTypeCode ? 1 : 0)), true);
        } else {
            connectionSlot.TransportProtocol =
                QhxManagerChecked("QhxApiT53McProtocol_Create(" + std::to_string(busId) + ")",
                                  QhxApiT53McProtocol_Create(busId));
        }
        QhxHandle command = 0;
        // The service device's type decides, not the device's own. The first match wins, so the
        // general E1 test has to stay below the exact code and the master types.
        if (serviceCode == CorraMasterTypeCode)
            command = QhxApiCorraMcProtocol_Create();
        else if (IsDeviceTypeSrdMaster(serviceType) || IsDeviceTypeApbMaster(serviceType) ||
                 IsDeviceTypeElevatorMaster(serviceType))
            command = QhxApiIlvanMcProtocol_Create();
        else if (IsDeviceTypeE1(serviceType))
            command = QhxApiZorvanMcProtocol_Create();
        else if (serviceCode == BelvoReaderTypeCode)
            command = QhxApiBelvoMcProtocol_Create();
        else
            command = QhxApiSarvoMcProtocol_Create();
        connectionSlot.CommandProtocol = QhxManagerChecked("command protocol", command);
        if (kind == 2 || kind == 6) {
            // Created with address and port 0, so the connection starts without a known peer.
            connection = QhxApiMcConnectionUDP_Create(port, handle, connectionSlot.TransportProtocol,
                                                      connectionSlot.CommandProtocol, period, 0, 0);
            QhxManagerTrace(1, "QhxApiMcConnectionUDP_Create(port=" + std::to_string(port) +
                                   ", device=" + std::to_string(handle) +
                                   ", transport=" + std::to_string(connectionSlot.TransportProtocol) +
                                   ", command=" + std::to_string(connectionSlot.CommandProtocol) +
                                   ", period=" + std::to_string(period) + ", ip=0.0.0.0:0) returns " +
                                   std::to_string(connection));
        } else {
            connection = QhxApiMcConnectionRS232_Create(port, handle, connectionSlot.TransportProtocol,
                                                        connectionSlot.CommandProtocol, period);
            QhxManagerTrace(1, "QhxApiMcConnectionRS232_Create(port=" + std::to_string(port) +
                                   ", device=" + std::to_string(handle) +
                                   ", transport=" + std::to_string(connectionSlot.TransportProtocol) +
                                   ", command=" + std::to_string(connectionSlot.CommandProtocol) +
                                   ", period=" + std::to_string(period) + ") returns " +
                                   std::to_string(connection));
        }
    }
    // A failed connection is traced and does not raise: the device keeps its handle, and the
    // slot's connection stays 0.
    if (connection == 0) {
        Trace("Cannot connect the device " + device->GetName() + ": " + QhxManagerLastError(), tlError);
        return;
    }
    connectionSlot.Connection = connection;
    if (connection >= FConnectionLinks.size())
        FConnectionLinks.resize(std::max<std::size_t>(connection + 1, FConnectionLinks.size() * 2));
    // The way back from a connection to its device and slot, needed because the status callbacks
    // carry the connection handle alone.
    FConnectionLinks[connection] = {handle, slot};
}

void TQhxConnectionManager::DeactivateQhxDeviceHandle(QhxHandle handle) {
    AssertOnThread();
    // Handle 0, a handle past the table and a device already deactivated all end here. A null
    // Device marks a free record.
    if (handle >= FDevices.size() || !FDevices[handle].Device) return;
    TQhxDeviceRecord& record = FDevices[handle];
    QhxCloseHandle(record.ClockJob);
    for (TQhxConnectionSlot& slot : record.Slots) {
        // The link is emptied before the close, so a late callback for this connection finds no
        // device. For a slot without a connection this clears element 0, which is empty anyway.
        if (slot.Connection < FConnectionLinks.size()) FConnectionLinks[slot.Connection] = {};
        QhxCloseHandle(slot.Connection);
    }
    if (record.ComNumber > 0) CloseSerialPort(record.ComNumber);
    record.ComNumber = 0;
    QhxApiMcHandle_Close(handle);
    // The entry is removed only if it still points to this handle. Otherwise it belongs to a newer
    // native device of the same model device.
    if (const auto found = FDeviceHandles.find(record.Device);
        found != FDeviceHandles.end() && found->second == handle)
        FDeviceHandles.erase(found);
    // Last, because the map lookup above still needs the pointer.
    record.Device = nullptr;
}

const TQhxDeviceRecord* TQhxConnectionManager::GetDeviceRecord(QhxHandle handle) const {
    AssertOnThread();
    // The pointer leads into a vector and holds until an activation makes the table grow, so do
    // not keep it across calls that can activate devices.
    return handle < FDevices.size() ? &FDevices[handle] : nullptr;
}

void TQhxConnectionManager::AssertOnThread() const {
    // Checks debug builds only: with NDEBUG defined the assert is gone, so callers must keep to
    // the thread by themselves.
    assert(IsOnThread());
}

QhxHandle TQhxConnectionManager::HandleOf(const TDevice* device) const {
    AssertOnThread();
    const auto found = FDeviceHandles.find(device);
    return found == FDeviceHandles.end() ? 0 : found->second;
}

// Finds the record with the pointer as a mere key, so a device already gone from the model does no
// harm. The record must still name the same device, because handles are used again. The answer
// holds until the device table grows.
TQhxDeviceRecord* TQhxConnectionManager::RecordOf(TDevice* device) {
    AssertOnThread();
    const auto found = FDeviceHandles.find(device);
    if (found == FDeviceHandles.end()) return nullptr;
    const QhxHandle handle = found->second;
    if (handle == 0 || handle >= FDevices.size() || FDevices[handle].Device != device) return nullptr;
    return &FDevices[handle];
}

QhxHandle TQhxConnectionManager::GetCommandProtocol(TDevice* device) {
    // from the manager's own table: the device may be gone from the model by now
    const TQhxDeviceRecord* record = RecordOf(device);
    if (!record) {
        Trace("No native device record for a device the manager does not reach", tlError);
        return 0;
    }
    // The protocol of the slot in use, so commands follow a change between the wired and the Wi-Fi
    // connection.
    return record->Slots[static_cast<std::size_t>(record->CurrentSlot)].CommandProtocol;
}

QhxHandle TQhxConnectionManager::GetCommandProtocolByConnection(QhxHandle connection) {
    AssertOnThread();
    if (connection >= FConnectionLinks.size() || FConnectionLinks[connection].Device == 0) return 0;
    const TQhxDeviceRecord& record = FDevices[FConnectionLinks[connection].Device];
    return record.Device ? GetCommandProtocol(record.Device) : 0;
}

QhxHandle TQhxConnectionManager::GetSlaveConnection(TDevice* device) {
    const TQhxDeviceRecord* record = RecordOf(device);
    // A device that is its own service device is reached directly and has no connection through a
    // master, which gives 0.
    if (!record || record->Service == device) return 0;
    return record->Slots[static_cast<std::size_t>(record->CurrentSlot)].Connection;
}

// Takes a connection's new status, chooses the slot in use and acts on the transitions. A loss
// calls the hook and starts a poll, and a return asks for type and version again. Reports for
// connections without a served device are dropped.
void TQhxConnectionManager::SetQhxConnectionStatus(QhxHandle connection, bool active) {
    AssertOnThread();
    if (connection >= FConnectionLinks.size()) return;
    const TConnectionLink link = FConnectionLinks[connection];
    if (link.Device == 0 || link.Device >= FDevices.size() || !FDevices[link.Device].Device) return;
    TQhxDeviceRecord& record = FDevices[link.Device];
    TDevice* device = record.Device;
    TQhxConnectionSlot& changed = record.Slots[static_cast<std::size_t>(link.Slot)];
    // The previous status is that of the slot that changed, while the current one below is that of
    // the slot in use after the choice.
    const TQhxConnectionStatus previous = changed.Status;
    changed.Status = active ? ecsConnected : ecsDisconnected;
    // Wi-Fi serves only while the wired connection is lost and the Wi-Fi one is not
    if (record.Slots[1].Connection != 0)
        record.CurrentSlot =
            record.Slots[0].Status == ecsConnected || record.Slots[1].Status == ecsDisconnected ? 0 : 1;
    // If the wired connection is lost and the Wi-Fi one is unknown, slot 1 is in use and its
    // status is unknown, so neither branch runs. When Wi-Fi is lost too, slot 0 is in use again,
    // its status is disconnected, and the loss is reported.
    const TQhxConnectionStatus current = record.Slots[static_cast<std::size_t>(record.CurrentSlot)].Status;
    if (previous != ecsDisconnected && current == ecsDisconnected) {
        if (auto hook = Hooks().OnDeviceConnectionState) hook(device, dcsLost);
        // the hook may have changed the tables: look the record up again
        if (link.Device >= FDevices.size() || FDevices[link.Device].Device != device) return;
        TQhxDeviceRecord& lost = FDevices[link.Device];
        // A poll left from an earlier loss is closed first, so the record holds one poll job at a
        // time.
        QhxCloseHandle(lost.PollJob);
        if (const QhxHandle command =
                lost.Slots[static_cast<std::size_t>(lost.CurrentSlot)].CommandProtocol) {
            const QhxHandle task = QhxApiAbrinMcTaskPollEx_Create(command, 5000);
            QhxManagerTrace(1, "QhxApiAbrinMcTaskPollEx_Create(" + std::to_string(command) +
                                   ", 5000 ms) returns " + std::to_string(task));
            if (task != 0) {
                const QhxHandle job = QhxApiMcJob_Create(task);
                lost.PollJob = job;
                // the library frees a finished job's handle for reuse: forget it then
                if (job != 0)
                    AddJob(job, [this, device, job](bool) {
                        // A newer loss may have put another job in its place, so the field is
                        // cleared only if it still holds this one.
                        if (TQhxDeviceRecord* polled = RecordOf(device); polled && polled->PollJob == job)
                            polled->PollJob = 0;
                    });
            }
        }
    }
    if (previous != ecsConnected && current == ecsConnected) {
        RequestDeviceTypeAndVersionInternal(device);
        // the device may have lost its time while it was away: the chain sets it again now
        if (TQhxDeviceRecord* back = RecordOf(device); back && back->ClockJob != 0) {
            SetDeviceTimeSynchronizationInternal(device, false);
            SetDeviceTimeSynchronizationInternal(device, true);
        }
    }
}

// Queues one state request after a delay. It serves only devices that are their own service
// device, and a request still pending makes further calls do nothing, so activations of several
// slaves do not pile up requests on their master.
void TQhxConnectionManager::GetState(QhxHandle handle, int delayMs) {
    AssertOnThread();
    if (handle >= FDevices.size()) return;
    TQhxDeviceRecord& record = FDevices[handle];
    TDevice* device = record.Device;
    if (!device || device->GetServiceDevice() != device || record.StateJob != 0) return;
    const QhxHandle command = record.Slots[static_cast<std::size_t>(record.CurrentSlot)].CommandProtocol;
    const TQhxMasterFunctions& functions = QhxMasterFunctions(record.MasterType);
    const QhxHandle delay = QhxManagerChecked("QhxApiMcTaskDelay_Create(" + std::to_string(delayMs) + ")",
                                              QhxApiMcTaskDelay_Create(static_cast<uint32_t>(delayMs)));
    // Delay and request form one block, so the wait takes place in the library and not on the
    // manager's thread.
    const std::array<QhxHandle, 2> tasks{
        delay, QhxManagerRequired(FFunctionNames.Find(QhxAnyFunction(functions.StateGet)),
                                  QhxMasterCall(FFunctionNames, functions.StateGet, command))};
    const QhxHandle block =
        QhxManagerChecked("QhxApiMcTaskBlock_Create(2 tasks, qhxMcTaskExecuteUntilFailed)",
                          QhxApiMcTaskBlock_Create(tasks.data(), static_cast<int32_t>(tasks.size()),
                                                   qhxMcTaskExecuteUntilFailed));
    const QhxHandle job =
        QhxManagerChecked("QhxApiMcJob_Create(" + std::to_string(block) + ")", QhxApiMcJob_Create(block));
    record.StateJob = job;
    // The device goes along with the handle, so that the result can be told apart from that of a
    // later device with the same handle.
    AddJob(job, [this, handle, device](bool success) { GetStateFinished(handle, device, success); });
}

void TQhxConnectionManager::GetStateFinished(QhxHandle handle, TDevice* device, bool success) {
    AssertOnThread();
    // The manager's own record says whether the device is still served: the model's device set
    // belongs to the threads that hold the model's locks, and this one does not.
    if (handle >= FDevices.size() || FDevices[handle].Device != device) return;
    TQhxDeviceRecord* record = &FDevices[handle];
    // Closes the job and zeroes the field. Without this GetState would take the request for
    // pending and not ask again.
    QhxCloseHandle(record->StateJob);
    // the others' state comes from the library's publishes
    if (record->ComNumber == 0) return;
    int delay =
        dynamic_cast<TLocalReader*>(device) ? FSettings.LocalReaderStateDelayMs : FSettings.StateDelayMs;
    const QhxHandle connection = record->Slots[static_cast<std::size_t>(record->CurrentSlot)].Connection;
    if (success) {
        record->LastAnswer = FClock();
        // The library saw the line alive all along when the loss was ours: the answer is the return.
        if (record->Slots[static_cast<std::size_t>(record->CurrentSlot)].Status == ecsDisconnected)
            SetQhxConnectionStatus(connection, true);
    } else if (FClock() - record->LastAnswer > std::chrono::milliseconds(device->GetInquiryPeriod())) {
        // Reached when the silence has lasted longer than the inquiry period. With a period of
        // 1000 ms, a failure 800 ms after the last answer changes nothing, and one after 1200 ms
        // reports the loss and takes the delay for lost devices.
        SetQhxConnectionStatus(connection, false);
        delay = FSettings.LostStateDelayMs;
    }
    // Passes the handle and not the record, because a status change runs hooks that may have
    // changed the tables.
    GetState(handle, delay);
}

void TQhxConnectionManager::RequestDeviceTypeAndVersion(TDevice* device) {
    CallAsync("RequestDeviceTypeAndVersionInternal",
              [this, device] { RequestDeviceTypeAndVersionInternal(device); });
}

// Asks a device for its type and version by one of three ways: directly when there is no master,
// through an Ilvan master with the device's own task in a transit job, or through the function
// table of another master.
void TQhxConnectionManager::RequestDeviceTypeAndVersionInternal(TDevice* device) {
    TQhxDeviceRecord* record = RecordOf(device);
    if (!record) return;
    if (record->MasterType == mtNone) {
        const QhxHandle command =
            record->Slots[static_cast<std::size_t>(record->CurrentSlot)].CommandProtocol;
        const QhxHandle task =
            QhxManagerChecked("QhxApiAbrinMcTaskTypeGet_Create(" + std::to_string(command) + ", 1)",
                              QhxApiAbrinMcTaskTypeGet_Create(command, 1));
        // The job has no handler: the answer arrives through the type callback and ends in
        // SetDeviceTypeAndVersion.
        QhxManagerChecked("QhxApiMcJob_Create(" + std::to_string(task) + ")", QhxApiMcJob_Create(task));
        return;
    }
    TDevice* service = device->GetServiceDevice();
    if (!service) return;
    TQhxDeviceRecord* serviceRecord = RecordOf(service);
    const QhxHandle serviceCommand =
        serviceRecord
            ? serviceRecord->Slots[static_cast<std::size_t>(serviceRecord->CurrentSlot)].CommandProtocol
            : 0;
    // Without a command protocol of the service device nothing can be sent to the slave.
    if (serviceCommand == 0) return;
    const auto type = static_cast<uint32_t>(device->GetTypeCode());
    // Elevator slaves are not asked for their type, but the state request to their master below
    // still goes out.
    if (!IsDeviceTypeElevatorSlave(type)) {
        const QhxHandle slaveConnection = GetSlaveConnection(device);
        QhxHandle task = 0;
        if (record->MasterType == mtIlvan) {
            const QhxHandle slaveCommand =
                record->Slots[static_cast<std::size_t>(record->CurrentSlot)].CommandProtocol;
            task =
                QhxManagerChecked("QhxApiAbrinMcTaskTypeGet_Create(" + std::to_string(slaveCommand) + ", 1)",
                                  QhxApiAbrinMcTaskTypeGet_Create(slaveCommand, 1));
            if (slaveConnection != 0)
                task = QhxManagerChecked(
                    "QhxApiIlvanMcTaskTransitJob_Create(" + std::to_string(serviceCommand) + ", " +
                        std::to_string(slaveConnection) + ", " + std::to_string(task) + ")",
                    QhxApiIlvanMcTaskTransitJob_Create(serviceCommand, slaveConnection, task));
        } else {
            const TQhxMasterFunctions& functions = QhxMasterFunctions(record->MasterType);
            task = QhxManagerRequired(
                FFunctionNames.Find(QhxAnyFunction(functions.TypeGet)),
                QhxMasterCall(FFunctionNames, functions.TypeGet, serviceCommand, slaveConnection, 1));
        }
        QhxManagerChecked("QhxApiMcJob_Create(" + std::to_string(task) + ")", QhxApiMcJob_Create(task));
    }
    // A handle of 0 or a request already pending makes this call do nothing.
    GetState(QhxNativeHandleOf(service), FSettings.StateDelayMs);
}

void TQhxConnectionManager::SetDeviceTypeAndVersion(QhxHandle device, uint16_t typeCode, uint32_t version) {
    AssertOnThread();
    // The answer may come after the device was deactivated, and it is then dropped.
    if (device >= FDevices.size() || !FDevices[device].Device) return;
    if (auto hook = Hooks().OnDeviceTypeAndVersion)
        hook(FDevices[device].Device, typeCode, static_cast<int32_t>(version));
}

} // namespace kord
