/*
 * Holds what device drivers have in common: passing commands on, creating devices and ports, and
 * choosing the port for a new device. Commands go to the connection manager, and without one they
 * do nothing or return false. GetPortForDevice turns a selected object into a port or null,
 * depending on the type of the new device. AddNewDevice takes a port, finds the driver for the
 * type through the registered procedure, and lets that driver create first the device and then its
 * ports.
 */
#include "link/framework/DeviceDriver.h"

#include "core/hardware/Device.h"
#include "core/hardware/DeviceSpecialCommandCall.h"
#include "core/hardware/Host.h"
#include "core/hardware/Port.h"
#include "core/registry/KordRegistry.h"
#include "link/framework/DriverConnection.h"
#include "link/framework/DriverSet.h"
#include "rtl/DeviceTypes.h"
#include "rtl/Exception.h"
#include "rtl/HexText.h"

#include <set>

namespace kord {

const char* const SIncorrectCall = "Incorrect call";
const char* const SEthernetPortName = "Ethernet";

namespace {

constexpr int32_t CorraTypeCode = 10;
constexpr int32_t DalviTypeCode = 11;
constexpr int32_t BelvoTypeCode = 2;
constexpr int32_t HostTypeCode = 255;
constexpr const char* SrdPortName = "SRD";

// The radio-bus family: masters, hubs and the devices behind them.
bool IsSrdType(int32_t typeCode) {
    const auto code = static_cast<uint32_t>(typeCode);
    return IsDeviceTypeSrdMaster(code) || IsDeviceTypeSrdSlave(code) || IsDeviceTypeHub(code);
}

// Compares names exactly and returns the first match, or null when there is none or the device has
// no port set.
TPort* DevicePortNamed(const TDevice* device, const std::string& name) {
    TPortSet* ports = device->GetPorts();
    for (int32_t i = 0; ports && i < ports->GetCount(); ++i)
        if (TPort* port = ports->GetPorts(i); port && port->GetName() == name) return port;
    return nullptr;
}

bool PortHasDeviceOfType(const TPort* port, int32_t typeCode) {
    TDeviceSet* devices = port->GetDevices();
    for (int32_t i = 0; devices && i < devices->GetCount(); ++i)
        if (TDevice* device = devices->GetDevice(i); device && device->GetTypeCode() == typeCode) return true;
    return false;
}

// Without serial devices a new device goes only where the selected device's bus for it is.
TPort* PortOfSelectedDevice(int32_t typeCode, TOBPersistent* selected) {
    // A null selection, or one that is not a device, ends here with no port.
    auto* device = dynamic_cast<TDevice*>(selected);
    if (!device) return nullptr;
    const int32_t code = device->GetTypeCode();
    const auto type = static_cast<uint32_t>(typeCode);
    const auto own = static_cast<uint32_t>(code);
    // The selected device's type picks the branch, and the new type must then fit it. A selected
    // device of code 10 offers its port only to a Corra bus slave.
    if (code == CorraTypeCode) return IsDeviceTypeCorraBusSlave(type) ? device->GetPortByMedia(2) : nullptr;
    if (code == HostTypeCode)
        return IsDeviceTypeEthernet(type) ? DevicePortNamed(device, SEthernetPortName) : nullptr;
    if (IsDeviceTypeSrdMaster(own)) {
        // A master has separate ports for hubs and for slaves, and hubs are tested first.
        if (IsDeviceTypeHub(type)) return device->GetPortByMedia(3);
        return IsDeviceTypeSrdSlave(type) ? device->GetPortByMedia(4) : nullptr;
    }
    if (IsDeviceTypeElevatorMaster(own))
        return IsDeviceTypeElevatorSlave(type) ? device->GetPortByMedia(1) : nullptr;
    if (IsDeviceTypeArveltMaster(own))
        return IsDeviceTypeArveltSlave(type) ? device->GetPortByMedia(1) : nullptr;
    return nullptr;
}

// With serial devices the selection names a port (a device stands for its bus port), and the type
// decides whether the device may go there.
TPort* SelectedPortIfAllowed(int32_t typeCode, TOBPersistent* selected) {
    // Narrowed step by step from a device to its bus port. A device of any other type stays as it
    // is, fails the port cast below and so gives null.
    TOBPersistent* object = selected;
    if (auto* device = dynamic_cast<TDevice*>(object)) {
        const int32_t code = device->GetTypeCode();
        const auto own = static_cast<uint32_t>(code);
        if (code == CorraTypeCode)
            object = device->GetPortByMedia(2);
        else if (code == HostTypeCode)
            object = DevicePortNamed(device, SEthernetPortName);
        else if (IsDeviceTypeSrdMaster(own))
            object = device->GetPortByMedia(4);
        else if (IsDeviceTypeElevatorMaster(own))
            object = device->GetPortByMedia(1);
    }
    TPort* port = dynamic_cast<TPort*>(object);
    // A selected device set stands for the port that owns it.
    if (!port)
        if (auto* set = dynamic_cast<TDeviceSet*>(object)) port = dynamic_cast<TPort*>(set->GetOwner());
    if (!port) return nullptr;

    const TDevice* owner = port->GetOwnerDevice();
    // A port without an owner device gets -1, which equals none of the type codes compared below.
    const int32_t ownerCode = owner ? owner->GetTypeCode() : -1;
    const auto ownerType = static_cast<uint32_t>(ownerCode);
    const auto type = static_cast<uint32_t>(typeCode);
    const bool ethernet = port->GetName() == SEthernetPortName;
    const bool ofHost = dynamic_cast<const THost*>(owner) != nullptr;
    // The first branch that matches the new type decides alone, and a type that matches none is
    // refused. In the last branch a host takes IP-only types on its Ethernet port alone and other
    // types on any port.
    bool allowed = false;
    // One device of this type per port: a second one is refused on a port that already has it.
    if (typeCode == BelvoTypeCode)
        allowed = ofHost && !ethernet && !PortHasDeviceOfType(port, BelvoTypeCode);
    else if (typeCode == DalviTypeCode)
        allowed = ownerCode == CorraTypeCode;
    else if (typeCode == 20 || typeCode == 23 || typeCode == 30)
        allowed = !ethernet && (ownerCode == CorraTypeCode || ofHost);
    else if (IsSrdType(typeCode) && !IsDeviceTypeSrdMaster(type))
        allowed = IsDeviceTypeSrdMaster(ownerType);
    else if (IsDeviceTypeArveltSlave(type))
        allowed = IsDeviceTypeArveltMaster(ownerType);
    else if (IsDeviceTypeElevatorSlave(type))
        allowed = IsDeviceTypeElevatorMaster(ownerType);
    else if (ofHost)
        allowed = !IsDeviceTypeOnlyIP(type) || ethernet;
    return allowed ? port : nullptr;
}

} // namespace

TDeviceDriver::TDeviceDriver(std::string name, int32_t typeCode, std::string typeName)
    : FName(std::move(name)), FTypeCode(typeCode), FTypeName(std::move(typeName)) {}

std::shared_ptr<IDeviceDriver> TDeviceDriver::GetInterface() {
    // Points at the interface object but shares ownership of the driver, so the driver lives while
    // the interface is held. The driver must already be owned by a shared_ptr, or shared_from_this
    // throws.
    return std::shared_ptr<IDeviceDriver>(shared_from_this(), &InterfaceObject());
}

bool TDeviceDriver::ElementCommand(TDevice* device, TModelObject* element, TPhysicalDoorCommand command,
                                   TObjectId call) {
    IDriverConnection* manager = QhxConnectionManager();
    return manager && manager->ElementCommand(device, element, command, call);
}

void TDeviceDriver::SpecialCommand(TDevice* device, int32_t commandCode, const std::vector<uint8_t>& data) {
    // Other command codes are ignored without an error.
    if (commandCode != SpecialCommandUpdateFirmware) return;
    if (IDriverConnection* manager = QhxConnectionManager()) manager->UpdateFirmware(device, data);
}

std::string TDeviceDriver::EncodeCard(std::span<const uint8_t> data) const {
    // Longer data is cut to the card code length and shorter data is used whole: at length 4,
    // seven bytes give the code of the first four. Asking first() for more than there is would be
    // undefined, hence the minimum.
    return HexEncode(data.first(std::min(data.size(), static_cast<size_t>(FCardCodeLength))));
}

// Adds the ports missing from the list of names. Existing ports that are not in a non-empty list
// stay, while an empty list removes all ports.
void TDeviceDriver::CreatePortsByNames(TDevice* device, const std::vector<std::string>& names,
                                       const std::vector<uint8_t>& medias) {
    // Checked before anything is changed. With no medias local ports are made; otherwise medias[n]
    // belongs to names[n].
    if (!medias.empty() && medias.size() != names.size()) throw Exception(SIncorrectCall);
    TPortSet* ports = device->GetPorts();
    if (names.empty()) {
        // Ends only because Destroy takes the port out of the set, and working from the end spares
        // the indexes before it.
        while (ports && ports->GetCount() > 0)
            ports->GetPorts(ports->GetCount() - 1)->Destroy();
        return;
    }
    // Each existing port, the last first, claims the first unclaimed name equal to its own.
    std::vector<bool> claimed(names.size(), false);
    for (int32_t i = ports ? ports->GetCount() - 1 : -1; i >= 0; --i) {
        const std::string& own = ports->GetPorts(i)->GetName();
        for (size_t n = 0; n < names.size(); ++n)
            if (!claimed[n] && names[n] == own) {
                claimed[n] = true;
                break;
            }
    }
    for (size_t n = 0; n < names.size(); ++n) {
        if (claimed[n]) continue;
        if (medias.empty())
            TLocalPort::Create(device, names[n]);
        else
            TDevicePort::Create(device, names[n], medias[n]);
    }
}

// Finds the lowest unused id from 0 up: with 0, 1 and 3 taken it gives 2. Nothing is reserved, so
// a second call gives the same id until a device carries it.
int32_t TDeviceDriver::GetUniqueLogicalId() {
    std::set<int32_t> used;
    for (int32_t i = 0; Devices && i < Devices->GetCount(); ++i)
        if (const TDevice* device = Devices->GetDevice(i)) used.insert(device->GetLogicalId());
    int32_t id = 0;
    while (used.count(id) > 0)
        ++id;
    return id;
}

bool TDeviceDriver::InquiryDevice(TDevice* device, bool enable) {
    IDriverConnection* manager = QhxConnectionManager();
    return manager && manager->InquiryDevice(device, enable);
}

void TDeviceDriver::SetDate(TDevice* device) {
    if (IDriverConnection* manager = QhxConnectionManager()) manager->SetDeviceDateTime(device);
}

void TDeviceDriver::SetDeviceTimeSynchronization(TDevice* device, bool enable) {
    // Only a device that is its own service device is switched; for others the call does nothing.
    if (device->GetServiceDevice() != device) return;
    if (IDriverConnection* manager = QhxConnectionManager())
        manager->SetDeviceTimeSynchronization(device, enable);
}

TDevice* TDeviceDriver::AddNewDevice(int32_t typeCode, const std::string& name, TPort* port,
                                     int32_t address) {
    const TRequestDriverProcedure request = GetRequestDriverProc();
    if (!request) return nullptr;
    // Held until the end of the method, as the plain driver pointer taken from it does not keep
    // the driver alive.
    const std::shared_ptr<IDeviceDriver> found = request(typeCode);
    TDeviceDriver* driver = GetDriverObject(found.get());
    if (!driver) return nullptr;
    // Without a device set there is nothing to compare with, and the name is used as given.
    const std::string unique = Devices ? Devices->MakeUniqueName(name) : name;
    TDevice* device = driver->CreateDevice(unique, port, address, 0, 0);
    driver->CreatePorts(device);
    return device;
}

TPort* TDeviceDriver::GetPortForDevice(int32_t typeCode, TOBPersistent* selected) {
    // The setting is read on every call, so a change to it applies from the next one.
    TPort* port = KordRegistry().Data()->SerialDeviceEnabled ? SelectedPortIfAllowed(typeCode, selected)
                                                             : PortOfSelectedDevice(typeCode, selected);
    // The radio bus's own port takes only the devices that live on it.
    if (port && port->GetName() == SrdPortName &&
        !(IsSrdType(typeCode) && !IsDeviceTypeSrdMaster(static_cast<uint32_t>(typeCode))))
        return nullptr;
    return port;
}

// Gives null for a null pointer as well as for an interface that is not built on
// TDriverInterfaceBase, so callers must test the result.
TDeviceDriver* GetDriverObject(const IDeviceDriver* driver) {
    const auto* forwarder = dynamic_cast<const TDriverInterfaceBase*>(driver);
    return forwarder ? &forwarder->GetDriverObject() : nullptr;
}

void AddDriverToSet(TDriverSet& set, std::shared_ptr<TDeviceDriver> driver) {
    set.Add(std::move(driver));
}

} // namespace kord
