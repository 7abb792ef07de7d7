#pragma once
// The only road from the drivers to the hardware: owns the native hardware library for the whole
// process on a thread of its own (TQhxDispatcher). Public operations queue work to that thread; there
// native tasks become jobs, alone or in a caller's task block, and each job's finish handler runs once.
#include "core/database/base/ObjectId.h"
#include "core/hardware/ElementRemoteCall.h"
#include "hwapi/FactoryKey.h"
#include "hwapi/QhxApi.h"
#include "link/generic/CorraTables.h"
#include "link/generic/DriverConnection.h"
#include "link/generic/ECMUploadMemoryParameter.h"
#include "link/generic/QhxDispatcher.h"
#include "link/generic/QhxMasterFunctions.h"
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

// What the manager knows of a connection's activity.
enum TQhxConnectionStatus : uint8_t {
    ecsUnknown = 0,
    ecsConnected = 1,
    ecsDisconnected = 2
};

// How a device is reached, from the device that talks for it.
enum TMasterType : uint8_t {
    mtNone = 0,
    mtCorra = 1,
    mtZorvan = 2,
    mtIlvan = 3
};

struct TQhxConnectionSlot {
    QhxHandle TransportProtocol = 0;
    QhxHandle CommandProtocol = 0;
    QhxHandle Connection = 0;
    TQhxConnectionStatus Status = ecsUnknown;
};

// One per native device handle; free while Device is null.
struct TQhxDeviceRecord {
    TDevice* Device = nullptr;
    // Copied from the model when the device is activated, so that the manager's thread need not read it:
    // the device that talks for it (itself for one that talks for itself), its type code and how an
    // operator names it ("Controller 'Main entrance' (serial 4B0000000001)").
    TDevice* Service = nullptr;
    int32_t TypeCode = 0;
    std::string Caption;
    // 0 the wired (or only) connection, 1 the Wi-Fi one of a device that has both
    std::array<TQhxConnectionSlot, 2> Slots{};
    int CurrentSlot = 0;
    QhxHandle ClockJob = 0;
    int ComNumber = 0;
    TMasterType MasterType = mtNone;
    std::chrono::steady_clock::time_point LastAnswer{};
    QhxHandle StateJob = 0;
    QhxHandle PollJob = 0;
    QhxHandle UploadJob = 0;
    // the memory write that UploadJob runs
    std::shared_ptr<TECMUploadMemoryParameter> CurrentUpload;
    // writes queued while CurrentUpload runs, started in their order: a second write never cuts off the first
    std::deque<std::shared_ptr<TECMUploadMemoryParameter>> PendingUploads;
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
};

// Texts of a log publish that cannot be taken; the library keeps the records and offers them again.
inline constexpr const char* SCannotSaveLogNotActive = "Cannot save log: Connection Manager is not active";
inline constexpr const char* SCannotSaveLogDisabled = "Cannot save log: receiving events disabled";
inline constexpr const char* SCannotSaveLogInvalidConnection = "Cannot save log: invalid connection ";
inline constexpr const char* SCannotSaveLogNotAssociated =
    "Cannot save log: connection not associated with device";
inline constexpr const char* SCannotSaveLogNoHandler = "Cannot save log: handler is not assigned";
inline constexpr const char* SCannotSaveLogNoDevice =
    "Cannot save log: device record not associated with device";

class TCard;
class TDriverAccess;
enum TCallFailType : int32_t;

// Size of a native temporary card record; a type-10 controller adds 5 bytes per further group.
inline constexpr std::size_t QhxTemporaryCardSize = 40;
inline constexpr std::size_t QhxTemporaryCardGroupEntrySize = 5;

// The result of one card of a temporary card load.
using TTemporaryCardHandler =
    std::function<void(TDevice* device, TCard* card, bool success, TCallFailType failType)>;
class TQhxConnectionManager;
// The driver unit's connection manager; raises EInvalidOperation while none is running.
TQhxConnectionManager& RequiredQhxConnectionManager();

