/*
 * Runs the native hardware library on one dispatcher thread and turns queued work into library
 * jobs. CallAsync hands a call to that thread; there its tasks join the caller's open block or
 * become jobs of their own, and a job's handler waits in FJobs until the library reports the end
 * through JobFinished. The library's callbacks find the manager through one global pointer, set by
 * StartInternal and cleared by InternalShutdown, so only one manager can run at a time. Settings,
 * hooks and open blocks are shared between threads under FLock, while handles and jobs belong to
 * the dispatcher's thread.
 */
#include "link/wire/QhxConnectionManager.h"

#include "core/hardware/Controller.h"
#include "core/hardware/Device.h"
#include "core/hardware/Host.h"
#include "core/hardware/Port.h"
#include "core/hardware/ReaderDevice.h"
#include "core/registry/KordRegistry.h"
#include "link/framework/DeviceDriverData.h"
#include "link/wire/QhxMasterFunctions.h"
#include "link/wire/QhxNativeTrace.h"
#include "link/wire/SerialPortMap.h"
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

std::chrono::steady_clock::time_point QhxSteadyNow() {
    return std::chrono::steady_clock::now();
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
    // Reached for a value outside the enumerators above, which a C interface can still deliver.
    return "UNKNOWN";
}

// A null and an empty error text are both left out of the trace, but the pointer is passed on as
// it came; JobFinished turns null into an empty text.
void QhxManagerOnJobFinished(QhxHandle job, const char* errorMessage, TQhxMcTaskState state) {
    std::string text = "JobFinished(" + std::to_string(job) + ", " + QhxManagerTaskStateName(state) + ")";
    if (errorMessage != nullptr && *errorMessage != '\0')
        text += "\nErrorMessage = '" + std::string(errorMessage) + "'";
    QhxManagerTrace(1, text);
    if (GQhxCallbackTarget != nullptr) GQhxCallbackTarget->JobFinished(job, errorMessage, state);
    QhxManagerTrace(1, "JobFinished handled");
}

void QhxManagerOnJobProgress(QhxHandle job, int32_t progress) {
    QhxManagerTrace(1, "JobProgress(" + std::to_string(job) + ", " + std::to_string(progress) + ")");
}

