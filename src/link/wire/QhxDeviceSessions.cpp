/*
 * Keeps a table of native sessions, indexed by the library's device handle, and ties each to a
 * device of the model. A caller's InquiryDevice copies what it needs of the model into an
 * activation and queues it; the manager's thread then creates the native device, its protocols and
 * its connection. From there state jobs, connection events and publishes update the record and are
 * passed on through the manager's hooks. An activation ticket, shared by both threads, lets a
 * caller withdraw an activation still queued. The tables belong to the manager's thread, and hooks
 * may change them, so records are looked up again after a hook.
 */
#include "link/wire/QhxDeviceSessions.h"

#include "core/hardware/Controller.h"
#include "core/hardware/Device.h"
#include "core/hardware/Host.h"
#include "core/hardware/Port.h"
#include "core/hardware/ReaderDevice.h"
#include "core/registry/KordRegistry.h"
#include "link/framework/DeviceDriverData.h"
#include "link/wire/QhxConnectionManager.h"
#include "link/wire/QhxMasterFunctions.h"
#include "link/wire/QhxNativeTrace.h"
#include "rtl/DeviceTypes.h"
#include "rtl/Trace.h"

#include <algorithm>
#include <cassert>
#include <optional>
#include <stdexcept>
#include <utility>

namespace kord {

namespace {

void QhxSessionTrace(int minLevel, const std::string& text) {
    TraceDebug(QhxTraceSubsystem, minLevel, text);
}

// ---- how a device is reached ----

constexpr int32_t CorraMasterTypeCode = 10;
constexpr int32_t BelvoReaderTypeCode = 2;
// Compared with the port's name as a whole: a match leads to UDP connections, while under a host
// any other name has to be that of a COM port.
constexpr const char* EthernetPortName = "Ethernet";

// The exact code is tested before the type families, so the first match decides. mtNone means that
// the device is talked to without a master's function set.
TMasterType QhxMasterTypeOf(int32_t code) {
    const auto type = static_cast<uint32_t>(code);
    if (code == CorraMasterTypeCode) return mtCorra;
    if (IsDeviceTypeArveltMaster(type)) return mtZorvan;
    if (IsDeviceTypeSrdMaster(type) || IsDeviceTypeElevatorMaster(type)) return mtIlvan;
    return mtNone;
}

// Null for a null device, and also when its driver data is missing or of another class, so one
// test by the caller covers the three cases.
TDeviceDriverSpecific* QhxDriverData(const TDevice* device) {
    return device ? dynamic_cast<TDeviceDriverSpecific*>(device->GetDriverSpecificInfo()) : nullptr;
}

// Zeroes the caller's variable along with the close. A second call is then a no-op and cannot
// close a handle number that the library has meanwhile given to something else.
void QhxCloseHandle(QhxHandle& handle) {
    if (handle == 0) return;
    QhxApiMcHandle_Close(handle);
    handle = 0;
}

// How long SaveLog relies on its cached copy of the registry switch before it reads the registry
// again.
constexpr auto QhxPublishRegistryPeriod = std::chrono::seconds(10);
constexpr int QhxPublishSerialPollMs = 500;

// The states are a bit set with the lowest bit first in each byte: state 11 is bit 3 of States[1],
// as 11 / 8 = 1 and 11 % 8 = 3. The shift binds tighter than the &, so the bit is moved down
// before it is masked.
bool QhxPublishHasState(const TQhxNativeMcSourceState& record, int state) {
    return (record.States[state / 8] >> (state % 8) & 1) != 0;
}

} // namespace

// Takes exactly twelve hex digits of either case without separators, two to a byte, the first pair
// going to Bytes[0]: "1b" gives 1 * 16 + 11 = 27. On a bad digit the bytes before it are already
// written, so the serial counts only when the result is true.
bool TryStrToQhxNativeMdDeviceSerial(const std::string& text, TQhxNativeMdDeviceSerial& serial) {
    if (text.size() != 12) return false;
    for (std::size_t i = 0; i < 6; ++i) {
        int value = 0;
        for (char c : {text[2 * i], text[2 * i + 1]}) {
            int digit = -1;
            if (c >= '0' && c <= '9') digit = c - '0';
            if (c >= 'a' && c <= 'f') digit = c - 'a' + 10;
            if (c >= 'A' && c <= 'F') digit = c - 'A' + 10;
            // The three ranges exclude each other, so -1 is left for anything that is no hex
            // digit, such as a blank or a 'g'.
            if (digit < 0) return false;
            value = value * 16 + digit;
        }
        serial.Bytes[i] = static_cast<uint8_t>(value);
    }
    return true;
}

// Gives, for example, Controller 'Gate' (serial 0A1B2C3D4E5F), or plain "Device" for null, since
// the cast of a null pointer is null. It reads the model, which is why an activation carries the
// finished text along for the manager's thread.
std::string QhxDeviceCaption(const TDevice* device) {
    std::string who = dynamic_cast<const TController*>(device) ? "Controller" : "Device";
    if (device) {
        who += " '" + device->GetName() + "'";
        if (!device->GetSerial().empty()) who += " (serial " + device->GetSerial() + ")";
    }
    return who;
}

// Both tables start with one empty entry, so index 0, the handle that stands for none, finds a
// record without a device or a link without one.
TQhxDeviceSessions::TQhxDeviceSessions(TQhxConnectionManager& manager)
    : FManager(manager), FDevices(1), FConnectionLinks(1) {}

// An assert, so the check disappears in builds with NDEBUG and must not be relied on to stop a
// wrong caller there.
void TQhxDeviceSessions::AssertOnThread() const {
    assert(FManager.IsOnThread());
}

// Forgets the tables without closing any native handle or serial port, and leaves the activation
// tickets as they are. Each table goes back to its one empty entry at index 0.
void TQhxDeviceSessions::Clear() {
    AssertOnThread();
    FDevices.assign(1, {});
    FDeviceHandles.clear();
    FConnectionLinks.assign(1, {});
    FSerialPorts.clear();
}

// Accepts "COM" in capitals and one to three digits giving 1 to 255: "COM12" yields 12, while
// "COM0", "COM256" and "com1" are traced and yield -1. The length limit keeps the number at 999 at
// most, so it cannot overflow before the range test.
int TQhxDeviceSessions::GetSerialPortNumber(const std::string& portName) {
    int number = 0;
    bool valid = portName.size() > 3 && portName.size() <= 6 && portName.compare(0, 3, "COM") == 0;
    for (std::size_t i = 3; valid && i < portName.size(); ++i) {
        valid = portName[i] >= '0' && portName[i] <= '9';
        // A character that is no digit also passes through here, but the loop then ends with valid
        // false and the number is dropped.
        number = number * 10 + (portName[i] - '0');
    }
    if (valid && number >= 1 && number <= 255) return number;
    Trace("Invalid serial port name: \"" + portName + "\"", tlError);
    return -1;
}

// Devices on the same COM port share one native port, counted by Users: the first opens it, later
// ones get the same handle. Each successful call needs one CloseSerialPort; 0 means that nothing
// was opened or counted.
QhxHandle TQhxDeviceSessions::OpenSerialPort(int number) {
    AssertOnThread();
    if (number < 1 || number > 255) return 0;
    const auto index = static_cast<std::size_t>(number - 1);
    // Grows with some room to spare: COM3 has index 2 and makes the table 12 entries long. The
    // reference below is taken after this, because a resize may move the entries.
    if (index >= FSerialPorts.size()) FSerialPorts.resize(index + 10);
    TSerialPortUse& use = FSerialPorts[index];
    if (use.Users == 0) {
        const std::string name = "COM" + std::to_string(number);
        const std::string path =
            FManager.Settings().SerialPortPath ? FManager.Settings().SerialPortPath(name) : std::string();
        // A path from the settings is stored under a key such as "SerialPort.COM3" before the port
        // is created by its number; without one the library's setting is left alone.
        if (!path.empty()) QhxApiManager_SetSetting(("SerialPort." + name).c_str(), path.c_str());
        use.Port = QhxApiMcPortRS232_Create(number, 19200);
        QhxSessionTrace(1, "QhxApiMcPortRS232_Create(COM" + std::to_string(number) + ", 19200) returns " +
                               std::to_string(use.Port));
        // The count is still 0 here, so a failed open leaves no trace in the table and the next
        // device on this port tries again.
        if (use.Port == 0) {
            Trace("Cannot open " + name + ": " + QhxLastError(), tlError);
            return 0;
        }
    }
    ++use.Users;
    return use.Port;
}

// Gives back one use; the native port is closed with the last one, so the other devices on the
// line keep theirs.
void TQhxDeviceSessions::CloseSerialPort(int number) {
    AssertOnThread();
    if (number < 1 || static_cast<std::size_t>(number) > FSerialPorts.size()) return;
    TSerialPortUse& use = FSerialPorts[static_cast<std::size_t>(number - 1)];
    // A close without a matching open is ignored, which keeps the count from running below zero.
    if (use.Users == 0) return;
    if (--use.Users == 0) {
        QhxApiMcHandle_Close(use.Port);
        use.Port = 0;
    }
}

// ---- devices ----

bool TQhxDeviceSessions::InquiryDevice(TDevice* device, bool enable) {
    // Runs on the caller's thread and reads the model there. True means that work was queued for
    // the manager's thread, not that a session exists; false means that there was nothing to
    // change or that the device is of a kind not served here.
    TDeviceDriverSpecific* data = QhxDriverData(device);
    if (!data) return false;
    if (dynamic_cast<TController*>(device)) {
        auto* controllerData = dynamic_cast<TControllerDriverSpecific*>(data);
        if (!controllerData) return false;
        if (!controllerData->GetInquiry() && !enable) return false;
        // With the line above passed, equal flags mean that both are true. Enabling an enabled
        // controller therefore goes on only when its serial, port, slave id or period differs from
        // what was last applied, for instance a period changed from 500 to 1000, and its session
        // is then built anew.
        if (enable == controllerData->GetInquiry() && controllerData->GetSerial() == device->GetSerial() &&
            controllerData->GetConnectedPort() == device->GetConnectedPort() &&
            controllerData->GetSlavePhysicalId() == device->GetSlavePhysicalId() &&
            controllerData->GetInquiryPeriod() == device->GetInquiryPeriod())
            return false;
        // the devices it talks for lose their way to the hardware with it, each through the manager's
        // own door, as any other caller's
        if (device->GetState() != osDestruction) {
            // Done on enabling too: a controller activated again gets a new native handle, while
            // its slaves' connections were made on the old one. The slaves are only switched off
            // here; enabling them again is a call of its own.
            TPortSet* ports = device->GetPorts();
            for (int32_t i = 0; ports && i < ports->GetCount(); ++i) {
                TDeviceSet* slaves = ports->GetPorts(i)->GetDevices();
                for (int32_t j = 0; slaves && j < slaves->GetCount(); ++j)
                    if (TDevice* slave = slaves->GetDevice(j); slave && slave->GetServiceDevice() == device)
                        FManager.InquiryDevice(slave, false);
            }
        }
        // These five values are what the comparison above sees next time, so a setting added there
        // has to be stored here as well, or each call would count as a change.
        controllerData->SetInquiry(enable);
        controllerData->SetSerial(device->GetSerial());
        controllerData->SetConnectedPort(device->GetConnectedPort());
        controllerData->SetSlavePhysicalId(device->GetSlavePhysicalId());
        controllerData->SetInquiryPeriod(device->GetInquiryPeriod());
        // Queued ahead of the activation or deactivation below, so the reset state is requested
        // before the new session can report anything.
        FManager.CallAsync("ReportUndetermined", [this, device] {
            if (auto hook = FManager.Hooks().OnDeviceConnectionState) hook(device, 0);
        });
    } else if (dynamic_cast<TLocalReader*>(device)) {
        // For a reader the flag alone decides: a changed port or serial does not rebuild the
        // session of one already enabled.
        if (enable == data->GetInquiry()) return false;
        data->SetInquiry(enable);
    } else {
        return false;
    }
    QhxHandle handle = 0;
    TDevice* target = device;
    std::shared_ptr<TActivationTicket> ticket;
    TQhxActivation activation;
    if (enable) {
        // The model is read here, on the caller's thread; the queued call works from this copy.
        activation = ActivationOf(device);
        ticket = NewActivationTicket(device);
        // The record keeps the ticket as well, so StatePublish can tell that a session has been
        // withdrawn before its deactivation has run.
        activation.Ticket = ticket;
    } else {
        // Revoked before the handle is read. An activation in progress writes the native handle
        // while holding the ticket, and revoking waits for it; read earlier, the handle could be
        // the old one and the new session would stay open.
        RevokeActivationTicket(device);
        handle = data->GetNativeHandle();
        // The enrolment reader keeps its handle until its native device is closed after going offline;
        // any other device is without one at once, and so is a reader that is being destroyed.
        if (!dynamic_cast<TLocalReader*>(device) || device->GetState() == osDestruction) {
            // From here on the queued call knows the session by its handle alone and does not
            // touch the device, which may be gone by then.
            target = nullptr;
            data->SetNativeHandle(0);
        }
    }
    FManager.CallAsync("InquiryDeviceInternal",
                       [this, target, enable, handle, ticket, activation = std::move(activation)] {
                           // A deactivation carries no ticket and runs at once. An activation
                           // holds its ticket's lock from the check to its end, so a thread
                           // revoking it either stops it beforehand or waits until it is done.
                           if (!ticket) return InquiryDeviceInternal(target, enable, handle, activation);
                           std::lock_guard lock(ticket->Lock);
                           if (!ticket->Revoked) InquiryDeviceInternal(target, enable, handle, activation);
                       });
    return true;
}

// Takes a plain copy of what the activation needs, apart from the device, driver data and service
// pointers. It reads the model, so it belongs on the caller's side; a null device gives an empty
// copy, which ActivateQhxDevice turns down.
TQhxActivation TQhxDeviceSessions::ActivationOf(TDevice* device) {
    TQhxActivation copy;
    copy.Device = device;
    if (!device) return copy;
    copy.Data = QhxDriverData(device);
    copy.Service = device->GetServiceDevice();
    copy.TypeCode = device->GetTypeCode();
    // The service's type chooses the master functions and the command protocol. Without a service
    // the device's own code is filled in, though such an activation ends without a session.
    copy.ServiceTypeCode = copy.Service ? copy.Service->GetTypeCode() : copy.TypeCode;
    const TPort* port = device->GetConnectedPort();
    const TDevice* parent = device->GetParentDevice();
    copy.HasPort = port != nullptr;
    copy.HasParent = parent != nullptr;
    // A device directly under the host is reached over a serial port, unless its port is the
    // Ethernet one; any other goes through its master.
    copy.OnHost = dynamic_cast<const THost*>(parent) != nullptr;
    if (port) copy.PortName = port->GetName();
    copy.Name = device->GetName();
    copy.Serial = device->GetSerial();
    copy.Caption = QhxDeviceCaption(device);
    copy.InquiryPeriod = device->GetInquiryPeriod();
    copy.SlavePhysicalId = device->GetSlavePhysicalId();
    copy.LocalReader = dynamic_cast<TLocalReader*>(device) != nullptr;
    return copy;
}

// Leaves one current ticket for each device. The ticket replaced is revoked too, so its queued
// activation does nothing, and publishes to a session made under it are dropped.
std::shared_ptr<TQhxDeviceSessions::TActivationTicket>
TQhxDeviceSessions::NewActivationTicket(TDevice* device) {
    auto ticket = std::make_shared<TActivationTicket>();
    std::shared_ptr<TActivationTicket> previous;
    {
        // FLock covers only the map. The earlier ticket is locked after FLock is released, because
        // that lock may be held for the length of a whole activation and would hold up callers for
        // other devices.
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

// Does nothing for a device without a ticket, as when it is disabled twice. The ticket is taken
// out of the map under FLock and waited for outside it, for the same reason as in
// NewActivationTicket.
void TQhxDeviceSessions::RevokeActivationTicket(TDevice* device) {
    std::shared_ptr<TActivationTicket> ticket;
    {
        TLockGuard lock(FLock);
        const auto found = FActivationTickets.find(device);
        if (found == FActivationTickets.end()) return;
        ticket = std::move(found->second);
        FActivationTickets.erase(found);
    }
    // waits for an activation already reading the device: once this returns, none ever will
    std::lock_guard lock(ticket->Lock);
    ticket->Revoked = true;
}

// The manager's side of InquiryDevice. With active set, the activation describes the session to
// build; otherwise a null device means that the handle names the session to close.
void TQhxDeviceSessions::InquiryDeviceInternal(TDevice* device, bool active, QhxHandle handle,
                                               const TQhxActivation& activation) {
    if (active) {
        // the ticket keeps the device (and its driver data) alive meanwhile; the rest is the copy
        TDeviceDriverSpecific* data = activation.Data;
        if (!data) return;
        // The former session goes first, which gives back its serial port use and connections
        // before the new one asks for them. A handle of 0 is harmless here, as its record has no
        // device.
        DeactivateQhxDeviceHandle(data->GetNativeHandle());
        data->SetNativeHandle(ActivateQhxDevice(activation));
    } else if (device) {
        if (TDeviceDriverSpecific* data = QhxDriverData(device)) data->SetNativeHandle(0);
    } else {
        DeactivateQhxDeviceHandle(handle);
    }
}

// Returns 0 when no native device was made. A handle, however, does not promise a connection: if
// the COM name is bad, the port does not open or the connection fails, the record stays and the
// handle is still returned.
QhxHandle TQhxDeviceSessions::ActivateQhxDevice(const TQhxActivation& activation) {
    AssertOnThread();
    TDevice* device = activation.Device;
    if (!device || !activation.HasPort || !activation.HasParent) return 0;
    const int32_t typeCode = activation.TypeCode;
    const auto type = static_cast<uint32_t>(typeCode);
    const bool onEthernet = activation.PortName == EthernetPortName;
    if (typeCode == CorraMasterTypeCode && !onEthernet) return 0;
    // Stays all zero for types without a GID; the others need a valid serial, or no session is
    // made.
    TQhxNativeMdDeviceSerial serial{};
    if (IsDeviceTypeWithGID(type) && !TryStrToQhxNativeMdDeviceSerial(activation.Serial, serial)) {
        QhxSessionTrace(1, "Invalid serial \"" + activation.Serial + "\" of device " + activation.Name);
        return 0;
    }
    TDevice* service = activation.Service;
    if (!service) return 0;
    // the master is looked up in the manager's own table: it is reached when it has a session here
    const QhxHandle serviceHandle = service == device ? 0 : HandleOf(service);
    // A slave is refused while its master has no session, so a master has to be activated before
    // the devices behind it.
    if (service != device && serviceHandle == 0) return 0;
    const TMasterType master = QhxMasterTypeOf(activation.ServiceTypeCode);
    // Such a device is created with the functions of mtNone, yet its record keeps the real master
    // type, which still chooses how it is connected and asked.
    const bool plainDevice = IsDeviceTypeSrdSlave(type) ||
                             (service != device && activation.ServiceTypeCode == CorraMasterTypeCode);
    const TQhxMasterFunctions& functions = QhxMasterFunctions(plainDevice ? mtNone : master);
    const QhxHandle handle =
        QhxMasterCall(FFunctionNames, functions.DeviceCreate, &serial, static_cast<uint16_t>(typeCode));
    if (handle == 0) {
        Trace("Cannot create the device " + activation.Name + ": " + QhxLastError(), tlError);
        return 0;
    }
    // Handles serve as indexes, so the table must reach this one; doubling keeps resizes rare.
    // With 8 entries, handle 9 gives max(10, 16) = 16. Pointers and references to records do not
    // outlive this line.
    if (handle >= FDevices.size()) FDevices.resize(std::max<std::size_t>(handle + 1, FDevices.size() * 2));
    // The library reuses handle numbers, so the record is emptied first: otherwise the slots, jobs
    // and COM number of a closed session would show through.
    FDevices[handle] = {};
    FDevices[handle].Device = device;
    FDevices[handle].Service = service;
    FDevices[handle].TypeCode = typeCode;
    FDevices[handle].Caption = activation.Caption;
    FDevices[handle].InquiryPeriod = activation.InquiryPeriod;
    FDevices[handle].LocalReader = activation.LocalReader;
    FDevices[handle].Ticket = activation.Ticket;
    FDevices[handle].MasterType = master;
    FDeviceHandles[device] = handle;

    if (onEthernet) {
        // Wired goes into slot 0 and Wi-Fi into slot 1. The two tests are independent, so a type
        // that passes both gets two connections, and SetQhxConnectionStatus chooses between them.
        if (IsDeviceTypeEthernet(type)) MakeConnection(activation, handle, 0, 2, 0, FManager.GetUdpPort());
        if (IsDeviceTypeWiFi(type)) MakeConnection(activation, handle, 0, 6, 1, FManager.GetUdpPort());
        return handle;
    }
    if (activation.OnHost) {
        const int number = GetSerialPortNumber(activation.PortName);
        if (number < 1) return handle;
        const QhxHandle serialPort = OpenSerialPort(number);
        if (serialPort == 0) return handle;
        // Stored once the port is open, because DeactivateQhxDeviceHandle gives the port back by
        // this number, and before the connection is made, so that a failed connection does not
        // keep the port in use.
        FDevices[handle].ComNumber = number;
        MakeConnection(activation, handle, 0, 9, 0, serialPort);
        // The time without an answer is counted from here; a first failed request is then not
        // taken for a loss before a full inquiry period has passed.
        FDevices[handle].LastAnswer = FManager.Now();
        GetState(handle, FManager.Settings().StateDelayMs);
        return handle;
    }
    if (master == mtNone) return handle;
    MakeConnection(activation, handle, serviceHandle, 0, 0, 0);
    // The request goes to the master, not to the new slave. If the master already has one under
    // way, GetState leaves it at that.
    GetState(serviceHandle, FManager.Settings().StateDelayMs);
    return handle;
}

// A master handle leads to a connection through that master, and the port is not used; with 0 the
// device gets a transport and a command protocol of its own on the port. The record must already
// exist. On failure the slot's Connection stays 0, which is read as none elsewhere.
void TQhxDeviceSessions::MakeConnection(const TQhxActivation& device, QhxHandle handle,
                                        QhxHandle masterHandle, uint8_t kind, int slot, QhxHandle port) {
    AssertOnThread();
    const int32_t typeCode = device.TypeCode;
    const auto type = static_cast<uint32_t>(typeCode);
    // Only E1 types are given the inquiry period; for the rest it is 0.
    const int32_t period = IsDeviceTypeE1(type) ? device.InquiryPeriod : 0;
    const auto busId = static_cast<uint8_t>(device.SlavePhysicalId);
    TQhxConnectionSlot& connectionSlot = FDevices[handle].Slots[static_cast<std::size_t>(slot)];
    connectionSlot.TransportProtocol = 0;
    connectionSlot.Status = ecsUnknown;
    QhxHandle connection = 0;
    if (masterHandle != 0) {
        const TMasterType master = FDevices[handle].MasterType;
        // This slave has a command protocol of its own, and tasks built on it are wrapped into a
        // transit task of the master, as TransitWhenNeeded does.
        if (master == mtIlvan) {
            connectionSlot.CommandProtocol =
                QhxChecked("QhxApiAbrinMcProtocol_Create", QhxApiAbrinMcProtocol_Create());
            connection =
                QhxApiIlvanMcTransitConnection_Create(handle, masterHandle, connectionSlot.CommandProtocol);
            QhxSessionTrace(1, "QhxIlvanMcTransitConnection_Create(slaveDevice=" + std::to_string(handle) +
                                   ", masterDevice=" + std::to_string(masterHandle) +
                                   ", command=" + std::to_string(connectionSlot.CommandProtocol) +
                                   ") returns " + std::to_string(connection));
        } else if (master != mtNone) {
            // Here the slot gets no command protocol: the slave is addressed by its connection in
            // calls made on the master's protocol.
            const TQhxMasterFunctions& functions = QhxMasterFunctions(master);
            connection = QhxMasterCall(FFunctionNames, functions.SlaveConnectionCreate, handle, masterHandle,
                                       period, busId);
        }
    } else {
        const int32_t serviceCode = device.ServiceTypeCode;
        const auto serviceType = static_cast<uint32_t>(serviceCode);
        if (IsDeviceTypeE1(type)) {
            // The second argument comes to 3 for type code 10 and 2 for the other E1 types.
            connectionSlot.TransportProtocol = FManager.CreateE1Protocol(
                kind, static_cast<uint8_t>(2 + (typeCode == CorraMasterTypeCode ? 1 : 0)), true);
        } else {
            connectionSlot.TransportProtocol =
                QhxChecked("QhxApiT53McProtocol_Create(" + std::to_string(busId) + ")",
                           QhxApiT53McProtocol_Create(busId));
        }
        // Chosen by the service's type code, and the first match wins, so the order of the tests
        // matters; what matches none gets the last protocol.
        QhxHandle command = 0;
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
        connectionSlot.CommandProtocol = QhxChecked("command protocol", command);
        // The two kinds used for Ethernet, wired and Wi-Fi; any other kind takes the port for an
        // RS232 one.
        if (kind == 2 || kind == 6) {
            connection = QhxApiMcConnectionUDP_Create(port, handle, connectionSlot.TransportProtocol,
                                                      connectionSlot.CommandProtocol, period, 0, 0);
            QhxSessionTrace(1, "QhxApiMcConnectionUDP_Create(port=" + std::to_string(port) +
                                   ", device=" + std::to_string(handle) +
                                   ", transport=" + std::to_string(connectionSlot.TransportProtocol) +
                                   ", command=" + std::to_string(connectionSlot.CommandProtocol) +
                                   ", period=" + std::to_string(period) + ", ip=0.0.0.0:0) returns " +
                                   std::to_string(connection));
        } else {
            connection = QhxApiMcConnectionRS232_Create(port, handle, connectionSlot.TransportProtocol,
                                                        connectionSlot.CommandProtocol, period);
            QhxSessionTrace(1, "QhxApiMcConnectionRS232_Create(port=" + std::to_string(port) +
                                   ", device=" + std::to_string(handle) +
                                   ", transport=" + std::to_string(connectionSlot.TransportProtocol) +
                                   ", command=" + std::to_string(connectionSlot.CommandProtocol) +
                                   ", period=" + std::to_string(period) + ") returns " +
                                   std::to_string(connection));
        }
    }
    if (connection == 0) {
        Trace("Cannot connect the device " + device.Name + ": " + QhxLastError(), tlError);
        return;
    }
    connectionSlot.Connection = connection;
    if (connection >= FConnectionLinks.size())
        FConnectionLinks.resize(std::max<std::size_t>(connection + 1, FConnectionLinks.size() * 2));
    // The way back from a connection to its device and slot. Connection events and logs arrive
    // with nothing but this handle.
    FConnectionLinks[connection] = {handle, slot};
}

// Closes the native side of a session in steps, with the device's handle after its connections.
// Handle 0 and a session already closed have no device in their record, so a repeated call ends at
// the first test.
void TQhxDeviceSessions::DeactivateQhxDeviceHandle(QhxHandle handle) {
    AssertOnThread();
    if (handle >= FDevices.size() || !FDevices[handle].Device) return;
    TQhxDeviceRecord& record = FDevices[handle];
    QhxCloseHandle(record.ClockJob);
    for (TQhxConnectionSlot& slot : record.Slots) {
        // Done while the slot still knows its connection, since the close zeroes it. For an empty
        // slot this rewrites entry 0, which is empty anyway.
        if (slot.Connection < FConnectionLinks.size()) FConnectionLinks[slot.Connection] = {};
        QhxCloseHandle(slot.Connection);
    }
    if (record.ComNumber > 0) CloseSerialPort(record.ComNumber);
    record.ComNumber = 0;
    QhxApiMcHandle_Close(handle);
    // The map may already name a newer session of the same device; erasing that would make a
    // living session unreachable.
    if (const auto found = FDeviceHandles.find(record.Device);
        found != FDeviceHandles.end() && found->second == handle)
        FDeviceHandles.erase(found);
    // This marks the record as closed. Callbacks that come later compare the device and stop here;
    // the remaining fields are cleared when the handle is used again.
    record.Device = nullptr;
}

// Also returns a closed record, so the caller has to look at its Device. The pointer holds only
// until the table grows or is cleared.
const TQhxDeviceRecord* TQhxDeviceSessions::GetDeviceRecord(QhxHandle handle) const {
    AssertOnThread();
    return handle < FDevices.size() ? &FDevices[handle] : nullptr;
}

QhxHandle TQhxDeviceSessions::HandleOf(const TDevice* device) const {
    AssertOnThread();
    const auto found = FDeviceHandles.find(device);
    return found == FDeviceHandles.end() ? 0 : found->second;
}

// Uses the device pointer as a key and never follows it, so a device already deleted from the
// model simply has no record or an old one. Do not keep the result across a hook or an activation,
// as both may move the table.
TQhxDeviceRecord* TQhxDeviceSessions::RecordOf(const TDevice* device) {
    AssertOnThread();
    const auto found = FDeviceHandles.find(device);
    if (found == FDeviceHandles.end()) return nullptr;
    const QhxHandle handle = found->second;
    if (handle == 0 || handle >= FDevices.size() || FDevices[handle].Device != device) return nullptr;
    return &FDevices[handle];
}

// Tests the range alone: 0 and closed handles count as known too. Whether a device is behind one
// is for DeviceOf to say.
bool TQhxDeviceSessions::IsKnownHandle(QhxHandle handle) const {
    AssertOnThread();
    return handle < FDevices.size();
}

TDevice* TQhxDeviceSessions::DeviceOf(QhxHandle handle) const {
    AssertOnThread();
    return handle < FDevices.size() ? FDevices[handle].Device : nullptr;
}

// The text copied at activation, so the model is not read here. A device without a session is
// called just "Device", because its pointer may no longer be valid.
std::string TQhxDeviceSessions::CaptionOf(const TDevice* device) const {
    AssertOnThread();
    const auto found = FDeviceHandles.find(device);
    return found != FDeviceHandles.end() && found->second < FDevices.size() &&
                   FDevices[found->second].Device == device
               ? FDevices[found->second].Caption
               : QhxDeviceCaption(nullptr);
}

QhxHandle TQhxDeviceSessions::GetCommandProtocol(TDevice* device) {
    // from the manager's own table: the device may be gone from the model by now
    const TQhxDeviceRecord* record = RecordOf(device);
    if (!record) {
        Trace("No native device record for a device the manager does not reach", tlError);
        return 0;
    }
    // May be 0 with a record present, as for a slave whose master type gives it no protocol of its
    // own.
    return record->Slots[static_cast<std::size_t>(record->CurrentSlot)].CommandProtocol;
}

// Answers with the protocol of the slot now serving the device, which need not be the slot of the
// connection asked about: a Wi-Fi connection yields the wired protocol while the wired slot
// serves.
QhxHandle TQhxDeviceSessions::GetCommandProtocolByConnection(QhxHandle connection) {
    AssertOnThread();
    if (connection >= FConnectionLinks.size() || FConnectionLinks[connection].Device == 0) return 0;
    const TQhxDeviceRecord& record = FDevices[FConnectionLinks[connection].Device];
    return record.Device ? GetCommandProtocol(record.Device) : 0;
}

// Gives 0 for a device that is its own service, so a result other than 0 also tells that the
// device is reached through a master.
QhxHandle TQhxDeviceSessions::GetSlaveConnection(TDevice* device) {
    const TQhxDeviceRecord* record = RecordOf(device);
    if (!record || record->Service == device) return 0;
    return record->Slots[static_cast<std::size_t>(record->CurrentSlot)].Connection;
}

// Notes the new status of one connection, chooses the slot that serves the device and reports a
// loss only when that slot is down. A repeated event with the same status neither reports nor asks
// again.
void TQhxDeviceSessions::SetQhxConnectionStatus(QhxHandle connection, bool active) {
    AssertOnThread();
    if (connection >= FConnectionLinks.size()) return;
    // A copy, because the hook below may resize the table it comes from.
    const TConnectionLink link = FConnectionLinks[connection];
    if (link.Device == 0 || link.Device >= FDevices.size() || !FDevices[link.Device].Device) return;
    TQhxDeviceRecord& record = FDevices[link.Device];
    TDevice* device = record.Device;
    TQhxConnectionSlot& changed = record.Slots[static_cast<std::size_t>(link.Slot)];
    const TQhxConnectionStatus previous = changed.Status;
    changed.Status = active ? ecsConnected : ecsDisconnected;
    // Wi-Fi serves only while the wired connection is lost and the Wi-Fi one is not
    if (record.Slots[1].Connection != 0)
        record.CurrentSlot =
            record.Slots[0].Status == ecsConnected || record.Slots[1].Status == ecsDisconnected ? 0 : 1;
    // The serving slot's status, while previous is that of the slot just changed. Wired lost with
    // Wi-Fi still unknown moves to slot 1, whose status is unknown: no loss is told. If Wi-Fi then
    // disconnects, slot 0 serves again, is disconnected, and the loss is told once.
    const TQhxConnectionStatus current = record.Slots[static_cast<std::size_t>(record.CurrentSlot)].Status;
    if (previous != ecsDisconnected && current == ecsDisconnected) {
        if (auto hook = FManager.Hooks().OnDeviceConnectionState) hook(device, dcsLost);
        // the hook may have changed the tables: look the record up again
        if (link.Device >= FDevices.size() || FDevices[link.Device].Device != device) return;
        TQhxDeviceRecord& lost = FDevices[link.Device];
        // An earlier poll is ended first, so that at most one poll job is on record for the
        // device.
        QhxCloseHandle(lost.PollJob);
        if (const QhxHandle command =
                lost.Slots[static_cast<std::size_t>(lost.CurrentSlot)].CommandProtocol) {
            const QhxHandle task = QhxApiAbrinMcTaskPollEx_Create(command, 5000);
            QhxSessionTrace(1, "QhxApiAbrinMcTaskPollEx_Create(" + std::to_string(command) +
                                   ", 5000 ms) returns " + std::to_string(task));
            if (task != 0) {
                const QhxHandle job = QhxApiMcJob_Create(task);
                lost.PollJob = job;
                // the library frees a finished job's handle for reuse: forget it then
                if (job != 0)
                    FManager.AddJob(job, [this, device, job](bool) {
                        // The job's own number is compared, so a late finish cannot wipe out the
                        // record of a newer poll.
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
            FManager.Commands().SetDeviceTimeSynchronizationInternal(device, false);
            FManager.Commands().SetDeviceTimeSynchronizationInternal(device, true);
        }
    }
}

// Queues one delayed state request for a device that is its own service; slaves are ignored. While
// StateJob is set further calls do nothing, so callers may ask as often as they like without
// piling up jobs.
void TQhxDeviceSessions::GetState(QhxHandle handle, int delayMs) {
    AssertOnThread();
    if (handle >= FDevices.size()) return;
    TQhxDeviceRecord& record = FDevices[handle];
    TDevice* device = record.Device;
    if (!device || record.Service != device || record.StateJob != 0) return;
    const QhxHandle command = record.Slots[static_cast<std::size_t>(record.CurrentSlot)].CommandProtocol;
    const TQhxMasterFunctions& functions = QhxMasterFunctions(record.MasterType);
    // The delay is the first task of the block, and the request follows when it has passed. This
    // is what spaces the requests out when GetStateFinished starts the next one.
    const QhxHandle delay = QhxChecked("QhxApiMcTaskDelay_Create(" + std::to_string(delayMs) + ")",
                                       QhxApiMcTaskDelay_Create(static_cast<uint32_t>(delayMs)));
    const std::array<QhxHandle, 2> tasks{
        delay, QhxRequired(FFunctionNames.Find(QhxAnyFunction(functions.StateGet)),
                           QhxMasterCall(FFunctionNames, functions.StateGet, command))};
    const QhxHandle block =
        QhxChecked("QhxApiMcTaskBlock_Create(2 tasks, qhxMcTaskExecuteUntilFailed)",
                   QhxApiMcTaskBlock_Create(tasks.data(), static_cast<int32_t>(tasks.size()),
                                            qhxMcTaskExecuteUntilFailed));
    const QhxHandle job =
        QhxChecked("QhxApiMcJob_Create(" + std::to_string(block) + ")", QhxApiMcJob_Create(block));
    record.StateJob = job;
    // The device goes along with the handle so that the callback can tell a reused handle number
    // from the session that asked.
    FManager.AddJob(job, [this, handle, device](bool success) { GetStateFinished(handle, device, success); });
}

// Keeps the polling of serially connected devices going: each finished request, good or failed,
// starts the next one. For other devices it only clears the job, and the next request waits for
// another caller.
void TQhxDeviceSessions::GetStateFinished(QhxHandle handle, TDevice* device, bool success) {
    AssertOnThread();
    // The manager's own record says whether the device is still served: the model's device set
    // belongs to the threads that hold the model's locks, and this one does not.
    if (handle >= FDevices.size() || FDevices[handle].Device != device) return;
    TQhxDeviceRecord* record = &FDevices[handle];
    // Has to come before the next GetState, which would otherwise find the job still set and end
    // the polling.
    QhxCloseHandle(record->StateJob);
    // the others' state comes from the library's publishes
    if (record->ComNumber == 0) return;
    int delay =
        record->LocalReader ? FManager.Settings().LocalReaderStateDelayMs : FManager.Settings().StateDelayMs;
    const QhxHandle connection = record->Slots[static_cast<std::size_t>(record->CurrentSlot)].Connection;
    if (success) {
        // StatePublish renews this time too, so a device that publishes is not taken for lost
        // because a request failed.
        record->LastAnswer = FManager.Now();
        // The library saw the line alive all along when the loss was ours: the answer is the return.
        if (record->Slots[static_cast<std::size_t>(record->CurrentSlot)].Status == ecsDisconnected)
            SetQhxConnectionStatus(connection, true);
    } else if (FManager.Now() - record->LastAnswer > std::chrono::milliseconds(record->InquiryPeriod)) {
        // Reached when the last answer is older than the inquiry period: with 3000, a failure
        // after 2900 ms just asks again, one after 3100 ms marks the loss and changes to the delay
        // for lost devices. Later failures come here as well, but the hook hears only the change.
        SetQhxConnectionStatus(connection, false);
        delay = FManager.Settings().LostStateDelayMs;
    }
    // The record is not used any more at this point, since the status change may have run a hook
    // that moved or closed it; GetState finds it again by its handle.
    GetState(handle, delay);
}

// For callers on any thread. The device may be gone when the call runs: it is only looked up by
// its pointer, and without a record nothing happens.
void TQhxDeviceSessions::RequestDeviceTypeAndVersion(TDevice* device) {
    FManager.CallAsync("RequestDeviceTypeAndVersionInternal",
                       [this, device] { RequestDeviceTypeAndVersionInternal(device); });
}

void TQhxDeviceSessions::RequestDeviceTypeAndVersionInternal(TDevice* device) {
    AssertOnThread();
    TQhxDeviceRecord* record = RecordOf(device);
    if (!record) return;
    // No master functions apply, so the device is asked on its own command protocol and the
    // master's state is not requested.
    if (record->MasterType == mtNone) {
        const QhxHandle command =
            record->Slots[static_cast<std::size_t>(record->CurrentSlot)].CommandProtocol;
        const QhxHandle task =
            QhxChecked("QhxApiAbrinMcTaskTypeGet_Create(" + std::to_string(command) + ", 1)",
                       QhxApiAbrinMcTaskTypeGet_Create(command, 1));
        QhxChecked("QhxApiMcJob_Create(" + std::to_string(task) + ")", QhxApiMcJob_Create(task));
        return;
    }
    TDevice* service = record->Service;
    if (!service) return;
    TQhxDeviceRecord* serviceRecord = RecordOf(service);
    const QhxHandle serviceCommand =
        serviceRecord
            ? serviceRecord->Slots[static_cast<std::size_t>(serviceRecord->CurrentSlot)].CommandProtocol
            : 0;
    // Without the master's protocol there is no way to the device, so the request is dropped in
    // silence.
    if (serviceCommand == 0) return;
    const auto type = static_cast<uint32_t>(record->TypeCode);
    // Elevator slaves are not asked for their type; for them only the master's state is requested
    // below.
    if (!IsDeviceTypeElevatorSlave(type)) {
        const QhxHandle slaveConnection = GetSlaveConnection(device);
        QhxHandle task = 0;
        if (record->MasterType == mtIlvan) {
            const QhxHandle slaveCommand =
                record->Slots[static_cast<std::size_t>(record->CurrentSlot)].CommandProtocol;
            task = QhxChecked("QhxApiAbrinMcTaskTypeGet_Create(" + std::to_string(slaveCommand) + ", 1)",
                              QhxApiAbrinMcTaskTypeGet_Create(slaveCommand, 1));
            // Zero when the device is its own service: the task then runs directly on its own
            // protocol. A slave's task is carried inside one of the master's.
            if (slaveConnection != 0)
                task =
                    QhxChecked("QhxApiIlvanMcTaskTransitJob_Create(" + std::to_string(serviceCommand) + ", " +
                                   std::to_string(slaveConnection) + ", " + std::to_string(task) + ")",
                               QhxApiIlvanMcTaskTransitJob_Create(serviceCommand, slaveConnection, task));
        } else {
            // These masters answer for the slave themselves, so the task is built on the master's
            // protocol and names the slave by its connection.
            const TQhxMasterFunctions& functions = QhxMasterFunctions(record->MasterType);
            task = QhxRequired(
                FFunctionNames.Find(QhxAnyFunction(functions.TypeGet)),
                QhxMasterCall(FFunctionNames, functions.TypeGet, serviceCommand, slaveConnection, 1));
        }
        QhxChecked("QhxApiMcJob_Create(" + std::to_string(task) + ")", QhxApiMcJob_Create(task));
    }
    GetState(HandleOf(service), FManager.Settings().StateDelayMs);
}

// Passes a reported type and version on to the hook. A report for a handle closed in the meantime
// is dropped.
void TQhxDeviceSessions::SetDeviceTypeAndVersion(QhxHandle device, uint16_t typeCode, uint32_t version) {
    AssertOnThread();
    if (device >= FDevices.size() || !FDevices[device].Device) return;
    if (auto hook = FManager.Hooks().OnDeviceTypeAndVersion)
        hook(FDevices[device].Device, typeCode, static_cast<int32_t>(version));
}

QhxHandle TQhxDeviceSessions::CurrentCommand(const TQhxDeviceRecord& record) {
    return record.Slots[static_cast<std::size_t>(record.CurrentSlot)].CommandProtocol;
}

// The command protocol of the device's master, or its own when it serves itself. Gives 0 when
// either of the two has no session.
QhxHandle TQhxDeviceSessions::ServiceCommand(TDevice* device) {
    const TQhxDeviceRecord* own = RecordOf(device);
    TDevice* service = own ? own->Service : nullptr;
    const TQhxDeviceRecord* record = service ? RecordOf(service) : nullptr;
    return record ? CurrentCommand(*record) : 0;
}

// Wraps a task for a slave of an mtIlvan master and hands any other back unchanged. A task of 0
// also passes through, so a failed creation stays visible to the caller.
QhxHandle TQhxDeviceSessions::TransitWhenNeeded(TDevice* device, const TQhxDeviceRecord& record,
                                                QhxHandle task) {
    if (task == 0 || record.MasterType != mtIlvan || record.Service == device) return task;
    const QhxHandle master = ServiceCommand(device);
    const QhxHandle slaveConnection = GetSlaveConnection(device);
    return QhxCreated("QhxApiIlvanMcTaskTransitJob_Create(" + std::to_string(master) + ", " +
                          std::to_string(slaveConnection) + ", " + std::to_string(task) + ")",
                      QhxApiIlvanMcTaskTransitJob_Create(master, slaveConnection, task));
}

// Hands received log records to the controller hook. What prevents this is thrown, not returned,
// so the caller learns that the records were not taken; an empty log is the one case that ends
// quietly, and only after those checks have passed.
void TQhxDeviceSessions::SaveLog(QhxHandle connection, const TQhxNativeMcLogRecord* records, int32_t count) {
    AssertOnThread();
    const auto now = FManager.Now();
    // The first call finds no time and reads the registry. After that, a change of the switch can
    // take a little over ten seconds to be noticed.
    if (!FReceivingEventsReadAt || now - *FReceivingEventsReadAt > QhxPublishRegistryPeriod) {
        FReceivingEventsEnabled = KordRegistry().GetBoolean("ReceivingEventsEnabled", true);
        FReceivingEventsReadAt = now;
    }
    if (!FReceivingEventsEnabled) throw std::runtime_error(SCannotSaveLogDisabled);
    if (connection >= FConnectionLinks.size())
        throw std::runtime_error(SCannotSaveLogInvalidConnection + std::to_string(connection));
    const TConnectionLink link = FConnectionLinks[connection];
    if (link.Device == 0 || link.Device >= FDevices.size())
        throw std::runtime_error(SCannotSaveLogNotAssociated);
    const auto hook = FManager.ControllerHooks().OnDeviceLog;
    if (!hook) throw std::runtime_error(SCannotSaveLogNoHandler);
    TDevice* device = FDevices[link.Device].Device;
    if (!device) throw std::runtime_error(SCannotSaveLogNoDevice);
    if (!records || count <= 0) return;
    if (auto point = FManager.TestPoints().BeforeLogHandedOn) point();
    hook(device, records, count);
}

// Takes states published by the library for a device: tells a loss or a return first, then hands
// the records to the controller hook. Each hook may change the tables, so the handle and device
// are compared again before the record is used.
void TQhxDeviceSessions::StatePublish(QhxHandle handle, const TQhxNativeMcSourceState* states,
                                      int32_t count) {
    AssertOnThread();
    // a connection's handle never names a device's record
    if (handle < FConnectionLinks.size() && FConnectionLinks[handle].Device != 0) return;
    if (handle == 0 || handle >= FDevices.size() || !states || count < 0) return;
    const auto hook = FManager.ControllerHooks().OnDeviceState;
    TDevice* device = FDevices[handle].Device;
    if (!hook || !device) return;
    if (auto point = FManager.TestPoints().BeforeStatesRead) point();
    // The whole set is searched before anything is handed on. One record saying that the device is
    // disconnected turns the publish into a loss: its other records are dropped and LastAnswer is
    // not renewed.
    for (int32_t i = 0; i < count; ++i)
        if (states[i].Source == qhxNativeMcSourceDevice &&
            QhxPublishHasState(states[i], qhxNativeMcStateDisconnected)) {
            if (auto lost = FManager.Hooks().OnDeviceConnectionState) lost(device, dcsLost);
            return;
        }
    // A deactivated device's session ends with the deactivation queued behind this publish.
    if (const std::shared_ptr<TQhxActivationTicket> ticket = FDevices[handle].Ticket) {
        // Held just for the check and released before the hooks run, so a caller revoking the
        // ticket does not have to wait for them.
        std::lock_guard lock(ticket->Lock);
        if (ticket->Revoked) return;
    }
    // The inquired state is copied on the model's side, under its locks: the device may have been
    // edited or deleted meanwhile. Without a reader there is no return to tell.
    TInquiredState inquired = isNormal;
    if (const auto read = FManager.Hooks().InquiredState) {
        const std::optional<TInquiredState> copy = read(device);
        // An empty result means that the model takes no states for this device now, so nothing is
        // handed on.
        if (!copy) {
            // the device answered all the same: only the model does not take its states now
            if (handle < FDevices.size() && FDevices[handle].Device == device)
                FDevices[handle].LastAnswer = FManager.Now();
            return;
        }
        inquired = *copy;
    }
    // a hook may have changed the tables: look the record up again
    if (handle >= FDevices.size() || FDevices[handle].Device != device) return;
    // A state other than normal means that the model does not yet count the device as present, so
    // its return is announced before its states are delivered.
    if (inquired != isNormal) {
        if (auto restored = FManager.Hooks().OnDeviceConnectionState) restored(device, dcsRestored);
        // the hook may have changed the tables: look the record up again
        if (handle >= FDevices.size() || FDevices[handle].Device != device) return;
        TQhxDeviceRecord& record = FDevices[handle];
        FManager.CloseJob(record.PollJob);
        // Only a device with a serial port of its own gets the new poll; for the others closing
        // the old one is enough.
        if (record.ComNumber > 0) {
            const QhxHandle command = CurrentCommand(record);
            const QhxHandle task = QhxApiAbrinMcTaskPollEx_Create(command, QhxPublishSerialPollMs);
            TraceDebug("QhxConnectionManager", 1,
                       "QhxApiAbrinMcTaskPollEx_Create(" + std::to_string(command) + ", 500 ms) returns " +
                           std::to_string(task));
            // the library frees a finished job's handle for reuse: forget it then
            auto job = std::make_shared<QhxHandle>(0);
            *job = FManager.MakeJob(task, [this, device, job](bool) {
                // The callback needs the job's number, which is known only once MakeJob has
                // returned. Both sides therefore share one cell that is filled in afterwards.
                if (TQhxDeviceRecord* polled = RecordOf(device); polled && polled->PollJob == *job)
                    polled->PollJob = 0;
            });
            record.PollJob = *job;
        }
        // E1 types are left out here; SetQhxConnectionStatus asks for their type when their
        // connection comes up.
        if (!IsDeviceTypeE1(static_cast<uint32_t>(record.TypeCode)))
            RequestDeviceTypeAndVersionInternal(device);
        if (handle >= FDevices.size() || FDevices[handle].Device != device) return;
    }
    hook(device, states, count);
    // Counted as an answer after the hook has returned, and only if the handle still belongs to
    // the same device.
    if (handle < FDevices.size() && FDevices[handle].Device == device)
        FDevices[handle].LastAnswer = FManager.Now();
}

} // namespace kord
