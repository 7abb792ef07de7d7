#pragma once
// The connection manager's sessions: one per device it reaches on the wire, with the native device, its
// protocols and connections, the serial ports they share, and what the library publishes of each. The
// manager's own table of these devices is the only one its thread reads: the model's device set belongs
// to the threads that hold the model's locks.
#include "hwapi/QhxApi.h"
#include "link/framework/ECMUploadMemoryParameter.h"
#include "link/wire/QhxMasterFunctions.h"
#include "rtl/ThreadSafety.h"

#include <array>
#include <chrono>
#include <cstdint>
#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

namespace kord {

class TDevice;
class TDeviceDriverSpecific;
class TQhxConnectionManager;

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

// A queued activation holds the device only through its ticket: a device deactivated or destroyed before
// the queue reaches the activation revokes it, and the activation then never touches it. The session the
// activation opens keeps the ticket: its publishes are passed over once it is revoked.
struct TQhxActivationTicket {
    std::mutex Lock; // held while the manager's thread looks at the ticket
    bool Revoked = false;
};

// What an activation needs of a device, copied on the caller's thread while it holds the model's locks:
// the manager's thread works on this copy and never reads the device.
struct TQhxActivation {
    TDevice* Device = nullptr;
    TDeviceDriverSpecific* Data = nullptr;
    // the device that talks for it (itself for one that talks for itself), only as a key
    TDevice* Service = nullptr;
    int32_t TypeCode = 0;
    int32_t ServiceTypeCode = 0;
    // the port it is connected to, and whether that port and a parent device exist
    bool HasPort = false;
    bool HasParent = false;
    // the parent is the host: the port is one of this computer's serial ports
    bool OnHost = false;
    std::string PortName;
    std::string Name;
    std::string Serial;
    std::string Caption;
    int32_t InquiryPeriod = 0;
    int32_t SlavePhysicalId = 0;
    bool LocalReader = false;
    std::shared_ptr<TQhxActivationTicket> Ticket;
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
    // also copied at activation: how long it may stay silent, and whether it is an enrolment reader
    int32_t InquiryPeriod = 0;
    bool LocalReader = false;
    // the clock chain's period in minutes and whether the device keeps its own time zone, copied when
    // the chain was asked for, so that it can be set up again when the connection returns
    int32_t ClockPeriod = 0;
    bool ClockWithTimeZone = false;
    // the ticket of the activation that opened the session; none for one opened directly
    std::shared_ptr<TQhxActivationTicket> Ticket;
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

// Texts of a log publish that cannot be taken; the library keeps the records and offers them again.
inline constexpr const char* SCannotSaveLogNotActive = "Cannot save log: Connection Manager is not active";
inline constexpr const char* SCannotSaveLogDisabled = "Cannot save log: receiving events disabled";
inline constexpr const char* SCannotSaveLogInvalidConnection = "Cannot save log: invalid connection ";
inline constexpr const char* SCannotSaveLogNotAssociated =
    "Cannot save log: connection not associated with device";
inline constexpr const char* SCannotSaveLogNoHandler = "Cannot save log: handler is not assigned";
inline constexpr const char* SCannotSaveLogNoDevice =
    "Cannot save log: device record not associated with device";

// A device serial as its text holds it: exactly 12 hexadecimal digits, any case; false for any other text.
bool TryStrToQhxNativeMdDeviceSerial(const std::string& text, TQhxNativeMdDeviceSerial& serial);

// How an operator names a device in a failure: "Controller 'Main entrance' (serial 4B0000000001)". Reads
// the model: the caller holds its locks.
std::string QhxDeviceCaption(const TDevice* device);

class TQhxDeviceSessions {
public:
    explicit TQhxDeviceSessions(TQhxConnectionManager& manager);
    TQhxDeviceSessions(const TQhxDeviceSessions&) = delete;
    TQhxDeviceSessions& operator=(const TQhxDeviceSessions&) = delete;

    // Any thread: queues the device's activation (enable) or deactivation; false when nothing changed or
    // the device is not one the manager reaches.
    bool InquiryDevice(TDevice* device, bool enable);
    // Any thread: asks the device for its type and version; the answer comes through the hook.
    void RequestDeviceTypeAndVersion(TDevice* device);

    // The copy an activation of the device works on. Reads the model: the caller holds its locks.
    static TQhxActivation ActivationOf(TDevice* device);

