/*
 * Keeps the persistent state of a hardware device, its place in the tree of ports and devices, and
 * the way commands reach it. Setters go through SetField and notify listeners only when it reports
 * a change. Commands go straight to the driver if this process accepts management and a driver is
 * present; otherwise they become pending call objects registered in a storage. A device hangs on a
 * connected port and owns a set of ports for further devices, so disabling, disconnecting and
 * destroying spread downwards while parent lookups climb upwards. The device set adds searches by
 * serial and by slave id.
 */
#include "core/hardware/Device.h"

#include "core/database/OBClient.h"
#include "core/hardware/DeviceSpecialCommandCall.h"
#include "core/hardware/ElementRemoteCall.h"
#include "core/hardware/Port.h"
#include "rtl/DeviceTypes.h"

#include <algorithm>
#include <cstdio>

namespace kord {

// These ids are handed to the registration in InitMetadata. Later they name the field in SetField,
// BeforeChange and FieldChanged, so they must not be used before registration.
int32_t _Device = -1;
int32_t _Device_TypeCode = -1;
int32_t _Device_TypeName = -1;
int32_t _Device_Version = -1;
int32_t _Device_Ports = -1;
int32_t _Device_ConnectedPort = -1;
int32_t _Device_Enabled = -1;
int32_t _Device_DriverSpecificInfo = -1;
int32_t _Device_LogicalId = -1;
int32_t _Device_SlavePhysicalId = -1;
int32_t _Device_MasterPhysicalId = -1;
int32_t _Device_State = -1;
int32_t _Device_LastSynchronizationTime = -1;
int32_t _Device_InquiryPeriod = -1;
int32_t _Device_TimeSynchronizationPeriod = -1;
int32_t _Device_Serial = -1;
int32_t _Device_ActualTypeCode = -1;
int32_t _Device_LastSynchronizationFailure = -1;
int32_t _DeviceSet = -1;

TDeviceSet* Devices = nullptr;

static TAutoInitMetadata<TDevice> DeviceMetadata;
static TAutoInitMetadata<TDeviceSet> DeviceSetMetadata;

namespace {

// Inquiry periods are in milliseconds, so these are 10 seconds and 4 minutes. The time
// synchronization period below is in minutes, so 60 is one hour.
constexpr int32_t MinimalInquiryPeriod = 10000;
constexpr int32_t DefaultInquiryPeriod = 240000;
constexpr int32_t DefaultTimeSynchronizationPeriod = 60;

} // namespace

void TDevice::InitMetadata() {
    // Each id is bound to its member and a field name. FDriver is not among them, which is why
    // AfterConstruction has to request it again from the type code.
    RegisterModelClass<TDevice, THandledElement>(_Device, "TDevice")
        .Integer(_Device_TypeCode, &TDevice::FTypeCode, "FTypeCode")
        .String(_Device_TypeName, &TDevice::FTypeName, "FTypeName")
        .Integer(_Device_Version, &TDevice::FVersion, "FVersion")
        .Object<TPortSet>(_Device_Ports, &TDevice::FPorts, "FPorts")
        .Object<TPort>(_Device_ConnectedPort, &TDevice::FConnectedPort, "FConnectedPort")
        .Boolean(_Device_Enabled, &TDevice::FEnabled, "FEnabled")
        .Object<TOBPersistent>(_Device_DriverSpecificInfo, &TDevice::FDriverSpecificInfo,
                               "FDriverSpecificInfo")
        .Integer(_Device_LogicalId, &TDevice::FLogicalId, "FLogicalId")
        .Integer(_Device_SlavePhysicalId, &TDevice::FSlavePhysicalId, "FSlavePhysicalId")
        .Integer(_Device_MasterPhysicalId, &TDevice::FMasterPhysicalId, "FMasterPhysicalId")
        .Integer(_Device_State, &TDevice::FState, "FState")
        .DateTime(_Device_LastSynchronizationTime, &TDevice::FLastSynchronizationTime,
                  "FLastSynchronizationTime")
        .Integer(_Device_InquiryPeriod, &TDevice::FInquiryPeriod, "FInquiryPeriod")
        .Integer(_Device_TimeSynchronizationPeriod, &TDevice::FTimeSynchronizationPeriod,
                 "FTimeSynchronizationPeriod")
        .String(_Device_Serial, &TDevice::FSerial, "FSerial")
        .Integer(_Device_ActualTypeCode, &TDevice::FActualTypeCode, "FActualTypeCode")
        .Boolean(_Device_LastSynchronizationFailure, &TDevice::FLastSynchronizationFailure,
                 "FLastSynchronizationFailure");
}

TDevice* TDevice::Create(TModelSet* set, const std::string& name, std::shared_ptr<IDeviceDriver> driver,
                         TPort* port, int32_t slavePhysicalId, int32_t logicalId, int32_t version,
                         TOBPersistent* driverSpecific) {
    return CreateDevice<TDevice>(set, name, std::move(driver), port, slavePhysicalId, logicalId, version,
                                 driverSpecific);
}

TOBStorage* TDevice::StorageFor(TModelSet* set, TPort* port) {
    // The set decides whenever there is one, even if its storage is null; the port is asked only
    // without a set.
    return set ? set->GetStorage() : port ? port->GetStorage() : nullptr;
}

void TDevice::DoCreate(TModelSet* set, const std::string& name) {
    THandledElement::DoCreate(set, name);
    // The port set is created with this device as its owner, after the base part is ready.
    // DoDestroy takes it down again.
    FPorts = TPortSet::Create(this);
}

void TDevice::Setup(std::shared_ptr<IDeviceDriver> driver, TPort* port, int32_t slavePhysicalId,
                    int32_t logicalId, int32_t version, TOBPersistent* driverSpecific) {
    // The link is made on both sides, in the device and in the port's device set.
    // UpdateConnectionParameters and DoDestroy rely on the pair when they detach the device.
    if (port) {
        FConnectedPort = port;
        port->GetDevices()->Add(this);
    }
    FDriver = std::move(driver);
    // The parameter has been moved from, so the member is read. Without a driver the type code and
    // name keep their earlier values.
    if (FDriver) {
        FTypeCode = FDriver->GetTypeCode();
        FTypeName = FDriver->GetTypeName();
    }
    FVersion = version;
    FSlavePhysicalId = slavePhysicalId;
    FLogicalId = logicalId;
    FDriverSpecificInfo = driverSpecific;
    FInquiryPeriod = 300;
    FEnabled = true;
    FTimeSynchronizationPeriod = DefaultTimeSynchronizationPeriod;
}

void TDevice::AfterConstruction() {
    if (FTimeSynchronizationPeriod == 0) FTimeSynchronizationPeriod = DefaultTimeSynchronizationPeriod;
    // A period that is too short is replaced by the default, not raised to the minimum: 300
    // becomes 240000, while 10000 stays.
    if (FInquiryPeriod < MinimalInquiryPeriod) FInquiryPeriod = DefaultInquiryPeriod;
    if (auto request = GetRequestDriverProc()) FDriver = request(FTypeCode);
    THandledElement::AfterConstruction();
}

TDevice::~TDevice() {
    // When the storage frees everything at its end, the object may be gone already.
    if (FDriverSpecificHold && !IsTornDown()) FDriverSpecificHold->_Release();
}

void TDevice::DoDestroy() {
    // The extra reference keeps the driver-specific object allocated past its Destroy call below,
    // until the destructor gives it back. The test of the hold prevents a second reference if this
    // runs again.
    if (FDriverSpecificInfo && !FDriverSpecificHold) {
        FDriverSpecificHold = FDriverSpecificInfo;
        FDriverSpecificHold->_AddRef();
    }
    // Disabling comes first, while the ports still exist, so that the devices below are disabled
    // too.
    SetEnabled(false);
    THandledElement::DoDestroy();
    // Here and below, an object already in destruction is skipped, so a teardown started from the
    // other side is not entered twice.
    if (FConnectedPort && FConnectedPort->GetState() != osDestruction && FConnectedPort->GetDevices())
        FConnectedPort->GetDevices()->Delete(this);
    if (FDriverSpecificInfo && FDriverSpecificInfo->GetState() != osDestruction)
        FDriverSpecificInfo->Destroy();
    if (FPorts && FPorts->GetState() != osDestruction) {
        // The loop runs backwards so that a port leaving the set as it is destroyed does not shift
        // the indexes still to be visited.
        for (int32_t i = FPorts->GetCount() - 1; i >= 0; --i)
            if (TPort* port = FPorts->GetPorts(i); port && port->GetState() != osDestruction) port->Destroy();
        if (FPorts->GetState() != osDestruction) FPorts->Destroy();
    }
}

std::string TDevice::GetVersionString() const {
    if (FVersion == -1) return "Unknown version";
    char text[32];
    // The high byte is the major part and the low byte the minor part, padded to three digits:
    // 0x0205 gives "2.005". Bits above the lower 16 are ignored, and -1 is caught before this.
    std::snprintf(text, sizeof text, "%d.%.3d", (FVersion >> 8) & 0xFF, FVersion & 0xFF);
    return text;
}

int32_t TDevice::GetInquiryPeriod() const {
    // The field can hold less than the minimum, since Setup stores 300 directly. Readers then get
    // 10000.
    return std::max(MinimalInquiryPeriod, FInquiryPeriod);
}

void TDevice::SetInquiryPeriod(int32_t milliseconds) {
    // The value is raised to the minimum before it is compared and stored, so a request for 5000
    // is kept as 10000.
    if (SetField(_Device_InquiryPeriod, FInquiryPeriod, std::max(MinimalInquiryPeriod, milliseconds)))
        DoChange(nmChanged);
}

void TDevice::SetActualTypeCode(int32_t value) {
    if (SetField(_Device_ActualTypeCode, FActualTypeCode, value)) DoChange(nmChanged);
}

void TDevice::SetLastSynchronizationFailure(bool value) {
    if (SetField(_Device_LastSynchronizationFailure, FLastSynchronizationFailure, value)) DoChange(nmChanged);
}

void TDevice::SetLastSynchronizationTime(double value) {
    if (SetField(_Device_LastSynchronizationTime, FLastSynchronizationTime, value)) DoChange(nmChanged);
}

void TDevice::SetSerial(const std::string& value) {
    if (SetField(_Device_Serial, FSerial, value)) DoChange(nmChanged);
}

void TDevice::SetSlavePhysicalId(int32_t value) {
    if (SetField(_Device_SlavePhysicalId, FSlavePhysicalId, value)) DoChange(nmChanged);
}

void TDevice::SetDeviceState(int32_t value) {
    if (SetField(_Device_State, FState, value)) DoChange(nmChanged);
}

void TDevice::SetTimeSynchronizationPeriod(int32_t minutes) {
    if (SetField(_Device_TimeSynchronizationPeriod, FTimeSynchronizationPeriod, minutes)) {
        DoChange(nmChanged);
        DoTimeSynchronizationChanged();
    }
}

void TDevice::DoTimeSynchronizationChanged() {
    // The callback is optional and runs only while device management is enabled.
    if (EnableDeviceManagement.load() && OnTimeSynchronizationChanged) OnTimeSynchronizationChanged(this);
}

void TDevice::FieldChanged(int32_t fieldId) {
    THandledElement::FieldChanged(fieldId);
    // This covers changes that arrive by field id instead of through SetTimeSynchronizationPeriod.
    if (fieldId == _Device_TimeSynchronizationPeriod) DoTimeSynchronizationChanged();
}

void TDevice::ChangeDeviceType(int32_t typeCode) {
    if (auto request = GetRequestDriverProc()) FDriver = request(typeCode);
    if (!FDriver) return;
    // Both results are stored before they are tested. Joining the two calls with || would skip the
    // name whenever the code had changed. Listeners get one notice for both fields.
    const bool codeChanged = SetField(_Device_TypeCode, FTypeCode, typeCode);
    const bool nameChanged = SetField(_Device_TypeName, FTypeName, FDriver->GetTypeName());
    if (codeChanged || nameChanged) DoChange(nmChanged);
}

void TDevice::SetEnabled(bool value) {
    if (SetField(_Device_Enabled, FEnabled, value)) {
        DoChange(nmChanged);
        if (!FEnabled) SetInquiredState(isUnknown);
    }
    // This stands outside the change test, so disabling an already disabled device still reaches
    // the devices on its ports. Enabling does not switch them back on.
    if (!FEnabled && FPorts)
        for (int32_t i = 0; i < FPorts->GetCount(); ++i)
            FPorts->GetPorts(i)->DisableDevices();
}

void TDevice::UpdateConnectionParameters(TPort* port, int32_t slavePhysicalId, int32_t logicalId,
                                         int32_t version) {
    // All fields are announced before the first one is written, and a single change notice follows
    // at the end. Listeners therefore never see the new port with the old ids.
    BeforeChange(_Device_ConnectedPort);
    BeforeChange(_Device_SlavePhysicalId);
    BeforeChange(_Device_LogicalId);
    BeforeChange(_Device_Version);
    BeforeChange(_Device_Enabled);
    // The old port must drop the device before FConnectedPort is overwritten, as that pointer is
    // the way to the old set. A null port leaves the device detached and disabled.
    if (FConnectedPort && FConnectedPort->GetDevices()) FConnectedPort->GetDevices()->Delete(this);
    FConnectedPort = port;
    if (port) port->GetDevices()->Add(this);
    FSlavePhysicalId = slavePhysicalId;
    FLogicalId = logicalId;
    FVersion = version;
    FEnabled = port != nullptr;
    DoChange(nmChanged);
}

void TDevice::Synchronize(bool automatic, int32_t retryCountByCrcCheck, bool generateEventIfFailed,
                          bool loadAccess) {
    // GetAcceptManagement also proves that FDriver is not null. The automatic flag is recorded
    // only in the queued call; the driver is not told.
    if (GetAcceptManagement()) {
        FDriver->Synchronize(this, retryCountByCrcCheck, generateEventIfFailed, loadAccess);
        return;
    }
    // The call is filled in completely before RegisterSelf, so it enters the storage with its
    // device, state and options set.
    auto* call = TModelObject::Create<TDeviceSyncronizeCall>(nullptr, "Device synchronization");
    call->SetDevice(this);
    call->SetState(rcsPending);
    call->SetIsAutoSynchronization(automatic);
    call->SetRetryCountByCRCCheck(retryCountByCrcCheck);
    call->SetGenerateEventIfFailed(generateEventIfFailed);
    call->SetLoadAccess(loadAccess);
    if (GetStorage())
        call->RegisterSelf(*GetStorage());
    else
        call->RegisterSelf();
}

void TDevice::SpecialCommand(int32_t commandCode, const std::vector<uint8_t>& data) {
    if (GetAcceptManagement()) {
        FDriver->SpecialCommand(this, commandCode, data);
        return;
    }
    // A device without a storage falls back to the database client's, because SetData needs a
    // storage before the call is registered.
    TOBStorage& storage = GetStorage() ? *GetStorage() : DatabaseClient().GetStorage();
    auto* call = TModelObject::Create<TDeviceSpecialCommandCall>(nullptr, "Special command");
    // The data goes into a blob of the same storage.
    call->SetStorage(&storage);
    call->SetDevice(this);
    call->SetState(rcsPending);
    call->SetCommandCode(commandCode);
    call->SetData(data);
    call->RegisterSelf(storage);
}

bool TDevice::ElementCommand(TModelObject* element, TPhysicalDoorCommand command, TObjectId callId) {
    // The driver's own result is returned, and callId goes only to the driver. A queued command
    // returns false, since nothing has been carried out yet.
    if (GetAcceptManagement()) return FDriver->ElementCommand(this, element, command, callId);
    TOBStorage& storage = GetStorage() ? *GetStorage() : DatabaseClient().GetStorage();
    auto* call = TModelObject::Create<TElementRemoteCall>(nullptr, "Element remote call");
    call->SetStorage(&storage);
    call->SetElement(element);
    call->SetState(rcsPending);
    call->SetCommand(command);
    call->RegisterSelf(storage);
    return false;
}

bool TDevice::GetAcceptManagement() const {
    // The driver test belongs here because the command methods above use FDriver without another
    // check.
    return THandledElement::GetAcceptManagement() && FDriver != nullptr;
}

void TDevice::ApplyHardwareStateChanges() {
    // A device without a driver has nobody to take its requests: they wait in the queue.
    if (FDriver) FDriver->SetState(this);
}

TDevice* TDevice::GetServiceDevice() {
    return FDriver ? FDriver->GetServiceDevice(this) : nullptr;
}

TPort* TDevice::GetPortByMedia(uint8_t media) const {
    // Only ports that are TDevicePort have a media to compare; others are skipped. The first match
    // wins, and a null port set gives null.
    for (int32_t i = 0; FPorts && i < FPorts->GetCount(); ++i)
        if (auto* port = dynamic_cast<TDevicePort*>(FPorts->GetPorts(i)); port && port->GetMedia() == media)
            return port;
    return nullptr;
}

TDevice* TDevice::GetParentDevice() const {
    return FConnectedPort ? FConnectedPort->GetOwnerDevice() : nullptr;
}

bool TDevice::IsParentForDevice(const TDevice* device) const {
    // The walk starts at the parent, so a device is not its own parent, and null gives false. If A
    // has B on a port and B has C, asking A about C visits B, then A, and returns true. The walk
    // ends only at a device without a parent, so the connections must not form a ring.
    for (const TDevice* parent = device ? device->GetParentDevice() : nullptr; parent;
         parent = parent->GetParentDevice())
        if (parent == this) return true;
    return false;
}

bool TDevice::IsIndirectMemberOf(const TOBSet* set) const {
    if (!set) return false;
    // Direct membership is tested first; after that the question climbs through the connected
    // port. A device without a port has nothing further to ask.
    if (const_cast<TOBSet*>(set)->IndexOf(const_cast<TDevice*>(this)) >= 0) return true;
    return FConnectedPort && FConnectedPort->IsIndirectMemberOf(set);
}

void TDevice::SetDisconnected() {
    THandledElement::SetDisconnected();
    // The state is passed on to the device's own ports, since whatever hangs on them is reached
    // through this device.
    for (int32_t i = 0; FPorts && i < FPorts->GetCount(); ++i)
        FPorts->GetPorts(i)->SetDisconnected();
}

void TDeviceSet::InitMetadata() {
    RegisterClass<TDeviceSet, TModelSet>(_DeviceSet, "TDeviceSet");
}

TDeviceSet* TDeviceSet::Create(TModelObject* owner, bool uniqueNames) {
    return TModelSet::Create<TDeviceSet>(owner, _Device, uniqueNames);
}

TDevice* TDeviceSet::FindDeviceBySerial(int32_t classId, const std::string& serial) const {
    for (int32_t i = 0; i < GetCount(); ++i)
        if (TDevice* device = GetDevice(i);
            device && device->InheritsFrom(classId) && device->GetSerial() == serial)
            return device;
    return nullptr;
}

TDevice* TDeviceSet::FindDeviceBySlavePhysicalId(int32_t classId, int32_t slavePhysicalId) const {
    for (int32_t i = 0; i < GetCount(); ++i)
        if (TDevice* device = GetDevice(i);
            device && device->InheritsFrom(classId) &&
            IsDeviceTypeWithPhysicalId(static_cast<uint32_t>(device->GetTypeCode())) &&
            device->GetSlavePhysicalId() == slavePhysicalId)
            return device;
    return nullptr;
}

} // namespace kord
