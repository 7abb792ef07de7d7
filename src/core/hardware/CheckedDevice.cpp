/*
 * Keeps the records of found devices and guards how they are matched to devices of the model. A
 * record by itself checks only the type code; the set adds that no two of its records may name the
 * same device, so matches belong on the set's SetCorrespondDevice. Lookups walk the set from the
 * start and return the first hit. The shared set is reached through the global CheckedDevices,
 * which is null until InitializeCheckedDevices has run.
 */
#include "core/hardware/CheckedDevice.h"

#include "core/hardware/Device.h"
#include "core/hardware/Port.h"
#include "core/model/Root.h"
#include "rtl/Exception.h"

namespace kord {

int32_t _CheckedDevice = -1;
int32_t _CheckedDevice_TypeCode = -1;
int32_t _CheckedDevice_TypeName = -1;
int32_t _CheckedDevice_Version = -1;
int32_t _CheckedDevice_Port = -1;
int32_t _CheckedDevice_SlavePhysicalId = -1;
int32_t _CheckedDevice_Name = -1;
int32_t _CheckedDevice_CorrespondDevice = -1;
int32_t _CheckedDevice_ShouldCreate = -1;
int32_t _CheckedDevice_Serial = -1;
int32_t _CheckedDevice_LastAnnounceTime = -1;
int32_t _CheckedDeviceSet = -1;

const char* const SCannotSetSpecifiedDevice = "Cannot set specified device";

TCheckedDeviceSet* CheckedDevices = nullptr;

static TAutoInitMetadata<TCheckedDevice> CheckedDeviceMetadata;
static TAutoInitMetadata<TCheckedDeviceSet> CheckedDeviceSetMetadata;
// The second function only clears the global pointer; it does not destroy the set.
static TRootInitialization CheckedDevicesInitialization(InitializeCheckedDevices,
                                                        [] { CheckedDevices = nullptr; });

void TCheckedDevice::InitMetadata() {
    RegisterClass<TCheckedDevice, TOBPersistent>(_CheckedDevice, "TCheckedDevice")
        .Integer(_CheckedDevice_TypeCode, &TCheckedDevice::FTypeCode, "FTypeCode")
        .String(_CheckedDevice_TypeName, &TCheckedDevice::FTypeName, "FTypeName")
        .Integer(_CheckedDevice_Version, &TCheckedDevice::FVersion, "FVersion")
        .Object<TPort>(_CheckedDevice_Port, &TCheckedDevice::FPort, "FPort")
        .Integer(_CheckedDevice_SlavePhysicalId, &TCheckedDevice::FSlavePhysicalId, "FSlavePhysicalId")
        .String(_CheckedDevice_Name, &TCheckedDevice::FName, "FName")
        .Object<TDevice>(_CheckedDevice_CorrespondDevice, &TCheckedDevice::FCorrespondDevice,
                         "FCorrespondDevice")
        .Boolean(_CheckedDevice_ShouldCreate, &TCheckedDevice::FShouldCreate, "FShouldCreate")
        .String(_CheckedDevice_Serial, &TCheckedDevice::FSerial, "FSerial")
        .DateTime(_CheckedDevice_LastAnnounceTime, &TCheckedDevice::FLastAnnounceTime, "FLastAnnounceTime");
}

TCheckedDevice* TCheckedDevice::Create(TOBStorage* storage, int32_t typeCode, int32_t version,
                                       const std::string& typeName, TPort* port, int32_t slavePhysicalId,
                                       const std::string& name, TDevice* correspondDevice,
                                       bool shouldCreate) {
    // The fields are written directly, not through the setters, so correspondDevice is not checked
    // here: the caller has to pass none or a device whose type code equals typeCode. The
    // parameters are captured by reference and are valid only until Create returns.
    return New<TCheckedDevice>(storage, [&](TCheckedDevice& record) {
        record.FTypeCode = typeCode;
        record.FVersion = version;
        record.FTypeName = typeName;
        record.FPort = port;
        record.FSlavePhysicalId = slavePhysicalId;
        record.FName = name;
        record.FCorrespondDevice = correspondDevice;
        record.FShouldCreate = shouldCreate;
    });
}

void TCheckedDevice::SetTypeCode(int32_t value) {
    SetField(_CheckedDevice_TypeCode, FTypeCode, value);
}

void TCheckedDevice::SetTypeName(const std::string& value) {
    SetField(_CheckedDevice_TypeName, FTypeName, value);
}

void TCheckedDevice::SetVersion(int32_t value) {
    SetField(_CheckedDevice_Version, FVersion, value);
}

void TCheckedDevice::SetPort(TPort* value) {
    SetField(_CheckedDevice_Port, FPort, value);
}

void TCheckedDevice::SetSlavePhysicalId(int32_t value) {
    SetField(_CheckedDevice_SlavePhysicalId, FSlavePhysicalId, value);
}

void TCheckedDevice::SetName(const std::string& value) {
    SetField(_CheckedDevice_Name, FName, value);
}

void TCheckedDevice::SetSerial(const std::string& value) {
    SetField(_CheckedDevice_Serial, FSerial, value);
}

void TCheckedDevice::SetShouldCreate(bool value) {
    BeforeChange(_CheckedDevice_ShouldCreate);
    FShouldCreate = value;
}

void TCheckedDevice::SetLastAnnounceTime(double value) {
    BeforeChange(_CheckedDevice_LastAnnounceTime);
    FLastAnnounceTime = value;
}

bool TCheckedDevice::ValidateCorrespondDevice(const TDevice* device) const {
    // No device passes, which is how a match is cleared.
    return !device || device->GetTypeCode() == FTypeCode;
}

void TCheckedDevice::SetCorrespondDevice(TDevice* device) {
    // The device already set is accepted without a check, so a match made earlier stands even if
    // SetTypeCode has changed the record's type since.
    if (device == FCorrespondDevice) return;
    if (!ValidateCorrespondDevice(device)) throw Exception(SCannotSetSpecifiedDevice);
    SetField(_CheckedDevice_CorrespondDevice, FCorrespondDevice, device);
}

void TCheckedDeviceSet::InitMetadata() {
    RegisterClass<TCheckedDeviceSet, TOBShortSet>(_CheckedDeviceSet, "TCheckedDeviceSet");
}

TCheckedDeviceSet* TCheckedDeviceSet::Create(TOBStorage* storage) {
    // The item class is set during construction, before a record can be added.
    return New<TCheckedDeviceSet>(storage, [](TCheckedDeviceSet& set) { set.SetItemClass(_CheckedDevice); });
}

// An empty serial is not refused: it finds the first record whose serial is empty, which is how
// Create leaves them.
TCheckedDevice* TCheckedDeviceSet::FindDeviceBySerial(const std::string& serial) const {
    for (int32_t i = 0; i < GetCount(); ++i)
        if (TCheckedDevice* record = GetCheckedDevices(i); record && record->GetSerial() == serial)
            return record;
    return nullptr;
}

// Both parts must match, since one bus address can occur on several ports. Ports are compared by
// pointer, so a null port finds records that have none.
TCheckedDevice* TCheckedDeviceSet::FindDeviceBySlavePhysicalId(const TPort* port,
                                                               int32_t slavePhysicalId) const {
    for (int32_t i = 0; i < GetCount(); ++i)
        if (TCheckedDevice* record = GetCheckedDevices(i);
            record && record->GetPort() == port && record->GetSlavePhysicalId() == slavePhysicalId)
            return record;
    return nullptr;
}

bool TCheckedDeviceSet::ValidateCorrespondDevice(const TCheckedDevice* record, const TDevice* device) const {
    if (!record || !record->ValidateCorrespondDevice(device)) return false;
    // Any number of records may have no device, so clearing a match needs no look at the others.
    if (!device) return true;
    // The record itself is left out of the comparison. If record A already has device D, D is
    // valid for A again but refused for record B.
    for (int32_t i = 0; i < GetCount(); ++i)
        if (TCheckedDevice* other = GetCheckedDevices(i);
            other && other != record && other->GetCorrespondDevice() == device)
            return false;
    return true;
}

void TCheckedDeviceSet::SetCorrespondDevice(TCheckedDevice* record, TDevice* device) {
    // A null record fails the validation too, so the call below never goes through a null pointer.
    if (!ValidateCorrespondDevice(record, device)) throw Exception(SCannotSetSpecifiedDevice);
    record->SetCorrespondDevice(device);
}

void InitializeCheckedDevices() {
    // The collection is asked for by the class of its items, _CheckedDevice, not by the class of
    // the set.
    CheckedDevices = ProvideRootCollection<TCheckedDeviceSet>(
        _CheckedDevice, [] { return TCheckedDeviceSet::Create(nullptr); });
}

} // namespace kord