// Shared by the three activity callbacks. Established and restored both mark the connection active
// and missing marks it inactive, so the sessions are not told a first contact from a return.
void QhxManagerActivity(const char* name, QhxHandle connection, bool active) {
    QhxManagerTrace(1, std::string(name) + "(" + std::to_string(connection) + ")");
    if (GQhxCallbackTarget != nullptr)
        GQhxCallbackTarget->Sessions().SetQhxConnectionStatus(connection, active);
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

void QhxManagerOnUdpChanged(QhxHandle connection, int32_t addressKnown, int32_t addressChanged,
                            uint32_t address, uint16_t port) {
    // The address holds its first octet in the highest byte: 0xC0A80105 is written as 192.168.1.5.
    // The change is only traced here, nothing is passed to the sessions.
    QhxManagerTrace(
        1, "ConnectionUDPChanged(" + std::to_string(connection) + ", " + (addressKnown ? "True" : "False") +
               ", " + (addressChanged ? "True" : "False") + ", " + std::to_string(address >> 24) + "." +
               std::to_string((address >> 16) & 255) + "." + std::to_string((address >> 8) & 255) + "." +
               std::to_string(address & 255) + ", " + std::to_string(port) + ")");
}

void QhxManagerOnTypePublish(QhxHandle device, uint16_t typeCode, uint32_t version) {
    QhxManagerTrace(1, "TypePublish(" + std::to_string(device) + ", " + std::to_string(typeCode) + ", " +
                           std::to_string(version) + ")");
    if (GQhxCallbackTarget != nullptr)
        GQhxCallbackTarget->Sessions().SetDeviceTypeAndVersion(device, typeCode, version);
    QhxManagerTrace(1, "TypePublish handled");
}

void QhxManagerOnLogPublish(QhxHandle connection, const TQhxNativeMcLogRecord* records, int32_t count) {
    QhxManagerTrace(1, "EventLogPublish(" + std::to_string(connection) + ", " +
                           std::to_string(reinterpret_cast<uintptr_t>(records)) + ", " +
                           std::to_string(count) + ")");
    // The level is checked before the loop so that no record text is built when it would not be
    // traced. A null pointer ends the loop at once, whatever count says.
    if (TTracer::GetInstance().GetDebugLevel(QhxManagerSubsystem) >= 1)
        for (int32_t i = 0; records && i < count; ++i)
            QhxManagerTrace(1, QhxTraceLogRecordText(i, records[i]));
    // Without a manager the records cannot be stored, so this raises, where the other callbacks
    // just pass over their work.
    if (GQhxCallbackTarget == nullptr) throw std::runtime_error(SCannotSaveLogNotActive);
    GQhxCallbackTarget->Sessions().SaveLog(connection, records, count);
    QhxManagerTrace(1, "EventLogPublish handled");
}

void QhxManagerOnStatePublish(QhxHandle device, const TQhxNativeMcSourceState* states, int32_t count) {
    QhxManagerTrace(2, "SourceStatePublish(" + std::to_string(device) + ", " +
                           std::to_string(reinterpret_cast<uintptr_t>(states)) + ", " +
                           std::to_string(count) + ")");
    if (QhxTraceLevel() > 1)
        for (int32_t i = 0; states && i < count; ++i)
            QhxManagerTrace(2, QhxTraceSourceStateText(i, states[i]));
    if (GQhxCallbackTarget != nullptr) GQhxCallbackTarget->Sessions().StatePublish(device, states, count);
    QhxManagerTrace(2, "SourceStatePublish handled");
}

void QhxManagerOnAnnounce(QhxHandle connection, QhxHandle masterDevice,
                          const TQhxNativeMcDeviceAnnounceParameters* parameters) {
    QhxManagerTrace(2, "DeviceAnnounce(" + std::to_string(connection) + ", " + std::to_string(masterDevice) +
                           ")");
    if (parameters != nullptr && QhxTraceLevel() > 1) QhxManagerTrace(2, QhxTraceAnnounceText(*parameters));
    // The announce is handed on by reference, so a null record has to stop here.
    if (GQhxCallbackTarget != nullptr && parameters != nullptr)
        GQhxCallbackTarget->DeviceAnnounce(connection, masterDevice, *parameters);
    QhxManagerTrace(2, "DeviceAnnounce handled");
}

} // namespace

TQhxConnectionManager& RequiredQhxConnectionManager() {
    // The cast gives null both when no manager is set and when the one set is of another class, so
    // a single test covers the two cases.
    auto* manager = dynamic_cast<TQhxConnectionManager*>(QhxConnectionManager());
    if (!manager) throw EInvalidOperation("The connection manager is not running");
    return *manager;
}

// The parts receive the manager while it is still being built and before FDispatcher exists: their
// constructors may keep the reference but must not queue work through it.
TQhxConnectionManager::TQhxConnectionManager(TQhxConnectionSettings settings, std::function<void()> onFatal,
                                             TClock clock)
    : FSettings(std::move(settings)), FClock(clock ? clock : TClock(QhxSteadyNow)), FJobs(1),
      FSessions(*this), FTables(*this), FCommands(*this), FDispatcher(std::move(onFatal), clock) {}

TQhxConnectionManager::~TQhxConnectionManager() {
    // The library is stopped on the thread that runs it, so the shutdown is queued like other
    // work. Capturing this is sound only because the queue is run out before the other members are
    // destroyed.
    FDispatcher.CallAsync("InternalShutdown", [this] { InternalShutdown(); });
    // FDispatcher's destructor, first of the members, runs the queue out and ends the thread
}

