#pragma once
// The only road from the drivers to the hardware: owns the native hardware library for the whole
// process on a thread of its own (TQhxDispatcher). Public operations queue work to that thread; there
// native tasks become jobs, alone or in a caller's task block, and each job's finish handler runs once.
#include "core/database/base/ObjectId.h"
#include "core/hardware/ElementRemoteCall.h"
#include "hwapi/FactoryKey.h"
#include "hwapi/QhxApi.h"
#include "link/framework/DriverConnection.h"
#include "link/framework/ECMUploadMemoryParameter.h"
#include "link/tables/CorraTables.h"
#include "link/wire/QhxDeviceCommands.h"
#include "link/wire/QhxDeviceSessions.h"
#include "link/wire/QhxDispatcher.h"
#include "link/wire/QhxTableUploads.h"
#include "rtl/Object.h"
#include "rtl/ThreadSafety.h"

#include <array>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <deque>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <type_traits>
#include <unordered_map>
#include <vector>

namespace kord {

using TQhxKey = std::array<uint8_t, 32>;
// An installation key of all zeros means none was made yet.
inline constexpr TQhxKey ZeroGostKey{};

// What the host reads from its settings for the manager.
struct TQhxConnectionSettings {
    // Spoken only to devices not yet paired with this installation.
    TQhxKey FactoryKey = qhx::DefaultFactoryKey;
    uint16_t UdpPort = 28002;
    // Handed to the library at its start (for example "SerialPort.COM3" and its device path).
    std::map<std::string, std::string> LibrarySettings;
    // The device path of a serial port name ("COM3"), from the host's port map; empty when unknown.
    std::function<std::string(const std::string& portName)> SerialPortPath;
    // Pauses between the state requests of a device on a serial port: an enrolment reader, any other
    // device, and a device that did not answer within its inquiry period.
    int LocalReaderStateDelayMs = 300;
    int StateDelayMs = 500;
    int LostStateDelayMs = 5000;
    // Pause before a failed memory write is tried again.
    int UploadRetryDelayMs = 10000;
};

class TKordRegistry;
class TSerialPortMap;

// Registry values of the manager: the factory key (64 hexadecimal digits) and the library's UDP port.
inline constexpr const char* QhxFactoryKeyValue = "QhxFactoryKey";
inline constexpr const char* QhxUdpPortValue = "QhxUdpPort";

// What the controller drivers hear from the manager's thread: a device's log records and source
// states as the library published them, each element whose new state is about to be sent (while the
// manager holds the model's locks), and the end of an element command. The element of a finished
// command and its stored call are named by their ids only: either may have been deleted while the
// command was on the wire, so the hook looks them up again under the model's locks. failure is the
// cause of a failed command, in the words an operator reads.
struct TQhxControllerHooks {
    std::function<void(TDevice* device, const TQhxNativeMcLogRecord* records, int32_t count)> OnDeviceLog;
    std::function<void(TDevice* device, const TQhxNativeMcSourceState* states, int32_t count)> OnDeviceState;
    std::function<void(TModelObject* element, int32_t newState)> OnElementStateChanging;
    std::function<void(TDevice* device, TObjectId element, TPhysicalDoorCommand command, TObjectId call,
                       bool success, const std::string& failure)>
        OnElementCommandFinished;
};

// Test points of the manager's thread: each runs, when set, at its step of an operation, so that a test
// can change the model exactly there.
struct TQhxTestPoints {
    // An element command is about to be sent: its copies are made, nothing of it is on the wire yet.
    std::function<void()> BeforeElementCommandSent;
    // An element command's answer came; its finish hook has not run yet.
    std::function<void()> BeforeElementCommandFinished;
    // The requested states are about to be taken from the elements' queues.
    std::function<void()> BeforeStatesTaken;
    // A device's log records came; the log hook has not run yet.
    std::function<void()> BeforeLogHandedOn;
    // A device published its states; nothing of the device is read yet.
    std::function<void()> BeforeStatesRead;
};

class TQhxConnectionManager;
// The driver unit's connection manager; raises EInvalidOperation while none is running.
TQhxConnectionManager& RequiredQhxConnectionManager();

// The library's error of a request that ran out of tries.
inline constexpr const char* QhxDeviceDoesNotAnswer = "Device does not answer";

// A job's finish handler: success is true only for a task that succeeded.
using TJobHandler = std::function<void(bool success)>;

class TQhxConnectionManager : public IDriverConnection {
public:
    using TClock = TQhxDispatcher::TClock;