// Registry switch of the memory dumps written after each memory read (off: none are written).
inline constexpr const char* QhxMemoryDumpValue = "DebugMemoryDumpEnabled";

// A device serial as its text holds it: exactly 12 hexadecimal digits, any case; false for any other text.
bool TryStrToQhxNativeMdDeviceSerial(const std::string& text, TQhxNativeMdDeviceSerial& serial);

// Failures of an operation whose device left the manager (deactivated or deleted) before it was sent or
// answered, and of one whose master cannot be reached; each follows the device's caption.
inline constexpr const char* SQhxDeviceNotReached = ": the device is no longer reached";
inline constexpr const char* SQhxMasterNotReached = ": its master cannot be reached";

// The library's error of a request that ran out of tries.
inline constexpr const char* QhxDeviceDoesNotAnswer = "Device does not answer";

// How an operator names a device in a failure: "Controller 'Main entrance' (serial 4B0000000001)". Reads
// the model: the caller holds its locks.
std::string QhxDeviceCaption(const TDevice* device);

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
    void AddJob(QhxHandle job, TJobHandler handler);
    void JobFinished(QhxHandle job, const char* errorMessage, TQhxMcTaskState state);
    // While the handler of a failed job or operation runs: why it failed, in the words an operator reads
    // ("Controller 'Main entrance' (serial 4B0000000001) did not answer within 1.2 s"). Any other time,
    // and on any other thread, a text that names the device and no cause.
    std::string GetFailureReason(const TDevice* device) const;
    // An E1 protocol of the transport kind (2 Ethernet, 6 Wi-Fi). A paired device gets the installation
    // key (first) and the factory key; one not yet paired the factory key alone.
    QhxHandle CreateE1Protocol(uint8_t kind, uint8_t options, bool paired);
    QhxHandle GetUdpPort() const { return FUdpPort; }
    // The port of that COM number, opened for its first user and shared with the next ones; 0 (traced)
    // when it cannot be opened.
    QhxHandle OpenSerialPort(int number);
    // Releases one use; the last one closes the port.
    void CloseSerialPort(int number);
    // Any thread: the number of "COM1".."COM255"; -1 (traced) for any other name.
    static int GetSerialPortNumber(const std::string& portName);
    QhxHandle GetHost() const { return FHost; }
    // The local port the library's UDP port is bound to (the setting may ask for any free one).
    uint16_t GetUdpLocalPort() const;

    // ---- devices ----
    // Any thread: queues the device's activation (enable) or deactivation; false when nothing changed or
    // the device is not one the manager reaches.
    bool InquiryDevice(TDevice* device, bool enable) override;
    // Any thread: asks the device for its type and version; the answer comes through the hook.
    void RequestDeviceTypeAndVersion(TDevice* device);
    void SetHooks(TDriverConnectionHooks hooks) override;
    void SetControllerHooks(TQhxControllerHooks hooks);
    void SetTestPoints(TQhxTestPoints points);

    // On the thread: a native device with its protocols and connections, recorded under its handle;
    // 0 when the device cannot be reached (no port or parent, a bad serial, an inactive master).
    QhxHandle ActivateQhxDevice(TDevice* device);
    void DeactivateQhxDeviceHandle(QhxHandle handle);
    // The record of a native device handle, none beyond the table.
    const TQhxDeviceRecord* GetDeviceRecord(QhxHandle handle) const;
    // The command protocol of the device's connection in use; 0 (traced) when its record is not its own.
    QhxHandle GetCommandProtocol(TDevice* device);
    QhxHandle GetCommandProtocolByConnection(QhxHandle connection);
    // 0 for a device that talks for itself, else its connection in use behind its master.
    QhxHandle GetSlaveConnection(TDevice* device);
    // From the library's activity reports: picks the connection in use and reports loss and return.
    void SetQhxConnectionStatus(QhxHandle connection, bool active);
    // A state request after delayMs, for a device that talks for itself and has none pending.
    void GetState(QhxHandle handle, int delayMs);
    void RequestDeviceTypeAndVersionInternal(TDevice* device);
    // The type publish of a device handle.
    void SetDeviceTypeAndVersion(QhxHandle device, uint16_t typeCode, uint32_t version);

    // ---- what the library publishes, on the thread ----
    // A connection's log records to the controller driver; raises (and the library offers them again)
    // while receiving is switched off or nobody can take them.
    void SaveLog(QhxHandle connection, const TQhxNativeMcLogRecord* records, int32_t count);
    // A device's source states: a loss, or a return and then the states.
    void StatePublish(QhxHandle device, const TQhxNativeMcSourceState* states, int32_t count);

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
    QhxHandle GetAnnounceConnection() const { return FAnnounceConnection; }
    QhxHandle GetFactoryAnnounceConnection() const { return FFactoryAnnounceConnection; }
    // Any thread: announces refused by the key rule (forged ones never open and the library counts them).
    uint64_t GetRefusedAnnounces() const noexcept { return FRefusedAnnounces.load(); }

    // On the thread: sends the states requested of the device's elements (only its access points'); each
    // element's change is announced through OnElementStateChanging first. The requests are taken under
    // the model's locks: an element's queue is never read while another thread adds to it.
    void SetDeviceStateTask(TDevice* device, bool accessPointsOnly);

    // ---- device operations: any thread; the work is queued to the manager's thread ----
    // Writes data (bytes whose mask byte is 0 stay as they are) from address 0; a failed write is tried
    // again after a pause until retries tries were made. onFinished runs once with the result.
    void UploadMemory(TDevice* device, const uint8_t* data, const uint8_t* mask, uint32_t size,
                      uint32_t sectorSize, int32_t retries, std::function<void(TDevice*, bool)> onFinished);
    // The same for a parameter the caller filled (blocks, pages, antipassback cards).
    void UploadMemoryEx(std::shared_ptr<TECMUploadMemoryParameter> parameter);
    // Reads size bytes from address 0; onRead gets the parameter, whose blocks hold what was read (0xFF
    // where a read failed).
    void GetEEPROM(TDevice* device, uint32_t size, uint32_t sectorSize,
                   std::function<void(TECMUploadMemoryParameter&, bool)> onRead = {});
    void GetEEPROMEx(std::shared_ptr<TECMUploadMemoryParameter> parameter);
    // Where the memory dumps go (only the owner may enter), and the file of one read: what was read, the
    // secret ranges blanked; nothing while the registry switch is off.
    static std::filesystem::path GetMemoryDumpFolder();
    static void SaveMemoryDump(const TECMUploadMemoryParameter& parameter);
    // The result reaches OnFirmwareUpdated, with the library's reason when the update could not start.
    void UpdateFirmware(TDevice* device, std::vector<uint8_t> image) override;
    // Loads the cards as temporary cards of the controller (each card's result reaches handler), or
    // deletes them there.
    void AddTemporaryCards(TDevice* device, std::vector<TCard*> cards, TTemporaryCardHandler handler);
    void DeleteTemporaryCards(TDevice* device, std::vector<TCard*> cards, TTemporaryCardHandler handler);
    // The native records of the cards for the controller: identifier, PIN, validity, shift, flags and pass
    // counts, and with group entries (type-10 controllers) one entry per further controller group. The PIN
    // is opened here only.
    static std::vector<uint8_t> MakeTemporaryCardRecords(TDevice* device, const std::vector<TCard*>& cards,
                                                         bool groupEntries);
    // A command of an antipassback master: reset, start or stop, built on its command protocol.
    void ApbCommand(TDevice* device, std::function<QhxHandle(QhxHandle command)> taskCreator);
    // Loads extended cards (44-byte records) into an antipassback master with the task the caller builds;
    // each card's result reaches handler.
    void UploadCardsToApbMaster(
        std::function<QhxHandle(QhxHandle command, const uint8_t* records, int32_t count)> taskCreator,
        TDevice* device, TTemporaryCardHandler handler, std::vector<uint8_t> records,
        std::vector<TCard*> cards);
    // Log requests of a device that talks for itself: the whole log; the log emptied as the device turns
    // virgin.
    void GetLogEntire(TDevice* device);
    void GetFullLogAndSetVirgin(TDevice* device);
    // Sends every requested state of the device's elements.
    void SetDeviceState(TDevice* device);
    void SetFactorySettings(TDevice* device);
    void RebootDevice(TDevice* device);

    // ---- table uploads of type-10 controllers: any thread. Each copies its table from the access object
    // on the caller's thread and adds one task to the caller's task block (a job of its own without one);
    // nothing for a device of another type code, nor once the device lost its device record. sums gets
    // the checksum of each table sent ----
    void SetCards(TDevice* device, TDriverAccess& access, TCorraTableSums* sums = nullptr);
    void SetConstants(TDevice* device, TDriverAccess& access, bool reverseCardSorting);
    void SetHolidays(TDevice* device, TDriverAccess& access, TCorraTableSums* sums = nullptr);
    void SetTimezones(TDevice* device, TDriverAccess& access, TCorraTableSums* sums = nullptr);
    // Nothing without an elementary block.
    void SetWeekzones(TDevice* device, TDriverAccess& access, TCorraTableSums* sums = nullptr);
    // Nothing without a further group.
    void SetAccessForGroups(TDevice* device, TDriverAccess& access, TCorraTableSums* sums = nullptr);
    // One task per shift table.
    void SetShifts(TDevice* device, TDriverAccess& access, TCorraTableSums* sums = nullptr);
    void SetScheduledManagements(TDevice* device, TDriverAccess& access, TCorraTableSums* sums = nullptr);
    // The temporary cards of the access data, without handler.
    void SetTemporaryCards(TDevice* device, TDriverAccess& access);
    // The group of every controller on the device's bus (medium 2) that has one.
    void SetLogicalGroupAssignGroups(TDevice* device, TCorraTableSums* sums = nullptr);
    // The controller's time zone's changes from the start of the current year (or from fromUtcMs), at
    // most 100; nothing for an empty or unknown zone.
    void SetTimeStandardRules(TDevice* device, TCorraTableSums* sums = nullptr,
                              std::optional<int64_t> fromUtcMs = {});
    // The time zone's rules from the interval in force at fromUtcMs on: with rules, up to count of them
    // filled and their number answered; without, the number available. 0 for an unknown zone.
    static int32_t SetLocalTimeRules(const std::string& timeZone, std::vector<TTimeStandardRule>* rules,
                                     int32_t count, int64_t fromUtcMs);

    // Sets the clock of a device that talks for itself (UTC to one that keeps its own time zone).
    void SetDeviceDateTime(TDevice* device) override;
    // Starts or stops setting the clock once per the device's synchronisation period.
    void SetDeviceTimeSynchronization(TDevice* device, bool enable) override;
    // A controller's log time as local time of its loaded time zone; unchanged without one.
    double DeviceTimeToLocalTime(TDevice* device, double time);
    // The time-zone intervals of a location of the library's database; none for an unknown name.
    static std::shared_ptr<TObject> GetTimeZoneIntervals(const std::string& name);
    // Sends an element of a controller (a physical door, a floor; its inputs for shunting and unshunting)
    // the state the command stands for; OnElementCommandFinished hears the result. The records are made
    // here, on the caller's thread under the model's locks: what is queued holds copies and the
    // element's id, never the element. True when the command was queued: its end, success or not,
    // reaches the hook with call.
    bool ElementCommand(TDevice* device, TModelObject* element, TPhysicalDoorCommand command,
                        TObjectId call = {}) override;
    // The source-state records of an element command; none for an element the command does not reach.
    // Reads the model: the caller holds its locks.
    static std::vector<TQhxNativeMcSourceState>
    MakeElementCommandStates(TDevice* device, TModelObject* element, TPhysicalDoorCommand command);