void TQhxConnectionManager::Initialize(const TQhxNativeMdDeviceSerial& systemSerial, const TQhxKey& key) {
    {
        // The lock covers the two assignments only; StartInternal takes FLock itself to copy these
        // values.
        TLockGuard lock(FLock);
        FSystemSerial = systemSerial;
        FInstallationKey = key == ZeroGostKey ? GenerateNewKey() : key;
    }
    // On the dispatcher's own thread the start runs directly: waiting for a queued call there
    // would block the very thread that has to run it.
    if (IsOnThread()) {
        StartInternal();
        return;
    }
    // The dispatcher traces and drops what a queued call raises: the start's outcome comes back here.
    auto started = std::make_shared<std::promise<void>>();
    // The promise is shared with the queued call because the wait below can raise and leave this
    // function while that call still holds it.
    std::future<void> outcome = started->get_future();
    FDispatcher.CallAsync("StartInternal", [this, started] {
        try {
            StartInternal();
            started->set_value();
        } catch (...) {
            started->set_exception(std::current_exception());
        }
    });
    // The wait wakes every 100 ms to look at the thread. If it has ended, the queued start will
    // not run and the promise would stay unset, so a plain wait could hang for good.
    while (outcome.wait_for(std::chrono::milliseconds(100)) != std::future_status::ready)
        if (!IsAlive()) throw std::runtime_error("The connection manager's thread has stopped");
    // Raises again here, on the caller's thread, whatever StartInternal raised on the other.
    outcome.get();
}

TQhxConnectionSettings TQhxConnectionManager::ReadSettings(const TKordRegistry& registry,
                                                           const TSerialPortMap* ports) {
    TTracer::GetInstance().SetDebugLevel(QhxManagerSubsystem,
                                         registry.Data()->QhxConnectionManagerDebugLevel);
    TQhxConnectionSettings settings;
    const std::string keyText = registry.GetString(QhxFactoryKeyValue, "");
    if (!keyText.empty()) {
        // Two digits make one byte, so a key of 32 bytes needs exactly 64 characters. The loop
        // stops at the first bad pair, and the partly filled key is then discarded by the
        // exception.
        bool valid = keyText.size() == 2 * settings.FactoryKey.size();
        for (std::size_t i = 0; valid && i < settings.FactoryKey.size(); ++i) {
            const std::string pair = keyText.substr(2 * i, 2);
            // Both characters are tested first because std::stoi is more lenient: it would take
            // "+5" or "5g" as 5 instead of refusing them.
            valid = std::isxdigit(static_cast<unsigned char>(pair[0])) &&
                    std::isxdigit(static_cast<unsigned char>(pair[1]));
            if (valid) settings.FactoryKey[i] = static_cast<uint8_t>(std::stoi(pair, nullptr, 16));
        }
        // the text itself stays out of the message: it is a key
        if (!valid)
            throw std::runtime_error("The registry value QhxFactoryKey must be 64 hexadecimal digits");
    }
    const int port = registry.GetInteger(QhxUdpPortValue, settings.UdpPort);
    // Checked while still an int: narrowed to 16 bits first, 65537 would pass as port 1.
    if (port < 1 || port > 65535)
        throw std::runtime_error("The registry value QhxUdpPort must be a port number from 1 to 65535, not " +
                                 std::to_string(port));
    settings.UdpPort = static_cast<uint16_t>(port);
    // The function keeps the bare pointer, so the port map must live as long as these settings and
    // their copies.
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
        // The call may deliver fewer bytes than asked for, so each round asks for the rest behind
        // those already filled. An interruption by a signal (EINTR) only repeats the round; other
        // errors raise, so a partly filled key is not returned.
        const ssize_t got = getrandom(key.data() + filled, key.size() - filled, 0);
        if (got < 0) {
            if (errno == EINTR) continue;
            throw std::system_error(errno, std::generic_category(), "Cannot make an installation key");
        }
        filled += static_cast<std::size_t>(got);
    }
    return key;
}