    // onFatal runs when the thread gave up after too many errors: the host must stop. clock replaces the
    // steady clock for the time rules.
    explicit TQhxConnectionManager(TQhxConnectionSettings settings = {}, std::function<void()> onFatal = {},
                                   TClock clock = {});
    // Stops the library on its thread, then the thread.
    ~TQhxConnectionManager() override;
    TQhxConnectionManager(const TQhxConnectionManager&) = delete;
    TQhxConnectionManager& operator=(const TQhxConnectionManager&) = delete;

    // The settings of the registry, read at the device manager's start; serial port names are looked up
    // in ports (none: the library's default device paths). Raises for a value that cannot be used.
    // Also sets the trace level of "QhxConnectionManagerDebugLevel".
    static TQhxConnectionSettings ReadSettings(const TKordRegistry& registry, const TSerialPortMap* ports);

    // Once, by the device manager: a zero key is replaced by a new one (read it back with
    // GetInstallationKey to store it); then the library starts on the thread, and this returns once it
    // has. A library that cannot start (its UDP port taken, a setting refused) raises here with the
    // cause, so that the host stops instead of running on without hardware.
    void Initialize(const TQhxNativeMdDeviceSerial& systemSerial, const TQhxKey& key);
    TQhxKey GetInstallationKey() const;
    // 32 bytes from the kernel's random source.
    static TQhxKey GenerateNewKey();

    // Any thread. A call made by a thread with an open task block carries that block: the tasks it adds
    // on the manager's thread join it. name is a literal, as for TQhxDispatcher::CallAsync.
    void CallAsync(const char* name, std::function<void()> call);
    bool IsOnThread() const noexcept { return FDispatcher.IsOnThread(); }
    bool IsAlive() const noexcept { return FDispatcher.IsAlive(); }

    // Any thread: opens the caller's task block; what this thread's calls add until EndTaskBlock becomes
    // one native block (the first failure skips the rest), run as one job under the instance lock of
    // lockDevice (0: none), and onFinished runs once with its result. A second opening raises.
    void BeginTaskBlock(std::function<void(bool success)> onFinished, QhxHandle lockDevice = 0);
    // Any thread: closes the caller's block (nothing without one) and queues it to run.
    void EndTaskBlock();

    // ---- on the manager's thread ----
    // Joins the block of the call being run, else becomes a job without handler; answers that job, or 0
    // when the task joined a block.
    QhxHandle AddTaskToBlock(QhxHandle task);
    // True while a call that carries a caller's task block runs.
    bool InCallBlock() const;
    void AddJob(QhxHandle job, TJobHandler handler);
    // A job of the task with its handler; without a task (or when the job cannot be made) the handler
    // hears of the failure at once and 0 is answered.
    QhxHandle MakeJob(QhxHandle task, TJobHandler handler);
    // Closes a job the manager no longer waits for; its handler is forgotten.
    void CloseJob(QhxHandle& job);
    void JobFinished(QhxHandle job, const char* errorMessage, TQhxMcTaskState state);
    // While the handler of a failed job or operation runs: why it failed, in the words an operator reads
    // ("Controller 'Main entrance' (serial 4B0000000001) did not answer within 1.2 s"). Any other time,
    // and on any other thread, a text that names the device and no cause.
    std::string GetFailureReason(const TDevice* device) const;
    // The library's error text of the job whose handler runs; empty for none.
    const std::string& FinishingJobError() const;
    // Runs run with failure as the reason GetFailureReason gives, whichever job ran last.
    void RunWithFailure(const std::string& failure, const std::function<void()>& run);
    // An E1 protocol of the transport kind (2 Ethernet, 6 Wi-Fi). A paired device gets the installation
    // key (first) and the factory key; one not yet paired the factory key alone.
    QhxHandle CreateE1Protocol(uint8_t kind, uint8_t options, bool paired);
    QhxHandle GetUdpPort() const;
    QhxHandle GetHost() const;
    // Any thread once Initialize returned: the local port the library's UDP port is bound to (the
    // setting may ask for any free one).
    uint16_t GetUdpLocalPort() const;
    const TQhxConnectionSettings& Settings() const { return FSettings; }
    // Now, by the manager's clock.
    std::chrono::steady_clock::time_point Now() const { return FClock(); }

    // ---- the parts of the manager, one per job ----
    // A session per device on the wire: activation, connections, state polling and what the library
    // publishes of each device.
    TQhxDeviceSessions& Sessions() { return FSessions; }
    // Memory images, controller tables and cards sent to the devices.
    TQhxTableUploads& Tables() { return FTables; }
    // Requested element states, door commands, the clock and the device commands.
    TQhxDeviceCommands& Commands() { return FCommands; }