private:
    struct TTaskBlock {
        std::function<void(bool)> OnFinished;
        QhxHandle LockDevice = 0;
        std::vector<QhxHandle> Tasks;
    };

    struct TConnectionLink {
        QhxHandle Device = 0; // 0: free
        int Slot = 0;
    };

    void StartInternal();
    void InitializeAnnounceHandling();
    void FinalizeAnnounceHandling();
    void InternalShutdown();
    void InquiryDeviceInternal(TDevice* device, bool active, QhxHandle handle);
    // A queued activation holds the device only through its ticket: a device deactivated or destroyed
    // before the queue reaches the activation revokes it, and the activation then never touches it.
    struct TActivationTicket {
        std::mutex Lock; // held while the activation reads the device
        bool Revoked = false;
    };
    std::shared_ptr<TActivationTicket> NewActivationTicket(TDevice* device);
    void RevokeActivationTicket(TDevice* device);
    void MakeConnection(TDevice* device, QhxHandle handle, QhxHandle masterHandle, uint8_t kind, int slot,
                        QhxHandle port);
    void GetStateFinished(QhxHandle handle, TDevice* device, bool success);
    // The record of the handle when it holds the device, else none.
    TQhxDeviceRecord* RecordOf(TDevice* device);
    TDriverConnectionHooks Hooks() const;
    TQhxControllerHooks ControllerHooks() const;
    void EndTaskBlockInternal(const std::shared_ptr<TTaskBlock>& block);
    // device operations
    QhxHandle CurrentCommand(const TQhxDeviceRecord& record) const;
    // The command protocol of the device's service device; 0 when it has none.
    QhxHandle ServiceCommand(TDevice* device);
    // A task for a radio-bus slave is wrapped in a transit job on its master's command protocol.
    QhxHandle TransitWhenNeeded(TDevice* device, const TQhxDeviceRecord& record, QhxHandle task);
    QhxHandle MakeJob(QhxHandle task, TJobHandler handler);
    // A task made by a function of a per-master table, traced under that function's name.
    template <class... P>
    QhxHandle MasterCreated(QhxHandle (*function)(P...), std::type_identity_t<P>... arguments);
    // Closes a job the manager no longer waits for; its handler is forgotten.
    void CloseJob(QhxHandle& job);
    void UploadMemoryInternal(const std::shared_ptr<TECMUploadMemoryParameter>& parameter);
    void UploadMemoryJobFinished(const std::shared_ptr<TECMUploadMemoryParameter>& parameter, bool success);
    // The end of a write: its handlers run (once), then the device's next queued write starts.
    void UploadMemoryEnded(const std::shared_ptr<TECMUploadMemoryParameter>& parameter, bool success);
    void StartNextUpload(TDevice* device);
    void GetEEPROMInternal(const std::shared_ptr<TECMUploadMemoryParameter>& parameter);
    void GetEEPROMJobFinished(const std::shared_ptr<TECMUploadMemoryParameter>& parameter, std::size_t block,
                              bool success);
    void DeviceCommandInternal(TDevice* device, bool factorySettings);
    void UpdateFirmwareInternal(TDevice* device, const std::vector<uint8_t>& image);
    void AddTemporaryCardsInternal(TDevice* device, const std::vector<TCard*>& cards,
                                   const TTemporaryCardHandler& handler);
    void DeleteTemporaryCardsInternal(TDevice* device, const std::vector<TCard*>& cards,
                                      const TTemporaryCardHandler& handler);
    // The job handler that reports each of done to handler; none without a handler.
    TJobHandler TemporaryCardsFinished(TDevice* device, const TTemporaryCardHandler& handler,
                                       std::vector<TCard*> done);
    // The master type's date-time set for the device; 0 when it has none.
    QhxHandle MakeDateTimeSetTask(TDevice* device, const TQhxDeviceRecord& record);
    void SetDeviceDateTimeInternal(TDevice* device);
    void SetDeviceTimeSynchronizationInternal(TDevice* device, bool enable);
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
    TQhxTestPoints TestPoints() const;
    // The state request of a controller served directly, to run behind a command in its job; 0 when
    // the device is reached through another one (it is asked for afterwards).
    QhxHandle StateGetBehindCommand(TDevice* device, const TQhxDeviceRecord& record);
    // The command and then the state request, the request only when the command succeeded.
    QhxHandle CommandWithStateGet(QhxHandle command, QhxHandle stateGet);
    // A state set of the records for the device, through its master or on its own command protocol;
    // 0 when it cannot be sent.
    QhxHandle MakeStateSetTask(TDevice* device, const TQhxDeviceRecord& record,
                               const std::vector<TQhxNativeMcSourceState>& states);

    const TQhxConnectionSettings FSettings;
    mutable TMutex FLock;
    TQhxNativeMdDeviceSerial FSystemSerial GUARDED_BY(FLock){};
    TQhxKey FInstallationKey GUARDED_BY(FLock){};
    std::map<std::thread::id, std::shared_ptr<TTaskBlock>> FOpenBlocks GUARDED_BY(FLock);
    TDriverConnectionHooks FHooks GUARDED_BY(FLock);
    TQhxControllerHooks FControllerHooks GUARDED_BY(FLock);
    TQhxTestPoints FTestPoints GUARDED_BY(FLock);
    std::map<const TDevice*, std::shared_ptr<TActivationTicket>> FActivationTickets GUARDED_BY(FLock);
    const TClock FClock;
    // The manager's thread: what only it touches is guarded by this role.
    TThreadRole FThread;
    // Checks (in debug builds) that the caller runs on the manager's thread.
    void AssertOnThread() const ASSERT_CAPABILITY(FThread);
    // The native handle of a device the manager reaches, else 0.
    QhxHandle HandleOf(const TDevice* device) const;
    // thread only
    bool FStarted = false;
    QhxHandle FHost = 0;
    QhxHandle FFactoryKeyHandle = 0;
    QhxHandle FInstallationKeyHandle = 0;
    QhxHandle FUdpPort = 0;
    TQhxFunctionNames FFunctionNames;
    std::vector<TJobHandler> FJobs;
    // The error text of the job whose handler runs (empty for none), for handlers that tell failures apart.
    std::string FFinishingJobError;
    // The failure of the operation whose finish handler runs, when it is not the finishing job's own.
    std::string FEndingFailure;
    std::vector<TQhxDeviceRecord> FDevices GUARDED_BY(FThread);
    // The manager's own table of the devices it reaches, by device: the model's device set is never
    // read here.
    std::unordered_map<const TDevice*, QhxHandle> FDeviceHandles GUARDED_BY(FThread);
    std::vector<TConnectionLink> FConnectionLinks;
    struct TSerialPortUse {
        QhxHandle Port = 0;
        int Users = 0;
    };
    std::vector<TSerialPortUse> FSerialPorts; // by COM number minus 1
    std::shared_ptr<TTaskBlock> FCallBlock;
    QhxHandle FAnnounceDevice = 0;
    QhxHandle FAnnounceConnection = 0;
    QhxHandle FFactoryAnnounceConnection = 0;
    std::atomic<uint64_t> FRefusedAnnounces{0};
    // "ReceivingEventsEnabled", read again when older than 10 seconds
    bool FReceivingEventsEnabled = true;
    std::optional<TClock::result_type> FReceivingEventsReadAt;
    // last, so the thread ends before anything it uses goes
    TQhxDispatcher FDispatcher;
};

} // namespace kord