    // ---- on the manager's thread ----
    // A native device with its protocols and connections, recorded under its handle; 0 when the device
    // cannot be reached (no port or parent, a bad serial, an inactive master).
    QhxHandle ActivateQhxDevice(const TQhxActivation& device);
    void DeactivateQhxDeviceHandle(QhxHandle handle);
    // The record of a native device handle, none beyond the table.
    const TQhxDeviceRecord* GetDeviceRecord(QhxHandle handle) const;
    // The record of the handle when it holds the device, else none.
    TQhxDeviceRecord* RecordOf(const TDevice* device);
    // The native handle of a device the manager reaches, else 0.
    QhxHandle HandleOf(const TDevice* device) const;
    // True for a handle within the table, free or not.
    bool IsKnownHandle(QhxHandle handle) const;
    // The device of a native device handle; none for a free or unknown one.
    TDevice* DeviceOf(QhxHandle handle) const;
    // How an operator names the device, from its record; a text without name for one not reached.
    std::string CaptionOf(const TDevice* device) const;
    // The command protocol of the device's connection in use; 0 (traced) when its record is not its own.
    QhxHandle GetCommandProtocol(TDevice* device);
    QhxHandle GetCommandProtocolByConnection(QhxHandle connection);
    // 0 for a device that talks for itself, else its connection in use behind its master.
    QhxHandle GetSlaveConnection(TDevice* device);
    // The command protocol of the record's connection in use.
    static QhxHandle CurrentCommand(const TQhxDeviceRecord& record);
    // The command protocol of the device's service device; 0 when it has none.
    QhxHandle ServiceCommand(TDevice* device);
    // A task for a radio-bus slave is wrapped in a transit job on its master's command protocol.
    QhxHandle TransitWhenNeeded(TDevice* device, const TQhxDeviceRecord& record, QhxHandle task);
    // From the library's activity reports: picks the connection in use and reports loss and return.
    void SetQhxConnectionStatus(QhxHandle connection, bool active);
    // A state request after delayMs, for a device that talks for itself and has none pending.
    void GetState(QhxHandle handle, int delayMs);
    void RequestDeviceTypeAndVersionInternal(TDevice* device);
    // The type publish of a device handle.
    void SetDeviceTypeAndVersion(QhxHandle device, uint16_t typeCode, uint32_t version);
    // The port of that COM number, opened for its first user and shared with the next ones; 0 (traced)
    // when it cannot be opened.
    QhxHandle OpenSerialPort(int number);
    // Releases one use; the last one closes the port.
    void CloseSerialPort(int number);
    // Any thread: the number of "COM1".."COM255"; -1 (traced) for any other name.
    static int GetSerialPortNumber(const std::string& portName);
    // The library has stopped: every session is gone with it.
    void Clear();

    // ---- what the library publishes, on the thread ----
    // A connection's log records to the controller driver; raises (and the library offers them again)
    // while receiving is switched off or nobody can take them.
    void SaveLog(QhxHandle connection, const TQhxNativeMcLogRecord* records, int32_t count);
    // A device's source states: a loss, or a return and then the states.
    void StatePublish(QhxHandle device, const TQhxNativeMcSourceState* states, int32_t count);

private:
    struct TConnectionLink {
        QhxHandle Device = 0; // 0: free
        int Slot = 0;
    };
    struct TSerialPortUse {
        QhxHandle Port = 0;
        int Users = 0;
    };
    using TActivationTicket = TQhxActivationTicket;

    std::shared_ptr<TActivationTicket> NewActivationTicket(TDevice* device);
    void RevokeActivationTicket(TDevice* device);
    void InquiryDeviceInternal(TDevice* device, bool active, QhxHandle handle,
                               const TQhxActivation& activation);
    void MakeConnection(const TQhxActivation& device, QhxHandle handle, QhxHandle masterHandle, uint8_t kind,
                        int slot, QhxHandle port);
    void GetStateFinished(QhxHandle handle, TDevice* device, bool success);
    // Checks (in debug builds) that the caller runs on the manager's thread.
    void AssertOnThread() const ASSERT_CAPABILITY(FThread);

    TQhxConnectionManager& FManager;
    mutable TMutex FLock;
    std::map<const TDevice*, std::shared_ptr<TActivationTicket>> FActivationTickets GUARDED_BY(FLock);
    // The manager's thread: what only it touches is guarded by this role.
    TThreadRole FThread;
    TQhxFunctionNames FFunctionNames GUARDED_BY(FThread);
    std::vector<TQhxDeviceRecord> FDevices GUARDED_BY(FThread);
    // The manager's own table of the devices it reaches, by device: the model's device set is never
    // read here.
    std::unordered_map<const TDevice*, QhxHandle> FDeviceHandles GUARDED_BY(FThread);
    std::vector<TConnectionLink> FConnectionLinks GUARDED_BY(FThread);
    std::vector<TSerialPortUse> FSerialPorts GUARDED_BY(FThread); // by COM number minus 1
    // "ReceivingEventsEnabled", read again when older than 10 seconds
    bool FReceivingEventsEnabled GUARDED_BY(FThread) = true;
    std::optional<std::chrono::steady_clock::time_point> FReceivingEventsReadAt GUARDED_BY(FThread);
};

} // namespace kord
