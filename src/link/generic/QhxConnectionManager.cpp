#include "link/generic/QhxConnectionManager.h"

#include "rtl/Trace.h"

#include <cerrno>
#include <stdexcept>
#include <sys/random.h>
#include <system_error>

namespace kord {

namespace {

constexpr std::string_view QhxManagerSubsystem = "QhxConnectionManager";

// The library calls back through plain functions; they reach the manager that started it.
TQhxConnectionManager* GQhxCallbackTarget = nullptr;

void QhxManagerTrace(int minLevel, const std::string& text) {
    TraceDebug(QhxManagerSubsystem, minLevel, text);
}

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

// A handle the library made, traced; a failed creation raises with the library's reason.
QhxHandle QhxManagerChecked(const std::string& call, QhxHandle handle) {
    QhxManagerTrace(1, call + " returns " + std::to_string(handle));
    if (handle == 0) throw std::runtime_error(call + " failed: " + QhxManagerLastError());
    return handle;
}

std::string QhxManagerKeyHex(const TQhxKey& key) {
    static constexpr char digits[] = "0123456789ABCDEF";
    std::string text;
    for (uint8_t b : key) {
        text += digits[b >> 4];
        text += digits[b & 15];
    }
    return text;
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
    return "UNKNOWN";
}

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

} // namespace

TQhxConnectionManager::TQhxConnectionManager(TQhxConnectionSettings settings, std::function<void()> onFatal)
    : FSettings(settings), FJobs(1), FDispatcher(std::move(onFatal)) {}

TQhxConnectionManager::~TQhxConnectionManager() {
    FDispatcher.CallAsync("InternalShutdown", [this] { InternalShutdown(); });
    // FDispatcher's destructor, first of the members, runs the queue out and ends the thread
}

void TQhxConnectionManager::Initialize(const TQhxNativeMdDeviceSerial& systemSerial, const TQhxKey& key) {
    {
        TLockGuard lock(FLock);
        FSystemSerial = systemSerial;
        FInstallationKey = key == ZeroGostKey ? GenerateNewKey() : key;
    }
    FDispatcher.CallAsync("StartInternal", [this] { StartInternal(); });
}

TQhxKey TQhxConnectionManager::GetInstallationKey() const {
    TLockGuard lock(FLock);
    return FInstallationKey;
}

TQhxKey TQhxConnectionManager::GenerateNewKey() {
    TQhxKey key{};
    std::size_t filled = 0;
    while (filled < key.size()) {
        const ssize_t got = getrandom(key.data() + filled, key.size() - filled, 0);
        if (got < 0) {
            if (errno == EINTR) continue;
            throw std::system_error(errno, std::generic_category(), "Cannot make an installation key");
        }
        filled += static_cast<std::size_t>(got);
    }
    return key;
}

void TQhxConnectionManager::CallAsync(std::string name, std::function<void()> call) {
    std::shared_ptr<TTaskBlock> block;
    {
        TLockGuard lock(FLock);
        if (auto it = FOpenBlocks.find(std::this_thread::get_id()); it != FOpenBlocks.end())
            block = it->second;
    }
    if (!block) {
        FDispatcher.CallAsync(std::move(name), std::move(call));
        return;
    }
    FDispatcher.CallAsync(std::move(name), [this, block = std::move(block), call = std::move(call)] {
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
    if (!FOpenBlocks.emplace(std::this_thread::get_id(), std::move(block)).second)
        throw std::logic_error("A task block is already open on this thread");
}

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
    if (block->LockDevice != 0)
        task = QhxManagerChecked("QhxApiMcTaskInstanceLock_Create(" + std::to_string(task) + ", " +
                                     std::to_string(block->LockDevice) + ")",
                                 QhxApiMcTaskInstanceLock_Create(task, block->LockDevice));
    const QhxHandle job =
        QhxManagerChecked("QhxApiMcJob_Create(" + std::to_string(task) + ")", QhxApiMcJob_Create(task));
    AddJob(job, [onFinished = block->OnFinished](bool success) {
        if (onFinished) onFinished(success);
    });
}

QhxHandle TQhxConnectionManager::AddTaskToBlock(QhxHandle task) {
    if (FCallBlock) {
        FCallBlock->Tasks.push_back(task);
        return 0;
    }
    return QhxManagerChecked("QhxApiMcJob_Create(" + std::to_string(task) + ")", QhxApiMcJob_Create(task));
}

void TQhxConnectionManager::AddJob(QhxHandle job, TJobHandler handler) {
    if (job >= FJobs.size()) FJobs.resize(std::max<std::size_t>(job + 1, FJobs.size() * 2));
    FJobs[job] = std::move(handler);
}

void TQhxConnectionManager::JobFinished(QhxHandle job, const char*, TQhxMcTaskState state) {
    if (job >= FJobs.size() || !FJobs[job]) return;
    // the slot is free before the handler runs: the handler may make a job that reuses the handle
    TJobHandler handler = std::move(FJobs[job]);
    FJobs[job] = nullptr;
    handler(state == qhxMcTaskSucceeded);
}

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
    bool valid = portName.size() > 3 && portName.size() <= 6 && portName.compare(0, 3, "COM") == 0;
    for (std::size_t i = 3; valid && i < portName.size(); ++i) {
        valid = portName[i] >= '0' && portName[i] <= '9';
        number = number * 10 + (portName[i] - '0');
    }
    if (valid && number >= 1 && number <= 255) return number;
    Trace("Invalid serial port name: \"" + portName + "\"", tlError);
    return -1;
}

QhxHandle TQhxConnectionManager::OpenSerialPort(int number) {
    if (number < 1 || number > 255) return 0;
    const auto index = static_cast<std::size_t>(number - 1);
    if (index >= FSerialPorts.size()) FSerialPorts.resize(index + 10);
    TSerialPortUse& use = FSerialPorts[index];
    if (use.Users == 0) {
        const std::string name = "COM" + std::to_string(number);
        const std::string path = FSettings.SerialPortPath ? FSettings.SerialPortPath(name) : std::string();
        if (!path.empty()) QhxApiManager_SetSetting(("SerialPort." + name).c_str(), path.c_str());
        use.Port = QhxApiMcPortRS232_Create(number, 19200);
        QhxManagerTrace(1, "QhxApiMcPortRS232_Create(COM" + std::to_string(number) + ", 19200) returns " +
                               std::to_string(use.Port));
        if (use.Port == 0) {
            Trace("Cannot open " + name + ": " + QhxManagerLastError(), tlError);
            return 0;
        }
    }
    ++use.Users;
    return use.Port;
}

void TQhxConnectionManager::CloseSerialPort(int number) {
    if (number < 1 || static_cast<std::size_t>(number) > FSerialPorts.size()) return;
    TSerialPortUse& use = FSerialPorts[static_cast<std::size_t>(number - 1)];
    if (use.Users == 0) return;
    if (--use.Users == 0) {
        QhxApiMcHandle_Close(use.Port);
        use.Port = 0;
    }
}

void TQhxConnectionManager::StartInternal() {
    if (FStarted) return;
    if (!QhxApiManager_Startup())
        throw std::runtime_error("QhxApiManager_Startup failed: " + QhxManagerLastError());
    FStarted = true;
    GQhxCallbackTarget = this;
    TQhxApiCallbacks callbacks{};
    callbacks.FMcJobFinished = QhxManagerOnJobFinished;
    callbacks.FMcJobProgress = QhxManagerOnJobProgress;
    QhxApiManager_SetCallbacks(&callbacks);
    for (const auto& [name, value] : FSettings.LibrarySettings)
        if (!QhxApiManager_SetSetting(name.c_str(), value.c_str()))
            throw std::runtime_error("The hardware library refused the setting " + name + ": " +
                                     QhxManagerLastError());
    // the key's text goes to the library only, never to the trace
    if (!QhxApiManager_SetSetting("FactoryKey", QhxManagerKeyHex(FSettings.FactoryKey).c_str()))
        throw std::runtime_error("The factory key was refused: " + QhxManagerLastError());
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
    if (installationKey != ZeroGostKey)
        FInstallationKeyHandle = QhxManagerChecked("QhxApiTE1McKey_Create(installation key)",
                                                   QhxApiTE1McKey_Create(installationKey.data(), nullptr, 0));
    FUdpPort = QhxManagerChecked("QhxApiMcPortUDP_Create(" + std::to_string(FSettings.UdpPort) + ")",
                                 QhxApiMcPortUDP_Create(FSettings.UdpPort));
    FDispatcher.AttachLibrary();
}

void TQhxConnectionManager::InternalShutdown() {
    if (!FStarted) return;
    FDispatcher.DetachLibrary();
    QhxApiManager_Shutdown();
    GQhxCallbackTarget = nullptr;
    FStarted = false;
    FHost = FFactoryKeyHandle = FInstallationKeyHandle = FUdpPort = 0;
    FJobs.assign(1, nullptr);
    FSerialPorts.clear();
}

} // namespace kord