void TQhxConnectionManager::CallAsync(const char* name, std::function<void()> call) {
    std::shared_ptr<TTaskBlock> block;
    {
        TLockGuard lock(FLock);
        // The block is found by the calling thread's id. A call queued from inside a running block
        // call therefore does not inherit that block: FCallBlock is not consulted here, only what
        // the current thread has opened itself.
        if (auto it = FOpenBlocks.find(std::this_thread::get_id()); it != FOpenBlocks.end())
            block = it->second;
    }
    if (!block) {
        FDispatcher.CallAsync(name, std::move(call));
        return;
    }
    FDispatcher.CallAsync(name, [this, block = std::move(block), call = std::move(call)] {
        AssertOnThread();
        // The destructor empties FCallBlock even when the call raises; otherwise the tasks of
        // later, unrelated calls would join this block.
        struct TReset {
            std::shared_ptr<TTaskBlock>& Slot;
            ~TReset() { Slot.reset(); }
        } reset{FCallBlock};
        FCallBlock = block;
        call();
    });
}

void TQhxConnectionManager::BeginTaskBlock(std::function<void(bool success)> onFinished,
                                           QhxHandle lockDevice) {
    auto block = std::make_shared<TTaskBlock>();
    block->OnFinished = std::move(onFinished);
    block->LockDevice = lockDevice;
    TLockGuard lock(FLock);
    // The insertion leaves an existing entry as it is, so the block already open survives the
    // exception. As the key is a thread id, which the system may reuse, a thread must close its
    // block before it ends.
    if (!FOpenBlocks.emplace(std::this_thread::get_id(), std::move(block)).second)
        throw std::logic_error("A task block is already open on this thread");
}

void TQhxConnectionManager::EndTaskBlock() {
    std::shared_ptr<TTaskBlock> block;
    {
        TLockGuard lock(FLock);
        auto it = FOpenBlocks.find(std::this_thread::get_id());
        if (it == FOpenBlocks.end()) return;
        // Once the entry is gone the thread may open its next block at once; this one lives on in
        // the calls that carry it.
        block = std::move(it->second);
        FOpenBlocks.erase(it);
    }
    // Queued behind the calls the thread made inside the block. The task list is complete only
    // because those calls run first, so the dispatcher has to keep the queue's order.
    FDispatcher.CallAsync("EndTaskBlockInternal", [this, block] { EndTaskBlockInternal(block); });
}

void TQhxConnectionManager::EndTaskBlockInternal(const std::shared_ptr<TTaskBlock>& block) {
    if (block->Tasks.empty()) {
        // nothing reached the hardware: nothing failed either
        if (block->OnFinished) block->OnFinished(true);
        return;
    }
    QhxHandle task =
        QhxChecked("QhxApiMcTaskBlock_Create(" + std::to_string(block->Tasks.size()) +
                       " tasks, qhxMcTaskExecuteUntilFailed)",
                   QhxApiMcTaskBlock_Create(block->Tasks.data(), static_cast<int32_t>(block->Tasks.size()),
                                            qhxMcTaskExecuteUntilFailed));
    // The lock task wraps the whole block and takes its place in the variable, so the job below is
    // made of the wrapper and the device stays locked across all the block's tasks.
    if (block->LockDevice != 0)
        task = QhxChecked("QhxApiMcTaskInstanceLock_Create(" + std::to_string(task) + ", " +
                              std::to_string(block->LockDevice) + ")",
                          QhxApiMcTaskInstanceLock_Create(task, block->LockDevice));
    const QhxHandle job =
        QhxChecked("QhxApiMcJob_Create(" + std::to_string(task) + ")", QhxApiMcJob_Create(task));
    // Registered even when there is no onFinished, which is why the wrapper tests it before the
    // call.
    AddJob(job, [onFinished = block->OnFinished](bool success) {
        if (onFinished) onFinished(success);
    });
}

QhxHandle TQhxConnectionManager::AddTaskToBlock(QhxHandle task) {
    AssertOnThread();
    // Inside a block the task is only collected and does not run yet; EndTaskBlockInternal sends
    // the whole list later. The 0 tells the caller that there is no job of its own to wait for.
    if (FCallBlock) {
        FCallBlock->Tasks.push_back(task);
        return 0;
    }
    return QhxChecked("QhxApiMcJob_Create(" + std::to_string(task) + ")", QhxApiMcJob_Create(task));
}

