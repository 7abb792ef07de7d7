#include "core/hardware/Port.h"

#include "core/hardware/Device.h"
#include "rtl/Exception.h"

namespace kord {

int32_t _Port = -1;
int32_t _Port_Devices = -1;
int32_t _Port_OwnerDevice = -1;
int32_t _Port_ConnectedToMaster = -1;
int32_t _PortSet = -1;

const char* const SPortOwnerDeviceRequired = "To create port owner device must be specified";

static TAutoInitMetadata<TPort> PortMetadata;
static TAutoInitMetadata<TPortSet> PortSetMetadata;

void TPort::InitMetadata() {
    RegisterModelClass<TPort, TModelObject>(_Port, "TPort")
        .Object<TDeviceSet>(_Port_Devices, &TPort::FDevices, "FDevices")
        .Object<TDevice>(_Port_OwnerDevice, &TPort::FOwnerDevice, "FOwnerDevice")
        .Boolean(_Port_ConnectedToMaster, &TPort::FConnectedToMaster, "FConnectedToMaster");
}

TPort* TPort::Create(TDevice* owner, const std::string& name) {
    if (!owner) throw Exception(SPortOwnerDeviceRequired);
    TPort* port = TModelObject::Create<TPort>(owner->GetPorts(), name);
    port->FOwnerDevice = owner;
    return port;
}

void TPort::DoCreate(TModelSet* set, const std::string& name) {
    TModelObject::DoCreate(set, name);
    FDevices = TDeviceSet::Create(this, false);
}

void TPort::DoDestroy() {
    TModelObject::DoDestroy();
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
    return (set && const_cast<TOBSet*>(set)->IndexOf(const_cast<TPort*>(this)) >= 0) ||
           (FOwnerDevice && FOwnerDevice->IsIndirectMemberOf(set));
}

void TPortSet::InitMetadata() {
    RegisterClass<TPortSet, TModelSet>(_PortSet, "TPortSet");
}

TPortSet* TPortSet::Create(TModelObject* owner) {
    return TModelSet::Create<TPortSet>(owner, _Port, false);
}

} // namespace kord