    // ---- hooks ----
    void SetHooks(TDriverConnectionHooks hooks) override;
    void SetControllerHooks(TQhxControllerHooks hooks);
    void SetTestPoints(TQhxTestPoints points);
    TDriverConnectionHooks Hooks() const;
    TQhxControllerHooks ControllerHooks() const;
    TQhxTestPoints TestPoints() const;

    // ---- the drivers' connection, handed to the parts ----
    bool InquiryDevice(TDevice* device, bool enable) override;
    void UpdateFirmware(TDevice* device, std::vector<uint8_t> image) override;
    void SetDeviceDateTime(TDevice* device) override;
    void SetDeviceTimeSynchronization(TDevice* device, bool enable) override;
    bool ElementCommand(TDevice* device, TModelObject* element, TPhysicalDoorCommand command,
                        TObjectId call = {}) override;

    // ---- announces, on the thread ----
    // An announce: a found device to confirm, or an elevator reader of the tree. connection tells which key
    // sealed it: only the installation key may touch the tree; the factory key may only make or update a
    // found device, and only for a serial that no device of the tree carries. Anything else is refused.
    void DeviceAnnounce(QhxHandle connection, QhxHandle masterDevice,
                        const TQhxNativeMcDeviceAnnounceParameters& parameters);
    // Builds an announce record and hands it on as if the library had received it (a serial of six zero
    // bytes is none).
    void TestDeviceAnnounce(QhxHandle connection, QhxHandle masterDevice, const std::string& name,
                            uint8_t busId, const TQhxNativeMdDeviceSerial& serial, uint16_t typeId);
    // The listeners of announces sealed with the installation key and with the factory key.
    QhxHandle GetAnnounceConnection() const;
    QhxHandle GetFactoryAnnounceConnection() const;
    // Any thread: announces refused by the key rule (forged ones never open and the library counts them).
    uint64_t GetRefusedAnnounces() const noexcept { return FRefusedAnnounces.load(); }

private:
    struct TTaskBlock {
        std::function<void(bool)> OnFinished;
        QhxHandle LockDevice = 0;
        std::vector<QhxHandle> Tasks;
    };

    void StartInternal();
    void InitializeAnnounceHandling();
    void FinalizeAnnounceHandling();
    void InternalShutdown();
    void EndTaskBlockInternal(const std::shared_ptr<TTaskBlock>& block);
    // Checks (in debug builds) that the caller runs on the manager's thread.
    void AssertOnThread() const ASSERT_CAPABILITY(FThread);

    const TQhxConnectionSettings FSettings;
    mutable TMutex FLock;
    TQhxNativeMdDeviceSerial FSystemSerial GUARDED_BY(FLock){};
    TQhxKey FInstallationKey GUARDED_BY(FLock){};
    std::map<std::thread::id, std::shared_ptr<TTaskBlock>> FOpenBlocks GUARDED_BY(FLock);
    TDriverConnectionHooks FHooks GUARDED_BY(FLock);
    TQhxControllerHooks FControllerHooks GUARDED_BY(FLock);
    TQhxTestPoints FTestPoints GUARDED_BY(FLock);
    const TClock FClock;
    // The manager's thread: what only it touches is guarded by this role.
    TThreadRole FThread;
    bool FStarted GUARDED_BY(FThread) = false;
    QhxHandle FHost GUARDED_BY(FThread) = 0;
    QhxHandle FFactoryKeyHandle GUARDED_BY(FThread) = 0;
    QhxHandle FInstallationKeyHandle GUARDED_BY(FThread) = 0;
    // set by the start, before Initialize returns; read by any thread after that
    std::atomic<QhxHandle> FUdpPort{0};
    std::vector<TJobHandler> FJobs GUARDED_BY(FThread);
    // The error text of the job whose handler runs (empty for none), for handlers that tell failures apart.
    std::string FFinishingJobError GUARDED_BY(FThread);
    // The failure of the operation whose finish handler runs, when it is not the finishing job's own.
    std::string FEndingFailure GUARDED_BY(FThread);
    std::shared_ptr<TTaskBlock> FCallBlock GUARDED_BY(FThread);
    QhxHandle FAnnounceDevice GUARDED_BY(FThread) = 0;
    QhxHandle FAnnounceConnection GUARDED_BY(FThread) = 0;
    QhxHandle FFactoryAnnounceConnection GUARDED_BY(FThread) = 0;
    std::atomic<uint64_t> FRefusedAnnounces{0};
    TQhxDeviceSessions FSessions;
    TQhxTableUploads FTables;
    TQhxDeviceCommands FCommands;
    // last, so the thread ends before anything it uses goes
    TQhxDispatcher FDispatcher;
};

} // namespace kord