bool TQhxConnectionManager::InCallBlock() const {
    AssertOnThread();
    return FCallBlock != nullptr;
}

void TQhxConnectionManager::AddJob(QhxHandle job, TJobHandler handler) {
    AssertOnThread();
    // Job handles index the vector directly. Growth at least doubles it, so rising handles do not
    // resize it each time: with 8 slots, job 8 gives 16 and job 40 gives 41.
    if (job >= FJobs.size()) FJobs.resize(std::max<std::size_t>(job + 1, FJobs.size() * 2));
    FJobs[job] = std::move(handler);
}

QhxHandle TQhxConnectionManager::MakeJob(QhxHandle task, TJobHandler handler) {
    if (task == 0) {
        // nothing can run: the caller hears of the failure at once
        if (handler) handler(false);
        return 0;
    }
    const QhxHandle job =
        QhxCreated("QhxApiMcJob_Create(" + std::to_string(task) + ")", QhxApiMcJob_Create(task));
    // The handler runs before this function returns, so a caller must have its own state ready
    // before asking for the job.
    if (job == 0) {
        if (handler) handler(false);
        return 0;
    }
    // JobFinished runs on this same thread, so the job's end is not handled between its creation
    // and this line by another thread. A job without a handler gets no slot, and its end is passed
    // over.
    if (handler) AddJob(job, std::move(handler));
    return job;
}

void TQhxConnectionManager::CloseJob(QhxHandle& job) {
    AssertOnThread();
    if (job == 0) return;
    // The handler is dropped before the handle is closed, so a finish reported late finds an empty
    // slot and does nothing. Setting the caller's handle to 0 afterwards makes a second close
    // harmless.
    if (job < FJobs.size()) FJobs[job] = nullptr;
    QhxApiMcHandle_Close(job);
    job = 0;
}

const std::string& TQhxConnectionManager::FinishingJobError() const {
    AssertOnThread();
    return FFinishingJobError;
}

void TQhxConnectionManager::RunWithFailure(const std::string& failure, const std::function<void()>& run) {
    AssertOnThread();
    // The former reason is kept and put back, also when run raises, so calls may be nested: an
    // inner failure does not wipe out the reason of the outer one.
    const std::string previous = std::exchange(FEndingFailure, failure);
    struct TRestore {
        std::string& Slot;
        std::string Previous;
        ~TRestore() { Slot = std::move(Previous); }
    } restore{FEndingFailure, previous};
    run();
}

void TQhxConnectionManager::JobFinished(QhxHandle job, const char* errorMessage, TQhxMcTaskState state) {
    AssertOnThread();
    // Jobs made without a handler, closed jobs and handles beyond the vector all end here.
    if (job >= FJobs.size() || !FJobs[job]) return;
    // the slot is free before the handler runs: the handler may make a job that reuses the handle
    TJobHandler handler = std::move(FJobs[job]);
    FJobs[job] = nullptr;
    // Copied because handlers read it through FinishingJobError and GetFailureReason. It is
    // cleared when the handler returns or raises, so the text cannot be taken for the cause of a
    // later failure.
    FFinishingJobError = errorMessage ? errorMessage : "";
    struct TClear {
        std::string& Error;
        ~TClear() { Error.clear(); }
    } clear{FFinishingJobError};
    handler(state == qhxMcTaskSucceeded);
}

