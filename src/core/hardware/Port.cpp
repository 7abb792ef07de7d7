/*
 * Creates ports in their owner device's port set and manages the devices connected to them. Each
 * port creates its own device set and, once constructed, gives it a handler that admits only
 * devices already naming this port. On destruction the port detaches and disables its devices
 * before its set goes, so they outlive it. The local, serial, network and device ports differ in
 * class, and the last adds a medium.
 */
#include "core/hardware/Port.h"

#include "core/hardware/Device.h"
#include "rtl/Exception.h"

namespace kord {

int32_t _Port = -1;
int32_t _Port_Devices = -1;
int32_t _Port_OwnerDevice = -1;
int32_t _Port_ConnectedToMaster = -1;
int32_t _PortSet = -1;
int32_t _LocalPort = -1;
int32_t _CommunicationPort = -1;
int32_t _EthernetPort = -1;
int32_t _DevicePort = -1;
int32_t _DevicePort_Media = -1;

const char* const SPortOwnerDeviceRequired = "To create port owner device must be specified";

static TAutoInitMetadata<TPort> PortMetadata;
static TAutoInitMetadata<TPortSet> PortSetMetadata;
static TAutoInitMetadata<TLocalPort> LocalPortMetadata;
static TAutoInitMetadata<TCommunicationPort> CommunicationPortMetadata;
static TAutoInitMetadata<TEthernetPort> EthernetPortMetadata;
static TAutoInitMetadata<TDevicePort> DevicePortMetadata;

void TPort::InitMetadata() {
    RegisterModelClass<TPort, TModelObject>(_Port, "TPort")
        .Object<TDeviceSet>(_Port_Devices, &TPort::FDevices, "FDevices")
        .Object<TDevice>(_Port_OwnerDevice, &TPort::FOwnerDevice, "FOwnerDevice")
        .Boolean(_Port_ConnectedToMaster, &TPort::FConnectedToMaster, "FConnectedToMaster");
}

TModelSet* TPort::PortSetOf(TDevice* owner) {
    // Runs while CreatePort is still evaluating its arguments, so a missing owner raises before a
    // port exists.
    if (!owner) throw Exception(SPortOwnerDeviceRequired);
    return owner->GetPorts();
}

void TPort::DoCreate(TModelSet* set, const std::string& name) {
    TModelObject::DoCreate(set, name);
    FDevices = TDeviceSet::Create(this, false);
}

void TPort::AfterConstruction() {
    TModelObject::AfterConstruction();
    if (FDevices)
        FDevices->SetOnModifying(
            [this](TOBSet&, TOBPersistent* object, TOBSetModifyAction action, bool& accept) {
                // A device must therefore have its connected port set before it is added. Other
                // actions leave accept as the set passed it.
                if (action == maAdd) accept = static_cast<TDevice*>(object)->GetConnectedPort() == this;
            });
}

void TPort::DoDestroy() {
    if (FDevices && FDevices->GetState() != osDestruction) {
        // Runs from the end because detaching a device may remove it from this set; the indexes
        // still to visit then stay valid.
        for (int32_t i = FDevices->GetCount() - 1; i >= 0; --i) {
            TDevice* device = FDevices->GetDevice(i);
            if (!device || device->GetState() == osDestruction) continue;
            // A null port detaches the device, while its own ids and version are passed back
            // unchanged.
            device->UpdateConnectionParameters(nullptr, device->GetSlavePhysicalId(), device->GetLogicalId(),
                                               device->GetVersion());
            device->SetEnabled(false);
        }
    }
    TModelObject::DoDestroy();
    // The state is tested again because the base call has run in between, and a set already in
    // destruction must not be destroyed twice.
    if (FDevices && FDevices->GetState() != osDestruction) FDevices->Destroy();
}

void TPort::SetConnectedToMaster(bool value) {
    if (SetField(_Port_ConnectedToMaster, FConnectedToMaster, value)) DoChange(nmChanged);
}

void TPort::DisableDevices() {
    for (int32_t i = 0; FDevices && i < FDevices->GetCount(); ++i)
        FDevices->GetDevice(i)->SetEnabled(false);
}

void TPort::SetDisconnected() {
    for (int32_t i = 0; FDevices && i < FDevices->GetCount(); ++i)
        FDevices->GetDevice(i)->SetDisconnected();
}

bool TPort::IsIndirectMemberOf(const TOBSet* set) const {
    // A port belongs to the set directly or through its owner device, which is asked in turn. A
    // null set skips the direct test. The casts are needed because IndexOf takes non-const
    // arguments.
    return (set && const_cast<TOBSet*>(set)->IndexOf(const_cast<TPort*>(this)) >= 0) ||
           (FOwnerDevice && FOwnerDevice->IsIndirectMemberOf(set));
}

void TLocalPort::InitMetadata() {
    RegisterModelClass<TLocalPort, TPort>(_LocalPort, "TLocalPort");
}

void TCommunicationPort::InitMetadata() {
    RegisterModelClass<TCommunicationPort, TLocalPort>(_CommunicationPort, "TCommunicationPort");
}

void TEthernetPort::InitMetadata() {
    RegisterModelClass<TEthernetPort, TLocalPort>(_EthernetPort, "TEthernetPort");
}

void TDevicePort::InitMetadata() {
    RegisterModelClass<TDevicePort, TPort>(_DevicePort, "TDevicePort")
        .Byte(_DevicePort_Media, &TDevicePort::FMedia, "FMedia");
}

TDevicePort* TDevicePort::Create(TDevice* owner, const std::string& name, uint8_t media) {
    TDevicePort* port = CreatePort<TDevicePort>(owner, name);
    // Set after creation, so code that runs while the port is being created still sees medium 0.
    port->FMedia = media;
    return port;
}

void TPortSet::InitMetadata() {
    RegisterClass<TPortSet, TModelSet>(_PortSet, "TPortSet");
}

TPortSet* TPortSet::Create(TModelObject* owner) {
    // The item class is the base _Port, as CreatePort puts ports of every derived class into this
    // set. Names need not be unique.
    return TModelSet::Create<TPortSet>(owner, _Port, false);
}

} // namespace kord