std::string TQhxConnectionManager::GetFailureReason(const TDevice* device) const {
    // Other threads get the general text before any of the thread's own state is read.
    if (!IsOnThread()) return QhxDeviceCaption(device) + ": the operation failed";
    AssertOnThread();
    // on the thread the device is named from the manager's own copy
    const std::string who = FSessions.CaptionOf(device);
    // A reason set by RunWithFailure goes before the job's own error, since the operation may have
    // failed for a cause that the last job does not know.
    if (!FEndingFailure.empty()) return FEndingFailure;
    if (FFinishingJobError == QhxDeviceDoesNotAnswer) {
        // every request of the job had its tries: the library's time-out for each
        const auto setting = [&](const char* name, int fallback) {
            const auto it = FSettings.LibrarySettings.find(name);
            return it == FSettings.LibrarySettings.end() ? fallback : std::atoi(it->second.c_str());
        };
        // The setting counts repeats after the first request, so 3 means 4 tries; with 300 ms each
        // that is 1200 ms, written as "1.2". The lower bounds keep at least one try and one
        // millisecond when a setting is negative or, as std::atoi gives 0 for it, not a number.
        const int tries = std::max(1, setting("RequestRetries", 3) + 1);
        const int timeoutMs = std::max(1, setting("RequestTimeoutMs", 300));
        char seconds[32];
        std::snprintf(seconds, sizeof seconds, "%.1f", tries * timeoutMs / 1000.0);
        return who + " did not answer within " + seconds + " s";
    }
    if (!FFinishingJobError.empty()) return who + ": " + FFinishingJobError;
    return who + ": the operation failed";
}

QhxHandle TQhxConnectionManager::CreateE1Protocol(uint8_t kind, uint8_t options, bool paired) {
    AssertOnThread();
    std::vector<QhxHandle> keys;
    // Without an installation key handle even a paired device is left with the factory key alone.
    // When both are present the installation key must stay first in the list.
    if (paired && FInstallationKeyHandle != 0) keys.push_back(FInstallationKeyHandle);
    keys.push_back(FFactoryKeyHandle);
    if (keys.size() == 1) QhxManagerTrace(0, "Device not paired: the factory key speaks for it");
    return QhxChecked(
        "QhxApiTE1McProtocol_Create(keys=" + std::to_string(keys.size()) + ", kind=" + std::to_string(kind) +
            ", options=" + std::to_string(options) + ")",
        QhxApiTE1McProtocol_Create(keys.data(), static_cast<int32_t>(keys.size()), kind, 0, options, 1048));
}

void TQhxConnectionManager::StartInternal() {
    AssertOnThread();
    // A repeated start does nothing, so the library is not started twice.
    if (FStarted) return;
    if (!QhxApiManager_Startup())
        throw std::runtime_error("The hardware library cannot start: " + QhxLastError());
    // Set as soon as the library runs, not at the end: if a later step raises, InternalShutdown
    // still sees a started library and stops it.
    FStarted = true;
    // The target is set before the callbacks are handed over, so the first of them already finds
    // its manager.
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
                                     QhxLastError());
    // the key's text goes to the library only, never to the trace
    if (!QhxApiManager_SetSetting("FactoryKey", QhxManagerKeyHex(FSettings.FactoryKey).c_str()))
        throw std::runtime_error("The factory key was refused: " + QhxLastError());
    TQhxNativeMdDeviceSerial serial{};
    TQhxKey installationKey{};
    {
        // Copied out so that the lock is not held during the library calls that follow.
        TLockGuard lock(FLock);
        serial = FSystemSerial;
        installationKey = FInstallationKey;
    }
    FHost = QhxChecked("QhxApiNativeMcHost_Create", QhxApiNativeMcHost_Create(&serial));
    // the AEAD of the wire needs no substitution table
    FFactoryKeyHandle = QhxChecked("QhxApiTE1McKey_Create(factory key)",
                                   QhxApiTE1McKey_Create(FSettings.FactoryKey.data(), nullptr, 0));
    if (installationKey != ZeroGostKey)
        FInstallationKeyHandle = QhxChecked("QhxApiTE1McKey_Create(installation key)",
                                            QhxApiTE1McKey_Create(installationKey.data(), nullptr, 0));
    const QhxHandle udpPort = QhxApiMcPortUDP_Create(FSettings.UdpPort);
    // Stored before the test; a port that could not be opened leaves 0, which GetUdpLocalPort
    // answers with 0 as well.
    FUdpPort = udpPort;
    QhxManagerTrace(1, "QhxApiMcPortUDP_Create(" + std::to_string(FSettings.UdpPort) + ") returns " +
                           std::to_string(udpPort));
    // Tested here by hand so that the message can name the port and the registry value an operator
    // has to change.
    if (udpPort == 0)
        throw std::runtime_error("Cannot open the controllers' UDP port " +
                                 std::to_string(FSettings.UdpPort) + " (registry value " + QhxUdpPortValue +
                                 "): " + QhxLastError());
    InitializeAnnounceHandling();
    // Last, once the host, the keys, the port and the announce listeners are in place.
    FDispatcher.AttachLibrary();
}

void TQhxConnectionManager::InternalShutdown() {
    AssertOnThread();
    // Done before the test for a started library, so the commands are cleared even if the start
    // never came about.
    FCommands.Clear();
    if (!FStarted) return;
    FinalizeAnnounceHandling();
    // The dispatcher lets go of the library before the library is shut down, and the callback
    // target is cleared only after that, so callbacks made during the shutdown still reach a
    // manager.
    FDispatcher.DetachLibrary();
    QhxApiManager_Shutdown();
    GQhxCallbackTarget = nullptr;
    FStarted = false;
    FHost = FFactoryKeyHandle = FInstallationKeyHandle = 0;
    FUdpPort = 0;
    // Handlers still waiting are dropped without being called. One empty slot remains because 0
    // stands for no job and is not used as an index for a real one.
    FJobs.assign(1, nullptr);
    FSessions.Clear();
}

uint16_t TQhxConnectionManager::GetUdpLocalPort() const {
    // Read once into a local, so the test and the library call use the same handle even if a
    // shutdown sets the member to 0 in between.
    const QhxHandle port = FUdpPort.load();
    return port == 0 ? 0 : static_cast<uint16_t>(QhxApiMcPortUDP_GetLocalPort(port));
}

QhxHandle TQhxConnectionManager::GetUdpPort() const {
    return FUdpPort.load();
}

QhxHandle TQhxConnectionManager::GetHost() const {
    AssertOnThread();
    return FHost;
}

QhxHandle TQhxConnectionManager::GetAnnounceConnection() const {
    AssertOnThread();
    return FAnnounceConnection;
}

QhxHandle TQhxConnectionManager::GetFactoryAnnounceConnection() const {
    AssertOnThread();
    return FFactoryAnnounceConnection;
}

void TQhxConnectionManager::AssertOnThread() const {
    // With NDEBUG the check disappears, so release builds depend on callers keeping to the thread.
    assert(IsOnThread());
}

// ---- the drivers' connection ----

bool TQhxConnectionManager::InquiryDevice(TDevice* device, bool enable) {
    return FSessions.InquiryDevice(device, enable);
}

void TQhxConnectionManager::UpdateFirmware(TDevice* device, std::vector<uint8_t> image) {
    FCommands.UpdateFirmware(device, std::move(image));
}

void TQhxConnectionManager::SetDeviceDateTime(TDevice* device) {
    FCommands.SetDeviceDateTime(device);
}

void TQhxConnectionManager::SetDeviceTimeSynchronization(TDevice* device, bool enable) {
    FCommands.SetDeviceTimeSynchronization(device, enable);
}

bool TQhxConnectionManager::ElementCommand(TDevice* device, TModelObject* element,
                                           TPhysicalDoorCommand command, TObjectId call) {
    return FCommands.ElementCommand(device, element, command, call);
}

void TQhxConnectionManager::SetHooks(TDriverConnectionHooks hooks) {
    TLockGuard lock(FLock);
    FHooks = std::move(hooks);
}

void TQhxConnectionManager::SetControllerHooks(TQhxControllerHooks hooks) {
    TLockGuard lock(FLock);
    FControllerHooks = std::move(hooks);
}

// Answers a copy, so a caller can run the hooks without holding FLock. A replacement made
// meanwhile counts from the next copy on, and a hook from an older copy may still run after it.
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
    TLockGuard lock(FLock);
    return FHooks;
}

} // namespace kord
